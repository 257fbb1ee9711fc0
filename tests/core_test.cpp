// The Qt-free core: hexadecimal text to number, the receive list's line for
// a record, and the record that "Transmit" builds from the transmit group.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/hex_text.h"
#include "core/message_line.h"
#include "core/transmit_record.h"
#include "tests/records.h"

namespace {

struct HexCase {
    std::string_view text;
    std::uint32_t expected;
};

// Written as string_view literals so that embedded zero bytes count.
using namespace std::string_view_literals;

const HexCase hexCases[] = {
    // Everyday values.
    {""sv, 0},
    {"5"sv, 0x5},
    {"12"sv, 0x12},
    {"B8"sv, 0xB8},
    {"b8"sv, 0xB8},
    {"1A2"sv, 0x1A2},
    {"0000007F"sv, 0x7F},
    {"1234ABCD"sv, 0x1234ABCD},
    {"FFFFFFFF"sv, 0xFFFFFFFF},
    {"80000000"sv, 0x80000000},
    {"7fffffff"sv, 0x7FFFFFFF},
    {"f"sv, 0xF},
    {"F"sv, 0xF},
    {"aBcD"sv, 0xABCD},
    {"0005"sv, 0x5},
    {"1FF"sv, 0x1FF},
    // Digits above the eighth from the right add nothing; from the
    // eleventh character on nothing is read at all.
    {"123456789"sv, 0x23456789},
    {"FF12345678"sv, 0x12345678},
    {"0123456789A"sv, 0x23456789},
    {"123456789ABCDEF"sv, 0x3456789A},
    {"ABCDEF0123"sv, 0xCDEF0123},
    {"1234567890ZZZZ"sv, 0x34567890},
    // Any other character holds its place and adds nothing.
    {" 5"sv, 0x05},
    {"5 "sv, 0x50},
    {"1 2"sv, 0x102},
    {"  "sv, 0},
    {"-1"sv, 0x01},
    {"+F"sv, 0x0F},
    {"-80000000"sv, 0x80000000},
    {"0x1F"sv, 0x01F},
    {"0X"sv, 0},
    {"1x2"sv, 0x102},
    {"1Fh"sv, 0x1F0},
    {"G"sv, 0},
    {"g1"sv, 0x01},
    {"/:@`"sv, 0},  // the neighbours of 0-9, A-F and a-f in ASCII
    {"1\0" "2"sv, 0x102},
    {"\xC3\xA9"sv, 0},             // é in UTF-8
    {"A\xC1"sv, 0xA0},             // high bytes whose low bits look like digits
    {"\xB1\xC6\xE6\xFF"sv, 0},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, 0},
    // Each character typed is one position, however many bytes it takes in
    // UTF-8; a byte that is not part of a valid UTF-8 character is one
    // position of its own.
    {"5\xC3\xA9"sv, 0x50},                         // 5é
    {"7\xE2\x82\xAC"sv, 0x70},                     // 7€
    {"9\xF0\x9F\x98\x80"sv, 0x90},                 // 9 and an emoji
    {"1\xC3\xA9" "2\xE2\x82\xAC" "3"sv, 0x10203},    // 1é2€3
    {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "12345"sv, 0x12345},   // ééééé12345: ten characters
    {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "123456"sv, 0x12345},  // the eleventh is not read
    {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC" "AB"sv,
     0x0A},  // nine euro signs and A; B, the eleventh, is not read
    {"5\xFF"sv, 0x50},              // a byte that is never UTF-8
    {"5\x80"sv, 0x50},              // a continuation byte alone
    {"5\xC3"sv, 0x50},              // a two-byte character cut short
    {"5\xE2\x82"sv, 0x500},         // a three-byte character cut short: two positions
    {"5\xC0\x80"sv, 0x500},         // an overlong form of NUL: two positions
    {"5\xED\xA0\x80"sv, 0x5000},    // a UTF-16 surrogate: three positions
    {"5\xF4\x90\x80\x80"sv, 0x50000},  // beyond U+10FFFF: four positions
    {"\xC3\xA9\xFF" "1"sv, 0x001},  // é, an invalid byte, 1
};

TEST(TransmissionHexTextToInt, ReadsEveryTextByTheRule) {
    for (const auto& c : hexCases) {
        SCOPED_TRACE(::testing::Message() << "text of " << c.text.size() << " bytes: \"" << std::string(c.text)
                                          << "\"");
        EXPECT_EQ(HexTextToInt(c.text), static_cast<int>(c.expected));
    }
}

std::string formatLine(std::int32_t number, double timeStamp, const DeviceMessage& message) {
    char line[MessageLineMaxChars];
    return std::string(line, FormatMessageLine(line, number, timeStamp, message));
}

}  // namespace

