#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>

// The process-wide settings files, kept by MySharedData: one settings tree (type "settings") per
// product, read from "<product>.settings" in the "Settings" folder on first use and shared by every
// processor and editor of that product; and the user tree (type "userData") of the file "user" in
// the same folder. Both files are tree streams.
//
// A file that cannot be read (damaged, cut, of another type, from a newer version) gives an empty
// tree and is left on disk as it is: a tree is written back only once it differs from what was read
// (or last written), so an unreadable file is replaced only when there is something new to keep.
// Every write goes through a temporary file.
//
// Threads: any; the cache and the file writes are guarded by one lock. The trees themselves are
// changed by editors on the message thread.
class SettingsStore : private juce::ValueTree::Listener
{
public:
    static constexpr int formatVersion = 1;

    // Reads the user file.
    SettingsStore();
    // Saves the user file and every cached settings tree that changed.
    ~SettingsStore() override;

    //==============================================================================================
    // The product's cached settings tree (shared: changes made through it are saved with it).
    juce::ValueTree getSettingsFor(const juce::String& productName);
    // Writes the product's settings when they changed since they were read or last written; true
    // when the file holds them afterwards.
    bool saveSettingsFor(const juce::String& productName);
    void saveAllSettings();
    // The file a product's settings live in; a non-existent File when the name cannot make a file
    // name (such settings stay in memory only).
    static juce::File settingsFileFor(const juce::String& productName);

    //==============================================================================================
    // The user tree. Any change to it, property or child, is saved to the user file at once, unless
    // saving is suspended.
    juce::ValueTree getUserData() const { return userTree; }
    // Once the user file has been read: sets "directory" to the user's application folder and
    // writes the tree. False when nothing was written.
    bool saveUserData();
    // While suspended, changes of the user tree are not written (the account clears the tree in
    // one go and saves once).
    void setUserSavingSuspended(bool suspended) noexcept { userSavingSuspended.store(suspended); }
    static juce::File userFile();

    //==============================================================================================
    // Reads a settings or user file: the tree when the file is a complete tree stream of that type
    // and of a format version this build knows; invalid otherwise.
    static juce::ValueTree readTreeFile(const juce::File& file, const juce::Identifier& expectedType);
    static bool writeTreeFile(const juce::File& file, const juce::ValueTree& tree);

private:
    struct Entry
    {
        juce::ValueTree tree;
        juce::ValueTree lastWritten;
    };

    bool saveEntry(const juce::String& productName, Entry& entry);
    void userTreeChanged();

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { userTreeChanged(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { userTreeChanged(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { userTreeChanged(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { userTreeChanged(); }

    juce::CriticalSection lock;
    std::map<juce::String, Entry> settings;

    juce::ValueTree userTree;
    juce::ValueTree userLastWritten;
    bool userLoaded = false;
    std::atomic<bool> userSavingSuspended{false};
    std::atomic<bool> writingUser{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsStore)
};
