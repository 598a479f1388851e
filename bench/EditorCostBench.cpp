#include "Bench.h"
#include "HostedHome.h"
#include "PinkNoise.h"

#include "framework/MySharedData.h"
#include "online/WebServiceAddress.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <thread>
#include <vector>

// What the open editor costs on top of the audio, measured from outside as a host sees it: the
// built VST3 loaded through JUCE's plug-in hosting plays stereo pink noise on a thread of its own
// in real time (blocks of 512 at 48 kHz, each started on the clock's beat), and the process's CPU
// time is read over a stretch without the editor and a stretch with it open in a window at the
// size it opens at, five times each, alternating. The row prints the editor's median share of one
// core and the median time from asking for the editor to its first whole picture on the screen.
//
// It needs a display (run it under xvfb-run) and prints figures only: the machine's other load
// moves them, so they are for reading, not for judging.
//
// OVLIN_EDITOR_BENCH_SECONDS shortens (or lengthens) each stretch (5 s by default);
// OVLIN_EDITOR_BENCH_VST3 names the bundle when it is not where the build puts it.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int rounds = 5;

[[noreturn]] void fail(const juce::String& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "ovlin_bench: %s\n", message.toRawUTF8());
    std::fflush(stderr);
    std::_Exit(2);
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// The process's threads in four groups, by CPU seconds so far (user and system, from
// /proc/self/task): the message thread, the bench's audio thread, JUCE's timer threads (the
// host's and the plug-in's) and the rest (the spectrum views' render threads among them). Without
// the editor the rest holds the plug-in wrapper's own message thread (about 2 % of a core here),
// which the wrapper stops while the editor is open: the rest's difference is the render threads'
// cost less that.
enum ThreadGroup
{
    messageGroup,
    audioGroup,
    timerGroup,
    otherGroup,
    numGroups
};
const char* const groupNames[numGroups] = {"message", "audio", "timers", "other"};

// What one thread has spent so far: its group, its CPU seconds and how often it was switched in
// (voluntary and forced context switches: for a thread that sleeps between jobs, how often it woke).
struct ThreadSample
{
    int group = otherGroup;
    double cpu = 0.0;
    long switches = 0;
};

// The number after `key` in a /proc status file (0 when it is not there).
long statusField(const std::string& status, const std::string& key)
{
    const auto at = status.find(key);
    return at == std::string::npos ? 0L : std::atol(status.c_str() + at + key.size());
}

