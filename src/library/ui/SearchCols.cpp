/*
 * Turns a shared results tree into tiles and rows, and turns presses and scrolling back into
 * searches, downloads, purchases and loads. A change in the tree arrives in a listener callback,
 * is posted to the message thread, and there ends in addPacks or setPresets under the search lock.
 * A press on a tile focuses its pack, shows the items already known and restarts the search for
 * that pack; scrolling near the end of a column asks for more. Tiles and rows hold live nodes of
 * the tree and are matched by node identity, so a copy of a node matches none of them.
 * linkSearchResults has to run before refreshUI can show anything.
 */
#include "library/ui/SearchCols.h"

#include "framework/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "library/ui/SearchLayout.h"
#include "library/ui/PresetBrowserLayout.h"
#include "online/API_Adaptor.h"
#include "online/LocalFileForDownload.h"

namespace
{
const juce::Identifier idKey{"id"}, nameKey{"name"}, titleKey{"title"}, packKey{"pack"}, presetsKey{"presets"}, clipsKey{"clips"},
    packsKey{"packs"};

bool isMenuClick(const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu();
}
} // namespace

//==================================================================================================
SearchCols::SearchCols(InternalPlugin* p) : plugin(p)
{
    addAndMakeVisible(packView);
    addAndMakeVisible(presetView);
    // Both columns are members, so the viewports must not own them: with true here they would be
    // deleted twice.
    packView.setViewedComponent(&packColumn, false);
    presetView.setViewedComponent(&presetColumn, false);
    for (auto* view : {&packView, &presetView})
    {
        // Vertical bars only. Listening to them drives the paging in scrollBarMoved.
        view->setScrollBarsShown(true, false);
        view->getVerticalScrollBar().addListener(this);
    }
    // The first flag puts the vertical bar on the right, so the packs have theirs on the left and
    // the two bars sit on the outer edges.
    packView.setScrollBarPosition(false, true);
    presetView.setScrollBarPosition(true, true);
    // With true, presses on nested tiles, rows and buttons reach this object too, with
    // eventComponent naming the child that was hit.
    addMouseListener(this, true);
    if (auto* library = sharedData->getLibrary())
        apiAdaptor = &library->getApiAdaptor();
    // The search threads take weak references for their posts; the shared part they refer to is
    // made here, on the message thread, so no two threads ever race to make it.
    juce::WeakReference<SearchCols> made(this);
}

SearchCols::~SearchCols()
{
    // The listeners go first, so no tree or scroll callback can start on a view that is being
    // taken apart.
    results.removeListener(this);
    packView.getVerticalScrollBar().removeListener(this);
    presetView.getVerticalScrollBar().removeListener(this);
    removeMouseListener(this);
    // Turns the weak references held by waiting posts to null, so those posts do nothing when they
    // run.
    masterReference.clear();
}

// The listener is off while the handle is pointed at the new tree, so the assignment raises no
// valueTreeRedirected. Nothing is refreshed here: the columns fill at the next refreshUI or added
// child.
void SearchCols::linkSearchResults(juce::ValueTree& tree)
{
    results.removeListener(this);
    results = tree;
    results.addListener(this);
}

bool SearchCols::isRefreshAllowed(juce::Component& c)
{
    auto* peer = c.getPeer();
    // A component that is not in a window has no peer. The refresh is then dropped, not queued, so
    // it has to be asked for again later.
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;
    if (juce::Time::getApproximateMillisecondCounter() <= 500 || c.getTopLevelComponent() == nullptr)
        return false;
    juce::SharedResourcePointer<MySharedData> shared;
    return shared->uiAlive.load() && c.getWidth() > 0 && c.getHeight() > 0;
}

juce::ValueTree SearchCols::itemListOf(const juce::ValueTree& pack)
{
    // A "presets" list that exists but is empty still wins over "clips". A pack with neither gives
    // an invalid tree, which callers test for.
    if (auto list = pack.getChildWithName(presetsKey); list.isValid())
        return list;
    return pack.getChildWithName(clipsKey);
}

// The reference is tested on the message thread right before the call. The view is deleted on that
// same thread, so it cannot vanish between the test and the call.
void SearchCols::post(std::function<void(SearchCols&)> call)
{
    juce::WeakReference<SearchCols> weak(this);
    juce::MessageManager::callAsync([weak, call = std::move(call)]
                                    {
                                        if (auto* view = weak.get())
                                            call(*view); });
}

