#include "Bench.h"

#include "framework/InternalPlugin.h"
#include "library/ui/SearchLayout.h"
#include "online/API_Adaptor.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

// The browser's search: how long the message thread spends on one new text that arrives while the
// local pass over 6000 presets runs. Units are texts, typed back to back, so each one ends the
// pass that the text before it (or the layout's first pass) started; nanoseconds per unit are the
// handler's time, locks included, plus a share of making and deleting the processor and layout
// (a few per cent at 64 texts a run).
namespace
{
class SearchedEffect final : public InternalPlugin
{
public:
    SearchedEffect()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        initParams();
    }
    const juce::String getName() const override { return "Search Bench FX"; }
};

// A private HOME for the run (so the bench leaves the user's folders alone) and the web client on
// a closed loopback port; both are put back at the end of the run.
class PrivateHome
{
public:
    PrivateHome()
    {
        home = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("ovlin-search-bench-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        home.createDirectory();
        for (const char* name : variables)
            if (const char* value = std::getenv(name))
                saved[name] = value;
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        savedBase = API_Adaptor::getApiBase();
        API_Adaptor::setApiBase("http://127.0.0.1:9/");
    }
    ~PrivateHome()
    {
        API_Adaptor::setApiBase(savedBase);
        for (const char* name : variables)
        {
            if (const auto it = saved.find(name); it != saved.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
        home.deleteRecursively();
    }

private:
    static constexpr const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    juce::File home;
    std::map<std::string, std::string> saved;
    juce::String savedBase;
};

// 3000 presets named "alpha NNNN" and 3000 named "beta NNNN" in 30 packs, put straight into the
// processor's presets tree: the preset searcher's own (empty) result is posted to the message
// thread, which the run does not serve, so the tree stays as made.
void typeDuringPasses(long numUnits)
{
    const PrivateHome privateHome;
    SearchedEffect effect;
    for (int i = 0; i < 3000; ++i)
        for (const char* word : {"alpha", "beta"})
        {
            juce::ValueTree preset("Preset");
            preset.setProperty("name", juce::String(word) + " " + juce::String(i).paddedLeft('0', 4), nullptr);
            preset.setProperty("pack", "Pack " + juce::String(i % 30).paddedLeft('0', 2), nullptr);
            effect.presetsTree.appendChild(preset, nullptr);
        }
    SearchLayout layout(&effect);
    juce::Label box;
    for (long i = 0; i < numUnits; ++i)
    {
        box.setText((i % 2 == 0 ? "alpha " : "beta ") + juce::String(i % 10), juce::dontSendNotification);
        layout.labelTextChanged(&box);
    }
}

ovlin::bench::Register newTextDuringPass({"library/SearchLayout new text during a 6000-preset pass, message thread (ns per text)", typeDuringPasses, 0.0, 64});
} // namespace
