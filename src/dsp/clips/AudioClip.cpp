/*
 * Holds a stereo clip in memory: loading decodes a file, converts it to the engine's rate, fades
 * its ends and measures it into a cache of RMS cells per channel, which the reading methods
 * average. The clip's own thread does either job, loading or saving, and the `loading` flag, or an
 * empty buffer, tells run() to load. `bufferLock` guards the buffer and the cells; it is
 * re-entrant, so methods that hold it call others that take it. Whoever changes `file` stops the
 * thread first, and `loading` must be lowered before the cache can be built.
 */
#include "dsp/clips/AudioClip.h"

#include "dsp/clips/AudioClipLength.h"
#include "dsp/clips/BoundedFileStream.h"
#include "dsp/clips/SimpleResampler.h"
#include "framework/SharedDefinitions.h"
#include "framework/ThreadStop.h"
#include "online/CleanFilePath.h"

#include <cmath>

namespace
{
// Asks the thread that is running the code, which for a synchronous load is the caller's and not
// the clip's. A thread that JUCE did not start, such as the message thread, has no such object, so
// a load there runs to its end.
bool exitRequested()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

// Frames a reader can really deliver: never more than its file's data holds (a small compressed
// file may declare hours, which the reader would give as silence), and every file is held to the
// clip's maximum by the caller.
juce::int64 believableLength(const juce::AudioFormatReader& reader, const juce::File& file)
{
    return AudioClipLength::framesTheDataCanHold(reader, file);
}
} // namespace

AudioClip::AudioClip()
    : juce::Thread("Clip Loader")
{
}

AudioClip::AudioClip(juce::File fileToLoad)
    : AudioClip()
{
    // The load runs in the background, so the clip may still be empty when the constructor
    // returns.
    loadFileToClip(fileToLoad, false);
}

AudioClip::~AudioClip()
{
    ovlin::threads::stopAndWait(*this);
    removeAllChangeListeners();
}

// A load holds the lock from decoding to its last step, so a call from another thread waits until
// that load ends.
int AudioClip::getNumSamples() const
{
    const juce::ScopedLock sl(bufferLock);
    return clipBuffer.getNumSamples();
}

void AudioClip::deletePreviewBeside(const juce::File& audioFile) const
{
    // Only previews the application downloaded itself: a user's own folder may hold a file of
    // that name that is theirs. Downloads store "_" as a space, so both spellings are removed.
    if (!audioFile.isAChildOf(downloadDirectory()) && !audioFile.isAChildOf(factoryDownloadsDir()))
        return;
    // "kick_loop.wav" has the stem "kick_loop", so "kick_loop_p.mp3" and "kick_loop p.mp3" are
    // looked for beside it.
    const auto stem = audioFile.getFileNameWithoutExtension();
    for (const auto& name : {stem + "_p.mp3", stem + " p.mp3"})
    {
        const auto preview = audioFile.getSiblingFile(name);
        if (preview.existsAsFile())
            preview.deleteFile();
    }
}

bool AudioClip::loadFileToClip(const juce::File& fileToLoad, bool synchronous)
{
    loading = true;
    progress = 0.0f;

    // The current file is not read again. clearLocked() resets `file`, which is what lets the same
    // path load once more after a clear.
    if (fileToLoad == file)
    {
        loading = false;
        return true;
    }

    if (!fileToLoad.existsAsFile())
    {
        loading = false;
        clear();
        return false;
    }

    // Reached only when the full file exists, so a missing download does not cost the user its
    // preview.
    deletePreviewBeside(fileToLoad);

    // A load still running for the previous file is interrupted before `file` changes under it;
    // the flag is raised again after it, so that the new run loads instead of saving.
    if (juce::Thread::getCurrentThreadId() != getThreadId())
        ovlin::threads::stopAndWait(*this);
    file = fileToLoad;
    loading = true;
    if (synchronous)
        loadToBuffer();
    else
        startThread();
    // True means that the load was begun, or for a synchronous one has run. A file that turns out
    // to be unreadable shows as an emptied clip, not in this result.
    return true;
}

bool AudioClip::loadFileToClip(juce::String path)
{
    // A relative path names no file (and juce::File refuses to be made from one).
    if (!juce::File::isAbsolutePath(path))
    {
        loading = false;
        clear();
        return false;
    }
    return loadFileToClip(juce::File(path), false);
}

void AudioClip::run()
{
    const bool empty = getNumSamples() == 0;
    if ((loading || empty) && file.existsAsFile())
        loadToBuffer();
    else
        saveClipToFile(file);
    sendChangeMessage();
}