//==================================================================================================
// Refresh.
void SearchCols::refreshUI()
{
    if (!isRefreshAllowed(*this))
        return;
    // The search threads change the results under this lock; the columns read them under it.
    const juce::ScopedLock sl(SearchLayout::searchLock);
    const auto packs = results.getChildWithName(packsKey);
    if (!packs.isValid())
        return;
    // addPacks takes the same lock again, which a juce::CriticalSection allows on one thread. It
    // also focuses the first tile when no pack is focused, so focusedPack must be read after it.
    packColumn.addPacks(packs);
    const auto focused = packColumn.focusedPack;
    if (focused.isValid())
    {
        if (const auto list = itemListOf(focused); list.isValid())
            presetColumn.setPresets(list, false);
        checkForMorePresets();
    }
}

// Fills a preset column too short to scroll: without a visible bar, scrollBarMoved would not ask
// for the next page.
void SearchCols::checkForMorePresets()
{
    if (presetView.getVerticalScrollBar().isVisible() || apiAdaptor == nullptr)
        return;
    const auto focused = packColumn.focusedPack;
    const int loaded = presetColumn.presets.getNumChildren();
    // With 10 items loaded and a "preset_count" of 40, more are fetched. A pack without a count is
    // taken to have at least 1, so an empty one still asks, and stops asking once an item has
    // arrived.
    const int available = juce::jmax(focused.getChildWithName(presetsKey).getNumChildren(), (int) focused.getProperty("preset_count", 1));
    if (available <= loaded)
        return;
    const int id = (int) focused.getProperty(idKey, -1);
    const auto& query = apiAdaptor->lastSearch;
    // Three cases. A pack without an id, under a text search, continues that search. If the last
    // query was for another pack or had a text, the focused tile is told to list its items: with
    // pack 7 focused and packId 3, for example. If the query already fits the pack, as with packId
    // 7 and no text, its next page is fetched.
    if (id == -1 && query.searchText.isNotEmpty())
    {
        apiAdaptor->nextPageOfSearchResults();
    }
    else if (query.packId != id || query.searchText.isNotEmpty())
    {
        for (auto* tile : packColumn.items)
            if (tile->focused)
            {
                tile->viewPackItems();
                break;
            }
    }
    else
    {
        apiAdaptor->nextPageOfSearchResults();
    }
}

juce::URL SearchCols::getAssetURL(juce::ValueTree& item)
{
    // Stays empty when the item has no link at all; callers test for that before they use it.
    juce::URL url;
    if (const auto asset = item.getChildWithName("asset"); asset.isValid())
    {
        if (asset.hasProperty("download_link"))
            url = juce::URL(asset.getProperty("download_link").toString());
        else if (asset.hasProperty("preview_link"))
            url = juce::URL(asset.getProperty("preview_link").toString());
    }
    if (item.hasProperty("preview_link"))
        url = juce::URL(item.getProperty("preview_link").toString());
    return url;
}

void SearchCols::downloadAsset(juce::ValueTree& item)
{
    const auto url = getAssetURL(item);
    // An item without any address has nothing to fetch.
    if (url.isEmpty() || apiAdaptor == nullptr)
        return;
    if (!getLocalFileForDownload(url).existsAsFile())
        apiAdaptor->download(url);
}

void SearchCols::displayAsPopup(juce::ValueTree tree)
{
    juce::PopupMenu menu;
    // Item ids start at 1 because a popup menu keeps 0 for "nothing chosen".
    int id = 1;
    auto line = [](const juce::ValueTree& node, int i)
    { return node.getPropertyName(i).toString() + " : " + node.getProperty(node.getPropertyName(i)).toString(); };
    for (const auto& child : tree)
    {
        juce::PopupMenu sub;
        for (int i = 0; i < child.getNumProperties(); ++i)
            sub.addItem(id++, line(child, i));
        menu.addSubMenu(child.getType().toString(), sub);
    }
    for (int i = 0; i < tree.getNumProperties(); ++i)
        menu.addItem(id++, line(tree, i));
    // No callback is passed, so choosing a line has no effect: the menu just displays the node's
    // properties and those of its direct children.
    menu.showMenuAsync(juce::PopupMenu::Options());
}

