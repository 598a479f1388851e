/*
 * Isolates the band between two crossover frequencies, drives it, follows its level and applies a
 * gain read from two drawn response curves, then adds the rest of the spectrum back and runs post
 * gain and a limiter. Curve edits and scene loads fill a spare lookup table and publish it through
 * an atomic index, so the audio thread reads curves without a lock. processPiece sets the order of
 * the audio steps; calculateGainArray turns level into gain. Preparation must come first, as it
 * sizes the scratch storage. Queues and atomics carry levels to the displays.
 */
#include "effects/dynamics/TovalithAP.h"

#include "framework/EditorMakers.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "effects/time/TimeEffectHelpers.h"
#include "parameters/TreeNumbers.h"
#include "ui/look/StyleSheet.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float sqrt2 = 1.41421356f;
constexpr float silenceDb = -100.0f;
constexpr float loMinHz = 20.0f, loMaxHz = 18000.0f, hiMaxHz = 20000.0f, minBandwidthHz = 10.0f;
constexpr float preparedHiMinHz = 30.0f, preparedHiMaxHz = 18000.0f;
constexpr float meterTopDb = 20.0f;
// The level detector looks at a tenth of a millisecond.
constexpr double detectorWindowPerSecond = 1.0 / 10000.0;
constexpr double autoReleaseMinMs = 0.005, autoReleaseMaxMs = 5000.0;
constexpr float sceneLevelSpan = 60.0f;

const juce::Identifier bankBProperty{"bankB"};

float toGain(float dB) noexcept
{
    return dB <= silenceDb ? 0.0f : std::pow(10.0f, dB * 0.05f);
}

float toDb(double linear) noexcept
{
    return linear > 0.0 ? juce::jmax(silenceDb, (float) (20.0 * std::log10(linear))) : silenceDb;
}

// Applies to all channels a gain ramp from where the smoother stands now to where it stands n
// samples on.
void applyGainRamp(juce::AudioBuffer<float>& buffer, juce::LinearSmoothedValue<float>& smoother, int n)
{
    // An empty or cleared buffer returns before the skip, so the smoother stays where it was and
    // resumes from there with the next signal.
    if (buffer.getNumChannels() == 0 || n == 0 || buffer.hasBeenCleared())
        return;
    const float start = smoother.getCurrentValue();
    smoother.skip(n);
    buffer.applyGainRamp(0, n, start, smoother.getCurrentValue());
}

double blockRms(const juce::AudioBuffer<float>& buffer, int channel, int n)
{
    // A missing channel measures 0, which lets processPiece ask for both channels of a one-channel
    // block.
    if (channel >= buffer.getNumChannels() || n <= 0 || buffer.hasBeenCleared())
        return 0.0;
    const float* x = buffer.getReadPointer(channel);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    return std::sqrt(sum / n);
}

// The outputs of one filter step for the same input sample, so a single section can feed both a
// low and a high branch.
struct Taps
{
    float lp, bp, hp;
};

// Linear interpolation in a response table; indices outside it read 0.
float lookUp(const float* table, int size, float d) noexcept
{
    // For d from 0 to 1 the added size drops out again: with 5 entries and d = 0.6, 2.4 + 5 wraps
    // to 2.4, which lies 40 % of the way from entry 2 to entry 3. At d = 1 both indices are the
    // last entry.
    const float p = std::fmod((float) (size - 1) * d + (float) size, (float) size);
    const int i0 = (int) std::floor(p), i1 = (int) std::ceil(p);
    const float a = (i0 >= 0 && i0 < size) ? table[i0] : 0.0f;
    const float b = (i1 >= 0 && i1 < size) ? table[i1] : 0.0f;
    const float frac = p - std::trunc(p);
    return a + (b - a) * frac;
}

bool finite(float x) noexcept
{
    return std::isfinite(x);
}
} // namespace

//==================================================================================================
void TovalithAP::Section::setCutoff(float hz) noexcept
{
    const double fs = sampleRate;
    // The upper limit keeps the tangent away from half the sample rate, where it grows without
    // bound. At 44100 Hz a request for 20000 Hz becomes 19845.
    double fc = hz < 20.0f ? 20.0 : juce::jmin(juce::jmax(0.45 * fs, 20.0), (double) hz);
    g = (float) std::tan(juce::MathConstants<double>::pi * fc / fs);
}

bool TovalithAP::Section::isFinite() const noexcept
{
    return finite(s1[0]) && finite(s1[1]) && finite(s2[0]) && finite(s2[1]);
}

namespace
{
inline Taps tick(float g, float& s1, float& s2, float x) noexcept
{
    // Solves the filter's feedback loop for the current sample, so lp + sqrt2 * bp + hp equals x
    // without a delay in the loop. The sqrt2 damping makes the low and high outputs second-order
    // Butterworth responses, 3 dB down at the cutoff.
    const float hp = (x - (g + sqrt2) * s1 - s2) / (1.0f + sqrt2 * g + g * g);
    const float bp = g * hp + s1;
    const float lp = g * bp + s2;
    // The states move on after the three outputs are formed, because those outputs depend on the
    // previous sample's states.
    s1 = bp + g * hp;
    s2 = lp + g * bp;
    return {lp, bp, hp};
}
} // namespace

