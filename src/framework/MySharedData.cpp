#include "framework/MySharedData.h"

#include "framework/CrashHandler.h"
#include "framework/EditorMakers.h"
#include "framework/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "online/ReplyValues.h"
#include "online/WebServiceAddress.h"
#include "modulation/AutoMod.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

MySharedData::MySharedData()
{
    makeGrainImage();
    startPeripheralServices();

    MidiParam::setMasterParamFinder([this](const MidiParam& param)
                                    { return findMasterParam(param); });

    refreshStyleSheet();
    // Messages of the parameter core (MIDI learn) appear in the editors' message window.
    MidiLearner::setMessageWindowFunction([](const juce::String& text)
                                          { EditorMakers::showToast(text); });
    // What the editors set up for each shared object (the library's table service).
    EditorMakers::sharedDataCreated(*this);
}

MySharedData::~MySharedData()
{
    MidiLearner::setMessageWindowFunction(nullptr);
    MidiParam::setMasterParamFinder(nullptr);
    stopPeripheralServices();

    // Every processor holds this object, so none can be left; a leftover would point at freed
    // memory through the registry.
    jassert(processors.isEmpty());
}

//==================================================================================================
void MySharedData::startPeripheralServices()
{
    installCrashHandler();
    ovlin::online::applyWebServiceSettings(getSettingsFor(ovlin::online::webServiceSettingsName));
    library = std::make_unique<LibraryManager>();
}

void MySharedData::stopPeripheralServices()
{
    EditorMakers::sharedDataDestroyed(*this);
    library.reset();
}

//==================================================================================================
void MySharedData::registerProcessor(InternalPlugin* processor)
{
    if (processor == nullptr)
        return;
    const juce::ScopedLock lock(instanceLock);
    processors.addIfNotAlreadyThere(processor);
}

void MySharedData::deregisterProcessor(InternalPlugin* processor)
{
    {
        const juce::ScopedLock lock(instanceLock);
        processors.removeAllInstancesOf(processor);
    }

    const InternalPlugin* expected = processor;
    transportDriver.compare_exchange_strong(expected, nullptr);
}

bool MySharedData::isRegistered(const InternalPlugin* processor) const
{
    const juce::ScopedLock lock(instanceLock);
    return processors.contains(const_cast<InternalPlugin*>(processor));
}

juce::Array<InternalPlugin*> MySharedData::getRegisteredProcessors() const
{
    const juce::ScopedLock lock(instanceLock);
    return processors;
}

juce::Array<InternalPlugin*> MySharedData::getMasterProcessors() const
{
    juce::Array<InternalPlugin*> masters;
    const juce::ScopedLock lock(instanceLock);
    for (auto* p : processors)
        if (p->isMasterProcessor())
            masters.add(p);
    return masters;
}

MidiParam* MySharedData::findMasterParam(const MidiParam& param) const
{
    auto* value = param.getParam();
    if (value == nullptr)
        return nullptr;

    const juce::ScopedLock lock(instanceLock);

    // A parameter of a master processor is its own head of the chain.
    for (auto* p : processors)
        if (p->isMasterProcessor() && p->getAllMidiParams().contains(const_cast<MidiParam*>(&param)))
            return nullptr;

    for (auto* p : processors)
    {
        if (!p->isMasterProcessor())
            continue;
        for (auto* candidate : p->getAllMidiParams())
            if (candidate != nullptr && candidate != &param && candidate->getParam() == value)
                return candidate;
    }
    return nullptr;
}

//==================================================================================================
void MySharedData::markUiAlive() noexcept
{
    if (!uiAlive.load(std::memory_order_relaxed))
        uiAlive.exchange(true);
}

//==================================================================================================
void MySharedData::makeGrainImage()
{
    grainImage = juce::Image(juce::Image::SingleChannel, grainImageSize, grainImageSize, false);
    juce::Random random;
    const juce::Image::BitmapData pixels(grainImage, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < grainImageSize; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        for (int x = 0; x < grainImageSize; ++x)
            line[x * pixels.pixelStride] = (juce::uint8) random.nextInt(256);
    }
}

//==================================================================================================
void MySharedData::setHostSampleRate(double rate) noexcept
{
    if (rate > 0.0 && std::isfinite(rate))
        hostSampleRate.store(rate, std::memory_order_relaxed);
}

void MySharedData::setInternalSampleRateOfMaster(double rate) noexcept
{
    if (rate > 0.0 && std::isfinite(rate))
        internalSampleRate.store(rate, std::memory_order_relaxed);
}

float MySharedData::getInternalSampleRate() const noexcept
{
    const double internal = internalSampleRate.load(std::memory_order_relaxed);
    return (float) (internal > 0.0 ? internal : hostSampleRate.load(std::memory_order_relaxed));
}

int MySharedData::getMeasureLengthSamples() const
{
    const double rate = getHostSampleRate();
    const auto position = playHead.getLastPosition();
    const auto signature = position.getTimeSignature();
    if (rate <= 0.0 || !signature.hasValue())
        return fallbackMeasureLengthSamples;

    const auto bpm = position.getBpm();
    const double secondsPerBeat = (bpm.hasValue() && *bpm > 0.0) ? 60.0 / *bpm : 0.5;
    const int beats = juce::jlimit(2, 20, signature->numerator);
    return juce::roundToInt(rate * secondsPerBeat * beats);
}

bool MySharedData::mayAdvanceTransport(const InternalPlugin* processor) noexcept
{
    const InternalPlugin* expected = nullptr;
    if (transportDriver.compare_exchange_strong(expected, processor))
        return true;
    return expected == processor;
}

