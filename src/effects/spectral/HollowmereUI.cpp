/*
 * Lays out the reverb's editor, finds its picture, takes in impulse and image files and shows the
 * feedback warning. A change message from the processor leads to refreshUI, which asks the web
 * client about a new asset; takeClientReplies keeps the matching reply, and showClipInfo turns it
 * into a cached file, a download or a local picture. When the picture's client broadcasts, the
 * kept reply goes through showClipInfo again and can now find the file in the cache. The toggles
 * and the debug view take effect only in resized. The processor must outlive the editor, whose
 * destructor still calls it.
 */
#include "effects/spectral/HollowmereUI.h"

#include "effects/spectral/HollowmereProcessor.h"
#include "framework/SharedDefinitions.h"
#include "ui/look/kit/SettingsWindow.h"

#include <cmath>

namespace
{
// Null when the default look is not a StyleSheet, so a caller has to test the result before it
// takes an icon from it.
StyleSheet* currentLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

void setIcon(juce::DrawableButton& button, const juce::DrawablePath* icon)
{
    // JUCE expects a normal image, so a missing icon leaves the button as it is. The icon is given
    // twice, for the normal and for the toggled-on state; the button keeps its own copies.
    if (icon != nullptr)
        button.setImages(icon, nullptr, nullptr, nullptr, icon);
}

// Matches by substring and without regard to case: ".AIFF" passes through "aif", and ".wave"
// through "wav". A file without an extension matches nothing. This is only a first sieve; whether
// an impulse can be read is decided by the processor.
bool extensionContainsAny(const juce::File& file, std::initializer_list<const char*> parts)
{
    const auto ext = file.getFileExtension();
    for (const char* part : parts)
        if (ext.containsIgnoreCase(part))
            return true;
    return false;
}
} // namespace

//==================================================================================================
HollowmereUI::FeedbackAlert::FeedbackAlert(HollowmereProcessor* p)
    : processor(p)
{
    // The timer runs while the alert is hidden, which is how a raised flag is noticed at all: the
    // audio thread only sets an atomic and sends nothing to the editor.
    startTimer(intervalMs);
}

HollowmereUI::FeedbackAlert::~FeedbackAlert()
{
    stopTimer();
}

void HollowmereUI::FeedbackAlert::paint(juce::Graphics& g)
{
    if (processor == nullptr || !processor->isFeedbackFlagged())
        return;
    g.fillAll(findColour(StyleSheet::backgroundColourId).withAlpha(0.7f));
    g.setFont(22.0f);
    g.setColour(juce::Colours::darkorange);
    g.drawText("-= Feedback Detected =-", getLocalBounds(), juce::Justification::centred, false);
}

void HollowmereUI::FeedbackAlert::mouseDown(const juce::MouseEvent&)
{
    // The flag goes down before the alert hides. Were it still up, the next timer tick would find
    // a hidden alert with a raised flag and show it again.
    if (processor != nullptr)
        processor->clearFeedbackFlag();
    setVisible(false);
}

void HollowmereUI::FeedbackAlert::timerCallback()
{
    // Only the step from hidden to visible is made here; hiding belongs to the click. If the level
    // climbs too high again after a click, a later tick brings the alert back.
    if (!isVisible() && processor != nullptr && processor->isFeedbackFlagged())
    {
        setVisible(true);
        repaint();
    }
}

//==================================================================================================
HollowmereUI::ParamPanel::ParamPanel(HollowmereProcessor* p)
    : processor(p)
{
    // One knob per parameter, added in parameter order, so a slider's index is its ParamIndex. The
    // layout in resized relies on this.
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* slider = sliders.add(new QM_Slider(processor->getMidiParam(i)));
        slider->forceKnob = true;
        addAndMakeVisible(slider);
    }
}

HollowmereUI::ParamPanel::~ParamPanel() = default;

