/*
 * Keeps a preset menu in step with a plug-in and loads what the user picks. refreshUI builds the
 * name and the menu, from preset packs for an internal plug-in and from the program list for an
 * outside one. Notices from the plug-in, the timer and a mouse press lead there; when the work
 * cannot be done at once, refreshPending makes the timer repeat it. Menu items are numbered from
 * 1, as 0 means that nothing was chosen, and applyResult turns the number back into a name or
 * program.
 */
#include "ui/look/kit/PresetsComboBox.h"
#include "ui/look/Showing.h"

#include "ui/look/kit/QM_ComboBox.h"

PresetsComboBox::PresetsComboBox(juce::AudioPluginInstance* p) : plugin(p)
{
    if (plugin != nullptr)
    {
        plugin->addListener(this);
        if (auto* ip = dynamic_cast<InternalPlugin*>(plugin))
        {
            internal = ip;
            // The flag is kept beside the reference because internal turns null when the processor
            // goes; the flag then still tells that plugin must not be handled as an outside one.
            pluginIsInternal = true;
            ip->addChangeListener(this);
        }
    }
    startTimer(pendingRefreshIntervalMs);
    refreshUI();
}

PresetsComboBox::PresetsComboBox(PluginReferencer* ref)
{
    startTimer(pendingRefreshIntervalMs);
    setPlugRef(ref);
}

PresetsComboBox::~PresetsComboBox()
{
    stopTimer();
    if (plugRef != nullptr)
        plugRef->removeChangeListener(this);

    // A processor of ours that is already gone is not touched; an outside plug-in outlives its
    // editor, which owns the chooser.
    if (pluginIsInternal)
    {
        if (auto* ip = internal.get())
        {
            ip->removeChangeListener(this);
            ip->removeListener(this);
        }
    }
    else if (plugin != nullptr)
    {
        plugin->removeListener(this);
    }
}

void PresetsComboBox::setPlugRef(PluginReferencer* ref)
{
    if (plugRef != nullptr)
        plugRef->removeChangeListener(this);
    if (auto* ip = getInternal())
        ip->removeChangeListener(this);

    plugRef = ref;
    if (plugRef != nullptr)
        plugRef->addChangeListener(this);
    refreshUI();
}

void PresetsComboBox::setPlugin(juce::AudioPluginInstance* p)
{
    plugin = p;
    internal = dynamic_cast<InternalPlugin*>(p);
    // The cast yields null for an outside plug-in as well as for none, so both clear the flag. The
    // name and menu stay as they were until the next refresh.
    pluginIsInternal = internal != nullptr;
    if (plugin != nullptr)
        plugin->addListener(this);
}

juce::AudioPluginInstance* PresetsComboBox::getPluginInstance() const
{
    // A plug-in set directly takes precedence over the one the referencer points to.
    if (plugin != nullptr)
        return plugin;
    return plugRef != nullptr ? plugRef->getInstance() : nullptr;
}

InternalPlugin* PresetsComboBox::getInternal() const
{
    return pluginIsInternal ? internal.get() : nullptr;
}

bool PresetsComboBox::isOnScreenForRefresh() const
{
    auto* peer = getPeer();
    // A refresh needs a native window, a size above zero and a running UI. The constructors run
    // before the chooser has a window, so their refresh ends here.
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && getTopLevelComponent() != nullptr && sharedData->uiAlive.load() && getWidth() > 0 && getHeight() > 0;
}

