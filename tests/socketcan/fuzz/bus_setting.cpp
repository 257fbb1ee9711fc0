// ZARVO_BUS as the real-bus library parses it (the kit's list of CAN
// networks with their interfaces), on any bytes.
//
// The input is the variable's value. Invariants: a value that parses gives
// channels sorted by network, each a CAN network and an interface name the
// kernel can have, no network and no interface twice, and no sentence; the
// same channels written back as "network=interface" items parse to the same
// channels and serial number; a value that does not parse says why.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <net/if.h>

#include "fuzz/check.h"
#include "socketcan/bus_config.h"

namespace {

bool kernelName(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == ':' || c == '\0' || c == ' ' || (byte >= 9 && byte <= 13) || byte == 0xA0;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A block of exactly the input's length, so that a read past it is seen.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    const std::string_view text(copy.get(), size);

    std::vector<zarbus::Channel> channels;
    std::string error;
    const bool parsed = zarlib::ParseChannelList(text, channels, error);
    if (!parsed) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    FUZZ_CHECK(channels.size() <= std::size(zarlib::ChannelNetworks));
    std::string written;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const zarbus::Channel& c = channels[i];
        FUZZ_CHECK(zarlib::IsChannelNetwork(c.network));
        FUZZ_CHECK(kernelName(c.interface));
        FUZZ_CHECK(text.find(c.interface) != std::string_view::npos);
        if (i > 0) FUZZ_CHECK(channels[i - 1].network < c.network);
        for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(channels[j].interface != c.interface);
        written += (i ? "," : "") + std::to_string(c.network) + "=" + c.interface;
    }

    std::vector<zarbus::Channel> again;
    FUZZ_CHECK(zarlib::ParseChannelList(written, again, error));
    FUZZ_CHECK(again == channels);
    const std::int32_t serial = zarbus::SerialNumberOf(channels);
    FUZZ_CHECK(serial >= 100000 && serial <= 999999);
    FUZZ_CHECK(zarbus::SerialNumberOf(again) == serial);
    return 0;
}
