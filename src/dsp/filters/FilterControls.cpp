/*
 * Builds the control descriptions that filter models share and turns a slope order and a filter
 * type into stage and mix numbers. FilterTopology's constructor takes rows from here, layoutStages
 * spreads a fractional order over up to eight stages, and the two mix functions pick output
 * weights. Each function works from its arguments alone and keeps no state.
 */
#include "dsp/filters/FilterControls.h"

namespace FilterControls
{
using Meta = FilterTopology::ParamMeta;

Meta cutoffRow()
{
    // The last two numbers are the default and the skew mid-point; relabelFilterParam leaves a
    // control linear when the mid-point is negative, as in driveRow.
    return Meta::fromRow("Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f, 2000.0f,
                         "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter.");
}

Meta resonanceRow()
{
    return Meta::fromRow("Res", "", 0.01f, 10.0f, 0.707f, 2.0f,
                         "Resonance\nEmphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate.");
}

Meta driveRow()
{
    return Meta::fromRow("Drive", "%", 0.0f, 100.0f, 0.0f, -1.0f,
                         "Drive\nAdds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit.");
}

Meta slopeRow()
{
    return Meta::fromRow("Slope", "dB", 12.0f, 96.0f, 12.0f, -1.0f,
                         "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.");
}

Meta shelfCutoffRow()
{
    return Meta::fromRow("Cutoff", "Hz", 20.0f, 20000.0f, 1000.0f, 2000.0f,
                         "Cutoff Frequency\nDetermines the center frequency of the shelving filter.");
}

Meta boostRow()
{
    return Meta::fromRow("Boost", "dB", -24.0f, 24.0f, 0.0f, 0.0f,
                         "Boost/Cut\nShelving boost or cut at the cutoff frequency.");
}

Meta shelfSlopeRow()
{
    // With mapCascadeSlope a shelf runs fewer stages as this rises: 12 dB gives 0.875 * 7 + 1 =
    // 7.125 stages, 96 dB gives 1.
    return Meta::fromRow("Slope", "dB", 12.0f, 96.0f, 12.0f, -1.0f,
                         "Slope\nControls the steepness of the shelving filter roll-off.");
}

FilterTopology::ControlSet normalSet(const Meta& third)
{
    return {cutoffRow(), resonanceRow(), third, slopeRow()};
}

FilterTopology::ControlSet shelfSet(const Meta& third)
{
    return {shelfCutoffRow(), boostRow(), third, shelfSlopeRow()};
}

StageLayout layoutStages(float stageOrder, const FilterMath::ButterworthQTable& table)
{
    constexpr int maxStages = FilterTopology::maxStages;
    StageLayout layout;
    // The finite test is needed because jlimit lets NaN through and converting NaN to int is
    // undefined; infinity also counts as order 1.
    const float a = juce::jlimit(0.001f, (float) maxStages, std::isfinite(stageOrder) ? stageOrder : 1.0f);
    const int b = (int) a;
    const float f = a - (float) b;
    const int c = std::min(b, maxStages - 1) + 1;

    layout.order = a;
    // Order 2.5 gives three stages weighted 1, 1 and 0.5. A fraction of 0.001 or less adds no
    // stage, yet order 0.001 still keeps one.
    layout.numActive = f > 0.001f ? c : std::max(b, 1);
    for (int k = 0; k < maxStages; ++k)
    {
        layout.weight[k] = k < b ? 1.0f : (k == b ? f : 0.0f);
        // Whole stages move from the b-section row to the (b + 1)-section row as f grows; the
        // partial stage and the unused ones take the largest Q of the (b + 1)-section row.
        layout.q[k] = table.crossfadedQ(a, k);
    }
    return layout;
}

MixWeights sevenTypeMix(int type)
{
    MixWeights w;
    switch (type)
    {
        case highPass:
            w.c3 = 1.0;
            break;
        case bandPass:
            w.c2 = 1.0;
            break;
        case notch:
            w.c1 = w.c3 = 1.0;
            break;
        case lowShelf:
            // With boost A = 2, the input plus (A - 1) times the low-pass gives gain 2 far below
            // the cutoff and 1 far above it.
            w.c0 = w.c4 = 1.0;
            break;
        case highShelf:
            w.c0 = w.c6 = 1.0;
            break;
        case peak:
            w.c0 = w.c5 = 1.0;
            break;
        default: // low-pass, and every type the table does not list
            w.c1 = 1.0;
            break;
    }
    return w;
}

MixWeights cascadeMix(int type)
{
    switch (type)
    {
        case morphLpBpHp:
            return {0.0, 0.5, 1.0, 0.5, 0.0, 0.0, 0.0};
        case morphLpNotchHp:
            return sevenTypeMix(notch);
        case morphLsPeakHs:
            // In saturatedStageMix the LP, the scaled BP and the HP sum to the input, so these
            // weights give gain A at every frequency.
            return {1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
        default:
            return sevenTypeMix(type);
    }
}
} // namespace FilterControls
