/*
 * Splits each stereo block into four crossover bands, groups them into three, compresses each
 * group with its own CompressorProcessor and writes their sum back. prepareToPlay_internal must
 * run first, since it sizes the scratch buffers and the alignment rings that processBlock_internal
 * uses. The published parameters are mirrors of the band compressors' own, so the inner processors
 * hold the working values. A parameter change reports the latency at once, or sets a flag when it
 * arrives on the audio thread, and the change callback then reports it.
 */
#include "effects/dynamics/MBandCompressorProcessor.h"

#include "framework/EditorMakers.h"

#include "parameters/AudioThread.h"

namespace
{
// The band parameters each band publishes, as compressor indices, in published order.
constexpr int bandSources[MBandCompressorProcessor::paramsPerBand] = {
    CompressorProcessor::thresholdIndex, CompressorProcessor::ratioIndex, CompressorProcessor::attackIndex, CompressorProcessor::releaseIndex,
    CompressorProcessor::lookaheadIndex, CompressorProcessor::postGainIndex, CompressorProcessor::kneeIndex};
const char* const bandSuffixes[MBandCompressorProcessor::paramsPerBand] = {"Threshold", "Ratio", "Attack", "Release", "Lookahead", "Gain", "Knee"};
const char* const bandNames[MBandCompressorProcessor::numCompBands] = {"Lo", "Mid", "Hi"};
// Sets the length of the alignment rings, as no band can need more delay than the longest
// lookahead.
constexpr double longestAlignMs = CompressorProcessor::maxLookaheadMs;
} // namespace

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    for (auto* p : {&hiComp, &midComp, &loComp})
        p->loadDefaultPresetOnPrepare = false;
    crossover.loadDefaultPresetOnPrepare = false;

    // Each mirror is made under its published name: the saved state keys parameters by their
    // identifiers, which the three bands' own names would repeat.
    for (int band = 0; band < numCompBands; ++band)
    {
        auto& comp = getBandCompressor(band);
        const auto name = juce::String(bandNames[band]) + " Mix";
        addMidiParam(std::make_unique<MidiParam>(name, *comp.getMidiParam(CompressorProcessor::mixIndex)))->setName(name);
    }
    for (int band = 0; band < numCompBands; ++band)
    {
        auto& comp = getBandCompressor(band);
        // The order of these loops fixes the published indices: band * 7 + k + 3, so "Mid Attack"
        // is 1 * 7 + 2 + 3 = 12. The editor finds its parameters by these numbers.
        for (int k = 0; k < paramsPerBand; ++k)
        {
            const auto name = juce::String(bandNames[band]) + " " + bandSuffixes[k];
            addMidiParam(std::make_unique<MidiParam>(name, *comp.getMidiParam(bandSources[k])))->setName(name);
        }
    }
    initParams();
    addChangeListener(this);
    // The scope is declared ahead of the compressors and the crossover, so it exists while they
    // are constructed, and it ends here once the mirrors are registered.
    constructionScope.reset();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    shutdown();
    removeChangeListener(this);
}

CompressorProcessor& MBandCompressorProcessor::getBandCompressor(int band) noexcept
{
    // Out-of-range bands fall to the nearest end: -1 gives the low compressor, 5 the high one.
    return band <= 0 ? loComp : (band == 1 ? midComp : hiComp);
}

const juce::String MBandCompressorProcessor::getName() const
{
    return "Multiband Compressor";
}

void MBandCompressorProcessor::releaseResources()
{
}

void MBandCompressorProcessor::loadScene(juce::ValueTree)
{
}

void MBandCompressorProcessor::saveScene(juce::ValueTree)
{
}

void MBandCompressorProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    hiComp.setPlayHead(newPlayHead);
    midComp.setPlayHead(newPlayHead);
    loComp.setPlayHead(newPlayHead);
    crossover.setPlayHead(newPlayHead);
}

int MBandCompressorProcessor::getLargestLookaheadSamples() const noexcept
{
    int largest = 0;
    for (const auto* comp : {&loComp, &midComp, &hiComp})
        largest = juce::jmax(largest, comp->getLookaheadDelaySamples());
    return largest;
}

int MBandCompressorProcessor::getLatencyInHostSamples() const noexcept
{
    // Works from the lookahead parameters in milliseconds, not from the compressors' current
    // delays. With an internal rate of 96000 and oversampling by 2, a largest lookahead of 5 ms is
    // 480 internal samples and 240 host samples. Before preparation the rate is 0, and so is the
    // result.
    int largest = 0;
    for (const auto* comp : {&loComp, &midComp, &hiComp})
        largest = juce::jmax(largest, (int) (float) ((double) comp->getMidiParam(CompressorProcessor::lookaheadIndex)->getParamValue() * sampleRate / 1000.0));
    return largest / juce::jmax(1, getOversamplingFactor());
}

void MBandCompressorProcessor::reportLatency()
{
    setLatencySamples(getLatencyInHostSamples());
}

