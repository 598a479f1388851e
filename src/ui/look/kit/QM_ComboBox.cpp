/*
 * Provides two choosers and the row component one of them uses. The first is a standard combo box
 * that repaints when its parameter broadcasts a change and keeps its selected index in a scene
 * tree. The second holds icons, texts and ids in parallel arrays that one index addresses, so they
 * must stay the same length. A mouse press builds a menu of rows from them, and the asynchronous
 * result becomes the new selected index.
 */
#include "ui/look/kit/QM_ComboBox.h"

namespace
{
// The result names a ValueTree child, so spaces and punctuation are dropped: "QM combobox" becomes
// "QMcombobox".
juce::String keepIdentifierCharacters(const juce::String& text)
{
    return text.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

std::unique_ptr<juce::DrawablePath> copyOf(const juce::DrawablePath& icon)
{
    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath(icon.getPath());
    copy->setFill(icon.getFill());
    copy->setStrokeType(icon.getStrokeType());
    copy->setStrokeFill(icon.getStrokeFill());
    return copy;
}
} // namespace

void paintComboBackground(juce::Graphics& g, juce::Component& c)
{
    g.setColour(c.findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.25f));
    g.fillAll();
    const auto outline = c.findColour(StyleSheet::outlineColourId);
    g.setGradientFill(juce::ColourGradient(outline.withAlpha(0.0f), 0.0f, 0.0f, outline.withAlpha(0.9f), 0.0f, (float) c.getHeight(), false));
    g.drawRect(0, 0, c.getWidth(), c.getHeight(), 1);
}

//==================================================================================================
QM_ComboBox::QM_ComboBox(juce::String name, MidiParam* p)
    : juce::ComboBox(name),
      nameLabel("SliderName-nameLabel", name)
{
    nameLabel.setName("namelabel");
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setColour(juce::Label::textColourId, findColour(StyleSheet::textColourId));
    nameLabel.setSize(getWidth(), 10);
    nameLabel.setVisible(false);
    nameLabel.setWantsKeyboardFocus(false);
    // From here the component's name is this fixed text, and the name passed in lives on in the
    // label. getSceneKey reads the component name.
    setName("QM combobox");
    if (p != nullptr)
        setMidiParam(p);
}

QM_ComboBox::~QM_ComboBox()
{
    if (auto* p = param.get())
        p->removeChangeListener(this);
}

void QM_ComboBox::setMidiParam(MidiParam* p)
{
    if (p != param.get())
    {
        if (auto* old = param.get())
            old->removeChangeListener(this);
        param = p;
        if (p != nullptr)
            p->addChangeListener(this);
    }
    refreshUI();
}

void QM_ComboBox::refreshUI()
{
    if (getPeer() != nullptr && getWidth() > 0 && getHeight() > 0 && param != nullptr)
        repaint();
}

// With the name "QM combobox" inside a parent named "Filter 1" the key is "QMcomboboxFilter1". It
// is worked out afresh on every call, so name and parent must match at save and load, and boxes
// under one parent need different names to keep separate entries.
juce::String QM_ComboBox::getSceneKey() const
{
    const auto parentName = getParentComponent() != nullptr ? getParentComponent()->getName() : juce::String();
    return keepIdentifierCharacters(getName()) + keepIdentifierCharacters(parentName);
}

void QM_ComboBox::saveToScene(juce::ValueTree& scene)
{
    auto child = scene.getOrCreateChildWithName(getSceneKey(), nullptr);
    // With nothing selected the index is -1, which loadFromScene passes back as no selection.
    child.setProperty("selectedIndex", getSelectedItemIndex(), nullptr);
}

void QM_ComboBox::loadFromScene(juce::ValueTree& scene)
{
    const auto child = scene.getChildWithName(getSceneKey());
    // A missing child or property, or a text, reads as 0; other indices are passed on as they
    // are (one outside the list selects nothing).
    const int index = (int) child.getProperty("selectedIndex", 0);
    setSelectedItemIndex(index, juce::sendNotificationAsync);
}

void QM_ComboBox::colourChanged()
{
    juce::ComboBox::colourChanged();
    for (auto* child : getChildren())
        copyAllExplicitColoursTo(*child);
}

//==================================================================================================
CustomMenuItem::CustomMenuItem(juce::DrawablePath* source, juce::String itemText, int isTicked)
    : text(std::move(itemText)),
      ticked(isTicked != 0)
{
    // The drawing is copied, so the row does not depend on the source afterwards. A null source
    // leaves an empty path, which paint treats as a text-only row.
    if (source != nullptr)
    {
        icon.setPath(source->getPath());
        icon.setStrokeType(juce::PathStrokeType(1.0f));
        icon.setStrokeFill(source->getStrokeFill());
        icon.setFill(source->getFill());
    }
}

CustomMenuItem::~CustomMenuItem() = default;

void CustomMenuItem::getIdealSize(int& width, int& height)
{
    width = idealWidth;
    height = idealHeight;
}