void PresetsComboBox::refreshUI()
{
    if (!isOnScreenForRefresh() || plugin == nullptr)
        return;

    if (!pluginIsInternal)
    {
        refreshGeneric();
        return;
    }

    auto* ip = internal.get();
    if (ip == nullptr)
        return;

    // Everything below reads what the lock guards; the lock is re-entrant, so the calls that take
    // it again inside do not wait. While a searcher or a save holds it, the name and its marker
    // stay as they were and the menu stays empty; the pending-refresh timer tries again.
    const juce::ScopedTryLock tryLock(ip->presetLock);
    presetMenu.clear();
    menuPresetNames.clear();
    setEnabled(true);
    if (!tryLock.isLocked())
    {
        refreshPending = true;
        return;
    }

    // The flag and the name are read under the same lock, so they belong together. A changed
    // preset "Pad" shows as "*Pad*", and paint looks for the leading star to shift the colour.
    showsModified = ip->isPresetModified();
    const auto name = ip->getCurrentPresetName();
    displayedName = showsModified ? "*" + name + "*" : name;

    if (sharedData->debugUI.load())
        displayedName << " - " << ip->getCurrentMetadata().getProperty("product_version").toString();

    auto packs = ip->getPresetPacks();
    // The empty name stands for the presets outside any pack and comes last, so a size of 2 or
    // more means at least one real pack.
    packs.add({});

    if (packs.size() >= 2)
    {
        juce::Array<juce::StringArray> packPresets;
        for (const auto& pack : packs)
        {
            packPresets.add(ip->getPresetsInPack(pack));
            for (const auto& presetName : packPresets.getReference(packPresets.size() - 1))
                if (!ip->presetsList.contains(presetName, true))
                {
                    // A pack's preset that the processor's list lacks, letter case aside, is added
                    // to it before the names are fetched; the loop below leaves out a name that
                    // has no position.
                    ip->presetsList.addIfNotAlreadyThere(presetName);
                    ip->presetsList.sortNatural();
                }
        }

        menuPresetNames = ip->getPresetsList();
        // A name shown with stars or a version suffix matches no entry, so no item is ticked then.
        const int current = menuPresetNames.indexOf(displayedName);

        std::unique_ptr<juce::Drawable> packIcon;
        auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());

        for (int i = 0; i < packs.size(); ++i)
        {
            const auto& names = packPresets.getReference(i);
            if (names.isEmpty())
                continue;

            // The index counts empty packs too, so a pack keeps its colour when another one runs
            // empty.
            const auto colour = juce::Colours::lightblue.withRotatedHue((float) i * packHueStep);
            juce::PopupMenu sub;
            for (const auto& presetName : names)
            {
                const int position = menuPresetNames.indexOf(presetName, true);
                // Position 0 becomes item 1; applyResult subtracts the one again.
                if (position >= 0)
                    sub.addColouredItem(position + 1, presetName, colour, true, position == current, nullptr);
            }
            presetMenu.addSubMenu(packs[i].isEmpty() ? juce::String(noPackName) : packs[i], sub, true,
                                  look != nullptr ? look->copyIcon.createCopy() : nullptr, false, 0);
        }
    }

    repaint();
}

void PresetsComboBox::refreshGeneric()
{
    if (plugin == nullptr)
    {
        setEnabled(false);
        return;
    }

    const int k = plugin->getCurrentProgram();
    const auto name = plugin->getProgramName(k);
    // The current program's name is the sign of a change: while it stays the same, the existing
    // menu is kept and nothing is repainted.
    if (name == displayedName)
        return;

    displayedName = name;
    presetMenu.clear();
    menuPresetNames.clear();
    setEnabled(true);

    for (int i = 0; i < plugin->getNumPrograms(); ++i)
    {
        auto text = plugin->getProgramName(i);
        // A program without a name still needs a readable entry; its number remains i + 1, so it
        // selects the right program.
        if (text.isEmpty())
            text = unnamedProgramText;
        presetMenu.addColouredItem(i + 1, text, juce::Colours::lightblue.withRotatedHue((float) i * packHueStep), true, i == k, nullptr);
    }
    repaint();
}

void PresetsComboBox::myPopupCallback(int result, PresetsComboBox* chooser)
{
    // The result is looked up in the names the chooser holds now, whereas the menu from mouseDown
    // brings its own copy.
    if (chooser != nullptr)
        applyResult(result, chooser, chooser->menuPresetNames);
}

void PresetsComboBox::applyResult(int result, PresetsComboBox* chooser, const juce::StringArray& names)
{
    // A dismissed menu returns 0, and the chooser may have been deleted while the menu was open.
    if (result <= 0 || chooser == nullptr)
        return;

    if (chooser->pluginIsInternal)
    {
        // Loads the name the item showed, whatever position it has in the list by now.
        if (auto* ip = chooser->internal.get())
        {
            // A position outside the list yields an empty string, and then nothing is loaded.
            const auto name = names[result - 1];
            if (name.isNotEmpty())
                ip->loadPreset(name, false);
        }
    }
    else if (auto* target = chooser->getPluginInstance())
    {
        // A plug-in reached through the referencer can be internal although the flag is not set,
        // so its type is tested here; it is then selected by number, not by name.
        if (auto* ip = dynamic_cast<InternalPlugin*>(target))
            ip->setPreset(result - 1);
        else
            target->setCurrentProgram(result - 1);
    }
    chooser->repaint();
}

