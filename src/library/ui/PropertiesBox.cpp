/*
 * Describes one chosen result in a line of text and acts on its Load button. setItem stores the
 * item and decides whether the button shows; getText builds the line that paint draws. What a
 * press does depends on the type of the library's last search, not on the item: a preset is loaded
 * by name, and a clip is loaded from disk or, if it is not there yet, downloaded. The enclosing
 * browser is hidden once a load has been requested.
 */
#include "library/ui/PropertiesBox.h"

#include "framework/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "library/ui/PresetBrowserLayout.h"
#include "online/API_Adaptor.h"
#include "online/LocalFileForDownload.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr int mainColour = 10000, textColour = 10006;
constexpr float kerning = 0.075f;

// The first key that is present wins, even if its text is empty; with none present the result is
// empty.
juce::String firstOf(const juce::ValueTree& node, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (node.hasProperty(key))
            return node.getProperty(key).toString();
    return {};
}
} // namespace

PropertiesBox::PropertiesBox(InternalPlugin* p) : plugin(p)
{
    addChildComponent(loadButton);
    loadButton.addListener(this);
}

PropertiesBox::~PropertiesBox()
{
    loadButton.removeListener(this);
}

void PropertiesBox::setItem(juce::ValueTree node)
{
    item = node;
    // A name alone is not enough: an item that has only name or pack_name gets the button only if
    // its type is "preset".
    const bool loadable = node.isValid() && (node.hasProperty("preset_name") || node.hasProperty("presetName") || node.hasProperty("title") || node.hasType("preset"));
    loadButton.setVisible(loadable);
    resized();
    repaint();
}

juce::String PropertiesBox::getText() const
{
    if (item.getNumProperties() == 0)
        return {};
    auto text = firstOf(item, {"preset_name", "presetName", "title", "name", "pack_name"});
    // The item's own pack wins over its parent's name. An item without a parent yields an invalid
    // tree here, which has no properties, so the pack part is left out. A full line reads "Warm
    // Pad     Pack: Keys     By: Nova".
    juce::String pack;
    if (item.hasProperty("pack"))
        pack = item.getProperty("pack").toString();
    else if (item.getParent().hasProperty("name"))
        pack = item.getParent().getProperty("name").toString();
    const auto author = firstOf(item, {"producer", "artist", "user"});
    if (pack.isNotEmpty())
        text << "     Pack: " << pack;
    if (author.isNotEmpty())
        text << "     By: " << author;
    return text;
}

void PropertiesBox::paint(juce::Graphics& g)
{
    refreshColors();
    g.fillAll(findColour(mainColour).brighter(0.04f));
    g.setColour(findColour(textColour).withAlpha(0.2f));
    g.drawHorizontalLine(0, 0.0f, (float) getWidth());
    if (item.getNumProperties() == 0)
        return;
    g.setColour(findColour(textColour));
    g.setFont(StyleSheet::getFont(juce::Font(12.0f), kerning));
    // The text starts at 15, so with the button shown it ends at width - 115, just short of the
    // button's left edge at width - 110. Without the button it may run to width - 15.
    const int width = getWidth() - (loadButton.isVisible() ? 130 : 30);
    g.drawText(getText(), 15, 0, width, getHeight(), juce::Justification::centredLeft, true);
}

void PropertiesBox::resized()
{
    loadButton.setBounds(getWidth() - 110, 5, 100, getHeight() - 10);
}

void PropertiesBox::hideBrowser()
{
    // Outside a PresetBrowserLayout no parent is found and nothing is hidden.
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->setVisible(false);
}

void PropertiesBox::buttonClicked(juce::Button* button)
{
    if (button != &loadButton || plugin == nullptr)
        return;
    auto* library = sharedData->getLibrary();
    if (library == nullptr)
        return;
    const int kind = library->getApiAdaptor().lastSearch.searchType;
    if (kind == SEARCH_PRESETS)
    {
        // Unlike firstOf, this passes over keys that are present but empty. With no name at all
        // the press does nothing.
        auto name = item.getProperty("preset_name").toString();
        if (name.isEmpty())
            name = item.getProperty("presetName").toString();
        if (name.isEmpty())
            name = item.getProperty("name").toString();
        if (name.isEmpty())
            return;
        plugin->loadPreset(name, false);
        hideBrowser();
    }
    else if (kind == SEARCH_AUDIO)
    {
        if (!item.hasProperty("download_link") && !item.hasProperty("preview_link"))
            return;
        // Ownership picks the link, and a missing owned property counts as not owned. If the
        // chosen link is empty the press ends below; the other link is not tried.
        const auto link = (bool) item.getProperty("owned", false) ? item.getProperty("download_link").toString()
                                                                  : item.getProperty("preview_link").toString();
        if (link.isEmpty())
            return;
        const auto file = getLocalFileForDownload(juce::URL(link));
        // Only a clip already on disk closes the browser. When a download is started instead, the
        // browser stays open so that Load can be pressed again.
        if (file.existsAsFile())
        {
            plugin->loadAudio(file);
            hideBrowser();
        }
        else
        {
            // Loaded by a later press, once on disk.
            plugin->getApiClient().download(juce::URL(link));
        }
    }
}
