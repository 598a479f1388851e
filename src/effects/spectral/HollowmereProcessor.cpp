/*
 * Runs a reverb built around a convolution, an equaliser and a compressor. Each piece of a block
 * is copied to a wet buffer, which passes through the convolution, a pre-delay ring, the equaliser
 * and the compressor; it is then mixed with the dry signal, scaled by the output gain and measured
 * by followers that can mute later blocks. Preparation must run first, since it sizes the ring and
 * sets the piece length. A scene brings its impulse as an asset file or a stored path, and upload
 * replies come back as asset metadata.
 */
#include "effects/spectral/HollowmereProcessor.h"

#include "framework/EditorMakers.h"
#include "framework/StateFormat.h"
#include "online/API_Adaptor.h"

#include "OvlinFactoryContent.h"

#include "effects/time/TimeEffectHelpers.h"

#include <cmath>

HollowmereProcessor::HollowmereProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;

    // The order of the additions below fixes the positions that mixIndex, preDelayIndex and
    // outIndex look up, so a parameter inserted between them would shift the later ones.
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    mixParam.updateValue(initialMix, false);

    addMidiParam(timefx::linkedCopy(*compressor.getMidiParam(CompressorProcessor::preGainIndex), "Push"));

    auto* pre = addMidiParam(std::make_unique<MidiParam>("PreDelay", juce::NormalisableRange<float>(0.0f, 1.0f)));
    // The range is set before the skew, because a skew that puts a given value at the middle
    // depends on both ends.
    pre->setRange(0.0f, maxPreDelayMs);
    pre->setUnits("ms");
    pre->setDefaultValue(0.0f, true);
    pre->setSkewFactorFromMidPoint(preDelayMidMs);
    pre->updateValue(0.0f, false);

    // Gains are taken from index 3 down to 0, so this list runs from high to low while the
    // equaliser counts the other way.
    addMidiParam(timefx::linkedCopy(*toneEQ.getGainParam(3), "Hi"));
    addMidiParam(timefx::linkedCopy(*toneEQ.getGainParam(2), "Mid Hi"));
    addMidiParam(timefx::linkedCopy(*toneEQ.getGainParam(1), "Mid"));
    addMidiParam(timefx::linkedCopy(*toneEQ.getGainParam(0), "Lo"));
    auto* out = addMidiParam(timefx::linkedCopy(outputTap.volumeParam, "Out"));
    out->setParamValue(0.0f);

    toneEQ.loadDefaultPresetOnPrepare = false;
    compressor.loadDefaultPresetOnPrepare = false;
    compressor.getMidiParam(CompressorProcessor::thresholdIndex)->setParamValue(-16.0f);
    compressor.getMidiParam(CompressorProcessor::ratioIndex)->updateValue(0.75f, false);
    compressor.getMidiParam(CompressorProcessor::autoReleaseIndex)->updateValue(1.0f, false);
    compressor.getMidiParam(CompressorProcessor::softClipIndex)->setParamValue(1.0f);
    compressor.getMidiParam(CompressorProcessor::postGainIndex)->setParamValue(0.0f);

    loadDefaultPresetOnPrepare = false;
    initParams();
    // Set before any scene can be applied (the default preset below has its scene applied on the
    // load/save thread, once the processor is complete).
    web.assetFile = [this]
    { return getAssetFile(); };
    // Queued: a preset save waits for no upload (the reply is applied when it comes).
    web.uploadAudio = [this](const juce::File& file, const juce::String& pack)
    { return getApiClient().uploadAudio(file, pack, false); };
    web.addAssetMetaData = [this](juce::ValueTree asset)
    { addAssetMetaData(asset, false); };
    web.refreshPresetMeta = [this]
    { refreshPresetMeta(false); };
    // The user's or the installed factory "Default"; without either, the one the binary carries
    // (nothing installs the machine-wide factory folder on every system), so a new reverb always
    // starts with an impulse.
    if (!loadPreset(defaultImpulsePreset, false))
        loadBuiltInDefaultPreset();
    // The scope opened in the initialiser list ends only here, so the parameter setup and the
    // preset load both fall inside it.
    constructionScope.reset();
}

