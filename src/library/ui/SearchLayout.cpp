/*
 * Searches presets, audio clips and packs in the plugin's own trees and through a web service, and
 * merges the hits into one tree of packs shown in columns. refreshSearch starts both routes:
 * prepareLocalPass takes a snapshot that the search thread filters in runLocalPass, while web
 * replies arrive in changeListenerCallback and are queued for the parser thread, which merges them
 * in parseResponseBackground. Both routes share resultsTree and resultsIndex under searchLock,
 * which is taken before libraryLock where both are held. A rising query number tells a running
 * local pass that a newer request has overtaken it.
 */
#include "library/ui/SearchLayout.h"

#include "framework/InternalPlugin.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "framework/StateKeys.h"
#include "library/LibraryManager.h"
#include "library/ui/PresetBrowserLayout.h"
#include "online/CleanFilePath.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/ValueTreeTable.h"
#include "framework/ThreadStop.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Built once here, because making a juce::Identifier from text goes through JUCE's string pool,
// and the merging code uses these for each record.
const juce::Identifier idKey{"id"}, nameKey{"name"}, packKey{"pack"}, presetsKey{"presets"}, packsKey{"packs"}, ownedKey{"owned"};
// This name is also a key of ResultsIndex::records, so the pack that gathers the hits of the other
// packs has its own index beside theirs.
constexpr const char* allPack = "All";
// Stands in wherever a record names no pack, so a hit without one still lands in a pack that can
// be found by name.
constexpr const char* userPack = "User";
// Colour slots of the look.
constexpr int mainColour = 10000, textColour = 10006, edgeColour = 10020, backgroundColour = 10034;

// Null when the application's default look is not a StyleSheet; the constructor then leaves the
// two source buttons without icons.
StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The whole address is compared, so callers pass a URL turned to text without its parameters, as
// toString(false) gives it. With a query string attached, no endpoint would match.
bool isEndpoint(const juce::String& address, const char* path)
{
    return address == API_Adaptor::getApiBase() + path;
}

// JUCE keeps parameter names and values in two parallel arrays, so the position of the name also
// finds its value. An absent parameter gives an empty string.
juce::String parameterOf(const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf(name);
    return index < 0 ? juce::String() : url.getParameterValues()[index];
}

bool isSearchEndpoint(const juce::String& u)
{
    for (const char* path : {"audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/", "presets/search_packs/"})
        if (isEndpoint(u, path))
            return true;
    return false;
}

// The pack a downloaded media file belongs to: the folder two levels below the media folder (the
// file's own name when it lies directly in a folder of it).
juce::String mediaPackName(juce::File f, const juce::File& media)
{
    // Climbs until the grandparent is the media folder: media/Sounds/Drums/kick.wav gives "Drums".
    // The last test ends the climb at the root, whose parent is itself; without it a file outside
    // the media folder would loop forever.
    while (f != juce::File() && f.getParentDirectory().getParentDirectory() != media && f.getParentDirectory() != f)
        f = f.getParentDirectory();
    return f.getFileName();
}

// The key an "id" is found by: whole numbers as integers (so 3, 3.0 and "3" meet, as they do
// when compared as values), anything else as its text.
juce::String idKeyOf(const juce::var& id)
{
    // Booleans count as numbers too, so true and 1 share the key "1".
    if (id.isInt() || id.isInt64() || id.isBool())
        return juce::String((juce::int64) id);
    if (id.isDouble())
    {
        const double d = id;
        // Below 9.0e15 a double still holds each whole number exactly, so the cast loses nothing.
        // 3.0 becomes "3", while 2.5, infinities and NaN fall through to their text.
        if (std::isfinite(d) && std::floor(d) == d && std::abs(d) < 9.0e15)
            return juce::String((juce::int64) d);
    }
    return id.toString();
}

juce::String nameOf(const juce::ValueTree& node) { return node.getProperty(nameKey).toString(); }
} // namespace

//==================================================================================================
// One index per list of the results: the first child with each id and the first with each name
// (upper case for the records, exact for the packs, as the lookups compare them). An index made
// for another list, or one whose list changed length or a key behind it, is rebuilt from the list
// before it answers, so it always answers as a walk through the list would.
struct SearchLayout::ResultsIndex
{
    // Indexes one child list of the results. Callers hold searchLock, since neither the maps nor
    // the counter guard themselves. To append, call follow, append to the tree, then call add, so
    // that covered keeps equal to the number of children.
    struct List
    {
        juce::ValueTree list;
        // Number of children the maps account for. It is compared with the list's length to notice
        // children added or removed behind the index.
        int covered = -1;
        bool exactNames = false;
        // Set by code that changes an id or name in place, which the length check in follow can't
        // notice. It starts true, so the first lookup builds the maps.
        bool dirty = true;
        std::unordered_map<juce::String, juce::ValueTree> byId, byName;

        juce::String keyOfName(const juce::String& name) const { return exactNames ? name : name.toUpperCase(); }

        void add(const juce::ValueTree& child)
        {
            // try_emplace leaves an existing key alone, so of two children with the same id the
            // earlier one answers, as it would in a walk from the front.
            if (child.hasProperty(idKey))
                byId.try_emplace(idKeyOf(child.getProperty(idKey)), child);
            // A child without a name is left out of byName, so nameless records can't be merged
            // with each other by name. It still counts in covered.
            if (const auto name = nameOf(child); name.isNotEmpty())
                byName.try_emplace(keyOfName(name), child);
            ++covered;
        }

        void rebuild(const juce::ValueTree& l)
        {
            list = l;
            // Starts at zero because add raises it once per child, which leaves it equal to the
            // list's length.
            covered = 0;
            dirty = false;
            byId.clear();
            byName.clear();
            for (const auto& child : list)
                add(child);
        }

        void follow(const juce::ValueTree& l)
        {
            // ValueTree's != asks whether both handles point to the same underlying node, not
            // whether the contents match. A new list with equal contents therefore also forces a
            // rebuild.
            if (dirty || list != l || covered != l.getNumChildren())
                rebuild(l);
        }