void HollowmereUI::ParamPanel::paint(juce::Graphics& g)
{
    // The colours are refreshed first because the fill and both gradients derive from the
    // background colour read on the next line.
    refreshColors();
    const auto c = findColour(StyleSheet::backgroundColourId).withAlpha(0.9f);
    const auto r = getLocalBounds().toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour(c);
    g.fillRoundedRectangle(x + 1.0f, y + 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f), 4.0f);

    // The hue shift grows with the horizontal position. Local bounds start at x = 0, so the light
    // end keeps its hue and the dark end turns by w / 15000, about 0.008 for a panel 115 wide.
    const auto light = c.withBrightness(c.getBrightness() * 1.35f).withRotatedHue(x / 15000.0f);
    const auto dark = c.withBrightness(c.getBrightness() * 0.75f).withRotatedHue((x + w) / 15000.0f);
    juce::ColourGradient gradient(light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true);
    g.setGradientFill(gradient);
    g.drawRoundedRectangle(x + 1.5f, y + 1.5f, std::max(w - 3.0f, 0.0f), std::max(h - 3.0f, 0.0f), 4.0f, 1.5f);

    // The second outline has the two colours exchanged and lies further out: it covers 0 to 1.5 px
    // from the edge, the first one 0.75 to 2.25 px. Their opposed gradients give the rim a
    // bevelled look.
    juce::ColourGradient swapped(dark, 0.2f * w, 0.2f * h, light, 0.9f * w, 0.9f * h, true);
    g.setGradientFill(swapped);
    g.drawRoundedRectangle(x + 0.75f, y + 0.75f, std::max(w - 1.5f, 0.0f), std::max(h - 1.5f, 0.0f), 4.0f, 1.5f);
}

void HollowmereUI::ParamPanel::resized()
{
    // Fewer than three knobs cannot fill the rows, and the row height divides by k - 2, so the
    // layout stops before that.
    const int k = sliders.size();
    if (k < 3)
        return;
    const int w = getWidth(), h = getHeight();
    // Three of the k knobs stack in rows: k - 2 rows share the height.
    const float b = (float) (h - 8) / (float) (k - 2);
    for (int i = 0; i < 3; ++i)
        sliders[i]->setBounds(4, (int) ((float) i * b), w - 8, (int) (b - 4.0f));
    if (k > 4)
    {
        // The tone bands share what is left below the third row. With 8 knobs on a panel of 115 x
        // 423, b is 415 / 6 = 69.2, so the rows start at 0, 69 and 138 and are 65 high. Then d =
        // 207 and e = (423 - 207 - 8) / 4 = 52, giving squares at 207, 259, 311 and 363. The loop
        // ends at k - 2, so the last knob, "Out", gets no bounds.
        const int d = sliders[2]->getBottom() + 4;
        const float e = (float) (h - d - 8) * 0.25f;
        for (int i = 3; i <= k - 2; ++i)
            sliders[i]->setBounds((int) ((float) w / 2.0f - 0.5f * e), (int) ((float) (i - 3) * e + (float) d), (int) e, (int) e);
    }
}

//==================================================================================================
bool& HollowmereUI::launchChoosers()
{
    static bool launch = true;
    return launch;
}

