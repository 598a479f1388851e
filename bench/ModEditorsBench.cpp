/*
 * Measures how long the modulator editors take to paint into an off-screen image while their
 * modulators receive live signal. A single fixture, built on first use, owns a processor with one
 * modulator of each of seven kinds and an editor for each. A row picks its editor by index, so the
 * order of the kinds table, the modulator slots, the editors array and the row indices must agree.
 * The rows share the fixture, so signal fed by one row also moves on the modulators of the others.
 */
#include "Bench.h"

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "modulation/ui/ADSRModUI.h"
#include "modulation/ui/AudioModUI.h"
#include "modulation/ui/BlankModUI.h"
#include "modulation/ui/CurveModUI.h"
#include "modulation/ui/EnvFollModUI.h"
#include "modulation/ui/SeqModUI.h"
#include "modulation/ui/WaveGenModUI.h"

#include <cmath>
#include <memory>

namespace
{
// A minimal processor with one parameter, which serves as the target for the audio modulator's
// link.
class EditorsEffect final : public InternalPlugin
{
public:
    EditorsEffect()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        auto* a = addMidiParam(std::make_unique<MidiParam>("A", juce::NormalisableRange<float>(0.0f, 100.0f)));
        // Both flags are set before initParams() and before the fixture makes its link to this
        // parameter.
        a->getParam()->acceptsAudioMod.store(true);
        ownModulation.store(true);
        initParams();
    }
    // Stops the threads here, while the derived object is still whole; by the time the base
    // destructor runs, this part is already gone.
    ~EditorsEffect() override { stopStateThreads(); }
};

// One modulator of each kind running in a processor fed a sine and a held note, and each kind's
// editor at the size a slot gives it. Built once, deleted with the JUCE runtime.
struct EditorsFixture : juce::DeletedAtShutdown
{
    // Sizes both the kinds table and the editors array. A new kind also needs a case in the switch
    // below and a row with its index.
    static constexpr int numKinds = 7;

    EditorsFixture()
    {
        // The position in this table is the slot number and the index that paintEditor() takes.
        const AutoMod::MOD_TYPE kinds[numKinds] = {AutoMod::EMPTY, AutoMod::LFO, AutoMod::ADSR, AutoMod::ENV_FOLLOW,
                                                   AutoMod::SEQ, AutoMod::CURVE, AutoMod::AUDIO};
        // The first kind goes into slot 0 and the others are added in table order, so that
        // getMod(i) matches kinds[i] further down.
        processor.setMod(0, kinds[0]);
        for (int i = 1; i < numKinds; ++i)
            processor.addMod(kinds[i]);
        processor.prepareToPlay(48000.0, 512);
        // Slot 6 is the audio modulator, the last entry of the table; it is linked to the one
        // parameter with an amount of 0.5.
        processor.modList.getMod(6)->addLink(processor.getMidiParam(0), 0.5f);
        juce::MidiBuffer on;
        on.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
        // The note-on is sent once and no note-off follows, so the note stays held. With the 40
        // blocks after it, the modulators have seen 41 * 512 = 20992 samples, about 0.44 s, before
        // the editors are made.
        feed(&on);
        for (int b = 0; b < 40; ++b)
            feed();

        for (int i = 0; i < numKinds; ++i)
        {
            auto mod = processor.modList.getMod(i);
            juce::Component* editor = nullptr;
            // The casts rely on slot and kind matching, since a mismatch would give the editor a
            // null modulator. Each kind in the table needs its own case, because the default
            // leaves the pointer null and it is used right after the switch.
            switch (kinds[i])
            {
                case AutoMod::EMPTY:
                    editor = new BlankModUI(mod);
                    break;
                case AutoMod::LFO:
                    editor = new WaveGenModUI(dynamic_cast<WaveGenMod*>(mod.get()));
                    break;
                case AutoMod::ADSR:
                    editor = new ADSRModUI(dynamic_cast<ADSRMod*>(mod.get()));
                    break;
                case AutoMod::ENV_FOLLOW:
                    editor = new EnvFollModUI(dynamic_cast<EnvFollMod*>(mod.get()));
                    break;
                case AutoMod::SEQ:
                    editor = new SeqModUI(dynamic_cast<SeqMod*>(mod.get()));
                    break;
                case AutoMod::CURVE:
                    editor = new CurveModUI(dynamic_cast<CurveMod*>(mod.get()));
                    break;
                case AutoMod::AUDIO:
                    editor = new AudioModUI(dynamic_cast<AudioMod*>(mod.get()));
                    break;
                default:
                    break;
            }
            // The array takes ownership here; the raw pointer above merely carries the result out
            // of the switch.
            editors[i].reset(editor);
            editors[i]->setSize(242, 126);
        }
    }