//==================================================================================================
TovalithAP::TovalithAP()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    bandAnalyser.loadDefaultPresetOnPrepare = false;

    // The audio code uses these queues without testing for null, so they exist before any block
    // can run.
    for (auto* q : {&inputLevelQueue, &outputLevelQueue, &gainQueue, &transferOutQueue, &envelopeQueue, &bandOutQueue})
        *q = new LockFreeQueue();

    mixParam.updateValue(1.0f, false);
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));

    // NaN marks an option as absent, since 0 is a real value for several of them. It compares
    // unequal even to itself, hence the isnan tests.
    const float none = std::numeric_limits<float>::quiet_NaN();
    struct Continuous
    {
        const char* name;
        float start, end;
        float outerStart; // NaN: the outer range is the range
        const char* units;
        float skewMid; // NaN: linear
        float initial;
        float resetDefault; // NaN: none
    };
    auto addContinuous = [this](const Continuous& c)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(c.name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        p->setMaxRange(std::isnan(c.outerStart) ? c.start : c.outerStart, c.end);
        p->setRange(c.start, c.end);
        p->setUnits(c.units);
        if (!std::isnan(c.skewMid))
            p->setSkewFactorFromMidPoint(c.skewMid);
        if (!std::isnan(c.resetDefault))
            p->setDefaultValue(c.resetDefault, false);
        timefx::setInitialPlainValue(*p, c.initial);
        return p;
    };
    auto addFrequency = [this](const char* name, float initial, float resetDefault)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, AudioSpectrumMel));
        p->setUnits("Hz");
        if (!std::isnan(resetDefault))
            p->setDefaultValue(resetDefault, false);
        timefx::setInitialPlainValue(*p, initial);
    };
    auto addSwitch = [this](const char* name, const char* shownAs, juce::Colour colour, bool initial)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f)));
        p->setName(shownAs);
        p->setWholeNumbers(true);
        p->setButtonMode(1);
        p->setColour(colour);
        p->setDefaultValue(initial ? 1.0f : 0.0f, true);
        p->updateValue(initial ? 1.0f : 0.0f, false);
    };

    // The order of the calls matters: parameters are later fetched by index, so one inserted here
    // would shift those after it.
    addContinuous({"PreGain", -24.0f, 24.0f, none, "dB", none, 0.0f, 0.0f});
    addFrequency("Lo Crossover", 20.0f, none);
    addFrequency("Hi Crossover", 20000.0f, 20000.0f);
    addContinuous({"Morph", 0.0f, 100.0f, none, "%", none, 0.0f, none});
    addContinuous({"Drive", -48.0f, 48.0f, none, "dB", none, 0.0f, 0.0f});
    addContinuous({"Attack", 0.001f, 400.0f, none, "ms", 10.0f, 10.0f, 10.0f});
    // The outer range reaches 0 although the normal one starts at 0.01 ms. calculateGainArray
    // handles a release of 0 apart, as it would otherwise divide by it.
    addContinuous({"Release", 0.01f, 5000.0f, 0.0f, "ms", 100.0f, 100.0f, 100.0f});
    addContinuous({"Smooth", 0.001f, 10.0f, none, "ms", 1.0f, 1.0f, none});
    // The skew puts 0 dB at the middle of the travel; on a linear -80 to 24 scale it would sit at
    // about 77 %.
    auto* post = addContinuous({"PostGain", -80.0f, 24.0f, none, "dB", 0.0f, 0.0f, 0.0f});
    post->setName("Post");
    // The two switches shown as "Auto" are made under different names, which keeps them distinct
    // as parameters.
    addSwitch("AutoMakeup", "Auto", juce::Colours::purple, false);
    addSwitch("AutoRelease", "Auto", juce::Colours::purple, false);
    addSwitch("Use Peak", "Peak", juce::Colours::whitesmoke, true);

    for (int bank = 0; bank < numBanks; ++bank)
    {
        auto& curve = curves[(size_t) bank];
        // Tables get their full size here and keep it. The audio thread receives a bare pointer
        // and reads lutSize entries through it.
        for (auto& t : responseTables[(size_t) bank].tables)
            t.assign((size_t) lutSize, 0.0f);
        {
            // On the 60 dB scale that scenes use, these nodes map -60 to -60, about -40 to -20,
            // and 0 to -3. The starting curve therefore lifts quiet signals and slightly lowers
            // loud ones.
            const juce::ScopedLock sl(curve.getLock());
            for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{0.333f, 0.667f}, std::pair{1.0f, 0.95f}})
                curve.addNode(Curve::ControlNode{false, x, y, 0.5f, 0.5f, 1});
            curve.sortNodes();
        }
        // The table is sampled from the curve, so it is rebuilt after the nodes are in place.
        curve.refreshCurve(0.0f, 1.0f);
        rebuildResponseLUT(bank);
    }

    // Listeners belong to the particular ValueTree object, so the tree is held in a member for as
    // long as this object listens.
    metadataView = getCurrentMetadata();
    metadataView.addListener(this);
    // The listener hears of later changes only, so the starting bank is read once by hand.
    refreshBankMirror();

    initParams();
    constructionScope.reset();
}