// The initialisers use the argument p, not the member: processor is declared after these
// components and is therefore set after them.
HollowmereUI::HollowmereUI(HollowmereProcessor* p)
    : outputMeter(&p->outputTap, "Volume"),
      browser(p),
      feedbackAlert(p),
      paramPanel(p),
      processor(p)
{
    // Read once. The tools below are built only on this answer, so a change of the user's rights
    // shows in the next editor, not in this one.
    administrator = sharedData->isUserAdmin();
    if (administrator)
    {
        transferCurve.reset(processor->compressor.createGraph());
        addAndMakeVisible(*transferCurve);
        toneEditor.reset(processor->toneEQ.createNativeUI());
        // The equaliser may return no editor; resized tests the pointer for the same reason.
        if (toneEditor != nullptr)
            addAndMakeVisible(*toneEditor);
    }

    addAndMakeVisible(outputMeter);
    outputMeter.addSliderParam(processor->getMidiParam(HollowmereProcessor::outIndex), false);
    if (auto* meterSlider = outputMeter.getSlider(); meterSlider != nullptr && meterSlider->getName() != "V")
    {
        meterSlider->setName("V");
        meterSlider->refreshLabel();
    }
    outputMeter.setSliderVisible(true);

    addAndMakeVisible(paramPanel);
    paramPanel.setAlpha(0.85f);
    addAndMakeVisible(picture);
    picture.setSavedir(downloadDirectory());
    // Darkens the picture around the controls so they stay readable.
    picture.shaded = true;
    addAndMakeVisible(browser);
    browser.setAlpha(0.9f);

    // Without a StyleSheet each button gets a null icon, which setIcon ignores; the buttons still
    // work.
    auto* look = currentLook();
    addAndMakeVisible(loadButton);
    setIcon(loadButton, look != nullptr ? &look->folderIcon : nullptr);
    loadButton.addListener(this);
    loadButton.setColour(juce::TextButton::buttonColourId, juce::Colours::black);
    loadButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loadButton.setTooltip("Load IR\nLoad your own impulse responses!");

    addAndMakeVisible(pictureButton);
    setIcon(pictureButton, look != nullptr ? &look->cameraIcon : nullptr);
    pictureButton.addListener(this);
    pictureButton.setColour(juce::TextButton::buttonColourId, juce::Colours::green);
    pictureButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    pictureButton.setTooltip("Image\nAdd an image of the space");

    addAndMakeVisible(controlsButton);
    setIcon(controlsButton, look != nullptr ? &look->mixerIcon : nullptr);
    controlsButton.addListener(this);
    controlsButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    controlsButton.setTooltip("Show Controls");
    // JUCE flips the toggle before it reports the click, so the resized call in buttonClicked
    // already reads the new state. The toggle starts off, which keeps the panel and the meter
    // hidden at first.
    controlsButton.setClickingTogglesState(true);

    addAndMakeVisible(browserButton);
    setIcon(browserButton, look != nullptr ? &look->searchIcon : nullptr);
    browserButton.addListener(this);
    browserButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    browserButton.setTooltip("Show Browser");
    browserButton.setClickingTogglesState(true);

    // Over everything, the browser (which keeps itself on top) included.
    addChildComponent(feedbackAlert);
    feedbackAlert.setAlwaysOnTop(true);

    webClient.addChangeListener(this);
    picture.getClient().addChangeListener(this);
    refreshUI();
    // The size changes from zero here, so resized runs at once; every child it places has to exist
    // by this point.
    setSize(defaultWidth, defaultHeight);
    processor->addChangeListener(this);
}

HollowmereUI::~HollowmereUI()
{
    // The listeners are removed while all members are still alive, so no broadcast can reach a
    // half-destroyed editor.
    processor->removeChangeListener(this);
    picture.getClient().removeChangeListener(this);
    webClient.removeChangeListener(this);
    fileChooser.reset();
    // The glow is declared after the meter and so destroyed before it; the meter must not keep a
    // pointer to it.
    outputMeter.setComponentEffect(nullptr);
}

int HollowmereUI::getAssetId() const
{
    return processor->getAssetId();
}

juce::File HollowmereUI::localPictureFolder()
{
    return mediaDirectory().getChildFile("30").getChildFile("Hollowmere");
}

juce::File HollowmereUI::findLocalPicture(const juce::String& presetName)
{
    // Spaces are dropped, so "Large Hall" looks for "LargeHall.png" first. An empty name would
    // search for a bare extension, and a separator or a dot name could lead out of the folder;
    // these give an empty file, as does a name without a picture.
    const auto name = presetName.removeCharacters(" ");
    if (name.isEmpty() || name.containsAnyOf("/\\") || name == "." || name == "..")
        return {};
    const auto folder = localPictureFolder();
    for (const char* ext : {".png", ".jpeg", ".jpg", ".JPG"})
        if (const auto candidate = folder.getChildFile(name + ext); candidate.existsAsFile())
            return candidate;
    return {};
}

void HollowmereUI::refreshUI()
{
    auto* peer = getPeer();
    // Nothing is asked or recorded until the editor has a size and a native window. Since
    // askedAssetId stays as it was, a later call still makes the request.
    if (peer == nullptr || peer->getNativeHandle() == nullptr || juce::Time::getApproximateMillisecondCounter() <= 500 || getTopLevelComponent() == nullptr || !sharedData->uiAlive.load() || getWidth() <= 0 || getHeight() <= 0)
        return;

    const int id = getAssetId();
    if (id == -1)
    {
        // Forgetting the asked id makes takeClientReplies ignore a reply still on its way, and
        // makes the same asset be asked for again if it returns.
        askedAssetId = -1;
        clearPicture();
        return;
    }
    // The old reply is dropped along with the old id. Otherwise a broadcast from the picture's
    // client, arriving before the new reply, would show the previous asset's picture.
    if (id != askedAssetId)
    {
        askedAssetId = id;
        clipInfo = {};
        webClient.getClipInfo(id, false, false);
        return;
    }
    // Same asset as before: the kept reply is applied again without another request. Until it has
    // arrived there is nothing to show.
    if (clipInfo.isValid())
        showClipInfo(clipInfo);
}

