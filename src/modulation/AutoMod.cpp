/*
 * Carries what the modulator kinds share: links to target parameters, the running of one block,
 * the handover of results to the display, and saving. runBlock lets the kind's computeBlock fill
 * the state's values, brings them into range, then mirrors the latest readings into displayState
 * and queues one value that getLatestData collects. Link edits happen under linkLock and call
 * noteLinksChanged; refreshAudioLinks compares generations and copies the links only when it gets
 * the lock without waiting. Target counts are adjusted outside that lock, one step per link added
 * or removed.
 */
#include "modulation/AutoMod.h"

#include "parameters/TreeNumbers.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{
// Shared by all modulators; while it is null, getEditor returns null.
std::atomic<AutoMod::EditorMaker> editorMaker{nullptr};

// Null when the default look and feel is not a StyleSheet; the callers then leave their icon paths
// empty.
StyleSheet* getDefaultStyleSheet()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The range's interval of 1 leaves 0 and 1 as the legal values. `initial` becomes both the default
// and the current value.
std::unique_ptr<MidiParam> makeSwitch(const juce::String& name, float initial)
{
    auto param = std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f));
    param->getParam()->setWholeNumbersFlag(true);
    param->getParam()->setDefaultValue(initial);
    param->updateValue(initial, false);
    return param;
}
} // namespace

//==================================================================================================
void AutoMod::ModState::prepare(int maxSamples)
{
    // The buffer only grows. Growing frees the old block and its contents, so nothing may be using
    // the values meanwhile.
    if (maxSamples <= capacity)
        return;

    values.allocate((size_t) maxSamples, true);
    capacity = maxSamples;
    numValues = 0;
    // Number of leading values known to be 0. Starting from none costs at most one extra clear.
    zeroedValues = 0;
}

//==================================================================================================
AutoMod::AutoMod(MOD_TYPE type) : modType(isValidType(type) ? type : EMPTY)
{
    // Added by the base constructor, so these come before the parameters of a derived kind, whose
    // indices count on from numBaseParams.
    syncParam = addMidiParam(makeSwitch("Sync", 0.0f));
    rangeParam = addMidiParam(makeSwitch("Range", (float) rangeBipolar));
    loopModeParam = addMidiParam(makeSwitch("Loop Mode", 1.0f));

    if (auto* look = getDefaultStyleSheet())
        ownIcon = look->knobIcon.getPath();

    // The latest state is a copy the modulator owns; it needs room for no values.
    displayState = new ModState();
}

AutoMod::~AutoMod()
{
    // Links lower their targets' mod-link counts on the way out, so a parameter never counts a
    // modulator that is gone.
    clearLinks();
    // Turns weak references to this modulator null before the object goes away.
    masterReference.clear();
}

void AutoMod::setEnabled(bool shouldBeEnabled)
{
    // exchange returns the old value, so a message goes out only on a real change, even when two
    // threads set the same value together.
    if (enabled.exchange(shouldBeEnabled) != shouldBeEnabled)
        sendChangeMessage();
}

//==================================================================================================
juce::String AutoMod::getTypeLabel(int type)
{
    switch (type)
    {
        case EMPTY:
            return "Empty";
        case LFO:
            return "LFO";
        case ENV_FOLLOW:
            return "Env Follower";
        case ADSR:
            return "ADSR";
        case SEQ:
            return "Sequencer";
        case META:
            return "Meta";
        case CURVE:
            return "Curve";
        case MIDI:
            return "MIDI";
        case AUDIO:
            return "Audio";
        default:
            return {};
    }
}

juce::String AutoMod::getName() const
{
    // Clearing the own name brings the type's label back.
    return ownName.isNotEmpty() ? ownName : getTypeLabel(modType);
}

void AutoMod::setName(const juce::String& newName)
{
    if (ownName == newName)
        return;
    ownName = newName;
    sendChangeMessage();
}

