// The J1708 framing on its own: messages cut out of the bytes a serial line
// delivers, whole or in pieces, with and without the idle time between
// them; garbage counted as damaged runs and never delivered; and the
// checksum and the record of a message.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "j1708/bus_session.h"
#include "j1708/message_framer.h"
#include "j1708/port_setting.h"
#include "tests/j1708/stand_in_bus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using j1708::Framed;

Bytes message(Bytes midAndData) { return StandInBus::WithChecksum(std::move(midAndData)); }
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// What the framer makes of bursts fed in pieces of `piece` bytes, each
// burst ended by a quiet line: "M:" and the message in hex, or "D:" and the
// number of bytes skipped.
std::vector<std::string> frame(const std::vector<Bytes>& bursts, std::size_t piece) {
    j1708::MessageFramer framer;
    std::vector<Framed> out;
    for (const Bytes& burst : bursts) {
        for (std::size_t i = 0; i < burst.size(); i += piece)
            framer.Take(burst.data() + i, std::min(piece, burst.size() - i), out);
        framer.EndOfBurst(out);
    }
    EXPECT_EQ(framer.Waiting(), 0u);
    std::vector<std::string> texts;
    for (const Framed& f : out) {
        if (f.kind == Framed::Kind::Damaged) {
            texts.push_back("D:" + std::to_string(f.bytes.size()));
            continue;
        }
        texts.push_back("M:" + hex(f.bytes));
    }
    return texts;
}

const Bytes request = message({172, 0, 110});                // AC 00 6E E6
const Bytes engineSpeed = message({128, 190, 0x70, 0x17});    // 80 BE 70 17 3B
const Bytes roadSpeed = message({128, 84, 110});              // 80 54 6E BE
const Bytes longest = message({128, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});

struct FramingCase {
    const char* name;
    std::vector<Bytes> bursts;
    std::vector<std::string> expected;
};

void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

