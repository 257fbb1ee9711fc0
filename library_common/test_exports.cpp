// Exports of every device library beyond the 42, for tests and benchmarks
// that drive a library through its entry points: what the queues of an
// open device counted and hold, and a smaller bound of its receive queue.
// The same in every library, under one prefix; compiled into each (a
// static library would drop them: nothing in it refers to them).
#include <cstdint>

#include "library_common/device_kit.h"
#include "library_common/export.h"

// The records lost of one kind (zarlib::Loss: 1 kernel, 2 queue full, 3 CAN
// FD skipped, 4 errors, 5 dropped by an adapter, 6 damaged) on a network
// since the device opened; -1 for a handle that is not open.
ZARLIB_EXPORT std::int64_t zarlibTotalLost(std::int32_t handle, std::int32_t loss, std::int32_t network) {
    return zarlib::TheLibrary().TotalLost(handle, loss, network);
}

// The received records waiting to be read; -1 for a handle that is not open.
ZARLIB_EXPORT std::int32_t zarlibQueuedCount(std::int32_t handle) { return zarlib::TheLibrary().QueuedCount(handle); }

// Bounds the device's receive queue at capacity records (at least 1); 1,
// or 0 for a handle that is not open. For the contract tests, which
// overfill it without a flood of a quarter of a million frames.
ZARLIB_EXPORT std::int32_t zarlibSetQueueCapacity(std::int32_t handle, std::int32_t capacity) {
    return zarlib::TheLibrary().SetQueueCapacity(handle, capacity);
}

// How the library names itself on stderr ("qelzar40 (NAME)"): a test
// that finds a library beside its program can tell which one it is.
ZARLIB_EXPORT const char* zarlibLibraryName() { return zarlib::TheLibrary().TheBackend().Name(); }