TovalithAP::~TovalithAP()
{
    shutdown();
    metadataView.removeListener(this);
}

juce::AudioProcessorEditor* TovalithAP::createEditor()
{
    return createEditorFromMaker(TovalithAP::typeId);
}

void TovalithAP::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    bandAnalyser.setPlayHead(newPlayHead);
}

//==================================================================================================
// Bank B mirror: the metadata tree changes on the message thread (the editor's A/B buttons) or the
// load/save thread (a preset), never on the audio thread, which reads only the atomic.
void TovalithAP::refreshBankMirror()
{
    bankBSelected.store((bool) metadataView.getProperty(bankBProperty, false), std::memory_order_relaxed);
}

void TovalithAP::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property == bankBProperty)
        refreshBankMirror();
}

//==================================================================================================
// Tables.
int TovalithAP::spareTable(int bank) const noexcept
{
    // One table is published, one may be in use by the audio thread, and the third is free to
    // write: with published 1 and in use 0 the result is 2. Between gain calculations inUse is -1
    // and the first unpublished table is taken.
    const auto& set = responseTables[(size_t) bank];
    const int published = set.published.load();
    const int inUse = set.inUse.load();
    for (int i = 0; i < tablesPerBank; ++i)
        if (i != published && i != inUse)
            return i;
    return (published + 1) % tablesPerBank; // unreachable with three tables
}

const float* TovalithAP::acquireTable(int bank) noexcept
{
    auto& set = responseTables[(size_t) bank];
    // Mark before trusting: a rebuild that chose its spare before the mark may have picked this
    // table only if it was no longer the published one, which the second read catches.
    int index = set.published.load();
    for (;;)
    {
        // If table 0 was published at the first read and a rebuild publishes 2 before the second,
        // the loop moves the mark to 2 and checks again. The store and the load keep the default
        // sequential ordering; a weaker one would allow the second read to overtake the mark.
        set.inUse.store(index);
        const int now = set.published.load();
        if (now == index)
            break;
        index = now;
    }
    return set.tables[(size_t) index].data();
}

void TovalithAP::rebuildResponseLUT(int bank)
{
    if (bank < 0 || bank >= numBanks)
        return;
    auto& curve = curves[(size_t) bank];
    // The curve's lock keeps the nodes still and makes writers of this bank take turns, so two of
    // them cannot choose the same spare. The audio thread does not take it.
    const juce::ScopedLock sl(curve.getLock());
    auto& set = responseTables[(size_t) bank];
    const int target = spareTable(bank);
    auto& table = set.tables[(size_t) target];
    const bool empty = curve.getNumNodes() == 0;
    for (int i = 0; i < lutSize; ++i)
    {
        const float x = (float) i / (float) (lutSize - 1);
        // Without nodes the output equals the input, and the gain worked out from the table is 0
        // dB.
        const float y = empty ? x : curve.getValueAt(x, false);
        // Entries hold the output level in dB with its sign turned: y = 1 stores 0 and y = 0
        // stores -minDb. Readers negate the entry again.
        table[(size_t) i] = -(minDb - y * minDb);
    }
    // Published after the last entry is written, so a reader that picks up the new index finds a
    // full table.
    set.published.store(target);
}

void TovalithAP::setGainResponse(int bank, int index, float value)
{
    if (bank < 0 || bank >= numBanks || index < 0 || index >= lutSize)
        return;
    // Edits one entry by copying the published table into the spare and publishing that, so the
    // table being read is left alone. A level of -12 is stored as 12. The curve's nodes do not
    // change, and the next rebuildResponseLUT replaces the edit.
    auto& curve = curves[(size_t) bank];
    const juce::ScopedLock sl(curve.getLock());
    auto& set = responseTables[(size_t) bank];
    const int target = spareTable(bank);
    set.tables[(size_t) target] = set.tables[(size_t) set.published.load()];
    set.tables[(size_t) target][(size_t) index] = -value;
    set.published.store(target);
}

float TovalithAP::getResponseEntry(int bank, int index) const
{
    if (bank < 0 || bank >= numBanks || index < 0 || index >= lutSize)
        return 0.0f;
    // Returns the entry as stored, with its sign turned: an output level of -12 dB reads as 12.
    const juce::ScopedLock sl(curves[(size_t) bank].getLock());
    const auto& set = responseTables[(size_t) bank];
    return set.tables[(size_t) set.published.load()][(size_t) index];
}

float TovalithAP::getGainTargetFor(float level, float morph) const
{
    // Repeats the level-to-gain step of calculateGainArray for one linear level, without its
    // envelope or smoothing. A level of 0.01 is -40 dB; if both banks hold 20 there, the result is
    // 20 dB of gain. Here morph runs from 0 to 1, not in percent.
    const float L = juce::jlimit(minDb, 0.0f, toDb(level));
    const float d = 1.0f - L / minDb;
    float values[numBanks];
    for (int bank = 0; bank < numBanks; ++bank)
    {
        const juce::ScopedLock sl(curves[(size_t) bank].getLock());
        const auto& set = responseTables[(size_t) bank];
        values[bank] = lookUp(set.tables[(size_t) set.published.load()].data(), lutSize, d);
    }
    return -values[0] * (1.0f - morph) - values[1] * morph - L;
}

