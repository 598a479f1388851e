// InternalPlugin's persisted state: the state tree and host chunk, the load/save thread's jobs,
// embedded state, presets and their lists, and the product's settings.

#include "framework/InternalPlugin.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "framework/StateFormat.h"
#include "framework/StateKeys.h"
#include "library/LibraryManager.h"
#include "parameters/AudioThread.h"
#include "parameters/TreeNumbers.h"

#include <limits>

namespace
{
// A product's folder name inside the preset folders and its settings file's name: the processor's
// name is ours, but it still must not make a path.
juce::String productFolderName(const juce::String& productName)
{
    const auto name = StateFiles::reduceToFileName(productName, " _-.");
    return StateFiles::isSafeFileName(name) ? name : juce::String();
}

bool isPresetFileOf(const juce::File& file, const juce::String& name)
{
    return file.existsAsFile() && file.getFileNameWithoutExtension() == name;
}

// The ".fx" file of that name directly in `folder`: exact spelling first, else one that differs
// only in case.
juce::File presetFileIn(const juce::File& folder, const juce::String& name)
{
    if (!folder.isDirectory())
        return {};

    const auto exact = folder.getChildFile(name + StateKeys::presetExtension);
    if (isPresetFileOf(exact, name))
        return exact;

    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + StateKeys::presetExtension))
        if (file.getFileNameWithoutExtension().equalsIgnoreCase(name) && !file.getFileName().startsWithChar('.'))
            return file;
    return {};
}

juce::ValueTree presetEntry(const juce::String& name, const juce::String& pack, const juce::File& file, const juce::ValueTree& meta)
{
    juce::ValueTree node(StateKeys::preset);
    for (int i = 0; i < meta.getNumProperties(); ++i)
        node.setProperty(meta.getPropertyName(i), meta.getProperty(meta.getPropertyName(i)), nullptr);
    node.setProperty(StateKeys::name, name, nullptr);
    node.setProperty(StateKeys::pack, pack, nullptr);
    node.setProperty(StateKeys::path, file.getFullPathName(), nullptr);
    return node;
}

// A request for the load/save thread: the state, and which of its parts the caller has applied.
const juce::Identifier loadJob{"loadJob"};
const juce::Identifier valuesApplied{"valuesApplied"};
const juce::Identifier mappingsApplied{"mappingsApplied"};
const juce::Identifier fadeFirst{"fadeFirst"};

// The ranges of a parameter's active set, to tell whether an effect's scene relabelled it.
struct RangeFingerprint
{
    float maxStart, maxEnd, maxSkew, start, end;
    bool operator==(const RangeFingerprint&) const = default;
};

RangeFingerprint rangesOf(const MidiParam& p)
{
    const auto max = p.getMaxRange();
    const auto current = p.getCurrentRange();
    return {max.start, max.end, max.skew, current.start, current.end};
}

void removePresetEntries(juce::ValueTree& presets, const juce::String& name)
{
    for (int i = presets.getNumChildren(); --i >= 0;)
        if (presets.getChild(i).getProperty(StateKeys::name).toString() == name)
            presets.removeChild(i, nullptr);
}
} // namespace

//==================================================================================================
void InternalPlugin::initState()
{
    stateTree = juce::ValueTree(StateKeys::pluginState);
    savedStateSnapshot = stateTree.createCopy();

    loadSaveThread = std::make_unique<LoadSaveThread>([this](LoadSaveThread::Mode mode, const juce::ValueTree& payload)
                                                      { runLoadSaveJob(mode, payload); },
                                                      loading, saving);

    presetSearcher = std::make_unique<PresetSearcher>([this]
                                                      { return PresetSearcher::Folders{getUserPresetFolder(), getFactoryPresetFolder(), getName()}; },
                                                      [this](const PresetSearcher::Result& result)
                                                      { presetSearchFinished(result); });
}

void InternalPlugin::stopStateThreads()
{
    if (presetSearcher != nullptr)
        presetSearcher->stop();
    if (loadSaveThread != nullptr)
        loadSaveThread->stop();
    setApplyingState(false);
}

//==================================================================================================
// The state tree.
juce::Array<MidiParam*> InternalPlugin::getSavedParams()
{
    juce::Array<MidiParam*> params{&enabledParam, &gainParam, &mixParam, &liveParam};
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getMidiParam(i))
            params.addIfNotAlreadyThere(p);
    return params;
}

