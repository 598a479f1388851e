#include "Bench.h"
#include "HostedHome.h"
#include "PinkNoise.h"
#include "../tests/plugin/HostedVst3State.h"

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/HalfBandOversampler.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/MySharedData.h"
#include "online/WebServiceAddress.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

// Our equaliser beside an open one, both loaded through JUCE's plug-in hosting, so the hosting
// wrapper's cost sits on both sides: the peer (LSP's sixteen-band parametric equaliser, stereo, as
// LV2) with ten bells in use, and our built VST3 with the same ten peaks (31.5 Hz ... 16 kHz an
// octave apart, +6 / -6 dB alternating, Q 1). Both run the same stereo pink noise at 48 and
// 96 kHz in blocks of 64 and 512; each of our rows prints its multiple of the peer's row at the
// same rate and block, measured in the same run. Without the peer installed
// (scripts/install-deps.sh installs lsp-plugins-lv2) its rows say so and ours print no multiple.
// Our road with every band off at 48 and 96 kHz, block 512, is measured against the same peer
// rows: what the road costs around the bands. Last, the twofold oversampler our road runs below
// 96 kHz, on its own.
//
// Every hosted instance is made, set up and checked before its row's first timed run (the warm-up
// run makes it) and kept while the row runs; the next hosted row replaces it, and the last one
// goes before the JUCE runtime does.
namespace
{
// About 0.1 s of work per timed run: long enough that a run is not a few scheduler ticks.
constexpr long unitsPerRun = 1L << 22;
constexpr int numPeaks = 10;
constexpr std::array<double, numPeaks> peakFrequencies{31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0};
constexpr double peakQ = 1.0;
const char* const peerUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
constexpr int peerBands = 16;

float peakGainDb(int b)
{
    return (b % 2 == 0) ? 6.0f : -6.0f;
}

// The hosted process dies with a message when a plug-in cannot be set up as its row says: a figure
// for other settings would be worse than none.
// The private HOME of the run (see PrivateHome), when there is one.
std::string privateHomePath;

[[noreturn]] void failSetup(const juce::String& message)
{
    if (!privateHomePath.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(privateHomePath, ignored);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "ovlin_bench: %s\n", message.toRawUTF8());
    std::fflush(stderr);
    std::_Exit(2);
}

//==================================================================================================
// The noise every row of this file plays from its start.
const juce::AudioBuffer<float>& pinkNoise()
{
    static const juce::AudioBuffer<float> noise = makePinkNoise(11);
    return noise;
}

// Copies the next block of the noise into `work` (vectorised, so the harness adds little).
void refillFromNoise(juce::AudioBuffer<float>& work, long position)
{
    const auto& noise = pinkNoise();
    const int start = (int) (position % noise.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::copy(work.getWritePointer(ch), noise.getReadPointer(ch, start), work.getNumSamples());
}

//==================================================================================================
// Whether a bundle on JUCE's LV2 search path lists the peer: read at registration, before the
// JUCE runtime exists, from the bundles' manifests.
bool peerInstalled()
{
    std::vector<std::filesystem::path> folders;
    if (const char* home = std::getenv("HOME"))
        folders.emplace_back(std::filesystem::path(home) / ".lv2");
    for (const char* folder : {"/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2"})
        folders.emplace_back(folder);

    std::error_code error;
    for (const auto& folder : folders)
        for (const auto& bundle : std::filesystem::directory_iterator(folder, error))
        {
            std::ifstream manifest(bundle.path() / "manifest.ttl");
            const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
            if (text.find("lsp-plug.in/plugins/lv2/") != std::string::npos && text.find("para_equalizer_x16_stereo") != std::string::npos)
                return true;
        }
    return false;
}

//==================================================================================================
// The hosted plug-in carries its own web client, which reads the "Web Service" settings of HOME
// when it starts: a private HOME for the rest of the run (the user's folders stay as they are),
// with the client pointed at a closed loopback port. Deleted, and HOME put back, at shutdown.
class PrivateHome : public juce::DeletedAtShutdown
{
public:
    PrivateHome() : home("ovlin-peer-bench-", [](const juce::String& what)
                         { failSetup(what); })
    {
        privateHomePath = home.folder().getFullPathName().toStdString();
    }
    ~PrivateHome() override { privateHomePath.clear(); }

    static void ensure()
    {
        static PrivateHome* made = new PrivateHome();
        juce::ignoreUnused(made);
    }

private:
    HostedHome home;
};

//==================================================================================================
// Prepares a hosted instance for stereo in and out.
void prepareStereo(juce::AudioPluginInstance& plugin, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!plugin.setBusesLayout(layout))
        failSetup(plugin.getName() + " refuses stereo in and out");
    plugin.setRateAndBufferSizeDetails(rate, block);
    plugin.prepareToPlay(rate, block);
}

// Runs `seconds` of the noise through the plug-in while the message loop turns between blocks
// (parameter changes and state loads reach a hosted plug-in through both).
void play(juce::AudioPluginInstance& plugin, int block, double rate, double seconds)
{
    juce::AudioBuffer<float> work(2, block);
    juce::MidiBuffer midi;
    const long frames = (long) (seconds * rate);
    for (long done = 0; done < frames; done += block)
    {
        refillFromNoise(work, done);
        midi.clear();
        plugin.processBlock(work, midi);
        if ((done / block) % 16 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
}

//==================================================================================================
// The peer: LV2 control ports through JUCE's LV2 hosting, which names each one "sym:" and its
// symbol and maps it linearly over its minimum ... maximum (an enumeration through its scale
// points' labels). Every port is set through that mapping and read back.
juce::AudioProcessorParameter* findBySymbol(juce::AudioPluginInstance& plugin, const juce::String& symbol)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p); hosted != nullptr && hosted->getParameterID() == "sym:" + symbol)
            return p;
    return nullptr;
}