float TovalithAP::getValueAt(float x, int bank)
{
    return getCurve(bank).getValueAt(x, true);
}

//==================================================================================================
// Scene.
void TovalithAP::loadScene(juce::ValueTree scene)
{
    midCompBy = TreeNumbers::readInt(scene, "midCompBy", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), midCompBy);
    sideCompBy = TreeNumbers::readInt(scene, "sideCompBy", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), sideCompBy);
    useMidSideMode = (bool) scene.getProperty("useMidSideMode", useMidSideMode);
    // A scene without this key turns band-only listening off, while useMidSideMode above keeps its
    // current value.
    bandOnly.store((bool) scene.getProperty("bandOnly", false));

    // Older states stored another "Drive" range; the curve's level scale needs +-48 dB.
    if (auto* drive = getMidiParam(driveIndex); drive != nullptr && drive->getCurrentRange().end != 48.0f)
    {
        drive->setUnits("dB");
        drive->setMaxRange(-48.0f, 48.0f);
        drive->setRange(-48.0f, 48.0f);
        drive->setDefaultValue(0.0f, false);
        // A value stored against the old range would not mean the same drive on the new one, so it
        // restarts at 0 dB.
        drive->setParamValue(0.0f);
    }

    // The suffix separates the banks' keys: the first nodes are "cntl0" and "cntlB0".
    loadCurveFromScene(0, scene, {});
    loadCurveFromScene(1, scene, "B");
    transferLimiter.loadScene(scene);
}

void TovalithAP::saveScene(juce::ValueTree scene)
{
    scene.setProperty("midCompBy", midCompBy, nullptr);
    scene.setProperty("sideCompBy", sideCompBy, nullptr);
    scene.setProperty("useMidSideMode", useMidSideMode, nullptr);
    scene.setProperty("bandOnly", bandOnly.load(), nullptr);
    saveCurveToScene(0, scene, {});
    saveCurveToScene(1, scene, "B");
    transferLimiter.saveScene(scene);
}

void TovalithAP::loadCurveFromScene(int bank, juce::ValueTree scene, const juce::String& suffix)
{
    if (bank < 0 || bank >= numBanks)
        return;
    // The count comes first: without one (an older or foreign scene) the bank keeps its nodes and
    // its table, so what plays and what is drawn stay the same curve.
    const auto count = TreeNumbers::readInt(scene, juce::Identifier("numCntlPoints" + suffix), 0, maxSceneNodes);
    // A stored count of 0 is different from a missing one: it empties the bank, and the rebuild
    // then writes the table that leaves levels unchanged.
    if (!count.has_value())
        return;

    auto& curve = curves[(size_t) bank];
    {
        const juce::ScopedLock sl(curve.getLock());
        curve.clearNodes();
        for (int i = 0; i < *count; ++i)
        {
            const auto child = scene.getChildWithName(juce::Identifier("cntl" + suffix + juce::String(i)));
            auto level = [&child](const char* key)
            {
                const auto holder = child.getChildWithName(key);
                // A level that is absent counts as -60 dB, position 0 on its axis, and the node is
                // kept.
                if (!holder.isValid() || !holder.hasProperty("value"))
                    return std::optional<double>(-sceneLevelSpan);
                return TreeNumbers::readNumber(holder, "value");
            };
            const auto in = level("in_dB"), out = level("out_dB");
            if (!in.has_value() || !out.has_value())
                continue; // a damaged value skips the node
            Curve::ControlNode node;
            // Maps -60..0 dB to 0..1: a stored -40 becomes 20 / 60 = 0.333. saveCurveToScene
            // applies the inverse.
            node.x = (float) ((*in + sceneLevelSpan) / sceneLevelSpan);
            node.y = (float) ((*out + sceneLevelSpan) / sceneLevelSpan);
            node.active = (bool) child.getProperty("active", false);
            node.curve_x = 0.5f;
            node.curve_y = (float) TreeNumbers::readClamped(child, "curve_y", 0.0, 1.0).value_or(0.5);
            node.curveType = TreeNumbers::readInt(child, "curveType", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0);
            curve.addNode(node);
        }
        // Stored nodes may come in any order, so they are sorted before the curve is refreshed.
        curve.sortNodes();
    }
    curve.refreshCurve(0.0f, 1.0f);
    rebuildResponseLUT(bank);
    sendChangeMessage();
}