juce::ValueTree InternalPlugin::buildStateTree()
{
    juce::ValueTree state(StateKeys::pluginState);
    state.setProperty(StateKeys::version, StateKeys::currentVersion, nullptr);
    state.setProperty(StateKeys::plugType, INTERNAL_PLUGIN_TYPE, nullptr);
    state.setProperty(StateKeys::plugName, getName(), nullptr);
    {
        const juce::ScopedLock sl(presetLock);
        if (loadedPresetName.isNotEmpty())
            state.setProperty(StateKeys::loadedPreset, loadedPresetName, nullptr);
        state.appendChild(metadata.createCopy(), nullptr);
    }

    juce::ValueTree params(StateKeys::params);
    for (auto* p : getSavedParams())
        p->saveScene(params);
    state.appendChild(params, nullptr);

    juce::ValueTree taps(StateKeys::taps);
    for (auto* tap : {&inputTap, &outputTap})
    {
        juce::ValueTree node(tap->getName());
        for (auto* p : {&tap->volumeParam, &tap->panParam, &tap->muteParam, &tap->soloParam})
            p->saveScene(node);
        taps.appendChild(node, nullptr);
    }
    state.appendChild(taps, nullptr);

    juce::ValueTree scene(StateKeys::scene);
    saveScene(scene);
    state.appendChild(scene, nullptr);

    saveModsToTree(state);
    return state;
}

bool InternalPlugin::isPresetModified()
{
    const auto current = buildStateTree();
    const juce::ScopedLock sl(presetLock);
    stateTree = current;
    return !stateTree.isEquivalentTo(savedStateSnapshot);
}

//==================================================================================================
// Host chunk.
// Hosts ask for the chunk often (some after every change, for their undo), so taking it does not
// count as saving: parameter reactions must not pause for it.
void InternalPlugin::getStateInformation(juce::MemoryBlock& destData)
{
    // While a state waits to be applied the host gets that state, not a half-applied one.
    juce::ValueTree state;
    bool valuesLive = false;
    {
        const juce::ScopedLock sl(presetLock);
        if (pendingState.isValid())
            state = pendingState.createCopy();
        valuesLive = pendingValuesApplied;
    }

    // Values the pending state gave the parameters are already theirs, and the host may have
    // written others since: those are what it saves. Mappings still waiting keep the state's.
    if (state.isValid() && valuesLive)
    {
        auto copyValues = [](juce::ValueTree target, const juce::ValueTree& source)
        {
            for (const auto& child : source)
            {
                auto node = target.getOrCreateChildWithName(child.getType(), nullptr);
                for (int i = 0; i < child.getNumProperties(); ++i)
                    node.setProperty(child.getPropertyName(i), child.getProperty(child.getPropertyName(i)), nullptr);
            }
        };
        juce::ValueTree params(StateKeys::params);
        for (auto* p : getSavedParams())
            p->saveScene(params);
        copyValues(state.getOrCreateChildWithName(StateKeys::params, nullptr), params);

        auto taps = state.getOrCreateChildWithName(StateKeys::taps, nullptr);
        for (auto* tap : {&inputTap, &outputTap})
        {
            juce::ValueTree node(tap->getName());
            for (auto* p : {&tap->volumeParam, &tap->panParam, &tap->muteParam, &tap->soloParam})
                p->saveScene(node);
            copyValues(taps.getOrCreateChildWithName(tap->getName(), nullptr), node);
        }
    }

    if (!state.isValid())
    {
        state = buildStateTree();
        const juce::ScopedLock sl(presetLock);
        stateTree = state;
        savedStateSnapshot = state.createCopy();
    }

    destData = StateFormat::writeChunk(state);
}

void InternalPlugin::setStateInformation(const void* data, int sizeInBytes)
{
    applyStateChunk(data, sizeInBytes);
}

bool InternalPlugin::applyStateChunk(const void* data, int sizeInBytes)
{
    const auto state = StateFormat::readChunk(data, sizeInBytes);
    if (StateFormat::check(state, INTERNAL_PLUGIN_TYPE) != StateFormat::Verdict::usable)
        return false;

    // A host reads the parameters right after restoring a chunk (and saves them), and writes
    // some of them at once: their values are applied before this returns.
    requestStateLoad(state, {}, true);
    return true;
}

