#pragma once

// Loading the built plug-in bundles in JUCE's own plug-in hosting, the way a host finds them on a
// machine with other plug-ins installed: the VST3 from its bundle, the LV2 by its URI among every
// LV2 plug-in on the search path. That path always holds another maker's bundle (see
// otherLv2Folder), listed before ours, so a test that picked a plug-in by position would fail.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ovlin::test
{
enum class Format
{
    vst3,
    lv2
};

const char* formatName(Format f);
std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format f);

// A folder holding one LV2 bundle of another maker ("Other Analyser", otherLv2Uri: a stereo
// pass-through with one control, with its own binary), written on first use into a temporary
// folder that is deleted when the process ends.
juce::File otherLv2Folder();
extern const char* const otherLv2Uri;

// The LV2 search path the tests use: the other maker's folder first, then the folder of our bundle.
juce::FileSearchPath lv2SearchPath();

// Our plug-in's description in `format`: the VST3 found in its bundle; the LV2 scanned on
// lv2SearchPath() and chosen by its URI. Null when it is not found.
std::unique_ptr<juce::PluginDescription> findOvlinEq(juce::AudioPluginFormat& format, Format f);

// Loads our plug-in; null (with a test failure) when it cannot be found or made.
std::unique_ptr<juce::AudioPluginInstance> loadOvlinEq(Format f, double rate, int block);

// The parameter with that name, or null.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name);

// Enables the buses and prepares the plug-in in stereo.
void prepareStereo(juce::AudioPluginInstance& plugin, double rate, int block);

// Takes a hosted editor out of `window` and deletes it, after letting the window system's news
// of the editor's last size change in. JUCE's host-side embedding answers a configure event of
// the plug-in's window with a message that reaches it by address, so a message still queued when
// the editor goes would read freed memory.
void closeHostedEditor(juce::Component& window, std::unique_ptr<juce::AudioProcessorEditor>& editor);
} // namespace ovlin::test
