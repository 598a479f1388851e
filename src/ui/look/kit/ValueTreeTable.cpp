/*
 * Shows the children of a tree as table rows and keeps the table in step with that tree. The tree
 * is the only store of rows: sorting reorders the tree itself, and its notices bring the table up
 * to date, directly on the message thread or through one pending update from other threads.
 * Columns are known to cells and sorter by their header titles, looked up from the column id. The
 * focused item is kept as a copy in a small tree of its own, which listeners read after a change
 * message. Scrolling to the end asks the service for more rows.
 */
#include "ui/look/kit/ValueTreeTable.h"

namespace
{
ValueTreeTable::ServiceFactory& serviceFactory()
{
    // Built on first use, so a factory can be registered even while other static objects are still
    // being initialised.
    static ValueTreeTable::ServiceFactory factory;
    return factory;
}

std::unique_ptr<ValueTreeTable::Service> makeService()
{
    // A missing factory and a factory that returns null both lead to the default service, so the
    // table's service pointer is never null and is used without a check.
    if (auto& factory = serviceFactory())
        if (auto made = factory())
            return made;
    return std::make_unique<ValueTreeTable::Service>();
}

juce::String columnTitle(const juce::String& name)
{
    // "download_link" becomes "download". For columns added through this function the shortened
    // title is also what columnNameFor later returns to the cells and the sorter.
    return name.containsChar('_') ? name.upToFirstOccurrenceOf("_", false, false) : name;
}

// Reverses the sorter for a table sorted backwards.
struct ReversedSorter
{
    const ValueTreeSorter& sorter;
    // Swapping the arguments turns the order round and still reports equal items as equal, as a
    // sort needs.
    int compareElements(const juce::ValueTree& a, const juce::ValueTree& b) const { return sorter.compareElements(b, a); }
};

// The first of the properties that the item has, as text; empty when none.
juce::String firstPresent(const juce::ValueTree& item, std::initializer_list<const char*> names)
{
    // Being present is enough: a property that exists but holds empty text ends the search, and
    // the later names are not tried.
    for (auto* name : names)
        if (item.hasProperty(name))
            return item[name].toString();
    return {};
}
} // namespace

void ValueTreeTable::setServiceFactory(ServiceFactory factory)
{
    serviceFactory() = std::move(factory);
}

ValueTreeTable::ValueTreeTable(juce::ValueTree t) : tree(std::move(t)), service(makeService())
{
    setRepaintsOnMouseActivity(true);
    table.setRowSelectedOnMouseDown(true);
    table.setModel(this);

    // An empty tree leaves the header without columns; the first child added later supplies them.
    if (tree.getNumChildren() > 0)
    {
        const auto first = tree.getChild(0);
        // Ids start at 1 because JUCE's header reserves 0 for "no column".
        for (int i = 0; i < first.getNumProperties(); ++i)
            table.getHeader().addColumn(first.getPropertyName(i).toString(), i + 1, 150, 150, 300, columnFlags);
        ++columnMeasurements;
    }

    table.setHeaderHeight(headerHeight);
    table.setOutlineThickness(2);
    table.setColour(juce::ListBox::outlineColourId,
                    findColour(StyleSheet::panelColourId).interpolatedWith(findColour(StyleSheet::outlineColourId), 0.5f));
    table.setOpaque(false);
    addAndMakeVisible(table);

    table.getHeader().setSortColumnId(1, true);
    table.setMultipleSelectionEnabled(false);
    table.updateContent();

    // Listening to nested children as well brings in drags and wheel moves made over the table and
    // its cells, whose positions are then relative to those children.
    addMouseListener(this, true);
    // Replacing the focused copy therefore runs the same notice methods as an edit of the rows.
    focusedItem.addListener(this);
    tree.addListener(this);
}

ValueTreeTable::~ValueTreeTable()
{
    // The listeners go first, so no later notice can trigger an update after the pending one is
    // cancelled. The table is a member and outlives this body, so it must let go of its model
    // here.
    tree.removeListener(this);
    focusedItem.removeListener(this);
    cancelPendingUpdate();
    removeMouseListener(this);
    table.setModel(nullptr);
}

