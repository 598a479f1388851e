#pragma once

#include "online/API_Adaptor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The account window's GET UPDATES page: one row per product of the maker with a link to its web
// page, the installed and the available version and a state button; " Checking Online " until the
// versions reply arrives. Installers older than three days are removed from the updates folder
// when the panel is built. Message thread only.
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::DeletedAtShutdown,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    static constexpr int timerPeriodMs = 66;
    static constexpr int defaultWidth = 500;
    static constexpr int defaultHeight = 550;
    static constexpr double maxInstallerAgeDays = 3.0;

    explicit UpdatePanel(juce::ValueTree installed);
    ~UpdatePanel() override;

    // Deletes the installers below the updates folder that are more than three days older than
    // `now`. "now" is a parameter because a file's creation time cannot be set back on every system
    // (on Linux it is the inode's change time), so tests move "now" forward instead.
    static void cleanUpdateFolder(juce::Time now);

    // The installer file of a download address; juce::File() when its last path component is not a
    // plain file name. A folder found at that path is left alone (the row then offers "Download").
    juce::File getUpdateFileForURL(juce::URL url);
    bool isInstalled(juce::String product);
    float getInstalledVersion(juce::String product);

    // The product's name with everything but ASCII letters, digits and "_" removed: its child type
    // in the user tree and the last part of its web page's address.
    static juce::String productKey(const juce::String& product);
    // The maker's web site, "products/" and the product's key.
    static juce::URL productPage(const juce::String& product);
    // " Checking Online " with one to four full stops on each side, changing every 250 ms.
    static juce::String waitingText(juce::uint32 millisecondCounter);
    // A version text as a number; 0 for a missing, non-numeric or non-finite one.
    static float versionNumber(const juce::var& version);

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void visibilityChanged() override;

    // For the account window's tests and the panel's own.
    juce::ValueTree getVersionsTree() const { return versionsTree; }
    const juce::OwnedArray<juce::HyperlinkButton>& getProductLinks() const noexcept { return productLinks; }
    const juce::OwnedArray<juce::TextButton>& getRowButtons() const noexcept { return rowButtons; }
    API_Adaptor& getApiAdaptor() noexcept { return apiAdaptor; }

private:
    // Whether the repaint timer still has something to show: the waiting text, or a transfer of
    // the panel's client in progress.
    bool needsTimer();

    juce::ValueTree installedTree;
    juce::ValueTree versionsTree;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> rowButtons;
    API_Adaptor apiAdaptor;

    JUCE_DECLARE_NON_COPYABLE(UpdatePanel)
};