void InternalPlugin::requestStateLoad(const juce::ValueTree& state, const juce::String& presetName, bool valuesOnCaller)
{
    // Inside an audio block nothing may wait or relabel parameters: everything goes to the load
    // thread then. (Hosts give states on their message thread or a worker; a thread that has run
    // audio between other work, as an offline render or a test host does, is not inside a block
    // when it gives one.) Mappings are swapped under the message thread's eyes only, so a caller
    // on another thread leaves them to the load thread, which may wait for the message thread.
    const bool onMessageThread = juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread();
    const bool valuesNow = valuesOnCaller && !AudioThread::isInsideBlock();
    const bool mappingsNow = valuesNow && onMessageThread;

    // An older state still being applied would relabel the parameters under this one's values.
    if (valuesNow)
        loadSaveThread->abandonLoad();

    auto copy = state.createCopy();
    {
        const juce::ScopedLock sl(presetLock);
        metadata.copyPropertiesAndChildrenFrom(StateFormat::metadataOf(copy), nullptr);

        loadedPresetName = presetName.isNotEmpty() ? presetName : copy.getProperty(StateKeys::loadedPreset).toString();
        if (loadedPresetName.isNotEmpty())
            copy.setProperty(StateKeys::loadedPreset, loadedPresetName, nullptr);
        else
            copy.removeProperty(StateKeys::loadedPreset, nullptr);

        pendingState = copy;
        pendingValuesApplied = false;
        stateRequested.store(true);
    }

    // A processor that has played nothing since its preparation when the state comes has nothing
    // to fade (a host restores a project, or an LV2 host its instance, before it plays, and may
    // start right after): its job does not wait, and its first block fades in anyway.
    const bool playing = prepared.load() && roadChunksRun.load() != chunksAtPreparation.load();
    juce::ValueTree job(loadJob);
    job.setProperty(fadeFirst, playing, nullptr);
    job.setProperty(valuesApplied, valuesNow, nullptr);
    job.setProperty(mappingsApplied, mappingsNow, nullptr);
    job.appendChild(copy, nullptr);

    if (valuesNow)
    {
        const LoadSaveThread::LoadOnCaller loadingHere(*loadSaveThread);

        // The fade starts now; the bands smooth the new values meanwhile.
        if (playing)
            setApplyingState(true);
        applyParameterValues(copy, mappingsNow);
        const juce::ScopedLock sl(presetLock);
        if (pendingState == copy)
            pendingValuesApplied = true;
    }

    // Until its wrapper completes it, the effect's virtuals that the job calls are not its own:
    // the job waits for completeConstruction(), the newest one replacing an older.
    {
        const juce::ScopedLock sl(presetLock);
        if (completedByWrapper && !constructionComplete.load())
        {
            heldLoadJob = job;
            return;
        }
    }
    loadSaveThread->request(LoadSaveThread::loadState, job);
}

void InternalPlugin::prepareParamsForScene(const juce::ValueTree&)
{
}

void InternalPlugin::applyParameterValues(const juce::ValueTree& state, bool withMappings)
{
    auto load = [withMappings](MidiParam& p, const juce::ValueTree& scene)
    {
        if (withMappings)
            p.loadScene(scene);
        else
            p.loadSceneValues(scene);
    };

    const auto taps = state.getChildWithName(StateKeys::taps);
    for (auto* tap : {&inputTap, &outputTap})
    {
        const auto node = taps.getChildWithName(tap->getName());
        for (auto* p : {&tap->volumeParam, &tap->panParam, &tap->muteParam, &tap->soloParam})
            load(*p, node);
    }

    // The ranges first: a value outside the ranges the parameters have now would be clamped.
    const auto scene = state.getChildWithName(StateKeys::scene);
    prepareParamsForScene(scene.isValid() ? scene : juce::ValueTree(StateKeys::scene));

    const auto params = state.getChildWithName(StateKeys::params);
    for (auto* p : getSavedParams())
        load(*p, params);
}

//==================================================================================================
// The load/save thread.
void InternalPlugin::runLoadSaveJob(LoadSaveThread::Mode mode, const juce::ValueTree& payload)
{
    switch (mode)
    {
        case LoadSaveThread::loadState:
            applyStateOnLoadThread(payload);
            break;

        case LoadSaveThread::loadSettings:
            getSettings();
            sendChangeMessage();
            break;

        case LoadSaveThread::saveSettings:
            getSettings();
            saveProductSettings();
            break;

        case LoadSaveThread::savePreset:
            // Presets are saved on the caller's thread (saveCurrentPreset reports the outcome).
            break;
    }
}