void AudioClip::loadToBuffer()
{
    if (!file.existsAsFile())
    {
        loading = false;
        return;
    }

    loading = true;
    // Held for the whole load, so no other thread that takes the lock sees a half-filled buffer or
    // cells that belong to the old one.
    const juce::ScopedLock sl(bufferLock);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // By content, not by extension: a FLAC written under another name still reads back. A file
    // whose chunks JUCE's readers would trust beyond its bytes is not handed to them.
    auto bounded = std::make_unique<BoundedFileStream>(file);
    // The reader takes ownership of the stream, so a plain pointer is kept to ask it later whether
    // it gave up. Without a reader the stream may already be deleted, hence the reset to null
    // below.
    const BoundedFileStream* stream = bounded.get();
    std::unique_ptr<juce::AudioFormatReader> reader(AudioClipLength::chunksFitTheFile(file) ? formats.createReaderFor(std::move(bounded)) : nullptr);
    if (reader == nullptr)
        stream = nullptr;

    const double fileRate = reader != nullptr ? reader->sampleRate : 0.0;
    const juce::int64 length = reader != nullptr ? believableLength(*reader, file) : 0;
    // With no engine rate set yet the file's own rate is the target, and no conversion takes
    // place.
    const double targetRate = engineSampleRate > 0.0f ? (double) engineSampleRate : fileRate;
    // Rounded up: 1000 frames at 44100 Hz become 1088.4 at 48000 Hz, so 1089. It stays a double
    // until it has been compared with the maximum, because casting a huge value to an integer
    // first would be undefined.
    const double convertedLength = fileRate > 0.0 ? std::ceil(targetRate * (double) length / fileRate) : 0.0;

    // No reader, a rate below real audio's (which the conversion would multiply into many times
    // the frames the file holds), more than a clip can hold, or far more frames than the file's
    // bytes can carry: unreadable, before anything is read.
    if (reader == nullptr || !std::isfinite(fileRate) || fileRate < minimumFileRate || length > maximumFrames || convertedLength > (double) maximumFrames || !AudioClipLength::loadFitsTheFile((juce::int64) convertedLength, file.getSize()))
    {
        loading = false;
        clear();
        return;
    }

    if (length <= 0)
    {
        loading = false;
        return;
    }

    const int numFrames = (int) length;
    clipBuffer.setSize(2, numFrames);
    clipBuffer.clear();

    for (int start = 0; start < numFrames; start += readChunk)
    {
        if (exitRequested())
        {
            loading = false;
            return;
        }
        const int n = std::min(readChunk, numFrames - start);
        if (exitRequested())
        {
            clipBuffer.setSize(2, 0);
            loading = false;
            return;
        }
        // The two flags ask for both sides; a mono file is copied to left and right, and channels
        // beyond the second are dropped.
        reader->read(&clipBuffer, start, n, start, true, true);
        // Reading counts as the first 60 percent: half the frames read gives 0.3. Conversion,
        // fades and the end then set 0.85, 0.95 and 1.
        progress = (float) (start + n) / (float) numFrames * 0.6f;
        if (stream->hasGivenUp())
        {
            // A decoder sent round for ever by a damaged file: nothing of it is kept.
            loading = false;
            clear();
            return;
        }
    }

    // Set before the fades, which derive their length from it, and replaced below once the frames
    // are converted.
    bufferSampleRate = (float) fileRate;
    if (targetRate != fileRate)
    {
        juce::AudioBuffer<float> copy;
        // The conversion needs the original frames while it writes the resized buffer, so both are
        // in memory for a while.
        copy.makeCopyOf(clipBuffer);
        const int newLength = (int) convertedLength;
        clipBuffer.setSize(2, newLength);
        clipBuffer.clear();
        // In chunks, so that a stop request ends a long conversion promptly.
        const double speed = (double) copy.getNumSamples() / (double) newLength;
        // `speed` is input frames per output frame, 1000 / 1089 or about 0.918 in the example
        // above. Taking it from the rounded length makes the output span the whole input.
        for (int c = 0; c < 2; ++c)
        {
            // A new one for each channel, so that the left side's last frames do not run into the
            // right side's first.
            SimpleResampler resampler;
            resampler.reset(0.0f);
            if (!resampler.convertWhole(clipBuffer.getWritePointer(c), copy.getReadPointer(c), copy.getNumSamples(), newLength, speed, []
                                        { return !exitRequested(); }))
            {
                // A stopped conversion leaves one side unfinished, so the buffer is emptied rather
                // than kept.
                clipBuffer.setSize(2, 0);
                loading = false;
                return;
            }
        }
        bufferSampleRate = (float) targetRate;
        progress = 0.85f;
    }

    // After the conversion, so that the fade is measured at the final rate, and before the cache,
    // so that the cells measure the faded frames.
    addFades();
    progress = 0.95f;
    // Must come before buildCachedArray(), which returns at once while a load is running.
    loading = false;
    progress = 1.0f;

    // Keeps the cell size in use before. After a clear it is 0 and nothing is built here; the
    // first getCachedRMS() then chooses a size.
    buildCachedArray(cacheBlockSize);
    sendChangeMessage();
}

