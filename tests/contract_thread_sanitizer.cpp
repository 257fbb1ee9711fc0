// The contract's thread cases under ThreadSanitizer, against the
// ThreadSanitizer build of a device library: no Qt and no GoogleTest, so
// that everything on the threads is instrumented. ThreadSanitizer fails the
// run on any data race; the cases fail it on a wrong answer or a thread
// that does not return.
#include <cstdio>

#include "tests/contract_threads.h"

int main() {
    contract::Library library;
    if (!library.Load(CONTRACT_LIBRARY)) {
        std::printf("FAILED: %s: %s\n", CONTRACT_LIBRARY, library.error.c_str());
        return 1;
    }
    const std::unique_ptr<contract::Peer> peer = contract::MakePeer(library);
    const int rounds = contract::LibraryFacts.sanitizerRaceRounds;
    int failures = 0;
    const struct {
        const char* name;
        std::string outcome;
    } cases[] = {
        {"two threads closing one handle", contract::CloseRacingClose(library, rounds)},
        {"a free racing a close", contract::FreeRacingClose(library, rounds)},
        {"two threads freeing one handle", contract::FreeRacingFree(library, rounds)},
        {"a close while other threads transmit, read and wait", contract::CloseWhileBusy(library, *peer, 5)},
    };
    for (const auto& c : cases) {
        // One line a case, as the VM's runner counts them: "ok - " or "not ok - ".
        std::printf("%s - %s%s\n", c.outcome.empty() ? "ok" : "not ok", c.name,
                    c.outcome.empty() ? "" : (": " + c.outcome).c_str());
        if (!c.outcome.empty()) ++failures;
    }
    return failures ? 1 : 0;
}
