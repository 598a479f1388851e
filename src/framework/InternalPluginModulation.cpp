// The processor's modulation: its three modulator lists, their operations and persistence, and
// the road's three modulation steps (snapshots, running, writing the modulated values).

#include "framework/InternalPlugin.h"
#include "modulation/ModulationRoad.h"
#include "parameters/TreeNumbers.h"

#include <cstring>
#include <limits>

namespace
{
// With a list position appended, the first three name the children of a saved state, such as mod0
// or metaMod2. Changing one makes the loader miss the modulators in states saved before the
// change.
constexpr const char* ordinaryPrefix = "mod";
constexpr const char* metaPrefix = "metaMod";
constexpr const char* midiPrefix = "midiMod";
constexpr const char* linkKey = "link";

// META and MIDI are valid kinds too, but each has a list of its own, so they must be kept out of
// the ordinary list.
bool isOrdinaryKind(int type) noexcept
{
    return AutoMod::isValidType(type) && type != AutoMod::META && type != AutoMod::MIDI;
}

// Lists in a fixed order: ordinary, META, MIDI (saving, loading and link targets rely on it).
std::array<ModList*, 3> listsOf(InternalPlugin& p)
{
    return {&p.modList, &p.metaModList, &p.midiModList};
}

std::array<const ModList*, 3> listsOf(const InternalPlugin& p)
{
    return {&p.modList, &p.metaModList, &p.midiModList};
}

// A modulator joining a list of `owner`: its owner, its kind's preparation and a prepared state.
AutoMod::ModState::Ptr prepareJoining(InternalPlugin& owner, AutoMod& mod)
{
    // The callers hold the owner's preparation lock, so the sample rate and block size read here
    // cannot be changed by a preparation before the modulator has joined its list.
    mod.setOwnerProcessor(&owner);
    const int blockSize = owner.getInternalBlockSize();
    // Before the owner has been prepared there is no usable rate or block size; the modulator then
    // joins unprepared and prepareModulation prepares it later.
    if (owner.getInternalSampleRate() > 0.0 && blockSize > 0)
        mod.prepare(owner.getInternalSampleRate(), blockSize);

    // A kind that supplies no state of its own gets a plain one, so each modulator has a partner
    // in the states array.
    auto state = mod.createState();
    if (state == nullptr)
        state = new AutoMod::ModState();
    state->prepare(blockSize);
    return state;
}

void append(InternalPlugin& owner, ModList& list, const AutoMod::Ptr& mod)
{
    // The locks are taken in a fixed order, here and in the other list operations: preparation
    // lock, then list lock, then state lock. Taking them in another order elsewhere could
    // deadlock.
    const juce::ScopedLock prepared(owner.modPreparationLock);
    auto state = prepareJoining(owner, *mod);
    {
        const ModListLock::ScopedLockType sl1(list.lock);
        const ModListLock::ScopedLockType sl2(list.stateLock);
        // mods and states are matched by index. They are brought level before the two adds, so
        // that the new modulator and its state land at the same position.
        AutoMod::syncStatesArray(list.states, list.mods, list.lock, list.stateLock, owner.getInternalBlockSize());
        list.mods.add(mod);
        list.states.add(state);
    }
    list.releaseRetired();
}

// Puts `mod` at `index` with a fresh state; returns the modulator it replaced.
AutoMod::Ptr replaceAt(InternalPlugin& owner, ModList& list, int index, const AutoMod::Ptr& mod)
{
    // The replacement is prepared and its state made before the list locks are taken, which keeps
    // the time they are held down to the swap itself.
    const juce::ScopedLock prepared(owner.modPreparationLock);
    auto state = prepareJoining(owner, *mod);
    AutoMod::Ptr old;
    {
        const ModListLock::ScopedLockType sl1(list.lock);
        const ModListLock::ScopedLockType sl2(list.stateLock);
        AutoMod::syncStatesArray(list.states, list.mods, list.lock, list.stateLock, owner.getInternalBlockSize());
        // The index is tested under the lock because the list may have shrunk since the caller
        // looked. Null tells the caller that nothing was replaced, so it has nothing to detach.
        if (!juce::isPositiveAndBelow(index, list.mods.size()))
            return nullptr;
        old = list.mods[index];
        list.mods.set(index, mod);
        list.states.set(index, state);
    }
    list.releaseRetired();
    return old;
}

bool isLinkedAnywhere(InternalPlugin& owner, const ParameterValueObject* value)
{
    // Links are compared by the value object behind the parameter and not by the parameter itself,
    // so a link made through a mirror that shares the value counts as well.
    for (auto* list : listsOf(owner))
    {
        const ModListLock::ScopedLockType sl(list->lock);
        for (auto* mod : list->mods)
            if (mod != nullptr)
                for (auto& link : mod->getLinks())
                    if (auto* p = link.param.get(); p != nullptr && p->getParam() == value)
                        return true;
    }
    return false;
}

// The parameters of `links` that no modulator modulates any more go back to their base values.
void settleUnlinked(InternalPlugin& owner, const juce::Array<AutoMod::ModLink>& links)
{
    // Call this after the links have been removed. A link still held by a listed modulator makes
    // isLinkedAnywhere true, and the value would then keep its modulated state.
    for (auto& link : links)
        if (auto* param = link.param.get())
            if (auto* value = param->getParam(); value != nullptr && !isLinkedAnywhere(owner, value))
            {
                ModulationRoad::applyModulation(*param, *value, 0.0f);
                value->clearPerSampleValues();
            }
}

// A modulator leaves the lists: its links go, and so does every link to its own parameters (which
// die with it).
void detachLeaving(InternalPlugin& owner, AutoMod& leaving)
{
    // The links are copied before they are cleared, since settleUnlinked needs to know which
    // parameters they pointed to.
    const auto links = leaving.getLinks();
    leaving.clearLinks();
    settleUnlinked(owner, links);

    for (auto* list : listsOf(owner))
    {
        // The list is copied under its lock and walked outside it. The copy's references keep the
        // modulators alive even if another thread takes them out of the list meanwhile.
        juce::ReferenceCountedArray<AutoMod> mods;
        {
            const ModListLock::ScopedLockType sl(list->lock);
            mods = list->mods;
        }
        for (auto* mod : mods)
            if (mod != nullptr && mod != &leaving)
                mod->removeLinksIf([&leaving](const AutoMod::ModLink& link)
                                   { return leaving.indexOfParam(link.param.get()) >= 0; });
    }
}

void detachAll(InternalPlugin& owner, ModList& list)
{
    // Works on a copy because detachLeaving takes the list locks itself; the modulators stay in
    // the list, and the caller empties it afterwards.
    juce::ReferenceCountedArray<AutoMod> mods;
    {
        const ModListLock::ScopedLockType sl(list.lock);
        mods = list.mods;
    }
    for (auto* mod : mods)
        if (mod != nullptr)
            detachLeaving(owner, *mod);
}

//==================================================================================================
// Link targets in a saved state.
struct TargetRef
{
    // At most one of the three forms is filled and the others stay negative. A link to parameter 2
    // of the first META modulator gives modList 1, modIndex 0 and modParam 2, with param and
    // allParam below zero.
    int param = -1;                                 // index in the processor's parameter array
    int allParam = -1;                              // index among all the processor's MidiParams
    int modList = -1, modIndex = -1, modParam = -1; // a parameter of a modulator
};

TargetRef findTarget(const InternalPlugin& owner, const MidiParam* param)
{
    TargetRef ref;
    if (param == nullptr)
        return ref;

    // The assignment inside the test leaves a negative index behind when the search fails, which
    // is how the saver recognises a form that was not found. The array index is tried first and so
    // wins over the other forms.
    if ((ref.param = owner.indexOfParam(param)) >= 0)
        return ref;

    // A mirror of one of the array's parameters shares its value: store the array index.
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getMidiParam(i); p != nullptr && p->getParam() == param->getParam())
            return ref.param = i, ref;

