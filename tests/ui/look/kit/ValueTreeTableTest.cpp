// The item table over a real tree on a desktop window: columns, sorting by header clicks, paging,
// focus, live rows (also from other threads), cell reuse and the gates of dragging out.

#include "common/TestHelpers.h"
#include "ItemTableSupport.h"

#include <mutex>
#include <thread>

namespace
{
using namespace ovlin::test;

class ValueTreeTableTest : public ItemTableTest
{
};

// Titles count down, so with count = 3 the tree starts as Item 3, Item 2, Item 1 and a table
// sorting by title has to reorder it. Artists repeat every seven items.
juce::ValueTree titledItems(int count)
{
    juce::ValueTree tree("results");
    for (int i = 0; i < count; ++i)
        tree.appendChild(makeItem({{"title", "Item " + juce::String(count - i)}, {"artist", "A" + juce::String(i % 7)}, {"price", 1}}), nullptr);
    return tree;
}

void clickHeader(ValueTreeTable& t, int columnId)
{
    auto& header = t.getTable().getHeader();
    // The true makes the index count visible columns only, which is what getColumnPosition
    // expects; with a hidden column in front, an index over all columns would give the wrong
    // place.
    const auto r = header.getColumnPosition(header.getIndexOfColumnId(columnId, true));
    Mouse::click(header, r.getCentre().toFloat());
    // The header reports a new sort order asynchronously, so without this pump the tree could
    // still be in its old order when the caller looks.
    pump(20);
}

TEST_F(ValueTreeTableTest, ColumnsComeFromTheFirstItemAndRowsAreSortedByTitle)
{
    juce::ValueTree tree("results");
    // Mixed case and numbers of different length show which comparison is used: the expected order
    // ignores case and puts 2 before 10, where a plain character comparison would put Loop 10
    // before loop 2.
    for (const char* title : {"Loop 10", "loop 2", "Alpha"})
        tree.appendChild(makeItem({{"title", title}, {"artist", "x"}, {"price", 2}}), nullptr);
    HostWindow host(600, 300);
    ValueTreeTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    pump(30);

    auto& header = t.getTable().getHeader();
    ASSERT_EQ(header.getNumColumns(false), 3);
    const char* names[] = {"title", "artist", "price"};
    for (int id = 1; id <= 3; ++id)
    {
        EXPECT_EQ(header.getColumnName(id), names[id - 1]);
        EXPECT_EQ(header.getColumnWidth(id), 150);
        EXPECT_EQ(header.getSortColumnId(), 1);
    }
    EXPECT_EQ(t.getSorter().getProperty().toString(), "title");
    // Read from the tree itself: sorting moves the children in place, so other holders of the same
    // tree see the new order too.
    EXPECT_EQ(column(tree, "title"), juce::StringArray({"Alpha", "loop 2", "Loop 10"}));
    EXPECT_EQ(t.getTable().getHeaderHeight(), 20);
    EXPECT_EQ(t.getTable().getOutlineThickness(), 2);
}

TEST_F(ValueTreeTableTest, HeaderClicksSortByThatPropertyAndASecondClickReverses)
{
    juce::ValueTree tree("results");
    for (const char* artist : {"b", "C", "a"})
        tree.appendChild(makeItem({{"title", juce::String("t") + artist}, {"artist", artist}}), nullptr);
    HostWindow host(600, 300);
    ValueTreeTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    pump(30);

    // Column ids start at 1 in property order, so 2 is artist. The capital C would come first if
    // case counted.
    clickHeader(t, 2);
    EXPECT_EQ(t.getSorter().getProperty().toString(), "artist");
    EXPECT_EQ(column(tree, "artist"), juce::StringArray({"a", "b", "C"}));
    EXPECT_TRUE(t.isSortedForwards());

    // The same column again flips the direction, and the table's own flag has to agree with the
    // header's.
    clickHeader(t, 2);
    EXPECT_EQ(column(tree, "artist"), juce::StringArray({"C", "b", "a"}));
    EXPECT_FALSE(t.isSortedForwards());
    EXPECT_FALSE(t.getTable().getHeader().isSortedForwards());
}

TEST_F(ValueTreeTableTest, TheFirstItemAddedToAnEmptyTableMakesTheColumns)
{
    juce::ValueTree tree("results");
    HostWindow host(600, 300);
    ValueTreeTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    EXPECT_EQ(t.getTable().getHeader().getNumColumns(false), 0);
    EXPECT_EQ(t.getNumRows(), 0);

    // Hidden before any item exists, and twice: the name is remembered until the columns are made,
    // and the repeat changes nothing.
    t.makeColumnInvisible("id");
    t.makeColumnInvisible("id");
    tree.appendChild(makeItem({{"id", 3}, {"pack_name", "Drums"}, {"title", "Kick"}}), nullptr);
    auto& header = t.getTable().getHeader();
    // id, pack_name and title have the indexes 1, 2 and 3. With 1 hidden, 3 is appended first and
    // 2 after it, so position 0 holds id 3.
    ASSERT_EQ(header.getNumColumns(false), 2);
    // Appended from the last property to the first, each keeping its property's index as id.
    EXPECT_EQ(header.getColumnIdOfIndex(0, false), 3);
    EXPECT_EQ(header.getColumnName(2), "pack");
    EXPECT_EQ(header.getColumnName(3), "title");
    EXPECT_EQ(header.getColumnWidth(3), 108);

    // A second item adds no columns.
    tree.appendChild(makeItem({{"other", 1}}), nullptr);
    EXPECT_EQ(header.getNumColumns(false), 2);
    // Still the one measurement made for the first item; the second item starts no new one.
    EXPECT_EQ(t.getColumnMeasurements(), 1);

    t.sortOrderChanged(2, true);
    EXPECT_EQ(t.getSorter().getProperty().toString(), "pack");
    // 0 is no column's id, so this call leaves the sorter as it was.
    t.sortOrderChanged(0, true);
    EXPECT_EQ(t.getSorter().getProperty().toString(), "pack");
}

TEST_F(ValueTreeTableTest, ScrollingToTheEndAsksForTheNextPageOnceAndOnlyWhenIdle)
{
    auto tree = titledItems(50);
    HostWindow host(600, 300);
    ValueTreeTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    pump(30);

    // Sends the turn through the window's peer at a point over the table, so it is routed to the
    // component there like a real one. A negative dy scrolls down.
    const auto wheel = [&](float dy)
    {
        auto* peer = t.getPeer();
        juce::MouseWheelDetails d{0.0f, dy, false, false, false};
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, peer->getComponent().getLocalPoint(&t, juce::Point<float>(200.0f, 150.0f)),
                               juce::Time::currentTimeMillis(), d);
        pump(10);
    };