        // The child `map` holds for `key`, when it still sits in the list and `stillUnder` it.
        template <typename StillUnder>
        juce::ValueTree indexed(const std::unordered_map<juce::String, juce::ValueTree>& map, const juce::String& key, StillUnder stillUnder, bool& stale) const
        {
            const auto it = map.find(key);
            // A key missing from the map is taken as a true miss and doesn't set stale. A child
            // renamed to that key would stay unfound, which is why writers set dirty after
            // changing a key.
            if (it == map.end())
                return {};
            const auto& child = it->second;
            if (child.getParent() == list && stillUnder(child))
                return child;
            // The child has left the list or now has another key, so the map can't be relied on
            // for this answer. The caller rebuilds and asks again.
            stale = true;
            return {};
        }
        juce::ValueTree byIdKey(const juce::String& key, bool& stale) const
        {
            return indexed(
                byId, key, [&](const juce::ValueTree& child)
                { return child.hasProperty(idKey) && idKeyOf(child.getProperty(idKey)) == key; },
                stale);
        }
        juce::ValueTree byNameKey(const juce::String& key, bool& stale) const
        {
            return indexed(
                byName, key, [&](const juce::ValueTree& child)
                { return keyOfName(nameOf(child)) == key; },
                stale);
        }

        // The entry a record merges into: the child with its "id", failing that the first whose
        // name equals the record's in any case.
        juce::ValueTree findEntry(const juce::ValueTree& l, const juce::ValueTree& record)
        {
            follow(l);
            // Two rounds are enough: the first may meet an outdated entry and rebuild, and after a
            // rebuild the maps match the children, so the second gives the final answer.
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                bool stale = false;
                if (record.hasProperty(idKey))
                    if (auto entry = byIdKey(idKeyOf(record.getProperty(idKey)), stale); entry.isValid())
                        return entry;
                // The name is tried only when the id lookup was not stale. Otherwise a record
                // could merge into a namesake although the child with its id is still in the list,
                // so the rebuild comes first.
                if (const auto name = nameOf(record); !stale && name.isNotEmpty())
                    if (auto entry = byNameKey(keyOfName(name), stale); entry.isValid())
                        return entry;
                if (!stale)
                    return {};
                rebuild(l);
            }
            return {};
        }

        // One lookup, asked again after a rebuild when what the index held had gone stale.
        template <typename Lookup>
        juce::ValueTree findOne(const juce::ValueTree& l, Lookup lookup)
        {
            follow(l);
            bool stale = false;
            // An empty answer is final when nothing was stale, so a plain miss costs no rebuild.
            if (auto entry = lookup(stale); entry.isValid() || !stale)
                return entry;
            rebuild(l);
            return lookup(stale);
        }
        juce::ValueTree findById(const juce::ValueTree& l, const juce::var& id)
        {
            const auto key = idKeyOf(id);
            return findOne(l, [&](bool& stale)
                           { return byIdKey(key, stale); });
        }
        juce::ValueTree findByName(const juce::ValueTree& l, const juce::String& name)
        {
            const auto key = keyOfName(name);
            return findOne(l, [&](bool& stale)
                           { return byNameKey(key, stale); });
        }
    };

    // Pack names keep their case, so "Drums" and "drums" are two packs, while records named "Kick"
    // and "KICK" share one key within a pack.
    ResultsIndex() { packs.exactNames = true; }

    List packs;
    // Each pack's list of records, by the name the pack was looked up with.
    std::unordered_map<juce::String, List> records;
};

//==================================================================================================
SearchLayout::SearchLayout(InternalPlugin* p) : plugin(p), resultsIndex(std::make_unique<ResultsIndex>())
{
    auto* library = sharedData->getLibrary();
    apiAdaptor = &library->getApiAdaptor();
    setName("search layout");
    setColour(backgroundColour, juce::Colours::transparentBlack);

    addAndMakeVisible(searchCols);
    // The columns are linked to this tree once. clearSearch therefore empties it in place;
    // assigning a new tree to resultsTree would leave the columns with the old one.
    searchCols.linkSearchResults(resultsTree);

    auto& query = *getSearchParams();
    query.reset();
    query.productName = plugin->getName();
    query.searchType = SEARCH_PRESETS;

    addAndMakeVisible(searchBox);
    // A single click starts editing, and losing the focus keeps the typed text instead of
    // discarding it, because the last argument is false.
    searchBox.setEditable(true, false, false);
    searchBox.addListener(this);
    setAlwaysOnTop(true);
    setRepaintsOnMouseActivity(true);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);

    if (auto* look = defaultLook())
    {
        // The last image is the one drawn while the button is toggled on, so the blue icon marks a
        // source that is being searched.
        localButton.setImages(&look->homeIcon, nullptr, nullptr, nullptr, &look->homeBlueIcon);
        onlineButton.setImages(&look->globeIcon, nullptr, nullptr, nullptr, &look->globeBlueIcon);
    }
    for (auto* button : {&localButton, &onlineButton})
    {
        button->setConnectedEdges(juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setClickingTogglesState(true);
        button->setToggleState(true, juce::dontSendNotification);
        button->setColour(edgeColour, juce::Colours::transparentBlack);
        button->addListener(this);
        addAndMakeVisible(button);
    }
    localButton.setTooltip("Search local");
    onlineButton.setTooltip("Search online");
    setInterceptsMouseClicks(true, true);
    // With true as second argument the layout also hears mouse events of its nested children, not
    // just those on its own surface.
    addMouseListener(this, true);

    // Must come before refreshSearch below, which copies the query and takes the kind of results
    // from it.
    if (plugin->getName() == LibraryManager::clipProduct)
        query.searchType = SEARCH_AUDIO;

    // Both threads run before the first search is asked for. They sleep until notified, and a
    // notification sent before a thread waits is kept by its event.
    resultsParser.startThread();
    searchThread.startThread();
    refreshSearch(true);
    apiAdaptor->addChangeListener(this);
    plugin->addChangeListener(this);
    library->addChangeListener(this);
    focusedTree.addListener(this);
}

SearchLayout::~SearchLayout()
{
    // The sources of new work go first: once the listeners, the pending update and the timer are
    // gone, they can't start another search or queue another reply while the threads stop.
    if (auto* library = sharedData->getLibrary())
        library->removeChangeListener(this);
    apiAdaptor->removeChangeListener(this);
    plugin->removeChangeListener(this);
    focusedTree.removeListener(this);
    searchBox.removeListener(this);
    cancelPendingUpdate();
    stopTimer();

    restartSearch = false;
    // Both are told first: the parser may be waiting for a pass of the search thread to end.
    ovlin::threads::signalStop(resultsParser);
    ovlin::threads::signalStop(searchThread);
    ovlin::threads::waitUntilStopped(resultsParser);
    ovlin::threads::waitUntilStopped(searchThread);
    // Cleared after both threads have ended, because they still make weak references to this
    // object while they work. Callbacks already posted to the message thread then find null and do
    // nothing.
    masterReference.clear();
}