    // The cast only satisfies the search, which compares pointers; the parameter is not changed.
    if ((ref.allParam = owner.getAllMidiParams().indexOf(const_cast<MidiParam*>(param))) >= 0)
        return ref;

    // The last resort is a parameter that belongs to a modulator. Its list number comes from the
    // fixed order of listsOf, the same order in which the loader's new lists are indexed.
    const auto lists = listsOf(owner);
    for (int l = 0; l < (int) lists.size(); ++l)
    {
        const ModListLock::ScopedLockType sl(lists[(size_t) l]->lock);
        for (int m = 0; m < lists[(size_t) l]->mods.size(); ++m)
            if (auto* mod = lists[(size_t) l]->mods[m].get(); mod != nullptr)
                if (const int index = mod->indexOfParam(param); index >= 0)
                {
                    ref.modList = l;
                    ref.modIndex = m;
                    ref.modParam = index;
                    return ref;
                }
    }
    return ref;
}

MidiParam* resolveTarget(const InternalPlugin& owner, const juce::ValueTree& link, const std::array<juce::ReferenceCountedArray<AutoMod>, 3>& newLists)
{
    // Indexes from the state: anything that is no index in range finds no target.
    constexpr int noIndex = -1, maxIndex = std::numeric_limits<int>::max();
    // The forms are tested in the order in which findTarget fills them. Modulator targets are
    // looked up in the lists being built and not in the processor's present ones, because the
    // saved indexes count positions in the saved lists.
    if (link.hasProperty("param"))
        return owner.getMidiParam(TreeNumbers::readInt(link, "param", 0, maxIndex, noIndex));
    if (link.hasProperty("allParam"))
        return owner.getAllMidiParams()[TreeNumbers::readInt(link, "allParam", 0, maxIndex, noIndex)];
    if (link.hasProperty("modList"))
    {
        const int l = TreeNumbers::readInt(link, "modList", 0, (int) newLists.size() - 1, noIndex);
        // Must be tested before the cast below: -1 turned into a size_t would index far outside
        // the array of three lists.
        if (l == noIndex)
            return nullptr;
        if (auto* mod = newLists[(size_t) l][TreeNumbers::readInt(link, "modIndex", 0, maxIndex, noIndex)].get())
            return mod->getMidiParam(TreeNumbers::readInt(link, "modParam", 0, maxIndex, noIndex));
    }
    return nullptr;
}
} // namespace