void AudioClip::saveClipToFile(juce::File target)
{
    if (target == juce::File())
        return;

    const juce::ScopedLock sl(bufferLock);
    const double rate = bufferSampleRate > 0.0f ? (double) bufferSampleRate : (double) engineSampleRate;
    if (rate <= 0.0)
        return;

    // Written beside the target and moved over it at the end, so that a failed writer or a stop
    // request leaves the old file as it was.
    juce::TemporaryFile temporary(target);
    auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile(), 16384);
    if (!stream->openedOk())
        return;

    std::unique_ptr<juce::AudioFormat> format;
    int bits = 32;
    // The extension picks the format, and any other than WAV or AIFF gets FLAC data: "take.mp3"
    // would hold FLAC.
    if (target.hasFileExtension(".wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else if (target.hasFileExtension(".aif") || target.hasFileExtension(".aiff"))
    {
        // AIFF's writer offers 24 bits at most; asking it for 32 makes no writer at all.
        format = std::make_unique<juce::AiffAudioFormat>();
        bits = 24;
    }
    else
    {
        format = std::make_unique<juce::FlacAudioFormat>();
        bits = 24;
    }

    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(stream.get(), rate, 2, bits, {}, 0));
    // A format that makes no writer has not taken the stream, so it is still deleted here; it may
    // be released only after this test.
    if (writer == nullptr)
        return;
    stream.release(); // the writer owns it now

    const int length = clipBuffer.getNumSamples();
    for (int start = 0; start < length; start += writeChunk)
    {
        if (threadShouldExit())
        {
            // The writer has the temporary file open, so it is closed before the file is deleted.
            writer.reset();
            temporary.deleteTemporaryFile();
            return;
        }
        const int n = std::min(writeChunk, length - start);
        // On a failed write the writer is destroyed before `temporary`, which was declared earlier
        // and deletes its file as it goes.
        if (!writer->writeFromAudioSampleBuffer(clipBuffer, start, n))
            return;
    }

    writer->flush();
    // Destroying the writer completes and closes the file, which must happen before it is moved
    // over the target.
    writer.reset();
    if (temporary.overwriteTargetFileWithTemporary())
        file = target;
}

// Takes the frames as being at the engine's rate and copies them. `file` stays as it was, so a
// later run of the thread saves them to that file.
void AudioClip::setBuffer(juce::AudioBuffer<float>& buffer)
{
    {
        const juce::ScopedLock sl(bufferLock);
        const int length = buffer.getNumSamples();
        // The last argument keeps the allocated memory when it is large enough; the old contents
        // need no keeping, as they are overwritten below.
        clipBuffer.setSize(2, length, false, false, true);
        if (buffer.getNumChannels() == 0)
        {
            clipBuffer.clear();
        }
        else
        {
            // Clips are stereo: a mono buffer plays on both sides.
            for (int c = 0; c < 2; ++c)
                clipBuffer.copyFrom(c, 0, buffer, std::min(c, buffer.getNumChannels() - 1), 0, length);
        }
        bufferSampleRate = engineSampleRate;
        addFades();
    }
    rebuildCacheRegion(0, buffer.getNumSamples());
}

// The caller must hold `bufferLock`. A cell size of 0 marks that there is no cache.
void AudioClip::clearLocked()
{
    clipBuffer.setSize(2, 0);
    cacheBlockSize = 0.0f;
    rmsLeft.clear();
    rmsRight.clear();
    file = juce::File();
    sendChangeMessage();
}

void AudioClip::clear()
{
    // Stopping comes before locking: waiting for the thread with the lock held would hang if the
    // thread were itself waiting for that lock.
    if (juce::Thread::getCurrentThreadId() != getThreadId())
    {
        loading = false;
        ovlin::threads::stopAndWait(*this);
    }
    const juce::ScopedLock sl(bufferLock);
    // On the clip's own thread a raised flag makes this do nothing, which is why loadToBuffer()
    // lowers it before it calls clear().
    if (!loading)
        clearLocked();
}

