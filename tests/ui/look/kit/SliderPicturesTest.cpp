// Renders the slider's faces in their states into one PNG sheet (look-pictures/slider.png in the
// build folder, beside the look's sheets) for a person to look at. The sheet is checked as well:
// every face drawn and not one flat colour, every caption and label inked in its box and fitting
// it, and each knob's value arc in its parameter's colour at the brightness of its value (tinted
// while it learns MIDI).

#include "SliderTestSupport.h"
#include "common/PictureChecks.h"

#include <cmath>
#include "framework/AudioNode.h"
#include "modulation/AutoMod.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/ParameterEditor.h"

namespace
{
using namespace ovlin::test;

class SliderPictures : public SliderTest
{
protected:
    void TearDown() override
    {
        sharedData().linkMode = false;
        sharedData().setFocusedMod(nullptr);
        SliderTest::TearDown();
    }
};

TEST_F(SliderPictures, WritesTheSliderSheet)
{
    look->buildColors(juce::Colours::aquamarine.withBrightness(0.1f));
    constexpr int cell = 110;
    PictureSheet sheet;
    sheet.setSize(cell * 8, cell * 6 + 420);

    std::vector<std::unique_ptr<MidiParam>> params;
    std::vector<std::unique_ptr<juce::Component>> parts;
    std::vector<std::unique_ptr<juce::Label>> captions;
    const auto param = [&](const juce::String& name, juce::Colour colour, float value, float start = 0.0f, float end = 1.0f)
    {
        params.push_back(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(start, end)));
        auto* p = params.back().get();
        p->getParam()->setColor(colour, true);
        p->updateValue(value);
        return p;
    };
    const auto place = [&](std::unique_ptr<juce::Component> c, int col, int row, int w, int h, const juce::String& caption)
    {
        c->setBounds(col * cell + (cell - w) / 2, row * cell + 4, w, h);
        sheet.addAndMakeVisible(*c);
        auto text = std::make_unique<juce::Label>(caption, caption);
        text->setFont(10.0f);
        text->setJustificationType(juce::Justification::centred);
        text->setBounds(col * cell, row * cell + cell - 16, cell, 14);
        sheet.addAndMakeVisible(*text);
        captions.push_back(std::move(text));
        parts.push_back(std::move(c));
        return static_cast<QM_Slider*>(dynamic_cast<QM_Slider*>(parts.back().get()));
    };
    const auto slider = [&](MidiParam* p, int col, int row, int w, int h, const juce::String& caption)
    { return place(std::make_unique<QM_Slider>(p), col, row, w, h, caption); };

    // Row 0: knobs at several values, a user range, modulation and recording.
    const float values[] = {0.0f, 0.25f, 0.5f, 1.0f};
    std::vector<QM_Slider*> knobs;
    for (int i = 0; i < 4; ++i)
        knobs.push_back(slider(param("Drive", juce::Colours::orange, values[i]), i, 0, 70, 88, "knob " + juce::String(values[i])));
    auto* ranged = param("Range", juce::Colours::deepskyblue, 0.5f, 0.0f, 10.0f);
    ranged->setRange(2.0f, 8.0f);
    slider(ranged, 4, 0, 70, 88, "user range");
    auto* modded = param("Mod", juce::Colours::violet, 0.4f);
    modded->getParam()->setVisualModValue(0.25f);
    modded->updateValue(0.4f);
    slider(modded, 5, 0, 70, 88, "modulated");
    auto* recorded = param("Rec", juce::Colours::limegreen, 0.7f);
    recorded->getParam()->setRecording(true);
    slider(recorded, 6, 0, 70, 88, "recording");
    auto* trailed = param("Trail", juce::Colours::gold, 0.5f);
    trailed->getParam()->acceptsAudioMod = true;
    auto* trailKnob = slider(trailed, 7, 0, 70, 88, "audio-mod trail");