//==================================================================================================
void InternalPlugin::initModulation()
{
    // prepareModulation, runModulators and writeModulatedValues use the road without a null test,
    // so this has to run before them.
    modRoad = std::make_unique<ModulationRoad>();

    recordLengthParam.setUnits("meas");
    recordLengthParam.setDefaultValue(4.0f, false);
    recordLengthParam.setParamValue(4.0f);
    recordSyncParam.getParam()->setWholeNumbersFlag(true);
    recordSyncParam.setDefaultValue(1.0f, true);
    recordSyncParam.updateValue(1.0f, false);
    // A link to one of these can be saved as its position in the all-parameters list, so the order
    // in which parameters are registered is part of the saved format.
    addToAllMidiParams(&recordLengthParam);
    addToAllMidiParams(&recordSyncParam);

    // The ordinary list starts with one blank slot. removeMod, setNumMods and clearMods keep to
    // the same rule and leave at least one modulator there.
    append(*this, modList, AutoMod::createOfType(AutoMod::EMPTY));
}

void InternalPlugin::prepareModulation(double sampleRate, int blockSize)
{
    // Runs under the preparation lock: the audio thread is kept out.
    modRoad->prepare(blockSize);

    for (auto* list : listsOf(*this))
    {
        const ModListLock::ScopedLockType sl1(list->lock);
        const ModListLock::ScopedLockType sl2(list->stateLock);
        // Comes before the two loops so that any state the sync adds is prepared for the new block
        // size as well.
        AutoMod::syncStatesArray(list->states, list->mods, list->lock, list->stateLock, blockSize);
        for (auto* mod : list->mods)
            if (mod != nullptr)
                mod->prepare(sampleRate, blockSize);
        for (auto* state : list->states)
            if (state != nullptr)
                state->prepare(blockSize);
    }

    // Values that take audio-rate modulation need room for a block of per-sample values.
    auto prepareValue = [blockSize](MidiParam* p)
    {
        if (auto* value = p != nullptr ? p->getParam() : nullptr; value != nullptr && value->acceptsAudioMod.load())
            value->preparePerSampleValues(blockSize);
    };
    // Both collections are walked, because a parameter may be registered in the all-parameters
    // list without being in the indexed array.
    for (int i = 0; i < getNumParams(); ++i)
        prepareValue(getMidiParam(i));
    for (auto* p : getAllMidiParams())
        prepareValue(p);
}