void HollowmereUI::takeClientReplies()
{
    const auto reply = webClient.getMostRecentResponseOfType(juce::URL(API_Adaptor::getApiBase() + "clip/get_audio_info/"));
    // A zero time stamp means no stored reply. The id in the reply's address must be the one last
    // asked for: if asset 12 was asked for and then 15, a late reply for 12 is passed over. An
    // address without an id gives an empty string, which matches no asset.
    if (askedAssetId != -1 && reply.timeStamp != 0 && reply.url.getParameterValues()[reply.url.getParameterNames().indexOf("id")] == juce::String(askedAssetId))
    {
        // Taken out of the client before it is used, so the next broadcast does not handle it
        // again; the editor works on its own copy.
        webClient.removeResponse(reply);
        clipInfo = reply.tree.createCopy();
        showClipInfo(clipInfo);
    }
}

void HollowmereUI::showPictureFile(const juce::File& file)
{
    // The name alone is not enough: the same file is given again when the box holds no image.
    if (file == shownPictureFile && picture.getSourceImage().isValid())
        return;
    // An address kept from an earlier link would make the same link a no-op later.
    if (picture.getImageURL().isNotEmpty())
        picture.setImageURL({});
    shownPictureFile = file;
    picture.setImageFile(file);
}

void HollowmereUI::clearPicture()
{
    // The recorded file is reset too, or showing the same file later would depend on the image
    // test alone.
    shownPictureFile = juce::File();
    if (picture.getImageURL().isNotEmpty())
        picture.setImageURL({});
    if (picture.getSourceImage().isValid())
        picture.setImageFile({});
}

void HollowmereUI::showClipInfo(const juce::ValueTree& reply)
{
    const auto link = reply.getProperty("thumb_link", juce::String()).toString();
    if (!reply.hasProperty("thumb_link") || link.isEmpty())
    {
        showLocalPicture();
        return;
    }
    const auto subPath = juce::URL(link).getSubPath();
    // The cache mirrors the path of the link: a sub-path "thumbs/7.png" is looked for as that file
    // below the download folder. A path with ".." could leave the folder, so it counts as not
    // cached.
    const auto cached = subPath.isNotEmpty() && !subPath.contains("..") ? downloadDirectory().getChildFile(subPath) : juce::File();
    if (cached != juce::File() && cached.existsAsFile())
    {
        showPictureFile(cached);
        processor->setPresetProperty("thumb_fileName", cached.getFileName());
    }
    else if (API_Adaptor::isAcceptableLink(link))
    {
        // The box downloads the link into the cache; its client's broadcast brings us back here.
        shownPictureFile = juce::File();
        picture.setImageURL(link);
    }
    else
    {
        // A link that is not accepted is not fetched; the picture is emptied so that the previous
        // one does not stand for this asset.
        clearPicture();
    }
}

void HollowmereUI::showLocalPicture()
{
    const auto name = processor->getPresetProperty("preset_name", juce::String()).toString();
    if (const auto file = findLocalPicture(name); file != juce::File())
        showPictureFile(file);
    else
        clearPicture();
}