//==================================================================================================
// Columns.
void ValueTreeTable::refreshColumnNames(juce::ValueTree item)
{
    const juce::Font font;
    auto& header = table.getHeader();
    // Walking backwards while appending puts the last property in the leftmost column. Ids still
    // follow the property index, so properties a, b, c appear as c (3), b (2), a (1), and a hidden
    // one leaves a gap in the ids.
    for (int i = item.getNumProperties(); --i >= 0;)
    {
        const auto name = item.getPropertyName(i).toString();
        if (hiddenColumns.contains(name))
            continue;
        // The title sets the lower bound at one and a half times its width. A 40 px title over a
        // 30 px value gives t = 60 and w = 38, so 60; over a 300 px value w = 308 is cut to 200.
        // The cut does not apply when the title's bound wins.
        const auto t = 1.5f * font.getStringWidthFloat(name);
        const auto v = font.getStringWidthFloat(item[item.getPropertyName(i)].toString());
        const bool wideName = name.equalsIgnoreCase("name") || name.equalsIgnoreCase("title") || name.equalsIgnoreCase("artist") || name.equalsIgnoreCase("producer") || name.equalsIgnoreCase("user");
        const int w = wideName ? 108 : (int) (v + 8.0f);
        const int width = (float) w < t ? (int) t : juce::jmin(w, 200);
        header.addColumn(columnTitle(name), i + 1, width, width, 250, columnFlags);
    }
    ++columnMeasurements;
}

void ValueTreeTable::setColumnNames(juce::StringArray names)
{
    // The first three columns get fixed widths. They are given as the columns' widths and
    // minimums at once: the header never sets a column narrower than its minimum, so measured
    // minimums set first would keep these widths from ever applying.
    static constexpr int fixedWidths[] = {120, 65, 70};

    const juce::Font font;
    auto& header = table.getHeader();
    header.removeAllColumns();
    for (int i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        // Naming a column here also lifts an earlier makeColumnInvisible for it.
        hiddenColumns.removeString(name);
        const auto t = 1.5f * font.getStringWidthFloat(name);
        int w = (int) (font.getStringWidthFloat(name) + 8.0f);
        if (name.equalsIgnoreCase("name"))
            w = 85;
        else if (name.equalsIgnoreCase("title"))
            w = 100;
        else if (name.equalsIgnoreCase("group"))
            w = 40;
        else if (name.equalsIgnoreCase("price"))
            w = 50;
        else if (name.equalsIgnoreCase("artist") || name.equalsIgnoreCase("producer"))
            w = 200;
        else if (name.equalsIgnoreCase("user"))
            w = 100;
        // A fourth column "price" with a 30 px title has t = 45 and w = 50, so it becomes 60 wide.
        // The first three columns drop this result whatever their names are.
        int width = ((float) w < t ? (int) t : juce::jmin(w, 200)) + 10;
        if (i < (int) std::size(fixedWidths))
            width = fixedWidths[i];
        // Here the id is the position in the given list, not a property index as in
        // refreshColumnNames, so an id must be turned into a name before it is used on an item.
        header.addColumn(columnTitle(name), i + 1, width, width, 250, columnFlags);
    }
    ++columnMeasurements;

    // One fit to the current width; the header fits only while its stretch mode is on, and left
    // on it would keep refitting on every later resize.
    if (getWidth() > 0 && header.getWidth() > 0)
    {
        const bool wasStretching = header.isStretchToFitActive();
        header.setStretchToFitActive(true);
        header.resizeAllColumnsToFit(getWidth());
        header.setStretchToFitActive(wasStretching);
    }
}

void ValueTreeTable::makeColumnInvisible(juce::String name)
{
    // This affects columns added by a later refreshColumnNames; a column already in the header
    // stays.
    hiddenColumns.addIfNotAlreadyThere(name);
}

juce::String ValueTreeTable::columnNameFor(int columnId)
{
    return table.getHeader().getColumnName(columnId);
}

int ValueTreeTable::getColumnAutoSizeWidth(int columnId)
{
    const auto name = columnNameFor(columnId);
    if (name.containsIgnoreCase("artist"))
        return 100;
    if (name.containsIgnoreCase("title"))
        return 130;
    return 28;
}

//==================================================================================================
// Rows and cells.
int ValueTreeTable::getNumRows()
{
    return tree.getNumChildren();
}

