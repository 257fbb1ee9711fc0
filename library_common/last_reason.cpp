#include "library_common/last_reason.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library_common/export.h"

namespace zarlib {

namespace {
// Trivially destructible: a thread_local with a destructor would keep the
// library mapped after FreeLibrary for as long as the thread lives.
constexpr std::size_t ReasonRoom = 4096;
thread_local char reason[ReasonRoom];
thread_local std::size_t reasonLength = 0;
}  // namespace

void RememberReason(const std::string& line) {
    std::string text = reasonLength ? "\n" + line : line;
    const std::size_t n = std::min(text.size(), ReasonRoom - reasonLength);
    if (n == 0) return;
    if (reasonLength == 0) threadsWithReason.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(reason + reasonLength, text.data(), n);
    reasonLength += n;
}

void ForgetThisThreadsReason() {
    if (reasonLength == 0) return;
    reasonLength = 0;
    threadsWithReason.fetch_sub(1, std::memory_order_relaxed);
}

std::string LastReason() { return std::string(reason, reasonLength); }

}  // namespace zarlib

// Beyond the 42 entry points, and optional for a caller (another maker's
// library lacks it): the reason of the calling thread's last call of an
// entry point, the lines the library wrote on stderr for it. *length holds
// the buffer's size in bytes; the reason is copied into it, cut to fit and
// zero-terminated, and *length becomes the whole reason's length, so that a
// caller whose buffer was too small can ask again with a larger one. 1 when
// there is a reason; 0 when there is none or a pointer is null (nothing is
// written then but *length = 0 for no reason). Calling it leaves the reason
// as it is.
ZARLIB_EXPORT std::int32_t qelzarGetLastReason(char* text, std::int32_t* length) {
    if (!text || !length) return 0;
    const std::string current = zarlib::LastReason();
    if (current.empty()) {
        if (*length > 0) text[0] = '\0';
        *length = 0;
        return 0;
    }
    if (*length > 0) {
        const std::size_t n = std::min(current.size(), static_cast<std::size_t>(*length - 1));
        std::memcpy(text, current.data(), n);
        text[n] = '\0';
    }
    *length = static_cast<std::int32_t>(std::min<std::size_t>(current.size(), INT32_MAX));
    return 1;
}