void InternalPlugin::releaseModulation()
{
    for (auto* list : listsOf(*this))
    {
        // The modulators are swapped out under the locks, which leaves the list empty at once, and
        // their links are cleared outside them while this local array still holds them.
        juce::ReferenceCountedArray<AutoMod> mods;
        {
            const ModListLock::ScopedLockType sl1(list->lock);
            const ModListLock::ScopedLockType sl2(list->stateLock);
            mods.swapWith(list->mods);
            list->states.clear();
        }
        for (auto* mod : mods)
            if (mod != nullptr)
                mod->clearLinks();
        mods.clear();
        // The snapshot and the retired objects hold references of their own, so emptying the list
        // is not enough to let go of the modulators.
        list->releaseSnapshot();
        list->releaseRetired();
    }
}

//==================================================================================================
// The road (audio thread).
void InternalPlugin::refreshModulatorSnapshots()
{
    for (auto* list : listsOf(*this))
        list->refreshSnapshot();
}

void InternalPlugin::runModulators(juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi)
{
    // The context borrows the caller's audio and MIDI buffers by pointer, so it is good for this
    // block only and must not be kept after the run.
    AutoMod::BlockContext context;
    context.sampleRate = getInternalSampleRate();
    context.numSamples = block.getNumSamples();
    context.audio = &block;
    context.midi = &midi;
    context.heldNoteCount = getHeldNoteCount();
    // Relaxed order is enough because the flag is read by itself and no other data is published
    // through it.
    context.recordMods = recordMods.load(std::memory_order_relaxed);

    auto& transport = getSharedData().getPlayHead();
    const auto position = transport.getLastPosition();
    // A host may leave out any of these values. A missing tempo becomes the default, a missing
    // position reads as 0, and without a time signature the context keeps the numerator it was
    // constructed with.
    context.bpm = position.getBpm().orFallback(CustomPlayHead::defaultBpm);
    context.ppqPosition = position.getPpqPosition().orFallback(0.0);
    context.isPlaying = position.getIsPlaying();
    if (auto signature = position.getTimeSignature())
        context.timeSigNumerator = signature->numerator;

    const auto lists = listsOf(*this);
    modRoad->run(lists.data(), (int) lists.size(), context);
}

void InternalPlugin::writeModulatedValues()
{
    modRoad->write();

    // Objects the snapshots let go of may be freed once nothing on this side points into them.
    const auto lists = listsOf(*this);
    // All three lists must be current before one of them publishes, since a modulator in one list
    // can link to a parameter of a modulator in another. A single stale list holds everything
    // back, and the next call tries again.
    for (auto* list : lists)
        if (!list->areSnapshotLinksCurrent())
            return;
    for (auto* list : lists)
        list->publishRetired();
}

//==================================================================================================
// List operations (message thread, or the load/save thread).
AutoMod::Ptr InternalPlugin::addMod(AutoMod::MOD_TYPE type)
{
    // META and MIDI are turned away here because they belong in the other two lists, which
    // addMetaMod and addMidiMod fill.
    if (!isOrdinaryKind(type))
        return nullptr;

    auto mod = AutoMod::createOfType(type);
    if (mod == nullptr)
        return nullptr;
    append(*this, modList, mod);
    modListBroadcaster.sendChangeMessage();
    return mod;
}

AutoMod::Ptr InternalPlugin::addMetaMod()
{
    auto mod = AutoMod::createOfType(AutoMod::META);
    append(*this, metaModList, mod);
    modListBroadcaster.sendChangeMessage();
    return mod;
}

AutoMod::Ptr InternalPlugin::addMidiMod()
{
    auto mod = AutoMod::createOfType(AutoMod::MIDI);
    append(*this, midiModList, mod);
    modListBroadcaster.sendChangeMessage();
    return mod;
}

