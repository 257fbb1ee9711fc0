// Why the calling thread's last entry-point call failed, as its diagnostics
// lines said it: kept per thread, like errno, and handed to a caller that
// asks through qelzarGetLastReason, the one export beyond the 42.
#pragma once

#include <string>

namespace zarlib {

// Adds a diagnostics line to the calling thread's reason.
void RememberReason(const std::string& line);
// A new entry-point call begins on this thread: no reason yet.
void ForgetReason();
// The lines of the calling thread's last call, one per line (the first
// 4096 bytes of them); empty: none.
std::string LastReason();

}  // namespace zarlib