void TovalithAP::saveCurveToScene(int bank, juce::ValueTree scene, const juce::String& suffix)
{
    if (bank < 0 || bank >= numBanks)
        return;
    auto& curve = curves[(size_t) bank];
    // Held over the count and the nodes, so that both describe the same state of the curve.
    const juce::ScopedLock sl(curve.getLock());
    const int count = curve.getNumNodes();
    scene.setProperty(juce::Identifier("numCntlPoints" + suffix), count, nullptr);
    for (int i = 0; i < count; ++i)
    {
        const auto* node = curve.getNode(i);
        // Saving fewer nodes into a tree that already holds more leaves the extra children there.
        // Loading stops at the stored count and does not reach them.
        auto child = scene.getOrCreateChildWithName(juce::Identifier("cntl" + suffix + juce::String(i)), nullptr);
        child.getOrCreateChildWithName("in_dB", nullptr).setProperty("value", (double) node->x * sceneLevelSpan - sceneLevelSpan, nullptr);
        child.getOrCreateChildWithName("out_dB", nullptr).setProperty("value", (double) node->y * sceneLevelSpan - sceneLevelSpan, nullptr);
        child.setProperty("active", node->active, nullptr);
        child.setProperty("curve_x", 0.5, nullptr);
        child.setProperty("curve_y", (double) node->curve_y, nullptr);
        child.setProperty("curveType", node->curveType, nullptr);
    }
}

//==================================================================================================
// Preparation (message thread).
void TovalithAP::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // The largest piece processPiece may receive; the scratch buffers and gain arrays hold this
    // many samples.
    capacity = juce::jmax(1, blockSize);
    bandAnalyser.prepareToPlay(sampleRate, capacity);

    for (auto* b : {&bandBuffer, &dryBuffer, &restBuffer})
        if (b->getNumChannels() != 2 || b->getNumSamples() != capacity)
            b->setSize(2, capacity);
    // These arrays grow but do not shrink, and new entries start at a gain of 1.
    for (auto& g : gainArrays)
        if ((int) g.size() < capacity)
            g.resize((size_t) capacity, 1.0f);

    for (auto* s : {&loCrossover, &hiCrossover, &preGainSmoother, &driveSmoother, &postGainSmoother})
    {
        s->reset(preparedRate, crossoverRampSeconds);
        s->setCurrentAndTargetValue(s->getTargetValue());
    }
    // Starting at the current settings avoids a ramp from an older gain in the first block.
    preGainSmoother.setCurrentAndTargetValue(toGain(getMidiParam(preGainIndex)->getParamValue()));
    driveSmoother.setCurrentAndTargetValue(toGain(getMidiParam(driveIndex)->getParamValue()));
    // With automatic makeup on, the smoother keeps its last target, because processPiece derives
    // that gain from the signal and not from the parameter.
    if (getMidiParam(autoMakeupIndex)->getParamValue() < 0.5f)
        postGainSmoother.setCurrentAndTargetValue(toGain(getMidiParam(postGainIndex)->getParamValue()));
    loCrossover.setCurrentAndTargetValue(juce::jlimit(20.0f, 20000.0f, getMidiParam(loCrossoverIndex)->getParamValue()));
    // The starting value stops at 18000 Hz while processing allows 20000, so a "Hi Crossover" of
    // 20000 starts at 18000 and glides up in the first blocks.
    hiCrossover.setCurrentAndTargetValue(juce::jlimit(preparedHiMinHz, preparedHiMaxHz, getMidiParam(hiCrossoverIndex)->getParamValue()));

    for (auto& section : crossoverFilters)
    {
        // The rate has to be set before rebuildFilters, since each section computes its
        // coefficient from it. Old states are dropped with it.
        section.sampleRate = preparedRate;
        section.clear();
    }
    rebuildFilters();

    // Gives 4 samples at 44100 Hz and 9 at 96000, and at least 1 at very low rates.
    const int detectorWindow = juce::jmax(1, (int) (preparedRate * detectorWindowPerSecond));
    for (auto& d : detectorRms)
        d.setWinSize(detectorWindow);

    // The meters' window follows "historyRate" on the audio thread; give it the storage of the
    // longest window first so that later changes stay within it.
    const int longestMeterWindow = 2 * juce::jmax(1, (int) (2.0 * preparedRate / historyRateMin));
    // Matches the window feedLevelDisplay sets: at 48000 Hz and a display rate of 100 the interval
    // is 960 samples and the window 1920.
    const int meterWindow = 2 * juce::jmax(1, (int) (2.0 * preparedRate / juce::jlimit(historyRateMin, historyRateMax, std::isfinite(historyRate.load()) ? historyRate.load() : defaultHistoryRate)));
    for (auto* m : {&inputMeterRms, &outputMeterRms})
    {
        m->setWinSize(longestMeterWindow);
        m->setWinSize(meterWindow);
    }
}

void TovalithAP::rebuildFilters()
{
    if (preparedRate <= 0.0)
        return;
    const float lo = juce::jlimit(loMinHz, loMaxHz, loCrossover.getCurrentValue());
    float hi = juce::jmin(hiMaxHz, hiCrossover.getCurrentValue());
    // The upper crossover gives way when the two cross: 5000 and 3000 Hz become 5000 and 5010.
    // processPiece applies the same rule to each sample.
    if (hi < lo)
        hi = lo + minBandwidthHz;
    setCrossoverCoefficients(lo, hi);
}

void TovalithAP::setCrossoverCoefficients(float lo, float hi) noexcept
{
    // Sections 0 to 2 split at the lower frequency and 3 to 5 at the upper one; processPiece
    // relies on this layout.
    for (int s = 0; s < 3; ++s)
        crossoverFilters[(size_t) s].setCutoff(lo);
    for (int s = 3; s < 6; ++s)
        crossoverFilters[(size_t) s].setCutoff(hi);
    // Remembered so that the sample loop can skip the six tangent calculations while neither
    // frequency moves.
    appliedLo = lo;
    appliedHi = hi;
    shownLo.store(lo, std::memory_order_relaxed);
    shownHi.store(hi, std::memory_order_relaxed);
}

