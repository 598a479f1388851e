#pragma once

#include "dsp/filters/MirrorSVF.h"

// Model 17: the mirror cascade crossfading from the cutoff section (cutoff at 20 Hz) to the
// mirror section (cutoff at the top of the axis) as the cutoff rises.
class SkewedMirror final : public MirrorCascade
{
public:
    SkewedMirror()
        : MirrorCascade(Blend::crossfaded)
    {
    }
};
