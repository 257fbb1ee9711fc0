// The mark of a device library's exported entry point: C linkage and
// default visibility, in a library built with hidden visibility, so that
// the loader finds the entry point by its bare name and nothing else leaks.
#pragma once

#define ZARLIB_EXPORT extern "C" __attribute__((visibility("default")))