void InternalPlugin::applyStateOnLoadThread(const juce::ValueTree& job)
{
    const auto state = job.getChild(0);
    const bool valuesDone = job.getProperty(valuesApplied, false);
    const bool mappingsDone = job.getProperty(mappingsApplied, false);

    // The road ramps its output down to silence, then rests the effect. A processor that is not
    // prepared is silent at once; one that runs no audio (the host restores a project before it
    // plays, or has stopped) has nothing to fade once no chunk has come for two of its lengths;
    // anything else gets its state after the whole wait at the latest. One that had played
    // nothing since its preparation when the state came is not faded at all: its first block
    // fades in by itself, and the modulators' mappings below wait for the message thread, which
    // a host that starts at once may not run for a while.
    const bool fade = job.getProperty(fadeFirst, true);
    if (fade)
        setApplyingState(true);
    const double idleAfterMs = juce::jmax((double) fadeWaitStepMs, 2.0 * hostChunkMs.load());
    auto lastChunks = roadChunksRun.load();
    double quietMs = 0.0;
    for (int step = 0; fade && step < fadeWaitSteps && !isOutputSilenced(); ++step)
    {
        if (loadSaveThread->shouldExit())
            break;
        juce::Thread::sleep(fadeWaitStepMs);

        const auto chunks = roadChunksRun.load();
        quietMs = (chunks == lastChunks) ? quietMs + fadeWaitStepMs : 0.0;
        lastChunks = chunks;
        if (quietMs >= idleAfterMs)
            break;
    }

    if (loadSaveThread->shouldExit())
    {
        // Stopped before the scene was touched (shut-down, loadFromTree or a newer state): the
        // rest of the state is dropped.
        const juce::ScopedLock sl(presetLock);
        if (pendingState == state)
        {
            pendingState = {};
            pendingValuesApplied = false;
        }
        setApplyingState(false);
        return;
    }

    applyRestOfState(state, valuesDone, mappingsDone);

    // A newer state waiting behind this one keeps the output silent.
    if (!loadSaveThread->hasPending(LoadSaveThread::loadState))
        setApplyingState(false);

    if (valuesDone)
        return;

    // Values set on this thread reach the host through the plug-in wrappers only with the next
    // audio block, if at all; announced again from the message thread, every host shows them.
    callAsyncWhileAlive([](InternalPlugin& self)
                        {
                            for (auto* p : self.getParameters())
                                p->sendValueChangedMessageToListeners(p->getValue()); });
}

void InternalPlugin::applyMappings(const juce::ValueTree& state)
{
    const auto taps = state.getChildWithName(StateKeys::taps);
    for (auto* tap : {&inputTap, &outputTap})
    {
        const auto node = taps.getChildWithName(tap->getName());
        for (auto* p : {&tap->volumeParam, &tap->panParam, &tap->muteParam, &tap->soloParam})
            p->loadSceneMidiLearn(node);
    }
    const auto params = state.getChildWithName(StateKeys::params);
    for (auto* p : getSavedParams())
        p->loadSceneMidiLearn(params);
}

void InternalPlugin::applyRestOfState(const juce::ValueTree& state, bool valuesDone, bool mappingsDone)
{
    loadModsFromTree(state);

    const auto taps = state.getChildWithName(StateKeys::taps);
    const auto params = state.getChildWithName(StateKeys::params);
    if (!valuesDone)
    {
        for (auto* tap : {&inputTap, &outputTap})
        {
            const auto node = taps.getChildWithName(tap->getName());
            for (auto* p : {&tap->volumeParam, &tap->panParam, &tap->muteParam, &tap->soloParam})
                p->loadScene(node);
        }
        for (auto* p : getSavedParams())
            p->loadScene(params);
    }

    const auto saved = getSavedParams();
    std::vector<RangeFingerprint> rangesBefore;
    for (auto* p : saved)
        rangesBefore.push_back(rangesOf(*p));

    auto scene = state.getChildWithName(StateKeys::scene);
    loadScene(scene.isValid() ? scene : juce::ValueTree(StateKeys::scene));

    // An effect's scene may give its parameters the ranges they were saved with (a filter band's
    // model relabels its controls): values that lay outside the ranges before it were clamped, so
    // they are applied once more. Values set on the caller's thread are set again only where the
    // scene changed the ranges, so that what the host wrote since stays.
    for (size_t i = 0; i < (size_t) saved.size(); ++i)
    {
        auto* p = saved.getUnchecked((int) i);
        if (!valuesDone)
            p->loadScene(params);
        else if (!(rangesOf(*p) == rangesBefore[i]))
            p->loadSceneValues(params);
    }

    if (valuesDone && !mappingsDone)
        applyMappings(state);

    // The state as the processor now has it: what a later comparison or save starts from.
    const auto applied = buildStateTree();
    {
        const juce::ScopedLock sl(presetLock);
        if (pendingState == state)
        {
            pendingState = {};
            pendingValuesApplied = false;
        }
        stateTree = applied;
        savedStateSnapshot = applied.createCopy();
    }
    sendChangeMessage();
    // The current preset may be another one now: the host and the editors' listeners (the
    // favourite slots' accent) hear of it.
    announceProgramChange();
}

