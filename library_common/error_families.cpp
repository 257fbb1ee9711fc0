#include "library_common/error_families.h"

#include "device/networks.h"

namespace zarlib {

bool SplitFamilyNumber(std::int32_t number, ErrorFamily family, std::uint8_t& code, std::uint8_t& network) {
    if ((number & FamilyMask) != static_cast<std::int32_t>(family)) return false;
    code = static_cast<std::uint8_t>((number >> 8) & 0xFF);
    network = static_cast<std::uint8_t>(number & 0xFF);
    return true;
}

std::string OnNetwork(std::uint8_t network, const std::string& text, const char* itself) {
    if (network == 0) return std::string(itself) + ": " + text;
    const char* name = NetworkName(network);
    return (*name ? std::string(name) : "Network " + std::to_string(network)) + ": " + text;
}

bool DescribeFamilyNumber(std::int32_t number, ErrorFamily family, std::span<const FamilyText> texts,
                          const char* itself, ErrorDescription& out) {
    std::uint8_t code = 0, network = 0;
    if (!SplitFamilyNumber(number, family, code, network)) return false;
    for (const FamilyText& t : texts)
        if (t.code == code) {
            out = {OnNetwork(network, t.shortText, itself), t.longText, t.severity, 0};
            return true;
        }
    return false;
}

}  // namespace zarlib
