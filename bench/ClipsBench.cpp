/*
 * Times the resamplers, the skip fader and the synthesiser on noise and plain sine voices. Each
 * Register object at namespace scope adds its row during static construction, but the row's
 * buffers and readers are function-local statics, built when the row first runs. The harness's
 * warm-up call therefore pays for the setup, and read positions carry on from one repetition to
 * the next. Within a run, forEachBlock cuts the units into blocks, and the row's own block
 * function or lambda processes one block and then moves its position forward.
 */
#include "Bench.h"

#include "dsp/clips/LiveResampler.h"
#include "dsp/clips/QM_Synthesiser.h"
#include "dsp/clips/SimpleResampler.h"
#include "dsp/clips/SkipFader.h"
#include "dsp/clips/SlideManager.h"

#include <cmath>

// Units are stereo sample frames at 48 kHz in blocks of 512; the mono resampler counts one
// instance per channel.
namespace
{
constexpr int blockSize = 512;
constexpr double benchRate = 48000.0;
constexpr int circularLength = 96000; // two seconds

template <typename Fn>
void forEachBlock(long numUnits, Fn&& fn)
{
    // The lengths passed to fn add up to numUnits: 1200 units give 512, 512 and 176. No block is
    // longer than blockSize, which is what the output buffers are sized for. The rows here ask for
    // 1 << 18 units, so a timed run is 512 full blocks and the warm-up 64.
    for (long done = 0; done < numUnits; done += blockSize)
        fn((int) std::min<long>(blockSize, numUnits - done));
}

std::vector<float> noiseOf(int n, int seed)
{
    // A fixed seed gives the same samples in each run of the program, so figures from two runs are
    // comparable. nextFloat covers 0 to 1, which is stretched to -1 to 1.
    juce::Random r(seed);
    std::vector<float> v((size_t) n);
    for (auto& x : v)
        x = r.nextFloat() * 2.0f - 1.0f;
    return v;
}

// Two channels of the vibrato's circular-buffer read: the speed sweeps 0.9 ... 1.1 like an LFO.
struct CircularRead
{
    // A fixedSpeed of zero selects the sweep; another value fills the whole sweep table with that
    // speed, so block() takes the same path in both cases.
    explicit CircularRead(bool filters, float fixedSpeed = 0.0f)
        : speed(fixedSpeed)
    {
        for (int c = 0; c < 2; ++c)
        {
            // Seeds 3 and 4, so the two channels read different noise.
            buffers[c] = noiseOf(circularLength, 3 + c);
            readers[c].filtersEnabled = filters;
            readers[c].reset(0.0f);
        }
        speeds.resize(blockSize);
        out.resize(blockSize);
        // One period of the sweep, laid out beforehand so that the row times the reads alone.
        for (int i = 0; i < sweepLength; ++i)
            sweep[(size_t) i] = speed != 0.0f ? speed : 1.0f + 0.1f * (float) std::sin(juce::MathConstants<double>::twoPi * i / sweepLength);
    }

    // Reads one block of both channels. len must not exceed blockSize, because out keeps the size
    // it got in the constructor.
    void block(int len)
    {
        // resample is passed no length, so the size of this array is what tells it how many
        // samples to make. It also has to be set before setUnchecked, which does no bounds check.
        speeds.resize(len);
        for (int i = 0; i < len; ++i)
        {
            speeds.setUnchecked(i, sweep[(size_t) sweepIndex]);
            sweepIndex = (sweepIndex + 1) % sweepLength;
        }
        double travelled = 0.0;
        // Both channels start from the same position and follow the same speeds, so position may
        // move only after the loop; moving it inside would start the second channel one block
        // ahead. They also share out, as the samples themselves are not used.
        for (int c = 0; c < 2; ++c)
            travelled = readers[c].resample(out.data(), buffers[c].data(), circularLength, position, speeds, true);
        position = (float) std::fmod(position + travelled, (double) circularLength);
    }