void CustomMenuItem::paint(juce::Graphics& g)
{
    g.setFont(StyleSheet::getFont(juce::Font(12.0f), 0.075f));
    const int w = getWidth();
    const int h = getHeight();
    const auto row = juce::Rectangle<int>(2, 2, w - 4, h - 4).toFloat();
    const auto contrast = findColour(StyleSheet::contrastColourId);

    if (isMouseOverOrDragging() || isItemHighlighted())
    {
        g.setColour(contrast.withAlpha(0.5f));
        g.fillRect(row);
    }
    if (ticked)
    {
        g.setColour(contrast.withRotatedHue(0.15f).withAlpha(0.5f));
        g.fillRect(row);
    }

    if (text.isEmpty())
    {
        icon.drawWithin(g, juce::Rectangle<int>(10, 3, juce::jmax(0, w - 20), juce::jmax(0, h - 6)).toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
        return;
    }

    g.setColour(findColour(StyleSheet::textColourId));
    if (icon.getPath().getLength() <= 0.0f)
    {
        g.drawText(text, 4, 4, w - 8, h - 8, juce::Justification::centredLeft, true);
        return;
    }

    // The icon slot and the text offset both derive from the row height: at h = 24 the icon gets
    // 20 by 16 pixels from x = 2 and the text starts at x = 28.
    icon.drawWithin(g, juce::Rectangle<int>(2, 4, juce::jmax(0, h - 4), juce::jmax(0, h - 8)).toFloat(), juce::RectanglePlacement::xMid, 1.0f);
    g.setColour(findColour(StyleSheet::textColourId));
    g.drawText(text, h + 4, 0, w - h - 4, h, juce::Justification::centredLeft, true);
}

//==================================================================================================
QM_IconComboBox::QM_IconComboBox(juce::String name)
{
    setName(name);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

QM_IconComboBox::~QM_IconComboBox() = default;

void QM_IconComboBox::addIconItem(juce::DrawablePath& icon, int id, juce::String text)
{
    icons.add(copyOf(icon));
    texts.add(text);
    // An id of -1 asks for the one-based position: the third item added gets 3. Other ids are
    // stored as given.
    ids.add(id == -1 ? ids.size() + 1 : id);
}

void QM_IconComboBox::addTextItem(int id, juce::String text)
{
    // The empty drawing keeps icons in step with texts and ids.
    icons.add(std::make_unique<juce::DrawablePath>());
    texts.add(text);
    ids.add(id == -1 ? ids.size() + 1 : id);
}

void QM_IconComboBox::changeIcon(int index, juce::DrawablePath& icon)
{
    if (auto* existing = icons[index])
        existing->setPath(icon.getPath());
}

void QM_IconComboBox::clear()
{
    icons.clear();
    ids.clear();
    texts.clear();
    // With -1 no item is ticked or painted. Clearing calls neither onChange nor sendChangeMessage.
    selectedIndex = -1;
}

juce::PopupMenu::Options QM_IconComboBox::getMenuOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent(this)
        .withMinimumWidth(getWidth())
        .withMaximumNumColumns(1)
        .withStandardItemHeight(juce::jlimit(20, 30, getHeight()));
}

void QM_IconComboBox::mouseDown(const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    // Menu ids are positions plus one, not the stored ids, because PopupMenu returns 0 for a
    // dismissed menu.
    for (int i = 0; i < ids.size(); ++i)
        menu.addCustomItem(i + 1, std::make_unique<CustomMenuItem>(icons[i], texts[i], i == selectedIndex ? 1 : 0), nullptr, "title");

    // The box may be deleted while the menu is open, so the callback goes through a weak
    // reference.
    menu.showMenuAsync(getMenuOptions(), [safe = juce::WeakReference<QM_IconComboBox>(this)](int result)
                       {
                           if (auto* box = safe.get())
                               box->handleMenuResult(result); });
}

void QM_IconComboBox::handleMenuResult(int result)
{
    // Dismissing the menu or picking the current item changes nothing and notifies nobody.
    // Otherwise a result of 3 selects index 2.
    if (result == 0 || result - 1 == selectedIndex)
        return;
    // The index is stored first so that onChange reads the new choice; change listeners hear
    // later, as sendChangeMessage is asynchronous.
    selectedIndex = result - 1;
    if (onChange)
        onChange();
    sendChangeMessage();
    repaint();
}

void QM_IconComboBox::paint(juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth();
    const int h = getHeight();
    if (w < 10 || h < 10)
        return;

    paintComboBackground(g, *this);
    if (ids.isEmpty() || selectedIndex < 0 || selectedIndex >= ids.size())
        return;

    auto* icon = icons[selectedIndex];
    const auto& text = texts[selectedIndex];
    if (text.isNotEmpty() && w >= minimumTextWidth)
    {
        if (icon->getPath().getBounds().getWidth() > 0.0f)
        {
            // At h = 24 the icon is a 16 pixel square and the text starts at x = 24, with or
            // without an icon, so texts line up between items.
            const int s = juce::jmax(0, h - 8);
            icon->drawWithin(g, juce::Rectangle<int>(4, 4, s, s).toFloat(), juce::RectanglePlacement::xMid, 1.0f);
        }
        g.setColour(findColour(StyleSheet::textColourId));
        g.drawText(text, h, 0, w - h, h, juce::Justification::centredLeft, true);
        return;
    }

    // stretchToFit ignores the icon's proportions: a 60 by 24 box gives it 52 by 16.
    icon->drawWithin(g, juce::Rectangle<int>(4, 4, juce::jmax(0, w - 8), juce::jmax(0, h - 8)).toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}
