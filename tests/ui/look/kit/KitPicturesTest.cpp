// Renders every widget of the kit in its states into one PNG sheet next to the test binary
// (look-pictures/kit.png in the build folder, beside the look's sheets), for a person to look at.
// The sheet is checked as well: every widget drawn and not one flat colour, every caption and
// label inked in its box and fitting it, a parameter's colour on the face of its "on" button,
// meters that rise with the level, and the toast and help text drawn.

#include "KitTestSupport.h"
#include "common/PictureChecks.h"
#include "framework/FrameworkTestSupport.h"
#include "ui/look/kit/HelpWindow.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/QM_ComboBox.h"
#include "ui/look/kit/SettingsWindow.h"
#include "ui/look/kit/TriggerButton.h"

#include <cmath>

namespace
{
using namespace ovlin::test;

// Gives the settings window something visible to hold: a translucent fill and a centred word.
struct PanelContent : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::darkslategrey.withAlpha(0.6f));
        g.setColour(juce::Colours::white);
        g.drawText("content", getLocalBounds(), juce::Justification::centred);
    }
};

class KitPictures : public KitTest
{
};

// Places the widgets on one sheet, brings them into their states, takes a snapshot, and writes
// captions over a copy of it. The checks compare the bare snapshot with the captioned one, and the
// captioned one is saved.
TEST_F(KitPictures, WritesTheWidgetSheet)
{
    HostWindow host(760, 560);
    ASSERT_TRUE(host.focus());
    PictureSheet sheet;
    sheet.setBounds(0, 0, 760, 560);
    host.addAndMakeVisible(sheet);
    // Owns the placed widgets. Its entries match those of captions by index, which the drawing
    // check near the end relies on, so anything added to one must be added to the other.
    juce::OwnedArray<juce::Component> parts;
    juce::Array<std::pair<juce::Rectangle<int>, juce::String>> captions;
    // Takes ownership of the widget and records its caption. It returns the base class, hence the
    // casts at the calls that need the concrete type.
    const auto place = [&](juce::Component* c, juce::Rectangle<int> bounds, const juce::String& caption) -> juce::Component*
    {
        parts.add(c);
        sheet.addAndMakeVisible(c);
        c->setBounds(bounds);
        captions.add({bounds, caption});
        return c;
    };

    // Buttons: off, on, hovered, disabled, icon, momentary square.
    KitProcessor processor;
    juce::OwnedArray<MidiParam> params;
    // Parameters are kept in params, because the widgets receive bare pointers to them. The icon
    // is the same for on and off, so the two states differ on the sheet by their drawing alone.
    const auto makeParam = [&](const juce::String& name, juce::Colour colour, bool withIcon) -> MidiParam*
    {
        auto* p = params.add(new MidiParam(name, {0.0f, 1.0f}));
        p->getParam()->setColor(colour, false);
        if (withIcon)
        {
            p->getParam()->setIconPath(look->powerIcon.getPath());
            p->getParam()->setOnIconPath(look->powerIcon.getPath());
        }
        return p;
    };
    sharedData().uiAlive = true;
    auto* off = dynamic_cast<QM_Button*>(place(new QM_Button(makeParam("Enabled", juce::Colours::skyblue, false)), {10, 20, 80, 30}, "off"));
    auto* onParam = makeParam("Live", juce::Colours::orange, false);
    // The value is raised before the button is made, so the button meets a parameter that is
    // already on.
    onParam->updateValue(1.0f, false);
    auto* on = dynamic_cast<QM_Button*>(place(new QM_Button(onParam), {100, 20, 80, 30}, "on"));
    auto* hovered = dynamic_cast<QM_Button*>(place(new QM_Button(makeParam("Hover", juce::Colours::skyblue, false)), {190, 20, 80, 30}, "hover"));
    place(new QM_Button(makeParam("Disabled", juce::Colours::skyblue, false)), {280, 20, 80, 30}, "disabled")->setEnabled(false);
    auto* iconParam = makeParam("Power", juce::Colours::limegreen, true);
    iconParam->updateValue(1.0f, false);
    place(new QM_Button(iconParam), {370, 14, 42, 42}, "icon on");
    place(new QM_Button(makeParam("Power", juce::Colours::limegreen, true)), {420, 14, 42, 42}, "icon off");
    auto* square = dynamic_cast<QM_Button*>(place(new QM_Button(makeParam("Square", juce::Colours::violet, false)), {470, 20, 80, 30}, "square"));
    square->setConnectedEdges(3);
    // Runs before the trigger and tab buttons are placed, so it reaches just the buttons above;
    // the later ones are put into their states one by one.
    for (auto* c : parts)
        if (auto* b = dynamic_cast<QM_Button*>(c))
            b->refreshUI();

    // Trigger and tab buttons.
    auto* triggerParam = makeParam("Trig", juce::Colours::gold, true);
    // The three trigger buttons share one parameter, so what tells them apart is the callbacks set
    // on them and not the value.
    place(new TriggerButton(triggerParam), {10, 90, 110, 36}, "trigger");
    auto* armed = dynamic_cast<TriggerButton*>(place(new TriggerButton(triggerParam), {130, 90, 110, 36}, "armed"));
    // The callback is in place before the refresh below, so that the colours are worked out with
    // the armed state available.
    armed->isArmed = []
    { return true; };
    armed->refreshColorsByState(true);
    auto* playing = dynamic_cast<TriggerButton*>(place(new TriggerButton(triggerParam), {250, 90, 110, 36}, "armed, playing"));
    playing->isArmed = []
    { return true; };
    playing->isPlaying = []
    { return true; };
    playing->refreshColorsByState(true);
    // Tabs start 110 pixels apart and are 108 wide, at x = 380, 490 and 600, which leaves a gap of
    // 2. The first is the selected one.
    for (int i = 0; i < 3; ++i)
    {
        auto* tab = dynamic_cast<QM_TabButton*>(place(new QM_TabButton(i == 0 ? "Bands" : i == 1 ? "Modulation"
                                                                                                 : "Output"),
                                                      {380 + i * 110, 90, 108, 30},
                                                      i == 0 ? "tab selected" : "tab"));
        tab->setToggleState(i == 0, juce::dontSendNotification);
        tab->tabColour = juce::Colours::orange;
        tab->icon.setPath(i == 1 ? look->sineIcon.getPath() : look->gridIcon.getPath());
    }

    // Combo boxes.
    auto* wide = dynamic_cast<QM_IconComboBox*>(place(new QM_IconComboBox("Type"), {10, 160, 150, 30}, "icon combo"));
    wide->addIconItem(look->lowPassIcon, -1, "Low Pass");
    wide->addIconItem(look->peakIcon, -1, "Peak");
    auto* narrow = dynamic_cast<QM_IconComboBox*>(place(new QM_IconComboBox("Type"), {170, 160, 30, 30}, "narrow"));
    narrow->addIconItem(look->peakIcon, -1, "Peak");
    // An item is added and cleared again, to show the box as clear() leaves it and not as a new
    // one.
    auto* cleared = dynamic_cast<QM_IconComboBox*>(place(new QM_IconComboBox("Type"), {225, 160, 85, 30}, "cleared"));
    cleared->addTextItem(-1, "x");
    cleared->clear();
    auto* box = dynamic_cast<QM_ComboBox*>(place(new QM_ComboBox("Mode", nullptr), {320, 160, 150, 26}, "QM_ComboBox"));
    box->addItemList({"Stereo", "Mid/Side"}, 1);
    box->setSelectedItemIndex(0, juce::dontSendNotification);
    // The row is a local object, so it sits in a holder: parts deletes what it is given and must
    // never own the row itself.
    CustomMenuItem row(&look->highShelfIcon, "High Shelf", 1);
    auto* rowHolder = place(new juce::Component(), {480, 160, 120, 25}, "menu row (ticked)");
    rowHolder->addAndMakeVisible(row);
    row.setBounds(0, 0, 120, 25);

    // Meters at three levels, and MIDI dots.
    juce::OwnedArray<KitProcessor> taps;
    // Refers to meters that parts owns; the list is used later to treat them apart from the other
    // widgets and to compare their levels in order.
    juce::Array<juce::Component*> meters;
    // Levels in decibels, from quiet to loud. The order matters, as the last meter check expects
    // each to show more than the one before.
    const float levels[] = {-40.0f, -12.0f, -3.0f};
    for (int i = 0; i < 3; ++i)
    {
        auto* tap = taps.add(new KitProcessor());
        tap->prepareToPlay(48000.0, 512);
        tap->inputTap.getPeakLevel(0);
        // The level becomes an amplitude by 10^(dB / 20): -40 gives 0.01, -12 about 0.25 and -3
        // about 0.71. The 14400 samples are 0.3 seconds at 48000 Hz, sent through in blocks of
        // 512.
        auto signal = makeSine(2, 14400, 997.0, 48000.0, std::pow(10.0f, levels[i] / 20.0f));
        processInBlocks(*tap, signal, 512);
        auto* meter = place(new AudioLevelIndicator(&tap->inputTap, "In"), {10 + i * 50, 230, 40, 200}, juce::String(levels[i], 0) + " dB");
        meter->setEnabled(false);
        meters.add(meter);
    }
    juce::AudioBuffer<float> silence(2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    // One note-on at the start of a silent block goes through the processor before the indicator
    // is made, so there is MIDI activity to show.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    processor.prepareToPlay(48000.0, 512);
    processor.processBlock(silence, midi);
    place(new MidiLevelIndicator(&processor, 0), {170, 230, 20, 200}, "MIDI");

    // A settings window inside the editor, and the help panel.
    auto* content = new PanelContent();
    content->setSize(200, 120);
    auto* settings = dynamic_cast<SettingsWindow*>(place(new SettingsWindow("Settings", content, 1.25f), {220, 230, 0, 0}, "settings window"));
    // Stopped so that its timer callback cannot alter the window while the test pumps messages
    // further down.
    settings->stopTimer();
    settings->setTopLeftPosition(220, 230);
    // The window was placed with an empty rectangle, so its caption entry is replaced by the
    // bounds it really has. A width of 0 would have left a caption box of just the minimum 60
    // pixels.
    captions.getReference(captions.size() - 1).first = settings->getBounds();
    auto* help = dynamic_cast<HelpWindow*>(place(new HelpWindow(), {500, 230, 240, 100}, "help panel"));
    struct WithTip : juce::Component, juce::SettableTooltipClient
    {
    };
    // Exists to hold the focus and supply a tooltip. Its empty caption marks it as a part that
    // draws nothing, and the drawing and caption checks skip it.
    auto* tipped = dynamic_cast<WithTip*>(place(new WithTip(), {500, 340, 10, 10}, ""));
    tipped->setTooltip("The gain of the band in decibels: drag up or down, double-click to reset.");
    tipped->setWantsKeyboardFocus(true);
    tipped->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([help]
                          { return help->getText().isNotEmpty(); }));

    // Hover the hover button with the system pointer and an event.
    const auto hoverPoint = hovered->localPointToGlobal(juce::Point<int>(40, 15));
    // The real pointer is moved as well as the event sent, so that the two agree on where the
    // mouse is. The wait for it is not checked; the assertion on isMouseOver decides whether the
    // hover took. The point (40, 15) is the middle of the 80 x 30 button.
    juce::Desktop::setMousePosition(hoverPoint);
    pumpUntil([&]
              { return juce::Desktop::getMousePosition() == hoverPoint; },
              1000);
    Mouse::move(*hovered, {40.0f, 15.0f});
    ASSERT_TRUE(hovered->isMouseOver());

    // A toast half way through its fade.
    juce::WeakReference<DisplayWindow> toast(new DisplayWindow("Preset Saved", true));
    pump(1000);
    // After a second of pumping the toast must still exist, since the code below takes its picture
    // and reads its alpha.
    ASSERT_NE(toast.get(), nullptr);

    auto image = sheet.createComponentSnapshot(sheet.getLocalBounds());
    // A real copy is needed, as a juce::Image shares its pixels when assigned. It stays free of
    // captions, so their ink cannot pass for a widget's.
    const auto widgets = image.createCopy();
    const auto captionFont = StyleSheet::getFont(juce::Font(11.0f), 0.075f);
    // Puts a 12 pixel high box 14 pixels above the widget, which leaves a gap of 2. It is 20 wider
    // than the widget but at least 60: the "off" button at (10, 20), 80 wide, gets (10, 6, 100,
    // 12).
    const auto captionBox = [](juce::Rectangle<int> bounds)
    { return juce::Rectangle<int>(bounds.getX(), bounds.getY() - 14, juce::jmax(60, bounds.getWidth() + 20), 12); };
    // The toast is not a child of the sheet, so it is missing from the sheet's snapshot and is
    // captured separately, then drawn in at a free spot.
    const auto toastImage = toast->createComponentSnapshot(toast->getLocalBounds());
    const juce::Rectangle<int> toastArea(500, 440, toastImage.getWidth(), toastImage.getHeight());
    const juce::String toastCaption = "toast at 1000 ms (alpha " + juce::String(toast->getAlpha(), 2) + ")";
    {
        // The inner scope ends the Graphics, and with it any pending drawing, before the image is
        // read or saved.
        juce::Graphics g(image);
        g.setFont(captionFont);
        for (const auto& [bounds, caption] : captions)
        {
            g.setColour(look->findColour(StyleSheet::textColourId).withAlpha(0.8f));
            g.drawText(caption, captionBox(bounds), juce::Justification::left);
        }
        // The snapshot of the toast is blended in with the window's current alpha, so the sheet
        // shows how far the fade has come. The opacity is put back before the caption, which would
        // otherwise be faded too.
        g.setOpacity(toast->getAlpha());
        g.drawImageAt(toastImage, toastArea.getX(), toastArea.getY());
        g.setOpacity(1.0f);
        g.drawText(toastCaption, 500, 426, 240, 12, juce::Justification::left);
    }

    // Every widget is drawn (the tooltip holder draws nothing), every label inked and fitting.
    for (int i = 0; i < parts.size(); ++i)
        if (captions[i].second.isNotEmpty())
            EXPECT_TRUE(pictures::isDrawn(widgets, pictures::boundsIn(sheet, *parts[i]))) << captions[i].second;
    // The meters are disabled, which dims their names: those are checked for faint ink.
    for (auto* part : parts)
        if (!meters.contains(part))
            pictures::expectLabelsFit(*part, widgets.getClippedImage(part->getBounds()));
    // Looks at the top 15 pixels alone, where the name is, so that the lit bar beneath cannot
    // satisfy the check.
    for (auto* meter : meters)
        EXPECT_GE(pictures::inkPixels(widgets, meter->getBounds().withHeight(15), 12), 6) << "the meter's name";
    // Every caption is written in its box and fits it.
    for (const auto& [bounds, caption] : captions)
        if (caption.isNotEmpty())
            expectCaptionDrawn(widgets, image, captionBox(bounds), caption, captionFont);

    // The "on" button's face carries its parameter's colour (kept within the look's brightness
    // band); the "off" button beside it does not.
    const auto onColour = onParam->getParam()->getColor().withBrightness(juce::jlimit(0.1f, 0.66f, onParam->getParam()->getColor().getBrightness()));
    // The limit above changes the colour that is expected: an orange of brightness 1.0 is cut to
    // 0.66.
    const auto background = sheet.findColour(StyleSheet::backgroundColourId);
    // Samples the middle of the face one pixel below the top edge, where the colour of the face's
    // upper end is expected. Both lines look for the "on" colour, so the second proves that it is
    // absent from the "off" button.
    EXPECT_TRUE(pictures::colourAt(widgets, on->getPosition() + juce::Point<int>(40, 1), buttonFaceTopColour(background, onColour, *on), 6));
    EXPECT_FALSE(pictures::colourAt(widgets, off->getPosition() + juce::Point<int>(40, 1), buttonFaceTopColour(background, onColour, *off), 6));

    // A louder input lights more of its meter.
    for (int i = 1; i < meters.size(); ++i)
        EXPECT_GT(pictures::inkPixels(widgets, meters[i]->getBounds()), pictures::inkPixels(widgets, meters[i - 1]->getBounds()) + 50)
            << "meter " << i;

    // The help panel shows the tooltip's text, and the toast is drawn with its message.
    EXPECT_EQ(help->getText(), tipped->getTooltip());
    // The edge is trimmed by 4 pixels, so that a border alone does not count as drawn text.
    EXPECT_TRUE(pictures::isDrawn(widgets, help->getBounds().reduced(4), 100));
    EXPECT_TRUE(pictures::isDrawn(toastImage, toastImage.getBounds(), 50));
    EXPECT_GT(toast->getAlpha(), 0.0f);
    // This rectangle has to match the position and size with which the toast's caption was drawn
    // above.
    expectCaptionDrawn(widgets, image, {500, 426, 240, 12}, toastCaption, captionFont);
    Mouse::leave(*hovered);
    // Takes the local row out of its holder before either of them is destroyed.
    rowHolder->removeChildComponent(&row);

    const auto file = picturesFolder().getChildFile("kit.png");
    // An assertion, because the checks on the file below mean nothing if writing failed.
    ASSERT_TRUE(writePng(image, file));
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_GT(file.getSize(), 1000);
    // Gives the toast up to 5 seconds to finish its fade and delete itself, so that it does not
    // stay on screen into the next test. The result is not checked.
    pumpUntil([&]
              { return toast == nullptr; },
              5000);
}
} // namespace