void SearchLayout::setSearchMode(SearchType kind)
{
    // The kind has to be set before the refresh, which reads it from the shared query. The reset
    // drops hits of the former kind, which would otherwise mix with the new ones.
    getSearchParams()->searchType = kind;
    refreshSearch(true);
}

bool SearchLayout::isPackMode()
{
    const auto kind = getSearchParams()->searchType;
    return kind == SEARCH_AUDIO_PACKS || kind == SEARCH_PRESET_PACKS;
}

void SearchLayout::showLocalLibrary(bool on)
{
    // The state changes without notification, so buttonClicked doesn't run and no search starts
    // here. The next click on either button copies both states into the query.
    localButton.setToggleState(on, juce::dontSendNotification);
    refreshUI();
}

bool SearchLayout::isSearching() const
{
    // Covers a pass at work and one asked for but not yet picked up. The thread raises passRunning
    // before it takes restartSearch down, so no moment between the two looks idle.
    return passRunning.load() || restartSearch.load();
}

bool SearchLayout::isParsing() const
{
    return resultsParser.isBusy();
}

//==================================================================================================
// Search.
void SearchLayout::refreshSearch(bool reset)
{
    // Clearing comes before either source starts, or it could wipe hits of the search it belongs
    // to. Without reset, new hits merge into those already there.
    if (reset)
        clearSearch();
    // A copy, so the local and web searches work from the same values even if the shared query is
    // edited meanwhile.
    const auto query = *getSearchParams();
    resultsKind = query.searchType;
    if (query.searchLocal)
        searchLocal();
    if (query.searchOnline)
        apiAdaptor->refreshSearch(query, reset);
    refreshUI();
    // Drives the repaints of the turning arc; timerCallback stops it once nothing is running and
    // the service is connected.
    startTimer(busyTimerMs);
}

void SearchLayout::prepareLocalPass(bool refreshPresets)
{
    // The processor's trees belong to the message thread; the pass gets copies. No lock is taken
    // here: the pack records are looked up by the pass itself.
    if (refreshPresets)
        plugin->refreshPresetsTree();
    auto presets = plugin->presetsTree.createCopy();
    auto packs = plugin->packsTree.createCopy();
    const auto& query = *getSearchParams();
    // The snapshot and its number change together under passLock, so the search thread can't pair
    // old trees with a new number or the other way round.
    const juce::ScopedLock sl(passLock);
    passPresets = presets;
    passPacks = packs;
    passText = query.searchText;
    passLocal = query.searchLocal;
    passProduct = plugin->getName();
    // Raising the number overtakes the pass at work: if it carries 7 and this stores 8, isStale(7)
    // turns true and that pass ends at its next check.
    passNumber = ++queryNumber;
    resultsKind = query.searchType;
}

bool SearchLayout::isStale(juce::uint32 number) const
{
    // Also true once the search thread is told to stop, so the same checks that drop an overtaken
    // pass let the destructor wait briefly.
    return queryNumber.load() != number || searchThread.threadShouldExit();
}

void SearchLayout::searchLocal()
{
    // Serves three kinds of caller. The search thread does the pass itself, the message thread
    // prepares a snapshot and wakes the search thread, and a different thread posts the call to
    // the message thread, which owns the processor's trees.
    if (juce::Thread::getCurrentThread() == &searchThread)
    {
        runLocalPass();
        return;
    }
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::Component::SafePointer<SearchLayout> safe(this);
        juce::MessageManager::callAsync([safe]
                                        { if (safe != nullptr) safe->searchLocal(); });
        return;
    }
    // The order matters: the snapshot must be complete before the flag announces it, and the flag
    // must be up before the wake-up, or the thread would find nothing to do and sleep again.
    prepareLocalPass(true);
    restartSearch = true;
    searchThread.notify();
}

void SearchLayout::SearchThread::run()
{
    // Sleeps on its event between passes; a request during a pass is served by the next one.
    while (!threadShouldExit())
    {
        owner.passRunning = true;
        // Taking the flag and lowering it is one atomic step, so a request made during the pass
        // raises it again. Several requests in that time lead to a single further pass over the
        // latest snapshot.
        if (owner.restartSearch.exchange(false))
        {
            owner.searchLocal();
            continue;
        }
        owner.passRunning = false;
        wait(-1);
    }
    owner.passRunning = false;
}

bool SearchLayout::fillPackTree(juce::ValueTree packs, const juce::ValueTree& presets, const juce::String& product, juce::uint32 number)
{
    // Finds a pack's node by name without walking the list for each preset. Where two nodes share
    // a name, the first is kept.
    std::unordered_map<juce::String, juce::ValueTree> byName;
    for (const auto& node : packs)
        byName.try_emplace(node.getProperty(StateKeys::name).toString(), node);
    juce::StringArray packNames;
    std::unordered_set<juce::String> seen;

    for (const auto& preset : presets)
    {
        if (isStale(number))
            return false;
        auto pack = preset.getProperty(StateKeys::pack).toString();
        if (pack.isEmpty())
            pack = StateKeys::userPack;

        // A reference into the map: for an unknown pack this inserts an invalid tree, and the
        // assignment below fills that same slot, so the next preset of the pack finds the new
        // node.
        auto& node = byName[pack];
        if (!node.isValid())
        {
            node = juce::ValueTree("Pack");
            node.setProperty(StateKeys::name, pack, nullptr);
            packs.appendChild(node, nullptr);
        }
        node.getOrCreateChildWithName(StateKeys::presets, nullptr);
        // insert reports true the first time a name is seen, so packNames holds each pack once, in
        // the order the presets name them.
        if (seen.insert(pack).second)
            packNames.add(pack);
    }

    // The library's record of each pack (it may ask the web service for one once); the node keeps
    // the name the presets file under. One short hold of the lock for all of them.
    auto* library = sharedData->getLibrary();
    // Without a library the packs just lack its extra details. The result is still true, because
    // false tells the caller that the pass was overtaken.
    if (library == nullptr)
        return true;
    const juce::ScopedLock ll(library->libraryLock);
    for (const auto& pack : packNames)
    {
        if (isStale(number))
            return false;
        const auto meta = library->getPackMeta(product, pack);
        auto node = byName[pack];
        for (int i = 0; i < meta.getNumProperties(); ++i)
            if (const auto key = meta.getPropertyName(i); key != StateKeys::name && key != juce::Identifier("checkedServer"))
                node.setProperty(key, meta.getProperty(key), nullptr);
    }
    return true;
}

