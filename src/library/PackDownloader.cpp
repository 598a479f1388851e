/*
 * Works through one pack's presets in turn: start copies the pack's data, run looks up each name
 * and queues its transfers, and changeListenerCallback follows up finished sample downloads. The
 * copies change only while the thread is stopped, so run reads them without a lock.
 */
#include "library/PackDownloader.h"

#include "framework/ThreadStop.h"
#include "library/LibraryManager.h"

namespace
{
constexpr const char* sampleSuffix = "_sample.flac";
} // namespace

PackDownloader::PackDownloader(LibraryManager* owner) : juce::Thread("Pack Downloader"), manager(owner)
{
    apiAdaptor.addChangeListener(this);
    apiAdaptor.setSynchronousCancellation(&callCancellation);
}

PackDownloader::~PackDownloader()
{
    // The thread must end first, because run still uses the client and its cancellation.
    stop();
    apiAdaptor.setSynchronousCancellation(nullptr);
    apiAdaptor.removeChangeListener(this);
    packTree = {};
}

void PackDownloader::start(juce::ValueTree pack)
{
    stop();
    packTree = pack;
    // An invalid pack therefore just ends the previous run.
    if (!pack.isValid())
        return;
    {
        const juce::ScopedLock sl(manager->libraryLock);
        product = pack.getProperty("plugin").toString();
        packId = (int) pack.getProperty("id", -1);
        presets = pack.getChildWithName("presets").createCopy();
    }
    runningId = packId;
    progress = 0.0f;
    // Stopping the previous run may have left the cancellation set, which would abort the new
    // run's lookups.
    callCancellation.reset();
    startThread();
}

void PackDownloader::stop()
{
    if (!isThreadRunning())
        return;
    ovlin::threads::stopAndWait(*this);
    apiAdaptor.reset();
}

bool PackDownloader::isRunningPack(int id) const
{
    // runningId keeps its last value after a run ends, so the id alone proves nothing.
    return isThreadRunning() && runningId.load() == id;
}

int PackDownloader::outstanding()
{
    return apiAdaptor.getNumQueuedRequests() + apiAdaptor.getNumActiveDownloads();
}

template <typename Condition>
bool PackDownloader::waitWhile(Condition busy)
{
    // The condition is tested before the first wait, so nothing is delayed when there is room.
    while (busy())
    {
        wait(pollMs);
        if (threadShouldExit())
        {
            apiAdaptor.reset();
            return false;
        }
    }
    return true;
}

void PackDownloader::run()
{
    const int n = presets.getNumChildren();
    for (int i = 0; i < n; ++i)
    {
        // Four presets give 0, 0.25, 0.5 and 0.75; the value stays below 1 even after the last.
        progress = (float) i / (float) n;
        if (threadShouldExit())
        {
            apiAdaptor.reset();
            return;
        }

        const auto name = presets.getChild(i).getProperty("name").toString();
        if (name.isEmpty())
            continue;
        const auto reply = apiAdaptor.getPreset(product, name, true);
        const auto list = reply.tree.getChild(0);
        // The reply holds either a list of rows, of which the first counts, or the row itself. An
        // empty reply gives an invalid tree, which the next check skips.
        const auto row = list.getNumChildren() > 0 ? list.getChild(0) : list;
        // A preset of the same name in another pack is passed over.
        if (row.isValid() && row.hasProperty("pack_id") && (int) row.getProperty("pack_id") == packId)
        {
            apiAdaptor.downloadPreset(name, product, row.getProperty("pack").toString());
            apiAdaptor.downloadAudio((int) row.getProperty("asset_id", -1), {}, false);
        }

        if (!waitWhile([this]
                       { return outstanding() > maxOutstanding; }))
            return;
    }

    // The backlog drains before the pack counts as done.
    if (!waitWhile([this]
                   { return apiAdaptor.getNumActiveDownloads() > 0 || outstanding() > maxOutstanding; }))
        return;
    // Reached only by a run that was not stopped.
    manager->sendChangeMessage();
}

void PackDownloader::changeListenerCallback(juce::ChangeBroadcaster*)
{
    if (apiAdaptor.getResponses().size() >= 10)
        apiAdaptor.removeOldResponses();
    const auto replies = apiAdaptor.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        if (!reply.url.toString(false).startsWith("file"))
            continue;
        const auto fileName = juce::File::createFileWithoutCheckingPath(reply.body).getFileName();
        // "Kick_sample.flac" loses its last 12 characters and asks for the preset "Kick".
        if (fileName.endsWith(sampleSuffix))
            apiAdaptor.downloadPreset(fileName.dropLastCharacters((int) strlen(sampleSuffix)), "SFZ", "User");
    }
}
