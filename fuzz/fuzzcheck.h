#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run as a finding when a property does not hold. The message names
// the property only: inputs may hold passwords and salts, and libFuzzer keeps
// the offending input as a file anyway.
inline void fuzzRequire(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}
