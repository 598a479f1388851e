#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

// An in-memory stereo clip. Loading (on the "Clip Loader" thread, or on the caller's) brings the
// file to the engine's rate and gives its ends 10 ms fades; an RMS figure per block feeds the
// overview. It writes WAV, AIFF or FLAC and keeps its file's path in a scene. New content or a
// new overview sends a change message.
//
// Threads: the loader thread holds the buffer lock for a whole load; the RMS cache and saving take
// it too, so none of this is for the audio thread. The loading flag and the progress are atomics
// that any thread may read. clear() stops the loader before it takes the lock.
class AudioClip : public juce::ChangeBroadcaster, public juce::Thread
{
public:
    AudioClip();
    explicit AudioClip(juce::File file);
    ~AudioClip() override;

    bool loadFileToClip(const juce::File& file, bool synchronous);
    bool loadFileToClip(juce::String path);
    void loadToBuffer();
    void run() override;

    void saveClipToFile(juce::File file);
    void setBuffer(juce::AudioBuffer<float>& buffer);
    void clear();
    void addFades();

    void buildCachedArray(float blockSize);
    void rebuildCacheRegion(int startSample, int numSamples);
    void refreshFullRMS();
    void clearRMS();
    float getCachedRMS(int sample, int cellSize, int channel);
    void addToArray(float* values, int centre, int count, int span);

    void saveScene(juce::ValueTree tree);
    void loadScene(juce::ValueTree tree);

    // The owner sets the rate the clip is converted to on load. With 0 a load keeps the file's rate.
    void setEngineSampleRate(float rate) noexcept { engineSampleRate = rate; }
    float getEngineSampleRate() const noexcept { return engineSampleRate; }
    // The rate the buffer's samples are at (what a save writes).
    float getBufferSampleRate() const noexcept { return bufferSampleRate; }

    bool isLoading() const noexcept { return loading.load(); }
    float getProgress() const noexcept { return progress.load(); }
    juce::File getFile() const { return file; }
    int getNumSamples() const;
    juce::CriticalSection& getLock() noexcept { return bufferLock; }
    // Read it under getLock().
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return clipBuffer; }
    float getCacheBlockSize() const noexcept { return cacheBlockSize; }
    int getNumCachedCells() const noexcept { return rmsLeft.size(); }

    static constexpr int readChunk = 32768;
    static constexpr int writeChunk = 2048;
    static constexpr float fadeMs = 10.0f;
    // The longest clip held in memory (frames); a header promising more is not believed.
    static constexpr juce::int64 maximumFrames = juce::int64(1) << 27;
    // The lowest rate real audio files use (telephone speech). A file below it is refused as
    // unreadable: it is no audio, and its conversion would multiply its length by the ratio of
    // the rates (a kilobyte of FLAC at 1622 Hz held 131072 frames, thirty times that at 48 kHz).
    static constexpr double minimumFileRate = 8000.0;

private:
    void clearLocked();
    float rmsOf(int channel, int start, int numSamples) const;
    void deletePreviewBeside(const juce::File& audioFile) const;

    std::atomic<bool> loading{false};
    juce::AudioBuffer<float> clipBuffer{2, 0};
    juce::CriticalSection bufferLock;
    juce::File file;
    float engineSampleRate = 0.0f;
    float bufferSampleRate = 0.0f;
    float cacheBlockSize = 0.0f;
    juce::Array<float> rmsLeft, rmsRight;
    std::atomic<float> progress{0.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioClip)
};
