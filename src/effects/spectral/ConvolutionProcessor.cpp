/*
 * Reads impulse files, checks them and feeds them to a JUCE convolution that filters the audio in
 * place. Direct calls, scenes and finished downloads meet in loadImpulseFromFile, which leaves a
 * holder in one atomic slot. The block callback or preparation takes it, moves its samples out and
 * pushes it on a second atomic list for the offering side to delete. The file and the display
 * envelope are shared under fileLock, which the block callback does not take. Preparation must
 * come before processing, because it sets the piece size.
 */
#include "effects/spectral/ConvolutionProcessor.h"

#include "dsp/clips/AudioClipLength.h"
#include "framework/EditorMakers.h"
#include "effects/time/TimeEffectHelpers.h"
#include "framework/SharedDefinitions.h"
#include "online/API_Adaptor.h"
#include "online/CleanFilePath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/stat.h>
#endif

namespace
{
const char* const acceptedExtensions[] = {"wav", "aif", "aiff", "mp3"};

bool hasAcceptedExtension(const juce::File& file)
{
    // The dot is trimmed and case is ignored, so "Hall.WAV" gives "WAV" and matches "wav". A name
    // without an extension gives an empty string and matches nothing.
    const auto ext = file.getFileExtension().trimCharactersAtStart(".");
    for (const char* accepted : acceptedExtensions)
        if (ext.equalsIgnoreCase(accepted))
            return true;
    return false;
}

// Frames the file's data can give (dsp/clips/AudioClipLength.h); a header promising more means
// the file was cut short, or lies.
juce::int64 framesTheBytesHold(const juce::AudioFormatReader& reader, const juce::File& file)
{
    return AudioClipLength::framesTheDataCanHold(reader, file);
}
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    initParams();
    loadDefaultPresetOnPrepare = false;
    // Fills the slot at once, so the first preparation has an impulse to take even if no file was
    // asked for.
    offerSilence();
    requestDownload = [this](const juce::String& name, const juce::String& pack)
    { getApiClient().downloadAudio(name, pack); };
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    shutdown();
    // Holders are raw pointers: one may still wait in the slot and others on the spent list, so
    // both are emptied or they would leak.
    delete pending.exchange(nullptr);
    freeSpent();
}

juce::Component* ConvolutionProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(ConvolutionProcessor::typeId, *this);
}

juce::File ConvolutionProcessor::impulseFolder()
{
    return mediaDirectory().getChildFile("1").getChildFile(packName);
}

bool ConvolutionProcessor::isPlainFileName(const juce::String& name)
{
    // A check on the text only, without touching the disk: "hall.wav" passes, "../hall.wav" fails
    // on its slash.
    return name.isNotEmpty() && !name.containsAnyOf("/\\") && name != "." && name != ".." && !name.startsWithChar('~');
}

bool ConvolutionProcessor::isRegularFile(const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return false;
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // Here existsAsFile() is also true for a FIFO or device, so the mode is checked too. stat
    // follows links, so a link to a regular file passes.
    struct stat info;
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
#else
    return true;
#endif
}

std::optional<std::pair<juce::AudioBuffer<float>, double>> ConvolutionProcessor::readImpulse(const juce::File& file)
{
    // Comes before the file is opened, since opening a FIFO could block the loading thread.
    if (!isRegularFile(file) || !hasAcceptedExtension(file))
        return std::nullopt;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A file whose chunks JUCE's readers would trust beyond its bytes is not handed to them.
    std::unique_ptr<juce::AudioFormatReader> reader(AudioClipLength::chunksFitTheFile(file) ? formats.createReaderFor(std::make_unique<juce::FileInputStream>(file)) : nullptr);
    if (reader == nullptr || reader->numChannels <= 0)
        return std::nullopt;

    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    if (!std::isfinite(rate) || rate <= 0.0 || length < 1 || framesTheBytesHold(*reader, file) < length)
        return std::nullopt;

    // At 44100 Hz the cap is 3.0 * 44100 = 132300 frames: a ten-second file is cut to that, a
    // one-second file keeps its 44100.
    const int frames = (int) std::min(length, (juce::int64)(maxImpulseSeconds * rate));
    const int channels = (int) juce::jmin(2u, reader->numChannels);
    juce::AudioBuffer<float> buffer(channels, frames);
    if (!reader->read(&buffer, 0, frames, 0, true, channels > 1))
        return std::nullopt;
    // One NaN or infinity refuses the whole file, because convolution would spread it over the
    // output.
    for (int ch = 0; ch < channels; ++ch)
        if (timefx::hasNonFinite(buffer.getReadPointer(ch), frames))
            return std::nullopt;
    return std::make_pair(std::move(buffer), rate);
}

