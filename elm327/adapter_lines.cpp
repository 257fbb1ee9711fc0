#include "elm327/adapter_lines.h"

#include <array>
#include <cstddef>
#include <vector>

namespace elm {

// Starts from 0xFF and returns the complement, so leading zero bytes still change the result: a
// single 0x00 gives 0x3B, while no bytes at all give 0x00.
std::uint8_t J1850Crc(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint8_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return static_cast<std::uint8_t>(~crc);
}

// The sum is kept modulo 256: 0xF0 and 0x20 add up to 0x110 and give 0x10.
std::uint8_t IsoChecksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

// Drops spaces alone; tabs and other characters stay. Normalising twice changes nothing, so
// callers may pass text that is already normalised.
std::string Normalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ') continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

bool IsIdentity(std::string_view line) { return Normalized(line).find("ELM327") != std::string::npos; }

namespace {

// Accepts upper-case digits only, as ClassifyLine normalises the line first.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty string counts as not hexadecimal, which makes an empty line unreadable.
bool allHex(std::string_view digits) {
    for (char c : digits)
        if (hexValue(c) < 0) return false;
    return !digits.empty();
}

// The digits must have passed allHex: the -1 of a bad one would set all the bits. Eight digits
// fill the value; further ones would push the first out.
std::uint32_t hexNumber(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) value = (value << 4) | static_cast<std::uint32_t>(hexValue(c));
    return value;
}

// A header-form message: three header bytes, up to eight data bytes and the
// check byte. nullopt when the digits cannot be one.
std::optional<Frame> headerFrame(std::string_view digits, Protocol protocol, bool& checkOk) {
    if (digits.size() % 2 != 0) return std::nullopt;
    const std::size_t count = digits.size() / 2;
    // Three header bytes and the check byte make 4, eight data bytes more make 12. The limit also
    // keeps the loops below inside both arrays.
    if (count < 4 || count > 12) return std::nullopt;
    std::array<std::uint8_t, 12> bytes{};
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(hexNumber(digits.substr(2 * i, 2)));
    Frame frame;
    for (std::size_t i = 0; i < 3; ++i) frame.header[i] = bytes[i];
    frame.dataLength = static_cast<std::uint8_t>(count - 4);
    for (std::size_t i = 0; i < frame.dataLength; ++i) frame.data[i] = bytes[3 + i];
    // The check covers the header and the data, that is, all bytes but the last. A mismatch still
    // returns the frame and is told through checkOk.
    const std::uint8_t expected =
        IsJ1850(protocol) ? J1850Crc(bytes.data(), count - 1) : IsoChecksum(bytes.data(), count - 1);
    checkOk = bytes[count - 1] == expected;
    return frame;
}

// A CAN message: the identifier, the data length when shown, the data.
std::optional<Frame> canFrame(std::string_view digits, bool extended) {
    const std::size_t idDigits = extended ? 8 : 3;
    if (digits.size() < idDigits) return std::nullopt;
    Frame frame;
    frame.can = true;
    frame.extended = extended;
    frame.id = hexNumber(digits.substr(0, idDigits));
    // Eight digits can hold 32 bits, but an identifier has 29.
    if (extended && frame.id > 0x1FFFFFFF) return std::nullopt;
    std::string_view rest = digits.substr(idDigits);
    int shownLength = -1;
    // Data bytes take two digits each, so an odd rest must start with the length digit.
    // "7E83010203" leaves "3010203": length 3, then 01 02 03.
    if (rest.size() % 2 == 1) {  // the data length, one digit
        shownLength = hexValue(rest[0]);
        rest.remove_prefix(1);
    }
    const std::size_t count = rest.size() / 2;
    if (count > 8) return std::nullopt;
    // A shown length that differs from the bytes present means digits were lost or added, so the
    // line is not taken as a message.
    if (shownLength >= 0 && static_cast<std::size_t>(shownLength) != count) return std::nullopt;
    frame.dataLength = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) frame.data[i] = static_cast<std::uint8_t>(hexNumber(rest.substr(2 * i, 2)));
    return frame;
}

std::optional<Frame> frameOf(std::string_view digits, Protocol protocol, bool& checkOk) {
    checkOk = true;
    // Without a protocol the digits could be either form; this test must come first, as None would
    // otherwise fall through to the header form.
    if (protocol == Protocol::None || !allHex(digits)) return std::nullopt;
    if (IsCan(protocol)) return canFrame(digits, IsExtendedCan(protocol));
    return headerFrame(digits, protocol, checkOk);
}

// The size is compared first, since the subtraction would wrap around on a shorter text.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

ClassifiedLine ClassifyLine(std::string_view line, Protocol protocol) {
    const std::string text = Normalized(line);
    struct Known {
        const char* text;
        LineKind kind;
    };
    static constexpr Known known[] = {
        {"OK", LineKind::Ok},
        {"?", LineKind::NotUnderstood},
        {"UNABLETOCONNECT", LineKind::UnableToConnect},
        {"BUSBUSY", LineKind::BusBusy},
        {"BUSERROR", LineKind::BusError},
        {"CANERROR", LineKind::CanError},
        {"DATAERROR", LineKind::DataError},
        {"<DATAERROR", LineKind::DamagedFrame},
        {"<RXERROR", LineKind::RxError},
        {"BUFFERFULL", LineKind::BufferFull},
        {"STOPPED", LineKind::Stopped},
        {"NODATA", LineKind::NoData},
        {"LVRESET", LineKind::LowVoltageReset},
        {"FBERROR", LineKind::FeedbackError},
        {"ERR94", LineKind::CanReset},
        {"ACTALERT", LineKind::ActivityAlert},
        {"LPALERT", LineKind::LowPowerAlert},
    };
    ClassifiedLine result;
    for (const Known& k : known)
        if (text == k.text) {
            result.kind = k.kind;
            return result;
        }
    if (text.rfind("SEARCHING", 0) == 0) {
        result.kind = LineKind::Searching;
        return result;
    }
    if (text.rfind("BUSINIT", 0) == 0) {
        result.kind = text.find("ERROR") != std::string::npos ? LineKind::BusInitError : LineKind::BusInitOk;
        return result;
    }
    if (text.size() == 5 && text.rfind("ERR", 0) == 0 && text[3] >= '0' && text[3] <= '9' && text[4] >= '0' &&
        text[4] <= '9') {
        result.kind = LineKind::InternalError;
        return result;
    }
    if (IsIdentity(text)) {
        result.kind = LineKind::Identity;
        return result;
    }
    // A message the adapter marks after its bytes.
    for (const auto& [mark, kind] : {std::pair{std::string_view("<DATAERROR"), LineKind::DamagedFrame},
                                     std::pair{std::string_view("<RXERROR"), LineKind::RxError}}) {
        if (endsWith(text, mark)) {
            bool checkOk = true;
            result.kind = kind;
            result.frame = frameOf(std::string_view(text).substr(0, text.size() - mark.size()), protocol, checkOk);
            return result;
        }
    }
    bool checkOk = true;
    result.frame = frameOf(text, protocol, checkOk);
    if (!result.frame) return result;  // Unreadable
    result.kind = checkOk ? LineKind::Frame : LineKind::DamagedFrame;
    return result;
}

}  // namespace elm
