#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovlin::look
{
// Blends n premultiplied pixels over n others, exactly as PixelARGB::blend does one by one. Runs of
// four opaque source pixels are copied and runs of four clear ones skipped (the same result).
void blendRow(juce::PixelARGB* out, const juce::PixelARGB* in, int n) noexcept;
} // namespace ovlin::look