//==================================================================================================
// Blocks (audio thread).
void TovalithAP::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // When switched off the buffer passes unchanged, and the filters, smoothers and envelopes
    // stand still until it is switched on again.
    if (enabledParam.getValue() == 0.0f || capacity <= 0 || buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi); });
}

void TovalithAP::processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // One-channel blocks are split, gained and metered on their one channel.
    const int channels = juce::jmin(2, buffer.getNumChannels());
    const bool playing = getSharedData().getPlayHead().isPlaying();
    // The display rate is read once for the block.
    const float requestedRate = historyRate.load(std::memory_order_relaxed);
    const float rate = std::isfinite(requestedRate) ? juce::jlimit(historyRateMin, historyRateMax, requestedRate) : defaultHistoryRate;

    // These buffers only refer to the prepared scratch memory, cut to this piece's length, so
    // making them allocates no sample storage.
    juce::AudioBuffer<float> dry(dryBuffer.getArrayOfWritePointers(), channels, 0, n);
    juce::AudioBuffer<float> band(bandBuffer.getArrayOfWritePointers(), channels, 0, n);
    juce::AudioBuffer<float> rest(restBuffer.getArrayOfWritePointers(), channels, 0, n);

    // The analyser sees the input block through a copy, so its own road cannot touch the signal.
    for (int ch = 0; ch < channels; ++ch)
        dry.copyFrom(ch, 0, buffer, ch, 0, n);
    bandAnalyser.processBlock(dry, midi);

    loCrossover.setTargetValue(getMidiParam(loCrossoverIndex)->getParamValue());
    hiCrossover.setTargetValue(getMidiParam(hiCrossoverIndex)->getParamValue());

    preGainSmoother.setTargetValue(toGain(getMidiParam(preGainIndex)->getParamValue()));
    // Applied before the split, so the pre gain reaches the whole signal, the level detector and
    // the input level used for automatic makeup.
    applyGainRamp(buffer, preGainSmoother, n);

    for (int ch = 0; ch < 2; ++ch)
        inputRms[(size_t) ch] = (float) blockRms(buffer, ch, n);

    // Replaces the analyser's copy with the signal after pre gain. feedLevelDisplay later reads it
    // as the input level, so nothing may overwrite it before then.
    for (int ch = 0; ch < channels; ++ch)
        dry.copyFrom(ch, 0, buffer, ch, 0, n);

    // The three-way split. Coefficients change only while a crossover moves.
    {
        // With one channel both pointers refer to channel 0; the loop below then runs for that
        // channel alone.
        const float* in[2] = {dry.getReadPointer(0), dry.getReadPointer(channels - 1)};
        float* bandOut[2] = {band.getWritePointer(0), band.getWritePointer(channels - 1)};
        float* restOut[2] = {rest.getWritePointer(0), rest.getWritePointer(channels - 1)};
        auto& f = crossoverFilters;
        for (int i = 0; i < n; ++i)
        {
            // Both smoothers advance once per sample frame, outside the channel loop, so the two
            // channels share the same cutoffs.
            const float lo = juce::jlimit(loMinHz, loMaxHz, loCrossover.getNextValue());
            float hi = juce::jmin(hiMaxHz, hiCrossover.getNextValue());
            if (hi < lo)
                hi = lo + minBandwidthHz;
            if (lo != appliedLo || hi != appliedHi)
                setCrossoverCoefficients(lo, hi);

            for (int ch = 0; ch < channels; ++ch)
            {
                const float x = in[ch][i];
                // Section 0 yields the low and high branches, and a second section follows on
                // each. Two Butterworth sections in a row give a fourth-order slope that is 6 dB
                // down at the crossover. The part above then splits the same way at the upper
                // frequency.
                const auto t1 = tick(f[0].g, f[0].s1[(size_t) ch], f[0].s2[(size_t) ch], x);
                const float low = tick(f[1].g, f[1].s1[(size_t) ch], f[1].s2[(size_t) ch], t1.lp).lp;
                const float above = tick(f[2].g, f[2].s1[(size_t) ch], f[2].s2[(size_t) ch], t1.hp).hp;
                const auto t4 = tick(f[3].g, f[3].s1[(size_t) ch], f[3].s2[(size_t) ch], above);
                const float mid = tick(f[4].g, f[4].s1[(size_t) ch], f[4].s2[(size_t) ch], t4.lp).lp;
                const float high = tick(f[5].g, f[5].s1[(size_t) ch], f[5].s2[(size_t) ch], t4.hp).hp;
                bandOut[ch][i] = mid;
                restOut[ch][i] = low + high;
            }
        }
    }

    driveSmoother.setTargetValue(toGain(getMidiParam(driveIndex)->getParamValue()));
    // Drive acts on the band alone and comes before detection, so it moves the level at which the
    // curve is read.
    applyGainRamp(band, driveSmoother, n);

    calculateGainArray(band, playing, rate);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply(band.getWritePointer(ch), gainArrays[(size_t) (ch % 2)].data(), n);

    for (int ch = 0; ch < channels; ++ch)
    {
        buffer.copyFrom(ch, 0, band, ch, 0, n);
        if (!bandOnly.load(std::memory_order_relaxed))
            buffer.addFrom(ch, 0, rest, ch, 0, n);
    }
    // Channels past the second were not processed and are silenced.
    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);

    // Taken before the post gain and the limiter, so the output meter shows neither.
    if (playing)
        feedLevelDisplay(buffer, n, rate);

    if (getMidiParam(autoMakeupIndex)->getParamValue() >= 0.5f)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const double outRms = blockRms(buffer, ch, n);
            // The square root makes up half of the level change in dB: an input of 0.4 and an
            // output of 0.1 give sqrt(4) = 2, about 6 dB of the 12 lost.
            const double target = outRms != 0.0 ? std::sqrt((double) inputRms[(size_t) ch] / outRms) : 0.0;
            // A silent output offers no ratio, so the previous makeup gain stays.
            if (outRms != 0.0 && std::isfinite(target))
                postGainSmoother.setTargetValue((float) target);
        }
    }
    else
    {
        postGainSmoother.setTargetValue(toGain(getMidiParam(postGainIndex)->getParamValue()));
    }
    applyGainRamp(buffer, postGainSmoother, n);

    transferLimiter.process(buffer);
    // Runs last, so a bad value left in the stored state by this piece does not carry into the
    // next.
    recoverFromNonFinite();
}