void SearchCols::hideBrowser()
{
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->setVisible(false);
}

//==================================================================================================
// Mouse.
void SearchCols::mouseDown(const juce::MouseEvent& e)
{
    // The press may land on a button inside a tile, so the walk goes up through the parents until
    // it meets a row or a tile. A failed cast gives null, which neither array holds, so indexOf
    // returns -1.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (const int row = presetColumn.items.indexOf(dynamic_cast<PresetColumn::PresetItem*>(c)); row >= 0)
        {
            rowPressed(row, e);
            break;
        }
        if (const int tile = packColumn.items.indexOf(dynamic_cast<PackColumn::PackItem*>(c)); tile >= 0)
        {
            packPressed(packColumn.items[tile]->tree, e);
            break;
        }
    }
    checkForMorePresets();
    if (auto* layout = findParentComponentOfClass<SearchLayout>())
        layout->selectionChanged();
}

void SearchCols::packPressed(juce::ValueTree pack, const juce::MouseEvent& e)
{
    packColumn.setFocusedPack(pack);
    if (auto* layout = findParentComponentOfClass<SearchLayout>())
        layout->refreshPack(pack);

    // Shows the items already in the tree at once, before the new search has answered. A pack
    // without a list empties the column, so the rows of the previous pack do not linger.
    if (const auto list = itemListOf(pack); list.isValid())
        presetColumn.setPresets(list, false);
    else
        presetColumn.clear();

    if (apiAdaptor != nullptr)
    {
        auto& query = apiAdaptor->lastSearch;
        const int id = (int) pack.getProperty(idKey, -1);
        // A pack with an id is searched by id, one without by name. Id 12 gives packId 12 and an
        // empty packName; no id and the name "Drums" give packId -1 and packName "Drums". With
        // neither, the query keeps its earlier pack.
        if (id == -1 && pack.hasProperty(nameKey))
        {
            query.packId = -1;
            query.packName = pack.getProperty(nameKey).toString();
        }
        else if (id != -1)
        {
            query.packId = id;
            query.packName = {};
        }
        apiAdaptor->reset();
        // The page counters may still stand at a later page of the previous pack, so they go back
        // to 1 before the search starts.
        query.page = 1;
        query.lastPage = 1;
        apiAdaptor->refreshSearch(query, true);
    }
    // Back to the top for the new pack. The notification is asynchronous, so the viewport and
    // scrollBarMoved hear of it after this press has been handled.
    presetView.getVerticalScrollBar().setCurrentRangeStart(0.0, juce::sendNotificationAsync);

    if (sharedData->isUserAdmin() && isMenuClick(e))
        displayAsPopup(pack);
}

void SearchCols::rowPressed(int row, const juce::MouseEvent& e)
{
    // Holding the node here keeps it alive even if its row is given another item or removed.
    auto item = presetColumn.items[row]->tree;
    // Remembered apart from the rows, because setPresets reuses rows and marks the right one again
    // from this node.
    presetColumn.selectedPreset = item;
    for (auto* r : presetColumn.items)
        r->selected = r->tree == item;
    presetColumn.repaint();

    // An item's parent is its list and the list's parent is the pack. This only moves the focus;
    // unlike packPressed it starts no new search, so the rows stay as they are.
    packColumn.setFocusedPack(item.getParent().getParent());

    if (sharedData->isUserAdmin() && isMenuClick(e))
        displayAsPopup(item);

    // The position is relative to the component that was hit: in a row 300 wide, the strip begins
    // beyond x = 280.
    if (e.eventComponent != nullptr && e.x > e.eventComponent->getWidth() - buyStripWidth && apiAdaptor != nullptr)
    {
        // The strip at the right end buys an item already fetched (its preview is on disk) and
        // fetches one that is not.
        const auto file = getLocalFileForDownload(getAssetURL(item));
        if (file.existsAsFile())
        {
            const int id = (int) item.getProperty(idKey, -1);
            // A "title" marks an audio clip; an item without one is bought as a preset. The id is
            // -1 when the item has none.
            if (item.hasProperty(titleKey))
                apiAdaptor->purchaseAudioClip(id);
            else
                apiAdaptor->purchase_preset(id);
        }
        else
        {
            downloadAsset(item);
        }
    }
}

