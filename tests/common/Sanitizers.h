#pragma once

// Which sanitizer runtime this test program was built with (OVLIN_SANITIZE), known at compile
// time. GCC says so with __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__, clang with __has_feature.
// The undefined-behaviour sanitizer has no such macro and needs none: it neither owns the
// allocator nor handles signals.

#if defined(__SANITIZE_ADDRESS__)
#define OVLIN_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVLIN_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define OVLIN_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVLIN_TEST_THREAD_SANITIZER 1
#endif
#endif

namespace ovlin::test
{
#if defined(OVLIN_TEST_ADDRESS_SANITIZER)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif

#if defined(OVLIN_TEST_THREAD_SANITIZER)
inline constexpr bool threadSanitized = true;
#else
inline constexpr bool threadSanitized = false;
#endif

// The runtime replaces the allocator and installs its own handlers for the fatal signals.
inline constexpr bool sanitized = addressSanitized || threadSanitized;

// Instrumented code runs several times slower (address and undefined-behaviour checks about 2-3
// times, thread checks 5-15 times): a bound on CPU time or wall time measured on the ordinary build
// is multiplied by this, so the bound still catches an order-of-magnitude regression there.
inline constexpr double slowdown = threadSanitized ? 15.0 : addressSanitized ? 4.0
                                                                             : 1.0;
} // namespace ovlin::test