struct PortSetting
{
    juce::String symbol;
    juce::String text;   // a label for enumerations, the value otherwise
    bool number = false; // read back as a number (within float precision of the mapping)
};

void setPort(juce::AudioPluginInstance& plugin, const PortSetting& setting)
{
    auto* p = findBySymbol(plugin, setting.symbol);
    if (p == nullptr)
    {
        juce::StringArray ids;
        for (auto* q : plugin.getParameters())
            if (auto* h = dynamic_cast<juce::HostedAudioProcessorParameter*>(q))
                ids.add(h->getParameterID() + "=" + q->getName(100));
        failSetup("the peer has no port \"" + setting.symbol + "\" " + ids.joinIntoString(", "));
    }
    p->setValueNotifyingHost(p->getValueForText(setting.text));
}

void checkPort(juce::AudioPluginInstance& plugin, const PortSetting& setting)
{
    auto* p = findBySymbol(plugin, setting.symbol);
    const auto readBack = p->getText(p->getValue(), 100);
    const bool same = setting.number ? std::abs(readBack.getDoubleValue() - setting.text.getDoubleValue()) <= 1.0e-4 * std::abs(setting.text.getDoubleValue()) + 1.0e-6
                                     : readBack == setting.text;
    if (!same)
        failSetup("the peer's port " + setting.symbol + " reads " + readBack + ", not " + setting.text);
}

std::vector<PortSetting> peerSettings()
{
    std::vector<PortSetting> settings{{"mode", "IIR"}, {"fft", "Off"}};
    for (int b = 0; b < peerBands; ++b)
    {
        const juce::String i(b);
        if (b >= numPeaks)
        {
            settings.push_back({"ft_" + i, "Off"});
            continue;
        }
        settings.push_back({"ft_" + i, "Bell"});
        settings.push_back({"fm_" + i, "RLC (BT)"});
        settings.push_back({"s_" + i, "x1"});
        settings.push_back({"q_" + i, juce::String(peakQ), true});
        settings.push_back({"f_" + i, juce::String(peakFrequencies[(size_t) b]), true});
        // The peer's gains are linear factors.
        settings.push_back({"g_" + i, juce::String(juce::Decibels::decibelsToGain((double) peakGainDb(b)), 8), true});
    }
    return settings;
}

