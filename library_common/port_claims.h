// The serial ports a library holds: one session on a line at a time (a
// second would read the first one's bytes or answer its commands). A port
// is claimed by an open device, with the serial number of the device on it,
// or for the moment of a find (serial number 0); a find reports the device
// open on a port without a word to its line, and no second device opens
// there. Also the fingerprint and the serial number a port's path gives,
// for a device that tells nothing of itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zarlib {

class Backend;

class PortClaims {
public:
    // False, leaving it as it is, when the port is claimed already.
    bool Claim(const std::string& path);
    // The serial number of the device now open on a claimed port.
    void SetSerial(const std::string& path, std::int32_t serial);
    void Release(const std::string& path);
    // Claim for a device being opened: false, said on stderr for the
    // backend, when the port is claimed already (one device on a serial line
    // at a time).
    bool ClaimToOpen(const std::string& path, const Backend& backend);
    // Whether the port is claimed, by an open device or a find.
    bool Holds(const std::string& path) const;
    // The port of an open device (one with its serial number set), if one is open.
    std::optional<std::string> OpenPort() const;
    // The serial number of the open device on the port; 0 for a port claimed
    // for a moment; nullopt for one not claimed.
    std::optional<std::int32_t> SerialOn(const std::string& path) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::int32_t> claimed_;
};

// A claim taken already, released when the scope ends (a find, an open
// device's life: declared before the session, it is released after the
// session has closed the line).
class PortClaim {
public:
    PortClaim(PortClaims& claims, std::string path) : claims_(claims), path_(std::move(path)) {}
    ~PortClaim() { claims_.Release(path_); }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    const std::string& Path() const { return path_; }

private:
    PortClaims& claims_;
    std::string path_;
};

// A 32-bit fingerprint of a text (a port's path, with what else tells the
// setting apart), for the found record's library data.
std::uint32_t PortFingerprint(const std::string& text);

// A serial number from 100000 to 999999 that the text (a port's path, with
// what the device says of itself, if anything) gives, the same every time.
std::int32_t PortSerialNumber(const std::string& text);

}  // namespace zarlib