void AudioClip::addFades()
{
    const juce::ScopedLock sl(bufferLock);
    // Ten milliseconds of the buffer's own rate (the engine rate once converted).
    const int fade = (int) (bufferSampleRate * fadeMs / 1000.0f);
    const int length = clipBuffer.getNumSamples();
    // Both fades must fit without overlapping: at 48000 Hz a fade is 480 frames, so a clip below
    // 960 is left alone. A cleared buffer is silent and needs none.
    if (fade <= 0 || length < 2 * fade || clipBuffer.hasBeenCleared())
        return;

    // A start already at zero on both sides cannot click. Otherwise both sides are faded together,
    // so that the stereo image holds.
    if (clipBuffer.getSample(0, 0) != 0.0f || clipBuffer.getSample(1, 0) != 0.0f)
        for (int c = 0; c < 2; ++c)
        {
            auto* data = clipBuffer.getWritePointer(c);
            for (int i = 0; i < fade; ++i)
                data[i] *= (float) i / (float) fade;
        }

    if (clipBuffer.getSample(0, length - 1) != 0.0f || clipBuffer.getSample(1, length - 1) != 0.0f)
        for (int c = 0; c < 2; ++c)
        {
            auto* data = clipBuffer.getWritePointer(c) + (length - fade);
            for (int i = 0; i < fade; ++i)
                data[i] *= 1.0f - (float) i / (float) fade;
        }
}

// Takes no lock itself; the caller holds it and keeps the range inside the buffer.
float AudioClip::rmsOf(int channel, int start, int numSamples) const
{
    if (numSamples < 1 || clipBuffer.hasBeenCleared())
        return 0.0f;
    return clipBuffer.getRMSLevel(channel, start, numSamples);
}

void AudioClip::buildCachedArray(float blockSize)
{
    // Written as a negation so that NaN is refused too. A size of 0, meaning no cache yet, also
    // ends here.
    if (!(blockSize >= 1.0f) || !std::isfinite(blockSize) || loading)
        return;
    {
        const juce::ScopedLock sl(bufferLock);
        const int length = clipBuffer.getNumSamples();
        if (length == 0)
            return;

        // 1000 frames in blocks of 256 give 1 + 3 = 4 cells, the last of which starts at 768 and
        // is shortened.
        const int cells = 1 + (int) ((float) length / blockSize);
        rmsLeft.resize(cells);
        rmsRight.resize(cells);
        for (int i = 0; (float) i < (float) length / blockSize; ++i)
        {
            const float start = (float) i * blockSize;
            const int cellLength = (float) length <= start + blockSize ? (int) ((float) length - start - 1.0f) : (int) blockSize;
            rmsLeft.set(i, rmsOf(0, (int) start, cellLength));
            rmsRight.set(i, rmsOf(1, (int) start, cellLength));
        }
        cacheBlockSize = blockSize;
    }
    sendChangeMessage();
}

void AudioClip::rebuildCacheRegion(int startSample, int numSamples)
{
    const juce::ScopedLock sl(bufferLock);
    if (cacheBlockSize == 0.0f)
        cacheBlockSize = 512.0f;
    const float block = cacheBlockSize;
    const int length = clipBuffer.getNumSamples();
    if (length == 0)
        return;

    const int cells = (int) ((float) length / block) + 1;
    rmsLeft.resize(cells);
    rmsRight.resize(cells);
    // A negative start counts back from the end: -200 in 1000 frames is 800.
    if (startSample < 0)
        startSample += length;

    const int first = (int) ((float) startSample / block);
    // With blocks of 512, 1024 frames from 1024 on are cells 2 and 3. A region shorter than a
    // block still refreshes one cell.
    const int count = std::max((int) ((float) numSamples / block), 1);
    for (int cell = first; cell < first + count; ++cell)
    {
        if (cell < 0 || cell >= cells)
            continue;
        const int cellStart = (int) ((float) cell * block);
        // When the length is a multiple of the block, the last cell starts at the very end: 1024
        // frames in blocks of 512 give a cell 2 with n = 0, which rmsOf() makes 0.
        const int n = std::min((int) block, length - cellStart);
        const int from = cellStart % length;
        rmsLeft.set(cell, rmsOf(0, from, std::min(n, length - from)));
        rmsRight.set(cell, rmsOf(1, from, std::min(n, length - from)));
    }
}

void AudioClip::refreshFullRMS()
{
    const int length = getNumSamples();
    if (length > 0)
        rebuildCacheRegion(0, length);
    else
        clearRMS();
}

