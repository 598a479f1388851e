/*
 * Polls the shared ring of recent MIDI messages on a timer and draws them as a list with one
 * selectable row. Each poll resumes at the index the previous one returned, puts the new messages
 * at the top and cuts the list back to its limit. A click copies the row's message, so the
 * selection outlives the row.
 */
#include "parameters/MidiMonitor.h"

namespace
{
// The look's colour slots, when a look is installed.
constexpr int deepBackgroundColourId = 10034;
constexpr int textColourId = 10006;
} // namespace

MidiMonitor::MidiMonitor()
{
    startTimer(refreshIntervalMs);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

void MidiMonitor::refresh()
{
    juce::Array<juce::MidiMessage> arrived;
    nextIndex = recentMessages->readSince(nextIndex, arrived);
    if (arrived.isEmpty())
        return;

    // Each insert goes to the front, so the last one read ends up in row 0.
    for (const auto& message : arrived)
        messages.insert(0, message);

    if (messages.size() > maxMessages)
        messages.removeRange(maxMessages, messages.size() - maxMessages);

    repaint();
}

juce::Colour MidiMonitor::colourOr(int colourId, juce::Colour fallback) const
{
    // Asking a look for a colour it does not define is an error in JUCE; the monitor also works
    // without the program's look installed.
    if (isColourSpecified(colourId) || getLookAndFeel().isColourSpecified(colourId))
        return findColour(colourId);
    return fallback;
}

void MidiMonitor::paint(juce::Graphics& g)
{
    g.fillAll(colourOr(deepBackgroundColourId, juce::Colours::black));

    const auto textColour = colourOr(textColourId, juce::Colours::white);
    g.setFont(juce::Font(14.0f));

    const int width = getWidth();
    for (int row = 0; row < messages.size(); ++row)
    {
        const int y = row * rowHeight;
        if (y >= getHeight())
            break;

        const auto& message = messages.getReference(row);
        // Compared by bytes rather than by row, so the highlight moves down with its message, and
        // identical messages light up together. Sizes are compared first so that memcmp stays
        // inside both buffers.
        const bool selected = hasSelection && message.getRawDataSize() == selectedMessage.getRawDataSize() && std::memcmp(message.getRawData(), selectedMessage.getRawData(), (size_t) message.getRawDataSize()) == 0;

        if (selected)
        {
            g.setColour(juce::Colours::lightblue.withAlpha(0.25f));
            g.fillRect(0, y, width, rowHeight);
        }

        g.setColour(selected ? juce::Colours::lightblue : textColour);
        g.drawText(message.getDescription(), 4, y + 1, juce::jmax(0, width - 8), rowHeight - 2, juce::Justification::centredLeft, true);
    }
}

void MidiMonitor::mouseDown(const juce::MouseEvent& e)
{
    const int row = e.getMouseDownY() / rowHeight;
    // The sign is tested on the coordinate, because -5 / 22 truncates to row 0.
    if (e.getMouseDownY() < 0 || row >= messages.size())
        return;

    selectedMessage = messages[row];
    hasSelection = true;
    repaint();
}