void TovalithAP::calculateGainArray(juce::AudioBuffer<float>& band, bool playing, float rate)
{
    auto* morph = getMidiParam(morphIndex);
    // While the morph parameter is disabled the selected bank plays alone; otherwise 0 % is the
    // first bank and 100 % the second.
    const float m = morph->isEnabled() ? juce::jlimit(0.0f, 1.0f, morph->getParamValue() / 100.0f) : (isBankBSelected() ? 1.0f : 0.0f);

    const double fs = preparedRate;
    // Each coefficient is exp(-1 / samples in the time constant). An attack of 10 ms at 48000 Hz
    // spans 480 samples and gives about 0.9979, which leaves some 37 % of a step after 10 ms.
    const double c = -1.0 / fs;
    const double attackArg = 1000.0 / (double) getMidiParam(attackIndex)->getParamValue() * c;
    const float releaseMs = getMidiParam(releaseIndex)->getParamValue();
    // A release of 0 gives a coefficient of 0, so the envelope drops to the detected level at
    // once.
    double release = releaseMs > 0.0f ? std::exp(1000.0 / (double) releaseMs * c) : 0.0;
    const double smooth = std::exp(1000.0 / (double) getMidiParam(smoothIndex)->getParamValue() * c);
    const double attack = std::exp(attackArg);
    const bool autoRelease = getMidiParam(autoReleaseIndex)->getParamValue() != 0.0f;
    const bool usePeak = getMidiParam(usePeakIndex)->getParamValue() != 0.0f;

    band.setNotClear();
    const int channels = juce::jmin(2, band.getNumChannels());
    if (channels == 0)
        return;
    const int n = band.getNumSamples();

    const int transferInterval = juce::jmax(1, (int) (fs / rate));
    // Both tables stay marked until the end of this method, so the channels are computed from the
    // same curves even if a new table is published meanwhile.
    const float* tableA = acquireTable(0);
    const float* tableB = acquireTable(1);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& detector = detectorRms[(size_t) ch];
        const float* x = band.getReadPointer(ch);
        float* gains = gainArrays[(size_t) ch].data();
        float e = envelopes[(size_t) ch];
        double s = smoothedGains[(size_t) ch];
        for (int i = 0; i < n; ++i)
        {
            detector.addSample(x[i]);
            const float rms = detector.getCurrentRMS();
            const float peak = detector.getCurrentPeak();
            if (autoRelease && rms > 0.0f)
            {
                // The release follows the ratio of peak to RMS: equal values give 20 ms, a peak
                // three times the RMS gives 60 ms. When the RMS is 0 the last release stays in
                // force.
                const double t = juce::jlimit(autoReleaseMinMs, autoReleaseMaxMs, 20.0 * (double) peak / (double) rms);
                release = std::exp(1000.0 / t * c);
            }
            const float level = usePeak ? peak : rms;
            const double coefficient = level > e ? attack : release;
            // Keeps the coefficient's share of the distance to the level: from 0 towards 1 with
            // 0.9979 the first step reaches 0.0021.
            e = (float) (((double) e - level) * coefficient + level);

            // Levels above 0 dB read the curve's last point, and those below minDb its first.
            const float L = juce::jlimit(minDb, 0.0f, toDb(e));
            const float d = 1.0f - L / minDb;
            const float a = lookUp(tableA, lutSize, d);
            const float b = lookUp(tableB, lutSize, d);
            // The banks are blended in dB: entries 20 and 12 with m = 0.25 at a level of -40 give
            // -15 - 3 + 40 = 22 dB.
            const float G = -a * (1.0f - m) - b * m - L;
            const double g = toGain(G);
            // Smoothing works on the linear gain, after the conversion from dB.
            s = (s - g) * smooth + g;
            gains[i] = (float) s;

            // The first channel alone feeds the displays; counting in both would advance the
            // counter twice for each sample frame.
            if (ch == 0)
            {
                transferCounter = (transferCounter + 1) % transferInterval;
                if (transferCounter == 0 && playing)
                {
                    // Gain times envelope is the band's output level, the point to show on the
                    // transfer curve.
                    const float v = juce::jlimit(minDb, 0.0f, toDb(s * e));
                    transferOutDb.store(v, std::memory_order_relaxed);
                    // A full queue drops the reading, so the audio thread does not wait for the
                    // display.
                    if (transferOutQueue->fifo.getFreeSpace() > 0)
                        transferOutQueue->writeTo(&v, 1);
                }
                // Unlike the transfer reading, this feed also runs while the transport is stopped.
                if (transferCounter % envelopeFeedEvery == 0)
                {
                    const float bandOut = gains[i] * e;
                    if (envelopeQueue->fifo.getFreeSpace() > 0)
                        envelopeQueue->writeTo(&e, 1);
                    if (bandOutQueue->fifo.getFreeSpace() > 0)
                        bandOutQueue->writeTo(&bandOut, 1);
                }
            }
        }
        // State goes back into the members, so the next piece continues where this one ended.
        envelopes[(size_t) ch] = e;
        smoothedGains[(size_t) ch] = s;
    }

    // Lifts the marks, after which spareTable may hand out these tables again once they are no
    // longer published. The table pointers must not be used past this point.
    for (auto& set : responseTables)
        set.inUse.store(-1);
}