std::unique_ptr<juce::AudioPluginInstance> makePeer(double rate, int block)
{
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, peerUri);
    if (found.isEmpty())
        failSetup(juce::String("JUCE's LV2 hosting finds no ") + peerUri);
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], rate, block, error);
    if (plugin == nullptr)
        failSetup("cannot make the peer: " + error);
    prepareStereo(*plugin, rate, block);

    const auto settings = peerSettings();
    for (const auto& s : settings)
        setPort(*plugin, s);
    play(*plugin, block, rate, 0.5);
    for (const auto& s : settings)
        checkPort(*plugin, s);
    return plugin;
}

//==================================================================================================
// Ours: the built VST3. A new instance has bands 1-4 on; the other six sound once a state switches
// them on, so the host's state chunk is edited (the band flags in the equaliser's scene) and
// applied, then the forty band parameters are set by value text, each through the plug-in's own
// mapping, and read back.

using namespace ovlin::hosting;

bool allPeaksOn(const juce::ValueTree& scene)
{
    if (!scene.isValid())
        return false;
    for (int b = 0; b < numPeaks; ++b)
    {
        const juce::String i(b);
        if (!(bool) scene.getProperty("set" + i) || !(bool) scene.getProperty("enabled" + i) || (int) scene.getProperty("filterType" + i) != (int) peak || (int) scene.getProperty("topology" + i) != (int) linearSVF)
            return false;
    }
    return true;
}

bool allBandsOff(const juce::ValueTree& scene)
{
    if (!scene.isValid())
        return false;
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
        if ((bool) scene.getProperty("enabled" + juce::String(b)))
            return false;
    return true;
}

// The slope at which the default model's peak has the Q asked for (its Q grows with the slope).
float slopeForQ(double q)
{
    float low = 12.0f, high = 96.0f;
    for (int step = 0; step < 40; ++step)
    {
        const float middle = 0.5f * (low + high);
        (FilterControls::peakQForSlope(middle / 12.0f) < (float) q ? low : high) = middle;
    }
    return 0.5f * (low + high);
}

juce::AudioProcessorParameter* findByName(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

struct BandValue
{
    juce::String name;
    float value;
};

std::vector<BandValue> ourSettings()
{
    std::vector<BandValue> values;
    for (int b = 0; b < numPeaks; ++b)
    {
        const juce::String n(b + 1);
        values.push_back({"Freq " + n, (float) peakFrequencies[(size_t) b]});
        values.push_back({"Res " + n, peakGainDb(b)}); // a peak's boost in dB
        values.push_back({"Drive " + n, 0.0f});        // a peak's stereo spread in per cent
        values.push_back({"Slope " + n, slopeForQ(peakQ)});
    }
    return values;
}

// The hosted sound against an equaliser of this process set the same way (as the host runs it,
// master): after both have played a while, the same stretch of noise must come out of both alike,
// which a band left off or set elsewhere would break.
void checkAgainstOwnEqualiser(juce::AudioPluginInstance& plugin, double rate, int block, bool peaksOn)
{
    OvlinEQAP reference;
    reference.setAsMasterProcessor();
    for (int b = 0; b < OvlinEQAP::numBands && !peaksOn; ++b)
        reference.getBand(b)->bandEnabled = false;
    for (int b = 0; b < numPeaks && peaksOn; ++b)
    {
        auto* band = reference.getBand(b);
        band->bandSet = true;
        band->bandEnabled = true;
        reference.setBandType(b, peak);
        reference.getBandParam(b, 0)->setParamValue((float) peakFrequencies[(size_t) b]);
        reference.getBandParam(b, 1)->setParamValue(peakGainDb(b));
        reference.getBandParam(b, 2)->setParamValue(0.0f);
        reference.getBandParam(b, 3)->setParamValue(slopeForQ(peakQ));
    }
    reference.enableAllBuses();
    reference.setPlayConfigDetails(2, 2, rate, block);
    reference.prepareToPlay(rate, block);

    juce::AudioBuffer<float> hosted(2, block), own(2, block);
    juce::MidiBuffer midi;
    double residual = 0.0, energy = 0.0;
    const long frames = (long) rate; // one second: the first half lets both settle
    for (long done = 0; done < frames; done += block)
    {
        refillFromNoise(hosted, done);
        refillFromNoise(own, done);
        plugin.processBlock(hosted, midi);
        reference.processBlock(own, midi);
        if (done < frames / 2)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const double d = (double) hosted.getSample(ch, i) - own.getSample(ch, i);
                residual += d * d;
                energy += (double) own.getSample(ch, i) * own.getSample(ch, i);
            }
    }
    reference.releaseResources();
    const double residualDb = 10.0 * std::log10((residual + 1.0e-30) / (energy + 1.0e-30));
    if (!(residualDb < -40.0))
        failSetup("our VST3 sounds unlike our equaliser set the same way (difference " + juce::String(residualDb, 1) + " dB)");
}

