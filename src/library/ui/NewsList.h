#pragma once

#include "library/ui/ImageBox.h"
#include "online/API_Adaptor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The account window's NEWS page: one card per entry of the service's news, as tall as the cards
// need. It asks once, when it is built, through its own client, so its reply never mixes with
// other views' traffic. Message thread only; the reply arrives as a change message of the client.
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    // One news entry: picture, headline, body and an optional action button that opens a web page
    // or downloads a ".zip" package into the content library.
    class NewsItem : public ColorShiftingComponent,
                     public juce::Button::Listener
    {
    public:
        explicit NewsItem(juce::ValueTree entry);
        ~NewsItem() override;

        void paint(juce::Graphics& g) override;
        void resized() override;
        void buttonClicked(juce::Button* button) override;

        // Where the texts go on a card w by h.
        static juce::Rectangle<int> headlineBounds(int w, int h);
        static juce::Rectangle<int> bodyBounds(int w, int h);

        juce::ValueTree getEntry() const { return entry; }
        ImageBox& getPicture() noexcept { return picture; }
        juce::TextButton& getActionButton() noexcept { return actionButton; }

    private:
        juce::ValueTree entry;
        ImageBox picture;
        juce::TextButton actionButton;

        JUCE_DECLARE_NON_COPYABLE(NewsItem)
    };

    NewsList();
    ~NewsList() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // The cards' panel look (also used by the audio info box): a rounded fill in the component's
    // panel colour with two crossed gradient outlines.
    static void drawPanelBackdrop(juce::Graphics& g, const juce::Component& c);

    const juce::OwnedArray<NewsItem>& getCards() const noexcept { return cards; }
    API_Adaptor& getClient() noexcept { return apiAdaptor; }

private:
    API_Adaptor apiAdaptor;
    juce::OwnedArray<NewsItem> cards;

    JUCE_DECLARE_NON_COPYABLE(NewsList)
};