void MBandCompressorProcessor::parameterValueChanged(int index, float value)
{
    if (sampleRate > 0.0)
    {
        // Reporting a latency can call into the host, so the audio thread leaves a flag instead.
        // changeListenerCallback picks it up at this object's next change message.
        if (AudioThread::isCurrent())
            latencyPending.store(true, std::memory_order_release);
        else
            reportLatency();
    }
    InternalPlugin::parameterValueChanged(index, value);
}

void MBandCompressorProcessor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback(source);
    // The exchange clears the flag as it reads it, so several changes made in between lead to one
    // report.
    if (source == this && latencyPending.exchange(false, std::memory_order_acq_rel))
        reportLatency();
}

void MBandCompressorProcessor::prepareToPlay_internal(double newSampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, newSampleRate, blockSize);
    sampleRate = newSampleRate;
    preparedBlockSize = juce::jmax(1, blockSize);
    // The last argument keeps storage that is already large enough. The audio thread can then
    // shrink these buffers to a shorter piece and grow them back without allocating.
    bandBuffer.setSize(2, preparedBlockSize, false, false, true);
    sumBuffer.setSize(2, preparedBlockSize, false, false, true);
    for (auto& b : splitBuffers)
        b.setSize(2, preparedBlockSize, false, false, true);

    // Each millisecond of delay takes 48 samples at 48 kHz. The added block and the extra sample
    // leave room for a whole piece beside the longest delay.
    const int alignLength = (int) (longestAlignMs * 0.001 * newSampleRate) + preparedBlockSize + 1;
    for (int band = 0; band < numCompBands; ++band)
    {
        alignRings[(size_t) band].setSize(2, alignLength, false, true, false);
        alignRings[(size_t) band].clear();
        alignWritePos[(size_t) band] = 0;
    }

    for (auto* comp : {&hiComp, &midComp, &loComp})
        comp->prepareToPlay(newSampleRate, blockSize);
    crossover.prepareToPlay(newSampleRate, blockSize);
    reportLatency();
}

void MBandCompressorProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (total == 0 || channels <= 0 || preparedBlockSize <= 0)
        return;

    const int largest = getLargestLookaheadSamples();
    // Blocks longer than the prepared size are worked through in pieces: 1000 samples prepared for
    // 512 run as 512 and 488. Each piece refers to the caller's samples directly.
    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const int n = juce::jmin(preparedBlockSize, total - start);
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), channels, start, n);

        juce::AudioBuffer<float>* split[MultiBandEQProcessor::numBands];
        for (int b = 0; b < MultiBandEQProcessor::numBands; ++b)
        {
            splitBuffers[(size_t) b].setSize(2, n, false, false, true);
            split[b] = &splitBuffers[(size_t) b];
        }
        crossover.splitIntoBands(block, split);

        sumBuffer.setSize(2, n, false, false, true);
        bandBuffer.setSize(2, n, false, false, true);
        sumBuffer.clear();

        for (int band = 0; band < numCompBands; ++band)
        {
            // Low: "Low"; middle: "Mid" + "Mid Hi"; high: "Hi".
            for (int ch = 0; ch < 2; ++ch)
            {
                if (band == 0)
                    bandBuffer.copyFrom(ch, 0, splitBuffers[0], ch, 0, n);
                else if (band == 1)
                {
                    bandBuffer.copyFrom(ch, 0, splitBuffers[1], ch, 0, n);
                    bandBuffer.addFrom(ch, 0, splitBuffers[2], ch, 0, n);
                }
                else
                    bandBuffer.copyFrom(ch, 0, splitBuffers[3], ch, 0, n);
            }

            auto& comp = getBandCompressor(band);
            comp.processBlock(bandBuffer, midi);
            comp.mixToBuffer(bandBuffer);

            // Align to the largest lookahead so the bands sum without combing.
            auto& ring = alignRings[(size_t) band];
            const int ringLength = ring.getNumSamples();
            // With lookaheads of 0, 240 and 480 samples the bands wait a further 480, 240 and 0,
            // so all of them arrive 480 late.
            const int extra = juce::jlimit(0, ringLength - n, largest - comp.getLookaheadDelaySamples());
            int& writePos = alignWritePos[(size_t) band];
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* src = bandBuffer.getReadPointer(ch);
                float* data = ring.getWritePointer(ch);
                float* out = sumBuffer.getWritePointer(ch);
                int w = writePos;
                int r = (writePos + ringLength - extra) % ringLength;
                for (int i = 0; i < n; ++i)
                {
                    // The write comes before the read: with no extra delay both positions are
                    // equal, and the sample just stored must be the one added to the sum.
                    data[w] = src[i];
                    out[i] += data[r];
                    if (++w == ringLength)
                        w = 0;
                    if (++r == ringLength)
                        r = 0;
                }
            }
            // Advanced after both channels, which have to start from the same position.
            writePos = (writePos + n) % ringLength;
        }

        for (int ch = 0; ch < juce::jmin(2, channels); ++ch)
            block.copyFrom(ch, 0, sumBuffer, ch, 0, n);
    }
}

juce::Component* MBandCompressorProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(MBandCompressorProcessor::typeId, *this);
}