// With peaksOn false every band is switched off instead and the parameters stay as they are.
std::unique_ptr<juce::AudioPluginInstance> makeOurs(double rate, int block, bool peaksOn)
{
    PrivateHome::ensure();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::File(OVLIN_VST3_BUNDLE).getFullPathName());
    if (found.isEmpty())
        failSetup(juce::String("no plug-in in ") + OVLIN_VST3_BUNDLE);
    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found[0], rate, block, error);
    if (plugin == nullptr)
        failSetup("cannot make our VST3: " + error);
    prepareStereo(*plugin, rate, block);

    juce::MemoryBlock chunk;
    plugin->getStateInformation(chunk);
    Vst3Chunk parts;
    if (!parts.read(chunk))
        failSetup("our VST3's state holds no chunk of ours");
    auto state = juce::ValueTree::readFromData(parts.pluginData.getData(), parts.pluginData.getSize());
    auto scene = findScene(state);
    if (!scene.isValid())
        failSetup("our VST3's state holds no equaliser scene");
    for (int b = 0; b < OvlinEQAP::numBands && !peaksOn; ++b)
        scene.setProperty("enabled" + juce::String(b), false, nullptr);
    for (int b = 0; b < numPeaks && peaksOn; ++b)
    {
        const juce::String i(b);
        scene.setProperty("set" + i, true, nullptr);
        scene.setProperty("enabled" + i, true, nullptr);
        scene.setProperty("filterType" + i, (int) peak, nullptr);
        scene.setProperty("topology" + i, (int) linearSVF, nullptr);
    }
    juce::MemoryOutputStream edited;
    state.writeToStream(edited);
    const auto editedChunk = parts.withPluginData(edited.getMemoryBlock());
    plugin->setStateInformation(editedChunk.getData(), (int) editedChunk.getSize());

    // The state is applied on the processor's load/save thread; the parameters it moves reach the
    // host inside process(), so blocks run until the scene shows it and a little after.
    const auto applied = [&]
    { return peaksOn ? allPeaksOn(savedScene(*plugin)) : allBandsOff(savedScene(*plugin)); };
    for (int attempt = 0; attempt < 200 && !applied(); ++attempt)
        play(*plugin, block, rate, 0.01);
    if (!applied())
        failSetup(peaksOn ? "our VST3 did not switch the ten peaks on" : "our VST3 did not switch its bands off");
    play(*plugin, block, rate, 0.3);
    if (!peaksOn)
    {
        checkAgainstOwnEqualiser(*plugin, rate, block, false);
        return plugin;
    }

    const auto settings = ourSettings();
    for (const auto& s : settings)
    {
        auto* p = findByName(*plugin, s.name);
        if (p == nullptr)
            failSetup("our VST3 has no parameter \"" + s.name + "\"");
        p->setValueNotifyingHost(p->getValueForText(juce::String(s.value, 4)));
    }
    play(*plugin, block, rate, 0.5);

    for (const auto& s : settings)
    {
        auto* p = findByName(*plugin, s.name);
        const auto readBack = p->getCurrentValueAsText();
        // The text is the value rounded to the decimals it shows.
        const auto number = readBack.initialSectionContainingOnly("+-0123456789.");
        const int decimals = number.containsChar('.') ? number.fromFirstOccurrenceOf(".", false, false).length() : 0;
        if (number.isEmpty() || std::abs(number.getFloatValue() - s.value) > 0.5f * std::pow(10.0f, (float) -decimals) + 1.0e-4f * std::abs(s.value))
            failSetup("our VST3's " + s.name + " reads " + readBack + ", not " + juce::String(s.value, 4));
    }
    if (!allPeaksOn(savedScene(*plugin)))
        failSetup("our VST3 lost its ten peaks");
    checkAgainstOwnEqualiser(*plugin, rate, block, true);
    return plugin;
}

