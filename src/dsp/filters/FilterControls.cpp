#include "dsp/filters/FilterControls.h"

namespace FilterControls
{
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
            return {1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
        default:
            return sevenTypeMix(type);
    }
}
} // namespace FilterControls
