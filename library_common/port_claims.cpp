/*
 * Keeps the claimed ports in one map guarded by one mutex: a path's presence is the claim, and its
 * value is the open device's serial number, or 0 until SetSerial gives one. Claim or ClaimToOpen
 * comes first, then SetSerial, and Release ends the claim.
 */
#include "library_common/port_claims.h"

#include <functional>

#include "library_common/device_kit.h"

namespace zarlib {

bool PortClaims::Claim(const std::string& path) {
    std::lock_guard<std::mutex> lock(lock_);
    // The test and the insertion are one step under the lock, so of two threads claiming a free
    // path together one gets false.
    return claimed_.emplace(path, 0).second;
}

bool PortClaims::ClaimToOpen(const std::string& path, const Backend& backend) {
    if (Claim(path)) return true;
    Diagnose(backend, "cannot open the device: " + path + " is open already (one device on a serial line at a time)");
    return false;
}

void PortClaims::SetSerial(const std::string& path, std::int32_t serial) {
    std::lock_guard<std::mutex> lock(lock_);
    claimed_[path] = serial;
}

void PortClaims::Release(const std::string& path) {
    std::lock_guard<std::mutex> lock(lock_);
    claimed_.erase(path);
}

bool PortClaims::Holds(const std::string& path) const {
    std::lock_guard<std::mutex> lock(lock_);
    return claimed_.count(path) != 0;
}

std::optional<std::string> PortClaims::OpenPort() const {
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& [path, serial] : claimed_)
        if (serial != 0) return path;
    return std::nullopt;
}

std::optional<std::int32_t> PortClaims::SerialOn(const std::string& path) const {
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = claimed_.find(path);
    if (it == claimed_.end()) return std::nullopt;
    return it->second;
}

std::uint32_t PortFingerprint(const std::string& text) {
    return static_cast<std::uint32_t>(std::hash<std::string>{}(text) & 0xFFFFFFFFu);
}

std::int32_t PortSerialNumber(const std::string& text) {
    // The remainder runs from 0 to 899999: a fingerprint of 1234567 leaves 334567 and gives
    // 434567.
    return static_cast<std::int32_t>(100000 + PortFingerprint(text) % 900000);
}

}  // namespace zarlib