    wheel(-0.2f);
    EXPECT_EQ(record.pageRequests, 0);
    t.getTable().setVerticalPosition(1.0);
    wheel(-0.2f);
    EXPECT_EQ(record.pageRequests, 1);
    // After asking, the table sits a little above the end, so the small turn that follows asks for
    // no second page.
    EXPECT_NEAR(t.getTable().getVerticalPosition(), 0.95, 0.01);
    wheel(-0.05f);
    EXPECT_EQ(record.pageRequests, 1);

    // At the end again while a request runs: nothing; idle and at the end: the next page.
    record.pageRequestRunning = true;
    t.getTable().setVerticalPosition(1.0);
    wheel(-0.2f);
    EXPECT_EQ(record.pageRequests, 1);
    record.pageRequestRunning = false;
    t.getTable().setVerticalPosition(1.0);
    wheel(-0.2f);
    EXPECT_EQ(record.pageRequests, 2);

    // Asked directly, the position does not matter.
    t.getTable().setVerticalPosition(0.0);
    t.getMoreResults();
    EXPECT_EQ(record.pageRequests, 3);
}

TEST_F(ValueTreeTableTest, NamedColumnsGetTheirFixedWidthsBeforeTheFit)
{
    juce::ValueTree tree("results");
    ValueTreeTable t(tree);
    // Hiding a name drops its column when the columns come from a first item, but not from a list
    // passed in: artist still gets id 2 and a width of 65 here.
    t.makeColumnInvisible("artist");
    t.setColumnNames({"title", "artist", "price", "user_name"});
    auto& header = t.getTable().getHeader();
    ASSERT_EQ(header.getNumColumns(false), 4);
    EXPECT_EQ(header.getColumnWidth(1), 120);
    EXPECT_EQ(header.getColumnWidth(2), 65);
    EXPECT_EQ(header.getColumnWidth(3), 70);
    EXPECT_EQ(header.getColumnName(4), "user");
    // The auto-size width is separate from the current one: title is 120 wide now and would become
    // 130, while price would shrink from 70 to 28.
    EXPECT_EQ(t.getColumnAutoSizeWidth(1), 130);
    EXPECT_EQ(t.getColumnAutoSizeWidth(2), 100);
    EXPECT_EQ(t.getColumnAutoSizeWidth(3), 28);

    // On screen they are fitted to the table's width.
    HostWindow host(600, 300);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    // Naming the columns again, now with bounds and a window, fits them: the fixed 120 + 65 + 70 =
    // 255 has to grow past 400 but not beyond 500.
    t.setColumnNames({"title", "artist", "price"});
    EXPECT_GT(header.getColumnWidth(1), 120);
    EXPECT_GT(header.getColumnWidth(1) + header.getColumnWidth(2) + header.getColumnWidth(3), 400);
    EXPECT_LE(header.getColumnWidth(1) + header.getColumnWidth(2) + header.getColumnWidth(3), 500);
    EXPECT_FALSE(header.isStretchToFitActive());
}