bool HollowmereProcessor::loadBuiltInDefaultPreset()
{
    using namespace OvlinFactoryContent;
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(hollowmereDefaultPreset), hollowmereDefaultPresetSize);
    const auto state = StateFormat::parsePreset(text);
    // Nothing has been applied yet at this point, so a refused preset leaves the constructor's
    // settings in place.
    if (StateFormat::check(state, INTERNAL_PLUGIN_TYPE) != StateFormat::Verdict::usable)
        return false;
    // Applied as a host chunk is: the preset carries its name ("loaded_preset").
    const auto chunk = StateFormat::writeChunk(state);
    if (!applyStateChunk(chunk.getData(), (int) chunk.getSize()))
        return false;
    sendChangeMessage();
    return true;
}

HollowmereProcessor::~HollowmereProcessor()
{
    shutdown();
}

juce::Component* HollowmereProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(HollowmereProcessor::typeId, *this);
}

juce::AudioProcessorEditor* HollowmereProcessor::createEditor()
{
    return createEditorFromMaker(HollowmereProcessor::typeId);
}

void HollowmereProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    // The inner processors are driven from here and not by the host, so the play head has to be
    // handed on to each of them.
    convolution.setPlayHead(newPlayHead);
    compressor.setPlayHead(newPlayHead);
    toneEQ.setPlayHead(newPlayHead);
}

void HollowmereProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    preparedRate = sampleRate;
    const int block = juce::jmax(1, blockSize);
    wetBuffer.setSize(2, block, true, true, true);
    wetBuffer.clear();
    convolution.prepareToPlay(sampleRate, block);
    compressor.prepareToPlay(sampleRate, block);
    toneEQ.prepareToPlay(sampleRate, block);
    const int length = juce::jmax(1, (int) (sampleRate * ringSeconds));
    ring.setSize(2, length);
    ring.clear();
    // A piece is never longer than the ring, so one write or read wraps round its end at most
    // once.
    capacity = juce::jmin(block, length);
    // The pre-delay is left out of the reported latency, so the host does not compensate it away.
    setLatencySamples(convolution.getConvolutionLatency());
}

void HollowmereProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Raised by the level check in processPiece. While it is up every block is silenced, and
    // nothing in this function lowers it.
    if (feedback.load())
    {
        buffer.clear();
        return;
    }
    // Reads and clears the request in one step, so one raised just afterwards is kept for the next
    // block.
    if (followersReset.exchange(false))
        for (auto& f : followers)
            f.store(0.0f, std::memory_order_relaxed);
    // The ring is empty before the first preparation; the input then passes through dry.
    if (buffer.getNumChannels() <= 0 || ring.getNumSamples() <= 0)
        return;
    timefx::forEachPiece(buffer, capacity, [this, &midi](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi); });
}

