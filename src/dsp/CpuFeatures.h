#pragma once

// What the processor this runs on can do, asked once per process. Header-only: the DSP code and
// the look's pixel rows both choose their widest loops by it.
namespace ovlin::cpu
{
#if defined(__x86_64__) || defined(__i386__)
inline bool hasAvx2() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#else
inline bool hasAvx2() noexcept
{
    return false;
}
#endif
} // namespace ovlin::cpu
