#pragma once

#include "library/ValueTreeSorter.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <functional>
#include <memory>

class CellComponent;

// The sortable table of library or search items (presets, clips, packs): one row per child of a
// tree, one column per property, each cell a CellComponent. It follows the tree live, also when
// another thread edits it, asks for the next page of search results when scrolled to the end, and
// lets items be dragged out as files or addresses.
//
// Message thread, except the tree notices, which may come from any thread: off the message thread
// they only trigger one coalesced update that the message thread runs.
class ValueTreeTable : public ColorShiftingComponent,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ValueTree::Listener,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster,
                       private juce::AsyncUpdater
{
public:
    // What the table needs of the web service and the library: purchases, and paging of search
    // results. The web-service and library code register the real one; the default buys nothing
    // and has no pages to ask for. Calls come on the message thread.
    class Service
    {
    public:
        virtual ~Service() = default;
        virtual bool purchasePreset(int /*presetId*/) { return false; }
        virtual void purchaseAudioClip(int /*clipId*/) {}
        virtual bool isPageRequestRunning() { return false; }
        virtual void nextPageOfSearchResults() {}
    };
    using ServiceFactory = std::function<std::unique_ptr<Service>()>;
    // Tables made afterwards get their service from this factory; an empty one restores the default.
    static void setServiceFactory(ServiceFactory factory);

    static constexpr int columnFlags = 31; // visible, resizable, draggable, in the column menu, sortable
    static constexpr int headerHeight = 20;
    static constexpr int dragThresholdPixels = 10;
    static constexpr double pageRequestPosition = 0.95;

    explicit ValueTreeTable(juce::ValueTree tree);
    ~ValueTreeTable() override;

    void refreshColumnNames(juce::ValueTree item);
    void setColumnNames(juce::StringArray names);
    void makeColumnInvisible(juce::String name);

    void setFocusedItem(juce::ValueTree item, bool notify);
    void setSelectedRow(int row);
    void sortContents();
    void refreshUI();
    void getMoreResults();

    void purchase_clip(int id);
    bool purchase_QM_preset(int id);
    juce::String getCellTextValue(int, int) { return {}; }
    juce::String getCellLink(int, int) { return {}; }

    void deleteKeyPressed(int) override {}
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override;
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeRedirected(juce::ValueTree&) override {}
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int row, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth(int columnId) override;
    juce::Component* refreshComponentForCell(int row, int columnId, bool isRowSelected, juce::Component* existing) override;
    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDragEnter(const SourceDetails&) override { repaint(); }
    void itemDragMove(const SourceDetails&) override {}
    void itemDragExit(const SourceDetails&) override {}
    void itemDropped(const SourceDetails&) override {}
    bool shouldDrawDragImageWhenOver() override { return true; }
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
    bool isInterestedInFileDrag(const juce::StringArray&) override { return true; }
    void filesDropped(const juce::StringArray&, int, int) override {}
    void cellClicked(int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked(int row, int columnId, const juce::MouseEvent&) override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    juce::ValueTree& getTree() { return tree; }
    juce::ValueTree getFocusedItem() const { return focusedItem.getChild(0); }
    juce::TableListBox& getTable() { return table; }
    Service& getService() { return *service; }
    const ValueTreeSorter& getSorter() const { return sorter; }
    bool isSortedForwards() const { return sortForwards; }
    // Counters of the cached work: cells made and column sets measured.
    int getCellsCreated() const noexcept { return cellsCreated; }
    int getColumnMeasurements() const noexcept { return columnMeasurements; }

protected:
    // Starts the drag of a local file to other applications; a hook so that tests can see what
    // would be dragged without a drag session on a display with no one to drop on.
    virtual bool startExternalFileDrag(const juce::StringArray& files);

private:
    void handleAsyncUpdate() override;
    bool refreshConditionsHold() const;
    void updateAndRepaint();
    void askForNextPageIfAtEnd();
    juce::String columnNameFor(int columnId);

    juce::ValueTree tree;
    bool sortForwards = true;
    int sortColumnId = 1;
    ValueTreeSorter sorter{"title"};
    juce::TableListBox table;
    juce::StringArray hiddenColumns;
    std::unique_ptr<Service> service;
    juce::ValueTree focusedItem{"focusedItem"};

    int cellsCreated = 0;
    int columnMeasurements = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ValueTreeTable)
};

// One cell of the item table: one property of one item as text, coloured by the item's download
// and ownership state, with a buy button in the price column. A press focuses the item; a drag
// carries its file or address. The table reuses cells for other rows. Message thread.
class CellComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener
{
public:
    static constexpr int dragImageWidth = 200, dragImageHeight = 20;

    CellComponent(ValueTreeTable* owner, juce::ValueTree node, juce::String columnName);
    ~CellComponent() override;

    juce::String getCellTextValue() const;
    juce::String getPath() const;
    juce::String getNodeAssetURL() const;
    juce::String getCellURL() const { return {}; }
    void refreshNode(juce::ValueTree item);
    void setColumnName(juce::String name) { columnName = std::move(name); }
    bool isCurrentlyPreviewing() const { return false; }

    // The text paint draws: the cell's text, an absolute path shortened to "../" and its folder.
    juce::String getShownText() const;
    // The colour the text is drawn in now (what paint uses).
    juce::Colour getTextColour();
    // The label image a drag of this cell's item shows.
    juce::Image createDragImage() const;

    void mouseMove(const juce::MouseEvent&) override { repaint(); }
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void buttonClicked(juce::Button*) override;

    juce::ValueTree getNode() const { return node; }
    const juce::String& getColumnName() const { return columnName; }
    juce::DrawableButton& getBuyButton() { return buyButton; }

private:
    bool isPriceColumn() const { return columnName.equalsIgnoreCase("price"); }
    void updateBuyButton();

    juce::ValueTree node;
    juce::String columnName;
    ValueTreeTable* owner;
    juce::DrawableButton buyButton{"buy", juce::DrawableButton::ImageFitted};
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CellComponent)
};