    SimpleResampler readers[2];
    std::vector<float> buffers[2];
    juce::Array<float> speeds;
    std::vector<float> out;
    float position = 1000.0f, speed;
    static constexpr int sweepLength = 9600; // a 5 Hz vibrato
    std::vector<float> sweep = std::vector<float>(sweepLength);
    int sweepIndex = 0;
};

ovlin::bench::Register resampleSweepRow{{"SimpleResampler::resample, vibrato sweep, filters off (per stereo sample)", [](long n)
                                         {
                                             static CircularRead read(false);
                                             forEachBlock(n, [](int len)
                                                          { read.block(len); });
                                         },
                                         benchRate, 1 << 18}};

// Differs from the row above in the filter flag alone, so the two figures can be compared
// directly. It has its own static reader, so neither row disturbs the other's position.
ovlin::bench::Register resampleSweepFilteredRow{{"SimpleResampler::resample, vibrato sweep, filters on (per stereo sample)", [](long n)
                                                 {
                                                     static CircularRead read(true);
                                                     forEachBlock(n, [](int len)
                                                                  { read.block(len); });
                                                 },
                                                 benchRate, 1 << 18}};

// The sweep table holds 2.0 throughout here, so the speed never varies within the row.
ovlin::bench::Register resampleDoubleRow{{"SimpleResampler::resample, speed 2, filters on (per stereo sample)", [](long n)
                                          {
                                              static CircularRead read(true, 2.0f);
                                              forEachBlock(n, [](int len)
                                                           { read.block(len); });
                                          },
                                          benchRate, 1 << 18}};

// The clip loader's conversion, counted per output frame at 48 kHz.
ovlin::bench::Register constantRateRow{{"SimpleResampler::resampleConstantRate 44.1 -> 48 kHz (per stereo sample)", [](long n)
                                        {
                                            static const auto source = noiseOf(44100, 7);
                                            static SimpleResampler readers[2];
                                            static std::vector<float> out(blockSize);
                                            // Counted in source frames and kept as a double, so
                                            // that the fractional steps add up without float
                                            // rounding; it is narrowed only for the call.
                                            static double position = 0.0;
                                            forEachBlock(n, [](int len)
                                                         {
                                                             for (auto& r : readers)
                                                                 r.resampleConstantRate(out.data(), source.data(), 44100, (float) position, len, 44100.0f / 48000.0f, true);
                                                             // A full block of 512 output frames uses 512 * 44100
                                                             // / 48000 = 470.4 source frames. The position wraps
                                                             // at 44100, the length of the source, after both
                                                             // readers have used it.
                                                             position = std::fmod(position + len * 44100.0 / 48000.0, 44100.0); });
                                        },
                                        benchRate, 1 << 18}};

// Two seconds of stereo noise with a LiveResampler to read it. block() serves the three
// constant-speed rows; the circular row borrows grain, out and resampler but keeps its own
// position, and the skip fader row borrows only grain.
struct LiveRead
{
    explicit LiveRead(float s)
        : speed(s), grain(2, circularLength), out(2, blockSize)
    {
        const auto l = noiseOf(circularLength, 11), r = noiseOf(circularLength, 12);
        for (int k = 0; k < circularLength; ++k)
        {
            grain.setSample(0, k, l[(size_t) k]);
            grain.setSample(1, k, r[(size_t) k]);
        }
        resampler.prepareToPlay((int) benchRate);
        speeds.resize(blockSize);
    }

    // The stutter effect's way: a span from the grain starting at the read position's integer part.
    void block(int len)
    {
        speeds.resize(len);
        for (int i = 0; i < len; ++i)
            speeds.setUnchecked(i, speed);
        // Starts again from the beginning before the span could pass the end of the grain. The
        // span below ends less than two frames after readPosition + speed * len, so a margin of
        // four keeps it inside.
        if (readPosition + speed * len + 4 >= circularLength)
            readPosition = 0.0;
        const int first = (int) readPosition;
        const float fraction = (float) (readPosition - first);
        // The distance travelled, rounded up, plus one frame. At speed 0.5 a full block from a
        // whole position travels 256 frames and gets a span of 257; at speed 2 it travels 1024 and
        // gets 1025.
        const int length = (int) std::ceil(fraction + speed * len) + 1;
        // Both AudioBuffers here refer to existing memory, so no samples are copied. The span
        // already begins at first, which is why only the fraction is handed over as the start
        // position.
        juce::AudioBuffer<float> span(grain.getArrayOfWritePointers(), 2, first, length);
        juce::AudioBuffer<float> view(out.getArrayOfWritePointers(), 2, len);
        view.clear();
        resampler.resample_Using_Freq_Array(&span, view, speeds, fraction, 0.0f);
        readPosition += speed * len;
    }

