#include "Bench.h"

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "modulation/ui/ModRow.h"
#include "ui/look/StyleSheet.h"

#include <memory>

namespace
{
class StripEffect final : public InternalPlugin
{
public:
    StripEffect()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        addMidiParam(std::make_unique<MidiParam>("A", juce::NormalisableRange<float>(0.0f, 100.0f)));
        ownModulation.store(true);
        initParams();
    }
    ~StripEffect() override { stopStateThreads(); }
};

// The modulator editors are not part of this library: a plain component stands in for them, so
// slots hold an editor as they will with the real ones.
juce::Component* makePlainEditor(AutoMod&)
{
    return new juce::Component();
}

// Built once on first use and deleted with the JUCE runtime (before the desktop goes), so the rows
// measure painting and the timer, not construction.
struct StripFixture : juce::DeletedAtShutdown
{
    StripFixture()
    {
        AutoMod::setEditorMaker(&makePlainEditor);
        processor.setMod(0, AutoMod::LFO);
        for (int i = 1; i < 16; ++i)
            processor.addMod(AutoMod::LFO);
        processor.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
            processor.processBlock(buffer, midi);

        strip = std::make_unique<ModRow>(&processor);
        strip->setSize(1600, 150);
        strip->rebuildEditors();
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);

        slot = std::make_unique<ModRow::ModContainer>(processor.modList.getMod(0));
        slot->getPinButton().setToggleState(false, juce::dontSendNotification);
        slot->setSize(100, 150);
    }

    ~StripFixture() override
    {
        slot.reset();
        strip.reset();
    }

    // Keeps the audio side queueing recent values, so each paint reads a full 70-value ring.
    void feed()
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);
    }

    static StripFixture& get()
    {
        // The desktop and the look (installed by the shared object) must outlive the fixture:
        // objects deleted at shutdown go in reverse order of creation.
        juce::Desktop::getInstance();
        {
            juce::SharedResourcePointer<MySharedData> installsTheLook;
        }
        static StripFixture* fixture = new StripFixture();
        return *fixture;
    }

    StripEffect processor;
    std::unique_ptr<ModRow> strip;
    std::unique_ptr<ModRow::ModContainer> slot;
};

ovlin::bench::Register closedSlotRow{{"Mod strip: paint a closed slot, 70-value mini graph (per paint)", [](long n)
                                      {
                                          auto& f = StripFixture::get();
                                          juce::Image image(juce::Image::ARGB, 100, 150, true);
                                          for (long i = 0; i < n; ++i)
                                          {
                                              if ((i & 7) == 0)
                                                  f.feed();
                                              juce::Graphics g(image);
                                              f.slot->paintEntireComponent(g, false);
                                          }
                                      },
                                      0.0, 1 << 10}};

ovlin::bench::Register stripRow{{"Mod strip: paint the strip with 16 modulators into an image (per paint)", [](long n)
                                 {
                                     auto& f = StripFixture::get();
                                     juce::Image image(juce::Image::ARGB, 1600, 150, true);
                                     for (long i = 0; i < n; ++i)
                                     {
                                         juce::Graphics g(image);
                                         f.strip->paintEntireComponent(g, false);
                                     }
                                 },
                                 0.0, 1 << 6}};

ovlin::bench::Register timerRow{{"Mod strip: one timer pass, 16 modulators, list unchanged (per pass)", [](long n)
                                 {
                                     auto& f = StripFixture::get();
                                     for (long i = 0; i < n; ++i)
                                         f.strip->timerCallback();
                                 },
                                 0.0, 1 << 14}};
} // namespace