TEST(MessageLineTest, EdgeCasesOfTheLine) {
    DeviceMessage longData = CanRecord(1, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    longData.DataLength = 200;
    DeviceMessage longHeader = HeaderRecord(6, {0xA1, 0xA2, 0xA3, 0xA4}, {});
    longHeader.HeaderLength = 9;
    const std::pair<DeviceMessage, const char*> cases[] = {
        {CanRecord(1, 0, {}), "7 1.0000 HS CAN Arb ID : 0x00 DLC: 0 "},
        {CanRecord(4, 0x5, {0xFF}), "7 1.0000 LSFT CAN Arb ID : 0x05 DLC: 1  FF"},
        {CanRecord(1, 0x80000000u, {}, StatusExtendedId), "7 1.0000 HS CAN Arb ID : 0x80000000 Xtd DLC: 0 "},
        {CanRecord(2, 0x7DF, {1, 2}, StatusRemoteFrame), "7 1.0000 MS CAN Arb ID : 0x7DF DLC: 2 Remote Frame"},
        // On header-form networks the CAN flags change nothing, the
        // transmitted marker still shows.
        {HeaderRecord(8, {0x48}, {0x41}, StatusExtendedId | StatusRemoteFrame | StatusTransmitted),
         "7 1.0000 Transmit J1850 VPW  48  41"},
        {HeaderRecord(0, {0x01}, {}), "7 1.0000   01 "},
        {HeaderRecord(44, {}, {0x10, 0x20}), "7 1.0000    10 20"},
        {HeaderRecord(200, {}, {}), "7 1.0000   "},
        // Never a byte beyond the record.
        {longData, "7 1.0000 HS CAN Arb ID : 0x00 DLC: 200  01 02 03 04 05 06 07 08"},
        {longHeader, "7 1.0000 J1708  A1 A2 A3 A4 "},
    };
    for (const auto& [record, line] : cases) EXPECT_EQ(formatLine(7, 1.0, record), line);
    EXPECT_EQ(formatLine(-2147483647 - 1, 1234.5, CanRecord(3, 1, {})),
              "-2147483648 1234.5000 SW CAN Arb ID : 0x01 DLC: 0 ");
}

// The record "Transmit" builds, byte by byte: the status flags at 0, the
// header count at 31, the data count at 32, the identifier or the header
// bytes at 36, the data bytes at 40.
TEST(TransmitRecordTest, EachFormCarriesWhatItsNetworkUses) {
    struct Case {
        const char* what;
        TransmitFields fields;
        std::uint32_t flags;
        std::uint8_t headerCount;
        std::uint8_t dataCount;
        std::uint32_t at36;
    };
    auto fields = [](std::uint32_t network, int dataCount, const char* id, bool xtd, bool rtm, int headerCount) {
        TransmitFields f;
        f.network = network;
        f.dataCount = dataCount;
        static const char* const dataTexts[8] = {"1", "FF", "100", "abc", "", "zz", "7f", "123456789"};
        for (int i = 0; i < 8; ++i) f.dataBytes[i] = dataTexts[i];
        f.arbitrationId = id;
        f.extendedId = xtd;
        f.remoteFrame = rtm;
        f.headerCount = headerCount;
        static const char* const headerTexts[3] = {"68", "6a", "F1"};
        for (int i = 0; i < 3; ++i) f.headerBytes[i] = headerTexts[i];
        return f;
    };
    const std::uint8_t data[8] = {0x01, 0xFF, 0x00, 0xBC, 0x00, 0x00, 0x7F, 0x89};
    const Case cases[] = {
        {"HS CAN, extended", fields(1, 3, "7DF", true, false, 2), 0x04, 0, 3, 0x7DF},
        {"network 41, remote, nine digits", fields(41, 8, "1FFFFFFFF", false, true, 1), 0x08, 0, 8, 0xFFFFFFFF},
        {"LSFT CAN, both flags", fields(4, 0, "80000000", true, true, 3), 0x0C, 0, 0, 0x80000000},
        // Header form: no identifier, no CAN flags; three header bytes and
        // a fourth 0.
        {"J1850 VPW", fields(8, 2, "123", true, true, 3), 0, 3, 2, 0x00F16A68},
        {"network 40, one header byte", fields(40, 0, "", false, false, 1), 0, 1, 0, 0x00F16A68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordBytes record(BuildTransmitRecord(c.fields));
        EXPECT_EQ(record.U32(StatusFlagsAt), c.flags);
        EXPECT_EQ(record.U32(4), 0u);
        EXPECT_EQ(record[HeaderLengthAt], c.headerCount);
        EXPECT_EQ(record[DataLengthAt], c.dataCount);
        EXPECT_EQ(record.U32(IdentifierAt), c.at36);
        // All eight data bytes, whatever the count: the low eight bits of
        // each text.
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(record[DataAt + i], data[i]) << "data byte " << i;
        for (int i : {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34,
                      35, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63})
            EXPECT_EQ(record[static_cast<std::size_t>(i)], 0) << "reserved byte " << i;
    }
}