void SearchCols::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Only a double click that lands on the row itself counts: there is no walk up through the
    // parents as in mouseDown.
    const int row = presetColumn.items.indexOf(dynamic_cast<PresetColumn::PresetItem*>(e.eventComponent));
    if (row < 0 || plugin == nullptr || apiAdaptor == nullptr)
        return;
    auto item = presetColumn.items[row]->tree;
    // The kind of the last search, not the item's properties, decides whether a preset or an audio
    // file is loaded.
    if (apiAdaptor->lastSearch.searchType == SEARCH_PRESETS)
    {
        if (!item.hasProperty(nameKey))
            return;
        // The copy is detached from the results, so later changes by the search threads do not
        // reach it.
        plugin->updateLibraryMeta(item.createCopy(), false);
        plugin->loadPreset(item.getProperty(nameKey).toString(), false);
        hideBrowser();
        return;
    }
    const auto url = getAssetURL(item);
    juce::File file;
    if (url.isEmpty())
    {
        // An item without a link may name a local file. The path must be absolute, because
        // juce::File does not accept relative ones.
        if (item.hasProperty("path") && juce::File::isAbsolutePath(item.getProperty("path").toString()))
            file = juce::File(item.getProperty("path").toString());
    }
    else
    {
        file = getLocalFileForDownload(url);
    }
    if (file.existsAsFile())
    {
        plugin->loadAudio(file);
        hideBrowser();
    }
    else
    {
        // The first double click on a file not yet on disk only starts the download and leaves the
        // browser open; another one, once the file is there, loads it.
        downloadAsset(item);
    }
}

//==================================================================================================
// Layout and paging.
void SearchCols::resized()
{
    const int w = getWidth(), h = getHeight();
    // At width 1000 the packs get 400 and the presets 600.
    const int left = (int) (w * 0.4);
    packView.setBounds(0, 0, left, h);
    presetView.setBounds(left, 0, w - left, h);
    const int packBar = packView.getScrollBarThickness();
    // The height given here is provisional: each column's own resized sets it from its contents.
    packColumn.setBounds(packBar + 4, 0, packView.getWidth() - 4 - packBar, h);
    presetColumn.setBounds(4, 0, presetView.getWidth() - 4 - presetView.getScrollBarThickness(), h);
}

void SearchCols::scrollBarMoved(juce::ScrollBar* bar, double)
{
    if (bar == nullptr || !bar->isVisible() || apiAdaptor == nullptr)
        return;
    const double end = bar->getMaximumRangeLimit();
    // Goes on only within 15 of the end: with a limit of 500, a view ending at 484 returns and one
    // ending at 485 continues. An empty column is 16 or 20 high, below the 31 asked for, so it
    // does not page.
    if (end < 31.0 || bar->getCurrentRange().getEnd() + pagingMarginPx < (double) (int) end)
        return;

    if (bar == &packView.getVerticalScrollBar())
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        const auto packs = results.getChildWithName(packsKey);
        // Packs already in the results are revealed before more are requested. With 25 packs the
        // limit goes from 10 to 20 to 30, and the next move near the end asks for a page.
        if (packColumn.shownLimit < packs.getNumChildren())
        {
            packColumn.shownLimit += PackColumn::shownLimitStep;
            packColumn.addPacks(packs);
        }
        else if (!apiAdaptor->isThreadRunning())
        {
            // Scroll callbacks come in bursts; the thread check keeps them from asking for another
            // page while a request is still running.
            apiAdaptor->nextPageOfSearchResults();
        }
    }
    else if (bar == &presetView.getVerticalScrollBar() && !apiAdaptor->isThreadRunning())
    {
        // The query may still point to another pack, so it is set to the focused one before its
        // next page is fetched.
        if (packColumn.focusedPack.isValid())
            apiAdaptor->lastSearch.packId = (int) packColumn.focusedPack.getProperty(idKey, 0);
        apiAdaptor->nextPageOfSearchResults();
    }
}