// Keeps the cell size, unlike clearLocked(), so the next rebuild uses the same one. Until then
// getCachedRMS() finds no cells and gives 0.
void AudioClip::clearRMS()
{
    const juce::ScopedLock sl(bufferLock);
    rmsLeft.clear();
    rmsRight.clear();
}

float AudioClip::getCachedRMS(int sample, int cellSize, int channel)
{
    if (loading || cellSize <= 0)
        return 0.0f;

    const juce::ScopedLock sl(bufferLock);
    // Cells coarser than asked for cannot show the detail, so the whole clip is measured again;
    // finer ones are kept and averaged below.
    if (cacheBlockSize > (float) cellSize || cacheBlockSize == 0.0f)
        buildCachedArray((float) cellSize);
    if (cacheBlockSize == 0.0f || sample < 0 || sample > clipBuffer.getNumSamples())
        return 0.0f;

    // Snapped down to a multiple of the cell size, so that positions within one cell give the same
    // value: 1300 with cells of 512 becomes 1024.
    if (cacheBlockSize != (float) cellSize)
        sample -= sample % cellSize;

    // Three cells more than the span are averaged: 1024 frames over cells of 256 give n = 7, and
    // from sample 1024 on these are cells 4 to 10. Past the end cells are missing but the divisor
    // stays, so the value sinks there.
    const float n = (float) cellSize / cacheBlockSize + 3.0f;
    const float c0 = (float) sample / cacheBlockSize;
    const int cells = rmsLeft.size();
    float sum = 0.0f;
    for (int k = 0; (float) k < n && (int) (c0 + (float) k) < cells; ++k)
    {
        const int cell = (int) (c0 + (float) k);
        // -1 mixes both sides, hence half the weight for each.
        if (channel == -1)
            sum += rmsLeft.getUnchecked(cell) / (2.0f * n) + rmsRight.getUnchecked(cell) / (2.0f * n);
        else if (channel == 0)
            sum += rmsLeft.getUnchecked(cell) / n;
        else if (channel == 1)
            sum += rmsRight.getUnchecked(cell) / n;
    }
    return sum;
}

// Adds to what `values` already holds, so several clips can be summed; it must have room for
// `count` floats.
void AudioClip::addToArray(float* values, int centre, int count, int span)
{
    if (values == nullptr || count <= 0)
        return;
    // Whole frames only: a span smaller than the count gives 0, and nothing is added.
    const int step = span / count;
    if (step == 0)
        return;

    const juce::ScopedLock sl(bufferLock);
    if (cacheBlockSize <= 0.0f)
        return;
    const int cells = std::min(rmsLeft.size(), rmsRight.size());
    for (int i = 0; i < count; ++i)
    {
        // Centre 5000, span 1000 and count 10 give a step of 100 and the positions 4500 to 5400.
        const int position = centre - span / 2 + i * step;
        // The cast rounds towards zero, so a position of -100 would land in cell 0; that is why
        // the position itself is tested below.
        const int cell = (int) ((float) position / cacheBlockSize);
        // Outside the cache counts as silence.
        if (position < 0 || cell >= cells)
            continue;
        values[i] += rmsLeft.getUnchecked(cell) * 0.5f + rmsRight.getUnchecked(cell) * 0.5f;
    }
}

void AudioClip::saveScene(juce::ValueTree tree)
{
    if (file.existsAsFile())
    {
        tree.setProperty("path", file.getFullPathName(), nullptr);
        tree.setProperty("fileToLoad", file.getFullPathName(), nullptr);
    }
    else
    {
        // A path that is present but empty makes loadScene() pass over "fileToLoad".
        tree.setProperty("path", juce::String(), nullptr);
    }
}

void AudioClip::loadScene(juce::ValueTree tree)
{
    if (loading)
        return;

    auto resolve = [](const juce::String& text)
    {
        const auto cleaned = cleanFilePath(text);
        // Text that is no absolute path becomes an empty File, which does not exist and so leads
        // to the fallback below.
        return juce::File::isAbsolutePath(cleaned) ? juce::File(cleaned) : juce::File();
    };

    juce::String path = tree.hasProperty("path") ? tree["path"].toString() : tree["fileToLoad"].toString();
    auto target = resolve(path);

    if (!target.existsAsFile())
    {
        const auto child = tree.getChildWithName("AudioClip");
        const auto childPath = child.isValid() ? child["path"].toString() : juce::String();
        if (childPath.isNotEmpty())
        {
            path = childPath;
            target = resolve(path);
        }
    }

    // A scene that names no file leaves the clip as it is, while one that names a missing file
    // empties it.
    if (path.isEmpty())
        return;
    if (target.existsAsFile())
        loadFileToClip(target, false);
    else
        clear();
}