void InternalPlugin::setMod(int index, AutoMod::MOD_TYPE type)
{
    // An effect's built-in modulator cannot change its kind, and an index without a modulator is
    // ignored.
    auto current = modList.getMod(index);
    if (current == nullptr || current->builtIn)
        return;

    // A kind that does not belong in this list becomes EMPTY: asking for META here blanks the
    // slot.
    auto replacement = AutoMod::createOfType(isOrdinaryKind(type) ? (int) type : (int) AutoMod::EMPTY);
    replacement->colour = current->colour;

    // The links move over; links to the old modulator's own parameters go with it.
    const auto links = current->getLinks();
    // Moved before the swap, so the replacement already has its links when it enters the list and
    // the targets do not lose their modulation in between.
    current->clearLinks();
    for (auto& link : links)
        if (auto* param = link.param.get())
            replacement->addLink(param, link.depth);

    if (auto old = replaceAt(*this, modList, index, replacement))
    {
        detachLeaving(*this, *old);
        // detachLeaving found no links on the old modulator, as they were cleared above, so the
        // copied ones are settled here. Those the replacement holds are skipped; one that pointed
        // to the old modulator's own parameter has just been removed and is settled.
        settleUnlinked(*this, links);
    }
    modListBroadcaster.sendChangeMessage();
}

void InternalPlugin::removeMod(int index)
{
    if (!juce::isPositiveAndBelow(index, modList.size()))
        return;

    if (modList.size() == 1)
    {
        // The only modulator is emptied instead: its slot stays, blank and unlinked.
        auto blank = AutoMod::createOfType(AutoMod::EMPTY);
        if (auto old = modList.getMod(index))
            blank->colour = old->colour;
        // With no other modulator left in the list, the slot is swapped for a blank one and never
        // removed, so the list does not become empty.
        if (auto old = replaceAt(*this, modList, index, blank))
            detachLeaving(*this, *old);
        modListBroadcaster.sendChangeMessage();
        return;
    }

    AutoMod::Ptr old;
    {
        const juce::ScopedLock prepared(modPreparationLock);
        const ModListLock::ScopedLockType sl1(modList.lock);
        const ModListLock::ScopedLockType sl2(modList.stateLock);
        AutoMod::syncStatesArray(modList.states, modList.mods, modList.lock, modList.stateLock, getInternalBlockSize());
        // Tested again under the locks, as the list may have changed since the test at the top.
        if (!juce::isPositiveAndBelow(index, modList.mods.size()))
            return;
        old = modList.mods[index];
        modList.mods.remove(index);
        modList.states.remove(index);
    }
    // Done after the locks are released, because detachLeaving locks each list in turn. The
    // reference in old keeps the modulator and its parameters alive until the links to them are
    // gone.
    if (old != nullptr)
        detachLeaving(*this, *old);
    modList.releaseRetired();
    modListBroadcaster.sendChangeMessage();
}

void InternalPlugin::setNumMods(int count)
{
    // Zero and negative counts become 1, which keeps the rule that the ordinary list has at least
    // one slot.
    count = juce::jmax(1, count);
    bool changed = false;

    while (modList.size() < count)
    {
        append(*this, modList, AutoMod::createOfType(AutoMod::EMPTY));
        changed = true;
    }

    // Shrinks from the end, one modulator a round: going from 5 to 2 removes indexes 4, 3 and 2,
    // and the first two keep their places. The locks are released between rounds so that
    // detachLeaving can take them.
    while (modList.size() > count)
    {
        AutoMod::Ptr old;
        {
            const juce::ScopedLock prepared(modPreparationLock);
            const ModListLock::ScopedLockType sl1(modList.lock);
            const ModListLock::ScopedLockType sl2(modList.stateLock);
            AutoMod::syncStatesArray(modList.states, modList.mods, modList.lock, modList.stateLock, getInternalBlockSize());
            old = modList.mods.getLast();
            modList.mods.removeLast();
            modList.states.removeLast();
        }
        if (old != nullptr)
            detachLeaving(*this, *old);
        changed = true;
    }

    modList.releaseRetired();
    if (changed)
        modListBroadcaster.sendChangeMessage();
}

void InternalPlugin::clearMods()
{
    for (auto* list : listsOf(*this))
    {
        // Links go while the modulators are still listed, so the values they modulated return to
        // their base before the list is emptied.
        detachAll(*this, *list);
        {
            const ModListLock::ScopedLockType sl1(list->lock);
            const ModListLock::ScopedLockType sl2(list->stateLock);
            list->mods.clear();
            list->states.clear();
        }
        list->releaseRetired();
    }
    append(*this, modList, AutoMod::createOfType(AutoMod::EMPTY));
    modListBroadcaster.sendChangeMessage();
}

