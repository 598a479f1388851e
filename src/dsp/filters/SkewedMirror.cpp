#include "dsp/filters/SkewedMirror.h"

// The model is the mirror cascade in its crossfaded blend; everything lives in MirrorSVF.cpp.