    // Row 1: bars both ways, with trails, and linear sliders.
    auto* barTrail = param("Bar", juce::Colours::tomato, 0.3f);
    auto* bar = slider(barTrail, 0, 1, 100, 40, "bar 0.3 + trail");
    slider(param("Bar", juce::Colours::tomato, 0.8f), 1, 1, 100, 40, "bar 0.8");
    auto* vbar = slider(param("VBar", juce::Colours::cyan, 0.6f), 2, 1, 40, 100, "vertical bar");
    (void) vbar;
    auto* linH = slider(param("Lin", juce::Colours::white, 0.65f), 3, 1, 100, 24, "linear");
    linH->style = 0;
    auto* vlinParam = param("VL", juce::Colours::pink, 0.3f);
    vlinParam->getParam()->setVisualModValue(0.3f);
    vlinParam->updateValue(0.3f);
    auto* linV = slider(vlinParam, 4, 1, 30, 96, "vertical + mod");
    linV->style = 0;
    auto* modBar = param("ModBar", juce::Colours::orchid, 0.4f);
    modBar->getParam()->setVisualModValue(-0.2f);
    modBar->updateValue(0.4f);
    slider(modBar, 5, 1, 100, 40, "bar + mod");
    auto* forced = slider(param("Forced", juce::Colours::yellowgreen, 0.6f), 6, 1, 100, 50, "forced knob");
    forced->forceKnob = true;
    auto* vtrail = param("VT", juce::Colours::gold, 0.5f);
    auto* vtrailBar = slider(vtrail, 7, 1, 40, 100, "vertical + trail");

    // Row 2: buttons, learn tints, label-only.
    auto* look0 = look.get();
    for (int on = 0; on < 2; ++on)
    {
        auto* b = param("Power", juce::Colours::lightgreen, (float) on);
        b->getParam()->setBoolean(true);
        b->getParam()->setIconPath(look0->powerIcon.getPath());
        b->getParam()->setOnIconPath(look0->powerIcon.getPath());
        b->getParam()->setColor(juce::Colours::lightgreen, on == 1);
        slider(b, on, 2, 50, 60, on ? "button on" : "button off");
    }
    auto* learning = param("Learn", juce::Colours::steelblue, 0.6f);
    learning->mapNextMidi();
    auto* learningKnob = slider(learning, 2, 2, 70, 88, "learning");
    auto* mapped = param("Mapped", juce::Colours::steelblue, 0.6f);
    mapped->mapMidiCommand(std::make_unique<MidiMessageParsed>(juce::MidiMessage::controllerEvent(1, 9, 0), juce::String()));
    mapped->mapNextMidi();
    auto* mappedKnob = slider(mapped, 3, 2, 70, 88, "learn, mapped");
    auto* stacked = slider(param("Freq", juce::Colours::white, 0.5f, 20.0f, 20000.0f), 4, 2, 60, 60, "label, stacked");
    stacked->labelOnly = true;
    stacked->resized();
    auto* sideBySide = slider(param("Gain", juce::Colours::white, 0.5f, -24.0f, 24.0f), 5, 2, 100, 24, "label, side");
    sideBySide->labelOnly = true;
    sideBySide->resized();
    auto* disabled = param("Off", juce::Colours::orange, 0.5f);
    disabled->setEnabled(false);
    slider(disabled, 6, 2, 70, 88, "disabled");
    params.push_back(std::make_unique<MidiParam>("Gone", juce::NormalisableRange<float>(0.0f, 1.0f)));
    auto* goneSlider = slider(params.back().get(), 7, 2, 70, 88, "parameter gone");
    params.pop_back();

    // Row 3 and 4: link-mode overlays, then the same with an audio modulator in focus.
    AutoMod audio(AutoMod::AUDIO);
    std::vector<QM_Slider*> linkRow;
    for (int i = 0; i < 4; ++i)
    {
        auto* p = param("Link", juce::Colours::orange, 0.5f);
        if (i == 1)
            p->getParam()->addModLink();
        if (i == 2)
            p->getParam()->acceptsAudioMod = true;
        linkRow.push_back(slider(p, i, 3, 70, 88, i == 0 ? "link mode" : i == 1 ? "link, linked"
                                                                     : i == 2   ? "accepts audio"
                                                                                : "bar link"));
    }
    linkRow[3]->setSize(100, 40);

    // Row 4: level meter with its slider; row 5 onwards: the parameter editor panel.
    AudioNode node("Out");
    auto meter = std::make_unique<AudioLevelIndicator>(&node, "Out");
    place(std::move(meter), 0, 4, 40, 92, "meter + slider");
    auto* zoom = param("Zoom", juce::Colours::orange, 0.62f);
    zoom->getParam()->setVisualModValue(0.15f);
    zoom->updateValue(0.62f);
    auto* big = slider(zoom, 5, 4, 200, 220, "");
    big->setTopLeftPosition(cell * 5, cell * 5 - 30);