//==================================================================================================
// The one hosted instance alive: made on its row's first run, replaced by the next hosted row's.
class HostedSlot : public juce::DeletedAtShutdown
{
public:
    template <typename Make>
    static juce::AudioPluginInstance& get(const std::string& key, Make&& make)
    {
        static HostedSlot* slot = new HostedSlot();
        if (slot->key != key || slot->plugin == nullptr)
        {
            slot->release();
            slot->plugin = make();
            slot->key = key;
        }
        return *slot->plugin;
    }

    ~HostedSlot() override { release(); }

private:
    void release()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        key.clear();
    }

    std::string key;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

void runHosted(juce::AudioPluginInstance& plugin, long numUnits, int block)
{
    juce::AudioBuffer<float> work(2, block);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += block)
    {
        refillFromNoise(work, done);
        plugin.processBlock(work, midi);
    }
}

// Up to the oversampled rate and back, as the road does around its processing below 96 kHz.
void runOversampler(long numUnits, int block)
{
    HalfBandOversampler oversampler(2);
    oversampler.initProcessing(block);
    juce::AudioBuffer<float> work(2, block);
    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += block)
    {
        refillFromNoise(work, done);
        juce::dsp::AudioBlock<float> hostBlock(work);
        oversampler.processSamplesUp(hostBlock);
        oversampler.processSamplesDown(hostBlock);
    }
}

std::string rateName(double rate)
{
    return rate == 96000.0 ? "96 kHz" : "48 kHz";
}

std::string peerRowName(double rate, int block, bool installed)
{
    return std::string("Side by side: peer LSP para_equalizer_x16_stereo (LV2 via JUCE), 10 bells") + (installed ? "" : " NOT INSTALLED, skipped (lsp-plugins-lv2)") + ", " + rateName(rate) + ", block " + std::to_string(block);
}

const bool registered = []
{
    const bool installed = peerInstalled();
    auto& rows = ovlin::bench::rows();
    for (const double rate : {48000.0, 96000.0})
        for (const int block : {64, 512})
        {
            const auto name = peerRowName(rate, block, installed);
            if (installed)
                rows.push_back({name, [=](long n)
                                { runHosted(HostedSlot::get(name, [=]
                                                            { return makePeer(rate, block); }),
                                            n, block); },
                                rate, unitsPerRun});
            else
                rows.push_back({name, [](long) {}, 0.0, 1L << 40}); // runs nothing: 0.00 ns
        }

    for (const double rate : {48000.0, 96000.0})
        for (const int block : {64, 512})
        {
            const auto name = "Side by side: OvlinEQ (VST3 via JUCE), 10 peaks, " + rateName(rate) + ", block " + std::to_string(block);
            rows.push_back({name, [=](long n)
                            { runHosted(HostedSlot::get(name, [=]
                                                        { return makeOurs(rate, block, true); }),
                                        n, block); },
                            rate, unitsPerRun, installed ? peerRowName(rate, block, true) : std::string()});
        }

    for (const double rate : {48000.0, 96000.0})
    {
        const auto name = "Side by side: OvlinEQ (VST3 via JUCE), every band off, " + rateName(rate) + ", block 512";
        rows.push_back({name, [=](long n)
                        { runHosted(HostedSlot::get(name, [=]
                                                    { return makeOurs(rate, 512, false); }),
                                    n, 512); },
                        rate, unitsPerRun, installed ? peerRowName(rate, 512, true) : std::string()});
    }

    rows.push_back({"Side by side: 2x oversampler alone (up and down), stereo, 48 kHz, block 512", [](long n)
                    { runOversampler(n, 512); },
                    48000.0, unitsPerRun, installed ? peerRowName(48000.0, 512, true) : std::string()});
    return true;
}();
} // namespace
