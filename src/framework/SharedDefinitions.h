#pragma once

#include <juce_core/juce_core.h>

// Folders and file kinds that every part of the framework agrees on.
//
// The folders are functions rather than stored juce::File values: a value made during static
// initialisation would freeze the user's home before main() runs, and tests run every case in a
// private HOME that main() sets up. Each call is a cheap path computation; nothing is created.

namespace ovlin::detail
{
inline juce::File applicationFolderBelow(juce::File::SpecialLocationType base)
{
    auto root = juce::File::getSpecialLocation(base);
#if JUCE_MAC
    // JUCE's application-data folder on macOS is ~/Library (or /Library); the maker's files live in
    // its "Application Support". Elsewhere the data folder already is the per-application place.
    root = root.getChildFile("Application Support");
#endif
    return root.getChildFile("Quenmoor Software");
}
} // namespace ovlin::detail

// The user's application folder.
inline juce::File appDir() { return ovlin::detail::applicationFolderBelow(juce::File::userApplicationDataDirectory); }
namespace ovlin::detail
{
// The machine-wide folder is not writable for tests, which point it into their own folder.
struct FactoryAppDirOverride
{
    juce::SpinLock lock;
    juce::File folder;
};
inline FactoryAppDirOverride& factoryAppDirOverride()
{
    static FactoryAppDirOverride instance;
    return instance;
}
} // namespace ovlin::detail

// Makes factoryAppDir() return `folder` for the whole process; juce::File() restores the
// machine-wide folder. Any thread.
inline void setFactoryAppDirOverride(const juce::File& folder)
{
    auto& o = ovlin::detail::factoryAppDirOverride();
    const juce::SpinLock::ScopedLockType sl(o.lock);
    o.folder = folder;
}

// The machine-wide twin of appDir(), for factory content.
inline juce::File factoryAppDir()
{
    {
        auto& o = ovlin::detail::factoryAppDirOverride();
        const juce::SpinLock::ScopedLockType sl(o.lock);
        if (o.folder != juce::File())
            return o.folder;
    }
    return ovlin::detail::applicationFolderBelow(juce::File::commonApplicationDataDirectory);
}

inline juce::File libraryDir() { return appDir().getChildFile("Library"); }
inline juce::File settingsDir() { return appDir().getChildFile("Settings"); }
inline juce::File layoutsDir() { return appDir().getChildFile("Layouts"); }
inline juce::File updateDir() { return appDir().getChildFile("Updates"); }
// Below it: a folder for each product, holding a folder for each pack.
inline juce::File presetDir() { return appDir().getChildFile("Presets"); }
// Downloaded files are cached here under their address's path.
inline juce::File downloadDirectory() { return appDir().getChildFile("Downloads"); }
inline juce::File mediaDirectory() { return downloadDirectory().getChildFile("API").getChildFile("Media"); }
inline juce::File midiMapsDir() { return appDir().getChildFile("Midi Maps"); }
inline juce::File testsDir() { return appDir().getChildFile("Tests"); }
inline juce::File sampleBanksDir() { return appDir().getChildFile("SampleBanks"); }
// The library creates this one and its "Downloads" itself.
inline juce::File samplesDir() { return appDir().getChildFile("Samples"); }

inline juce::File factoryPresetDir() { return factoryAppDir().getChildFile("Presets"); }
inline juce::File factoryDownloadsDir() { return factoryAppDir().getChildFile("Downloads"); }
inline juce::File factorySampleBanksDir() { return factoryAppDir().getChildFile("SampleBanks"); }

// File kinds, in the order they are tried.
inline const juce::StringArray audio_exts{".wav", ".aif", ".aiff", ".flac", ".mp3"};
inline const juce::StringArray image_exts{".jpg", ".jpeg", ".png"};
