#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// Turns the web service's JSON replies into trees. Object members become properties (their JSON
// type kept) or children named after the member, visited from the last member to the first;
// array elements that are records or arrays become children "object" in order, plain elements
// become properties "0", "1", ... as text. The tree's own type is never changed.
//
// Two guards JUCE's parser needs: text nested deeper than maxNestingDepth is refused before it is
// parsed (the parser recurses, and deep input would overflow the stack), and so is text with a
// member of an empty name (JUCE's parser refuses it too, but only after making an empty
// juce::Identifier, which it asserts against).
//
// Not shared between threads: each stored reply and each endpoint call gets a reader of its own.
class JsonToJuceReader : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    static constexpr int maxNestingDepth = 256;

    JsonToJuceReader();
    ~JsonToJuceReader() override;

    // Maps `json` into `tree` (which this reader then refers to). True when the text parsed; empty
    // text parses to nothing and gives true with the tree untouched. A number too large for a
    // double refuses the whole text.
    bool ReadJsonSynchronous(const juce::String& json, juce::ValueTree& tree);

    // Maps an object's members or an array's elements into `tree`; false for any other value.
    bool ReadObject(const juce::var& value, juce::ValueTree& tree, int depth);
    void ReadArray(const juce::var& value, juce::ValueTree& tree, int depth);
    void AddPropertyToTree(const juce::String& name, const juce::var& value, juce::ValueTree& tree);
    void AddChildToTree(const juce::String& type, juce::ValueTree& tree);

    // Writes the target tree, when it has "artist" and "filename", as a tree stream into
    // "TrackData" of the application folder under "<artist>_<filename>" (names that could form a
    // path write nothing), then keeps its "path" and sends a change message.
    void saveToFile();
    juce::String getSavedPath() const { return savedPath; }

    // Maps the kept parsed value into the target tree while holding the optional lock.
    void run() override;
    void setLock(juce::CriticalSection* lock) { optionalLock = lock; }

    // One pass over the text, outside strings: false for text nested deeper than depthLimit, with a
    // member named "", or with a number whose whole part has more than 18 significant digits or
    // whose exponent has more than 9 (JUCE's parser would overflow an integer reading it).
    static bool passesPrecheck(const juce::String& json, int depthLimit);

private:
    juce::CriticalSection* optionalLock = nullptr;
    juce::ValueTree target;
    juce::String savedPath;
    juce::var parsed;
};