    float speed;
    juce::AudioBuffer<float> grain, out;
    LiveResampler resampler;
    juce::Array<float> speeds;
    double readPosition = 0.0;
};

ovlin::bench::Register liveHalfRow{{"LiveResampler::resample_Using_Freq_Array, speed 0.5 (per stereo sample)", [](long n)
                                    {
                                        static LiveRead read(0.5f);
                                        forEachBlock(n, [](int len)
                                                     { read.block(len); });
                                    },
                                    benchRate, 1 << 18}};

ovlin::bench::Register liveUnityRow{{"LiveResampler::resample_Using_Freq_Array, speed 1 (per stereo sample)", [](long n)
                                     {
                                         static LiveRead read(1.0f);
                                         forEachBlock(n, [](int len)
                                                      { read.block(len); });
                                     },
                                     benchRate, 1 << 18}};

// Each full block moves 1024 frames, so the read goes back to the start of the grain after 93
// blocks.
ovlin::bench::Register liveDoubleRow{{"LiveResampler::resample_Using_Freq_Array, speed 2 (per stereo sample)", [](long n)
                                      {
                                          static LiveRead read(2.0f);
                                          forEachBlock(n, [](int len)
                                                       { read.block(len); });
                                      },
                                      benchRate, 1 << 18}};

ovlin::bench::Register liveCircularRow{{"LiveResampler::resampleFromCircularBuffer (per stereo sample)", [](long n)
                                        {
                                            // block() is not called in this row, so the speed
                                            // given here plays no part; the speeds come from the
                                            // array of 1.01 below.
                                            static LiveRead read(1.0f);
                                            static std::vector<float> speeds(blockSize, 1.01f);
                                            static float position = 0.0f;
                                            forEachBlock(n, [](int len)
                                                         {
                                                             juce::AudioBuffer<float> view(read.out.getArrayOfWritePointers(), 2, len);
                                                             read.resampler.resampleFromCircularBuffer(read.grain, view, speeds.data(), position, len);
                                                             // A full block advances 517.12 frames. The last
                                                             // block before the wrap starts less than that from
                                                             // the end of the grain, so reading across the end is
                                                             // part of what is timed.
                                                             position = std::fmod(position + 1.01f * (float) len, (float) circularLength); });
                                        },
                                        benchRate, 1 << 18}};

// Four tails overlap all the time: a new one every quarter of the 50 ms fade.
ovlin::bench::Register skipFaderRow{{"SkipFader::processFades, four overlapping tails (per stereo sample)", [](long n)
                                     {
                                         static LiveRead source(1.0f);
                                         static SkipFader fader = []
                                         {
                                             SkipFader f;
                                             f.setFadeLength(2400);
                                             return f;
                                         }();
                                         static juce::AudioBuffer<float> block(2, blockSize);
                                         static long done = 0;
                                         forEachBlock(n, [](int len)
                                                      {
                                                          const int quarter = fader.getFadeLength() / 4;
                                                          // The integer divisions differ when this block
                                                          // crosses a multiple of quarter. With a quarter of
                                                          // 600, the block from 0 to 512 adds nothing and the
                                                          // one from 512 to 1024 adds a tail; a block of 512
                                                          // can cross at most one multiple. Start positions
                                                          // run from 1000 to 50999, well inside the 96000
                                                          // frames of the grain.
                                                          if ((done / quarter) != ((done + len) / quarter))
                                                              fader.addFade(1000.0 + (double) (done % 50000), source.grain, 1.0f, 1.0f);
                                                          done += len;
                                                          juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, len);
                                                          fader.processFades(view); });
                                     },
                                     benchRate, 1 << 18}};

// The synthesiser's routing: eight light sine voices, a chord released and the next one gliding in.
class BenchVoice : public QM_SynthVoice
{
public:
    // Restores full gain, since the voice may have faded out on its previous note. The phase is
    // left where it was, so the sine continues without a jump.
    void noteStarted() override
    {
        gain = 1.0f;
        releasing = false;
    }
    // With a tail, this only sets the flag; renderNextBlock fades the voice and clears the note
    // itself. Without one, the note is cleared at once.
    void noteStopped(bool allowTailOff) override
    {
        if (allowTailOff)
            releasing = true;
        else
            clearCurrentNote();
    }
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
    void setLegato(float, float) override {}
    void setChordGlide(float, float target) override { glideTarget = target; }

