// The invariant check of the fuzz targets: a violation names itself on
// standard error and ends the run as a crash, which libFuzzer reports with
// the input that caused it.
#pragma once

#include <cstdio>

#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            __builtin_trap();                                                                       \
        }                                                                                           \
    } while (0)
