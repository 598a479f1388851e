/*
 * Binds four gain knobs to processor parameters 1 to 4 and draws a live spectrum above them; the
 * view exists only when a processor was given, so layout and painting test for it.
 */
#include "ui/editor/MultiBandEQ_UI.h"

MidiParam* MultiBandEQ_UI::paramAt(MultiBandEQProcessor* p, int index)
{
    return p != nullptr && index < p->getNumParams() ? p->getMidiParam(index) : nullptr;
}

MultiBandEQ_UI::MultiBandEQ_UI(MultiBandEQProcessor* p)
    : hi(paramAt(p, 4)), mid(paramAt(p, 2)), midHi(paramAt(p, 3)), low(paramAt(p, 1)), processor(p)
{
    if (p != nullptr)
        view = std::make_unique<FFTGraphView>(&p->analyser);
    setName("MultiBand EQ");
    setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    addMouseListener(this, true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    for (auto* knob : {&low, &mid, &midHi, &hi})
        addAndMakeVisible(knob);
    startTimer(repaintIntervalMs);
    setSize(450, 250);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    stopTimer();
    removeMouseListener(this);
    view.reset();
}

void MultiBandEQ_UI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int top = (int) (spectrumFraction * (float) h);
    if (view != nullptr)
        view->setSize(w, top);
    // Both splits round down: at 450 x 250 each knob is 112 wide, leaving 2 columns free, and 137
    // rows of spectrum plus 112 of knobs leave 1 row free.
    const int q = w / 4;
    const int knobHeight = (int) ((float) h - spectrumFraction * (float) h);
    int x = 0;
    for (auto* knob : {&low, &mid, &midHi, &hi})
    {
        knob->setBounds(x, top, q, knobHeight);
        x += q;
    }
}

void MultiBandEQ_UI::paint(juce::Graphics& g)
{
    ++paintCount;
    if (view != nullptr)
        view->paintOn(g);
}