void InternalPlugin::announceProgramChange()
{
    // The host's listeners (a VST3 edit controller among them) are torn down on the message
    // thread, so they hear of it there; a load or save thread only posts the news.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
    else
        callAsyncWhileAlive([](InternalPlugin& p)
                            { p.updateHostDisplay(ChangeDetails().withProgramChanged(true)); });
}

//==================================================================================================
// Embedded state.
juce::String InternalPlugin::getPlugID() const
{
    auto id = StateFiles::reduceToFileName(getName(), "_").removeCharacters(".- ");
    if (id.isEmpty())
        return "plugin";
    if (juce::CharacterFunctions::isDigit(id[0]))
        id = "_" + id;
    return id;
}

void InternalPlugin::saveToTree(juce::ValueTree& tree)
{
    if (!tree.isValid())
        return;

    const auto state = buildStateTree();
    auto child = tree.getOrCreateChildWithName(getPlugID(), nullptr);
    child.copyPropertiesAndChildrenFrom(state, nullptr);

    const auto asset = state.getChildWithName(StateKeys::meta).getChildWithName(StateKeys::asset);
    if (asset.isValid())
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild(i).hasType(StateKeys::asset))
                tree.removeChild(i, nullptr);
        tree.appendChild(asset.createCopy(), nullptr);
    }
}

bool InternalPlugin::loadFromTree(juce::ValueTree& tree)
{
    const auto child = tree.getChildWithName(getPlugID());
    if (StateFormat::check(child, INTERNAL_PLUGIN_TYPE, false) != StateFormat::Verdict::usable)
        return false;

    loadSaveThread->stop();

    juce::ValueTree state(StateKeys::pluginState);
    state.copyPropertiesAndChildrenFrom(child, nullptr);

    // The asset saveToTree put beside the state belongs to the metadata.
    const auto asset = tree.getChildWithName(StateKeys::asset);
    auto meta = state.getChildWithName(StateKeys::meta);
    if (asset.isValid() && meta.isValid() && !meta.getChildWithName(StateKeys::asset).isValid())
        meta.appendChild(asset.createCopy(), nullptr);

    requestStateLoad(state, {});
    return true;
}

//==================================================================================================
// Presets.
juce::File InternalPlugin::getUserPresetFolder() const
{
    const auto folder = productFolderName(getName());
    return folder.isEmpty() ? juce::File() : presetDir().getChildFile(folder);
}

juce::File InternalPlugin::getFactoryPresetFolder() const
{
    const auto folder = productFolderName(getName());
    return folder.isEmpty() ? juce::File() : factoryPresetDir().getChildFile(folder);
}

juce::File InternalPlugin::findPresetFile(const juce::String& name) const
{
    if (!StateFiles::isSafeFileName(name))
        return {};

    // The user's own presets first, then the factory's; in each, the product's folder before the
    // pack folders.
    for (const auto& root : {getUserPresetFolder(), getFactoryPresetFolder()})
    {
        if (root == juce::File() || !root.isDirectory())
            continue;

        if (auto file = presetFileIn(root, name); file != juce::File())
            return file;

        for (const auto& pack : root.findChildFiles(juce::File::findDirectories, false))
            if (!pack.getFileName().startsWithChar('.'))
                if (auto file = presetFileIn(pack, name); file != juce::File())
                    return file;
    }
    return {};
}

bool InternalPlugin::loadPreset(juce::String name, bool force)
{
    name = name.trim();
    if (name.isEmpty())
        return false;

    if (!force)
    {
        const juce::ScopedLock sl(presetLock);
        if (name.equalsIgnoreCase(getCurrentPresetName()) || name.equalsIgnoreCase(loadedPresetName))
            return false;
    }

    // A name from outside that could point anywhere but at a file in our folders is refused.
    if (!StateFiles::isSafeFileName(name))
        return false;

    // Not on disk: an owned online preset is downloaded, and loaded when it arrives.
    const auto file = findPresetFile(name);
    if (file == juce::File())
    {
        for (const auto& entry : presetsTree)
            if (entry["name"].toString().equalsIgnoreCase(name) && (bool) entry["owned"] && !juce::File::isAbsolutePath(entry["path"].toString()))
            {
                downloadPreset(name, entry["pack"].toString());
                break;
            }
        return false;
    }

    const auto state = StateFormat::readPreset(file);
    if (StateFormat::check(state, INTERNAL_PLUGIN_TYPE) != StateFormat::Verdict::usable)
        return false;

    requestStateLoad(state, file.getFileNameWithoutExtension());
    sendChangeMessage();
    return true;
}

