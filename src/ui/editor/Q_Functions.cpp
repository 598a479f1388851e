/*
 * Builds one of two popup menus whose item ids carry the choice itself, so a caller can subtract
 * the base id from the result instead of looking up a row.
 */
#include "ui/editor/Q_Functions.h"

namespace Q_Functions
{
juce::PopupMenu getMenu(int current, bool pitch)
{
    juce::PopupMenu menu;
    if (pitch)
    {
        struct Scale
        {
            const char* name;
            int mask;
        };
        // Bit n of a mask is the step n semitones above the root: 2741 = 1 + 4 + 16 + 32 + 128 +
        // 512 + 2048 holds steps 0, 2, 4, 5, 7, 9 and 11, with id 42741.
        static constexpr Scale scales[] = {{"none", 1}, {"semis", 4095}, {"major", 2741}, {"minor", 1453}, {"maj pent", 661}, {"min pent", 1193}, {"maj blue", 669}, {"min blue", 1257}, {"spanish", 1459}, {"gypsy", 2483}, {"mixolydian", 1717}, {"dorian", 1709}, {"phrygian", 1451}, {"locrian", 2773}, {"whole tone", 1365}, {"diminished", 2925}, {"half Dim", 1755}, {"Mel Minor Asc", 2733}};
        for (const auto& scale : scales)
            menu.addItem(firstScaleItemId + scale.mask, scale.name, true, current == scale.mask);
        return menu;
    }

    menu.addItem(firstBeatItemId, "none", true, current <= 0);
    const std::pair<int, const char*> feels[] = {{2, "dotted"}, {3, "straight"}, {4, "triplets"}, {5, "common"}, {6, "all ints"}};
    for (const auto& [feel, name] : feels)
        menu.addItem(firstBeatItemId + feel, name, true, current == feel);
    return menu;
}
} // namespace Q_Functions
