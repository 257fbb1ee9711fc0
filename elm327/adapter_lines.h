// What one line of the adapter says: a message it received (header form on
// J1850 and ISO, CAN form on CAN), one of its failure texts, or a line of
// its own (OK, SEARCHING..., BUS INIT: ...OK, its identity). Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace elm {

// The adapter's protocol numbers (ATSP n).
enum class Protocol : std::uint8_t {
    None = 0,          // not chosen yet (the library never uses automatic search)
    J1850Pwm = 1,      // 41.6 kbit/s: Ford SCP
    J1850Vpw = 2,      // 10.4 kbit/s
    Iso9141 = 3,       // ISO 9141-2, 5-baud init
    Kwp5Baud = 4,      // ISO 14230-4, 5-baud init
    KwpFast = 5,       // ISO 14230-4, fast init
    Can11At500k = 6,
    Can29At500k = 7,
    Can11At250k = 8,
    Can29At250k = 9,
};

constexpr bool IsCan(Protocol p) { return p >= Protocol::Can11At500k; }
constexpr bool IsExtendedCan(Protocol p) { return p == Protocol::Can29At500k || p == Protocol::Can29At250k; }
constexpr bool IsIso(Protocol p) { return p >= Protocol::Iso9141 && p <= Protocol::KwpFast; }
constexpr bool IsJ1850(Protocol p) { return p == Protocol::J1850Pwm || p == Protocol::J1850Vpw; }

// The check byte the adapter adds to a message (and shows after the data
// with headers on): the CRC of SAE J1850 on J1850, the byte sum on ISO.
std::uint8_t J1850Crc(const std::uint8_t* bytes, std::size_t count);
std::uint8_t IsoChecksum(const std::uint8_t* bytes, std::size_t count);

// The adapter's failure texts, and the line kinds the library tells apart.
enum class LineKind : std::uint8_t {
    Frame,            // a message (see Frame)
    Ok,               // "OK"
    Searching,        // "SEARCHING..."
    BusInitOk,        // "BUS INIT: ...OK" (or only "BUS INIT: ...": the rest follows)
    Identity,         // "ELM327 v1.5"
    NotUnderstood,    // "?"
    UnableToConnect,  // "UNABLE TO CONNECT"
    BusBusy,          // "BUS BUSY"
    BusError,         // "BUS ERROR"
    CanError,         // "CAN ERROR"
    DataError,        // "DATA ERROR"
    DamagedFrame,     // a message followed by "<DATA ERROR": its check byte is wrong
    RxError,          // "<RX ERROR" (alone or after a message)
    BufferFull,       // "BUFFER FULL"
    Stopped,          // "STOPPED"
    NoData,           // "NO DATA"
    BusInitError,     // "BUS INIT: ...ERROR"
    LowVoltageReset,  // "LV RESET": the supply dipped, the adapter restarts
    FeedbackError,    // "FB ERROR": what it sent did not come back on its bus wires
    CanReset,         // "ERR94": a fatal CAN error, its CAN system was reset
    InternalError,    // "ERRnn", any other of its internal errors
    ActivityAlert,    // "ACT ALERT": no bus activity, it goes to low power soon
    LowPowerAlert,    // "LP ALERT": it goes to low power now
    Unreadable,       // anything else
};

// A received message as the record carries it.
struct Frame {
    bool can = false;
    // CAN form.
    std::uint32_t id = 0;
    bool extended = false;
    // Header form: the three header bytes.
    std::uint8_t header[3] = {};
    std::uint8_t dataLength = 0;
    std::uint8_t data[8] = {};
};

struct ClassifiedLine {
    LineKind kind = LineKind::Unreadable;
    std::optional<Frame> frame;  // Frame; DamagedFrame when the bytes were readable
};

// What a line means on the current protocol (None: only the texts are
// known, any hexadecimal line is unreadable). A header-form line must carry
// three header bytes and the check byte: a check byte that does not match is
// a damaged frame, as the adapter's "<DATA ERROR" would say. A CAN line is
// the identifier (3 digits, or 8 on 29-bit protocols, with or without spaces
// between its bytes), the data length when the adapter shows it, and the
// data bytes. A message of more than 8 data bytes is unreadable.
ClassifiedLine ClassifyLine(std::string_view line, Protocol protocol);

// Upper case without spaces, as the adapter reads a command.
std::string Normalized(std::string_view text);

// The adapter's own name: a line that names an ELM327 (any letter case).
bool IsIdentity(std::string_view line);

}  // namespace elm