juce::Path AutoMod::getIconForType(int type)
{
    auto* look = getDefaultStyleSheet();
    if (look == nullptr)
        return {};

    switch (type)
    {
        case EMPTY:
            return look->plusIcon.getPath();
        case LFO:
            return look->sineIcon.getPath();
        case ENV_FOLLOW:
        case CURVE:
            return look->levelTraceIcon.getPath();
        case ADSR:
            return look->adsrIcon.getPath();
        case SEQ:
            return look->stepsIcon.getPath();
        case META:
            return look->powerGoldIcon.getPath();
        case MIDI:
            return look->powerIcon.getPath();
        case AUDIO:
            return look->speakerIcon.getPath();
        default:
            return {};
    }
}

juce::Path AutoMod::getIcon() const
{
    return getIconForType(modType);
}

juce::Component* AutoMod::getEditor()
{
    // These two kinds have no editor, even with a maker set.
    if (modType == META || modType == MIDI)
        return nullptr;
    // Loaded once into a local, so the null test and the call use the same function.
    if (auto maker = editorMaker.load())
        return maker(*this);
    return nullptr;
}

void AutoMod::setEditorMaker(EditorMaker maker) noexcept
{
    editorMaker.store(maker);
}

//==================================================================================================
bool AutoMod::canLinkTo(const MidiParam* param) const noexcept
{
    auto* value = param != nullptr ? param->getParam() : nullptr;
    if (value == nullptr)
        return false;
    // The audio-rate kind needs a target that accepts such modulation; for the other kinds a
    // parameter with a value is enough.
    return modType != AUDIO || value->acceptsAudioMod.load(std::memory_order_relaxed);
}

// Each call adds an entry, also for a parameter that is linked already, and raises the target's
// count by one. The removal methods lower it once per entry, which keeps the count balanced.
bool AutoMod::addLink(MidiParam* param, float depth)
{
    if (!canLinkTo(param))
        return false;

    // A new link needs some depth, so a non-finite one becomes 0; setLinkDepth ignores such a
    // value and keeps the old depth.
    if (!std::isfinite(depth))
        depth = 0.0f;

    {
        // The lock covers the list alone, which keeps short the time in which refreshAudioLinks is
        // turned away.
        const juce::ScopedLock sl(linkLock);
        links.add({param, depth});
        noteLinksChanged();
    }
    if (auto* value = param->getParam())
        value->addModLink();
    sendChangeMessage();
    return true;
}

bool AutoMod::removeLink(int index)
{
    ModLink removed;
    {
        const juce::ScopedLock sl(linkLock);
        if (!juce::isPositiveAndBelow(index, links.size()))
            return false;
        removed = links.removeAndReturn(index);
        noteLinksChanged();
    }
    // The target may be gone by now, and then there is no count to lower.
    if (auto* param = removed.param.get())
        if (auto* value = param->getParam())
            value->removeModLink();
    sendChangeMessage();
    return true;
}

int AutoMod::removeLinksTo(const MidiParam* param)
{
    // Links whose target is gone are dropped as well and count in the result; a null `param`
    // removes just those.
    return removeLinksIf([param](const ModLink& link)
                         { return link.param.get() == param; });
}

// With an empty function only the links whose target is gone are removed. The function runs while
// linkLock is held, so it should be quick.
int AutoMod::removeLinksIf(const std::function<bool(const ModLink&)>& shouldRemove)
{
    juce::Array<ModLink> removed;
    {
        const juce::ScopedLock sl(linkLock);
        // Runs backwards so that a removal does not shift entries still to be visited.
        for (int i = links.size(); --i >= 0;)
        {
            const auto& link = links.getReference(i);
            if (link.param.get() == nullptr || (shouldRemove != nullptr && shouldRemove(link)))
                removed.add(links.removeAndReturn(i));
        }
        if (!removed.isEmpty())
            noteLinksChanged();
    }

    for (auto& link : removed)
        if (auto* param = link.param.get())
            if (auto* value = param->getParam())
                value->removeModLink();

    if (!removed.isEmpty())
        sendChangeMessage();
    return removed.size();
}

