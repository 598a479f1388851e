#pragma once

#include "framework/CustomPlayHead.h"
#include "framework/SettingsStore.h"
#include "parameters/MidiParam.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <functional>
#include <memory>

class InternalPlugin;
class AutoMod;
class LibraryManager;

// Shared by every instance in the process via juce::SharedResourcePointer<MySharedData>, which
// makes it with the first pointer and deletes it with the last. Every InternalPlugin holds one,
// and so do the components that read its flags.
//
// It keeps what every instance shares: the registry of processors (master processors among them),
// the interface switches, the shared images, the recorded sample rates and the shared transport.
//
// Threads: the registry is guarded by the instance lock (never taken on the audio thread). Flags and
// sample rates are atomics; the transport has its own lock-free protocol (see CustomPlayHead).
class MySharedData : public juce::ChangeBroadcaster
{
public:
    static constexpr int grainImageSize = 256;
    // What a measure lasts when nothing better is known.
    static constexpr int fallbackMeasureLengthSamples = 44100;

    MySharedData();
    ~MySharedData() override;

    //==============================================================================================
    // Processor registry. A processor registers when it is built and deregisters when it is
    // destroyed. Message thread (or whichever thread builds and deletes processors).
    void registerProcessor(InternalPlugin* processor);
    void deregisterProcessor(InternalPlugin* processor);
    bool isRegistered(const InternalPlugin* processor) const;
    juce::Array<InternalPlugin*> getRegisteredProcessors() const;
    juce::Array<InternalPlugin*> getMasterProcessors() const;
    const juce::CriticalSection& getInstanceLock() const noexcept { return instanceLock; }

    // The parameter of a registered master processor that shares `param`'s value object; null when
    // `param` belongs to a master processor itself or no master has such a parameter. Installed as
    // MidiParam's master-parameter finder while this object lives.
    MidiParam* findMasterParam(const MidiParam& param) const;

    //==============================================================================================
    // Interface switches.
    // Raised by the first display refresh of a synchronised graph or paint of an editor frame, never
    // lowered; every refresh routine waits for it.
    std::atomic<bool> uiAlive{false};
    // Raises uiAlive when it is still down (a single atomic exchange).
    void markUiAlive() noexcept;

    // While set, components that repaint through SyncRepaintProxy ask for no repaints.
    std::atomic<bool> noGraphPainting{false};
    // While set, every processor's road passes the host's audio through untouched (nothing of the
    // road runs, not even the taps): a diagnostic switch for telling the framework's cost from the
    // host's.
    std::atomic<bool> noAudioProcessing{false};
    // While set, editors show diagnostic extras (the preset chooser appends the preset's version).
    std::atomic<bool> debugUI{false};
    // Nothing in the program lowers it yet; the web client will.
    std::atomic<bool> connected{true};

    // The parameter whose control was pressed last (message thread).
    juce::WeakReference<MidiParam> lastTouchedParam;

    // True while the modulation strip waits for clicks on controls to link a modulator to.
    std::atomic<bool> linkMode{false};
    // The modulator the strip focuses (message thread). setFocusedMod stores another one (or none)
    // and sends an asynchronous change message; the same one again changes nothing.
    juce::WeakReference<AutoMod> focusedMod;
    void setFocusedMod(AutoMod* mod);
    juce::Colour linkColour{juce::Colours::orange};

    //==============================================================================================
    // Shared images. The grain is 256 x 256 random grey levels in one channel, made at start-up;
    // the edge-fade mask is filled by the first synchronised component that asks for edge fading
    // and kept while this object lives (message thread).
    juce::Image grainImage;
    juce::Image edgeFadeMask;

    //==============================================================================================
    // Sample rates. The host rate is the rate the host prepared a master processor with (0 until
    // then); the internal rate is that master's rate after oversampling.
    void setHostSampleRate(double rate) noexcept;
    double getHostSampleRate() const noexcept { return hostSampleRate.load(std::memory_order_relaxed); }
    void setInternalSampleRateOfMaster(double rate) noexcept;
    // The master's internal rate when it has been set (above 0), else the host rate.
    float getInternalSampleRate() const noexcept;

    // Length of one bar of the shared transport in samples: host rate x (60 / tempo, or 0.5 without
    // a tempo) x beats per bar (the numerator, clamped to 2..20). Without a time signature, or at a
    // rate of 0, 44100.
    int getMeasureLengthSamples() const;

    //==============================================================================================
    // The shared transport.
    CustomPlayHead playHead;
    CustomPlayHead& getPlayHead() noexcept { return playHead; }

    // Only one master moves the shared transport on by itself, or it would run at a multiple of its
    // speed: the first that asks becomes the driver until it deregisters. Audio thread (lock-free).
    bool mayAdvanceTransport(const InternalPlugin* processor) noexcept;