TEST_F(ValueTreeTableTest, FocusingStoresACopySelectsItsRowAndBroadcastsWhenAsked)
{
    auto tree = titledItems(5);
    HostWindow host(600, 300);
    ValueTreeTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    // The table keeps a plain pointer to counter, which is destroyed before the table, so it has
    // to be removed again before the test ends.
    t.addChangeListener(&counter);

    const auto outside = makeItem({{"title", "Not listed"}});
    t.setFocusedItem(outside, true);
    // Equal in content but not the same node: != on value trees compares identity, so the two
    // checks together prove a copy.
    EXPECT_TRUE(t.getFocusedItem().isEquivalentTo(outside));
    EXPECT_NE(t.getFocusedItem(), outside);
    EXPECT_EQ(t.getTable().getNumSelectedRows(), 0);
    // Change messages arrive asynchronously, and pending ones merge into one. Pumping here keeps
    // this notice apart from the one setSelectedRow causes, so the total is 2; the call with false
    // in between adds none.
    pump(30);

    t.setFocusedItem(tree.getChild(3), false);
    EXPECT_EQ(t.getTable().getSelectedRow(), 3);
    t.setSelectedRow(1);
    EXPECT_EQ(t.getTable().getSelectedRow(), 1);
    EXPECT_TRUE(t.getFocusedItem().isEquivalentTo(tree.getChild(1)));
    pump(30);
    EXPECT_EQ(counter.count, 2);

    // A press on a cell focuses its item without notice; a double click with notice.
    auto* cell = t.getTable().getCellComponent(1, 2);
    ASSERT_NE(cell, nullptr);
    Mouse::click(*cell, {10.0f, 5.0f});
    EXPECT_EQ(t.getTable().getSelectedRow(), 2);
    EXPECT_TRUE(t.getFocusedItem().isEquivalentTo(tree.getChild(2)));
    pump(30);
    EXPECT_EQ(counter.count, 2);
    t.removeChangeListener(&counter);
    Mouse::leave(t);
}

TEST_F(ValueTreeTableTest, RowsFollowChangesFromTheMessageThreadAndFromThreeOtherThreads)
{
    auto tree = titledItems(3);
    HostWindow host(600, 400);
    ValueTreeTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 350);
    pump(30);

    // There is no pump before the check: a change made on the message thread shows in the cell at
    // once. The row also stays in place, though Renamed would sort after the other titles.
    tree.getChild(0).setProperty("title", "Renamed", nullptr);
    auto* cell = dynamic_cast<CellComponent*>(t.getTable().getCellComponent(1, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getCellTextValue(), "Renamed");
    tree.removeChild(2, nullptr);
    EXPECT_EQ(t.getTable().getCellComponent(1, 2), nullptr);

    // Library workers write the tree one at a time (their own lock), never waiting for the
    // message thread.
    std::mutex writers;
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w]
                             {
                                 for (int i = 0; i < 4; ++i)
                                 {
                                     const std::lock_guard<std::mutex> lock(writers);
                                     tree.appendChild(makeItem({{"title", "W" + juce::String(w) + "-" + juce::String(i)}}), nullptr);
                                 } });
    // The message thread blocks here without dispatching anything, so a worker that waited for it
    // would hang the test. The new rows are looked for only once messages are pumped again.
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(pumpUntil([&]
                          { return t.getTable().getCellComponent(1, 13) != nullptr; }));
    // Three items less the removed one leave 2, and 3 workers times 4 items make 14 rows, so the
    // last is row 13. The order in which the workers get the lock varies, so only the W is
    // checked.
    auto* last = dynamic_cast<CellComponent*>(t.getTable().getCellComponent(1, 13));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->getCellTextValue().startsWith("W"));
}

TEST_F(ValueTreeTableTest, ScrollingAManyRowTreeReusesItsCells)
{
    auto tree = titledItems(500);
    HostWindow host(600, 300);
    ValueTreeTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    pump(30);
    // The list box keeps a few rows beyond those on screen.
    const int made = t.getCellsCreated();
    // Three columns give three cells a row. The bound grows with the rows on screen and not with
    // the tree, whose 500 rows would need 1500 cells if each had its own.
    EXPECT_LE(made, (t.getTable().getNumRowsOnScreen() + 4) * 3);

    for (double p = 0.0; p <= 0.9; p += 0.05)
    {
        t.getTable().setVerticalPosition(p);
        pump(5);
    }
    EXPECT_EQ(t.getCellsCreated(), made);
    EXPECT_EQ(t.getColumnMeasurements(), 1);
}

