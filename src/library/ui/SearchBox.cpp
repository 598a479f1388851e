/*
 * Moves the label's text between placeholder, blank and real search, and paints these states
 * itself in place of the label's own drawing. A press in mouseDown swaps the placeholder for a
 * blank, the label then opens its editor, and editorShown styles that editor to blend into the
 * painted field. When the text ends up empty, textWasChanged puts the placeholder back. paint
 * draws text and marks only while no editor is open, and tells a search from a placeholder through
 * holdsSearch.
 */
#include "library/ui/SearchBox.h"

#include "ui/look/StyleSheet.h"

namespace
{
// Colour slots of the look.
constexpr int mainColour = 10000, outlineColour = 10001, textColour = 10006, edgeColour = 10020, backgroundColour = 10034;
constexpr float kerning = 0.075f;

bool holdsSearch(const juce::String& text)
{
    // Text with "search" anywhere in it, in upper or lower case, counts as the placeholder, and
    // the single blank set by mouseDown counts as empty.
    return text.isNotEmpty() && !text.containsIgnoreCase("Search") && text.trim().isNotEmpty();
}
} // namespace

SearchBox::SearchBox(const juce::String& name, const juce::String& placeholder) : juce::Label(name, placeholder), placeholderText(placeholder)
{
    setJustificationType(juce::Justification::centred);
    // One click opens the editor, and losing the focus keeps what was typed instead of discarding
    // it.
    setEditable(true, false, false);
    setBorderSize(juce::BorderSize<int>(4));
    // The text colour comes from the look at each paint: the look may not be this one's yet.
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

SearchBox::~SearchBox()
{
    // The desktop holds a plain pointer to this listener, so it must be taken out before the field
    // goes.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

// setText runs this method again from within. That second pass finds the placeholder in the field
// and ends there.
void SearchBox::textWasChanged()
{
    // An emptied field shows its placeholder again, which the search takes as no text.
    if (getText().isEmpty())
        setText(placeholderText, juce::sendNotificationSync);
}

void SearchBox::editorShown(juce::TextEditor* editor)
{
    if (editor->getText().containsIgnoreCase("Search"))
        editor->setText({}, false);
    editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::textColourId, findColour(textColour));
    const int h = getHeight();
    // The left indent equals the inset paint uses for its text, so the text keeps its place when
    // editing starts: at height 30 both are 12. The top indent centres one line and stops at 0
    // when the font is taller than the field.
    editor->setIndents((int) (h * 0.5 * 0.8), juce::jmax(0, (int) ((h - editor->getFont().getHeight()) / 2)));
}

// The blank is a space because an empty text would bring the placeholder straight back through
// textWasChanged. It is set without notification, so listeners do not take it for a search. In a
// field 200 wide and 30 high, a press beyond x = 170 clears the text.
void SearchBox::mouseDown(const juce::MouseEvent& e)
{
    // Editing starts from a blank field, not from the placeholder.
    if (getText() == placeholderText)
        setText(" ", juce::dontSendNotification);
    // The square at the right end holds the clear mark.
    if (e.x > getWidth() - getHeight())
        setText({}, juce::sendNotificationSync);
}

void SearchBox::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float r = (float) h / 2.0f;
    const auto text = findColour(textColour);
    setColour(juce::Label::textColourId, text);

    g.setColour(findColour(backgroundColour));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), r);

    g.setColour(findColour(mainColour).withBrightness(0.8f));
    const float i = 0.8f * r;
    if (getCurrentTextEditor() == nullptr)
    {
        const auto current = getText();
        if (holdsSearch(current))
        {
            // Side of the clear mark's square: 20 at height 28, 22 at height 30.
            const int s = h < 29 ? 20 : h - 8;
            g.setColour(text.withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f));
            g.setFont(getFont());
            g.drawText(current, juce::Rectangle<float>(i, 2.0f, (float) (w - s) - i, (float) h - 4.0f), juce::Justification::centredLeft, false);
            g.setColour(juce::Colours::darkred.interpolatedWith(juce::Colours::darkgrey, 0.66f));
            g.setFont(StyleSheet::getFont(juce::Font(12.0f), kerning));
            g.drawText("X", juce::Rectangle<int>(w - s - 4, h / 2 - s / 2, s, s), juce::Justification::centred, false);
        }
        else
        {
            // At height 30 the magnifier is 15 square; at height 15 or less it is left out. Its
            // stroke uses the colour set before the branch, so it has to come before the text
            // colour is set.
            const float f = (float) h - 15.0f;
            if (auto* look = dynamic_cast<StyleSheet*>(&getLookAndFeel()); look != nullptr && f > 0.0f)
            {
                auto path = look->searchIcon.getPath();
                path.applyTransform(path.getTransformToScaleToFit((float) w - f - i, ((float) h - f) / 2.0f, f, f, true));
                g.strokePath(path, juce::PathStrokeType(1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            }
            g.setColour(text);
            g.setFont(getFont());
            g.drawText("Search", juce::Rectangle<float>(i, 2.0f, (float) w - i - f, (float) h - 4.0f), juce::Justification::centredLeft, false);
        }
    }

    if (w > 7 && h > 7)
    {
        auto c1 = findColour(edgeColour);
        c1 = c1.withBrightness(c1.getBrightness() * 0.5f);
        auto c2 = findColour(outlineColour).withRotatedHue((float) w / 15000.0f);
        if (isMouseOverOrDragging())
        {
            c1 = c1.withBrightness(c1.getBrightness() * 1.2f);
            c2 = c2.withBrightness(c2.getBrightness() * 1.25f);
        }
        // Hover and focus multiply: with both, the edge has 0.5 * 1.2 * 1.4 = 0.84 of the look's
        // brightness.
        if (hasKeyboardFocus(true))
        {
            c2 = c2.withBrightness(c2.getBrightness() * 1.5f);
            c1 = c1.withBrightness(c1.getBrightness() * 1.4f);
        }
        g.setGradientFill(juce::ColourGradient(c1, 0.0f, 0.0f, c2, 0.0f, (float) h, false));
        // Half a pixel of inset keeps the one-pixel line inside the bounds.
        g.drawRoundedRectangle(0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, r, 1.0f);
    }
}