void InternalPlugin::removeModLinksForParamRange(int first, int count)
{
    if (count <= 0)
        return;

    juce::Array<const ParameterValueObject*> values;
    // The range is clipped at both ends: first -2 with count 5 covers the parameters 0, 1 and 2.
    // Values are collected once each, so mirrors sharing a value do not repeat it.
    for (int i = juce::jmax(0, first); i < first + count && i < getNumParams(); ++i)
        if (auto* p = getMidiParam(i))
            values.addIfNotAlreadyThere(p->getParam());
    if (values.isEmpty())
        return;

    // Collected across all three lists and settled at the end. Settling earlier could find a link
    // in a list not yet handled and leave the value modulated.
    juce::Array<AutoMod::ModLink> removed;
    for (auto* list : listsOf(*this))
    {
        juce::ReferenceCountedArray<AutoMod> mods;
        {
            const ModListLock::ScopedLockType sl(list->lock);
            mods = list->mods;
        }
        for (auto* mod : mods)
        {
            if (mod == nullptr)
                continue;
            mod->removeLinksIf([&](const AutoMod::ModLink& link)
                               {
                // Matching by value also removes links made to a mirror of a parameter in the
                // range. A link whose parameter is gone is left alone here.
                auto* p = link.param.get();
                if (p == nullptr || !values.contains(p->getParam()))
                    return false;
                removed.add(link);
                return true; });
        }
    }

    settleUnlinked(*this, removed);
    modListBroadcaster.sendChangeMessage();
}

AutoMod::Ptr InternalPlugin::getOrCreateModFor(AutoMod::MOD_TYPE type, MidiParam* param)
{
    if (param == nullptr || param->getParam() == nullptr || !AutoMod::isValidType(type))
        return nullptr;
    // Audio-rate modulation needs a value that accepts it, as only such values are given
    // per-sample room in prepareModulation.
    if (type == AutoMod::AUDIO && !param->getParam()->acceptsAudioMod.load())
        return nullptr;

    auto& list = type == AutoMod::META ? metaModList : (type == AutoMod::MIDI ? midiModList : modList);
    auto* masterParam = param->getMasterParameter();

    juce::ReferenceCountedArray<AutoMod> mods;
    {
        const ModListLock::ScopedLockType sl(list.lock);
        mods = list.mods;
    }

    // The first choice is a modulator of this kind that already modulates the parameter or its
    // master. It is returned as it is, with no second link and no change message.
    for (auto* mod : mods)
        if (mod != nullptr && mod->getType() == type && (mod->isLinkedTo(param) || (masterParam != nullptr && mod->isLinkedTo(masterParam))))
            return mod;

    AutoMod::Ptr chosen;
    // The second choice is an idle modulator of the right kind. Built-in ones are passed over,
    // since they belong to the effect.
    for (auto* mod : mods)
        if (mod != nullptr && mod->getType() == type && mod->getNumLinks() == 0 && !mod->builtIn)
        {
            chosen = mod;
            break;
        }

    // The third choice turns a blank, unlinked slot into the wanted kind and keeps its colour.
    // EMPTY is left out because the loop above has already looked for a free slot of that kind.
    if (chosen == nullptr && type != AutoMod::EMPTY)
    {
        for (int i = 0; i < mods.size(); ++i)
        {
            auto* slot = mods[i].get();
            if (slot == nullptr || slot->getType() != AutoMod::EMPTY || slot->builtIn || slot->getNumLinks() > 0)
                continue;
            auto replacement = AutoMod::createOfType(type);
            replacement->colour = slot->colour;
            if (auto old = replaceAt(*this, list, list.indexOf(slot), replacement))
                detachLeaving(*this, *old);
            chosen = replacement;
            break;
        }
    }

    // Only when no slot could be reused does the list grow. With one blank slot, a first request
    // fills it and a second one, for another parameter, appends.
    if (chosen == nullptr)
    {
        chosen = AutoMod::createOfType(type);
        append(*this, list, chosen);
    }

    chosen->addLink(param, 1.0f);
    modListBroadcaster.sendChangeMessage();
    return chosen;
}

