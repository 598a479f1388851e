// Runs audio through the built Ovlin EQ bundle, hosted through JUCE's plug-in formats as a DAW
// would host it, and writes the processed audio as a WAV file.
//
//   ovlin_render [<input audio>] <output.wav> [--band n:freqHz:res[:slope[:drive]]]...
//                [--state <file>] [--save-state <file>] [--lv2] [--plugin <bundle>] [--block <samples>]
//
// Without an input file a test signal is generated: a logarithmic sine sweep from 20 Hz to
// 20 kHz over five seconds, stereo, 48 kHz, at -12 dBFS.
//
// --band sets the four host parameters of band n (1-10): "Freq n" in Hz, "Res n" (for the peak
// bands of a new instance, the boost in dB), "Slope n" in dB/Oct and "Drive n". A new instance
// has bands 1-4 switched on as peaks; the other bands sound only once a state switches them on.
// --state applies a state chunk saved by --save-state (or by a host) before the bands are set;
// --save-state writes the plug-in's state after the settings, for later --state runs.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <iostream>

namespace
{
constexpr double generatedRate = 48000.0;
constexpr double generatedSeconds = 5.0;
constexpr float generatedAmplitude = 0.25f; // -12 dBFS
constexpr int stateApplyWaitMs = 3000;

int fail(const juce::String& message)
{
    std::cerr << "ovlin_render: " << message << std::endl;
    return 1;
}

const char* usage()
{
    return "usage: ovlin_render [<input audio>] <output.wav> [--band n:freqHz:res[:slope[:drive]]]... "
           "[--state <file>] [--save-state <file>] [--lv2] [--plugin <bundle>] [--block <samples>]";
}

struct BandSetting
{
    int band = 0;
    juce::Array<float> values; // frequency, resonance, then optionally slope and drive
};

// "n:freq:res[:slope[:drive]]" with n in 1..10 and finite numbers; false for anything else.
bool parseBand(const juce::String& text, BandSetting& setting)
{
    auto fields = juce::StringArray::fromTokens(text, ":", "");
    if (fields.size() < 3 || fields.size() > 5)
        return false;
    for (auto& field : fields)
    {
        field = field.trim();
        if (field.isEmpty() || !field.containsOnly("0123456789.-+eE"))
            return false;
    }
    setting.band = fields[0].getIntValue();
    if (setting.band < 1 || setting.band > 10 || !fields[0].containsOnly("0123456789"))
        return false;
    for (int i = 1; i < fields.size(); ++i)
    {
        const double value = fields[i].getDoubleValue();
        if (!std::isfinite(value))
            return false;
        setting.values.add((float) value);
    }
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle(juce::AudioPluginFormat& format, const juce::File& bundle, double rate, int block, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (dynamic_cast<juce::LV2PluginFormat*>(&format) != nullptr)
    {
        // Scanning the bundle's folder loads every LV2 plug-in installed there and in the standard
        // folders; ours is the one with our URI, wherever it is listed.
        format.searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
        format.findAllTypesForFile(found, OVLIN_LV2_URI);
        if (found.isEmpty())
        {
            error = juce::String("no LV2 plug-in ") + OVLIN_LV2_URI + " found in " + bundle.getParentDirectory().getFullPathName();
            return {};
        }
    }
    else
    {
        format.findAllTypesForFile(found, bundle.getFullPathName());
    }
    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return {};
    }
    return format.createInstanceFromDescription(*found[0], rate, block, error);
}

juce::AudioBuffer<float> generateSweep()
{
    const int length = (int) (generatedRate * generatedSeconds);
    juce::AudioBuffer<float> audio(2, length);
    const double f0 = 20.0, f1 = 20000.0;
    const double k = std::log(f1 / f0);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / generatedRate;
        const double phase = juce::MathConstants<double>::twoPi * f0 * generatedSeconds / k * (std::exp(t / generatedSeconds * k) - 1.0);
        const float sample = generatedAmplitude * (float) std::sin(phase);
        audio.setSample(0, i, sample);
        audio.setSample(1, i, sample);
    }
    return audio;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

// Writes `data` beside `target` and renames it over it, so a failed run never leaves half a file.
bool writeFileAtomically(const juce::File& target, const void* data, size_t size)
{
    juce::TemporaryFile temp(target);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr || !stream->write(data, size))
            return false;
        stream->flush();
        if (stream->getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

int render(const juce::StringArray& args)
{
    juce::StringArray positional;
    bool useLv2 = false;
    juce::String bundlePath, statePath, saveStatePath;
    int blockSize = 512;
    juce::Array<BandSetting> bands;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--lv2")
            useLv2 = true;
        else if (arg == "--plugin" && hasValue)
            bundlePath = args[++i];
        else if (arg == "--block" && hasValue)
            blockSize = juce::jlimit(16, 8192, args[++i].getIntValue());
        else if (arg == "--state" && hasValue)
            statePath = args[++i];
        else if (arg == "--save-state" && hasValue)
            saveStatePath = args[++i];
        else if (arg == "--band" && hasValue)
        {
            BandSetting setting;
            if (!parseBand(args[++i], setting))
                return fail("bad --band \"" + args[i] + "\" (expected n:freqHz:res[:slope[:drive]], n 1-10)");
            bands.add(setting);
        }
        else if (arg.startsWith("--"))
            return fail(juce::String("unknown or incomplete option ") + arg + "\n" + usage());
        else
            positional.add(arg);
    }

    if (positional.size() < 1 || positional.size() > 2)
        return fail(usage());

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const bool generated = positional.size() == 1;
    const juce::File outputFile = cwd.getChildFile(positional[positional.size() - 1]);
    if (bundlePath.isEmpty())
        bundlePath = useLv2 ? OVLIN_LV2_BUNDLE : OVLIN_VST3_BUNDLE;
    // JUCE's LV2 hosting wants an absolute folder path.
    const juce::File bundle = cwd.getChildFile(bundlePath);

    juce::AudioBuffer<float> audio;
    double rate = generatedRate;
    juce::String source = "a generated 20 Hz - 20 kHz sweep";
    if (generated)
    {
        audio = generateSweep();
    }
    else
    {
        const juce::File inputFile = cwd.getChildFile(positional[0]);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inputFile));
        if (reader == nullptr)
            return fail("cannot read " + inputFile.getFullPathName());
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return fail("only mono and stereo files are supported");
        if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
            return fail("file too long");
        if (!(reader->sampleRate > 0.0))
            return fail("the file has no sample rate");

