#pragma once

// Waits and time bounds of the editor and graph tests, stretched under a sanitizer by the factor
// its instrumented code runs slower; in the ordinary build every figure is the one written.

#include "common/Sanitizers.h"

namespace ovlin::test
{
// A wait's deadline or a bound on elapsed time, in milliseconds.
constexpr int scaledMs(int ms)
{
    return (int) ((double) ms * slowdown);
}
} // namespace ovlin::test
