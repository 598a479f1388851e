#include "library/ui/ImageBox.h"

#include "framework/SharedDefinitions.h"
#include "online/LocalFileForDownload.h"
#include "modulation/ui/ModDrawing.h"
#include "online/PictureFiles.h"
#include "ui/look/PanelOutline.h"
#include "ui/look/StyleSheet.h"

ImageBox::ImageBox()
{
    sourceImage = juce::Image(juce::Image::ARGB, 400, 80, true);
    setInterceptsMouseClicks(false, false);
    apiAdaptor.addChangeListener(this);
    animator.addChangeListener(this);
}

ImageBox::~ImageBox()
{
    animator.removeChangeListener(this);
    animator.cancelAllAnimations(false);
    apiAdaptor.removeChangeListener(this);
}

void ImageBox::loadPicture(const juce::File& file)
{
    sourceImage = ovlin::online::decodePictureWithinLimit(file);
}

void ImageBox::setImageURL(juce::String url)
{
    if (url == imageURL)
        return;
    imageURL = url;

    if (url.isEmpty())
    {
        if (fadeOnChange)
            fadeOut();
        sourceImage = {};
    }
    else if (juce::URL::isProbablyAWebsiteURL(url))
    {
        if (fadeOnChange)
            fadeOut();
        const auto cached = getLocalFileForDownload(juce::URL(url));
        // Only existence is checked: a cached file cut short is shown as far as it decodes.
        if (cached != juce::File() && cached.existsAsFile())
            loadPicture(cached);
        else
        {
            apiAdaptor.getImageAtUrl(url);
            sourceImage = {};
        }
    }
    else if (juce::File::isAbsolutePath(url))
    {
        if (fadeOnChange)
            fadeOut();
        loadPicture(juce::File(url));
    }
    resized();
    repaint();
}

void ImageBox::setImageFile(juce::File file)
{
    loadPicture(file);
    resized();
    repaint();
}

void ImageBox::fadeOut()
{
    // The proxy that carries the fading picture needs a parent or a window to sit in; without one
    // nothing could be seen fading.
    if (getParentComponent() == nullptr && !isOnDesktop())
        return;
    if (!animator.isAnimating(this))
        resting = Resting{getBounds(), getAlpha(), isVisible()};
    const auto b = getBounds();
    const int dx = b.getWidth() / 10, dy = b.getHeight() / 10;
    const juce::Rectangle<int> grown(b.getX() - dx, b.getY() - dy, juce::jmax(0, b.getWidth() + 2 * dx), juce::jmax(0, b.getHeight() + 2 * dy));
    resting->fadeTarget = grown;
    animator.animateComponent(this, grown, 0.0f, fadeMs, true, 0.0, 1.0);
}

void ImageBox::restoreAfterFade()
{
    if (!resting || animator.isAnimating(this))
        return;
    const auto r = *resting;
    resting.reset();
    setBounds(r.bounds);
    setAlpha(r.alpha);
    setVisible(r.visible);
}

void ImageBox::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &animator)
    {
        restoreAfterFade();
        return;
    }
    if (source == &apiAdaptor)
    {
        if (apiAdaptor.getResponses().size() >= 10)
            apiAdaptor.removeOldResponses();
        // Only the picture of the current address is shown: a download the box asked for before
        // its address changed is taken out of the store unseen.
        const auto current = juce::URL::isProbablyAWebsiteURL(imageURL) ? getLocalFileForDownload(juce::URL(imageURL)) : juce::File();
        const auto replies = apiAdaptor.getResponses();
        for (const auto& reply : replies)
        {
            // A finished download is stored under a "file" address with the local path as its body.
            if (!reply.url.toString(false).startsWith("file"))
                continue;
            const juce::File file(reply.body);
            if (!image_exts.contains(file.getFileExtension(), true))
                continue;
            if (current != juce::File() && file == current)
                loadPicture(file);
            apiAdaptor.removeResponse(reply);
        }
    }
    resized();
    repaint();
}