        rate = reader->sampleRate;
        audio.setSize((int) reader->numChannels, (int) reader->lengthInSamples);
        if (!reader->read(&audio, 0, audio.getNumSamples(), 0, true, true))
            return fail("cannot read the audio of " + inputFile.getFullPathName());
        source = inputFile.getFullPathName();
    }
    const int numChannels = audio.getNumChannels();
    const int length = audio.getNumSamples();

    juce::MemoryBlock stateChunk;
    if (statePath.isNotEmpty())
    {
        const juce::File stateFile = cwd.getChildFile(statePath);
        if (!stateFile.existsAsFile() || !stateFile.loadFileAsData(stateChunk) || stateChunk.isEmpty())
            return fail("cannot read the state file " + stateFile.getFullPathName());
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    if (useLv2)
        format = std::make_unique<juce::LV2PluginFormat>();
    else
        format = std::make_unique<juce::VST3PluginFormat>();

    juce::String error;
    auto plugin = loadBundle(*format, bundle, rate, blockSize, error);
    if (plugin == nullptr)
        return fail(error);

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (!plugin->setBusesLayout(layout))
        return fail("the plug-in refused a " + juce::String(numChannels) + "-channel layout");

    plugin->setRateAndBufferSizeDetails(rate, blockSize);
    plugin->prepareToPlay(rate, blockSize);

    if (!stateChunk.isEmpty())
    {
        plugin->setStateInformation(stateChunk.getData(), (int) stateChunk.getSize());
        // The plug-in applies a state on its own worker thread and tells the message thread when
        // it is done; keep the message loop running until it saves what it was given, or a while.
        const auto start = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - start < (juce::uint32) stateApplyWaitMs)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            juce::MemoryBlock now;
            plugin->getStateInformation(now);
            if (now == stateChunk)
                break;
        }
        std::cout << "Applied the state " << cwd.getChildFile(statePath).getFullPathName() << std::endl;
    }

    const char* slotNames[] = {"Freq ", "Res ", "Slope ", "Drive "};
    for (const auto& setting : bands)
    {
        for (int slot = 0; slot < setting.values.size(); ++slot)
        {
            const auto name = slotNames[slot] + juce::String(setting.band);
            auto* param = findParameter(*plugin, name);
            if (param == nullptr)
                return fail("the plug-in has no parameter \"" + name + "\"");
            // By value text, so each format maps the number through its own range.
            param->setValueNotifyingHost(param->getValueForText(juce::String(setting.values[slot])));
            std::cout << "  " << name << " = " << param->getCurrentValueAsText() << std::endl;
        }
    }

    juce::AudioBuffer<float> block(numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = juce::jmin(blockSize, length - start);
        block.setSize(numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom(ch, 0, audio, ch, start, n);
        midi.clear();
        plugin->processBlock(block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            audio.copyFrom(ch, start, block, ch, 0, n);
    }
    plugin->releaseResources();

    if (saveStatePath.isNotEmpty())
    {
        juce::MemoryBlock chunk;
        plugin->getStateInformation(chunk);
        const juce::File stateFile = cwd.getChildFile(saveStatePath);
        if (!writeFileAtomically(stateFile, chunk.getData(), chunk.getSize()))
            return fail("cannot write the state file " + stateFile.getFullPathName());
        std::cout << "Saved the state to " << stateFile.getFullPathName() << std::endl;
    }

    juce::TemporaryFile temp(outputFile);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream(temp.getFile().createOutputStream().release());
        if (stream == nullptr)
            return fail("cannot write " + outputFile.getFullPathName());
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, (unsigned int) numChannels, 24, {}, 0));
        if (writer == nullptr)
            return fail("cannot create a WAV writer");
        stream.release(); // the writer owns the stream now
        if (!writer->writeFromAudioSampleBuffer(audio, 0, length))
            return fail("write failed");
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return fail("cannot replace " + outputFile.getFullPathName());

    std::cout << "Rendered " << length << " samples (" << numChannels << " ch, " << rate << " Hz) of " << source
              << " through " << plugin->getName() << " (" << format->getName() << ")" << std::endl
              << "Wrote " << outputFile.getFullPathName() << std::endl;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    return render(args);
}
