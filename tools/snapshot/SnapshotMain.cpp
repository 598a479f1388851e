// ovlin_snapshot: opens the built VST3's editor on the current display the way a host does, plays
// a signal through the plug-in for about 1.5 s so the spectra build up, and writes a PNG of the
// editor window.
//
//   ovlin_snapshot out.png [--band n:freqHz:res ...] [--signal sine:HZ|noise] [--seconds s]
//
// --band sets "Freq n" and "Res n" by their value texts; noise is pink.

#include "WindowGrab.h"
#include "ui/RegisterEditors.h"

#include "framework/MySharedData.h"
#include "online/WebServiceAddress.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
// Player and prepareToPlay both take these two values, so the blocks played match what the plug-in
// was prepared for. One block lasts 512 / 48000 s, about 10.7 ms.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Returns the process exit code, so a caller can report and leave in one statement.
int fail(const juce::String& message)
{
    std::cerr << "ovlin_snapshot: " << message << std::endl;
    return 1;
}

// The name must match exactly, case included. The plug-in keeps ownership of the parameter
// returned; null means no match.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

// Pink noise (Paul Kellet's three-pole approximation) or a sine, played from its own thread.
class Player : public juce::Thread
{
public:
    // Holds the plug-in by reference, so the plug-in must outlive the player.
    Player(juce::AudioPluginInstance& p, bool noise, double hz) : juce::Thread("snapshot audio"), plugin(p), pink(noise), frequency(hz) {}
    // Asks run() to stop and waits up to four seconds for it, so the block in progress can finish
    // before the members it uses go away.
    ~Player() override { stopThread(4000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        // The fixed seed gives the same noise on every run.
        juce::Random random(5);
        double phase = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;
        while (!threadShouldExit())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                float v;
                if (pink)
                {
                    const double white = random.nextFloat() * 2.0 - 1.0;
                    // Three one-pole low-passes with different corners, plus a little unfiltered
                    // white, add up to roughly the falling slope of pink noise. Their states live
                    // outside the loops, so the noise runs on smoothly from block to block.
                    b0 = 0.99765 * b0 + white * 0.0990460;
                    b1 = 0.96300 * b1 + white * 0.2965164;
                    b2 = 0.57000 * b2 + white * 1.0526913;
                    v = (float) (0.12 * (b0 + b1 + b2 + white * 0.1848));
                }
                else
                {
                    v = 0.4f * (float) std::sin(phase);
                    // At 1000 Hz the step is 2 pi / 48, so a cycle takes 48 samples. The phase
                    // carries over between blocks, which avoids a click at each boundary.
                    phase += juce::MathConstants<double>::twoPi * frequency / rate;
                }
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            midi.clear();
            // Processes in place; the output is dropped because the next pass overwrites the whole
            // buffer.
            plugin.processBlock(buffer, midi);
            // Rounds to 11 ms, and processing time comes on top, so the signal plays slightly
            // slower than real time. Stopping the thread wakes this wait early.
            wait(juce::roundToInt(1000.0 * blockSize / rate));
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    bool pink;
    double frequency;
};

int snapshot(const juce::StringArray& args)
{
    // A leading dash is refused so that a forgotten output name does not turn an option into the
    // file name.
    if (args.isEmpty() || args[0].startsWith("-"))
        return fail("usage: ovlin_snapshot out.png [--band n:freqHz:res ...] [--signal sine:HZ|noise] [--seconds s] [--service URL]");
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    bool noise = true;
    double hz = 1000.0, seconds = 1.5;
    juce::StringArray bands;
    // An option given last without its value fails its own test and ends up as an unknown
    // argument.
    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--band" && i + 1 < args.size())
            bands.add(args[++i]);
        else if (args[i] == "--signal" && i + 1 < args.size())
        {
            const auto s = args[++i];
            // "sine:440" switches the noise off and sets hz to 440; text that does not start with
            // "sine" selects noise.
            noise = !s.startsWith("sine");
            if (!noise)
                hz = s.fromFirstOccurrenceOf(":", false, false).getDoubleValue();
        }
        else if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = args[++i].getDoubleValue();
        else if (args[i] == "--service" && i + 1 < args.size())
        {
            // The opened editor pings the web service: point the plug-in's web client (which reads
            // the "Web Service" settings of this HOME when it starts) at the given address, and
            // keep it on this machine.
            juce::SharedResourcePointer<MySharedData> shared;
            auto settings = shared->getSettingsFor(ovlin::online::webServiceSettingsName);
            settings.setProperty("address", args[++i], nullptr);
            settings.setProperty("loopbackOnly", true, nullptr);
            // Saved while the arguments are still being parsed, so this loop must stay ahead of
            // creating the plug-in.
            if (!shared->saveSettingsFor(ovlin::online::webServiceSettingsName))
                return fail("could not write the web service settings");
        }
        else
            return fail("unknown argument " + args[i]);
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, OVLIN_VST3_BUNDLE);
    if (found.isEmpty())
        return fail("no plug-in in " + juce::String(OVLIN_VST3_BUNDLE));
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], rate, blockSize, error);
    if (plugin == nullptr)
        return fail("cannot load the plug-in: " + error);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    plugin->setBusesLayout(layout);
    plugin->setRateAndBufferSizeDetails(rate, blockSize);
    plugin->prepareToPlay(rate, blockSize);

    for (const auto& b : bands)
    {
        juce::StringArray parts;
        parts.addTokens(b, ":", "");
        if (parts.size() < 2)
            return fail("--band wants n:freqHz[:res], got " + b);
        const char* names[] = {"Freq ", "Res "};
        // "3:1000:6" sets "Freq 3" to 1000 and "Res 3" to 6; "3:1000" sets the frequency alone.
        // Further fields are ignored.
        for (int k = 0; k < juce::jmin(2, parts.size() - 1); ++k)
        {
            auto* p = findParameter(*plugin, names[k] + parts[0]);
            if (p == nullptr)
                return fail("no parameter " + juce::String(names[k]) + parts[0]);
            p->setValueNotifyingHost(p->getValueForText(parts[k + 1]));
        }
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    if (editor == nullptr)
        return fail("the plug-in made no editor");
    // An opaque window paints all of itself: black behind the editor.
    struct OpaqueWindow : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    } window;
    window.setOpaque(true);
    window.addAndMakeVisible(*editor);
    window.setSize(editor->getWidth(), editor->getHeight());
    // X can only read a window's pixels where it lies on the screen, and the top left corner
    // leaves the most room.
    window.setTopLeftPosition(0, 0);
    // Creates the native window whose handle grabWindow reads.
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    window.toFront(false);

    {
        Player player(*plugin, noise, hz);
        player.startThread();
        // Editor timers and repaints run on this thread's message loop while the player feeds
        // audio from its own.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(juce::roundToInt(seconds * 1000.0));
        // Taken while the signal still plays, so the spectra have not begun to fall. Leaving this
        // scope, also by a failure, stops the player before the plug-in is released.
        const auto image = ovlin::xgrab::grabWindow(window);
        if (!image.isValid())
            return fail("cannot read the window from the display");
        if (!ovlin::xgrab::writePngAtomically(image, output))
            return fail("cannot write " + output.getFullPathName());
        std::cout << "Wrote " << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
    }
    // The editor is detached from the window and deleted first, because it must be gone before its
    // processor is.
    window.removeAllChildren();
    editor.reset();
    plugin->releaseResources();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    ovlin::xgrab::createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // Processors made here get their editors from the editors' library.
    registerEditors();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    const int rc = snapshot(args);
    // The plug-in is already destroyed here; this gives messages still queued a chance to be
    // delivered before JUCE shuts down.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return rc;
}