void HollowmereProcessor::processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int n = block.getNumSamples();
    const int channels = juce::jmin(2, block.getNumChannels());
    // The last argument reuses the existing memory. n is at most the prepared block size, so
    // shrinking to it does not allocate on the audio thread.
    wetBuffer.setSize(2, n, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
    {
        // A mono block fills only the left wet channel; the right one is cleared so that no audio
        // from an earlier piece remains in it.
        if (ch < channels)
            wetBuffer.copyFrom(ch, 0, block, ch, 0, n);
        else
            wetBuffer.clear(ch, 0, n);
    }

    convolution.processBlock(wetBuffer, midi);

    // Pre-delay: the ring is written, then read `delay` samples behind the write position.
    const int d = ring.getNumSamples();
    // Milliseconds to samples: 20 ms at 48000 Hz is 20 * 48 = 960.
    const float delay = getMidiParam(preDelayIndex)->getParamValue() * (float) (preparedRate / 1000.0);
    const int c = writePosition;
    // writePosition is kept across preparations while the ring may become shorter, so it is folded
    // back: c = 50000 with d = 48000 gives 2000.
    const int w = c < d ? c : c % d;
    // Adding d keeps the start positive when the delay reaches back past index 0: with d = 48000,
    // c = 100 and a delay of 960 it is 47140.
    const int r = (int) ((float) d + ((float) c - delay)) % d;
    for (int ch = 0; ch < 2; ++ch)
    {
        // With d = 48000, w = 47900 and n = 256, 100 samples go to the end and 156 to the start.
        // Writing comes before reading because a delay shorter than the piece needs samples of
        // this same piece.
        const int first = juce::jmin(n, d - w);
        ring.copyFrom(ch, w, wetBuffer, ch, 0, first);
        if (first < n)
            ring.copyFrom(ch, 0, wetBuffer, ch, first, n - first);
        // The remainder of a negative number is negative in C++. In that case the read is skipped
        // and the wet signal goes on undelayed.
        if (r >= 0)
        {
            const int head = juce::jmin(n, d - r);
            wetBuffer.copyFrom(ch, 0, ring, ch, r, head);
            if (head < n)
                wetBuffer.copyFrom(ch, head, ring, ch, 0, n - head);
        }
    }
    // Advanced once, after both channels, since they share the same position.
    writePosition = (c + n) % d;

    toneEQ.processBlock(wetBuffer, midi);
    auto* postGain = compressor.getMidiParam(CompressorProcessor::postGainIndex);
    // Holds the compressor's post gain at 0 whatever has changed it; the test avoids writing the
    // parameter for every piece.
    if (postGain->getParamValue() != 0.0f)
        postGain->setParamValue(0.0f);
    compressor.processBlock(wetBuffer, midi);

    const float m = juce::jlimit(0.0f, 1.0f, getMidiParam(mixIndex)->getValue());
    // While a load or save runs the wet part is muted, but the dry part keeps its 1 - m. Otherwise
    // m = 0.3 mixes 0.7 dry with 0.3 wet.
    const float wetGain = isLoadingOrSaving() ? 0.0f : m;
    if (n > 0)
    {
        // Read once before the loop: the first channel's copy can lower the flag, and the second
        // would then take the other branch.
        const bool wasClear = block.hasBeenCleared();
        if (!wasClear)
            block.applyGain(1.0f - m);
        for (int ch = 0; ch < channels; ++ch)
        {
            if (wasClear)
                block.copyFromWithRamp(ch, 0, wetBuffer.getReadPointer(ch), n, wetGain, wetGain);
            else
                block.addFrom(ch, 0, wetBuffer, ch, 0, n, wetGain);
        }
    }

    const float outDb = getMidiParam(outIndex)->getParamValue();
    // Decibels to gain: 0 gives 1 and -20 gives 0.1, while -100 or less is full silence.
    const float g = outDb > -100.0f ? std::pow(10.0f, 0.05f * outDb) : 0.0f;
    if (!block.hasBeenCleared())
        block.applyGain(g);

    bool nonFinite = false;
    for (int ch = 0; ch < channels; ++ch)
    {
        double level = 0.0;
        if (n >= 1 && !block.hasBeenCleared())
        {
            const float* x = block.getReadPointer(ch);
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += (double) x[i] * (double) x[i];
            level = std::sqrt(sum / n);
        }
        // One non-finite sample makes the whole sum non-finite, so this covers the piece. The
        // follower is skipped because a NaN mixed into it would stay there.
        if (!std::isfinite(level))
        {
            nonFinite = true;
            continue;
        }
        auto& follower = followers[(size_t) ch];
        const float previous = follower.load(std::memory_order_relaxed);
        // Rises at once and falls by a tenth of the gap per piece: from 1.0, silent pieces give
        // 0.9 and then 0.81. The fall in time therefore depends on the piece length.
        const float next = (float) level > previous ? (float) level : 0.9f * previous + 0.1f * (float) level;
        follower.store(next, std::memory_order_relaxed);
        // The flag is tested at the start of a block, so the current one still goes out and muting
        // begins with the next.
        if (next > feedbackLevel)
            feedback.store(true);
    }
    if (nonFinite)
    {
        block.clear();
        // The ring already holds this piece's samples, which would otherwise come back after the
        // pre-delay.
        ring.clear();
    }
}