//==================================================================================================
void InternalPlugin::setRecordMods(bool shouldRecord)
{
    // The exchange sets the flag and reads the old one in a single step, so a repeated call with
    // the same value does nothing and sends no message.
    if (recordMods.exchange(shouldRecord) == shouldRecord)
        return;

    if (!shouldRecord)
    {
        // SEQ is an ordinary kind, so the other two lists need no search. The flag is already off
        // at this point, so blocks that read it from now on run without recording.
        juce::ReferenceCountedArray<AutoMod> mods;
        {
            const ModListLock::ScopedLockType sl(modList.lock);
            mods = modList.mods;
        }
        for (auto* mod : mods)
            if (mod != nullptr && mod->getType() == AutoMod::SEQ)
                mod->stopRecording();
    }
    sendChangeMessage();
}

juce::Array<ModSource> InternalPlugin::getModSources() const
{
    juce::Array<ModSource> sources;
    sources.add({"input", "Input", 0, 0});
    sources.add({"sidechain", "Sidechain", 2, 0});
    return sources;
}

//==================================================================================================
// Persistence.
void InternalPlugin::saveModsToTree(juce::ValueTree& state) const
{
    const char* prefixes[] = {ordinaryPrefix, metaPrefix, midiPrefix};

    // A tree saved before holds children of an older list; they go first.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto type = state.getChild(i).getType().toString();
        for (auto* prefix : prefixes)
            if (type.startsWith(prefix) && type.substring((int) std::strlen(prefix)).containsOnly("0123456789") && type.length() > (int) std::strlen(prefix))
                state.removeChild(i, nullptr);
    }

    const auto lists = listsOf(*this);
    for (size_t l = 0; l < lists.size(); ++l)
    {
        // The copy lets findTarget take the list locks itself while the links are being written.
        juce::ReferenceCountedArray<AutoMod> mods;
        {
            const ModListLock::ScopedLockType sl(lists[l]->lock);
            mods = lists[l]->mods;
        }
        for (int m = 0; m < mods.size(); ++m)
        {
            auto* mod = mods[m].get();
            if (mod == nullptr)
                continue;
            juce::ValueTree child(juce::String(prefixes[l]) + juce::String(m));
            mod->saveBaseState(child);
            for (auto& link : mod->getLinks())
            {
                // The target is stored as a position and not as a pointer, so it can be found
                // again in another instance. Exactly one form is written: a link to parameter 5
                // becomes param 5 plus its depth.
                const auto ref = findTarget(*this, link.param.get());
                juce::ValueTree linkTree(linkKey);
                if (ref.param >= 0)
                    linkTree.setProperty("param", ref.param, nullptr);
                else if (ref.allParam >= 0)
                    linkTree.setProperty("allParam", ref.allParam, nullptr);
                else if (ref.modList >= 0)
                {
                    linkTree.setProperty("modList", ref.modList, nullptr);
                    linkTree.setProperty("modIndex", ref.modIndex, nullptr);
                    linkTree.setProperty("modParam", ref.modParam, nullptr);
                }
                else
                    continue; // a target outside this processor cannot be found again
                linkTree.setProperty("depth", link.depth, nullptr);
                child.appendChild(linkTree, nullptr);
            }
            state.appendChild(child, nullptr);
        }
    }
}