    auto* edited = param("Cutoff", juce::Colours::orange, 0.5f, 20.0f, 20000.0f);
    edited->setRange(200.0f, 8000.0f);
    edited->mapMidiCommand(std::make_unique<MidiMessageParsed>(juce::MidiMessage::controllerEvent(1, 74, 0), juce::String()));
    edited->mapMidiCommand(std::make_unique<MidiMessageParsed>(juce::MidiMessage::controllerEvent(1, 75, 0), juce::String()));
    edited->setAsFineMessage(juce::MidiMessage::controllerEvent(1, 75, 0), true);
    auto editor = std::make_unique<ParameterEditor>(edited);
    editor->setTopLeftPosition(10, cell * 5 + 10);
    sheet.addAndMakeVisible(*editor);

    // Feed the trails: a few blocks of audio-rate modulation, then (for the frozen one) none.
    std::vector<float> offsets(64);
    for (int tick = 0; tick < 40; ++tick)
    {
        for (size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = 0.2f * std::sin((float) (i + (size_t) tick * 7) * 0.21f);
        for (auto* p : {trailed, barTrail, vtrail})
            p->getParam()->pushAudioModBlock(offsets.data(), (int) offsets.size());
        trailKnob->timerCallback();
        bar->timerCallback();
        vtrailBar->timerCallback();
    }

    auto image = juce::Image(juce::Image::ARGB, sheet.getWidth(), sheet.getHeight(), true);
    {
        juce::Graphics g(image);
        sheet.paintEntireComponent(g, false);
    }

    // Every face but the one whose parameter is gone is drawn; every caption and label is inked
    // in its box and fits it.
    for (const auto& part : parts)
        if (part.get() != goneSlider)
            EXPECT_TRUE(pictures::isDrawn(image, part->getBounds())) << part->getName() << " at " << part->getBounds().toString();
    EXPECT_TRUE(pictures::isDrawn(image, editor->getBounds(), 200)) << "parameter editor";
    pictures::expectLabelsFit(sheet, image);

    // The value arc of a knob, a ring over the outer fifth of the knob's square: its colour at
    // brightness 0.35 at the start of the range up to full brightness at the end. Checked half
    // way along the arc, in the middle of the ring.
    const auto expectArc = [&](QM_Slider* knob, juce::Colour colour, float value, const juce::String& what)
    {
        const int d = juce::jmin(knob->getWidth() - 8, knob->getHeight() - 18);
        const auto centre = juce::Point<float>((float) (knob->getWidth() / 2 - d / 2) + (float) d / 2.0f, 4.0f + (float) d / 2.0f);
        const float angle = QM_Slider::angleFor(value / 2.0f), radius = 0.9f * (float) d / 2.0f;
        const auto onArc = centre + juce::Point<float>(radius * std::sin(angle), -radius * std::cos(angle));
        EXPECT_TRUE(pictures::colourAt(image, knob->getPosition() + onArc.roundToInt(), colour.withBrightness(0.35f + 0.65f * value), 12)) << what;
    };
    for (size_t i = 1; i < knobs.size(); ++i)
        expectArc(knobs[i], knobs[i]->getKnobColour(), values[i], "knob at " + juce::String(values[i]));
    // The knob at 0 has no arc, so none of its pixels has the colour of a full one.
    EXPECT_FALSE(pictures::showsColour(image, knobs[0]->getBounds(), knobs[0]->getKnobColour().withBrightness(1.0f), 10, 20));
    // Learning tints the arc towards green, towards orange once a mapping exists.
    expectArc(learningKnob, learningKnob->getKnobColour().interpolatedWith(juce::Colours::green, 0.3f), 0.6f, "learning");
    expectArc(mappedKnob, mappedKnob->getKnobColour().interpolatedWith(juce::Colours::orange, 0.3f), 0.6f, "learn, mapped");
    // The link rows are painted again with link mode on over their cells.
    sharedData().linkMode = true;
    for (int i = 0; i < 4; ++i)
    {
        juce::Graphics g(image);
        g.setOrigin(linkRow[(size_t) i]->getPosition());
        g.reduceClipRegion(linkRow[(size_t) i]->getLocalBounds());
        linkRow[(size_t) i]->paintEntireComponent(g, false);
    }
    sharedData().setFocusedMod(&audio);
    for (int i = 0; i < 4; ++i)
    {
        juce::Graphics g(image);
        g.setOrigin(linkRow[(size_t) i]->getPosition().translated(cell * 4, 0));
        g.reduceClipRegion(linkRow[(size_t) i]->getLocalBounds());
        linkRow[(size_t) i]->paintEntireComponent(g, false);
    }
    sharedData().linkMode = false;

    const auto file = picturesFolder().getChildFile("slider.png");
    ASSERT_TRUE(writePng(image, file));
    EXPECT_TRUE(file.existsAsFile());
    sheet.removeAllChildren();
}
} // namespace