void SearchLayout::runLocalPass()
{
    juce::ValueTree presets, packs;
    juce::String t, product;
    bool local = true;
    juce::uint32 number = 0;
    {
        // Only the handles are taken, so the lock is held briefly. A later request puts new copies
        // in their place and leaves the trees read here alone.
        const juce::ScopedLock sl(passLock);
        presets = passPresets;
        packs = passPacks;
        t = passText;
        product = passProduct;
        local = passLocal;
        number = passNumber;
    }
    // A search with the local source switched off ends here. Change notifications also start
    // passes without looking at that switch, so the test is needed at this point.
    if (!local || isStale(number) || !fillPackTree(packs, presets, product, number))
        return;

    // Each record is merged under searchLock and only after the query number was checked under
    // it: a clear raises the number before it takes the lock, so no hit of an older query lands
    // in the results it emptied.
    auto mergeUnlessStale = [this, number](auto&& merge)
    {
        // searchLock is re-entrant, so the merging methods called inside may take it again on the
        // same thread.
        const juce::ScopedLock sl(searchLock);
        if (isStale(number))
            return false;
        merge();
        return true;
    };

    const auto downloads = downloadDirectory();
    const auto media = mediaDirectory();
    const auto factoryMedia = factoryDownloadsDir().getChildFile("API").getChildFile("Media");
    for (const auto& p : presets)
    {
        if (isStale(number))
            return;
        if (!p.isValid())
            continue;
        // One of the five fields containing the text in either case is enough: "bass" finds a
        // preset tagged "Deep Bass". An empty search text lets each preset through.
        if (t.isNotEmpty())
        {
            bool match = false;
            for (const char* key : {"name", "pack", "title", "tags", "producer"})
                match = match || p.getProperty(key).toString().containsIgnoreCase(t);
            if (!match)
                continue;
        }

        auto packName = p.getProperty(packKey).toString();
        if (packName.isEmpty())
            packName = userPack;

        // For a file below the downloads folder, its place on disk decides the pack and overrides
        // the stored name. A relative path or a file elsewhere keeps the name from the record.
        if (p.hasProperty("path"))
        {
            const auto path = cleanFilePath(p.getProperty("path").toString());
            if (juce::File::isAbsolutePath(path))
            {
                const juce::File f(path);
                if (StateFiles::isInside(f, downloads))
                {
                    // A record whose download is no longer on disk is skipped, so it doesn't show
                    // up as a hit.
                    if (!f.existsAsFile())
                        continue;
                    if (StateFiles::isInside(f, media))
                        packName = mediaPackName(f, media);
                    else if (StateFiles::isInside(f, factoryMedia))
                        packName = mediaPackName(f, factoryMedia);
                    else
                        packName = f.getParentDirectory().getFileName();
                }
            }
        }
        // With update false, an entry already in the results stays as it is, so a local hit
        // doesn't overwrite a web record of the same id or name.
        if (!mergeUnlessStale([&]
                              { addPresetResultToPack(packName, p, false); }))
            return;
    }

    // Packs get their own loop, so one that matches by name or producer appears even when none of
    // its presets did.
    for (const auto& k : packs)
    {
        if (isStale(number))
            return;
        if (!k.isValid())
            continue;
        bool match = t.isEmpty();
        for (const char* key : {"name", "pack_name", "producer"})
            match = match || k.getProperty(key).toString().containsIgnoreCase(t);
        if (match && !mergeUnlessStale([&]
                                       { addPackResult(k); }))
            return;
    }
}

void SearchLayout::clearSearch()
{
    // A newer query: the running pass stops before its next record, and the lock waits for the
    // one merge it may be in.
    ++queryNumber;
    {
        const juce::ScopedLock sl(searchLock);
        resultsTree.removeAllChildren(nullptr);
        resultsTree.removeAllProperties(nullptr);
        *resultsIndex = ResultsIndex();
    }
    searchCols.packColumn.clear();
    searchCols.presetColumn.clear();
    // JUCE moves a ValueTree's listeners along when another tree is assigned to it, so the
    // registration made in the constructor survives this.
    focusedTree = juce::ValueTree();
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->selectionChanged(juce::ValueTree());
}

void SearchLayout::refreshUI()
{
    // Laying out needs a window on screen and a real size. The constructor reaches this through
    // refreshSearch before the layout has either, and returns here.
    auto* peer = getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;
    if (juce::Time::getMillisecondCounter() <= 500 || getTopLevelComponent() == nullptr)
        return;
    if (!sharedData->uiAlive.load() || getWidth() <= 0 || getHeight() <= 0)
        return;
    resized();
}

void SearchLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    // In whole numbers: the float product of a third and 1.15 falls just short of whole widths.
    const int b = (w / 3) * 115 / 100;
    const int boxWidth = b >= 141 ? b : 140;
    int x = w / 2 - (58 + boxWidth) / 2;
    for (auto* button : {&localButton, &onlineButton})
        if (button->isVisible())
        {
            button->setBounds(x, 5, 25, 20);
            x = button->getRight() + 4;
        }
    searchBox.setBounds(x, 0, boxWidth, 30);
    const int y = searchBox.getBottom() + 8;
    searchCols.setBounds(0, y, w, h - y);
}

void SearchLayout::paint(juce::Graphics& g)
{
    g.fillAll(findColour(backgroundColour));
}

bool SearchLayout::isBusy() const
{
    return isSearching() || isParsing() || apiAdaptor->isThreadRunning();
}