void AutoMod::clearLinks()
{
    juce::Array<ModLink> removed;
    {
        const juce::ScopedLock sl(linkLock);
        // Empties the list in one step and keeps the old links, so their targets' counts can be
        // lowered after the lock is released.
        removed.swapWith(links);
        noteLinksChanged();
    }
    for (auto& link : removed)
        if (auto* param = link.param.get())
            if (auto* value = param->getParam())
                value->removeModLink();
    if (!removed.isEmpty())
        sendChangeMessage();
}

void AutoMod::setLinkDepth(int index, float depth)
{
    if (!std::isfinite(depth))
        return;
    {
        const juce::ScopedLock sl(linkLock);
        // An unchanged depth returns early and causes neither a new copy for the audio side nor a
        // message.
        if (!juce::isPositiveAndBelow(index, links.size()) || links.getReference(index).depth == depth)
            return;
        links.getReference(index).depth = depth;
        noteLinksChanged();
    }
    sendChangeMessage();
}

juce::Array<AutoMod::ModLink> AutoMod::getLinks() const
{
    // The copy can be walked without the lock, but may be out of date as soon as it is returned.
    const juce::ScopedLock sl(linkLock);
    return links;
}

int AutoMod::getNumLinks() const
{
    const juce::ScopedLock sl(linkLock);
    return links.size();
}

bool AutoMod::isLinkedTo(const MidiParam* param) const
{
    // A link whose target is gone also yields null, so searching for null could report a false
    // match.
    if (param == nullptr)
        return false;
    const juce::ScopedLock sl(linkLock);
    for (auto& link : links)
        if (link.param.get() == param)
            return true;
    return false;
}

// Brings audioLinks up to date without waiting. False means that another thread holds the lock;
// the earlier copy then stays as it was and a later call tries again.
bool AutoMod::refreshAudioLinks() noexcept
{
    const int generation = linkGeneration.load(std::memory_order_acquire);
    if (generation == audioLinkGeneration)
        return true;

    const juce::ScopedTryLock stl(linkLock);
    if (!stl.isLocked())
        return false;

    int count = 0;
    // audioLinks is not grown here, so links beyond its size are left out of the copy.
    const int room = (int) audioLinks.size();
    for (auto& link : links)
    {
        if (count >= room)
            break;
        auto* param = link.param.get();
        auto* value = param != nullptr ? param->getParam() : nullptr;
        // A link without a live target takes no slot, so the first numAudioLinks entries are
        // without gaps.
        if (value == nullptr)
            continue;
        audioLinks[(size_t) count++] = {param, value, link.depth};
    }
    numAudioLinks = count;
    // Read again under the lock: an edit made between the first load and the lock is already in
    // this copy, and storing the older number would cause a needless second copy.
    audioLinkGeneration = linkGeneration.load(std::memory_order_acquire);
    return true;
}

//==================================================================================================
AutoMod::ModState::Ptr AutoMod::createState()
{
    return new ModState();
}

void AutoMod::syncStatesArray(juce::ReferenceCountedArray<ModState>& states, const juce::ReferenceCountedArray<AutoMod>& mods,
                              ModListLock& listLock, ModListLock& stateLock, int maxSamples)
{
    // The list lock comes first, then the state lock; code that holds both needs the same order to
    // avoid a deadlock.
    const ModListLock::ScopedLockType sl1(listLock);
    const ModListLock::ScopedLockType sl2(stateLock);

    while (states.size() > mods.size())
        states.removeLast();

    // Only the counts are compared: with 3 states and 5 modulators, states 3 and 4 are created and
    // the first three stay untouched.
    for (int i = states.size(); i < mods.size(); ++i)
    {
        // A null entry still gets a plain state, so that an index means the same modulator in both
        // arrays.
        ModState::Ptr state = mods[i] != nullptr ? mods[i]->createState() : ModState::Ptr(new ModState());
        if (state == nullptr)
            state = new ModState();
        // The values are allocated here because runBlock does not allocate them and shortens a
        // block to the capacity it finds.
        state->prepare(maxSamples);
        states.add(state);
    }
}

void AutoMod::prepare(double sampleRate, int maximumBlockSize)
{
    juce::ignoreUnused(sampleRate, maximumBlockSize);
}

