#pragma once

#include "effects/dynamics/CompressorGraphsUI.h"
#include "library/ui/SearchLayout.h"
#include "library/ui/ImageBox.h"
#include "online/API_Adaptor.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/QM_Slider.h"

#include <functional>
#include <memory>

class HollowmereProcessor;

// The impulse-response reverb's editor, fixed at 920 x 460 (the frame scales it). A picture of the
// space fills it; over it lie the controls column with the output meter (behind the faders
// toggle), the content browser (a search layout on the reverb) with the load button (behind the
// magnifier toggle), the "-= Not Loaded =-" veil for an impulse file that has gone, and the
// feedback alert. Administrators also get the picture button, the compressor's transfer curve and
// the tone equaliser's editor while the debug view is on.
//
// Pictures: the clip information of the preset's asset names a thumbnail link (shown from the
// download cache when it is there, else handed to the picture box, which downloads it through its
// own client); without one, the local picture folder is searched by the preset's name. The
// editor's own web client asks for the clip information once per asset id, queued, and keeps the
// reply; the thumbnail and preset uploads are queued too, so no request waits on the message
// thread.
//
// Message thread only. File choosers run asynchronously; their results arrive through
// loadImpulseFile / loadImage.
class HollowmereUI : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 920, defaultHeight = 460;
    static constexpr const char* impulsePatterns = "*.wav;*.aif;*.aiff;*.mp3";
    static constexpr const char* picturePatterns = "*.png;*.jpeg;*.jpg";

    // The alert over the whole editor while the reverb has silenced itself; a click acknowledges
    // it (and brings the sound back).
    class FeedbackAlert : public juce::Component,
                          public juce::Timer
    {
    public:
        static constexpr int intervalMs = 333;

        explicit FeedbackAlert(HollowmereProcessor* processor);
        ~FeedbackAlert() override;

        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent&) override;
        void timerCallback() override;

    private:
        HollowmereProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FeedbackAlert)
    };

    // The reverb's knobs on a rounded panel: "Mix", "Push" and "PreDelay" in full-width rows, the
    // four tone bands as a centred column of squares; "Out" is reached through the meter.
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel(HollowmereProcessor* processor);
        ~ParamPanel() override;

        void paint(juce::Graphics& g) override;
        void resized() override;

        QM_Slider* getSlider(int index) const { return sliders[index]; }
        int getNumSliders() const { return sliders.size(); }

    private:
        HollowmereProcessor* processor;
        juce::OwnedArray<QM_Slider> sliders;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParamPanel)
    };

    explicit HollowmereUI(HollowmereProcessor* processor);
    ~HollowmereUI() override;

    void refreshUI();
    void resized() override;
    void paint(juce::Graphics&) override {}
    void paintOverChildren(juce::Graphics& g) override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // The chooser results (also what tests call, as no native chooser runs headless). An impulse
    // the reverb refuses is said in a message and changes nothing; an accepted one starts a new
    // preset named after the file (saved and uploaded for administrators).
    void loadImpulseFile(juce::File file);
    void loadImage(juce::File file);

    // The picture for a clip information reply (the "thumb_link" case) or, without a link, for the
    // preset's name in the local picture folder.
    void showClipInfo(const juce::ValueTree& reply);
    void showLocalPicture();
    // The first existing local picture of a preset name: mediaDirectory()/"30"/"Hollowmere"/name
    // without spaces, with ".png", ".jpeg", ".jpg" or ".JPG", tried in that order.
    static juce::File findLocalPicture(const juce::String& presetName);
    static juce::File localPictureFolder();

    // For tests and the picture sheet.
    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    juce::DrawableButton& getPictureButton() noexcept { return pictureButton; }
    juce::DrawableButton& getControlsButton() noexcept { return controlsButton; }
    juce::DrawableButton& getBrowserButton() noexcept { return browserButton; }
    AudioLevelIndicator& getOutputMeter() noexcept { return outputMeter; }
    ImageBox& getPicture() noexcept { return picture; }
    // The local file the picture was last given (empty for a link or after clearing).
    juce::File getShownPictureFile() const { return shownPictureFile; }
    // Empties the picture. The box ignores an address equal to the one it has, and a file given
    // to it leaves its address as it was, so clearing resets both.
    void clearPicture();
    FeedbackAlert& getFeedbackAlert() noexcept { return feedbackAlert; }
    ParamPanel& getParamPanel() noexcept { return paramPanel; }
    SearchLayout& getBrowser() noexcept { return browser; }
    // The administrator tools: null unless the user was an administrator when the editor was built.
    TransferCurve* getTransferCurve() const noexcept { return transferCurve.get(); }
    juce::Component* getToneEditor() const noexcept { return toneEditor.get(); }
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }
    juce::String getChooserTitle() const { return chooserTitle; }
    juce::String getChooserPatterns() const { return chooserPatterns; }
    bool isAdministratorView() const noexcept { return administrator; }

    // The asset id of the reverb's current preset, -1 without one.
    int getAssetId() const;
    API_Adaptor& getWebClient() noexcept { return webClient; }

private:
    // The editor's client stored a reply: clip information for the asked asset.
    void takeClientReplies();
    // Shows a local file; the same file again is not decoded again.
    void showPictureFile(const juce::File& file);
    // The chooser is made here and launched unless tests asked for no launch.
    void openChooser(const juce::String& title, const juce::String& patterns, int flags, std::function<void(const juce::FileChooser&)> result);

public:
    // Tests turn launching off: the chooser is still made (title, patterns) but not shown.
    static bool& launchChoosers();

private:
    juce::DrawableButton loadButton{"load", juce::DrawableButton::ImageFitted};
    juce::DrawableButton pictureButton{"art", juce::DrawableButton::ImageFitted};
    AudioLevelIndicator outputMeter;
    juce::DrawableButton controlsButton{"controls", juce::DrawableButton::ImageFitted};
    juce::DrawableButton browserButton{"controls", juce::DrawableButton::ImageFitted};
    ImageBox picture;
    API_Adaptor webClient;
    SearchLayout browser;
    std::unique_ptr<TransferCurve> transferCurve;
    std::unique_ptr<juce::Component> toneEditor;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::String chooserTitle, chooserPatterns;
    HollowmereProcessor* processor;
    bool administrator = false;
    // The asset whose clip information was last asked for, so it is asked once, and its reply.
    int askedAssetId = -1;
    juce::ValueTree clipInfo;
    juce::File shownPictureFile;

    JUCE_DECLARE_WEAK_REFERENCEABLE(HollowmereUI)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HollowmereUI)
};
