// Runs an audio file through the built Ovlin EQ bundle, hosted through JUCE's plug-in formats as a
// DAW would host it, and writes the processed audio as a WAV file.
//
//   ovlin_render <input audio> <output.wav> [--lv2] [--plugin <bundle>] [--block <samples>]

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <iostream>

namespace
{
int fail(const juce::String& message)
{
    std::cerr << "ovlin_render: " << message << std::endl;
    return 1;
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle(juce::AudioPluginFormat& format, const juce::File& bundle, double rate, int block, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    if (dynamic_cast<juce::LV2PluginFormat*>(&format) != nullptr)
    {
        // LV2 plug-ins are found by URI, after scanning the folder that holds the bundle.
        for (const auto& uri : format.searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false))
            format.findAllTypesForFile(found, uri);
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

int render(const juce::StringArray& args)
{
    juce::StringArray positional;
    bool useLv2 = false;
    juce::String bundlePath;
    int blockSize = 512;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--lv2")
            useLv2 = true;
        else if (args[i] == "--plugin" && i + 1 < args.size())
            bundlePath = args[++i];
        else if (args[i] == "--block" && i + 1 < args.size())
            blockSize = juce::jlimit(16, 8192, args[++i].getIntValue());
        else
            positional.add(args[i]);
    }

    if (positional.size() != 2)
        return fail("usage: ovlin_render <input audio> <output.wav> [--lv2] [--plugin <bundle>] [--block <samples>]");

    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(positional[0]);
    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(positional[1]);
    if (bundlePath.isEmpty())
        bundlePath = useLv2 ? OVLIN_LV2_BUNDLE : OVLIN_VST3_BUNDLE;
    // JUCE's LV2 hosting wants an absolute folder path.
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inputFile));
    if (reader == nullptr)
        return fail("cannot read " + inputFile.getFullPathName());

    const int numChannels = (int) reader->numChannels;
    if (numChannels < 1 || numChannels > 2)
        return fail("only mono and stereo files are supported");
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        return fail("file too long");

    const double rate = reader->sampleRate;
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio(numChannels, length);
    reader->read(&audio, 0, length, 0, true, true);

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
    if (! plugin->setBusesLayout(layout))
        return fail("the plug-in refused a " + juce::String(numChannels) + "-channel layout");

    plugin->setRateAndBufferSizeDetails(rate, blockSize);
    plugin->prepareToPlay(rate, blockSize);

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

    // Written beside the target and renamed over it, so a failed run never leaves half a file.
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
        if (! writer->writeFromAudioSampleBuffer(audio, 0, length))
            return fail("write failed");
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return fail("cannot replace " + outputFile.getFullPathName());

    std::cout << "Rendered " << length << " samples (" << numChannels << " ch, " << rate << " Hz) through "
              << plugin->getName() << " to " << outputFile.getFullPathName() << std::endl;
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