void AutoMod::computeBlock(ModState& state, const BlockContext& context)
{
    const int numSamples = juce::jmin(context.numSamples, state.capacity);
    // Repeated blank blocks skip the clear: after one of 512 samples a further one of 256 or 512
    // finds its zeros in place, while a longer one clears again.
    if (state.zeroedValues < numSamples)
    {
        juce::FloatVectorOperations::clear(state.values.get(), numSamples);
        state.zeroedValues = numSamples;
    }
    // Tells runBlock that the values are plain zeros and need no range pass.
    state.blankBlock = true;
}

void AutoMod::stopRecording()
{
}

void AutoMod::copyToLatestState(const ModState& ran, ModState& latest)
{
    juce::ignoreUnused(ran, latest);
}

void AutoMod::applyRange(float* values, int numSamples, bool positiveOnly) noexcept
{
    // Non-finite values become 0 (x - x is 0 only for a finite x), the rest are held within
    // -1..1; positive only then maps v to (v + 1) / 2. Four at a time with the same operations
    // per value as the loop that finishes the block.
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), half = _mm_set1_ps(0.5f);
    // With 10 samples this loop handles 0 to 7 and the scalar loop 8 and 9. Loads and stores are
    // unaligned, so `values` may start at any float.
    for (; i + 4 <= numSamples; i += 4)
    {
        __m128 v = _mm_loadu_ps(values + i);
        // For NaN or infinity v - v is NaN, the comparison gives an empty mask and the AND leaves
        // 0; a finite value gets a full mask and passes unchanged.
        v = _mm_and_ps(v, _mm_cmpeq_ps(_mm_sub_ps(v, v), zero));
        // jlimit's order: below -1 gives -1, above 1 gives 1, anything else (-0 too) stays.
        v = _mm_max_ps(v, minusOne);
        v = _mm_min_ps(v, one);
        if (positiveOnly)
            v = _mm_mul_ps(_mm_add_ps(v, one), half);
        _mm_storeu_ps(values + i, v);
    }
#endif
    for (; i < numSamples; ++i)
    {
        float v = values[i];
        if (!std::isfinite(v))
            v = 0.0f;
        v = juce::jlimit(-1.0f, 1.0f, v);
        values[i] = positiveOnly ? (v + 1.0f) * 0.5f : v;
    }
}