bool InternalPlugin::saveCurrentPreset()
{
    const LoadSaveThread::SaveOnCaller savingHere(*loadSaveThread);

    juce::String name;
    {
        const juce::ScopedLock sl(presetLock);
        name = metadata.getProperty(StateKeys::name).toString().trim();
    }

    const auto fileName = StateFiles::reduceToFileName(name, "_.-");
    const auto folder = getUserPresetFolder();
    if (!StateFiles::isSafeFileName(fileName) || folder == juce::File())
        return false;

    const auto file = folder.getChildFile(fileName + StateKeys::presetExtension);
    if (!StateFiles::isInside(file, presetDir()))
        return false;

    juce::String previousName;
    {
        const juce::ScopedLock sl(presetLock);
        metadata.setProperty(StateKeys::productName, getName(), nullptr);
        metadata.setProperty(StateKeys::productVersion, getPlugVersion(), nullptr);
        previousName = loadedPresetName;
        loadedPresetName = fileName;
    }

    const auto state = buildStateTree();
    if (!StateFormat::writePreset(file, state))
    {
        const juce::ScopedLock sl(presetLock);
        loadedPresetName = previousName;
        return false;
    }

    {
        const juce::ScopedLock sl(presetLock);
        stateTree = state;
        savedStateSnapshot = state.createCopy();
        presetsList.addIfNotAlreadyThere(fileName);
        presetsList.sortNatural();
    }

    removePresetEntries(presetsTree, fileName);
    presetsTree.appendChild(presetEntry(fileName, StateKeys::userPack, file, StateFormat::metadataOf(state)), nullptr);

    // A readable copy for whoever looks into a saved preset; its failure is not the preset's.
    StateFormat::writeDebugDump(state);

    // The administrator's uploads come with the account.
    uploadAssets(false);
    sendChangeMessage();
    announceProgramChange();
    return true;
}

void InternalPlugin::newProgram()
{
    {
        const juce::ScopedLock sl(presetLock);
        metadata.removeAllProperties(nullptr);
        metadata.removeAllChildren(nullptr);
        loadedPresetName = {};
    }

    const auto state = buildStateTree();
    {
        const juce::ScopedLock sl(presetLock);
        stateTree = state;
        savedStateSnapshot = state.createCopy();
    }
    sendChangeMessage();
    announceProgramChange();
}

const juce::String InternalPlugin::getProgramName(int)
{
    const auto name = getCurrentPresetName().trim();
    return name.isNotEmpty() ? name : juce::String(StateKeys::defaultPreset);
}

juce::String InternalPlugin::getCurrentPresetName() const
{
    const juce::ScopedLock sl(presetLock);
    const auto name = metadata.getProperty(StateKeys::name).toString();
    return name.isNotEmpty() ? name : loadedPresetName;
}

juce::StringArray InternalPlugin::getPresetsList() const
{
    const juce::ScopedLock sl(presetLock);
    return presetsList;
}

bool InternalPlugin::setPreset(int index)
{
    return loadPreset(getPresetsList()[index], false);
}

bool InternalPlugin::nextPreset()
{
    return stepPreset(1);
}

bool InternalPlugin::prevPreset()
{
    return stepPreset(-1);
}

void InternalPlugin::fillPresetsListIfEmpty()
{
    if (!getPresetsList().isEmpty())
        return;

    PresetSearcher::Cache cache;
    const auto result = PresetSearcher::search({getUserPresetFolder(), getFactoryPresetFolder()}, false, cache);
    const juce::ScopedLock sl(presetLock);
    if (presetsList.isEmpty())
        presetsList = result.names;
}

bool InternalPlugin::stepPreset(int direction)
{
    fillPresetsListIfEmpty();
    const auto names = getPresetsList();
    const int count = names.size();
    if (count == 0)
        return false;

    juce::String current;
    {
        const juce::ScopedLock sl(presetLock);
        current = loadedPresetName.isNotEmpty() ? loadedPresetName : getCurrentPresetName();
    }

    int index = -1;
    for (int i = 0; i < count && index < 0; ++i)
        if (names[i].equalsIgnoreCase(current))
            index = i;

    // From no preset of the list, "next" is the first and "previous" the last.
    if (index < 0)
        index = direction > 0 ? -1 : count;

    for (int step = 1; step <= count; ++step)
    {
        const int candidate = ((index + direction * step) % count + count) % count;
        if (candidate == index)
            break;
        // A name whose file has gone, or whose file cannot be loaded, is passed over.
        if (findPresetFile(names[candidate]) != juce::File() && loadPreset(names[candidate], false))
            return true;
    }
    return false;
}

