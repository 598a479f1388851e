/*
 * Sends requests to the web service, stores the replies and runs downloads into local files.
 * addRequest() queues a request and wakes the thread; run() serves one and ends, and the timer
 * then calls threadComplete(), which starts the next pass while requests wait. Replies pass
 * through saveResponse(), and a change message tells listeners to look in the store. Downloads
 * leave the queue in startDownload(), go on in a DownloadTask and come back through finished().
 * The user's e-mail, id and balance come from a snapshot shared by the whole process.
 */
#include "online/API_Adaptor.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFormat.h"
#include "online/CleanFilePath.h"
#include "online/JsonToJuceReader.h"
#include "online/LocalFileForDownload.h"
#include "online/ReplyValues.h"
#include "framework/ThreadStop.h"

using namespace ovlin::online;

namespace
{
// The user tree and the snapshot of it that requests built on any thread read. The snapshot is
// refreshed by a listener on the tree, on the thread that changes the tree (the message thread:
// the account posts changes made elsewhere there).
struct UserTreeLink : public juce::ValueTree::Listener
{
    // Covers the tree handle and the snapshot fields. Readers copy a value out under it and do not
    // go to the tree's properties themselves.
    juce::CriticalSection lock;
    juce::ValueTree tree{"userData"};
    juce::String email;
    bool hasEmail = false;
    int id = -1;
    double balance = 0.0;

    void refresh()
    {
        const juce::ScopedLock sl(lock);
        // Kept apart from the text: a property that is present but empty still counts as an e-mail
        // for userTreeHasEmail(), though `email` is empty in both cases.
        hasEmail = tree.hasProperty("email");
        email = tree["email"].toString();
        // The account's own reading: no whole id from 1 up is nobody, not user 0.
        id = userIdIn(tree["id"]);
        // Where finiteNumberIn() yields nothing, the balance reads as 0.0.
        balance = finiteNumberIn(tree["balance"]).value_or(0.0);
    }

    // JUCE keeps listeners on the ValueTree handle, not on the shared data, so assigning to a
    // handle that has one would call valueTreeRedirected(). With the listener taken off first,
    // only the refresh() below runs. An invalid tree is replaced by an empty "userData", so there
    // is always a node to listen to and write to.
    void attach(juce::ValueTree newTree)
    {
        {
            const juce::ScopedLock sl(lock);
            tree.removeListener(this);
            tree = newTree.isValid() ? newTree : juce::ValueTree("userData");
            tree.addListener(this);
        }
        refresh();
    }

    // JUCE also reports property changes in child trees here; each of them rereads the whole
    // snapshot.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { refresh(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeRedirected(juce::ValueTree&) override { refresh(); }
};

// A function-local static: built on first use, even if several threads ask at once, and shared by
// all clients.
UserTreeLink& userLink()
{
    static UserTreeLink link;
    return link;
}

// Process-wide, not per client: whichever client raises a flag first does the job, and only
// resetReportFlagsForTests() lowers it.
std::atomic<bool> uploadingCrash{false};
std::atomic<bool> pinged{false};

// Leaves out the parameters, so the store's key is the bare endpoint: page 1 and page 2 of the
// same search have one key, and the later reply replaces the earlier.
juce::String keyOf(const juce::URL& url) { return url.toString(false); }

bool isPresetExtension(const juce::String& ext)
{
    return ext.equalsIgnoreCase(".fx") || ext.equalsIgnoreCase("fx");
}

} // namespace