void HollowmereUI::resized()
{
    const int w = getWidth(), h = getHeight();

    picture.setBounds(0, 0, w, h);
    picture.toBack();
    picture.setOpaque(true);

    controlsButton.setBounds(4, 4, 25, 25);
    // The toggles are the only record of what is open; visibility is derived from them at each
    // layout.
    const bool controlsShown = controlsButton.getToggleState();
    paramPanel.setVisible(controlsShown);
    outputMeter.setVisible(controlsShown);

    // The controls column starts below its button. At 920 x 460 that is y = 33, leaving a panel
    // 115 wide and 423 high.
    const int y0 = controlsButton.getBottom() + 4;
    paramPanel.setBounds(4, y0, w / 8, h - y0 - 4);

    browserButton.setBounds(w - 20 - 4, 4, 20, 20);
    browserButton.setAlwaysOnTop(true);

    const int y1 = browserButton.getBottom() + 4;
    // The browser takes the right 30 % of the width: x = 644 and width 276 at 920. The load button
    // sits just above its left corner, so the browser has to be placed first.
    browser.setBounds((int) (0.7 * w), y1, (int) (0.3 * w), h - y1 - 4);

    loadButton.setBounds(browser.getX(), browser.getY() - 20 - 4, 20, 20);
    loadButton.setAlwaysOnTop(true);
    const bool browserShown = browserButton.getToggleState();
    browser.setVisible(browserShown);
    loadButton.setVisible(browserShown);

    // Both conditions are read at layout time, so switching the debug view shows here only with
    // the next resized.
    if (administrator && sharedData->debugUI.load())
    {
        pictureButton.setBounds(w / 2 - 140, h - 34, 30, 30);
        pictureButton.toFront(false);
        pictureButton.setVisible(true);
        if (transferCurve != nullptr)
        {
            transferCurve->setBounds(100, h - 100, 100, 100);
            transferCurve->setVisible(true);
        }
        if (toneEditor != nullptr)
        {
            toneEditor->setBounds(300, 50, 300, 300);
            toneEditor->setVisible(true);
        }
    }
    else
    {
        pictureButton.setVisible(false);
        if (transferCurve != nullptr)
            transferCurve->setVisible(false);
        if (toneEditor != nullptr)
            toneEditor->setVisible(false);
    }

    feedbackAlert.setSize(w, h);

    // 30 wide, as the other effects' meters: its level ("0 dB") needs 28 px in the label font.
    outputMeter.setBounds(paramPanel.getRight() + 4, (2 * h) / 3, 30, h / 3 - 4);
    // The meter's x comes from the panel's right edge, so the panel is placed first. At full size
    // the meter stands at x = 123, y = 306 and is 149 high.
    outputMeter.toFront(false);
    // The alert stays over everything that was just brought forward.
    feedbackAlert.toFront(false);
}

void HollowmereUI::paintOverChildren(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    const auto impulse = processor->convolution.getImpulseFile();
    // An empty file means that no file is in use, which is no error and gets no veil. Only a named
    // file that is gone from the disk does.
    if (impulse != juce::File() && !impulse.existsAsFile())
    {
        // Only while there is something to clear: clearing repaints.
        if (picture.getImageURL().isNotEmpty() || picture.getSourceImage().isValid())
            clearPicture();
        const juce::Rectangle<int> veil(w / 2 - 200, h / 2 - 20, 400, 40);
        g.setColour(findColour(StyleSheet::backgroundColourId).withAlpha(0.7f));
        g.fillRect(veil);
        g.setFont(22.0f);
        g.setColour(juce::Colours::darkorange);
        g.drawText("-= Not Loaded =-", veil, juce::Justification::centred, false);
    }

    if (processor->isFeedbackFlagged())
    {
        glow.setGlowProperties(3.0f, juce::Colours::orange);
        // The meter is shown even with the controls folded away, so that the glow and the text
        // beside it have something to point at.
        if (outputMeter.getComponentEffect() != &glow)
            outputMeter.setComponentEffect(&glow);
        outputMeter.setVisible(true);
        g.setColour(juce::Colours::orange);
        g.setFont(14.0f);
        g.drawText("Volume lowered", juce::Rectangle<int>(outputMeter.getRight() + 4, outputMeter.getBottom() - 20, 100, 20),
                   juce::Justification::centredLeft, false);
    }
    else if (outputMeter.getComponentEffect() != nullptr)
    {
        // A click on the alert hides it, which repaints the editor; that paint finds the flag down
        // and takes the glow off.
        outputMeter.setComponentEffect(nullptr);
    }
}

