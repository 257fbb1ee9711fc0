// Why the calling thread's last entry-point call failed, as its diagnostics
// lines said it: kept per thread, like errno, and handed to a caller that
// asks through qelzarGetLastReason, the one export beyond the 42.
#pragma once

#include <atomic>
#include <string>

namespace zarlib {

// Adds a diagnostics line to the calling thread's reason.
void RememberReason(const std::string& line);
// The threads that hold a reason. Every entry point forgets the calling
// thread's reason first, the time stamp of each record too; a thread's
// variables in a library loaded at run time are reached through a call of
// the dynamic linker's, and while no thread holds a reason there is nothing
// to forget. A thread that ends holding one keeps it counted.
inline std::atomic<int> threadsWithReason{0};
void ForgetThisThreadsReason();
// A new entry-point call begins on this thread: no reason yet. (A thread
// that holds a reason counted it itself, so it sees its own count.)
inline void ForgetReason() {
    if (threadsWithReason.load(std::memory_order_relaxed) != 0) ForgetThisThreadsReason();
}
// The lines of the calling thread's last call, one per line (the first
// 4096 bytes of them); empty: none.
std::string LastReason();

}  // namespace zarlib
