/*
 * Places the search body and the details strip in one window and gives the strip room only while a
 * result is chosen. selectionChanged sets the strip's visibility and resized divides the height by
 * it, so the visibility has to be settled first.
 */
#include "library/ui/PresetBrowserLayout.h"

PresetBrowserLayout::PresetBrowserLayout(InternalPlugin* p) : plugin(p), searchLayout(p), propertiesBox(p)
{
    addAndMakeVisible(searchLayout);
    addChildComponent(propertiesBox);
    setVisible(true);
    centreWithSize(defaultWidth, defaultHeight);
    startTimer(100);
    setAlwaysOnTop(true);
    setRepaintsOnMouseActivity(true);
    toFront(false);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    stopTimer();
}

void PresetBrowserLayout::selectionChanged(juce::ValueTree item)
{
    if (item.isValid())
    {
        propertiesBox.setItem(item);
        propertiesBox.setVisible(true);
    }
    else
    {
        propertiesBox.setVisible(false);
    }
    // Called by hand because showing or hiding a child leaves the window's own size unchanged, so
    // no layout would follow.
    resized();
}

void PresetBrowserLayout::paint(juce::Graphics& g)
{
    g.fillAll(findColour(10000));
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth() - 2 * margin;
    if (propertiesBox.isVisible())
    {
        // At the default height of 600 the body runs from 10 to 550 and the strip from 550 to 590,
        // which leaves the margin of 10 below.
        searchLayout.setBounds(margin, margin, w, getHeight() - 60);
        propertiesBox.setBounds(margin, getHeight() - 50, w, propertiesHeight);
    }
    else
    {
        searchLayout.setBounds(margin, margin, w, getHeight() - 20);
        propertiesBox.setBounds(margin, getHeight(), w, 0);
    }
}

void PresetBrowserLayout::mouseDown(const juce::MouseEvent&)
{
    setAlwaysOnTop(true);
    toFront(false);
}