void TovalithAP::feedLevelDisplay(const juce::AudioBuffer<float>& output, int n, float rate)
{
    const int interval = juce::jmax(1, (int) (2.0 * preparedRate / rate));
    // The window spans two display intervals, so each reading overlaps the one before it by half.
    inputMeterRms.setWinSize(2 * interval);
    outputMeterRms.setWinSize(2 * interval);

    const int channels = juce::jmin(2, output.getNumChannels());
    const float* dry[2] = {dryBuffer.getReadPointer(0), dryBuffer.getReadPointer(channels - 1)};
    const float* out[2] = {output.getReadPointer(0), output.getReadPointer(channels - 1)};
    const auto& gains = gainArrays[0];
    for (int i = 0; i < n; ++i)
    {
        // For one channel both pointers are the same, and the two halves add up to its full level.
        inputMeterRms.addSample(0.5f * std::abs(dry[0][i]) + 0.5f * std::abs(dry[1][i]));
        outputMeterRms.addSample(0.5f * std::abs(out[0][i]) + 0.5f * std::abs(out[1][i]));
        if (displayCounter == 0)
        {
            const float inDb = juce::jlimit(minDb, meterTopDb, toDb(inputMeterRms.getCurrentRMS()));
            const float outDb = juce::jlimit(minDb, meterTopDb, toDb(outputMeterRms.getCurrentRMS()));
            inputLevelQueue->writeTo(&inDb, 1);
            outputLevelQueue->writeTo(&outDb, 1);
            if (!gains.empty())
            {
                // Shows the first channel's gain at this very sample. Gains can lift as well as
                // cut, so the range is the same on both sides of 0 dB.
                const float gDb = juce::jlimit(minDb, -minDb, toDb(gains[(size_t) juce::jmin(i, (int) gains.size() - 1)]));
                if (gainQueue->fifo.getFreeSpace() > 0)
                    gainQueue->writeTo(&gDb, 1);
            }
        }
        // The counter carries over between blocks, which keeps the readings evenly spaced whatever
        // the block size.
        displayCounter = (displayCounter + 1) % interval;
    }
}

void TovalithAP::recoverFromNonFinite()
{
    // A NaN in a recursive state feeds itself back and would persist with normal input. The
    // sections feed one another, so one bad section clears all six.
    bool filtersFinite = true;
    for (const auto& section : crossoverFilters)
        filtersFinite = filtersFinite && section.isFinite();
    if (!filtersFinite)
        for (auto& section : crossoverFilters)
            section.clear();

    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (!finite(envelopes[ch]) || !std::isfinite(smoothedGains[ch]) || !finite(detectorRms[ch].getCurrentRMS()))
        {
            // Envelope and gain restart at 0, so the channel's band fades back in at the attack
            // and smoothing speeds.
            envelopes[ch] = 0.0f;
            smoothedGains[ch] = 0.0;
            detectorRms[ch].clear();
        }
    }
    for (auto* m : {&inputMeterRms, &outputMeterRms})
        if (!finite(m->getCurrentRMS()))
            m->clear();
    // These smoothers restart at a gain of 1. The next piece sets the pre gain and drive targets
    // again from their parameters.
    for (auto* s : {&preGainSmoother, &driveSmoother, &postGainSmoother})
        if (!finite(s->getCurrentValue()) || !finite(s->getTargetValue()))
            s->setCurrentAndTargetValue(1.0f);
}

juce::Component* TovalithAP::createNativeUI()
{
    return EditorMakers::makeNativeUI(TovalithAP::typeId, *this);
}