bool HollowmereProcessor::loadImpulseFromFile(juce::File file)
{
    if (file == juce::File() || !file.existsAsFile())
        return false;
    return convolution.loadImpulseFromFile(file);
}

void HollowmereProcessor::loadScene(juce::ValueTree tree)
{
    juce::File asset = web.assetFile ? web.assetFile() : juce::File();
    // Drops the previous scene's impulse first, so a scene with no usable file ends up silent
    // instead of keeping the old one.
    convolution.reset();
    if (ConvolutionProcessor::isRegularFile(asset))
        convolution.loadImpulseFromFile(asset);
    else if (const auto stored = tree.getProperty("convFile", juce::String()).toString(); stored.isNotEmpty())
    {
        // The impulse a user loaded by hand has no asset: its stored path, under the same rules as
        // the convolution's own scene, keeps it across sessions.
        juce::ValueTree pathOnly("scene");
        // Only the path is passed on. Without a preset name in the tree, the convolution's loader
        // asks for no download.
        pathOnly.setProperty("file", stored, nullptr);
        convolution.loadScene(pathOnly);
    }

    toneEQ.loadFromTree(tree);
    mixParam.getParam()->setWholeNumbersFlag(true);

    // The metadata is shared with the editor and the library, which change it under the preset
    // lock; the metadata refresh is asked for outside it.
    bool hasMetadata = false;
    {
        const juce::ScopedLock sl(presetLock);
        auto meta = getCurrentMetadata();
        hasMetadata = meta.isValid();
        if (hasMetadata)
            meta.getOrCreateChildWithName("asset", nullptr);
    }
    if (!hasMetadata && web.refreshPresetMeta)
        web.refreshPresetMeta();
    sendChangeMessage();
}

void HollowmereProcessor::saveScene(juce::ValueTree tree)
{
    // Written even when the impulse also has an asset; loadScene tries the asset first and uses
    // this path only without one.
    if (const auto file = convolution.getImpulseFile(); file.existsAsFile())
        tree.setProperty("convFile", file.getFullPathName(), nullptr);
    toneEQ.saveToTree(tree);
}

void HollowmereProcessor::APIAdaptorFinished()
{
    InternalPlugin::APIAdaptorFinished();
    auto& client = getApiClient();
    const auto reply = client.getMostRecentResponseOfType(juce::URL(API_Adaptor::getApiBase() + "clip/upload_audio/"));
    if (reply.timeStamp == 0 || reply.body.isEmpty())
        return;
    // Taken out of the store before use, so the next finished request does not apply the same
    // reply again.
    client.removeResponse(reply);
    // A reply with "error_message" is dropped here and leaves the metadata as it was.
    if (reply.tree.isValid() && reply.tree.getNumProperties() > 0 && !reply.tree.hasProperty("error_message") && web.addAssetMetaData)
        web.addAssetMetaData(reply.tree);
}

void HollowmereProcessor::uploadAssets(bool)
{
    const auto file = convolution.getImpulseFile();
    if (!ConvolutionProcessor::isRegularFile(file) || !web.uploadAudio)
        return;
    const auto reply = web.uploadAudio(file, ConvolutionProcessor::packName);
    // Serves an upload hook that answers at once. With a queued upload the metadata is added from
    // APIAdaptorFinished when the reply arrives.
    if (reply.isValid() && web.addAssetMetaData)
        web.addAssetMetaData(reply);
}