//==================================================================================================
// The relay. These run on whichever thread changed the results (the search threads, under
// searchLock); they only post.
void SearchCols::valueTreeChildAdded(juce::ValueTree& parentTree, juce::ValueTree& child)
{
    auto parent = parentTree;
    // The deep copy keeps the child's properties as they were when it was added, while the parent
    // stays a live handle to be compared by identity once the post runs.
    auto copy = child.createCopy();
    post([parent, copy](SearchCols& view) mutable
         {
             const juce::ScopedLock sl(SearchLayout::searchLock);
             if (parent == view.results)
             {
                 view.packColumn.addPacks(view.results);
                 return;
             }
             if (parent == view.results.getChildWithName(packsKey))
             {
                 view.refreshUI();
                 return;
             }
             const auto grand = parent.getParent();
             const auto focused = view.packColumn.focusedPack;
             // The new item lies in one of the focused pack's lists, so the rows are brought up to
             // date from the tree.
             if (focused.isValid() && grand == focused)
             {
                 // The live list, so the new row shows at once (a parentless copy has no place).
                 view.presetColumn.setPresets(itemListOf(focused), false);
                 view.presetColumn.repaint();
                 return;
             }
             // An item landed in a pack that is not focused. If it names that pack as its own and
             // their ids differ, the library is asked for the pack's metadata.
             if (grand.hasType("pack") && copy.hasProperty(packKey) && grand.getProperty(nameKey).toString() == copy.getProperty(packKey).toString()
                 && (int) copy.getProperty(idKey, -1) != (int) grand.getProperty(idKey, -1) && view.plugin != nullptr)
             {
                 if (auto* library = view.sharedData->getLibrary())
                     library->getPackMeta(view.plugin->getName(), copy.getProperty(packKey).toString());
             } });
}

void SearchCols::valueTreeRedirected(juce::ValueTree& tree)
{
    if (tree == results)
        post([](SearchCols& view)
             { view.refreshUI(); });
}

void SearchCols::valueTreeChildRemoved(juce::ValueTree& parentTree, juce::ValueTree& child, int)
{
    if (parentTree != results)
        return;
    auto removed = child;
    post([removed](SearchCols& view) mutable
         { removed.removeListener(&view); });
}

void SearchCols::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&)
{
    auto changed = tree;
    post([changed](SearchCols& view)
         {
             // Only the tile that shows this very node refreshes. A change to a preset or clip
             // matches no tile and has no effect here.
             for (auto* tile : view.packColumn.items)
                 if (tile->tree == changed)
                     tile->refreshUI(); });
}

//==================================================================================================
// The pack column.
SearchCols::PackColumn::PackColumn() = default;

SearchCols::PackColumn::~PackColumn()
{
    stopTimer();
}

// Only adds tiles: a pack that has left the results keeps its tile until clear(). Packs are
// matched by name, so two with the same name share one tile.
void SearchCols::PackColumn::addPacks(juce::ValueTree packs)
{
    const juce::ScopedLock sl(SearchLayout::searchLock);
    int counter = 0;
    for (const auto& child : packs)
    {
        if (counter >= shownLimit)
            break;
        if (!child.hasProperty(nameKey))
            continue;
        const auto name = child.getProperty(nameKey).toString();
        bool shown = false;
        for (auto* tile : items)
            shown = shown || tile->tree.getProperty(nameKey).toString() == name;
        if (!shown)
        {
            auto* tile = items.add(new PackItem(child));
            // A provisional place, the third tile at y = 200 for instance; the resized posted
            // below sets the real one from the tiles' current heights.
            tile->setBounds(0, 100 * (items.size() - 1), getWidth(), 100);
            addAndMakeVisible(tile);
            // The tile's own first refresh ran before it had a window; now it can find its art.
            tile->refreshUI();
        }
        // Counts named packs whether or not their tile is new, so repeated calls with the same
        // limit do not add tiles beyond it. Packs without a name are skipped uncounted.
        ++counter;
    }
    if (!focusedPack.isValid() && !items.isEmpty())
        setFocusedPack(items.getFirst()->tree);

    // The layout waits for a later message, and the column may be gone by then, hence the safe
    // pointer.
    juce::Component::SafePointer<PackColumn> safe(this);
    juce::MessageManager::callAsync([safe]
                                    {
                                        if (safe != nullptr)
                                        {
                                            safe->resized();
                                            safe->repaint();
                                        } });
}

void SearchCols::PackColumn::setFocusedPack(juce::ValueTree pack)
{
    focusedPack = pack;
    for (auto* tile : items)
    {
        const bool now = tile->tree == pack;
        // Only tiles whose state changes are laid out and painted again. An invalid pack matches
        // none, so it takes the focus from all of them.
        if (now != tile->focused)
        {
            tile->focused = now;
            tile->resized();
            tile->repaint();
        }
    }
    // The heights are not changed here: the timer moves them towards their new targets and stops
    // itself.
    startTimer(focusTimerMs);
    resized();
    repaint();
}

