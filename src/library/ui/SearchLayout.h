#pragma once

#include "framework/MySharedData.h"
#include "library/ui/SearchBox.h"
#include "library/ui/SearchCols.h"
#include "online/API_Adaptor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class InternalPlugin;
class LibraryManager;

// The body of the content browser: runs one query locally (over the processor's presets and packs,
// on "Preset Search") and online (through the library's web client, whose last search is the
// query), and merges every hit into one results tree grouped by pack, with a pack "All" holding
// each hit once.
//
// Threads and locks: every merge into a results tree happens under the process-wide searchLock,
// which the local pass takes for one record at a time; the library's libraryLock is only taken for
// one pack record at a time (always after searchLock when both are held). The local pass works on
// copies of the processor's trees that the message thread takes without any lock; the pack records
// are looked up on the search thread. "Online Results Parser" lives as long as the layout and
// sleeps on its queue. Every new query (a text, a clear) raises the query number: a pass made for
// an older number stops before its next record, so the message thread waits at most one merge.
// A pack's own properties, once the pack is in the results, change only on the message thread
// (the tiles read them there without a lock): the other threads fill a new pack before adding it
// and post a copy of what an existing one takes.
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::AsyncUpdater,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer
{
public:
    static constexpr int busyTimerMs = 33;
    static constexpr int offlineTimerMs = 100;
    static constexpr int threadStopTimeoutMs = 1000;
    // The first pages of an online search that come without the user asking.
    static constexpr int autoPages = 3;

    explicit SearchLayout(InternalPlugin* plugin);
    ~SearchLayout() override;

    SearchParameters* getSearchParams() { return &apiAdaptor->lastSearch; }
    void setSearchMode(SearchType kind);
    bool isPackMode();
    void showLocalLibrary(bool on);
    void nextItem() {}
    void previousItem() {}

    void refreshSearch(bool reset);
    void searchLocal();
    void clearSearch();
    void refreshUI();

    void addPresetResultToPack(juce::String packName, juce::ValueTree record, bool update);
    void parseAudioClipsTree(juce::ValueTree clips);
    void addPackResult(juce::ValueTree packRecord);
    void refreshPack(juce::ValueTree pack);
    void addOnlineResults(juce::ValueTree reply);
    void parseResponseBackground(API_Adaptor::Response reply);
    void setOwned(juce::ValueTree tree, int id);
    void selectionChanged();

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseDoubleClick(const juce::MouseEvent&) override {}
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void timerCallback() override;
    void labelTextChanged(juce::Label* label) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void buttonClicked(juce::Button* button) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    // True while the local pass runs or its restart is pending.
    bool isSearching() const;
    // True while replies wait for the parser or are being merged.
    bool isParsing() const;
    // The spinner's condition: a local pass, the parser or the client's request thread at work.
    bool isBusy() const;

    // Lets the kit's tables page through search results on the library's client (the client every
    // search layout runs its query on): a page request runs while the client has requests queued
    // or is serving one.
    static void installTableService(LibraryManager& library);

    inline static juce::CriticalSection searchLock;

    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* apiAdaptor = nullptr;
    InternalPlugin* plugin = nullptr;
    juce::ValueTree focusedTree{"focused"};
    juce::ValueTree resultsTree{"results"};
    SearchBox searchBox{"search", "search"};
    juce::DrawableButton localButton{"Local", juce::DrawableButton::ImageFitted};
    juce::DrawableButton onlineButton{"Online", juce::DrawableButton::ImageFitted};
    SearchCols searchCols{plugin};
    // A local pass is asked for (its inputs are ready).
    std::atomic<bool> restartSearch{false};
    // The newest query's number: raised on the message thread by every new pass and every clear.
    std::atomic<juce::uint32> queryNumber{0};
    // True while a local pass runs (the search thread itself lives as long as the layout).
    std::atomic<bool> passRunning{false};
    // The kind of the query whose hits are being merged. The client's query belongs to the message
    // thread, which copies its kind here before a pass or a reply reaches the other threads.
    std::atomic<int> resultsKind{SEARCH_AUDIO};

    class SearchThread : public juce::Thread
    {
    public:
        explicit SearchThread(SearchLayout& o) : juce::Thread("Preset Search"), owner(o) {}
        void run() override;
        SearchLayout& owner;
    };

    class OnlineResultsParser : public juce::Thread
    {
    public:
        explicit OnlineResultsParser(SearchLayout& o) : juce::Thread("Online Results Parser"), owner(o) {}
        void addResponseToParse(API_Adaptor::Response r);
        void run() override;
        bool isBusy() const;
        SearchLayout& owner;
        juce::Array<API_Adaptor::Response> responses;
        mutable juce::CriticalSection responsesLock;
        std::atomic<bool> merging{false};
    };

    SearchThread searchThread{*this};
    OnlineResultsParser resultsParser{*this};

private:
    // The local pass (search thread) over the copies handed to it.
    void runLocalPass();
    // Takes the copies of the processor's trees and the query for the next local pass.
    void prepareLocalPass(bool refreshPresets);
    void applyPagination(const juce::ValueTree& reply);

    // The processor's packs tree as getPackTree fills it, on the copies the pass was given: one node
    // per pack of the presets with the library's record of it. False when a newer query came.
    bool fillPackTree(juce::ValueTree packs, const juce::ValueTree& presets, const juce::String& product, juce::uint32 number);
    // True when the pass for query `number` must stop: a newer query came or the thread must end.
    bool isStale(juce::uint32 number) const;
    // The results' pack with that exact name, or an invalid tree (under searchLock).
    juce::ValueTree findPack(const juce::ValueTree& packs, const juce::String& name);
    juce::ValueTree appendPack(juce::ValueTree packs, juce::ValueTree pack);
    // Merges a record into a pack's list by id, failing that by name in any case (under searchLock).
    void mergeRecord(const juce::String& packName, juce::ValueTree list, const juce::ValueTree& record, bool update);
    // Copies properties into a pack of the results, noting a change of its name for the index. Off
    // the message thread a pack already in the results gets a copy of them by a posted call.
    void copyIntoPack(juce::ValueTree pack, const juce::ValueTree& source);

    // The next local pass's inputs (message thread writes, search thread takes; under passLock).
    juce::CriticalSection passLock;
    juce::ValueTree passPresets, passPacks;
    juce::String passText, passProduct;
    bool passLocal = true;
    juce::uint32 passNumber = 0;

    // Keys of the results' lists, so that a merge costs the same however many hits there are
    // (under searchLock).
    struct ResultsIndex;
    std::unique_ptr<ResultsIndex> resultsIndex;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SearchLayout)
    JUCE_DECLARE_NON_COPYABLE(SearchLayout)
};