void SearchLayout::paintOverChildren(juce::Graphics& g)
{
    if (isBusy())
    {
        // The timer may have stopped since work last began, so painting while busy starts it
        // again; otherwise the arc would stand still.
        if (!isTimerRunning())
            startTimer(busyTimerMs);
        // One turn a second, three quarters of a circle, right of the search box.
        const auto box = searchBox.getBounds().toFloat();
        // The arc sits in a 16 by 16 square, 12 to the right of the box and centred on its height.
        // With the box ending at 444 and 30 high, the centre is (464, 15).
        const juce::Point<float> centre(box.getRight() + 12.0f + 8.0f, box.getY() + (box.getHeight() - 16.0f) * 0.5f + 8.0f);
        // The angle comes from the clock, not from a counter, so the speed doesn't depend on how
        // often it is painted. At 250 ms into a second it is a quarter turn.
        const float a = (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;
        juce::Path arc;
        arc.addCentredArc(centre.x, centre.y, 6.0f, 6.0f, 0.0f, a, a + 4.712389f, true);
        g.setColour(findColour(textColour).withAlpha(0.7f));
        g.strokePath(arc, juce::PathStrokeType(2.0f));
        // The arc takes precedence: the offline box is drawn only while nothing is at work.
        return;
    }
    if (sharedData->connected.load())
        return;
    const auto area = juce::Rectangle<float>(120.0f, 40.0f).withCentre(getLocalBounds().toFloat().getCentre());
    g.setColour(findColour(mainColour).withAlpha(0.9f));
    g.fillRoundedRectangle(area, 3.0f);
    const auto dots = juce::String::repeatedString(".", (int) (juce::Time::getCurrentTime().getMilliseconds() / 300) + 1);
    g.setFont(StyleSheet::getFont(juce::Font(14.0f), 0.075f));
    g.setColour(findColour(textColour));
    g.drawText(dots + " Offline " + dots, area, juce::Justification::centred, false);
    // Keeps the box moving. timerCallback doesn't stop the timer while the service is unreachable,
    // so the box also disappears once the connection flag is raised.
    if (!isTimerRunning())
        startTimer(offlineTimerMs);
}

//==================================================================================================
// Merging.
juce::ValueTree SearchLayout::findPack(const juce::ValueTree& packs, const juce::String& name)
{
    // Uses the index, so callers hold searchLock. An unknown name gives an invalid tree.
    return resultsIndex->packs.findByName(packs, name);
}

juce::ValueTree SearchLayout::appendPack(juce::ValueTree packs, juce::ValueTree pack)
{
    // Brings the index level with the list before the append, so that add can count just the new
    // pack. Added to an outdated index, the count could match by chance and hide missing packs.
    resultsIndex->packs.follow(packs);
    packs.appendChild(pack, nullptr);
    resultsIndex->packs.add(pack);
    return pack;
}

void SearchLayout::copyIntoPack(juce::ValueTree pack, const juce::ValueTree& source)
{
    // A pack in the results is read by its tile on the message thread without any lock, so only the
    // message thread changes it; a search thread fills a pack before it joins the results and hands
    // later changes over as a copy.
    if (pack.getParent().isValid() && !juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        juce::WeakReference<SearchLayout> weak(this);
        // The properties travel as a detached copy, so changes to the source after this point
        // don't reach the message thread half done.
        juce::MessageManager::callAsync([weak, pack, properties = source.createCopy()]
                                        {
                                            if (auto* layout = weak.get())
                                            {
                                                // Works without capturing this, so searchLock
                                                // belongs to no single layout: several open layouts
                                                // share it.
                                                const juce::ScopedLock sl(searchLock);
                                                // A pack a clear took out of the results takes nothing more.
                                                if (pack.getParent() == layout->resultsTree.getChildWithName(packsKey))
                                                    layout->copyIntoPack(pack, properties);
                                            } });
        return;
    }
    const juce::ScopedLock sl(searchLock);
    const auto before = nameOf(pack);
    // Replaces the whole set of properties, so those the source lacks disappear. Children are left
    // alone, which keeps the pack's list of presets.
    pack.copyPropertiesFrom(source, nullptr);
    // A renamed pack is still filed under its old name, and a lookup by the new one would simply
    // miss, so the next lookup has to rebuild.
    if (nameOf(pack) != before)
        resultsIndex->packs.dirty = true;
}

void SearchLayout::mergeRecord(const juce::String& packName, juce::ValueTree list, const juce::ValueTree& record, bool update)
{
    auto& index = resultsIndex->records[packName];
    auto entry = index.findEntry(list, record);
    if (!entry.isValid())
    {
        // A node can have only one parent, and the same record goes into its own pack and into the
        // "All" pack, so each list gets its own copy.
        auto copy = record.createCopy();
        list.appendChild(copy, nullptr);
        index.add(copy);
    }
    else if (update)
    {
        // Joins what the index files an entry by. The last part tells a missing id from an empty
        // one: both read as an empty text, but only a present id is entered in byId.
        const auto keys = [](const juce::ValueTree& e)
        { return idKeyOf(e.getProperty(idKey)) + "\n" + nameOf(e).toUpperCase() + "\n" + juce::String((int) e.hasProperty(idKey)); };
        const auto before = keys(entry);
        entry.copyPropertiesAndChildrenFrom(record, nullptr);
        if (keys(entry) != before)
            index.dirty = true;
    }
}

void SearchLayout::addPresetResultToPack(juce::String packName, juce::ValueTree record, bool update)
{
    const juce::ScopedLock sl(searchLock);
    auto packs = resultsTree.getOrCreateChildWithName(packsKey, nullptr);
    auto all = findPack(packs, allPack);
    if (!all.isValid())
    {
        all = juce::ValueTree("pack");
        all.setProperty(nameKey, allPack, nullptr);
        // refreshPack reads -1 as "no id", so no record is looked up by number for this gathering
        // pack.
        all.setProperty(idKey, -1, nullptr);
        appendPack(packs, all);
    }
    auto pack = findPack(packs, packName);
    if (!pack.isValid())
    {
        // Filled before it joins the results, where only the message thread changes it.
        pack = juce::ValueTree("pack");
        pack.setProperty(nameKey, packName, nullptr);
        refreshPack(pack);
        // Follows refreshPack, so the list is in place when the pack joins the results and its
        // tile can see it.
        pack.getOrCreateChildWithName(presetsKey, nullptr);
        appendPack(packs, pack);
    }
    // The record goes into both lists, each with its own index and its own check for duplicates.
    // For an existing entry, update decides whether its contents are replaced or kept.
    mergeRecord(packName, pack.getOrCreateChildWithName(presetsKey, nullptr), record, update);
    mergeRecord(allPack, all.getOrCreateChildWithName(presetsKey, nullptr), record, update);
}

void SearchLayout::parseAudioClipsTree(juce::ValueTree clips)
{
    const juce::ScopedLock sl(searchLock);
    resultsTree.setProperty("searchtype", "clips", nullptr);
    auto packs = resultsTree.getOrCreateChildWithName(packsKey, nullptr);
    auto all = findPack(packs, allPack);
    if (!all.isValid())
    {
        all = juce::ValueTree("pack");
        all.setProperty(nameKey, allPack, nullptr);
        appendPack(packs, all);
    }
    // Adds a clip unless the list has one with its id. Unlike mergeRecord it neither falls back to
    // the name nor refreshes an entry it finds.
    auto addOnce = [this](const juce::String& packName, juce::ValueTree list, const juce::ValueTree& clip)
    {
        auto& index = resultsIndex->records[packName];
        // A clip without an id is one with every other clip that has none, as a walk finds it.
        const bool known = clip.hasProperty(idKey) ? index.findById(list, clip.getProperty(idKey)).isValid()
                                                   : list.getChildWithProperty(idKey, clip.getProperty(idKey)).isValid();
        if (known)
            return;
        // Needed for clips without an id: their check walks the tree and leaves the index
        // untouched, so it may still be behind the list when add counts the new child.
        index.follow(list);
        auto copy = clip.createCopy();
        list.appendChild(copy, nullptr);
        index.add(copy);
    };
    for (const auto& c : clips)
    {
        auto packName = c.getProperty(packKey).toString();
        if (packName.isEmpty())
            packName = userPack;
        auto pack = findPack(packs, packName);
        if (!pack.isValid())
        {
            pack = juce::ValueTree("pack");
            pack.setProperty(nameKey, packName, nullptr);
            refreshPack(pack);
            pack.getOrCreateChildWithName(presetsKey, nullptr);
            appendPack(packs, pack);
        }
        addOnce(allPack, all.getOrCreateChildWithName(presetsKey, nullptr), c);
        addOnce(packName, pack.getOrCreateChildWithName(presetsKey, nullptr), c);
    }
}

void SearchLayout::addPackResult(juce::ValueTree packRecord)
{
    const juce::ScopedLock sl(searchLock);
    auto packs = resultsTree.getOrCreateChildWithName(packsKey, nullptr);
    // Read from the record found, because the library's version, which may replace its properties
    // below, is itself looked up by this name.
    const auto name = packRecord.getProperty(nameKey).toString();

    // The pack's properties are put together here: the library's record of it when it has one,
    // else the record found (each replaces the properties the pack had).
    auto* library = sharedData->getLibrary();
    const auto product = plugin->getName();
    juce::ValueTree properties;
    {
        const juce::ScopedLock ll(library->libraryLock);
        // Products with "sample" or "audio" in their name, in either case, look packs up among the
        // audio packs; others use the preset packs of their product.
        const auto meta = product.containsIgnoreCase("sample") || product.containsIgnoreCase("audio") ? library->getAudioPackMeta(name)
                                                                                                      : library->getPackMeta(product, name);
        // Copied while libraryLock is held, so the merge below works on data the library can no
        // longer change and the lock can be let go first.
        properties = (meta.isValid() ? meta : packRecord).createCopy();
    }

    auto node = findPack(packs, name);
    if (!node.isValid())
    {
        // A new pack joins the results with its properties in place.
        node = juce::ValueTree("pack");
        node.copyPropertiesFrom(properties, nullptr);
        appendPack(packs, node);
        return;
    }
    copyIntoPack(node, properties);
}

void SearchLayout::refreshPack(juce::ValueTree pack)
{
    // The columns call this on the message thread for a pack of the results: the lock keeps it
    // out of a merge (searchLock before libraryLock).
    const juce::ScopedLock sl(searchLock);
    const int id = (int) pack.getProperty(idKey, -1);
    const auto name = pack.getProperty(nameKey, userPack).toString();
    auto* library = sharedData->getLibrary();
    const auto product = plugin->getName();
    // Relies on the order of SearchType: kinds after SEARCH_AUDIO_PACKS count as preset searches.
    // A new kind has to be placed on the right side of that value.
    const bool presetKinds = resultsKind.load() > SEARCH_AUDIO_PACKS;

    const juce::ScopedLock ll(library->libraryLock);
    juce::ValueTree meta;
    if (id != -1)
    {
        meta = presetKinds ? library->getPackMeta(product, id) : library->getAudioPackMeta(id);
        // A record found by number counts only if its name and its id both agree with the pack's,
        // so a pack doesn't take on the details of another that happens to share the number.
        if (meta.getNumProperties() > 0 && meta.getProperty(nameKey).toString() == name && (int) meta.getProperty(idKey, -1) == id)
            copyIntoPack(pack, meta);
    }
    // The search by name follows when the id gave no record or there was none to try. A record
    // that was found but failed the comparison above is not searched for again.
    if (!meta.isValid())
    {
        meta = presetKinds ? library->getPackMeta(product, name) : library->getAudioPackMeta(name);
        if (meta.getNumProperties() > 0)
            copyIntoPack(pack, meta);
    }
    // A missing producer is taken to mean that an audio pack's details aren't known yet, so the
    // service is asked by id where there is one, else by name.
    if (!presetKinds && !pack.hasProperty("producer"))
    {
        if (id != -1)
            apiAdaptor->getAudioPackInfo(id);
        else if (name.isNotEmpty())
            apiAdaptor->getAudioPackInfo(name);
    }
}

void SearchLayout::addOnlineResults(juce::ValueTree reply)
{
    if (!reply.isValid() || reply.getNumChildren() == 0)
        return;
    const juce::ScopedLock sl(searchLock);
    // A reply is handled as one kind, in this order: presets, clips, packs. If it had two of these
    // lists, the later one would be passed over.
    if (const auto presets = reply.getChildWithName(presetsKey); presets.isValid())
    {
        for (const auto& p : presets)
        {
            auto packName = p.getProperty(packKey).toString();
            // With update true, a web record replaces the contents of an entry already there,
            // including one that the local pass put in.
            addPresetResultToPack(packName.isEmpty() ? juce::String(userPack) : packName, p, true);
        }
    }
    else if (const auto clips = reply.getChildWithName("clips"); clips.isValid())
    {
        parseAudioClipsTree(clips);
    }
    else if (const auto packs = reply.getChildWithName(packsKey); packs.isValid())
    {
        for (auto k : packs)
        {
            // Merging finds packs by "name", so records that carry just "pack_name" get it copied
            // over. This writes into the tree passed in, which is why parseResponseBackground
            // hands over a copy.
            if (k.hasProperty("pack_name") && !k.hasProperty(nameKey))
                k.setProperty(nameKey, k.getProperty("pack_name"), nullptr);
            addPackResult(k);
        }
    }
    // Paging is the message thread's business (the client's query lives there).
}

void SearchLayout::parseResponseBackground(API_Adaptor::Response reply)
{
    const auto u = reply.url.toString(false);
    {
        // Held over the lookup and the change together, so a clear can't empty the results between
        // finding a pack and writing to it.
        const juce::ScopedLock sl(searchLock);
        auto* library = sharedData->getLibrary();
        auto packs = resultsTree.getChildWithName(packsKey);
        if (isSearchEndpoint(u))
        {
            addOnlineResults(reply.tree.createCopy());
        }
        else if (isEndpoint(u, "presets/get_pack/") && reply.tree.hasProperty(nameKey))
        {
            auto node = packs.getChildWithProperty(nameKey, reply.tree.getProperty(nameKey));
            // The library gets the details whether or not the pack is among the current results; a
            // pack not shown is merely not touched there.
            library->updatePackMeta(plugin->getName(), reply.tree);
            if (node.isValid())
                copyIntoPack(node, reply.tree);
        }
        else if (isEndpoint(u, "clip/get_pack_info/") && reply.tree.hasProperty("pack_name"))
        {
            auto tree = reply.tree.createCopy();
            tree.setProperty(nameKey, tree.getProperty("pack_name"), nullptr);
            auto node = packs.getChildWithProperty(nameKey, tree.getProperty(nameKey));
            library->updateAudioPackMeta(tree);
            if (node.isValid())
                copyIntoPack(node, tree);
        }
    }

    juce::WeakReference<SearchLayout> weak(this);
    auto tree = reply.tree.createCopy();
    const bool search = isSearchEndpoint(u);
    // Runs after the lock is released. The copied reply and a weak reference travel along, so the
    // callback does nothing if the layout has gone by then.
    juce::MessageManager::callAsync([weak, tree, search]
                                    {
                                        if (auto* layout = weak.get())
                                        {
                                            if (search)
                                                layout->applyPagination(tree);
                                            layout->refreshUI();
                                        } });
}

void SearchLayout::applyPagination(const juce::ValueTree& reply)
{
    const auto pagination = reply.getChildWithName("pagination");
    if (!pagination.isValid())
        return;
    // Missing numbers read as page 1 of 1, which asks for nothing further.
    const int page = (int) pagination.getProperty("page", 1);
    const int pages = (int) pagination.getProperty("pages", 1);
    auto& query = apiAdaptor->lastSearch;
    query.page = page;
    query.lastPage = pages;
    // Each reply comes through here again, so pages follow one another until the last one or
    // autoPages is reached. Page 1 of 4 leads to another request if autoPages is above 1, while
    // page 4 of 4 ends the chain.
    if (page < pages && page < autoPages)
        apiAdaptor->nextPageOfSearchResults();
}

// Goes through the tree at all depths, because a hit sits both in its own pack and in the "All"
// pack and each copy needs the mark. The caller holds searchLock.
void SearchLayout::setOwned(juce::ValueTree tree, int id)
{
    for (auto child : tree)
    {
        if (child.hasProperty(idKey) && (int) child.getProperty(idKey) == id)
        {
            child.setProperty(ownedKey, true, nullptr);
            // A "title" is what tells a clip from a preset here, and it decides which request
            // fetches the item's details again.
            if (child.hasProperty("title"))
                apiAdaptor->getClipInfo(id, false, false);
            else
                apiAdaptor->getPreset(id, false);
        }
        setOwned(child, id);
    }
}

void SearchLayout::selectionChanged()
{
    // A chosen preset wins over a focused pack. The assignment also moves the property listener to
    // the new tree, so valueTreePropertyChanged then hears about this selection.
    if (searchCols.presetColumn.selectedPreset.isValid())
        focusedTree = searchCols.presetColumn.selectedPreset;
    else if (searchCols.packColumn.focusedPack.isValid())
        focusedTree = searchCols.packColumn.focusedPack;
    else
        focusedTree = juce::ValueTree();
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->selectionChanged(focusedTree);
}

//==================================================================================================
// Handlers.
void SearchLayout::timerCallback()
{
    repaint();
    if (!isSearching() && !isParsing() && !apiAdaptor->isThreadRunning() && sharedData->connected.load())
        stopTimer();
}

void SearchLayout::labelTextChanged(juce::Label* label)
{
    const auto t = label->getText();
    auto& query = *getSearchParams();
    // The word "search" in either case counts as the box's resting text and means no filter. If
    // there was no filter before, nothing changes and no new search is run.
    if (t.equalsIgnoreCase("search"))
    {
        if (query.searchText.isEmpty())
            return;
        query.searchText = {};
    }
    else
    {
        query.searchText = t;
        // Other text starts a new search from the first page and over all packs, so a pack picked
        // earlier doesn't narrow it.
        query.page = 1;
        query.packId = -1;
        query.packName = {};
    }
    refreshSearch(true);
}

void SearchLayout::buttonClicked(juce::Button* button)
{
    if (button != &localButton && button != &onlineButton)
        return;
    auto& query = *getSearchParams();
    // Both states are read whichever button was clicked, which also picks up a change made without
    // notification by showLocalLibrary.
    query.searchLocal = localButton.getToggleState();
    query.searchOnline = onlineButton.getToggleState();
    refreshUI();
    refreshSearch(true);
}

void SearchLayout::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto& query = *getSearchParams();
    if (source == apiAdaptor)
    {
        auto& client = *apiAdaptor;
        resultsKind = query.searchType;
        if (client.getResponses().size() >= 10)
            client.removeOldResponses();
        // Iterates over its own list, because the loop removes handled replies from the client as
        // it goes.
        const auto replies = client.getResponses();
        const auto product = plugin->getName();
        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference(i);
            const auto u = reply.url.toString(false);
            if (isSearchEndpoint(u) || isEndpoint(u, "presets/get_pack/") || isEndpoint(u, "clip/get_pack_info/"))
            {
                // Another browser's reply stays for it.
                if (reply.url.getParameterNames().contains("product_name") && parameterOf(reply.url, "product_name") != product)
                    continue;
                // A reply without a status found no service: the offline box shows until one answers.
                if (isSearchEndpoint(u))
                    sharedData->connected.store(reply.status != 0);
                // Once queued, the reply belongs to this layout's parser and leaves the client, so
                // a later notification doesn't merge it a second time.
                resultsParser.addResponseToParse(reply);
                client.removeResponse(reply);
            }
            else if (isEndpoint(u, "presets/purchase/") || isEndpoint(u, "clip/purchase/"))
            {
                // The two purchase replies name their id differently. A missing one reads as -1
                // and marks nothing, but the reply is still taken away.
                const int id = (int) reply.tree.getProperty(isEndpoint(u, "presets/purchase/") ? "preset_id" : "clip_id", -1);
                if (id > 0)
                {
                    // The parser may be merging into the same tree.
                    const juce::ScopedLock sl(searchLock);
                    setOwned(resultsTree, id);
                }
                client.removeResponse(reply);
                triggerAsyncUpdate();
            }
            else if (u.startsWith("file"))
            {
                // A downloaded pack archive is the library's to install (and to take from the
                // store). The client tells the listener added last first, so an open browser
                // would hear of it before the library does.
                if (reply.body.endsWithIgnoreCase(".zip"))
                    continue;
                plugin->API_DownloadFinished(juce::File(reply.body));
                client.removeResponse(reply);
                triggerAsyncUpdate();
            }
        }
        // Requests for an asynchronous update are merged by JUCE until one is delivered, so the
        // calls in the loop and this one cost a single layout.
        if (query.searchText.isEmpty())
            triggerAsyncUpdate();
        return;
    }

    if (source == sharedData->getLibrary() || source == plugin)
    {
        // The change came from a refresh of the presets (or the library): no second refresh, or the
        // two would ask each other forever.
        if (!isSearching())
        {
            // Hits merge into the present results without a clear, so what is shown stays. The
            // snapshot carries the local switch, and runLocalPass ends at once if it is off.
            prepareLocalPass(false);
            restartSearch = true;
            searchThread.notify();
        }
        triggerAsyncUpdate();
        return;
    }
    if (query.searchText.isEmpty())
        triggerAsyncUpdate();
}

