#pragma once

#include "framework/StateFiles.h"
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
// (the ".tmp" beside the final file) on its own thread, checks every write, the flush and the final
// size (against Content-Length when the service gave one), and reports through the listener's
// progress and finished like JUCE's task. A body that grows past the length it declared, or past
// the bound of its kind, is stopped there: its partial file is deleted and failure reported, so an
// endless reply cannot fill the disk. A failed download leaves no file. Deleting the task abandons
// the download: the stream is cancelled, the thread waited for, the partial file deleted, and the
// listener hears nothing more.
class DownloadTask : public juce::URL::DownloadTask,
                     private juce::Thread
{
public:
    // Bounds per kind, by the final file: presets are read whole into memory, pictures are only
    // ever shown small, and no pack, clip or installer comes near the last.
    static constexpr juce::int64 maxPresetBytes = StateFiles::maxFileBytes;
    static constexpr juce::int64 maxPictureBytes = 20000000;
    static constexpr juce::int64 maxOtherBytes = (juce::int64) 4 << 30;
    // The bound of the file a download stands for: ".fx" presets, ".png", ".jpg", ".jpeg" and the
    // extensionless user picture ("profile_image", written "profile image") as pictures, anything
    // else as a file.
    static juce::int64 maxBytesFor(const juce::File& finalFile);

    // The file a download of `finalFile` is written into until it ended cleanly.
    static juce::File temporaryFileFor(const juce::File& finalFile) { return finalFile.getSiblingFile(finalFile.getFileName() + ".tmp"); }

    // `downloadFile` is where the bytes go; `finalFile` is the file the download stands for;
    // `maxBytes` the most the body may bring (below 0: the bound of `finalFile`'s kind).
    DownloadTask(std::unique_ptr<juce::WebInputStream> stream, const juce::File& downloadFile, const juce::File& finalFile, juce::URL::DownloadTaskListener* listener,
                 juce::int64 maxBytes = -1);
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
    const juce::int64 maxBytes;
    std::atomic<bool> done{false};
};
} // namespace ovlin::online