void HollowmereUI::openChooser(const juce::String& title, const juce::String& patterns, int flags, std::function<void(const juce::FileChooser&)> result)
{
    chooserTitle = title;
    chooserPatterns = patterns;
    // Kept as a member because the chooser must live until its asynchronous result arrives. Making
    // a new one destroys the previous one.
    fileChooser = std::make_unique<juce::FileChooser>(title, juce::File(), patterns, true);
    if (launchChoosers())
        fileChooser->launchAsync(flags, std::move(result));
}

void HollowmereUI::buttonClicked(juce::Button* button)
{
    // The result may come after the editor has been closed; the safe pointer is then null and the
    // result is dropped.
    juce::Component::SafePointer<HollowmereUI> safe(this);
    if (button == &loadButton)
    {
        openChooser("Load Impulse Response", impulsePatterns,
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectDirectories,
                    [safe](const juce::FileChooser& chooser)
                    {
                        if (safe != nullptr)
                            safe->loadImpulseFile(chooser.getResult());
                    });
    }
    else if (button == &pictureButton)
    {
        openChooser("Load Picture", picturePatterns,
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                    [safe](const juce::FileChooser& chooser)
                    {
                        if (safe != nullptr)
                            safe->loadImage(chooser.getResult());
                    });
    }
    else if (button == &controlsButton || button == &browserButton)
    {
        // The toggle has already changed, so a new layout is all that is needed.
        resized();
    }
}

void HollowmereUI::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // The source decides the route: the processor for a changed preset, the editor's client for
    // clip information, the picture's client for a picture. The last needs a kept reply, since
    // that holds the link to look up.
    if (source == processor)
        refreshUI();
    else if (source == &webClient)
        takeClientReplies();
    else if (source == &picture.getClient() && clipInfo.isValid())
        showClipInfo(clipInfo);
}

void HollowmereUI::loadImpulseFile(juce::File file)
{
    // A cancelled chooser gives an empty file, which ends here without a message.
    if (file == juce::File())
        return;
    if (!extensionContainsAny(file, {"wav", "aif", "mp3", "aiff"}))
        return;

    // A file the convolution refuses (damaged, cut short, a kind no reader of this build reads)
    // changes nothing: the preset keeps its name, id and impulse, and nothing is saved or uploaded.
    if (!processor->loadImpulseFromFile(file))
    {
        displayMessageWindow("The impulse file " + file.getFileName() + " could not be read");
        return;
    }
    clearPicture();
    // The new program comes before the properties, so that the file's name goes to the new preset
    // and not to the one that was loaded.
    processor->newProgram();

    const auto stem = file.getFileNameWithoutExtension();
    processor->setPresetProperty("product_name", processor->getName());
    processor->setPresetProperty("product_version", processor->getPlugVersion());
    processor->setPresetProperty("name", stem);
    processor->setPresetProperty("preset_name", stem);
    // Without an "id" the preset does not count as stored online; loadImage then shows a picture
    // but uploads none.
    processor->removePresetProperty("id");

    if (!administrator)
        return;
    processor->saveCurrentPreset();
    juce::File saved;
    const auto folder = presetDir().getChildFile(processor->getName());
    // The saved file is found again by its name, in subfolders too: an impulse "Hall.wav" leads to
    // "Hall.fx". The first match ends the search.
    for (const auto& found : folder.findChildFiles(juce::File::findFiles, true, "*.fx"))
        if (found.getFileName() == stem + ".fx")
        {
            saved = found;
            break;
        }
    juce::ValueTree meta;
    {
        // The lock is held only for the copy. The upload then works on a tree that no other thread
        // changes, and nobody waits for it.
        const juce::ScopedLock sl(processor->presetLock);
        meta = processor->getCurrentMetadata().createCopy();
    }
    processor->getApiClient().uploadPreset(meta, saved, false);
}

void HollowmereUI::loadImage(juce::File file)
{
    if (file == juce::File())
        return;
    if (!extensionContainsAny(file, {"png", "jpg", "jpeg"}))
        return;
    // The path is given as the box's address, so clearPicture has to reset the address as well as
    // the image.
    picture.setImageURL(file.getFullPathName());
    shownPictureFile = file;

    const int id = getAssetId();
    // The picture is uploaded only for a preset that has both an online id and an asset to attach
    // it to; otherwise it is just shown.
    if (!processor->getPresetProperty("id", juce::var()).isVoid() && id != -1)
        webClient.uploadAudioThumb(id, file, false);
}
