#pragma once

#include "framework/MySharedData.h"
#include "online/ui/UserProfileLayout.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class InternalPlugin;

// The account window's content (640 x 422): a strip of three sections on the left and the page of
// the selected one in a scrolling view on the right. Message thread only.
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::ComponentListener
{
public:
    enum Section
    {
        myAccount = 0,
        news = 1,
        getUpdates = 2
    };

    // The pages of the NEWS and GET UPDATES sections come from the content library, which
    // registers a maker per section; a section without a maker shows an empty page.
    using SectionPageMaker = std::function<std::unique_ptr<juce::Component>(MySharedData&)>;
    static void setSectionPageMaker(Section section, SectionPageMaker maker);
    static bool hasSectionPageMaker(Section section);

    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        int getSelected() const noexcept { return selected; }

    private:
        int selected = 0;
    };

    explicit AccountUI(InternalPlugin* processor);
    ~AccountUI() override;

    void refreshUI();

    SectionSelector& getSectionSelector() noexcept { return selector; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component* getPage(int section) const { return pages[section]; }
    UserProfileLayout* getProfilePage() const { return profile; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    // A page that grows itself (the news list when its cards arrive, the updates page with its
    // rows) is laid out again, so the view scrolls over all of it.
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    juce::OwnedArray<juce::Component> pages;
    juce::Viewport viewport{{}};
    SectionSelector selector;
    juce::SharedResourcePointer<MySharedData> sharedData;
    InternalPlugin* processor = nullptr;
    UserProfileLayout* profile = nullptr;
    // The viewport's viewed component: it centres a page smaller than the view (the viewport
    // itself always keeps its content at the origin).
    juce::Component pageHolder;
    int shownSection = -1;

    JUCE_DECLARE_NON_COPYABLE(AccountUI)
};