    // The editors were built on the processor's modulators, so they are deleted first, while the
    // processor still exists.
    ~EditorsFixture() override
    {
        for (auto& e : editors)
            e.reset();
    }

    // Runs one block through the processor; a null midi means a block without events.
    void feed(juce::MidiBuffer* midi = nullptr)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int i = 0; i < 512; ++i)
        {
            // The phase is a member and runs on between calls, so the sine has no jump at block
            // edges. A step of 0.0575 radians is about 439 Hz at 48 kHz.
            const float v = 0.5f * (float) std::sin((double) phase++ * 0.0575);
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        juce::MidiBuffer none;
        processor.processBlock(buffer, midi != nullptr ? *midi : none);
    }

    // Creates the desktop and the shared data before the first editor exists. JUCE deletes
    // DeletedAtShutdown objects in reverse order of creation, so the fixture goes before the
    // desktop.
    static EditorsFixture& get()
    {
        juce::Desktop::getInstance();
        {
            juce::SharedResourcePointer<MySharedData> installsTheLook;
        }
        // A plain pointer, because DeletedAtShutdown deletes the object itself; a static object
        // would be destroyed after JUCE has shut down.
        static EditorsFixture* fixture = new EditorsFixture();
        return *fixture;
    }

    EditorsEffect processor;
    std::unique_ptr<juce::Component> editors[numKinds];
    long phase = 0;
};

// One paint of an editor with everything it holds, a block of live data every eighth paint.
void paintEditor(int index, long n)
{
    // The first row to run also pays for building the fixture.
    auto& f = EditorsFixture::get();
    juce::Image image(juce::Image::ARGB, 242, 126, true);
    for (long i = 0; i < n; ++i)
    {
        // True for i = 0, 8, 16 and so on, so a run of 256 paints includes 32 audio blocks, whose
        // cost is spread over the paints.
        if ((i & 7) == 0)
            f.feed();
        // A new context per paint starts from clean graphics state; the image itself is not
        // cleared, so paints go over the previous picture.
        juce::Graphics g(image);
        // Paints child components as well, and works without a window on screen.
        f.editors[index]->paintEntireComponent(g, false);
    }
}

// Runs 512 paints, twice as many as the other editor rows.
ovlin::bench::Register blankRow{{"Mod editors: paint the blank slot's chooser at 242 x 126 (per paint)", [](long n)
                                 { paintEditor(0, n); },
                                 0.0, 1 << 9}};
ovlin::bench::Register lfoRow{{"Mod editors: paint the LFO editor at 242 x 126, live (per paint)", [](long n)
                               { paintEditor(1, n); },
                               0.0, 1 << 8}};
ovlin::bench::Register adsrRow{{"Mod editors: paint the ADSR editor at 242 x 126, live (per paint)", [](long n)
                                { paintEditor(2, n); },
                                0.0, 1 << 8}};
ovlin::bench::Register followerRow{
    {"Mod editors: paint the envelope follower editor at 242 x 126, live (per paint)", [](long n)
     { paintEditor(3, n); },
     0.0, 1 << 8}};
ovlin::bench::Register seqRow{{"Mod editors: paint the step sequencer editor at 242 x 126, live (per paint)", [](long n)
                               { paintEditor(4, n); },
                               0.0, 1 << 8}};
ovlin::bench::Register curveRow{{"Mod editors: paint the curve editor at 242 x 126, live (per paint)", [](long n)
                                 { paintEditor(5, n); },
                                 0.0, 1 << 8}};
// Index 6 is the last slot, the modulator that is linked to the parameter.
ovlin::bench::Register audioRow{{"Mod editors: paint the audio modulator editor at 242 x 126, live (per paint)", [](long n)
                                 { paintEditor(6, n); },
                                 0.0, 1 << 8}};
} // namespace