    //==============================================================================================
    // The process-wide audio device manager (message thread): the one the program's audio runs
    // through when the program's entry handed one over (the Standalone's own), otherwise one made
    // on first use, which opens no device by itself.
    juce::AudioDeviceManager& getDeviceManager();

    // The program's entry hands over the device manager its audio runs through. The source is
    // asked at every getDeviceManager(), so a manager that has gone since (it answers null) is
    // never used. Message thread.
    using DeviceManagerSource = std::function<juce::AudioDeviceManager*()>;
    void setDeviceManagerSource(DeviceManagerSource source);

    //==============================================================================================
    // Settings and the user file (see SettingsStore). getSettingsFor gives the product's cached
    // settings tree, shared, so editors' changes are saved with it; every cached settings tree that
    // changed is saved when this object is destroyed. The user tree "userData" is read when this
    // object is made, written on every change, and saved when it is destroyed. Any thread.
    juce::ValueTree getSettingsFor(const juce::String& productName) { return settingsStore.getSettingsFor(productName); }
    bool saveSettingsFor(const juce::String& productName) { return settingsStore.saveSettingsFor(productName); }
    juce::ValueTree getUserData() const { return settingsStore.getUserData(); }
    bool saveUserData() { return settingsStore.saveUserData(); }

    // True when the user tree's "id" is one of the service's administrators (the parameter menu
    // then shows diagnostic lines). This build knows no administrators; tests set some.
    bool isUserAdmin() const;
    void setAdminUserIds(const juce::StringArray& ids);

    // The account in the user tree. getEmail gives the placeholder address (ovlin::online::
    // notLoggedInEmail) when the tree has none; getUserId -1 when absent; getUserName "name", else
    // "user_name"; getUserBalance 0 unless logged in with a "balance". Any thread.
    juce::String getEmail() const;
    int getUserId() const;
    juce::String getUserName() const;
    double getUserBalance() const;
    bool is_Logged_In() const;
    // Stores the service's number unchanged (displays truncate).
    void setUserBalance(double balance);
    // Sets every property of `data` on the user tree and appends a copy of each child; removes
    // nothing. Credentials (see isCredentialName) are dropped at every depth, properties and
    // children alike: a login reply's sign-on token would otherwise be saved in clear in the user
    // file. Changes made on another thread are posted to the message thread.
    void update_QM_UserData(const juce::ValueTree& data);
    // Empties the user tree without saving each step, then saves it once.
    void logout();
    // True for a name holding "token" or "password" in any case ("sso_token", "userPassword").
    static bool isCredentialName(const juce::String& name);

    //==============================================================================================
    // The process-wide content library, made with this object and deleted with it; never null
    // while this object lives.
    LibraryManager* getLibrary() const noexcept { return library.get(); }

    // The plug-ins this process knows of, for the library view's plug-in categories. Nothing
    // scans for plug-ins yet, so it starts empty (message thread).
    juce::KnownPluginList& getKnownPluginList() noexcept { return knownPluginList; }

    //==============================================================================================
    // The look. True when the process is Apple's plug-in validator ("auval", "auvaltool"), which must
    // get the framework's own look.
    static bool isRunningInsideValidator();
    // Outside the validator, makes a StyleSheet the default look unless it already is one. The look
    // is deleted with the framework's other objects at shutdown, so no pointer to it is kept.
    // JUCE keeps the default look in its Desktop, which belongs to the message thread: a host that
    // builds processors on a thread of its own gets the look set up by a posted call instead (or by
    // the first editor, whichever comes first), and that thread never touches the Desktop.
    void refreshStyleSheet();
    // Message thread: sets up the look a processor built on another thread asked for, when its
    // posted call has not run yet (an editor may be made before it).
    static void finishStyleSheetSetUp();
    // True while a processor built off the message thread waits for the look (any thread).
    static bool isStyleSheetSetUpPending() noexcept;
    // True where the default look may be read or set: on the message thread, or anywhere in a
    // program without a message manager (a command-line tool has no thread to share it with).
    static bool mayTouchDesktop();

private:
    void makeGrainImage();

    // Start-up work of the subsystems: the crash handler (installed once per process) and the
    // content library; the known-plug-in list and the list of pack installers join here when they
    // land.
    void startPeripheralServices();
    // Shut-down counterpart: deleting the content library (which writes its files).
    void stopPeripheralServices();
    std::unique_ptr<LibraryManager> library;
    juce::KnownPluginList knownPluginList;

    // Reads the user file when this object is made; saves it and the settings when it goes.
    SettingsStore settingsStore;

    mutable juce::CriticalSection instanceLock;
    juce::Array<InternalPlugin*> processors;
    juce::StringArray adminUserIds;

    std::atomic<double> hostSampleRate{0.0};
    std::atomic<double> internalSampleRate{0.0};
    std::atomic<const InternalPlugin*> transportDriver{nullptr};

    juce::CriticalSection deviceManagerLock;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    DeviceManagerSource deviceManagerSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MySharedData)
};