void SearchLayout::handleAsyncUpdate()
{
    refreshUI();
}

void SearchLayout::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // An arriving "balance" marks the first child of the selection as owned. That write is
    // reported to this same listener, so the method is entered again with "owned" and goes on to
    // the check below.
    if (property == juce::Identifier("balance") && focusedTree.getNumChildren() > 0)
    {
        focusedTree.getChild(0).setProperty(ownedKey, 1, nullptr);
        juce::WeakReference<SearchLayout> weak(this);
        juce::MessageManager::callAsync([weak]
                                        { if (auto* layout = weak.get()) layout->refreshUI(); });
    }
    const auto first = focusedTree.getChild(0);
    // Passes the new ownership on only if the item marked is the one whose metadata the plugin
    // currently holds. getChild(0) of an empty selection is simply invalid, which ends it here.
    if (property == ownedKey && first.isValid() && plugin->getCurrentMetadata().getProperty(idKey) == first.getProperty(idKey))
        plugin->updateLibraryMeta(first, false);
}

//==================================================================================================
// The tables' paging.
namespace
{
// Gives the result tables access to the library's web client. It holds the library weakly, as a
// table may outlive it; each call then does nothing or reports false.
class LibraryTableService : public ValueTreeTable::Service
{
public:
    explicit LibraryTableService(LibraryManager& l) : library(&l) {}
    bool isPageRequestRunning() override
    {
        auto* l = library.get();
        // Requests still waiting in the queue count as running, so a page asked for but not yet
        // sent already shows as under way.
        return l != nullptr && (l->getApiAdaptor().isThreadRunning() || l->getApiAdaptor().getNumQueuedRequests() > 0);
    }
    void nextPageOfSearchResults() override
    {
        if (auto* l = library.get())
            l->getApiAdaptor().nextPageOfSearchResults();
    }
    // Purchases go through the library's client: the preset synchronously with its messages; the
    // clip queued, its reply filed by the library's reply pass.
    bool purchasePreset(int presetId) override
    {
        auto* l = library.get();
        return l != nullptr && l->getApiAdaptor().purchase_preset(presetId);
    }
    void purchaseAudioClip(int clipId) override
    {
        if (auto* l = library.get())
            l->getApiAdaptor().purchaseAudioClip(clipId);
    }

private:
    juce::WeakReference<LibraryManager> library;
};
} // namespace