//==================================================================================================
// Metadata.
juce::var InternalPlugin::getPresetProperty(juce::String name, juce::var defaultValue) const
{
    if (name.isEmpty())
        return defaultValue;
    const juce::ScopedLock sl(presetLock);
    return metadata.getProperty(juce::Identifier(name), defaultValue);
}

void InternalPlugin::setPresetProperty(juce::String name, juce::var value)
{
    if (name.isEmpty())
        return;
    const juce::ScopedLock sl(presetLock);
    metadata.setProperty(juce::Identifier(name), value, nullptr);
}

void InternalPlugin::removePresetProperty(juce::String name)
{
    if (name.isEmpty())
        return;
    const juce::ScopedLock sl(presetLock);
    metadata.removeProperty(juce::Identifier(name), nullptr);
}

void InternalPlugin::updateLibraryMeta(juce::ValueTree meta, bool)
{
    if (!meta.isValid())
        return;

    const juce::ScopedLock sl(presetLock);
    for (int i = 0; i < meta.getNumProperties(); ++i)
        metadata.setProperty(meta.getPropertyName(i), meta.getProperty(meta.getPropertyName(i)), nullptr);

    for (const auto& child : meta)
    {
        for (int i = metadata.getNumChildren(); --i >= 0;)
            if (metadata.getChild(i).getType() == child.getType())
                metadata.removeChild(i, nullptr);
        metadata.appendChild(child.createCopy(), nullptr);
    }

    auto text = [this](const juce::Identifier& key)
    { return metadata.getProperty(key).toString().trim(); };

    auto name = text(StateKeys::name);
    if (name.isEmpty())
        name = text(StateKeys::presetName);
    if (name.isEmpty())
        name = text(StateKeys::title);
    if (name.isNotEmpty())
    {
        metadata.setProperty(StateKeys::name, name, nullptr);
        if (text(StateKeys::presetName).isEmpty())
            metadata.setProperty(StateKeys::presetName, name, nullptr);
    }

    if (text(StateKeys::productName).isEmpty())
        metadata.setProperty(StateKeys::productName, getName(), nullptr);

    const auto pack = text(StateKeys::pack);
    metadata.setProperty(StateKeys::pack, pack.isEmpty() ? juce::String(StateKeys::userPack) : pack, nullptr);

    // Library metadata comes from outside: an id that is no 64-bit whole number becomes 0.
    if (metadata.hasProperty(StateKeys::id))
        metadata.setProperty(StateKeys::id, TreeNumbers::readInt64(metadata, StateKeys::id, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max()).value_or(0), nullptr);

    for (const auto& key : {StateKeys::owned, StateKeys::dirty})
        if (metadata.hasProperty(key))
            metadata.setProperty(key, (bool) metadata.getProperty(key), nullptr);
}

//==================================================================================================
// Preset trees.
bool InternalPlugin::addPreset(juce::File presetFile)
{
    if (!presetFile.existsAsFile() || !presetFile.hasFileExtension(StateKeys::presetExtension))
        return false;

    // Files elsewhere are nobody's business of ours: nothing outside our folder is moved or deleted.
    if (!StateFiles::isInside(presetFile, appDir()))
        return false;

    const auto name = presetFile.getFileNameWithoutExtension();
    if (!StateFiles::isSafeFileName(name))
        return false;

    const auto xml = StateFiles::readXmlFile(presetFile);
    if (xml == nullptr)
        return false; // unreadable: left alone

    if (xml->getNumAttributes() == 0)
    {
        removePresetEntries(presetsTree, name);
        presetFile.deleteFile();
        return false;
    }

    const auto state = StateFiles::fromXml(*xml);
    if (StateFormat::check(state, INTERNAL_PLUGIN_TYPE) != StateFormat::Verdict::usable)
        return false;

    const auto meta = StateFormat::metadataOf(state);
    auto pack = meta.getProperty(StateKeys::pack).toString().trim();
    if (pack.isEmpty())
        pack = StateKeys::userPack;

    // The pack comes from the file (and so from outside): it must name one folder of ours.
    if (!StateFiles::isSafeFileName(pack))
        return false;

    const auto userFolder = getUserPresetFolder();
    if (userFolder == juce::File())
        return false;
    const auto folder = (pack == StateKeys::userPack) ? userFolder : userFolder.getChildFile(pack);
    const auto target = folder.getChildFile(presetFile.getFileName());
    if (!StateFiles::isInside(target, presetDir()))
        return false;

    if (target != presetFile)
    {
        if (!folder.isDirectory() && !folder.createDirectory().wasOk())
            return false;
        // A rename replaces an older file of that name in one step.
        if (!presetFile.replaceFileIn(target))
            return false;
    }

    removePresetEntries(presetsTree, name);
    presetsTree.appendChild(presetEntry(name, pack, target, meta), nullptr);
    {
        const juce::ScopedLock sl(presetLock);
        presetsList.addIfNotAlreadyThere(name);
        presetsList.sortNatural();
    }
    sendChangeMessage();
    return true;
}