//==================================================================================================
API_Adaptor::API_Adaptor() : juce::Thread("API connection")
{
    responses.ensureStorageAllocated(8);
    if (crashLogFile().existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    // The timer and the thread end before the containers they work on are emptied.
    stopTimer();
    stopConnection();
    // From here on the message posted by sendCrashLog() finds a null client and does nothing.
    masterReference.clear();
    {
        const juce::ScopedLock sl(requestLock);
        requests.clear();
    }
    {
        const juce::ScopedLock sl(responseLock);
        responses.clear();
    }
    onReplyStored = nullptr;

    // Deleted outside the lock: a finishing task may be in a listener call that asks about
    // downloads.
    std::vector<std::unique_ptr<DownloadTask>> abandoned;
    {
        const juce::ScopedLock sl(downloadLock);
        abandoned.swap(downloads);
    }
    abandoned.clear();
}

void API_Adaptor::stopConnection()
{
    // The exit flag goes up before the cancellation, because run() and saveResponse() look at it
    // once the cancelled send() returns and then drop the reply instead of storing it.
    ovlin::threads::signalStop(*this);
    cancellation.cancel();
    ovlin::threads::waitUntilStopped(*this);
}

juce::uint32 API_Adaptor::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void API_Adaptor::setClockForTests(std::function<juce::uint32()> newClock)
{
    clock = std::move(newClock);
}

//==================================================================================================
void API_Adaptor::setUserData(juce::ValueTree tree)
{
    userLink().attach(tree);
}

juce::String API_Adaptor::getUserEmail()
{
    auto& link = userLink();
    const juce::ScopedLock sl(link.lock);
    return link.email;
}

bool API_Adaptor::userTreeHasEmail()
{
    auto& link = userLink();
    const juce::ScopedLock sl(link.lock);
    return link.hasEmail;
}

int API_Adaptor::getUserIdValue()
{
    auto& link = userLink();
    const juce::ScopedLock sl(link.lock);
    return link.id;
}

double API_Adaptor::getUserBalanceValue()
{
    auto& link = userLink();
    const juce::ScopedLock sl(link.lock);
    return link.balance;
}

void API_Adaptor::writeUserBalance(double balance)
{
    // A copied ValueTree refers to the same node, so writing through the copy changes the user
    // tree itself. The lock is released before the write, so the tree's listeners do not run under
    // it.
    juce::ValueTree tree;
    {
        auto& link = userLink();
        const juce::ScopedLock sl(link.lock);
        tree = link.tree;
    }
    auto write = [tree, balance]() mutable
    { tree.setProperty("balance", balance, nullptr); };
    // Without a message manager there is nothing to post to, so the write happens at once, as it
    // does on the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        write();
    else
        juce::MessageManager::callAsync(std::move(write));
}

//==================================================================================================
API_Adaptor::Response API_Adaptor::makeAPICall(juce::URL request, bool wait)
{
    // The queued form returns an empty Response; the real one reaches the store later.
    if (!wait)
    {
        addRequest(request, API_CALL, {});
        return {};
    }

    const auto result = send({request, true, callTimeoutMs, 0, maxReplyBytes}, synchronousCancellation.load());
    saveResponse(request, result.body, result.status);
    sendChangeMessage();

    // saveResponse() appends, so the newest reply is the last entry.
    const juce::ScopedLock sl(responseLock);
    return responses.isEmpty() ? Response() : responses.getLast();
}

void API_Adaptor::addRequest(juce::URL request, RequestType type, juce::File target)
{
    // Compared with its parameters, unlike the store's key: two pages of a search are two
    // requests, while the same page asked for twice is queued once. A request being served has
    // already left the queue, so its address can be queued again.
    const auto text = request.toString(true);
    {
        const juce::ScopedLock sl(requestLock);
        for (const auto& queued : requests)
            if (queued.url.toString(true) == text)
                return;
        requests.add({request, type, target});
    }
    // A pass serves one request, so a running thread will not reach this one; the timer starts
    // another pass when the current one has ended.
    if (isThreadRunning())
        startTimer(timerPeriodMs);
    else
        startThread();
}

void API_Adaptor::saveResponse(juce::URL request, juce::String body, int status)
{
    // While the exit flag is up nothing is stored, whichever thread calls.
    if (threadShouldExit())
        return;

    Response reply;
    reply.url = std::move(request); // a copy would memcpy the empty post data from a null pointer
    reply.body = body;
    reply.status = status;
    // Such a body is neither stored nor announced through onReplyStored. finished() passes an
    // absolute path, which does not begin this way.
    if (body.startsWith("file"))
        return;

    // Parsed before the lock is taken, so readers of the store do not wait for a long reply.
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous(body, reply.tree);
    reply.timeStamp = now();

    const auto key = keyOf(reply.url);
    {
        // Older replies of the endpoint go before the new one is appended. That keeps one entry
        // per key and the newest at the end, which getLastTree() and makeAPICall() count on.
        const juce::ScopedLock sl(responseLock);
        for (int i = responses.size(); --i >= 0;)
            if (keyOf(responses.getReference(i).url) == key)
                responses.remove(i);
        responses.add(reply);
    }
    // Runs on the thread that saved the reply: the connection thread for queued calls, the
    // caller's for synchronous ones.
    if (onReplyStored)
        onReplyStored();
}

API_Adaptor::Response API_Adaptor::getMostRecentResponseOfType(juce::URL endpointUrl)
{
    // Parameters in the given address make no difference. Age is not checked here: expired replies
    // go when removeOldResponses() runs.
    const auto key = keyOf(endpointUrl);
    const juce::ScopedLock sl(responseLock);
    for (int i = responses.size(); --i >= 0;)
        if (keyOf(responses.getReference(i).url) == key)
            return responses.getReference(i);
    return {};
}

void API_Adaptor::removeResponse(const Response& response)
{
    // Matches the full address, parameters included, so a newer reply from the same endpoint with
    // other parameters stays in the store.
    const auto text = response.url.toString(true);
    const juce::ScopedLock sl(responseLock);
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference(i).url.toString(true).equalsIgnoreCase(text))
            responses.remove(i);
}

