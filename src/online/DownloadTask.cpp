#include "online/DownloadTask.h"

namespace ovlin::online
{
DownloadTask::DownloadTask(std::unique_ptr<juce::WebInputStream> s, const juce::File& downloadFile, const juce::File& finalTarget, juce::URL::DownloadTaskListener* l)
    : juce::Thread("Download"), stream(std::move(s)), finalFile(finalTarget), listener(l)
{
    targetLocation = downloadFile;
    contentLength = stream != nullptr ? stream->getTotalLength() : -1;
}

DownloadTask::~DownloadTask()
{
    signalThreadShouldExit();
    if (stream != nullptr)
    {
        const juce::ScopedLock sl(streamLock);
        stream->cancel();
    }
    // Never killed: the cancelled stream ends the read promptly.
    waitForThreadToExit(-1);
}

bool DownloadTask::streamFailed()
{
    const juce::ScopedLock sl(streamLock);
    return stream->isError();
}

void DownloadTask::run()
{
    bool ok = stream != nullptr;
    juce::int64 written = 0;
    {
        std::unique_ptr<juce::FileOutputStream> out;
        if (ok)
        {
            targetLocation.deleteFile();
            out = std::make_unique<juce::FileOutputStream>(targetLocation);
            ok = out->openedOk();
        }

        juce::HeapBlock<char> buffer(65536);
        while (ok && !threadShouldExit())
        {
            const auto got = stream->read(buffer.get(), 65536);
            if (got < 0 || (got == 0 && streamFailed()))
            {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            if (!out->write(buffer.get(), (size_t) got))
            {
                ok = false;
                break;
            }
            written += got;
            downloaded = written;
            if (listener != nullptr)
                listener->progress(this, written, contentLength > 0 ? contentLength : 0);
        }
        if (ok && !threadShouldExit())
        {
            out->flush();
            ok = out->getStatus().wasOk() && !streamFailed();
            if (contentLength >= 0 && written != contentLength)
                ok = false;
        }
    }

    httpCode = stream != nullptr ? stream->getStatusCode() : 0;
    error = !ok;
    if (threadShouldExit())
    {
        // Abandoned: nothing half-written stays, and nobody is told.
        targetLocation.deleteFile();
        finished = true;
        done.store(true);
        return;
    }
    finished = true;
    if (listener != nullptr)
        listener->finished(this, ok);
    // Raised only now, so that whoever waits for the end sees the reply already stored.
    done.store(true);
}
} // namespace ovlin::online