TEST_F(ValueTreeTableTest, OddTreesAreShownWithoutFuss)
{
    juce::ValueTree wide("results");
    // The first item decides the columns, so its 500 properties make 500 of them. The rows after
    // it have a property without a column, no properties at all, or a child whose type is named
    // like a column.
    auto big = makeItem({});
    for (int i = 0; i < 500; ++i)
        big.setProperty("p" + juce::String(i), i, nullptr);
    wide.appendChild(big, nullptr);
    wide.appendChild(makeItem({{"title", "only a title"}}), nullptr);
    wide.appendChild(juce::ValueTree("other"), nullptr);
    auto nested = makeItem({{"p1", "x"}});
    nested.appendChild(juce::ValueTree("p2"), nullptr);
    wide.appendChild(nested, nullptr);

    HostWindow host(600, 300);
    ValueTreeTable t(wide);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    pump(30);
    EXPECT_EQ(t.getTable().getHeader().getNumColumns(false), 500);
    EXPECT_EQ(t.getNumRows(), 4);
    // The image is thrown away; what counts is that painting gets through rows with missing
    // values.
    t.createComponentSnapshot(t.getLocalBounds());
}

TEST_F(ValueTreeTableTest, DraggingOutStartsOnlyForALocalFileAndOnlyPastTheGates)
{
    const auto local = ovlin::test::testHome().getChildFile("ovlin-drag.wav");
    ASSERT_TRUE(local.replaceWithText("x"));
    juce::ValueTree tree("results");
    // The titles start with a, b and c so that sorting by title keeps these items at rows 0, 1 and
    // 2.
    tree.appendChild(makeItem({{"title", "a local"}, {"path", local.getFullPathName()}}), nullptr);
    tree.appendChild(makeItem({{"title", "b web"}, {"download_link", "https://cdn.example/x.wav"}}), nullptr);
    tree.appendChild(makeItem({{"title", "c relative"}, {"path", "../../etc"}}), nullptr);

    HostWindow host(600, 300);
    ASSERT_TRUE(host.focus());
    RecordingTable t(tree);
    host.addAndMakeVisible(t);
    t.setBounds(0, 0, 500, 250);
    pump(30);

    const auto dragFrom = [&](int row, float distance)
    {
        auto* cell = t.getTable().getCellComponent(1, row);
        EXPECT_NE(cell, nullptr);
        // EXPECT_NE records the failure but carries on, so this return keeps a null cell from
        // being used.
        if (cell == nullptr)
            return;
        const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
        Mouse::down(*cell, {20.0f, 5.0f});
        // Sent with the left button held, or the move would count as hovering and not as a drag.
        Mouse::send(*cell, {20.0f + distance, 5.0f}, held);
        Mouse::up(*cell, {20.0f + distance, 5.0f});
        // A drag image nobody took flies back to its cell; let it land before going on.
        pumpUntil([cell]
                  { return !dynamic_cast<CellComponent*>(cell)->isDragAndDropActive(); });
        pumpUntil([]
                  { return !juce::Desktop::getInstance().getAnimator().isAnimating(); });
        pump(30);
    };

    // Both drags start on the same row, so distance alone decides: 5 px is too short and 30 px is
    // enough.
    dragFrom(0, 5.0f);
    EXPECT_TRUE(t.externalDrags.empty());
    dragFrom(0, 30.0f);
    ASSERT_EQ(t.externalDrags.size(), 1u);
    EXPECT_EQ(t.externalDrags[0], juce::StringArray(local.getFullPathName()));
    // These go far enough, but a web link and a relative path give no local file to hand out, so
    // the count stays at 1.
    dragFrom(1, 30.0f);
    dragFrom(2, 30.0f);
    EXPECT_EQ(t.externalDrags.size(), 1u);

    // A press on the header is no drag of an item.
    t.getTable().selectRow(0);
    // Row 0 is selected, so a local file would be at hand if the drag on the header were taken for
    // one of an item.
    auto& header = t.getTable().getHeader();
    Mouse::down(header, {300.0f, 10.0f});
    Mouse::send(header, {340.0f, 10.0f}, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    Mouse::up(header, {340.0f, 10.0f});
    EXPECT_EQ(t.externalDrags.size(), 1u);

    // Inside the program an item carries its web address only.
    t.getTable().selectRow(1);
    EXPECT_EQ(t.getDragSourceDescription({}).toString(), "https://cdn.example/x.wav");
    t.getTable().selectRow(0);
    // The local item has no link, so the description is void and does not give away its path.
    EXPECT_TRUE(t.getDragSourceDescription({}).isVoid());
    local.deleteFile();
    Mouse::leave(t);
    // The drag has to be over before t goes out of scope.
    pumpUntil([&]
              { return !t.isDragAndDropActive(); });
}
} // namespace