void SearchLayout::installTableService(LibraryManager& library)
{
    juce::WeakReference<LibraryManager> weak(&library);
    // The factory keeps a weak reference of its own and looks at it each time a service is made. A
    // table made after the library has gone gets the plain base service.
    ValueTreeTable::setServiceFactory([weak]() -> std::unique_ptr<ValueTreeTable::Service>
                                      {
                                          if (auto* l = weak.get())
                                              return std::make_unique<LibraryTableService>(*l);
                                          return std::make_unique<ValueTreeTable::Service>(); });
}

//==================================================================================================
// The parser.
void SearchLayout::OnlineResultsParser::addResponseToParse(API_Adaptor::Response r)
{
    {
        const juce::ScopedLock sl(responsesLock);
        responses.add(r);
    }
    // Called after the lock is released, so the woken thread doesn't run straight into it.
    notify();
}

bool SearchLayout::OnlineResultsParser::isBusy() const
{
    const juce::ScopedLock sl(responsesLock);
    // Looks at both under the lock under which run takes a reply and raises merging in one step,
    // so a reply between queue and merge isn't missed.
    return merging.load() || !responses.isEmpty();
}

void SearchLayout::OnlineResultsParser::run()
{
    // Sleeps on its event: a reply added while it finds the queue empty has signalled the event,
    // so the wait returns at once and the reply is taken.
    while (!threadShouldExit())
    {
        API_Adaptor::Response reply;
        bool got = false;
        {
            const juce::ScopedLock sl(responsesLock);
            if (!responses.isEmpty())
            {
                // Taken from the front, so replies are merged in the order they were added.
                reply = responses.removeAndReturn(0);
                got = true;
                merging = true;
            }
        }
        if (!got)
        {
            wait(-1);
            continue;
        }
        // Done without responsesLock, so the message thread can queue further replies and ask
        // isBusy while a long merge goes on.
        owner.parseResponseBackground(reply);
        merging = false;
    }
}
