#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class API_Adaptor;
class InternalPlugin;

// The browser body's two result columns: the packs of the search as picture tiles on the left, the
// presets or clips of the focused pack as rows on the right. Mouse presses anywhere inside focus,
// select, load, download or buy. The view listens to the browser's results tree, which the
// browser's search threads change under the process-wide searchLock: every tree callback only
// posts a call (holding a safe pointer) that changes the columns on the message thread.
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener
{
public:
    class PackColumn : public ColorShiftingComponent,
                       public juce::Timer
    {
    public:
        class PackItem;

        static constexpr int initialShownLimit = 10;
        static constexpr int shownLimitStep = 10;
        static constexpr int tileGap = 10;
        static constexpr int focusTimerMs = 16;

        PackColumn();
        ~PackColumn() override;

        void addPacks(juce::ValueTree packs);
        void setFocusedPack(juce::ValueTree pack);
        void viewFocusedPackItems();
        void clear();
        void resized() override;
        void timerCallback() override;

        juce::ValueTree focusedPack;
        juce::OwnedArray<PackItem> items;
        int shownLimit = initialShownLimit;
    };

    class PresetColumn : public ColorShiftingComponent
    {
    public:
        class PresetItem;

        static constexpr int rowHeight = 20;

        PresetColumn();
        ~PresetColumn() override;

        void setPresets(juce::ValueTree list, bool unused);
        void addPreset(juce::ValueTree item);
        void clear();
        void resized() override;

        juce::ValueTree presets;
        juce::ValueTree selectedPreset;
        juce::OwnedArray<PresetItem> items;
    };

    // A press this close to a row's right edge is a get-or-buy press.
    static constexpr int buyStripWidth = 20;
    static constexpr int pagingMarginPx = 15;

    explicit SearchCols(InternalPlugin* plugin);
    ~SearchCols() override;

    void linkSearchResults(juce::ValueTree& tree);
    void refreshUI();
    void checkForMorePresets();
    void downloadAsset(juce::ValueTree& item);
    void displayAsPopup(juce::ValueTree tree);

    // The gate every refresh of the columns and tiles passes: a window on screen, the program past
    // its first half second and the editors alive.
    static bool isRefreshAllowed(juce::Component& c);
    // The web address of an item's file: its asset's download link, else the asset's preview link,
    // both replaced by the item's own preview link.
    static juce::URL getAssetURL(juce::ValueTree& item);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics&) override {}
    void resized() override;
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override {}

    InternalPlugin* plugin = nullptr;
    API_Adaptor* apiAdaptor = nullptr;
    juce::ValueTree results;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packView;
    juce::Viewport presetView;

private:
    void packPressed(juce::ValueTree pack, const juce::MouseEvent& e);
    void rowPressed(int row, const juce::MouseEvent& e);
    void hideBrowser();
    // The first list of a pack that holds its items: "presets", else "clips".
    static juce::ValueTree itemListOf(const juce::ValueTree& pack);
    // Posts `call` to the message thread; it runs only while the view exists.
    void post(std::function<void(SearchCols&)> call);

    JUCE_DECLARE_WEAK_REFERENCEABLE(SearchCols)
    JUCE_DECLARE_NON_COPYABLE(SearchCols)
};

// One pack of the results as a picture tile: the pack's art (downloaded, or found in the pack's
// local folder), its name and item count; while focused, the buttons that list the pack's items
// and download (or stop downloading) the whole pack, with a progress overlay during the download.
// Administrators can drop a picture on it to upload new art. Message thread.
class SearchCols::PackColumn::PackItem : public ColorShiftingComponent,
                                         public juce::FileDragAndDropTarget,
                                         public juce::Timer
{
public:
    static constexpr float initialHeight = 100.0f;
    static constexpr float maxHeight = 200.0f;
    static constexpr int downloadPollMs = 100;
    static constexpr int artPollMs = 500;

    explicit PackItem(juce::ValueTree pack);
    ~PackItem() override;

    void viewPackItems();
    void refreshUI();
    bool isLocalPack();
    float getTargetHeight() const;
    bool isDownloading() const;
    // The pack's shown name: "name", else "pack_name".
    juce::String getPackName() const;
    // The two packs that stand for the whole search ("All") and the user's own presets ("User").
    bool isCollectivePack() const;
    // "<count> presets": the pack's "preset_count", or the number of its presets when that is 0.
    juce::String getCountText() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void fileDragEnter(const juce::StringArray&, int, int) override {}
    void fileDragExit(const juce::StringArray&) override {}
    void timerCallback() override;

    juce::ValueTree tree;
    juce::File artFile;
    juce::Image artImage;
    juce::DrawableButton viewButton{"view", juce::DrawableButton::ImageFitted};
    juce::DrawableButton downloadButton{"download", juce::DrawableButton::ImageFitted};
    API_Adaptor* apiAdaptor = nullptr;
    float currentHeight = initialHeight;
    bool focused = false;
    bool artRequested = false;

private:
    void refreshNow();
    juce::String artLink() const;
    // The processor the browser around this tile was opened for (null outside a browser).
    InternalPlugin* browserProcessor() const;
    // The product a preset pack belongs to: its "plugin", else the browser's processor's name.
    juce::String productName() const;
    // The folder the pack's files lie in on this machine (none for a name that cannot be a folder).
    juce::File localArtFolder();
    void loadLocalArt();

    JUCE_DECLARE_NON_COPYABLE(PackItem)
};

// One preset or clip as a row: its name, its tags as pills, a glow that follows the mouse and the
// selection. Dragging it offers the item's file path or web address to the program's drop targets.
// Message thread.
class SearchCols::PresetColumn::PresetItem : public ColorShiftingComponent,
                                             public juce::Timer,
                                             public juce::DragAndDropContainer
{
public:
    static constexpr int fadeSteps = 50;
    static constexpr int fadeTimerMs = 10;
    static constexpr int dragThresholdPx = 10;
    static constexpr int dragImageWidth = 200, dragImageHeight = 20;

    explicit PresetItem(juce::ValueTree item);
    ~PresetItem() override;

    // The text a drag carries: "path", else "download_link", else "preview_link".
    juce::String getDragDescription() const;
    juce::Image createDragImage();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override;

    juce::ValueTree tree;
    int fadeCount = 100;
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE(PresetItem)
};