    void renderNextBlock(juce::AudioBuffer<float>& out, int start, int num) override
    {
        // Phase step in radians per sample: note 69 is 440 Hz, which at 48 kHz gives about 0.0576.
        // The sample rate must be set before the first block, as it is the divisor.
        const float step = (float) (juce::MathConstants<double>::twoPi * 440.0 * std::pow(2.0, (getCurrentlyPlayingNote().initialNote - 69) / 12.0) / getSampleRate());
        for (int k = start; k < start + num; ++k)
        {
            const float x = 0.05f * gain * std::sin(phase);
            phase = std::fmod(phase + step, juce::MathConstants<float>::twoPi);
            out.addSample(0, k, x);
            out.addSample(1, k, x);
            // The gain shrinks only while releasing, because the second half of the test is
            // skipped otherwise. From 1.0 it falls below 0.001 after about 13800 samples, some 27
            // blocks of 512.
            if (releasing && (gain *= 0.9995f) < 1.0e-3f)
            {
                // The voice can end in the middle of a block; returning at once leaves the
                // remaining samples untouched and clears the note only once.
                clearCurrentNote();
                return;
            }
        }
    }

    float gain = 1.0f, phase = 0.0f, glideTarget = 0.0f;
    bool releasing = false;
};

// Stands in for the processor that owns the synthesiser: it answers the glide and polyphony
// questions with constants and hands out its own instrument and slide manager. Two chords of four
// notes alternate, each prepared as MIDI buffers so that block() builds no messages while it is
// timed.
class BenchSynth : public QM_SynthAP
{
public:
    BenchSynth()
    {
        instrument.enableLegacyMode();
        // Eight voices are enough for both chords at once: a release begins 16 blocks before the
        // next chord and lasts about 27 blocks, so four fading voices overlap four new ones for
        // roughly 11 blocks.
        for (int i = 0; i < 8; ++i)
            synth.addVoice(new BenchVoice());
        synth.setCurrentPlaybackSampleRate(benchRate);
        slides.synthesiser = &synth;
        const int chords[2][4] = {{48, 55, 60, 64}, {50, 57, 62, 65}};
        for (int c = 0; c < 2; ++c)
            for (int n : chords[c])
            {
                on[c].addEvent(juce::MidiMessage::noteOn(1, n, (juce::uint8) 100), 0);
                off[c].addEvent(juce::MidiMessage::noteOff(1, n), 0);
            }
    }

    bool isPolyphonic() const override { return true; }
    float getGlide() const override { return 0.5f; }
    float getMasterBend() const override { return bend; }
    void setMasterBend(float b) override { bend = b; }
    juce::MPEInstrument& getMPEInstrument() override { return instrument; }
    SlideManager& getSlideManager() override { return slides; }

    // A chord every 32 blocks; its release 16 blocks later; the next chord glides out of it.
    void block(int len)
    {
        juce::AudioBuffer<float> view(out.getArrayOfWritePointers(), 2, len);
        // The voices add their samples to the buffer, so the previous block has to be wiped first.
        view.clear();
        const int phaseInCycle = (int) (counter % 32);
        const int chord = (int) ((counter / 32) % 2);
        // For example, counter 48 gives phase 16 and chord 1, so the second chord is released;
        // counter 64 starts the first chord again. Blocks between these points get the empty
        // buffer.
        auto& midi = phaseInCycle == 0 ? on[chord] : (phaseInCycle == 16 ? off[chord] : none);
        synth.renderNextBlock(view, midi, 0, len);
        // Milliseconds covered by this block, about 10.67 for 512 samples.
        slides.moveTimer((float) (len * 1000.0 / benchRate));
        ++counter;
    }

    QM_MPEInstrument instrument;
    SlideManager slides;
    // Declared after instrument and slides, because members are built in this order: both exist
    // when synth receives this, and both outlive it on destruction.
    QM_Synthesiser synth{this};
    juce::MidiBuffer on[2], off[2], none;
    juce::AudioBuffer<float> out{2, blockSize};
    float bend = 0.5f;
    long counter = 0;
};

// A timed run is 512 blocks, or 16 chords, and the warm-up is 64 blocks, or two. Each repetition
// therefore starts at the beginning of the same two-chord cycle and times the same sequence of
// events.
ovlin::bench::Register synthRow{{"QM_Synthesiser, eight voices through chord glides (per stereo sample)", [](long n)
                                 {
                                     static BenchSynth synth;
                                     forEachBlock(n, [](int len)
                                                  { synth.block(len); });
                                 },
                                 benchRate, 1 << 18}};
} // namespace
