#pragma once

#include "online/API_Adaptor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// One picture, given as a web address or a local file. A web picture comes from the download cache
// when it is there; otherwise the box's own client fetches it into the cache and the box shows
// growing dots until the download of its current address is announced (one it asked for under an
// earlier address is not shown). Pictures whose header declares more than
// ovlin::online::maxDecodedPicturePixels are not decoded. The box never takes mouse clicks.
// Message thread only; the download runs on the client's thread and returns as a change message.
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    enum DrawMode
    {
        fillKeepingProportions = 0,
        tiled = 1,
        stretched = 3
    };

    // The box fades the old picture out over this long when fading is on.
    static constexpr int fadeMs = 2000;

    ImageBox();
    ~ImageBox() override;

    void setImageURL(juce::String url);
    void setImageFile(juce::File file);
    void setFade(bool on) { fadeOnChange = on; }
    void setSavedir(juce::File folder) { saveDir = folder; }

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    const juce::Image& getSourceImage() const noexcept { return sourceImage; }
    const juce::Image& getDisplayImage() const noexcept { return displayImage; }
    const juce::String& getImageURL() const noexcept { return imageURL; }
    const juce::File& getSavedir() const noexcept { return saveDir; }
    bool isFading() noexcept { return animator.isAnimating(this); }
    API_Adaptor& getClient() noexcept { return apiAdaptor; }

    float tileOffsetX = 0.0f;
    bool outlined = false;
    // A dark radial shade over the picture.
    bool shaded = false;
    // One of DrawMode; any other value draws no picture.
    int drawMode = tiled;

private:
    // Sets the picture decoded from `file`, or none when it cannot be decoded or declares too many
    // pixels.
    void loadPicture(const juce::File& file);
    void fadeOut();
    void restoreAfterFade();

    API_Adaptor apiAdaptor;
    juce::Image sourceImage;
    juce::Image displayImage;
    juce::String imageURL;
    bool fadeOnChange = false;
    juce::ComponentAnimator animator;
    juce::File saveDir;

    // What the fade changes on the box itself (the animator leaves it hidden, enlarged and
    // transparent once its proxy has faded); put back when the animation ends.
    // Bounds the owner sets while the copy fades replace the saved ones.
    struct Resting
    {
        juce::Rectangle<int> bounds;
        float alpha = 1.0f;
        bool visible = true;
        juce::Rectangle<int> fadeTarget;
    };
    std::optional<Resting> resting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImageBox)
};

// Whether a downloaded PNG or JPEG file was written to its end; used before a cached picture is
// loaded. Needs no object; any thread.
struct ImageCheck
{
    static bool isImageComplete(const juce::File& file);
};
