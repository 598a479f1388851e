#pragma once

#include "online/Transport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace ovlin::online
{
// The client's own download task, in place of juce::URL::downloadToFile, whose task in JUCE 7.0.5
// connects with no time-out of its own and no low-speed limit (a stalled server holds its thread
// for ever), writes whatever the status (a 404 page would replace a good preset) and never checks
// the final flush (a full disk could report success with a cut file).
//
// It gets a stream that is already connected with a 2xx status, writes it into its download file
// on its own thread, checks every write, the flush and the final size (against Content-Length when
// the service gave one), and reports through the listener's progress and finished like JUCE's
// task. Deleting it abandons the download: the stream is cancelled, the thread waited for, the
// partial file deleted, and the listener hears nothing more.
class DownloadTask : public juce::URL::DownloadTask,
                     private juce::Thread
{
public:
    // `downloadFile` is where the bytes go (a ".tmp" or the final file); `finalFile` is the file
    // the download stands for.
    DownloadTask(std::unique_ptr<juce::WebInputStream> stream, const juce::File& downloadFile, const juce::File& finalFile, juce::URL::DownloadTaskListener* listener);
    ~DownloadTask() override;

    void start() { startThread(); }
    bool isDone() const noexcept { return done.load(); }
    juce::File getFinalFile() const { return finalFile; }
    juce::File getDownloadFile() const { return targetLocation; }
    bool matches(const juce::File& file) const { return file == juce::File() || file == targetLocation || file == finalFile; }

private:
    void run() override;
    // JUCE 7.0.5's curl stream reads its handle without a lock in isError while cancel clears
    // it from another thread: both are called under streamLock.
    bool streamFailed();

    juce::CriticalSection streamLock;

    std::unique_ptr<juce::WebInputStream> stream;
    const juce::File finalFile;
    juce::URL::DownloadTaskListener* const listener;
    std::atomic<bool> done{false};
};
} // namespace ovlin::online
