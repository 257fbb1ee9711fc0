// The log of entry-point calls with their arguments and the record each
// one handed in, and the results forced for the next call of an entry
// point. Both belong to the control interface.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "library_common/device_kit.h"

namespace zarsim {

struct LoggedCall {
    const char* name;  // the entry point's own name, alive as long as the library
    std::uint8_t argCount = 0;
    std::array<std::int64_t, 9> args{};
    std::vector<std::uint8_t> data;
};

class CallLog {
public:
    // The log keeps the first Capacity calls after it was cleared; later
    // calls are answered but not kept.
    static constexpr std::size_t Capacity = 200000;

    // Off until the control interface takes over (zarsimReset), so that a
    // program run by hand keeps no log.
    void SetEnabled(bool on) {
        enabled_ = on;
        refresh();
    }
    bool Enabled() const { return enabled_; }
    // Whether calls are logged or a result is forced: read without the
    // simulator's lock by the calls that take it only then.
    std::atomic<bool> active{false};

    // A call as its caller made it, with the records it handed in, one
    // after the other.
    void Add(const zarlib::EntryCall& entry) {
        if (!enabled_ || calls_.size() >= Capacity) return;
        LoggedCall& call = calls_.emplace_back();
        call.name = entry.name;
        call.argCount = entry.argCount;
        call.args = entry.args;
        for (const zarlib::EntryCall::Bytes& record : entry.records)
            if (record.data && record.size) {
                const auto* bytes = static_cast<const std::uint8_t*>(record.data);
                call.data.insert(call.data.end(), bytes, bytes + record.size);
            }
    }
    const std::vector<LoggedCall>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }

    void Force(const char* name, std::int32_t result) {
        forced_[name] = result;
        refresh();
    }
    // True, with the result, if a result is forced for this call; the force
    // is then used up.
    bool TakeForced(const char* name, std::int32_t& result) {
        if (forced_.empty()) return false;
        auto it = forced_.find(std::string_view(name));
        if (it == forced_.end()) return false;
        result = it->second;
        forced_.erase(it);
        refresh();
        return true;
    }
    void ClearForced() {
        forced_.clear();
        refresh();
    }

private:
    void refresh() { active.store(enabled_ || !forced_.empty()); }

    bool enabled_ = false;
    std::vector<LoggedCall> calls_;
    std::map<std::string, std::int32_t, std::less<>> forced_;
};

}  // namespace zarsim
