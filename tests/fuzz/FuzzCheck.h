#pragma once

#include <cstdio>
#include <cstdlib>

namespace koushin::fuzz {

// Run before aborting, e.g. to remove scratch files that atexit would never see.
inline void (*BeforeAbort)() = nullptr;

// A property failed: say which, and abort so libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "property failed: %s\n", what);
    if (BeforeAbort)
        BeforeAbort();
    std::abort();
}

inline void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

} // namespace koushin::fuzz
