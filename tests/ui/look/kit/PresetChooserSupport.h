#pragma once

// What the preset chooser's tests share: a real equaliser whose presets are real ".fx" files in
// the private HOME's user preset folder (packs as folders), and readers of the chooser's menu.

#include "KitTestSupport.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/SharedDefinitions.h"
#include "ui/look/kit/PresetsComboBox.h"

#include <vector>

namespace ovlin::test
{
struct MenuEntry
{
    juce::String pack; // the submenu's text; empty for a top-level item
    juce::String text;
    int id = 0;
    juce::Colour colour;
    bool ticked = false;
};

// Every item of the menu in order, those of submenus with their submenu's text.
inline std::vector<MenuEntry> menuEntries(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator top(menu); top.next();)
    {
        const auto& item = top.getItem();
        if (item.subMenu != nullptr)
        {
            for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
            {
                const auto& s = sub.getItem();
                entries.push_back({item.text, s.text, s.itemID, s.colour, s.isTicked});
            }
        }
        else
        {
            entries.push_back({{}, item.text, item.itemID, item.colour, item.isTicked});
        }
    }
    return entries;
}

// The submenu headers in order, with their ids and whether they carry an icon.
inline juce::StringArray menuPacks(const juce::PopupMenu& menu)
{
    juce::StringArray packs;
    for (juce::PopupMenu::MenuItemIterator top(menu); top.next();)
        if (top.getItem().subMenu != nullptr)
            packs.add(top.getItem().text);
    return packs;
}

// Sends a key to the innermost open menu window (an open submenu takes the keys).
inline bool pressKeyInTopMenu(int keyCode)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible() && c->getPeer() != nullptr)
        {
            c->getPeer()->handleKeyPress(juce::KeyPress(keyCode));
            return true;
        }
    return false;
}

// How many menu windows are on screen with a native window (a submenu adds one).
inline int openMenuWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    int n = 0;
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible() && c->getPeer() != nullptr)
            ++n;
    return n;
}

inline bool anyMenuOpen()
{
    return juce::Component::getCurrentlyModalComponent() != nullptr;
}

class PresetChooserTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        appDir().deleteRecursively();
        sharedData().uiAlive = true;
        sharedData().debugUI = false;
        eq = std::make_unique<OvlinEQAP>();

        // One saved preset gives the file every other preset of the test is made from.
        eq->setPresetProperty("name", "Base");
        ASSERT_TRUE(eq->saveCurrentPreset());
        const auto baseFile = eq->getUserPresetFolder().getChildFile("Base.fx");
        base = juce::parseXML(baseFile);
        ASSERT_NE(base, nullptr);
        ASSERT_TRUE(baseFile.deleteFile());
        {
            const juce::ScopedLock sl(eq->presetLock);
            eq->presetsList.clear();
        }
    }

    void TearDown() override
    {
        eq.reset();
        appDir().deleteRecursively();
        KitTest::TearDown();
    }

    // A real preset file of the equaliser named `name`, loose in the product folder (empty pack)
    // or in the pack's folder.
    juce::File writePreset(const juce::String& pack, const juce::String& name)
    {
        auto folder = eq->getUserPresetFolder();
        if (pack.isNotEmpty())
            folder = folder.getChildFile(pack);
        folder.createDirectory();
        juce::XmlElement xml(*base);
        if (xml.hasAttribute("loaded_preset"))
            xml.setAttribute("loaded_preset", name);
        for (auto* meta : xml.getChildWithTagNameIterator("meta"))
            meta->setAttribute("name", name);
        const auto file = folder.getChildFile(name + ".fx");
        EXPECT_TRUE(xml.writeTo(file)) << name;
        return file;
    }

    bool waitIdle()
    {
        return pumpUntil([this]
                         { return !eq->isLoadingOrSaving(); },
                         10000);
    }

    // A chooser of the equaliser at the toolbar's size in a focused window.
    std::unique_ptr<PresetsComboBox> makeChooser(HostWindow& host)
    {
        auto chooser = std::make_unique<PresetsComboBox>(eq.get());
        host.addAndMakeVisible(*chooser);
        chooser->setBounds(20, 20, 100, 21);
        chooser->refreshUI();
        return chooser;
    }

    std::unique_ptr<OvlinEQAP> eq;
    std::unique_ptr<juce::XmlElement> base;
};
} // namespace ovlin::test
