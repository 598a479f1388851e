#include "Bench.h"

#include "parameters/MidiParam.h"

namespace
{
// A skewed frequency parameter with a change listener, as a knob drag drives it: every call maps,
// quantises, stores and posts a (coalesced) change message.
void runUpdateValue(long numCalls, bool wholeNumbers)
{
    MidiParam param("Freq", {20.0f, 20000.0f});
    param.setSkewFactorFromMidPoint(1000.0);
    param.setWholeNumbers(wholeNumbers);

    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override {}
    } listener;
    param.addChangeListener(&listener);

    float position = 0.0f;
    for (long i = 0; i < numCalls; ++i)
    {
        position += 0.618034f;
        if (position >= 1.0f)
            position -= 1.0f;
        param.updateValue(position, true, 0.0);
    }

    param.removeChangeListener(&listener);
}

ovlin::bench::Register updateValueRow{{"parameters: MidiParam::updateValue (ns per call)", [](long n)
                                       { runUpdateValue(n, false); },
                                       0.0, 1 << 16}};

ovlin::bench::Register updateValueWholeRow{{"parameters: MidiParam::updateValue, whole numbers (ns per call)", [](long n)
                                            { runUpdateValue(n, true); },
                                            0.0, 1 << 16}};
} // namespace