bool ConvolutionProcessor::loadImpulseFromFile(juce::File file)
{
    auto read = readImpulse(file);
    if (!read.has_value())
        return false;
    // Measured before the buffer is moved into the holder below; afterwards read->first can no
    // longer be relied on for samples.
    auto shape = envelopeOf(read->first);
    auto impulse = std::make_unique<Impulse>();
    impulse->buffer = std::move(read->first);
    impulse->rate = read->second;
    {
        // Held for the two assignments only. Disk reading and measuring are done by now, so an
        // editor calling the getters does not wait for them.
        const juce::ScopedLock sl(fileLock);
        impulseFile = file;
        envelope = std::move(shape);
    }
    // Raised after the new envelope is stored. The other way round, a display could see the new
    // number, copy the old shape and not look again.
    ++envelopeVersion;
    offer(std::move(impulse));
    return true;
}

juce::File ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock sl(fileLock);
    return impulseFile;
}

std::vector<float> ConvolutionProcessor::getImpulseEnvelope() const
{
    const juce::ScopedLock sl(fileLock);
    return envelope;
}

std::vector<float> ConvolutionProcessor::envelopeOf(const juce::AudioBuffer<float>& impulse)
{
    const int frames = impulse.getNumSamples();
    if (frames <= 0 || impulse.getNumChannels() <= 0)
        return {};
    std::vector<float> bins((size_t) envelopeBins, 0.0f);
    for (int ch = 0; ch < impulse.getNumChannels(); ++ch)
    {
        const float* x = impulse.getReadPointer(ch);
        for (int i = 0; i < frames; ++i)
        {
            // With 1024 frames, sample 3 falls in bin 3 * 512 / 1024 = 1; the last sample always
            // lands below envelopeBins. The product is 64-bit because i * 512 leaves the int range
            // from i = 4194304. With fewer frames than bins, some bins stay 0.
            auto& bin = bins[(size_t) ((juce::int64) i * envelopeBins / frames)];
            bin = std::max(bin, std::abs(x[i]));
        }
    }
    const float peak = *std::max_element(bins.begin(), bins.end());
    // An all-zero impulse has no peak to divide by, so it gives the same empty result as having no
    // impulse.
    if (peak <= 0.0f)
        return {};
    for (auto& bin : bins)
        bin /= peak;
    return bins;
}

void ConvolutionProcessor::offer(std::unique_ptr<Impulse> impulse)
{
    freeSpent();
    // The exchange hands back whatever was still waiting. The audio thread can only get a holder
    // through its own exchange, so a pointer returned here belongs to this thread alone and can be
    // deleted.
    delete pending.exchange(impulse.release(), std::memory_order_acq_rel);
}

void ConvolutionProcessor::offerSilence()
{
    auto impulse = std::make_unique<Impulse>();
    impulse->buffer.setSize(1, 1);
    // setSize() does not promise zeroed memory, so this call is what makes the sample silent.
    impulse->buffer.clear();
    offer(std::move(impulse));
}

