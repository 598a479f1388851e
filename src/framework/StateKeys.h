#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Names in the persisted trees of a processor.
//
// The state tree of a processor (the host chunk in tree-stream form, a ".fx" preset file as XML):
//
//   pluginState  version (format, currently 1), plugType (INTERNAL_PLUGIN_TYPE), plugName (getName()),
//                loaded_preset (the preset it was loaded from, when any)
//     meta       the preset's metadata (see below)
//     params     one child per parameter named by its identifier (MidiParam::saveScene): the base
//                parameters and the parameter array
//     taps
//       in       the input tap's "Volume", "Pan", "Mute" and "Solo"
//       out      the output tap's
//     scene      the processor's scene node: the effect's own keys (saveScene / loadScene)
//     mod0 ...   the modulator lists with their links (saveModsToTree / loadModsFromTree)
//
// An embedded processor's state (saveToTree) is the same tree under a child named by its plug-in id.
//
// The metadata (type "meta"): "name", "product_name", "product_version", "pack", "pack_name",
// "title", "tags", "producer", "id", "state", "dirty", "preset_name", "owned", "download_link",
// "bankB", "morphEnabled", "thumb_fileName" and whatever the library adds; an "asset" child when the
// preset refers to an audio asset.
namespace StateKeys
{
inline constexpr int currentVersion = 1;

inline const juce::Identifier pluginState{"pluginState"};
inline const juce::Identifier version{"version"};
inline const juce::Identifier plugType{"plugType"};
inline const juce::Identifier plugName{"plugName"};
inline const juce::Identifier loadedPreset{"loaded_preset"};

inline const juce::Identifier meta{"meta"};
inline const juce::Identifier params{"params"};
inline const juce::Identifier taps{"taps"};
inline const juce::Identifier scene{"scene"};
inline const juce::Identifier asset{"asset"};

// Metadata.
inline const juce::Identifier name{"name"};
inline const juce::Identifier productName{"product_name"};
inline const juce::Identifier productVersion{"product_version"};
inline const juce::Identifier pack{"pack"};
inline const juce::Identifier packName{"pack_name"};
inline const juce::Identifier title{"title"};
inline const juce::Identifier tags{"tags"};
inline const juce::Identifier producer{"producer"};
inline const juce::Identifier path{"path"};
inline const juce::Identifier id{"id"};
inline const juce::Identifier state{"state"};
inline const juce::Identifier dirty{"dirty"};
inline const juce::Identifier presetName{"preset_name"};
inline const juce::Identifier owned{"owned"};
inline const juce::Identifier downloadLink{"download_link"};

// The presets and packs trees.
inline const juce::Identifier presets{"presets"};
inline const juce::Identifier preset{"Preset"};
inline const juce::Identifier packs{"packs"};

// Settings and user files. Their trees share their property names with the editors and the account,
// so the file's format version goes under a name of its own.
inline const juce::Identifier settings{"settings"};
inline const juce::Identifier userData{"userData"};
inline const juce::Identifier formatVersion{"formatVersion"};
inline const juce::Identifier directory{"directory"};

inline constexpr const char* userPack = "User";
inline constexpr const char* defaultPreset = "Default";
inline constexpr const char* presetExtension = ".fx";
inline constexpr const char* settingsExtension = ".settings";
inline constexpr const char* userFileName = "user";
inline constexpr const char* debugDumpFileName = "vt_debug_recursive.txt";
} // namespace StateKeys
