/*
 * Tests the Tovalith dynamics effect from its public side: parameters, static curve, crossovers,
 * stored scenes, bank choice, awkward input and display queues. The tone measurements set curves
 * and parameters, call prepareToPlay, run a sine through the effect and fit a sine to the settled
 * end of the output, which is compared with a level or response worked out separately. A curve
 * lives in its nodes, in the refreshed curve and in a response table of 1000 entries, so code that
 * edits nodes must refresh the curve and then rebuild the table. The helpers keep no state between
 * tests.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/dynamics/TovalithAP.h"

#include <complex>

using namespace timefx_test;

namespace
{
// The sample counts in the tests are worked out for this rate: 2400 samples are 50 ms, and 4800
// samples hold 100 cycles of 1 kHz. The transport test uses 96 kHz instead and has counts of its
// own.
constexpr double rate = 48000.0;
constexpr int block = 512;

std::unique_ptr<TovalithAP> makeTovalith()
{
    // The preset flag is cleared before the caller can prepare the plugin, so that curves and
    // parameters set ahead of prepareToPlay are still there when audio runs.
    auto p = makeInternalPlugin<TovalithAP>();
    p->loadDefaultPresetOnPrepare = false;
    return p;
}

// Takes a value in the parameter's own units and converts it through the parameter's range,
// because the host call expects 0..1. The skew counts here: an attack of 10 ms is sent as about
// 0.5, not as 10/400.
void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

void makeStraight(TovalithAP& p, int bank)
{
    auto& curve = p.getCurve(bank);
    {
        // Clearing and adding happen under one hold of the lock, so other code that takes it
        // cannot meet an empty or one-node curve. The inner braces release it before the refresh.
        const juce::ScopedLock sl(curve.getLock());
        curve.clearNodes();
        curve.addNode(0.0f, 0.0f);
        curve.addNode(1.0f, 1.0f);
    }
    // The order matters: the curve is refreshed from the new nodes before the bank's table is
    // rebuilt, otherwise the table could still describe the old shape.
    curve.refreshCurve(0.0f, 1.0f);
    p.rebuildResponseLUT(bank);
}

// Detector settings under which the envelope sits on a steady sine's peak and the gain follows
// at once: peak detection, instant attack, long release, shortest smoothing, 0 dB gains and the
// effect's limiter off.
void staticSettings(TovalithAP& p)
{
    setPlain(p, TovalithAP::attackIndex, 0.001f);
    setPlain(p, TovalithAP::releaseIndex, 5000.0f);
    setPlain(p, TovalithAP::smoothIndex, 0.001f);
    setPlain(p, TovalithAP::usePeakIndex, 1.0f);
    p.getTransferLimiter().enabled = false;
}

// Least-squares amplitude and phase of a sine at f in x[from..from+n).
std::complex<double> fitSine(const float* x, int from, int n, double f, double fs)
{
    // Sums for the two normal equations of x = a * sin + b * cos. Solving both together keeps the
    // result right even when the window does not hold whole cycles, where the sine and cosine sums
    // are not independent.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = from; i < from + n; ++i)
    {
        // The angle counts from the start of the buffer, not from the start of the window, so the
        // fitted phase refers to sample 0 and can be compared with a filter's phase response.
        const double w = 2.0 * juce::MathConstants<double>::pi * f * i / fs;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    // The determinant is zero for an empty window or for f = 0, so callers need n > 0 and a real
    // tone. In the result, abs() is the amplitude and arg() the phase lead over a plain sine.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det; // sine part
    const double b = (xc * ss - xs * sc) / det; // cosine part
    return {a, b};
}

// Response of the crossover network made from bilinear-transformed Butterworth sections.
struct Network
{
    std::complex<double> low, band, high;
};

Network expectedNetwork(double f, double lo, double hi, double fs)
{
    // One second-order section, evaluated at f. Both frequencies go through the tan() warp, so s
    // is exactly j when f equals fc; the denominator is then j * sqrt(2) and either output has
    // magnitude 0.707.
    auto section = [&](double fc, bool lowPass)
    {
        const double g = std::tan(juce::MathConstants<double>::pi * fc / fs);
        const std::complex<double> s(0.0, std::tan(juce::MathConstants<double>::pi * f / fs) / g);
        const auto den = s * s + std::sqrt(2.0) * s + 1.0;
        return lowPass ? 1.0 / den : s * s / den;
    };
    const auto lpLo = section(lo, true), hpLo = section(lo, false);
    const auto lpHi = section(hi, true), hpHi = section(hi, false);
    // Each section is applied twice, which gives -6 dB per side at a crossover. The low branch
    // does not pass through the sections at hi, so the sum is not flat when the crossovers lie
    // close together, as with 800 and 1200 Hz.
    return {lpLo * lpLo, hpLo * hpLo * lpHi * lpHi, hpLo * hpLo * hpHi * hpHi};
}

// A sine that fades in over 50 ms: a sudden start would overshoot in the crossovers, and the
// long release would hold that overshoot.
juce::AudioBuffer<float> fadedSine(int total, double freq, float amp)
{
    auto b = sine(2, total, freq, rate, amp);
    // 2400 samples at 48 kHz. The raised cosine starts at 0, reaches 0.5 at sample 1200 and is
    // practically 1 at the last faded sample, so the level joins on without a step. The buffer
    // must be at least this long.
    const int fade = 2400;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fade; ++i)
            b.setSample(ch, i, b.getSample(ch, i) * 0.5f * (1.0f - std::cos(juce::MathConstants<float>::pi * i / fade)));
    return b;
}

double toDb(double x)
{
    // The floor keeps the logarithm finite: a measured amplitude of 0 reads as -240 dB instead of
    // minus infinity.
    return 20.0 * std::log10(juce::jmax(1.0e-12, x));
}
} // namespace

//==================================================================================================
TEST(Tovalith, FactoryParametersAndDefaultCurves)
{
    // Goes through the factory by type id rather than constructing the class directly, so this
    // also covers the id's registration.
    auto made = createInternalPlugin(TovalithAP::typeId);
    ASSERT_NE(dynamic_cast<TovalithAP*>(made.get()), nullptr);
    EXPECT_EQ(made->getName(), "Tovalith");
    EXPECT_TRUE(made->hasEditor());

    auto p = makeTovalith();
    struct Row
    {
        int index;
        const char* name;
        const char* shown;
        float start, end, value;
        const char* units;
    };
    const Row rows[] = {
        {2, "PreGain", "PreGain", -24.0f, 24.0f, 0.0f, "dB"},
        {3, "Lo Crossover", "Lo Crossover", 20.0f, 20000.0f, 20.0f, "Hz"},
        {4, "Hi Crossover", "Hi Crossover", 20.0f, 20000.0f, 20000.0f, "Hz"},
        {5, "Morph", "Morph", 0.0f, 100.0f, 0.0f, "%"},
        {6, "Drive", "Drive", -48.0f, 48.0f, 0.0f, "dB"},
        {7, "Attack", "Attack", 0.001f, 400.0f, 10.0f, "ms"},
        {8, "Release", "Release", 0.01f, 5000.0f, 100.0f, "ms"},
        {9, "Smooth", "Smooth", 0.001f, 10.0f, 1.0f, "ms"},
        {10, "PostGain", "Post", -80.0f, 24.0f, 0.0f, "dB"},
        {11, "AutoMakeup", "Auto", 0.0f, 1.0f, 0.0f, ""},
        {12, "AutoRelease", "Auto", 0.0f, 1.0f, 0.0f, ""},
        {13, "Use Peak", "Peak", 0.0f, 1.0f, 1.0f, ""},
    };
    // This stops the test on a mismatch, because the loop below fetches parameters by fixed index
    // up to 13.
    ASSERT_EQ(p->getNumParams(), TovalithAP::numParams);
    EXPECT_EQ(p->getMidiParam(0)->getId(), p->enabledParam.getId());
    EXPECT_FLOAT_EQ(p->mixParam.getParamValue(), p->mixParam.getMaxRange().end);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto* param = p->getMidiParam(r.index);
        EXPECT_EQ(param->getName(100), r.name);
        EXPECT_EQ(param->getDisplayName(), r.shown);
        EXPECT_NEAR(param->getCurrentRange().start, r.start, 1e-4);
        EXPECT_NEAR(param->getCurrentRange().end, r.end, 1e-2);
        // The tolerance grows with the value, since large values pass through a skewed float
        // range: 0.01 at 0 dB, 0.11 at 10 ms and about 200 at 20000 Hz.
        EXPECT_NEAR(param->getParamValue(), r.value, 1e-2 * (1.0f + std::abs(r.value)));
        EXPECT_EQ(param->getUnits(), r.units);
    }
    // The maximum range of "Release" starts at 0 while its current range, checked in the table,
    // starts at 0.01 ms. The two are separate and must not be merged.
    EXPECT_EQ(p->getMidiParam(8)->getMaxRange().start, 0.0f);
    // Skewed ranges put their mid points at the middle of the knob.
    EXPECT_NEAR(p->getMidiParam(7)->getNormalisableRange().convertFrom0to1(0.5f), 10.0f, 1e-2);
    EXPECT_NEAR(p->getMidiParam(8)->getNormalisableRange().convertFrom0to1(0.5f), 100.0f, 1e-1);
    EXPECT_NEAR(p->getMidiParam(10)->getNormalisableRange().convertFrom0to1(0.5f), 0.0f, 1e-3);

    for (int bank = 0; bank < 2; ++bank)
    {
        const auto nodes = p->getCurve(bank).getNodes();
        ASSERT_EQ(nodes.size(), 3u);
        EXPECT_FLOAT_EQ(nodes[1].x, 0.333f);
        EXPECT_FLOAT_EQ(nodes[1].y, 0.667f);
        EXPECT_EQ(nodes[2].curveType, 1);
        // Table entries are output levels counted in dB below 0, so 60 stands for -60 dB out and 3
        // for -3 dB out. The first entry belongs to -60 dB in and the last to 0 dB in.
        EXPECT_NEAR(p->getResponseEntry(bank, 0), 60.0f, 1e-4);
        EXPECT_NEAR(p->getResponseEntry(bank, 999), 3.0f, 1e-4);
    }
    // 0 dB in gives -3 dB out; -60 dB in passes.
    EXPECT_NEAR(p->getGainTargetFor(1.0f, 0.0f), -3.0f, 1e-3);
    EXPECT_NEAR(p->getGainTargetFor(0.001f, 0.0f), 0.0f, 1e-3);
}

//==================================================================================================
// A steady sine in the band comes out at the curve's output level, and outside -60..0 dB with the
// gain of the nearer end.
TEST(Tovalith, StaticCurveFollowsTheBank)
{
    enum class Banks
    {
        defaultA,
        straightA,
        morphHalf
    };
    for (auto banks : {Banks::defaultA, Banks::straightA, Banks::morphHalf})
        for (float inDb : {-72.0f, -60.0f, -50.0f, -40.0f, -25.0f, -10.0f, -3.0f, 0.0f, 6.0f})
        {
            SCOPED_TRACE(testing::Message() << "banks " << (int) banks << ", " << inDb << " dB");
            // A new processor for each level, because the 5000 ms release would otherwise carry a
            // louder level into the next measurement.
            auto p = makeTovalith();
            staticSettings(*p);
            if (banks == Banks::straightA)
                makeStraight(*p, 0);
            if (banks == Banks::morphHalf)
            {
                makeStraight(*p, 1);
                setPlain(*p, TovalithAP::morphIndex, 50.0f);
            }
            p->prepareToPlay(rate, block);

            const float amp = std::pow(10.0f, inDb / 20.0f);
            auto out = runThrough(*p, fadedSine(24000, 1000.0, amp), block);
            // Only the last 100 ms of the half second are fitted, well after the 50 ms fade. The
            // default crossovers at 20 Hz and 20 kHz leave 1 kHz in the band.
            const double outDb = toDb(std::abs(fitSine(out.getReadPointer(0), 19200, 4800, 1000.0, rate)));

            const float m = banks == Banks::morphHalf ? 0.5f : 0.0f;
            // The curve is read at the clamped level, but its gain is applied to the real one. For
            // the default bank, +6 dB is clamped to 0 dB, the curve gives -3 dB, and the output is
            // 6 - 3 = 3 dB. At -72 dB the gain is that of -60 dB, which is 0, so the tone passes.
            const float clamped = juce::jlimit(-60.0f, 0.0f, inDb);
            const float x = (clamped + 60.0f) / 60.0f;
            // Morph blends the two banks' output levels in dB, not as linear gains. At 0 dB in,
            // half way between the default curve (-3 dB) and the straight one (0 dB), the result
            // is -1.5 dB.
            const float curveOut = (1.0f - m) * (60.0f * p->getValueAt(x, 0) - 60.0f) + m * (60.0f * p->getValueAt(x, 1) - 60.0f);
            EXPECT_NEAR(outDb, inDb + (curveOut - clamped), 0.1);
        }
}

// With unity gain the output is low + band + high of the network, exactly as computed from the
// analogue prototypes; "bandOnly" leaves the band, and "Hi" below "Lo" is raised to lo + 10 Hz.
TEST(Tovalith, CrossoverNetworkResponse)
{
    struct Case
    {
        float lo, hi;
        bool bandOnly;
        float expectedHi;
    };
    const Case cases[] = {
        {100.0f, 5000.0f, false, 5000.0f},
        {800.0f, 1200.0f, false, 1200.0f},
        {100.0f, 5000.0f, true, 5000.0f},
        {1000.0f, 500.0f, true, 1010.0f},
    };
    for (const auto& c : cases)
    {
        auto p = makeTovalith();
        makeStraight(*p, 0);
        makeStraight(*p, 1);
        p->getTransferLimiter().enabled = false;
        setPlain(*p, TovalithAP::loCrossoverIndex, c.lo);
        setPlain(*p, TovalithAP::hiCrossoverIndex, c.hi);
        p->bandOnly = c.bandOnly;
        // The frequencies are read back from the parameters, so any rounding in the trip through
        // 0..1 also enters the expected response instead of counting as an error.
        const double lo = p->getMidiParam(TovalithAP::loCrossoverIndex)->getParamValue();
        const double hiParam = p->getMidiParam(TovalithAP::hiCrossoverIndex)->getParamValue();
        const double hi = hiParam < lo ? lo + 10.0 : hiParam;
        p->prepareToPlay(rate, block);

        for (double f : {30.0, 100.0, 300.0, 800.0, 1000.0, 1200.0, 3000.0, 5000.0, 12000.0, 19000.0})
        {
            SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << (c.bandOnly ? " band only" : "") << " at " << f << " Hz");
            // One second per tone: the first half lets the filters settle and the second half is
            // fitted. Even the lowest tone, 30 Hz, has 15 cycles in the fitted part.
            auto out = runThrough(*p, sine(2, 48000, f, rate, 0.25f), block);
            const auto e = expectedNetwork(f, lo, hi, rate);
            const auto expected = c.bandOnly ? e.band : e.low + e.band + e.high;
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto measured = fitSine(out.getReadPointer(ch), 24000, 24000, f, rate) / 0.25;
                // The level in dB is compared only above -60 dB, since tiny residues weigh heavily
                // below that. Band only, with hi at 5 kHz, 19 kHz is expected at about -75 dB and
                // is left to the absolute check.
                if (std::abs(expected) > 1.0e-3)
                    EXPECT_NEAR(toDb(std::abs(measured)), toDb(std::abs(expected)), 0.05);
                // The complex difference also tests phase, and therefore delay: one extra sample
                // at 19 kHz would turn the result by about 2.5 radians, far beyond this limit.
                EXPECT_LT(std::abs(measured - expected), 0.006);
            }
        }
        EXPECT_NEAR(p->getCurrentHiCrossover(), c.expectedHi, 0.5f);
    }
}

//==================================================================================================
TEST(Tovalith, SceneRoundTripKeepsNodesAndSettings)
{
    auto p = makeTovalith();
    auto& a = p->getCurve(0);
    {
        const juce::ScopedLock sl(a.getLock());
        // An added active node with uneven values makes four nodes in bank A against two in bank
        // B, so swapped banks or lost fields show up. The scene stores levels in dB: x = 0.61803
        // is written as about -22.918 and must convert back within 1e-6.
        a.addNode(Curve::ControlNode{true, 0.61803f, 0.41421f, 0.5f, 0.27f, 1});
    }
    a.refreshCurve(0.0f, 1.0f);
    p->rebuildResponseLUT(0);
    makeStraight(*p, 1);
    p->bandOnly = true;
    p->midCompBy = 3;
    p->getTransferLimiter().setThreshold(-9.0f);

    auto back = roundTrip(*p);
    auto* q = dynamic_cast<TovalithAP*>(back.get());
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->bandOnly.load());
    EXPECT_EQ(q->midCompBy, 3);
    EXPECT_FLOAT_EQ(q->getTransferLimiter().getThreshold(), -9.0f);
    for (int bank = 0; bank < 2; ++bank)
    {
        const auto want = p->getCurve(bank).getNodes(), got = q->getCurve(bank).getNodes();
        // Equal sizes are required before the loop, which indexes both lists by the same i.
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i)
        {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-6f);
            EXPECT_NEAR(got[i].y, want[i].y, 1e-6f);
            EXPECT_NEAR(got[i].curve_y, want[i].curve_y, 1e-6f);
            EXPECT_EQ(got[i].active, want[i].active);
            EXPECT_EQ(got[i].curveType, want[i].curveType);
            EXPECT_EQ(got[i].curve_x, 0.5f);
        }
        // Steps of 37 reach both ends, as 27 * 37 = 999. Matching entries show that loading also
        // rebuilt the tables, not just the nodes.
        for (int i = 0; i < 1000; i += 37)
            EXPECT_NEAR(q->getResponseEntry(bank, i), p->getResponseEntry(bank, i), 1e-4f);
    }
}

// The scene's keys, as other versions of the effect read them.
TEST(Tovalith, SceneKeys)
{
    auto p = makeTovalith();
    makeStraight(*p, 1);
    juce::ValueTree scene("scene");
    p->saveScene(scene);
    for (const char* key : {"midCompBy", "sideCompBy", "useMidSideMode", "bandOnly", "numCntlPoints", "numCntlPointsB", "useLimiter", "limThreshold", "limAtt", "limRel"})
        EXPECT_TRUE(scene.hasProperty(key)) << key;
    // Bank A keeps its three default nodes while bank B has two, so the counts must come from the
    // right bank. B's children are then cntlB0 and cntlB1, and a cntlB2 would be one too many.
    EXPECT_EQ((int) scene["numCntlPoints"], 3);
    EXPECT_EQ((int) scene["numCntlPointsB"], 2);
    EXPECT_EQ((int) scene["sideCompBy"], 2);
    const auto middle = scene.getChildWithName("cntl1");
    ASSERT_TRUE(middle.isValid());
    // Levels are stored in dB, not as 0..1: 0.333 becomes -40.02 dB in and 0.667 becomes -19.98 dB
    // out.
    EXPECT_NEAR((double) middle.getChildWithName("in_dB")["value"], 0.333 * 60.0 - 60.0, 1e-4);
    EXPECT_NEAR((double) middle.getChildWithName("out_dB")["value"], 0.667 * 60.0 - 60.0, 1e-4);
    EXPECT_EQ((double) middle["curve_x"], 0.5);
    EXPECT_EQ((int) middle["curveType"], 1);
    EXPECT_FALSE((bool) middle["active"]);
    EXPECT_TRUE(scene.getChildWithName("cntlB1").isValid());
    EXPECT_FALSE(scene.getChildWithName("cntlB2").isValid());
    EXPECT_NEAR((double) scene.getChildWithName("cntlB1").getChildWithName("out_dB")["value"], 0.0, 1e-6);
}

// Damaged and foreign scenes: counts, values and the "Drive" range.
TEST(Tovalith, SceneLoadingRefusesDamage)
{
    // Builds one stored node. The tree is passed by value, but a ValueTree is a handle to shared
    // data, so the child still lands in the caller's scene. "active" is left unset.
    auto node = [](juce::ValueTree scene, const juce::String& name, juce::var in, juce::var out, juce::var bend)
    {
        juce::ValueTree child(juce::Identifier{name});
        child.getOrCreateChildWithName("in_dB", nullptr).setProperty("value", in, nullptr);
        child.getOrCreateChildWithName("out_dB", nullptr).setProperty("value", out, nullptr);
        child.setProperty("curve_y", bend, nullptr);
        child.setProperty("curveType", 1, nullptr);
        scene.appendChild(child, nullptr);
    };

    struct Case
    {
        const char* label;
        juce::var count; // void: absent
        int expectedNodes;
        float entry0, entry999;
    };
    const Case cases[] = {
        {"no count keeps the bank", juce::var(), 3, 60.0f, 3.0f},
        {"count 0 is the straight line", 0, 0, 60.0f, 0.0f},
        {"count over 1000 is refused", 5000, 3, 60.0f, 3.0f},
        {"missing children read the defaults", 6, 5, 60.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto p = makeTovalith();
        p->bandOnly = true;
        juce::ValueTree scene("scene");
        if (!c.count.isVoid())
            scene.setProperty("numCntlPoints", c.count, nullptr);
        // All cases get the same four children, so the count alone decides whether they are read.
        // With a count of 6, cntl4 and cntl5 are missing and cntl1 is skipped, which leaves 6 - 1
        // = 5 nodes.
        node(scene, "cntl0", -60.0, -60.0, 0.5);
        node(scene, "cntl1", "nan", -10.0, 0.5); // a damaged value skips the node
        node(scene, "cntl2", -20.0, -20.0, 7.0); // bend clamped into range
        node(scene, "cntl3", 0.0, 0.0, -3.0);
        p->loadScene(scene);
        const auto nodes = p->getCurve(0).getNodes();
        EXPECT_EQ((int) nodes.size(), c.expectedNodes);
        EXPECT_NEAR(p->getResponseEntry(0, 0), c.entry0, 1e-3);
        EXPECT_NEAR(p->getResponseEntry(0, 999), c.entry999, 1e-3);
        for (const auto& n : nodes)
            EXPECT_TRUE(n.curve_y >= 0.0f && n.curve_y <= 1.0f);
        if (c.expectedNodes == 5)
        {
            // cntl1 is skipped; the nodes of the two missing children sit at (0, 0).
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(nodes[(size_t) i].x + nodes[(size_t) i].y, 0.0f, 1e-6f);
            // The three nodes at x = 0 come first, so cntl2 is at index 3: -20 dB in gives (-20 +
            // 60) / 60 = 0.667. Its bend of 7 ends near 1, and the -3 of cntl3 ends near 0.
            EXPECT_NEAR(nodes[3].x, 40.0f / 60.0f, 1e-6f);
            EXPECT_GE(nodes[3].curve_y, 0.99f);
            EXPECT_LE(nodes[4].curve_y, 0.01f);
        }
        // Bank B's count is absent everywhere: it keeps its default curve.
        EXPECT_EQ(p->getCurve(1).getNodes().size(), 3u);
        // An absent "bandOnly" resets the flag that was set before loading, unlike an absent
        // count, which leaves the bank as it was.
        EXPECT_FALSE(p->bandOnly.load());
    }

    // A stored "Drive" range not ending at 48 dB is repaired to -48..48 dB with value 0.
    auto p = makeTovalith();
    auto* drive = p->getMidiParam(TovalithAP::driveIndex);
    drive->setMaxRange(0.0f, 1.0f);
    drive->setParamValue(0.7f);
    p->loadScene(juce::ValueTree("scene"));
    EXPECT_FLOAT_EQ(drive->getCurrentRange().start, -48.0f);
    EXPECT_FLOAT_EQ(drive->getCurrentRange().end, 48.0f);
    EXPECT_FLOAT_EQ(drive->getMaxRange().end, 48.0f);
    EXPECT_NEAR(drive->getParamValue(), 0.0f, 1e-4f);
}

//==================================================================================================
// Bank selection with "Morph" off follows the preset property "bankB", through its mirror.
TEST(Tovalith, BankBPropertySelectsTheBankWhenMorphIsOff)
{
    auto p = makeTovalith();
    staticSettings(*p);
    makeStraight(*p, 1);
    p->getMidiParam(TovalithAP::morphIndex)->setEnabled(false);
    p->prepareToPlay(rate, block);
    // The same 0 dB tone serves all steps, so an envelope still held from one step is already at
    // the level the next one reaches.
    const auto input = fadedSine(24000, 1000.0, 1.0f); // 0 dB: bank A gives -3 dB

    struct Step
    {
        juce::var property;
        bool bankB;
        double outDb;
    };
    // The unset property is tried first, then true, then false again, so the switch back to bank A
    // is tested on the same running processor too.
    for (const auto& step : {Step{juce::var(), false, -3.0}, Step{true, true, 0.0}, Step{false, false, -3.0}})
    {
        if (!step.property.isVoid())
            p->setPresetProperty("bankB", step.property);
        EXPECT_EQ(p->isBankBSelected(), step.bankB);
        auto out = runThrough(*p, input, block);
        EXPECT_NEAR(toDb(std::abs(fitSine(out.getReadPointer(0), 19200, 4800, 1000.0, rate))), step.outDb, 0.1);
    }
    // A preset's metadata replaces the property the same way (the road's metadata copy).
    p->getCurrentMetadata().copyPropertiesAndChildrenFrom(juce::ValueTree("meta").setProperty("bankB", true, nullptr), nullptr);
    // The last step left the property false, so a true result here can come only from the copied
    // metadata.
    EXPECT_TRUE(p->isBankBSelected());
}

// The house checks: silence, non-finite input, mono, "Enabled" off, empty blocks, smoothing.
TEST(Tovalith, HouseChecks)
{
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        auto p = makeTovalith();
        p->prepareToPlay(rate, block);

        juce::AudioBuffer<float> silence(channels, 4096);
        silence.clear();
        auto out = runThrough(*p, silence, block);
        EXPECT_EQ(out.getMagnitude(0, 4096), 0.0f);

        auto noisy = sine(channels, 4096, 700.0, rate, 0.3f);
        // The two bad samples sit in different channels for stereo, and both in the single channel
        // for mono.
        noisy.setSample(0, 100, std::numeric_limits<float>::quiet_NaN());
        noisy.setSample(channels - 1, 300, std::numeric_limits<float>::infinity());
        runThrough(*p, noisy, block);
        // The damaged run's own output is not judged. What counts is that the next good run is
        // finite and still audible, so no NaN may stay behind in the filters or the envelope.
        out = runThrough(*p, sine(channels, 4096, 700.0, rate, 0.3f), block);
        EXPECT_TRUE(allFinite(out));
        EXPECT_GT(out.getMagnitude(0, 2048, 2048), 0.01f);

        // An empty block changes nothing and writes nothing.
        juce::AudioBuffer<float> empty(channels, 0);
        juce::MidiBuffer midi;
        const int before = p->envelopeQueue->getNumReady();
        p->processBlock(empty, midi);
        EXPECT_EQ(p->envelopeQueue->getNumReady(), before);

        // "Enabled" off: the block passes unchanged.
        p->enabledParam.setParamValue(0.0f);
        const auto input = sine(channels, 2048, 440.0, rate, 0.5f);
        auto copy = input;
        // The view refers to the memory of copy and owns none, so processing writes straight into
        // copy while input stays as the reference.
        juce::AudioBuffer<float> view(copy.getArrayOfWritePointers(), channels, 0, 2048);
        p->processBlock_internal(view, midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 2048; i += 97)
                EXPECT_EQ(copy.getSample(ch, i), input.getSample(ch, i));
    }

    // A 24 dB "PreGain" jump ramps over 20 ms: no step between neighbouring samples is much
    // larger than the louder steady sine's own.
    auto p = makeTovalith();
    makeStraight(*p, 0);
    p->getTransferLimiter().enabled = false;
    setPlain(*p, TovalithAP::preGainIndex, -24.0f);
    p->prepareToPlay(rate, block);
    // 9600 samples are 200 ms and hold exactly 40 cycles of 200 Hz, so the processor has settled
    // at -24 dB and the next sine takes up where this one ends.
    runThrough(*p, sine(2, 9600, 200.0, rate, 0.25f), block);
    setPlain(*p, TovalithAP::preGainIndex, 0.0f);
    auto out = runThrough(*p, sine(2, 4096, 200.0, rate, 0.25f), block);
    float largest = 0.0f;
    for (int i = 1; i < 4096; ++i)
        largest = juce::jmax(largest, std::abs(out.getSample(0, i) - out.getSample(0, i - 1)));
    // The steepest step of a sine is amplitude times angle per sample, here 0.25 * 0.0262 =
    // 0.0065. The limit is therefore about 0.0098, which leaves room for the ramp's own slope.
    const float steadyStep = 0.25f * (float) (2.0 * juce::MathConstants<double>::pi * 200.0 / rate);
    EXPECT_LT(largest, steadyStep * 1.5f);
}

// The display feed runs on a playing master only; the envelope feed runs always.
TEST(Tovalith, DisplayFeedFollowsTheTransport)
{
    struct Transport final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm(120.0);
            info.setIsPlaying(playing);
            info.setTimeInSamples(0);
            return info;
        }
        bool playing = true;
    };
    for (bool playing : {true, false})
    {
        SCOPED_TRACE(playing);
        // Declared before the processor, which keeps only a pointer to it, so the transport is
        // still alive when the processor is destroyed.
        Transport transport;
        transport.playing = playing;
        auto p = makeTovalith();
        p->setAsMasterProcessor();
        p->setPlayHead(&transport);
        // 96 kHz: no oversampling on the master, so the intervals are 320 and 160 samples.
        p->prepareToPlay(96000.0, 480);
        runThrough(*p, sine(2, 9600, 1000.0, 96000.0, 0.5f), 480);
        // 9600 samples at one value per 320 give 30, and at one per 160 give 60. The 480 values of
        // the envelope and band feeds mean one per 20 samples, whether playing or not.
        EXPECT_EQ(p->inputLevelQueue->getNumReady(), playing ? 30 : 0);
        EXPECT_EQ(p->outputLevelQueue->getNumReady(), playing ? 30 : 0);
        EXPECT_EQ(p->gainQueue->getNumReady(), playing ? 30 : 0);
        EXPECT_EQ(p->transferOutQueue->getNumReady(), playing ? 60 : 0);
        EXPECT_EQ(p->envelopeQueue->getNumReady(), 480);
        EXPECT_EQ(p->bandOutQueue->getNumReady(), 480);
        p->setPlayHead(nullptr);
    }
}
