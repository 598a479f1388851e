#pragma once

#include "framework/InternalPlugin.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LibraryManager;

// The order of sibling items of the library view: one property of their nodes, read as text and
// compared naturally without regard to case.
class TreeViewSorter
{
public:
    TreeViewSorter(juce::String attributeToSort, bool isForwards) : attribute(std::move(attributeToSort)), forwards(isForwards) {}
    int compareElements(juce::TreeViewItem* a, juce::TreeViewItem* b) const;

    juce::String attribute;
    bool forwards = true;
};

// The library view's tree widget.
class CustomTree : public juce::TreeView
{
public:
    using juce::TreeView::TreeView;
};

// One item per display node. Sub-items are made the first time the item opens, so a branch the
// user never opens costs nothing.
class LibraryTreeItem : public juce::TreeViewItem
{
public:
    explicit LibraryTreeItem(juce::ValueTree displayNode) : node(std::move(displayNode)) {}
    ~LibraryTreeItem() override = default;

    bool mightContainSubItems() override;
    // The tree widget keeps openness by these names; ownership and the download link are left out
    // so that buying an item does not close its branch.
    juce::String getUniqueName() const override;
    void itemOpennessChanged(bool isNowOpen) override;
    int getItemWidth() const override { return -1; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem(juce::Graphics&, int, int) override {}
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray&) override { return false; }
    void filesDropped(const juce::StringArray&, int) override {}
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails&) override { return false; }

    juce::ValueTree getNode() const { return node; }

private:
    juce::ValueTree node;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryTreeItem)
};

// The content library as one collapsible, searchable tree: the processor's presets by pack, the
// library's samples and tracks by artist, and the effect plug-ins the process knows. It shows
// copies of those trees (the display trees), never the library's own nodes, and rebuilds them when
// the library broadcasts a change while the view is on screen. Message thread only.
class LibraryView : public ColorShiftingComponent,
                    public juce::DragAndDropContainer,
                    public juce::ChangeListener,
                    public juce::KeyListener
{
public:
    explicit LibraryView(InternalPlugin* processor);
    ~LibraryView() override;

    void buildTreeView();
    // Rebuilds and restores the open branches, the selection and the scroll position.
    void refreshView();
    // An empty text shows the whole tree again.
    void searchFor(juce::String text);

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint(juce::Graphics&) override;
    void dragOperationStarted(const juce::DragAndDropTarget::SourceDetails&) override {}
    void dragOperationEnded(const juce::DragAndDropTarget::SourceDetails&) override {}
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }

    CustomTree& getTree() noexcept { return *tree; }
    LibraryTreeItem* getRootItem() const noexcept { return rootItem.get(); }
    LibraryTreeItem* getSearchRootItem() const noexcept { return searchRootItem.get(); }
    // True while the last build left the audio categories out because the library had not loaded.
    bool isWaitingForLibrary() const noexcept { return waitingForLibrary; }

    // The processor of the view built last, for the rows' loading and deleting of presets. Held
    // weakly: a row must never reach a processor that has gone.
    static juce::WeakReference<InternalPlugin> plug;
    // The order of every sorted insertion of the view and its rows.
    static TreeViewSorter sorter;

    bool showAudio = true;

private:
    void showItem(LibraryTreeItem* item);
    void addAudioCategory(const juce::String& type, const juce::ValueTree& source, LibraryTreeItem& root);

    std::unique_ptr<LibraryTreeItem> rootItem;
    std::unique_ptr<LibraryTreeItem> searchRootItem;
    std::unique_ptr<CustomTree> tree;
    std::unique_ptr<juce::XmlElement> opennessState;
    LibraryManager* library = nullptr;
    juce::WeakReference<InternalPlugin> processor;
    bool building = false;
    bool waitingForLibrary = false;
    bool refreshPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryView)
};

// Copies into `destination` the leaves of `node` whose property values contain `text` (ignoring
// case), with the branches that lead to them; a branch without matching leaves is copied whole
// when its own properties match.
void recursiveSearch(const juce::ValueTree& node, juce::String text, juce::ValueTree& destination);