void ImageBox::resized()
{
    // The fading copy moves, not the box: a change of bounds now is the owner's layout (the
    // animator's own last step goes to the fade's target).
    if (resting && animator.isAnimating(this) && getBounds() != resting->fadeTarget)
        resting->bounds = getBounds();
    const int w = getWidth(), h = getHeight();
    if (sourceImage.isValid() && w > 0 && h > 0)
    {
        const int pw = sourceImage.getWidth(), ph = sourceImage.getHeight();
        const double s = (double) juce::jmin(w, h) / (double) juce::jmin(pw, ph);
        const double sw = pw * s, sh = ph * s;
        // A thin picture in a large box would scale to an absurd image; such a size shows nothing.
        if (sw >= 1.0 && sh >= 1.0 && sw * sh <= (double) ovlin::online::maxDecodedPicturePixels)
            displayImage = sourceImage.rescaled((int) sw, (int) sh, juce::Graphics::mediumResamplingQuality);
        else
            displayImage = {};
    }
    else if (displayImage.isValid())
        displayImage = {};
}

void ImageBox::paint(juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const float fw = (float) w, fh = (float) h;
    g.fillAll(findColour(StyleSheet::panelColourId));

    if (displayImage.isValid())
    {
        if (drawMode == fillKeepingProportions)
            g.drawImage(sourceImage, {0.0f, 0.0f, fw, fh}, juce::RectanglePlacement::fillDestination);
        else if (drawMode == stretched)
            g.drawImage(sourceImage, 0, 0, w, h, 0, 0, sourceImage.getWidth(), sourceImage.getHeight());
        else if (drawMode == tiled)
        {
            g.setTiledImageFill(displayImage, (int) tileOffsetX, 0, 1.0f);
            g.fillRect(getLocalBounds());
        }
    }
    else if (apiAdaptor.isThreadRunning())
    {
        // Two dots, and one more for each full third of the current second.
        const int added = juce::jmin(2, (int) (juce::Time::getCurrentTime().getMilliseconds() / 334));
        const auto dots = juce::String::repeatedString(".", 2 + added);
        g.setColour(findColour(StyleSheet::textColourId).withMultipliedBrightness(0.7f + (float) added * 0.2f / 3.0f));
        g.setFont(juce::Font(20.0f));
        g.drawText(dots, 0, 0, w, h * 2 / 3, juce::Justification::centred, true);
    }

    if (outlined && w > 7 && h > 7)
        paintPanelOutline(g, *this, isMouseOverOrDragging(), hasKeyboardFocus(false));

    if (shaded)
    {
        const auto dark = findColour(StyleSheet::textColourId).withRotatedHue(0.5f).withBrightness(0.1f);
        g.setGradientFill(juce::ColourGradient(dark.withAlpha(0.25f), fw / 2.0f, fh / 2.0f, dark, fw * 7.0f / 8.0f, fh * 7.0f / 8.0f, true));
        g.fillRect(getLocalBounds());
    }

    // The faint sheen the graphs share.
    paintShine(g, this);
}

//==================================================================================================
bool ImageCheck::isImageComplete(const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() <= 0)
        return false;
    juce::FileInputStream in(file);
    if (!in.openedOk() || in.getStatus().failed())
        return false;
    const auto length = in.getTotalLength();
    if (length < 4)
        return false;
    juce::uint8 head[4] = {};
    if (in.read(head, 4) < 4)
        return false;

    enum class Kind
    {
        png,
        jpeg
    };
    Kind kind;
    if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
        kind = Kind::png;
    else if (head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        kind = Kind::jpeg;
    else
    {
        const auto ext = file.getFileExtension().toLowerCase();
        if (ext == ".png")
            kind = Kind::png;
        else if (ext == ".jpg" || ext == ".jpeg")
            kind = Kind::jpeg;
        else
            return true; // a kind this check does not know is taken as complete
    }

    if (kind == Kind::png)
    {
        // The closing chunk: 4 bytes of length, "IEND", 4 bytes of checksum.
        if (length < 12)
            return false;
        juce::uint8 tail[12] = {};
        in.setPosition(length - 12);
        if (in.read(tail, 12) < 12)
            return true;
        return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
    }
    juce::uint8 tail[2] = {};
    in.setPosition(length - 2);
    if (in.read(tail, 2) < 2)
        return true;
    return tail[0] == 0xff && tail[1] == 0xd9;
}
