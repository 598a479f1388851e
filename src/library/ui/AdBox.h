#pragma once

#include "library/ui/WebLinks.h"
#include "online/API_Adaptor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A panel advertising another product of the maker. It asks the service for the advert once, when
// it is built (a synchronous request on the message thread, at most its 4000 ms time-out plus the
// transfer), and shows it only when the advert's picture is already in the download cache; the
// request itself fetches a missing picture for a later box. It covers its parent, stays on top,
// and becomes visible on one construction in twenty. "Close" fades it out and deletes it. Message
// thread only.
class AdBox : public ColorShiftingComponent,
              public juce::ChangeListener,
              public juce::Button::Listener,
              public juce::DeletedAtShutdown
{
public:
    static constexpr double showProbabilityThreshold = 0.95;
    static constexpr int closeFadeMs = 2500;

    AdBox();
    ~AdBox() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentSizeChanged() override;
    // Added to a parent, the box covers it at once rather than waiting for the parent's next
    // resize.
    void parentHierarchyChanged() override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    // The generator of the 1-in-20 draw: the system's shared one. JUCE 7 refuses to reseed that
    // one (setSeed asserts and does nothing), so tests hand in a seeded generator of their own;
    // nullptr restores the shared one.
    static void setRandomForTests(juce::Random* generator);

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::HyperlinkButton* getDownloadLink() const noexcept { return downloadLink.get(); }
    juce::HyperlinkButton* getReadMoreLink() const noexcept { return readMoreLink.get(); }
    const juce::Image& getAdImage() const noexcept { return adImage; }
    const juce::String& getHeadline() const noexcept { return headline; }

private:
    // A link for a reply's address, or none when the address is no http or https web page.
    std::unique_ptr<WebLinkButton> makeLink(const juce::String& text, const juce::String& address);

    juce::TextButton closeButton;
    juce::ComponentAnimator animator;
    std::unique_ptr<WebLinkButton> downloadLink;
    std::unique_ptr<WebLinkButton> readMoreLink;
    juce::Image adImage;
    juce::String headline;
    API_Adaptor apiAdaptor;

    JUCE_DECLARE_NON_COPYABLE(AdBox)
};