void ValueTreeTable::paintRowBackground(juce::Graphics& g, int row, int, int, bool rowIsSelected)
{
    const auto c = findColour(StyleSheet::panelColourId);
    if (rowIsSelected)
        g.fillAll(c.interpolatedWith(findColour(StyleSheet::accentColourId), 0.5f));
    else if (row % 2 == 0)
        g.fillAll(c.contrasting(0.1f));
    else
        g.fillAll(c);
}

// The table hands over ownership of the existing component: it must be returned for reuse or
// deleted here. A cell is reused for another row or column by giving it a new node and name, so
// scrolling does not keep creating cells.
juce::Component* ValueTreeTable::refreshComponentForCell(int row, int columnId, bool, juce::Component* existing)
{
    if (row < 0 || row >= tree.getNumChildren())
    {
        delete existing;
        return nullptr;
    }

    const auto name = columnNameFor(columnId);
    if (auto* cell = dynamic_cast<CellComponent*>(existing))
    {
        // The name is set first, so refreshNode already finds the column the cell now stands for.
        if (cell->getColumnName() != name)
            cell->setColumnName(name);
        cell->refreshNode(tree.getChild(row));
        return cell;
    }

    delete existing;
    ++cellsCreated;
    return new CellComponent(this, tree.getChild(row), name);
}

//==================================================================================================
// Sorting and focus.
void ValueTreeTable::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    // Id 0 means that no column is sorted, so the last order is kept.
    if (newSortColumnId == 0)
        return;

    // The header flips the direction when its sorted column is chosen again; the order follows it.
    sortForwards = isForwards;
    sortColumnId = newSortColumnId;
    sorter = ValueTreeSorter(columnNameFor(newSortColumnId).toLowerCase());
    sortContents();
}

// Reorders the tree's own children without an undo step, so whoever shares the tree sees the new
// order. The last argument lets items that compare equal change places.
void ValueTreeTable::sortContents()
{
    if (sortForwards)
        tree.sort(sorter, nullptr, false);
    else
    {
        ReversedSorter reversed{sorter};
        tree.sort(reversed, nullptr, false);
    }

    if (tree.getNumChildren() > 1)
        updateAndRepaint();
}

void ValueTreeTable::setFocusedItem(juce::ValueTree item, bool notify)
{
    focusedItem.removeAllChildren(nullptr);
    // A tree node can have only one parent, so the item is copied instead of being moved out of
    // the rows. Later edits of the row do not reach the copy. An invalid item, as from a row out
    // of range, leaves the focus empty.
    focusedItem.appendChild(item.createCopy(), nullptr);

    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (tree.getChild(i) == item)
        {
            table.selectRow(i, false, true);
            break;
        }

    if (notify)
        sendChangeMessage();
    if (refreshConditionsHold())
        updateAndRepaint();
}

void ValueTreeTable::setSelectedRow(int row)
{
    setFocusedItem(tree.getChild(row), true);
}

void ValueTreeTable::cellClicked(int, int, const juce::MouseEvent&)
{
    // The selection counts, not the row passed in. A single click moves the focus silently; the
    // double click below also tells the listeners.
    if (const int row = table.getSelectedRow(); row >= 0)
        setFocusedItem(tree.getChild(row), false);
}

void ValueTreeTable::cellDoubleClicked(int, int, const juce::MouseEvent&)
{
    if (const int row = table.getSelectedRow(); row >= 0)
        setFocusedItem(tree.getChild(row), true);
}

//==================================================================================================
// Refreshing.
bool ValueTreeTable::refreshConditionsHold() const
{
    auto* peer = getPeer();
    // Spares the work while there is no window, no size or no sign from the shared uiAlive flag.
    // The property, order and removal notices do not ask this and update even a table that is not
    // showing.
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && getTopLevelComponent() != nullptr && sharedData->uiAlive.load() && getWidth() > 0 && getHeight() > 0;
}

void ValueTreeTable::updateAndRepaint()
{
    table.updateContent();
    table.repaint();
}

void ValueTreeTable::refreshUI()
{
    if (refreshConditionsHold())
        updateAndRepaint();
}

