#include "online/DownloadTask.h"
#include "framework/ThreadStop.h"

namespace ovlin::online
{
juce::int64 DownloadTask::maxBytesFor(const juce::File& file)
{
    const auto ext = file.getFileExtension();
    if (ext.equalsIgnoreCase(".fx"))
        return maxPresetBytes;
    const auto name = file.getFileName();
    if (ext.equalsIgnoreCase(".png") || ext.equalsIgnoreCase(".jpg") || ext.equalsIgnoreCase(".jpeg") || name == "profile_image" || name == "profile image")
        return maxPictureBytes;
    return maxOtherBytes;
}

DownloadTask::DownloadTask(std::unique_ptr<juce::WebInputStream> s, const juce::File& downloadFile, const juce::File& finalTarget, juce::URL::DownloadTaskListener* l,
                           juce::int64 bound)
    : juce::Thread("Download"), stream(std::move(s)), finalFile(finalTarget), listener(l), maxBytes(bound >= 0 ? bound : maxBytesFor(finalTarget))
{
    targetLocation = downloadFile;
    contentLength = stream != nullptr ? stream->getTotalLength() : -1;
}

DownloadTask::~DownloadTask()
{
    ovlin::threads::signalStop(*this);
    if (stream != nullptr)
    {
        const juce::ScopedLock sl(streamLock);
        stream->cancel();
    }
    // Never killed: the cancelled stream ends the read promptly.
    ovlin::threads::waitUntilStopped(*this);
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
    // A body may bring no more than it declared, and never more than its kind's bound; one that
    // declares more than the bound is refused before a byte is written.
    const auto limit = contentLength >= 0 ? juce::jmin(contentLength, maxBytes) : maxBytes;
    if (contentLength > maxBytes)
        ok = false;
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
            if (got > limit - written)
            {
                ok = false;
                break;
            }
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
    // Whatever went wrong, nothing half-written stays.
    if (!ok || threadShouldExit())
        targetLocation.deleteFile();
    if (threadShouldExit())
    {
        // Abandoned: nobody is told.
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