void PresetsComboBox::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&)
{
    // A hosted plug-in may call this from its audio thread: there only the flag is raised.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        refreshPending.store(true);
        return;
    }

    // The refresh is put off even on the message thread, so it runs after the plug-in's notifying
    // call has returned. The safe pointer covers a chooser deleted in between.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<PresetsComboBox>(this)]
                                    {
                                        if (safe != nullptr)
                                            safe->refreshUI(); });
}

// Visibility is tested first, so a hidden chooser does not use up the flag. The exchange clears
// the flag before the refresh, so a notice that arrives during it, or a lock found busy, sets it
// again for the next tick.
void PresetsComboBox::timerCallback()
{
    // A notice that came while hidden waits for the chooser to show.
    if (ovlin::look::isShowingNow(*this) && refreshPending.exchange(false))
        refreshUI();
}

juce::PopupMenu::Options PresetsComboBox::getPopupOptions()
{
    // The menu is at least as wide as the chooser, and its rows follow the chooser's height within
    // the two limits.
    return juce::PopupMenu::Options()
        .withTargetComponent(this)
        .withMinimumWidth(getWidth())
        .withMaximumNumColumns(1)
        .withStandardItemHeight(juce::jlimit(minItemHeight, maxItemHeight, getHeight()));
}

void PresetsComboBox::mouseDown(const juce::MouseEvent&)
{
    // Refreshing first lets the menu open on the plug-in's present state, even if no notice came.
    // An outside plug-in leaves the names empty, as its programs are chosen by number alone.
    refreshUI();
    // The names go with the menu shown: a refresh while it is open rebuilds the chooser's own.
    presetMenu.showMenuAsync(getPopupOptions(), [safe = juce::Component::SafePointer<PresetsComboBox>(this), names = menuPresetNames](int result)
                             { applyResult(result, safe.getComponent(), names); });
}

void PresetsComboBox::paint(juce::Graphics& g)
{
    ++paintCount;
    refreshColors();
    paintComboBackground(g, *this);

    g.setFont(StyleSheet::getFont(juce::Font(12.0f), 0.075f));
    const auto c = findColour(StyleSheet::textColourId);
    const juce::Rectangle<int> textArea(4, 3, (int) ((float) getWidth() - 8.0f), getHeight() - 6);

    if (plugin != nullptr)
    {
        // An empty name is replaced in the member itself, so refreshGeneric will later compare
        // against the placeholder.
        if (displayedName.isEmpty())
            displayedName = placeholderText;
        g.setColour(displayedName.startsWithChar('*') ? c.withRotatedHue(modifiedHueShift) : c);
        g.drawText(displayedName, textArea, juce::Justification::centred, true);
    }
    else
    {
        g.setColour(c);
        g.drawText(placeholderText, textArea, juce::Justification::centred, true);
    }

    const auto m = (float) juce::jmin(getWidth(), getHeight());
    // The arrow lies in a square at the right end, as high as the chooser when that is wider than
    // high. At 100 by 20 the square starts at x = 80, and the arrow points down to (90, 13) from a
    // base at y = 9.
    const auto o = (float) getWidth() - m;
    juce::Path arrow;
    arrow.addTriangle(o + 0.5f * m, 0.65f * m, o + 0.7f * m, 0.45f * m, o + 0.3f * m, 0.45f * m);
    g.setColour(c.withAlpha(0.15f * (isEnabled() ? 1.0f : 0.3f)));
    g.fillPath(arrow);
}

void PresetsComboBox::resized()
{
    // The height is held to half the width, so 60 by 40 becomes 60 by 30. setSize leads back into
    // resized, where the test then fails, and the recursion ends after one step.
    if ((float) getHeight() > 0.5f * (float) getWidth())
        setSize(getWidth(), (int) (0.5f * (float) getWidth()));
}