juce::ValueTree InternalPlugin::getPackTree(bool)
{
    auto* library = sharedData->getLibrary();
    const auto product = getName();
    for (const auto& preset : presetsTree)
    {
        auto pack = preset.getProperty(StateKeys::pack).toString();
        if (pack.isEmpty())
            pack = StateKeys::userPack;

        auto node = packsTree.getChildWithProperty(StateKeys::name, pack);
        if (!node.isValid())
        {
            node = juce::ValueTree("Pack");
            node.setProperty(StateKeys::name, pack, nullptr);
            packsTree.appendChild(node, nullptr);
        }
        node.getOrCreateChildWithName(StateKeys::presets, nullptr);

        // The library's record of the pack (it may ask the web service for it once) gives the
        // pack's own metadata; the node keeps the name the presets file under.
        if (library != nullptr)
        {
            const juce::ScopedLock sl(library->libraryLock);
            auto meta = library->getPackMeta(product, pack);
            meta.getOrCreateChildWithName(StateKeys::presets, nullptr);
            for (int i = 0; i < meta.getNumProperties(); ++i)
                if (const auto key = meta.getPropertyName(i); key != StateKeys::name && key != juce::Identifier("checkedServer"))
                    node.setProperty(key, meta.getProperty(key), nullptr);
        }
    }
    return packsTree;
}

juce::StringArray InternalPlugin::getPresetPacks()
{
    auto* library = sharedData->getLibrary();
    return library != nullptr ? library->listPresetPacks(getName()) : juce::StringArray();
}

juce::StringArray InternalPlugin::getPresetsInPack(juce::String pack)
{
    auto* library = sharedData->getLibrary();
    return library != nullptr ? library->listPresetsInPack(getName(), pack) : juce::StringArray();
}

void InternalPlugin::refreshPresetsTree()
{
    presetSearcher->refresh(false);
}

void InternalPlugin::presetSearchFinished(const PresetSearcher::Result& result)
{
    {
        const juce::ScopedLock sl(presetLock);
        presetsList = result.names;
    }

    // The library's list of the product's presets becomes what the search found (entries of
    // files that have gone leave it). The clip product's list is the samples tree: not ours.
    if (auto* library = sharedData->getLibrary(); library != nullptr && result.product.isNotEmpty() && result.product != LibraryManager::clipProduct)
    {
        const juce::ScopedLock sl(library->libraryLock);
        auto list = library->getPresetsListFor(result.product);
        list.removeAllChildren(nullptr);
        for (const auto& preset : result.presets)
            list.appendChild(preset.createCopy(), nullptr);
    }

    // The tree belongs to the message thread.
    auto presets = result.presets;
    callAsyncWhileAlive([presets](InternalPlugin& p)
                        {
                            p.presetsTree.copyPropertiesAndChildrenFrom(presets, nullptr);
                            p.sendChangeMessage(); });
}

//==================================================================================================
// Default preset and settings.
void InternalPlugin::postDefaultPresetLoad()
{
    if (stateRequested.load() || getCurrentPresetName().isNotEmpty())
        return;

    callAsyncWhileAlive([](InternalPlugin& p)
                        {
                            // A state the host restored meanwhile wins over the default.
                            if (!p.stateRequested.load() && p.getCurrentPresetName().isEmpty())
                                p.loadPreset(StateKeys::defaultPreset, false); });
}

void InternalPlugin::loadProductSettings()
{
    loadSaveThread->request(LoadSaveThread::loadSettings);
}

void InternalPlugin::saveProductSettings()
{
    // Runs in the base destructor, where getName() is no longer the product's.
    juce::String product;
    {
        const juce::ScopedLock sl(settingsLock);
        product = settingsProduct;
    }
    if (product.isNotEmpty())
        sharedData->saveSettingsFor(product);
}

juce::ValueTree InternalPlugin::getSettings()
{
    const juce::ScopedLock sl(settingsLock);
    if (!settingsTree.isValid())
    {
        settingsProduct = getName();
        settingsTree = sharedData->getSettingsFor(settingsProduct);
    }
    return settingsTree;
}

void InternalPlugin::setSetting(juce::String name, const juce::var& value)
{
    if (name.isEmpty())
        return;
    getSettings().setProperty(juce::Identifier(name), value, nullptr);
}