//==================================================================================================
juce::AudioDeviceManager& MySharedData::getDeviceManager()
{
    const juce::ScopedLock lock(deviceManagerLock);
    if (deviceManagerSource)
        if (auto* handedOver = deviceManagerSource())
            return *handedOver;
    if (deviceManager == nullptr)
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
    return *deviceManager;
}

void MySharedData::setDeviceManagerSource(DeviceManagerSource source)
{
    const juce::ScopedLock lock(deviceManagerLock);
    deviceManagerSource = std::move(source);
}

//==================================================================================================
bool MySharedData::isRunningInsideValidator()
{
    // "auvaltool" contains "auval"; both are Apple's validator.
    const auto name = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFileName();
    return name.containsIgnoreCase("auval");
}

namespace
{
// A processor built off the message thread asked for the look and it is not set up yet.
std::atomic<bool> styleSheetPending{false};

// Message thread.
void installStyleSheet()
{
    if (dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
        return;
    // Deleted at shutdown with the framework's other objects (StyleSheet is DeletedAtShutdown).
    juce::LookAndFeel::setDefaultLookAndFeel(new StyleSheet());
}
} // namespace

void MySharedData::refreshStyleSheet()
{
    if (isRunningInsideValidator())
        return;

    if (mayTouchDesktop())
    {
        styleSheetPending = false;
        installStyleSheet();
        return;
    }
    // One posted call serves every processor built before it runs. It needs no shared object:
    // this one may be gone by then.
    if (!styleSheetPending.exchange(true))
        juce::MessageManager::callAsync([]
                                        { finishStyleSheetSetUp(); });
}

void MySharedData::finishStyleSheetSetUp()
{
    if (mayTouchDesktop() && styleSheetPending.exchange(false))
        installStyleSheet();
}

bool MySharedData::mayTouchDesktop()
{
    // Where a message manager exists, its thread owns the Desktop (and with it the default look).
    return juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread();
}

bool MySharedData::isStyleSheetSetUpPending() noexcept
{
    return styleSheetPending.load();
}

void MySharedData::setFocusedMod(AutoMod* mod)
{
    if (focusedMod.get() == mod)
        return;
    focusedMod = mod;
    sendChangeMessage();
}

bool MySharedData::isUserAdmin() const
{
    const auto id = getUserData().getProperty("id").toString();
    const juce::ScopedLock lock(instanceLock);
    return id.isNotEmpty() && adminUserIds.contains(id);
}

void MySharedData::setAdminUserIds(const juce::StringArray& ids)
{
    const juce::ScopedLock lock(instanceLock);
    adminUserIds = ids;
}

bool MySharedData::isCredentialName(const juce::String& name)
{
    // Covers "password", "sso_token", "access_token", "refresh_token" and whatever the service
    // names its next one ("apiToken", "userPassword").
    return name.containsIgnoreCase("token") || name.containsIgnoreCase("password");
}

namespace
{
// A copy of `tree` without any credential-named property or child, at any depth.
juce::ValueTree withoutCredentials(const juce::ValueTree& tree)
{
    juce::ValueTree copy(tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (!MySharedData::isCredentialName(name.toString()))
            copy.setProperty(name, tree[name], nullptr);
    }
    for (const auto& child : tree)
        if (!MySharedData::isCredentialName(child.getType().toString()))
            copy.appendChild(withoutCredentials(child), nullptr);
    return copy;
}
} // namespace

juce::String MySharedData::getEmail() const
{
    const auto email = getUserData()["email"].toString();
    return email.isNotEmpty() ? email : juce::String(ovlin::online::notLoggedInEmail);
}

int MySharedData::getUserId() const
{
    // Null, 0, a negative or a word is nobody (a plain cast would make most of them user 0).
    return ovlin::online::userIdIn(getUserData().getProperty("id"));
}

juce::String MySharedData::getUserName() const
{
    const auto user = getUserData();
    if (user.hasProperty("name"))
        return user["name"].toString();
    if (user.hasProperty("user_name"))
        return user["user_name"].toString();
    return {};
}

bool MySharedData::is_Logged_In() const
{
    return getUserId() != -1;
}

double MySharedData::getUserBalance() const
{
    const auto user = getUserData();
    if (!is_Logged_In() || !user.hasProperty("balance"))
        return 0.0;
    return (double) user["balance"];
}

namespace
{
// The user tree is changed on the message thread only (its listeners and the file writer expect
// that); other threads post their change.
void onMessageThread(std::function<void()> change)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        change();
    else
        juce::MessageManager::callAsync(std::move(change));
}
} // namespace

void MySharedData::setUserBalance(double balance)
{
    onMessageThread([user = getUserData(), balance]() mutable
                    { user.setProperty("balance", balance, nullptr); });
}

void MySharedData::update_QM_UserData(const juce::ValueTree& data)
{
    if (!data.isValid())
        return;
    // Credentials are left out at every depth before anything reaches the user tree (and its file).
    onMessageThread([user = getUserData(), copy = withoutCredentials(data)]() mutable
                    {
                        for (int i = 0; i < copy.getNumProperties(); ++i)
                        {
                            const auto name = copy.getPropertyName(i);
                            user.setProperty(name, copy[name], nullptr);
                        }
                        for (int i = 0; i < copy.getNumChildren(); ++i)
                            user.appendChild(copy.getChild(i).createCopy(), nullptr); });
}

void MySharedData::logout()
{
    auto user = getUserData();
    settingsStore.setUserSavingSuspended(true);
    user.removeAllChildren(nullptr);
    user.removeAllProperties(nullptr);
    settingsStore.setUserSavingSuspended(false);
    saveUserData();
}
