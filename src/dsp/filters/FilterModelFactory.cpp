/*
 * Maps model numbers to filter objects, to a descriptive table and to the filter types a model
 * offers. The table, the switch in createFilterTopology and each model's isMorphFilter() state
 * related facts separately, so they must be kept in step when a model is added or renumbered.
 * Creating a model does not read the table.
 */
#include "dsp/filters/FilterModelFactory.h"

#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/LinearSVF.h"

// Each model's header joins here as the model lands (one line per model):
// clang-format off
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/UnifiedSVF.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/SallenKeyFilter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "dsp/filters/CombResonator.h"
#include "dsp/filters/AdvancedComb.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/ModernLadderFilter.h"
#include "dsp/filters/MetamorphFilter.h"
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/SkewedMirror.h"
#include "dsp/filters/MorphFilter.h"
// clang-format on

namespace
{
// Stands in for a model that is not built into this program: the same fallback as an unknown
// number, so scenes that name it still load and filter.
std::unique_ptr<FilterTopology> makeFallback(int /*modelNumber*/)
{
    return std::make_unique<CleanSVF>();
}
} // namespace

const std::array<FilterModelInfo, numFilterTopologies>& getFilterModelTable()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. Rows are found by position, so each has to sit at the index equal to its number:
    // MorphFilter, number 18, is the nineteenth row. The outer braces are std::array's own, the
    // inner pair its built-in array.
    static const std::array<FilterModelInfo, numFilterTopologies> table{{
        {cleanSVF, "CleanSVF", false},
        {saturatedSVF, "SaturatedSVF", false},
        {saturatedStageSVF, "SaturatedStageSVF", false},
        {unifiedSVF, "UnifiedSVF", false},
        {oberheimFilter, "OberheimFilter", false},
        {korg35Filter, "Korg35Filter", false},
        {biquadFilter, "BiquadFilter", false},
        {sallenKeyFilter, "SallenKeyFilter", false},
        {multiPeakFilter, "MultiPeakFilter", false},
        {combResonator, "CombResonator", false},
        {advancedComb, "AdvancedComb", false},
        {ladderFilter, "LadderFilter", false},
        {modernLadderFilter, "ModernLadderFilter", false},
        {linearSVF, "LinearSVF", false},
        {metamorphFilter, "MetamorphFilter", true},
        {formantFilter, "FormantFilter", false},
        {mirrorSVF, "MirrorSVF", false},
        {skewedMirror, "SkewedMirror", false},
        {morphFilter, "MorphFilter", true},
    }};
    return table;
}

// One line per model number, so each model joins by changing only its own line.
// clang-format off
std::unique_ptr<FilterTopology> createFilterTopology(int modelNumber)
{
    // Stored scenes name models by these numbers, so giving one to another class would make an old
    // scene load a different filter. Each call makes a separate object, owned by the caller
    // through the unique_ptr.
    switch (modelNumber)
    {
        case 0: return std::make_unique<CleanSVF>();
        case 1: return std::make_unique<SaturatedSVF>();
        case 2: return std::make_unique<SaturatedStageSVF>();
        case 3: return std::make_unique<UnifiedSVF>();
        case 4: return std::make_unique<OberheimFilter>();
        case 5: return std::make_unique<Korg35Filter>();
        case 6: return std::make_unique<BiquadFilter>();
        case 7: return std::make_unique<SallenKeyFilter>();
        case 8: return std::make_unique<MultiPeakFilter>();
        case 9: return std::make_unique<CombResonator>();
        case 10: return std::make_unique<AdvancedComb>();
        case 11: return std::make_unique<LadderFilter>();
        case 12: return std::make_unique<ModernLadderFilter>();
        case 13: return std::make_unique<LinearSVF>();
        case 14: return std::make_unique<MetamorphFilter>();
        case 15: return std::make_unique<FormantFilter>();
        case 16: return std::make_unique<MirrorSVF>();
        case 17: return std::make_unique<SkewedMirror>();
        case 18: return std::make_unique<MorphFilter>();
        // Catches values such as -1 or 19. The caller gets the same class as for number 0 and
        // never a null pointer, since make_unique throws when allocation fails.
        default: return std::make_unique<CleanSVF>();
    }
}
// clang-format on

juce::Array<FilterType> getOfferedFilterTypes(const FilterTopology& model)
{
    // Asks the object, not its number or the table's offersMorphTypes, so a CleanSVF made for an
    // unknown number is listed by what it is. Type 8 is in neither list.
    if (model.isMorphFilter())
        return {morphLpBpHp, morphLpNotchHp, morphLsPeakHs};

    return {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak};
}