void API_Adaptor::removeOldResponses()
{
    // With a lifetime of 5000 ms, a reply stamped 4294967000 and checked at 5000 has an age of
    // 5296 and goes; one aged exactly 5000 stays.
    const auto current = now();
    const juce::ScopedLock sl(responseLock);
    for (int i = responses.size(); --i >= 0;)
        // Unsigned difference: a reply stored just before the counter wrapped still ages.
        if ((juce::uint32)(current - responses.getReference(i).timeStamp) > replyLifetimeMs)
            responses.remove(i);
}

juce::ValueTree API_Adaptor::getLastTree()
{
    // Pruned first, so when only expired replies were left the caller gets an invalid tree.
    removeOldResponses();
    const juce::ScopedLock sl(responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getLast().tree;
}

void API_Adaptor::reset()
{
    // The store's lock is released again before the queue's is taken. A request already being
    // served is not recalled, and its reply can still arrive afterwards.
    clearAllResponses();
    const juce::ScopedLock sl(requestLock);
    requests.clear();
}

void API_Adaptor::clearAllResponses()
{
    const juce::ScopedLock sl(responseLock);
    responses.clear();
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses() const
{
    const juce::ScopedLock sl(responseLock);
    return responses;
}

int API_Adaptor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl(requestLock);
    return requests.size();
}

//==================================================================================================
void API_Adaptor::run()
{
    // A stop request lapses with the start of a pass.
    cancellation.reset();
    // Started whether or not it runs: asking isTimerRunning here would read the timer's state
    // without the lock the message thread changes it under, and a restart only moves the next
    // tick, which waits for the pass anyway.
    startTimer(timerPeriodMs);

    API_Request request;
    {
        const juce::ScopedLock sl(requestLock);
        if (!requests.isEmpty())
        {
            request = requests.getFirst();
            requests.remove(0);
        }
    }

    switch (request.type)
    {
        case UPLOAD:
        {
            uploading = true;
            const auto result = send({request.url, true, uploadTimeoutMs, 0, maxReplyBytes}, &cancellation);
            saveResponse(request.url, result.body, result.status);
            uploading = false;
            break;
        }
        case DOWNLOAD:
            // The pass covers only the connection; the transfer itself is left to the task.
            startDownload(request.url, request.file);
            break;
        case API_CALL:
        {
            const auto result = send({request.url, true, queuedCallTimeoutMs, 0, maxReplyBytes}, &cancellation);
            // A stopped pass has no reply to offer, so it ends without a change message.
            if (threadShouldExit())
                return;
            saveResponse(request.url, result.body, result.status);
            break;
        }
        default:
            break;
    }
    // Asynchronous in JUCE: listeners are called later on the message thread, not here.
    sendChangeMessage();
}

void API_Adaptor::timerCallback()
{
    // The timer keeps ticking while a pass runs, so the end of the pass is noticed at the next
    // tick.
    if (isThreadRunning())
        return;
    // Stopped before the call, since threadComplete() may start a pass that needs the timer again.
    // In API_Adaptor_Deleting it deletes this object, so nothing may touch a member after it.
    stopTimer();
    threadComplete();
}

void API_Adaptor::threadComplete()
{
    // The new pass starts the timer again, which keeps the chain going until the queue is empty.
    // After that only addRequest() restarts it.
    if (getNumQueuedRequests() > 0)
        startThread();
    removeOldResponses();
}

//==================================================================================================
void API_Adaptor::download(juce::URL url)
{
    if (url.toString(true).isEmpty())
        return;
    const auto file = getLocalFileForDownload(url);
    // Addresses that would name a file outside the cache give none, and start nothing.
    if (file == juce::File())
        return;
    addDownload(url, file);
}

void API_Adaptor::getImageAtUrl(const juce::String& address)
{
    // Only a download: the thread's exit flag is left alone. Raised here, it stayed up whenever
    // the picture was already on its way (nothing restarted the thread) and silenced the client.
    download(juce::URL(address));
}

void API_Adaptor::getImage(juce::URL url)
{
    if (!check_image_downloaded(url))
        download(url);
}

bool API_Adaptor::check_image_downloaded(juce::URL url)
{
    // An address that does not look like a website's counts as not downloaded.
    if (!juce::URL::isProbablyAWebsiteURL(url.toString(true)))
        return false;
    // Escapes are resolved before safeChildFile() looks at the path, so "%2e%2e" is judged as the
    // ".." it stands for.
    const auto path = juce::URL::removeEscapeChars(cleanFilePath(url.getSubPath(false)));
    const auto file = safeChildFile(downloadDirectory(), path);
    return file != juce::File() && file.existsAsFile();
}

void API_Adaptor::addDownload(juce::URL url, juce::File target)
{
    if (target == juce::File() || isDownloading(target))
        return;
    // The folder has to exist before the transfer begins, because the ".tmp" is written beside the
    // target.
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
        folder.createDirectory();
    addRequest(url, DOWNLOAD, target);
}

bool API_Adaptor::isDownloading(const juce::File& file)
{
    const juce::ScopedLock sl(downloadLock);
    // A slot is null after cancelDownload() has moved its task out, hence the test here and in the
    // other loops.
    for (const auto& task : downloads)
        if (task != nullptr && !task->isDone() && task->matches(file))
            return true;
    return false;
}

int API_Adaptor::getNumActiveDownloads()
{
    const juce::ScopedLock sl(downloadLock);
    int count = 0;
    for (const auto& task : downloads)
        if (task != nullptr && !task->isDone())
            ++count;
    return count;
}

void API_Adaptor::cancelDownload(const juce::File& file)
{
    // Moving a task out leaves a null slot, which startDownload() can fill again. The tasks are
    // destroyed only after the lock is released, for the reason given in the destructor. A
    // download still waiting in the queue is not affected.
    std::vector<std::unique_ptr<DownloadTask>> abandoned;
    {
        const juce::ScopedLock sl(downloadLock);
        for (auto& task : downloads)
            if (task != nullptr && !task->isDone() && task->matches(file))
                abandoned.push_back(std::move(task));
    }
    abandoned.clear();
}

void API_Adaptor::startDownload(juce::URL url, juce::File target)
{
    if (target == juce::File())
        return;
    // "my_cool_pad.fx" becomes "my cool pad.fx"; underscores in the folder names stay.
    if (target.getFileName().containsChar('_'))
        target = target.getSiblingFile(target.getFileName().replaceCharacter('_', ' '));

    // Presets are fetched again to replace the old one; any other file that is there is present.
    // Only the final name counts: every download is written into "<name>.tmp" beside it and
    // renamed over it once the transfer ended cleanly, so a host that quit mid-transfer leaves a
    // ".tmp" that never counts.
    if (target.existsAsFile() && !isPresetExtension(target.getFileExtension()))
        return;
    const auto downloadFile = DownloadTask::temporaryFileFor(target);
    if (isDownloading(downloadFile))
        return;
    // What an interrupted attempt left goes now, whether or not this one connects.
    if (downloadFile.existsAsFile())
        downloadFile.deleteFile();

    // Connected before the download list is locked: the connection may take its whole time-out,
    // and isDownloading is asked on the message thread.
    int status = 0;
    auto stream = openStream({url, false, downloadTimeoutMs, maxDownloadRedirects, 0}, status, &cancellation);
    // A failed connection or a status outside 200 to 299 ends the attempt before any task exists,
    // and leaves a preset already on disk as it was.
    if (stream == nullptr || status < 200 || status >= 300)
        return;

    auto task = std::make_unique<DownloadTask>(std::move(stream), downloadFile, target, this);
    // `task` and `replaced` live outside the locked scope, so what they still hold at the end is
    // destroyed with the lock released.
    DownloadTask* started = nullptr;
    std::unique_ptr<DownloadTask> replaced;
    {
        // Asked again under the lock, because another call may have started the same file while
        // this one was connecting.
        const juce::ScopedLock sl(downloadLock);
        for (const auto& running : downloads)
            if (running != nullptr && !running->isDone() && running->matches(downloadFile))
                return;

        // Finished or emptied slots are reused before the list grows, which keeps it within
        // maxDownloads.
        for (auto& slot : downloads)
            if (slot == nullptr || slot->isDone())
            {
                replaced = std::move(slot);
                slot = std::move(task);
                started = slot.get();
                break;
            }
        if (started == nullptr && (int) downloads.size() < maxDownloads)
        {
            // `started` stays valid if the vector reallocates: the task is on the heap and only
            // its owning pointer moves.
            downloads.push_back(std::move(task));
            started = downloads.back().get();
        }
        // Started under the lock, so cancelDownload() cannot take the task away between its
        // insertion and its start.
        if (started != nullptr)
            started->start();
    }
    // A 33rd download is abandoned here (the task goes with `task`); a finished task that gave up
    // its slot goes with `replaced`.
}

void API_Adaptor::progress(juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // Multiplied first, in 64 bits: 30000000 of 40000000 bytes gives 3000000000 / 40000000 = 75,
    // where dividing first would give 0. A total of 0 reads as 100 instead of dividing by zero.
    // All downloads of this client write the same value, so it shows whichever reported last.
    downloadPercent = totalLength != 0 ? (int) (bytesDownloaded * 100 / totalLength) : 100;
}

void API_Adaptor::finished(juce::URL::DownloadTask* task, bool success)
{
    // For this client's own tasks this is the ".tmp". Any other kind of task has no separate final
    // file, so `final` equals `f` and the check and rename below are skipped.
    const auto f = task->getTargetLocation();
    auto* own = dynamic_cast<DownloadTask*>(task);
    const auto final = own != nullptr ? own->getFinalFile() : f;
    bool complete = success && f.existsAsFile();
    if (complete && final != f)
    {
        // A preset replaces the old one only when it reads as a preset.
        if (isPresetExtension(final.getFileExtension()) && !StateFormat::readPreset(f).isValid())
            complete = false;
        // One rename over the old file: whenever the host stops, the final name holds either the
        // old file or the whole new one.
        if (complete)
            complete = f.replaceFileIn(final);
    }
    // The stored reply has the file's URL as its key and its full path as the body, so listeners
    // can find the file; its status stays 0. If the transfer failed, the preset could not be read
    // or the rename did not succeed, the received file is deleted.
    if (complete)
        saveResponse(juce::URL(final), final.getFullPathName());
    else
        f.deleteFile();

    downloadPercent = 0;
    sendChangeMessage();
}

//==================================================================================================
void API_Adaptor::refreshSearch(SearchParameters search, bool resetFirst)
{
    // Drops every stored reply and queued request of this client, not only those of searches.
    if (resetFirst)
        reset();
    lastSearch = search;
    switch (search.searchType)
    {
        // Clips and packs come from two endpoints, so both replies fit in the store side by side.
        case SEARCH_AUDIO:
            searchAudio(search);
            searchPacks(search);
            break;
        case SEARCH_AUDIO_PACKS:
            searchPacks(search);
            break;
        case SEARCH_PRESETS:
            searchForPresets(search);
            searchPresetPacks(search);
            break;
        case SEARCH_PRESET_PACKS:
            searchPresetPacks(search);
            break;
        default:
            break;
    }
}

void API_Adaptor::nextPageOfSearchResults()
{
    // At page 3 of 5 this asks for page 4; at page 5 it does nothing.
    if (lastSearch.page >= lastSearch.lastPage)
        return;
    ++lastSearch.page;
    // Without a reset, other replies and waiting requests are kept. The new page still replaces
    // the previous one in the store, as both share an endpoint.
    refreshSearch(lastSearch, false);
}

void API_Adaptor::searchForPresets(SearchParameters query)
{
    lastSearch = query;
    auto url = endpoint("presets/get_presets/")
                   .withParameter("product_name", query.productName)
                   .withParameter("user_email", getUserEmail())
                   .withParameter("page", juce::String(query.page));
    // A pack id of -1 means no pack filter, here and in searchAudio().
    if (query.packId != -1)
        url = url.withParameter("pack_id", juce::String(query.packId));
    if (query.searchText.isNotEmpty())
        url = url.withParameter("search", query.searchText);
    if (query.ownedOnly)
        url = url.withParameter("owned_only", "1");
    addRequest(url, API_CALL);
}

void API_Adaptor::searchPresetPacks(SearchParameters query)
{
    lastSearch = query;
    auto url = endpoint("presets/search_packs/")
                   .withParameter("search", query.searchText)
                   .withParameter("product_name", query.productName)
                   .withParameter("page", juce::String(query.page));
    // Left out when empty, whereas searchForPresets() sends its "user_email" either way.
    const auto email = getUserEmail();
    if (email.isNotEmpty())
        url = url.withParameter("email", email);
    addRequest(url, API_CALL);
}

namespace
{
// The artist, type, genre and e-mail fields the two clip searches share.
juce::URL withClipFilters(juce::URL url, const SearchParameters& query)
{
    // Both forms use the same field, and the id wins: with id 12 and a name set, only 12 is sent.
    if (query.artistId != -1)
        url = url.withParameter("artist", juce::String(query.artistId));
    else if (query.artistName.isNotEmpty())
        url = url.withParameter("artist", query.artistName);
    if (query.clipType.isNotEmpty())
        url = url.withParameter("type", query.clipType);
    if (query.genre.isNotEmpty())
        url = url.withParameter("genre", query.genre);
    const auto email = API_Adaptor::getUserEmail();
    if (email.isNotEmpty())
        url = url.withParameter("email", email);
    return url;
}
} // namespace

void API_Adaptor::searchAudio(SearchParameters query)
{
    lastSearch = query;
    auto url = endpoint("audioclip/search_audio/").withParameter("search", query.searchText);
    // The pack's id takes precedence over its name, and each has a field of its own.
    if (query.packId != -1)
        url = url.withParameter("pack_id", juce::String(query.packId));
    else if (query.packName.isNotEmpty())
        url = url.withParameter("pack_name", query.packName);
    // The page is sent only once lastPage is above 0; a search without it goes out with no page
    // field.
    if (query.lastPage > 0)
        url = url.withParameter("page", juce::String(query.page));
    // Bounds below these limits are left out: a search from 75 to 120 sends only the upper one.
    if (query.bpmLow >= 80.0)
        url = url.withParameter("bpm_low", juce::String(query.bpmLow));
    if (query.bpmHigh >= 85.0)
        url = url.withParameter("bpm_high", juce::String(query.bpmHigh));
    addRequest(withClipFilters(url, query), API_CALL);
}

void API_Adaptor::searchPacks(SearchParameters query)
{
    lastSearch = query;
    auto url = endpoint("clip/search_packs/")
                   .withParameter("search", query.searchText)
                   .withParameter("searchPlatform", query.productName);
    if (query.lastPage > 0)
        url = url.withParameter("page", juce::String(query.page));
    // Any bound other than 0 is sent here, so a lower bound of 75 goes out, unlike in
    // searchAudio().
    if (query.bpmLow != 0.0)
        url = url.withParameter("bpm_low", juce::String(query.bpmLow));
    if (query.bpmHigh != 0.0)
        url = url.withParameter("bpm_high", juce::String(query.bpmHigh));
    addRequest(withClipFilters(url, query), API_CALL);
}

//==================================================================================================
juce::File API_Adaptor::crashLogFile()
{
    return appDir().getChildFile("crashLog");
}

juce::String API_Adaptor::systemName()
{
    // The suffix gives the width of the operating system, not of the process: a 32-bit host on
    // 64-bit Windows reports " (64)".
    return juce::SystemStats::getOperatingSystemName() + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

void API_Adaptor::resetReportFlagsForTests()
{
    uploadingCrash = false;
    pinged = false;
}

void API_Adaptor::sendCrashLog()
{
    // Reads and raises the flag in one step, so of several clients created at once a single one
    // goes on.
    if (uploadingCrash.exchange(true))
        return;

    // Decided by the presence of the property, not by its text; the placeholder stands in only
    // when there is no "email" at all.
    const auto email = userTreeHasEmail() ? getUserEmail() : juce::String(notLoggedInEmail);
    const auto request = endpoint("crashlogs/report_crash/")
                             .withParameter("product_name", "API")
                             .withParameter("version", "1")
                             .withParameter("OS", systemName())
                             .withParameter("user_email", email);

    // Sent from the message thread, as a message of its own; a client gone by then leaves the log
    // for the next process.
    juce::MessageManager::callAsync([client = juce::WeakReference<API_Adaptor>(this), request]
                                    {
                                        if (client == nullptr)
                                            return;
                                        // Runs on the message thread, which waits until send()
                                        // returns. The result is not looked at, and the log is
                                        // deleted after this one attempt.
                                        const auto log = crashLogFile();
                                        const auto withLog = request.withFileToUpload("crash_file", log, "text/plain");
                                        send({withLog, true, crashUploadTimeoutMs, 0, maxReplyBytes});
                                        log.deleteFile(); });
}

void API_Adaptor::pingUsageStats(const juce::String& productName, double version)
{
    // Raised before the request is queued, so a ping that fails is not repeated in this process.
    if (pinged.exchange(true))
        return;

    // The version is written with two decimals: 1.5 goes out as "1.50".
    const auto request = endpoint("usage/start_session/")
                             .withParameter("user_email", getUserEmail())
                             .withParameter("product_name", productName)
                             .withParameter("version", juce::String(version, 2))
                             .withParameter("OS", systemName())
                             .withParameter("region", juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getDisplayLanguage());
    // Queued, so the caller does not wait for the service.
    addRequest(request, API_CALL);
}