void ConvolutionProcessor::takePending() noexcept
{
    // Swapping in null makes the holder private to this caller, and the acquire side makes the
    // samples written before offer() visible here.
    auto* impulse = pending.exchange(nullptr, std::memory_order_acq_rel);
    if (impulse == nullptr)
        return;
    // Moves the samples into JUCE's command queue: no allocation here, and the loader thread frees
    // them once the engine is built.
    convolution.loadImpulseResponse(std::move(impulse->buffer), impulse->rate, juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    impulse->next = spent.load(std::memory_order_relaxed);
    // Pushes the holder on a lock-free list. A failed exchange writes the current head into
    // impulse->next, so the empty body simply retries with the right link. Removal takes the whole
    // list at once, so a head cannot be popped and reused in between.
    while (!spent.compare_exchange_weak(impulse->next, impulse, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void ConvolutionProcessor::freeSpent() noexcept
{
    auto* impulse = spent.exchange(nullptr, std::memory_order_acquire);
    while (impulse != nullptr)
    {
        // The link is read before the delete, because it lives inside the holder.
        auto* next = impulse->next;
        delete impulse;
        impulse = next;
    }
}

void ConvolutionProcessor::reset()
{
    {
        const juce::ScopedLock sl(fileLock);
        impulseFile = juce::File();
        envelope.clear();
    }
    ++envelopeVersion;
    // Goes through the same slot as files, so a file impulse still waiting there is displaced and
    // cannot turn up after the reset.
    offerSilence();
}

void ConvolutionProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    capacity = juce::jmax(1, blockSize);
    // preparedSampleRate starts at 0, so the first preparation reads the file again as well. If
    // the file has gone, the impulse already held stays in use.
    if ((int) sampleRate != preparedSampleRate)
    {
        preparedSampleRate = (int) sampleRate;
        if (const auto file = getImpulseFile(); isRegularFile(file))
            loadImpulseFromFile(file);
    }
    // No audio runs now: the waiting impulse goes in before the engine is built, so it is active
    // from the first block.
    takePending();
    convolution.prepare({sampleRate, (juce::uint32) capacity, 2});
    freeSpent();
    setLatencySamples(convolution.getLatency());
}

void ConvolutionProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // capacity is 0 until the first preparation; until then the audio passes through unchanged.
    if (capacity <= 0 || buffer.getNumChannels() <= 0)
        return;
    takePending();
    const auto channels = (size_t) juce::jmin(2, buffer.getNumChannels());
    timefx::forEachPiece(buffer, capacity, [this, channels](juce::AudioBuffer<float>& piece)
                         {
        // Wraps the piece's own memory, so the result replaces the input. Channels beyond the
        // second are left as they are.
        juce::dsp::AudioBlock<float> block(piece.getArrayOfWritePointers(), channels, (size_t) piece.getNumSamples());
        convolution.process(juce::dsp::ProcessContextReplacing<float>(block));
        // An engine fed a non-finite sample keeps it in its overlap: its state starts afresh.
        if (timefx::hasNonFinite(piece, piece.getNumSamples()))
        {
            convolution.reset();
            piece.clear();
        } });
}

void ConvolutionProcessor::saveScene(juce::ValueTree tree)
{
    if (const auto file = getImpulseFile(); file.existsAsFile())
        tree.setProperty("file", file.getFullPathName(), nullptr);
}

void ConvolutionProcessor::loadScene(juce::ValueTree tree)
{
    // A scene without the property gives an empty string, and the current impulse then stays.
    const auto s = cleanFilePath(tree.getProperty("file", juce::String()).toString());
    if (s.isEmpty())
        return;

    if (juce::File::isAbsolutePath(s))
    {
        // An absolute path is tried once: if it is refused, neither the impulse folder nor a
        // download is used instead.
        loadImpulseFromFile(juce::File(s));
        return;
    }
    if (!isPlainFileName(s))
        return;

    auto f = impulseFolder().getChildFile(s);
    if (!isRegularFile(f))
    {
        // The preset name "Big Hall" gives "Big_Hall.wav". It comes from the scene too, so it has
        // to pass the plain-name test as well; otherwise the empty File fails the check below.
        const auto fallback = tree.getProperty("preset_name", juce::String()).toString().replace(" ", "_") + ".wav";
        f = isPlainFileName(fallback) ? impulseFolder().getChildFile(fallback) : juce::File();
    }
    if (isRegularFile(f))
    {
        loadImpulseFromFile(f);
        return;
    }

    if (juce::File(impulseFolder().getChildFile(s)).getFileNameWithoutExtension().isEmpty())
        return;
    auto name = tree.getProperty("preset_name", juce::String()).toString();
    if (name.isEmpty())
        name = tree.getProperty("presetName", juce::String()).toString();
    if (name.isNotEmpty() && requestDownload)
        requestDownload(name, packName);
}

void ConvolutionProcessor::APIAdaptorFinished()
{
    InternalPlugin::APIAdaptorFinished();
    auto& client = getApiClient();
    if (client.getResponses().size() >= 10)
        client.removeOldResponses();
    juce::Array<std::pair<juce::String, juce::String>> replies;
    // Copies addresses and bodies into plain strings, so the walk below does not depend on the
    // client. toString(false) leaves the URL's parameters off.
    for (const auto& reply : client.getResponses())
        replies.add({reply.url.toString(false), reply.body});
    takeFinishedDownloads(replies);
}

void ConvolutionProcessor::takeFinishedDownloads(const juce::Array<std::pair<juce::String, juce::String>>& replies)
{
    const auto home = appDir();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& [address, body] = replies.getReference(i);
        if (!address.startsWith("file"))
            continue;
        // Tested before the File is built, because juce::File expects an absolute path.
        if (!juce::File::isAbsolutePath(body))
            continue;
        const juce::File file(body);
        if (!file.isAChildOf(home))
            continue;
        if (!file.existsAsFile())
            break;
        loadImpulseFromFile(file);
    }
}
