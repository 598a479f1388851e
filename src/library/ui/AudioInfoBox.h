#pragma once

#include "framework/MySharedData.h"
#include "library/ui/ImageBox.h"
#include "online/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The information card of one store clip or audio pack: title, artist, description and facts of
// the clip, the pack's artwork and facts below, and purchases from the account balance. Its owner
// puts the chosen clip or pack node into the selection tree as its first child; the card then asks
// the web service for the full records with its own client. Message thread; the requests run on
// the client's thread and come back as its change messages.
class AudioInfoBox : public juce::Component,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::ChangeListener
{
public:
    // What a price must not exceed when the chosen node has none: nobody has that much.
    static constexpr double unknownPrice = 10000000.0;
    static constexpr int buttonHeight = 25;

    explicit AudioInfoBox(juce::ValueTree selection);
    ~AudioInfoBox() override;

    void paint(juce::Graphics&) override;
    // The pictures and buttons are placed while painting, where the running height is known.
    void resized() override {}

    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override;
    void buttonClicked(juce::Button*) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    static void displayMessageWindow(juce::String text);
    // The text a fact row shows for a key's value ("price" and "length" have their own forms).
    static juce::String factText(const juce::String& key, const juce::var& value);

    juce::ValueTree getPack() const { return pack; }
    juce::ValueTree getClip() const { return clip; }
    ImageBox& getThumbnail() noexcept { return thumbnail; }
    ImageBox& getArtwork() noexcept { return artwork; }
    juce::TextButton& getBuyClipButton() noexcept { return buyClipButton; }
    juce::TextButton& getBuyPackButton() noexcept { return buyPackButton; }
    juce::TextButton& getViewPackButton() noexcept { return viewPackButton; }
    API_Adaptor& getClient() noexcept { return client; }

private:
    void drawFacts(juce::Graphics& g, const juce::ValueTree& record, std::initializer_list<const char*> keys, float& y);

    juce::ValueTree selection;
    juce::ValueTree pack;
    juce::ValueTree clip;
    ImageBox thumbnail;
    ImageBox artwork;
    juce::TextButton buyClipButton{"Buy Clip"};
    juce::TextButton buyPackButton{"Buy Pack"};
    API_Adaptor client;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::TextButton viewPackButton{"View Pack"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioInfoBox)
};
