#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <functional>
#include <memory>

// A small window of its own (400 x 250, centred, always on top) with the maker's logo, the
// plug-in's version, the rights notice and the credits, a link to the maker's site and "Close".
// It deletes itself on "Close" (from a posted message) and at the latest at shut-down.
class AboutBox : public ColorShiftingComponent,
                 public juce::ChangeListener,
                 public juce::Button::Listener,
                 public juce::DeletedAtShutdown
{
public:
    static constexpr int boxWidth = 400, boxHeight = 250;
    static constexpr int firstYear = 2024;
    static constexpr const char* makerName = "Quenmoor Software";

    AboutBox();
    ~AboutBox() override;

    static juce::String versionText();
    static juce::URL makerWebsite();
    // The rights notice for a year (the box reads the year from its clock at each paint).
    static juce::String rightsNotice(int year);
    static juce::String creditsLine();
    juce::String currentRightsNotice() const { return rightsNotice(clock().getYear()); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::HyperlinkButton& getLink() noexcept { return link; }
    bool hasLogo() const noexcept { return logo != nullptr; }

    // The time the rights notice's year comes from; tests replace it.
    std::function<juce::Time()> clock = []
    { return juce::Time::getCurrentTime(); };

private:
    juce::TextButton closeButton{"Close"};
    juce::HyperlinkButton link;
    std::unique_ptr<juce::Drawable> logo;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutBox)
};
