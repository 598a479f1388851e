/*
 * Lays out the account window: a selector strip on the left and, on the right, a viewport showing
 * one of three pages. The pages are built once in the constructor, the profile page directly and
 * the other two by makers registered beforehand in a process-wide table. A click changes the
 * selector's index and sends a change message, which leads to resized(); that method sizes,
 * centres and shows the selected page. A page that changes its own size comes back to resized()
 * through the component listener.
 */
#include "online/ui/AccountUI.h"

#include "online/ui/OnlineUISupport.h"
#include "ui/look/StyleSheet.h"

#include <array>

namespace
{
std::array<AccountUI::SectionPageMaker, 3>& sectionMakers()
{
    static std::array<AccountUI::SectionPageMaker, 3> makers;
    return makers;
}
} // namespace

void AccountUI::setSectionPageMaker(Section section, SectionPageMaker maker)
{
    if (section >= 0 && section < 3)
        sectionMakers()[(size_t) section] = std::move(maker);
}

bool AccountUI::hasSectionPageMaker(Section section)
{
    return section >= 0 && section < 3 && sectionMakers()[(size_t) section] != nullptr;
}

//==================================================================================================
void AccountUI::SectionSelector::paint(juce::Graphics& g)
{
    const int w = getWidth(), t = getHeight() / 3;
    g.setFont(juce::Font(17.0f));
    const char* labels[] = {"MY ACCOUNT", "NEWS", "GET UPDATES"};
    for (int k = 0; k < 3; ++k)
    {
        const int y = k * t;
        if (k == selected)
        {
            g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.5f));
            g.fillRect(4, y, w, t);
            g.setColour(findColour(StyleSheet::accentColourId));
            g.drawLine(4.0f, (float) y, 4.0f, (float) (y + t), 10.0f);
        }
        else
            g.setColour(findColour(StyleSheet::textColourId));
        g.drawText(labels[k], 24, y, w, t, juce::Justification::centredLeft, true);
    }
}

void AccountUI::SectionSelector::mouseDown(const juce::MouseEvent& e)
{
    const int t = juce::jmax(1, getHeight() / 3);
    // The clamp catches the pixels the division leaves over: at a height of 352 each third is 117,
    // so a click at y = 351 gives 3 and becomes 2.
    selected = juce::jlimit(0, 2, e.getPosition().y / t);
    repaint();
    sendChangeMessage();
}

//==================================================================================================
AccountUI::AccountUI(InternalPlugin* p) : processor(p)
{
    addAndMakeVisible(selector);
    auto page = std::make_unique<UserProfileLayout>();
    profile = page.get();
    profile->addChangeListener(this);
    pages.add(page.release());
    // The pages must be added in the order of the Section values, because pages is indexed by the
    // selected section. A missing maker, or one that returns null, still fills its slot with an
    // empty component.
    for (auto section : {news, getUpdates})
    {
        auto& maker = sectionMakers()[(size_t) section];
        std::unique_ptr<juce::Component> made = maker ? maker(*sharedData) : nullptr;
        pages.add(made != nullptr ? made.release() : new juce::Component());
    }
    for (auto* each : pages)
    {
        pageHolder.addChildComponent(each);
        each->addComponentListener(this);
    }
    addAndMakeVisible(viewport);
    viewport.setScrollBarsShown(true, true, false, false);
    viewport.setViewedComponent(&pageHolder, false);
    selector.addChangeListener(this);
    // This triggers resized(), which reads the pages and the viewport, so it comes after both are
    // set up.
    setSize(640, 422);
    refreshUI();
}

AccountUI::~AccountUI()
{
    selector.removeChangeListener(this);
    profile->removeChangeListener(this);
    for (auto* each : pages)
        each->removeComponentListener(this);
    // pageHolder is declared after viewport and so destroyed before it; the viewport lets go of it
    // first.
    viewport.setViewedComponent(nullptr, false);
    pageHolder.removeAllChildren();
}

void AccountUI::refreshUI()
{
    if (ovlin::online::accountRefreshGate(*this, *sharedData))
        resized();
}

void AccountUI::paint(juce::Graphics& g)
{
    g.fillAll(findColour(StyleSheet::backgroundColourId));
}

void AccountUI::resized()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds(20, 50, 200, h - 70);
    viewport.setBounds(250, 40, w - 260, h - 50);

    const int selected = selector.getSelected();
    auto* page = pages[selected];
    const int vw = viewport.getWidth(), vh = viewport.getHeight();
    auto size = page->getWidth() > 0 && page->getHeight() > 0 ? juce::Point<int>(page->getWidth(), page->getHeight()) : juce::Point<int>(vw, vh);
    page->setSize(size.x, size.y);
    // A page may have resized itself (the profile page keeps its minimum height).
    size = {page->getWidth(), page->getHeight()};
    const int bar = viewport.getScrollBarThickness();
    // A page taller than the view brings a vertical bar, which narrows the room for centring. With
    // a view of 380 x 372, a bar of 8 and a page of 300 x 900, the holder is 372 wide and the page
    // sits at x = 36. A holder of 380 would bring a horizontal bar as well.
    const int holderW = juce::jmax(size.x, vw - (size.y > vh ? bar : 0));
    const int holderH = juce::jmax(size.y, vh - (size.x > vw ? bar : 0));
    pageHolder.setSize(holderW, holderH);
    page->setTopLeftPosition(size.x < holderW ? (holderW - size.x) / 2 : 0, size.y < holderH ? (holderH - size.y) / 2 : 0);
    // Another page starts scrolled to its top left (an old offset would leave stale scroll bars).
    if (selected != shownSection)
    {
        shownSection = selected;
        viewport.setViewPosition(0, 0);
    }
    for (int i = 0; i < pages.size(); ++i)
        pages[i]->setVisible(i == selected);
}

void AccountUI::changeListenerCallback(juce::ChangeBroadcaster*)
{
    resized();
    repaint();
    selector.repaint();
}

void AccountUI::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // resized() may itself resize the page and so re-enter here; that ends once the size stays the
    // same. Moves are ignored, because centring the page moves it.
    if (wasResized && &component == pages[selector.getSelected()])
        resized();
}