void InternalPlugin::loadModsFromTree(const juce::ValueTree& state)
{
    const char* prefixes[] = {ordinaryPrefix, metaPrefix, midiPrefix};
    const auto lists = listsOf(*this);

    // References to the modulators now in place, used to recognise built-in ones and, later, to
    // find those that leave.
    std::array<juce::ReferenceCountedArray<AutoMod>, 3> current;
    for (size_t l = 0; l < lists.size(); ++l)
    {
        const ModListLock::ScopedLockType sl(lists[l]->lock);
        current[l] = lists[l]->mods;
    }

    // Build the new lists first, so links between modulators resolve against them.
    std::array<juce::ReferenceCountedArray<AutoMod>, 3> built;
    std::array<juce::Array<juce::ValueTree>, 3> trees;
    for (size_t l = 0; l < lists.size(); ++l)
    {
        // Reads consecutive numbers and stops at the first gap: with mod0, mod1 and mod3 in the
        // tree, two modulators are read.
        for (int m = 0;; ++m)
        {
            auto child = state.getChildWithName(juce::String(prefixes[l]) + juce::String(m));
            if (!child.isValid())
                break;

            const int savedType = TreeNumbers::readInt(child, "type", AutoMod::EMPTY, AutoMod::AUDIO, AutoMod::EMPTY);
            auto* existing = current[l][m].get();
            AutoMod::Ptr mod;
            if (existing != nullptr && existing->builtIn)
            {
                // An effect's own modulator keeps its kind, object and links.
                mod = existing;
            }
            else
            {
                // A saved kind that does not belong in this list is replaced by the list's own
                // default, so a SEQ saved under metaMod0 comes back as META.
                const bool fits = l == 0 ? isOrdinaryKind(savedType) : savedType == (l == 1 ? AutoMod::META : AutoMod::MIDI);
                mod = AutoMod::createOfType(fits ? savedType : (l == 0 ? (int) AutoMod::EMPTY : (l == 1 ? (int) AutoMod::META : (int) AutoMod::MIDI)));
            }
            mod->loadBaseState(child);
            // One modulator is added for each saved child, so positions in built match the saved
            // modIndex numbers, and trees has the matching child at the same index.
            built[l].add(mod);
            trees[l].add(child);
        }
        // Effects' modulators beyond the saved ones stay.
        for (int m = built[l].size(); m < current[l].size(); ++m)
            if (auto* existing = current[l][m].get(); existing != nullptr && existing->builtIn)
                built[l].add(existing);
    }
    if (built[0].isEmpty())
        built[0].add(AutoMod::createOfType(AutoMod::EMPTY));

    // The modulators that leave lose their links (and links to their parameters) before the swap.
    for (size_t l = 0; l < lists.size(); ++l)
        for (auto* old : current[l])
            if (old != nullptr && !built[l].contains(old))
                detachLeaving(*this, *old);

    for (size_t l = 0; l < lists.size(); ++l)
    {
        // A second pass, because a link in the ordinary list may point to a META modulator that
        // did not exist yet in the first. It counts trees and not modulators, so kept ones without
        // saved data are not touched.
        for (int m = 0; m < trees[l].size(); ++m)
        {
            auto* mod = built[l][m].get();
            // Copied before links are added, so that saved links are matched only against those
            // the modulator had at the start.
            juce::Array<AutoMod::ModLink> own = mod->getLinks();
            juce::Array<bool> matched;
            matched.insertMultiple(0, false, own.size());

            for (const auto& linkTree : trees[l][m])
            {
                if (!linkTree.hasType(linkKey))
                    continue;
                auto* target = resolveTarget(*this, linkTree, built);
                const float depth = (float) linkTree.getProperty("depth", 1.0f);
                if (target == nullptr || !std::isfinite(depth))
                    continue;

                // A kept modulator already holds its effect's links; count each saved one once.
                bool already = false;
                // Each existing link can match one saved link. If a kept modulator holds one link
                // to a target at depth 0.5 and the state has two such links, the first is matched
                // and the second goes to addLink.
                for (int k = 0; k < own.size() && !already; ++k)
                    if (!matched[k] && own.getReference(k).param.get() == target && own.getReference(k).depth == depth)
                        matched.set(k, already = true);
                if (!already)
                    mod->addLink(target, depth);
            }
        }
    }

    // Prepared at the current rate and joined before a preparation can change it.
    const juce::ScopedLock prepared(modPreparationLock);
    for (size_t l = 0; l < lists.size(); ++l)
    {
        // Built in the same order as the new list, one state for each modulator, so the two arrays
        // match by index.
        juce::ReferenceCountedArray<AutoMod::ModState> states;
        for (auto* mod : built[l])
            states.add(prepareJoining(*this, *mod));
        {
            const ModListLock::ScopedLockType sl1(lists[l]->lock);
            const ModListLock::ScopedLockType sl2(lists[l]->stateLock);
            // Both arrays change under both locks, so a thread holding them cannot see new
            // modulators paired with old states.
            lists[l]->mods = built[l];
            lists[l]->states = states;
        }
        lists[l]->releaseRetired();
    }

    modListBroadcaster.sendChangeMessage();
}