std::map<long, ThreadSample> threadCpuSeconds()
{
    std::map<long, ThreadSample> threads;
    const double tick = (double) sysconf(_SC_CLK_TCK);
    const long self = (long) getpid();
    for (const auto& entry : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        const long tid = entry.getFileName().getLargeIntValue();
        std::ifstream statFile((entry.getFullPathName() + "/stat").toStdString());
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // The name sits in parentheses and may hold spaces: the fields follow the last ')'.
        const auto close = stat.rfind(')'), open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0.0, stime = 0.0;
        // utime and stime are the 14th and 15th fields; the state (3rd) comes first here.
        for (int i = 3; i <= 15 && fields >> field; ++i)
        {
            if (i == 14)
                utime = std::atof(field.c_str());
            if (i == 15)
                stime = std::atof(field.c_str());
        }
        const int group = tid == self ? messageGroup : name == "bench audio" ? audioGroup
                                                   : name == "JUCE Timer"    ? timerGroup
                                                                             : otherGroup;
        std::ifstream statusFile((entry.getFullPathName() + "/status").toStdString());
        const std::string status((std::istreambuf_iterator<char>(statusFile)), std::istreambuf_iterator<char>());
        threads[tid] = {group, (utime + stime) / tick, statusField(status, "\nvoluntary_ctxt_switches:") + statusField(status, "\nnonvoluntary_ctxt_switches:")};
    }
    return threads;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The bundle the build made (OVLIN_EDITOR_BENCH_VST3 may name another).
juce::File findBundle()
{
    if (const char* named = std::getenv("OVLIN_EDITOR_BENCH_VST3"))
        return juce::File(named);
    return juce::File(OVLIN_VST3_BUNDLE);
}

//==================================================================================================
// Plays the noise through the plug-in on a thread of its own, one block every 512 / 48000 s by
// the steady clock (a late block is not caught up: the next one starts a period after it).
class RealTimePlayer
{
public:
    explicit RealTimePlayer(juce::AudioPluginInstance& p) : plugin(p), noise(makePinkNoise(29))
    {
        worker = std::thread([this]
                             { run(); });
    }

    ~RealTimePlayer()
    {
        stop.store(true);
        worker.join();
    }

    long getBlocks() const noexcept { return blocks.load(); }

private:
    void run()
    {
        // Named, so that a profile tells the audio from the editor's threads.
        pthread_setname_np(pthread_self(), "bench audio");
        juce::AudioBuffer<float> work(2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();
        long position = 0;
        while (!stop.load())
        {
            juce::ScopedNoDenormals noDenormals;
            const int start = (int) (position % noise.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy(work.getWritePointer(ch), noise.getReadPointer(ch, start), blockSize);
            midi.clear();
            plugin.processBlock(work, midi);
            position += blockSize;
            blocks.fetch_add(1);
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (next < now)
                next = now;
            std::this_thread::sleep_until(next);
        }
    }

    juce::AudioPluginInstance& plugin;
    const juce::AudioBuffer<float> noise;
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread worker;
};

//==================================================================================================
// Reads the screen through a connection of its own (libX11, loaded as JUCE loads it), to tell when
// the editor's first picture has landed in its window.
class ScreenReader
{
public:
    ScreenReader()
    {
        library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        openDisplay = (decltype(openDisplay)) dlsym(library, "XOpenDisplay");
        closeDisplay = (decltype(closeDisplay)) dlsym(library, "XCloseDisplay");
        getImage = (decltype(getImage)) dlsym(library, "XGetImage");
        destroyImage = (decltype(destroyImage)) dlsym(library, "XDestroyImage");
        if (openDisplay == nullptr || closeDisplay == nullptr || getImage == nullptr || destroyImage == nullptr)
            return;
        display = openDisplay(nullptr);
    }

    ~ScreenReader()
    {
        if (display != nullptr)
            closeDisplay(display);
        if (library != nullptr)
            dlclose(library);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    // How many different colours the screen shows in `area` (sampled every fourth pixel).
    int coloursIn(juce::Rectangle<int> area)
    {
        if (display == nullptr || area.isEmpty())
            return 0;
        auto* image = getImage(display, DefaultRootWindow(display), area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < area.getHeight(); y += 4)
            for (int x = 0; x < area.getWidth(); x += 4)
                colours.insert(image->f.get_pixel(image, x, y));
        destroyImage(image);
        return (int) colours.size();
    }

private:
    void* library = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    int (*destroyImage)(XImage*) = nullptr;
    Display* display = nullptr;
};

//==================================================================================================
// The hosted plug-in reads its settings (the editor's last size among them) from HOME: a private
// HOME for the row, so that the editor opens at its own default size and the web client, pointed
// at a closed loopback port, stays off the network.
class ScopedPrivateHome
{
public:
    ScopedPrivateHome() : home("ovlin-editor-bench-", [](const juce::String& what)
                               { fail(what); }) {}

private:
    HostedHome home;
};

void pumpFor(double ms)
{
    const double end = nowMs() + ms;
    while (nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(juce::jmax(1, (int) (end - nowMs())));
}

struct Opened
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double openMs = 0.0;
};

// Opens the editor in a window at the size it asks for and waits until the screen shows its first
// picture: the window's area holding more than a few colours.
Opened openEditor(juce::AudioPluginInstance& plugin, ScreenReader& screen)
{
    Opened opened;
    const double start = nowMs();
    opened.editor.reset(plugin.createEditor());
    if (opened.editor == nullptr)
        fail("the hosted plug-in made no editor");
    opened.editor->setTopLeftPosition(20, 20);
    opened.editor->addToDesktop(0);
    opened.editor->setVisible(true);
    opened.editor->toFront(false);
    const auto area = opened.editor->getScreenBounds();
    while (screen.coloursIn(area) < 24)
    {
        if (nowMs() - start > 10000.0)
            fail("the editor showed no picture within 10 s");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    opened.openMs = nowMs() - start;
    return opened;
}

struct Share
{
    double process = 0.0;
    double groups[numGroups] = {};
    // Context switches a second, by group: the wakes of the message and timer threads.
    double wakes[numGroups] = {};
};

// The process's share of one core over `ms` of running the message loop, and each thread group's
// (a thread that started within the stretch counts from zero; one that ended is left out).
Share coreShareOver(double ms)
{
    const auto threads0 = threadCpuSeconds();
    const double c0 = processCpuSeconds(), t0 = nowMs();
    pumpFor(ms);
    const double c1 = processCpuSeconds(), t1 = nowMs();
    const auto threads1 = threadCpuSeconds();
    const double seconds = (t1 - t0) / 1000.0;
    Share share;
    share.process = (c1 - c0) / seconds;
    for (const auto& [tid, now] : threads1)
    {
        const auto before = threads0.find(tid);
        const bool known = before != threads0.end();
        share.groups[now.group] += (now.cpu - (known ? before->second.cpu : 0.0)) / seconds;
        share.wakes[now.group] += (double) (now.switches - (known ? before->second.switches : 0L)) / seconds;
    }
    return share;
}

void measureEditorCost()
{
    ScopedPrivateHome privateHome;
    ScreenReader screen;
    if (!screen.isOpen())
        fail("the editor row needs a display (run it under xvfb-run)");
    const auto bundle = findBundle();
    if (!bundle.exists())
        fail("no built VST3 found (set OVLIN_EDITOR_BENCH_VST3)");

    double seconds = 5.0;
    if (const char* s = std::getenv("OVLIN_EDITOR_BENCH_SECONDS"))
        seconds = juce::jmax(0.5, juce::String(s).getDoubleValue());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
        fail("no plug-in in " + bundle.getFullPathName());
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        fail("cannot make the hosted plug-in: " + error);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!plugin->setBusesLayout(layout))
        fail("the hosted plug-in refuses stereo in and out");
    plugin->setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin->prepareToPlay(sampleRate, blockSize);

    std::vector<double> without, with, opening;
    std::vector<double> groupDifferences[numGroups], wakesWith[numGroups], wakesWithout[numGroups];
    juce::Rectangle<int> size;
    {
        RealTimePlayer player(*plugin);
        pumpFor(1000.0);
        // A first opening that is not counted: the plug-in's fonts, images and caches are made then.
        {
            auto first = openEditor(*plugin, screen);
            pumpFor(1000.0);
        }
        pumpFor(500.0);
        for (int round = 0; round < rounds; ++round)
        {
            const auto off = coreShareOver(1000.0 * seconds);
            without.push_back(off.process);
            auto opened = openEditor(*plugin, screen);
            opening.push_back(opened.openMs);
            size = opened.editor->getBounds();
            pumpFor(1000.0);
            const auto on = coreShareOver(1000.0 * seconds);
            with.push_back(on.process);
            opened.editor.reset();
            pumpFor(500.0);
            std::printf("  round %d: without %.1f %%, with %.1f %% of a core, opened in %.0f ms; editor by thread:", round + 1, 100.0 * without.back(), 100.0 * with.back(), opened.openMs);
            for (int group = 0; group < numGroups; ++group)
            {
                groupDifferences[group].push_back(on.groups[group] - off.groups[group]);
                wakesWith[group].push_back(on.wakes[group]);
                wakesWithout[group].push_back(off.wakes[group]);
                std::printf(" %s %.1f %% (%.1f without)", groupNames[group], 100.0 * groupDifferences[group].back(), 100.0 * off.groups[group]);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        const double expectedBlocks = 0.9 * sampleRate / blockSize;
        if ((double) player.getBlocks() < expectedBlocks)
            fail("the audio thread fell behind");
    }
    plugin->releaseResources();
    plugin.reset();
    pumpFor(200.0);

    std::vector<double> differences;
    for (int i = 0; i < rounds; ++i)
        differences.push_back(with[(size_t) i] - without[(size_t) i]);
    std::printf("Editor cost: %d x %d, %.1f s stretches: without %.1f %%, with %.1f %% of a core; editor %.1f %% of a core (median of %d alternating runs), opening %.0f ms (median)\n",
                size.getWidth(), size.getHeight(), seconds, 100.0 * median(without), 100.0 * median(with), 100.0 * median(differences), rounds, median(opening));
    std::printf("Editor cost by thread (medians, %% of a core):");
    for (int group = 0; group < numGroups; ++group)
        std::printf(" %s %.1f", groupNames[group], 100.0 * median(groupDifferences[group]));
    std::printf("\n");
    std::printf("Editor cost, thread wakes (context switches a second, medians, with / without the editor):");
    for (int group = 0; group < numGroups; ++group)
        std::printf(" %s %.0f / %.0f", groupNames[group], median(wakesWith[group]), median(wakesWithout[group]));
    std::printf("\n");
    std::fflush(stdout);
}

const ovlin::bench::Register registered({"Editor cost: built VST3 via JUCE, default size, pink noise 48 kHz block 512 (figures above)", [](long)
                                         {
                                             static bool done = false;
                                             if (!done)
                                                 measureEditorCost();
                                             done = true;
                                         },
                                         0.0, 1});
} // namespace