// However the bytes are cut into pieces (one at a time, as a low-latency
// line delivers them, or all at once, as a USB adapter's latency timer
// does), the same messages and damaged runs come out.
TEST_P(Framing, GivesTheSameMessagesAndDamagedRunsHoweverTheBytesArrive) {
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(frame(GetParam().bursts, piece), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, Framing,
    ::testing::Values(
        FramingCase{"OneMessage", {request}, {"M:AC006EE6"}},
        FramingCase{"EachInItsOwnBurst", {engineSpeed, roadSpeed}, {"M:80BE70173B", "M:80546EBE"}},
        // A USB adapter's latency hides the gap: the checksums cut them apart.
        FramingCase{"BackToBackInOneBurst", {join({engineSpeed, roadSpeed, request})},
                    {"M:80BE70173B", "M:80546EBE", "M:AC006EE6"}},
        // A checksum of 0 also reads as a message without it: the longer reading.
        FramingCase{"AChecksumOfZeroBackToBack", {join({Bytes{128, 100, 28, 0}, roadSpeed})},
                    {"M:80641C00", "M:80546EBE"}},
        FramingCase{"TheLongestMessage", {longest}, {"M:" + hex(longest)}},
        FramingCase{"NoiseBetweenMessages", {join({roadSpeed, {0x55, 0x55, 0x55}, request})},
                    {"M:80546EBE", "D:3", "M:AC006EE6"}},
        FramingCase{"NoiseBeforeTheFirst", {join({{0xFF}, engineSpeed})}, {"D:1", "M:80BE70173B"}},
        // A wrong checksum is a damaged frame; the next message is found again.
        FramingCase{"AWrongChecksum", {join({{128, 84, 110, 0xBF}, request})}, {"D:4", "M:AC006EE6"}},
        FramingCase{"HalfAMessageAtTheEndOfItsBurst", {Bytes{128, 190, 0x70}, roadSpeed}, {"D:3", "M:80546EBE"}},
        FramingCase{"NoiseAlone", {Bytes{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40}}, {"D:7"}},
        // 22 bytes that sum to 0 are no message: longer than the bus allows.
        FramingCase{"TooLongForTheBus", {message({128, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                  18, 19, 20})},
                    {"D:22"}},
        // A MID and a checksum alone carry nothing: not a message.
        FramingCase{"NoDataBytes", {Bytes{0x80, 0x80}}, {"D:2"}}),
    [](const ::testing::TestParamInfo<FramingCase>& param) { return std::string(param.param.name); });

// A line that never falls quiet (a busy bus behind a USB adapter) still
// delivers its messages as they come, not only at the end of the burst.
TEST(FramingWithoutIdle, DeliversMessagesBeforeTheBurstEnds) {
    j1708::MessageFramer framer;
    std::vector<Framed> out;
    Bytes flood;
    for (int i = 0; i < 100; ++i) flood.insert(flood.end(), roadSpeed.begin(), roadSpeed.end());
    framer.Take(flood.data(), flood.size(), out);
    EXPECT_GE(out.size(), 80u) << "all but the last 64 bytes' messages are told";
    EXPECT_LE(framer.Waiting(), 64u);
    framer.EndOfBurst(out);
    ASSERT_EQ(out.size(), 100u);
    for (const Framed& f : out) EXPECT_EQ(f.bytes, roadSpeed);
}

TEST(J1708Message, ChecksumAndRecord) {
    EXPECT_EQ(j1708::Checksum(request.data(), 3), 0xE6);
    EXPECT_TRUE(j1708::IsWholeMessage(request.data(), request.size()));
    EXPECT_FALSE(j1708::IsWholeMessage(request.data(), 3));

    const DeviceMessage received = j1708::RecordOf(engineSpeed, false);
    EXPECT_EQ(received.Network, NETID_J1708);
    EXPECT_EQ(received.StatusFlags, 0u);
    EXPECT_EQ(received.HeaderLength, 1);
    EXPECT_EQ(received.HeaderBytes[0], 128);
    ASSERT_EQ(received.DataLength, 3) << "the checksum is dropped";
    EXPECT_EQ(received.DataBytes[0], 190);
    EXPECT_EQ(received.DataBytes[2], 0x17);
    EXPECT_EQ(received.DataBytes[3], 0) << "nothing after the data";
    EXPECT_EQ(j1708::RecordOf(request, true).StatusFlags, StatusTransmitted);
}

TEST(J1708Settings, PortAndEcho) {
    std::string why;
    const auto defaults = j1708::ParsePortSetting("", why);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->path, "/dev/ttyUSB0");
    EXPECT_EQ(defaults->Baud(), 9600u);
    const auto given = j1708::ParsePortSetting("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:19200", why);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->path, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0");
    EXPECT_EQ(given->Baud(), 19200u);
    EXPECT_FALSE(j1708::ParsePortSetting("ttyUSB0", why));
    EXPECT_NE(why.find("ZARVO_J1708=\"ttyUSB0\""), std::string::npos) << why;

    const struct {
        const char* value;
        bool valid;
        j1708::EchoMode mode;
    } echoes[] = {{nullptr, true, j1708::EchoMode::Detect}, {"", true, j1708::EchoMode::Detect},
                  {"AUTO", true, j1708::EchoMode::Detect},  {"on", true, j1708::EchoMode::On},
                  {"1", true, j1708::EchoMode::On},         {"Off", true, j1708::EchoMode::Off},
                  {"0", true, j1708::EchoMode::Off},        {"sometimes", false, j1708::EchoMode::Detect}};
    for (const auto& e : echoes) {
        SCOPED_TRACE(e.value ? e.value : "(unset)");
        j1708::EchoMode mode = j1708::EchoMode::Detect;
        EXPECT_EQ(j1708::ParseEchoMode(e.value, mode), e.valid);
        if (e.valid) {
            EXPECT_EQ(mode, e.mode);
        }
    }
}

}  // namespace