void SearchCols::PackColumn::viewFocusedPackItems()
{
    for (auto* tile : items)
        if (tile->focused)
        {
            tile->viewPackItems();
            return;
        }
}

void SearchCols::PackColumn::clear()
{
    items.clear();
    focusedPack = juce::ValueTree();
    // A new set of results starts with the short list again, however far the old one had been
    // scrolled.
    shownLimit = initialShownLimit;
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    for (auto* tile : items)
    {
        const int h = juce::roundToInt(tile->currentHeight);
        tile->setBounds(0, y, getWidth(), h);
        y += h + tileGap;
    }
    // Setting a new height calls resized again; the second pass arrives at the same size, so it
    // ends there. Two tiles of 200 and 100 sit at y = 0 and 210 and make the column 336 high.
    setSize(getWidth(), y + 16);
}

void SearchCols::PackColumn::timerCallback()
{
    bool moved = false;
    for (auto* tile : items)
    {
        const float target = tile->getTargetHeight();
        if (std::abs(tile->currentHeight - target) > 0.5f)
        {
            // Each tick covers a fifth of the remaining way, so the move slows down towards its
            // end: from 100 to 200 it goes 120, 136, 148.8, and is within half a pixel after 24
            // ticks, about 0.4 seconds.
            tile->currentHeight += (target - tile->currentHeight) * 0.2f;
            moved = true;
        }
        else
        {
            tile->currentHeight = target;
        }
    }
    // Stops after a pass in which no tile moved. The layout below still runs, so the heights just
    // snapped to their targets take effect.
    if (!moved)
        stopTimer();
    resized();
}

//==================================================================================================
// The preset column.
SearchCols::PresetColumn::PresetColumn() = default;
SearchCols::PresetColumn::~PresetColumn() = default;

// Reuses rows by position instead of rebuilding them, so a refresh with an unchanged list leaves
// them and their glow alone.
void SearchCols::PresetColumn::setPresets(juce::ValueTree list, bool)
{
    if (!list.isValid() || list.getNumChildren() == 0)
        items.clear();
    presets = list;
    int i = 0;
    for (const auto& child : list)
    {
        // Skipped without advancing i, so the rows stay without gaps.
        if (!child.hasProperty(nameKey) && !child.hasProperty(titleKey))
            continue;
        if (i == items.size())
        {
            auto* row = items.add(new PresetItem(child));
            row->selected = child == selectedPreset;
            addAndMakeVisible(row);
        }
        else if (items[i]->tree != child)
        {
            items[i]->tree = child;
            items[i]->selected = child == selectedPreset;
            items[i]->repaint();
        }
        ++i;
    }
    // Drops the surplus rows: 20 rows and a new list of 12 leave i at 12 and remove 8.
    items.removeRange(i, items.size() - i);
    resized();
}

void SearchCols::PresetColumn::addPreset(juce::ValueTree item)
{
    const bool hasName = item.hasProperty(nameKey), hasTitle = item.hasProperty(titleKey);
    // The parent is needed because the item's index there gives the place of its row.
    if (item.getParent().isValid() && (hasName || hasTitle))
    {
        bool known = false;
        for (auto* row : items)
        {
            // The same title or the same name as an existing row makes the item a duplicate, even
            // if the node differs.
            known = known || (hasTitle && row->tree.getProperty(titleKey) == item.getProperty(titleKey));
            known = known || (hasName && row->tree.getProperty(nameKey) == item.getProperty(nameKey));
        }
        if (!known)
        {
            auto* row = items.insert(item.getParent().indexOf(item), new PresetItem(item));
            addAndMakeVisible(row);
        }
    }
    resized();
    repaint();
}

void SearchCols::PresetColumn::clear()
{
    items.clear();
    selectedPreset = juce::ValueTree();
}

void SearchCols::PresetColumn::resized()
{
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds(0, rowHeight * i, getWidth(), rowHeight);
    // One row's height stays free below the last: 3 rows make 80.
    setSize(getWidth(), rowHeight * (items.size() + 1));
}