void ValueTreeTable::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // Off the message thread nothing of the table is touched; handleAsyncUpdate catches up
        // from the tree's state at that time.
        triggerAsyncUpdate();
        return;
    }

    // The parent check keeps nested children and the focused copy from defining columns. The
    // properties are read now, so ones set after the child was added get no column from this call.
    if (parent == tree && table.getHeader().getNumColumns(false) == 0)
        refreshColumnNames(child);
    if (refreshConditionsHold())
        updateAndRepaint();
    resized();
}

void ValueTreeTable::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        updateAndRepaint();
}

void ValueTreeTable::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        updateAndRepaint();
}

void ValueTreeTable::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        updateAndRepaint();
}

void ValueTreeTable::handleAsyncUpdate()
{
    // Everything a notice from another thread would have done, for all that came since the last.
    if (table.getHeader().getNumColumns(false) == 0 && tree.getNumChildren() > 0)
        refreshColumnNames(tree.getChild(0));
    updateAndRepaint();
    resized();
}

//==================================================================================================
// Paging and dragging.
void ValueTreeTable::getMoreResults()
{
    if (!service->isPageRequestRunning())
    {
        service->nextPageOfSearchResults();
        // Moving back from the very end means the user must reach it again before another page is
        // asked for; otherwise each further wheel move there could request one.
        table.setVerticalPosition(pageRequestPosition);
    }
}

void ValueTreeTable::askForNextPageIfAtEnd()
{
    if (table.getVerticalPosition() >= 1.0 && !service->isPageRequestRunning())
    {
        service->nextPageOfSearchResults();
        table.setVerticalPosition(pageRequestPosition);
    }
}

void ValueTreeTable::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    askForNextPageIfAtEnd();
}

void ValueTreeTable::mouseDrag(const juce::MouseEvent& e)
{
    // At the end of the list a drag counts as a wish for more rows and does not start a file drag.
    if (table.getVerticalPosition() >= 1.0)
    {
        askForNextPageIfAtEnd();
        return;
    }

    if (isDragAndDropActive() || e.getDistanceFromDragStart() < dragThresholdPixels)
        return;

    // The press position decides, not the current one, so a drag begun on a scroll bar or the
    // header stays out even after the pointer leaves it. With a width of 300 and a bar of 8, x
    // from 292 on belongs to the bar.
    const auto press = e.getEventRelativeTo(&table).getMouseDownPosition();
    const int thickness = table.getViewport() != nullptr ? table.getViewport()->getScrollBarThickness() : 0;
    const bool onVerticalBar = table.getVerticalScrollBar().isVisible() && press.x >= table.getWidth() - thickness;
    const bool onHorizontalBar = table.getHorizontalScrollBar().isVisible() && press.y >= table.getHeight() - thickness;
    if (onVerticalBar || onHorizontalBar || press.y < table.getHeaderHeight())
        return;

    const int row = table.getSelectedRow();
    if (row < 0)
        return;
    const auto file = firstPresent(tree.getChild(row), {"path", "download_link", "preview_link"});
    // Local files leave through this external drag; web addresses are left to
    // getDragSourceDescription, which in turn returns nothing for local paths, so one item does
    // not start both kinds.
    if (file.isNotEmpty() && !juce::URL::isProbablyAWebsiteURL(file) && juce::File::isAbsolutePath(file))
        startExternalFileDrag(juce::StringArray(file));
}

bool ValueTreeTable::startExternalFileDrag(const juce::StringArray& files)
{
    // The false lets the receiving application copy the files but not move them away.
    return performExternalDragDropOfFiles(files, false, this);
}

juce::var ValueTreeTable::getDragSourceDescription(const juce::SparseSet<int>&)
{
    const int row = table.getSelectedRow();
    if (row < 0)
        return {};
    const auto link = firstPresent(tree.getChild(row), {"path", "download_link", "preview_link"});
    return juce::URL::isProbablyAWebsiteURL(link) ? juce::var(link) : juce::var();
}

void ValueTreeTable::purchase_clip(int id)
{
    service->purchaseAudioClip(id);
}

bool ValueTreeTable::purchase_QM_preset(int id)
{
    return service->purchasePreset(id);
}

//==================================================================================================
void ValueTreeTable::paint(juce::Graphics& g)
{
    refreshColors();
    g.fillAll(juce::Colours::green);
}

void ValueTreeTable::resized()
{
    // The tree notices call this too, with the size unchanged; the repaint is then what takes
    // effect.
    table.setBounds(getLocalBounds());
    repaint();
}