// The state must have been prepared: with a capacity of 0 the call returns at once and leaves the
// earlier readings.
void AutoMod::runBlock(ModState& state, const BlockContext& context)
{
    // A block longer than the state's buffer is computed only up to its capacity, so nothing is
    // written past the end.
    const int numSamples = juce::jmin(context.numSamples, state.capacity);
    if (numSamples <= 0)
        return;

    auto fitted = context;
    fitted.numSamples = numSamples;
    // Cleared first, so that it is true afterwards only when this computeBlock call set it.
    state.blankBlock = false;
    computeBlock(state, fitted);

    auto* values = state.values.get();
    // A one-sided kind such as ADSRMod already gives 0..1; mapping it again would lift its 0 to
    // 0.5.
    const bool positiveOnly = isPositiveOnly() && !isOneSided();
    if (state.blankBlock)
    {
        // Zeros stay zeros, or all become the middle of the positive range.
        if (positiveOnly)
        {
            juce::FloatVectorOperations::fill(values, 0.5f, numSamples);
            // The buffer now holds 0.5, so the count of known zeros has to go, or the next blank
            // block would skip its clear and pass on old values. The same holds after computed
            // values.
            state.zeroedValues = 0;
        }
    }
    else
    {
        applyRange(values, numSamples, positiveOnly);
        state.zeroedValues = 0;
    }
    state.numValues = numSamples;
    const float latest = values[numSamples - 1];
    state.latestValue.store(latest, std::memory_order_relaxed);

    // One display state serves the whole modulator, so with several states run in turn it shows
    // the one that ran last.
    auto& shown = *displayState;
    shown.latestValue.store(latest, std::memory_order_relaxed);
    shown.inputLevel.store(state.inputLevel.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shown.envelopePhase.store(state.envelopePhase.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shown.timeInPhaseMs.store(state.timeInPhaseMs.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shown.envelopeLevel.store(state.envelopeLevel.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shown.followerOutput.store(state.followerOutput.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shown.followerInput.store(state.followerInput.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shown.progress.store(state.progress.load(std::memory_order_relaxed), std::memory_order_relaxed);
    shown.active.store(state.active.load(std::memory_order_relaxed), std::memory_order_relaxed);
    copyToLatestState(state, shown);
    // Stored with release order after the copies, so a reader that acquires it as true also sees
    // the readings above.
    hasRun.store(true, std::memory_order_release);

    // One value per block for the strip's trace; a full queue drops it.
    const auto scope = latestFifo.write(1);
    if (scope.blockSize1 > 0)
        latestQueue[(size_t) scope.startIndex1] = latest;
    else if (scope.blockSize2 > 0)
        latestQueue[(size_t) scope.startIndex2] = latest;
}

juce::Array<float> AutoMod::getLatestData()
{
    // Below the threshold the queue is left to fill and the caller gets the same history as
    // before.
    if (latestFifo.getNumReady() >= latestDataThreshold)
    {
        // The values count as read when `scope` ends, so they have to be copied out within this
        // block.
        const auto scope = latestFifo.read(latestFifo.getNumReady());
        auto take = [this](int start, int size)
        {
            for (int i = 0; i < size; ++i)
            {
                latestRing[(size_t) latestRingWrite] = latestQueue[(size_t) (start + i)];
                latestRingWrite = (latestRingWrite + 1) % latestDataSize;
            }
        };
        take(scope.startIndex1, scope.blockSize1);
        take(scope.startIndex2, scope.blockSize2);
    }

    // The write index points at the oldest value, the next one to be overwritten, so the result
    // runs from oldest to newest. With a ring of 4 and the index at 1 the order is 1, 2, 3, 0.
    juce::Array<float> result;
    result.ensureStorageAllocated(latestDataSize);
    for (int i = 0; i < latestDataSize; ++i)
        result.add(latestRing[(size_t) ((latestRingWrite + i) % latestDataSize)]);
    return result;
}

//==================================================================================================
void AutoMod::saveBaseState(juce::ValueTree& tree) const
{
    tree.setProperty("type", (int) modType, nullptr);
    tree.setProperty("enabled", isEnabled(), nullptr);
    tree.setProperty("builtIn", builtIn, nullptr);
    // Stored as 64 bits because an opaque colour does not fit a positive 32-bit int; loading
    // accepts 0 to 0xffffffff.
    tree.setProperty("colour", (juce::int64) colour.getARGB(), nullptr);
    tree.setProperty("name", ownName, nullptr);

    juce::ValueTree scene("params");
    saveParamScenes(scene);
    tree.appendChild(scene, nullptr);

    saveExtraState(tree);
}

// The saved type is not applied here, so the tree has to be loaded into a modulator of the right
// kind. Properties that are missing leave their current values.
void AutoMod::loadBaseState(const juce::ValueTree& tree)
{
    if (tree.hasProperty("enabled"))
        enabled.store((bool) tree["enabled"]);
    // Combined with "or": a tree can mark a modulator as built in but cannot take the mark away.
    if (tree.hasProperty("builtIn"))
        builtIn = builtIn || (bool) tree["builtIn"];
    if (const auto argb = TreeNumbers::readInt64(tree, "colour", 0, 0xffffffffLL))
        colour = juce::Colour((juce::uint32) *argb);
    if (tree.hasProperty("name"))
        ownName = tree["name"].toString();

    auto scene = tree.getChildWithName("params");
    if (scene.isValid())
        loadParamScenes(scene);

    // Runs after the shared properties and parameters, so a kind's own loading can build on them,
    // and before the message that tells listeners to look again.
    loadExtraState(tree);
    sendChangeMessage();
}

void AutoMod::saveExtraState(juce::ValueTree& tree) const
{
    juce::ignoreUnused(tree);
}

void AutoMod::loadExtraState(const juce::ValueTree& tree)
{
    juce::ignoreUnused(tree);
}
