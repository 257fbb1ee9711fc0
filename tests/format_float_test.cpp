// FormatFloat and FormatFloatTo: the patterns, the time stamp's four places,
// and rounding by the exact value of the double with exact ties away from
// zero, checked against a slow exact reference over a table and a sweep.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/vcl/strings.h"
#include "tests/exact_rounding.h"

namespace {

std::string formatted(double value, int decimals) {
    char text[FormatFloatMaxChars];
    return std::string(text, FormatFloatTo(text, text + sizeof text, decimals, value));
}

}  // namespace

TEST(FormatFloatTest, FourDecimalsNoGrouping) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0000"},      {0.5, "0.5000"},        {1.25, "1.2500"},   {2.0, "2.0000"},
        {3.14159, "3.1416"},  {1234.5, "1234.5000"},  {-2.5, "-2.5000"},  {-0.00001, "0.0000"},
        {0.00005, "0.0001"},  {123456789.0, "123456789.0000"},
        // Exact ties (odd multiples of 1/32) round away from zero; 2.00005
        // lies just below halfway as a double and rounds down.
        {1.40625, "1.4063"},  {0.03125, "0.0313"},    {0.15625, "0.1563"}, {-1.40625, "-1.4063"},
        {-0.03125, "-0.0313"}, {0.09375, "0.0938"},   {2.00005, "2.0000"}, {-2.00005, "-2.0000"},
        {2147483648.03125, "2147483648.0313"},        {1099511627776.03125, "1099511627776.0313"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatFloat("0.0000", value), text) << value;
    EXPECT_EQ(FormatFloat("0.0000", 1e300).size(), 301u + 5u);
    EXPECT_THROW(FormatFloat("#,##0", 1.0), Exception);
    // The other patterns round the same way.
    const std::tuple<const char*, double, const char*> patterns[] = {
        {"0", 0.5, "1"},        {"0", 2.5, "3"},       {"0", -0.5, "-1"},     {"0", 99.5, "100"},
        {"0", -9.5, "-10"},     {"0", 0.49999999999999994, "0"},              {"0.0", 0.25, "0.3"},
        {"0.0", -0.25, "-0.3"}, {"0.0", 0.05, "0.1"},  {"0.0", 0.15, "0.1"},  {"0.00", 0.125, "0.13"},
        {"0.00", 1.005, "1.00"}};
    for (const auto& [pattern, value, text] : patterns)
        EXPECT_EQ(FormatFloat(pattern, value), text) << pattern << " " << value;
}


TEST(FormatFloatTest, DecimalSeparatorReplacesThePoint) {
    const char saved = DecimalSeparator;
    DecimalSeparator = ',';
    EXPECT_EQ(FormatFloat("0.0000", 1.40625), "1,4063");
    EXPECT_EQ(FormatFloat("0.0000", -1234567.5), "-1234567,5000");
    EXPECT_EQ(FormatFloat("0.0000", 1e20), "100000000000000000000,0000");
    EXPECT_EQ(FormatFloat("0", 2.5), "3");
    DecimalSeparator = saved;
}

// FormatFloatTo in less room than FormatFloatMaxChars: the text where it
// fits, "?" where it does not, and never a byte past the room, on the fast
// way (values below 2^32, up to nine places), the slow one and for NaN and
// the infinities.
TEST(FormatFloatTest, ShortRoomIsNeverOverrun) {
    const std::pair<double, int> cases[] = {
        {1.5, 4},           {0.0, 0},
        {-2.5, 9},          {4294967295.5, 9},
        {1e300, 4},         {5e9, 2},
        {-1.40625, 4},      {std::numeric_limits<double>::quiet_NaN(), 4},
        {std::numeric_limits<double>::infinity(), 4}, {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& [value, decimals] : cases) {
        const std::string whole = formatted(value, decimals);
        for (std::size_t room = 0; room <= whole.size() + 1; ++room) {
            SCOPED_TRACE(whole + " in room " + std::to_string(room));
            char buffer[FormatFloatMaxChars + 16];
            std::memset(buffer, '#', sizeof buffer);
            char* end = FormatFloatTo(buffer, buffer + room, decimals, value);
            ASSERT_GE(end, buffer);
            ASSERT_LE(end, buffer + room);
            const std::string text(buffer, end);
            if (room >= whole.size())
                EXPECT_EQ(text, whole);
            else
                EXPECT_EQ(text, room == 0 ? "" : "?");
            for (std::size_t i = room; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], '#') << "written past the room at " << i;
        }
    }
}

// AppendDecimal counts its digits against powers of ten: each count's first
// and last value and their neighbours, the ends of the range and a random
// sweep, against std::to_chars.
TEST(FormatFloatTest, AppendDecimalWritesEveryDigitCount) {
    std::vector<std::uint64_t> values = {0, std::numeric_limits<std::uint64_t>::max(),
                                         std::numeric_limits<std::uint64_t>::max() - 1};
    for (std::uint64_t power = 1, k = 0; k < 20; ++k, power *= 10)
        for (const std::uint64_t value : {power - 1, power, power + 1}) values.push_back(value);
    std::mt19937_64 random(19);
    for (int i = 0; i < 100000; ++i) values.push_back(random() >> (random() % 64));
    for (const std::uint64_t value : values) {
        char expected[24];
        const std::string reference(expected, std::to_chars(expected, expected + sizeof expected, value).ptr);
        char buffer[24];
        std::memset(buffer, '#', sizeof buffer);
        const char* end = AppendDecimal(buffer, value);
        ASSERT_EQ(std::string(static_cast<const char*>(buffer), end), reference);
        ASSERT_EQ(buffer[end - buffer], '#') << value << ": a byte written past the digits";
    }
}

// Every value the reference and the formatter disagree on would be a line of
// the receive list that shows a wrong last digit. The sweep takes the values
// where a short cut goes wrong first: the exact ties, the doubles next to
// them and next to each decimal halfway point, whole and half numbers, time
// stamps of every size, and doubles of any bit pattern.
TEST(FormatFloatTest, MatchesTheExactReferenceEverywhere) {
    std::mt19937_64 random(20261222);
    std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308,
                                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                  4294967295.99995, 4294967296.0, 4294967296.03125, 9007199254740991.0,
                                  9007199254740993.0, 1e15 + 0.5, 0.49999999999999994};
    auto withNeighbours = [&](double x) {
        double below = x, above = x;
        for (int i = 0; i < 3; ++i) {
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
            values.push_back(below);
            values.push_back(above);
        }
        values.push_back(x);
        values.push_back(-x);
    };
    for (int i = 0; i < 4000; ++i) {
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 40));
        const double whole = std::floor(std::ldexp(static_cast<double>(random() >> 11), -53) * scale);
        // An exact tie at four places, and the decimal halfway points at
        // four and at other counts of places.
        withNeighbours(whole + static_cast<double>(2 * (random() % 16) + 1) / 32.0);
        withNeighbours(whole + static_cast<double>(2 * (random() % 10000) + 1) / 20000.0);
        withNeighbours(whole + static_cast<double>(2 * (random() % 100) + 1) / 200.0);
        withNeighbours(whole + 0.5);
    }
    for (int i = 0; i < 20000; ++i) {
        // Time stamps from microseconds to centuries.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) *
                         std::ldexp(1.0, static_cast<int>(random() % 64) - 20));
        // Any finite double.
        const double any = std::bit_cast<double>(random());
        if (std::isfinite(any)) values.push_back(any);
    }

    int failures = 0;
    for (const int decimals : {4, 0, 1, 2, 3, 5, 9, 10, 20}) {
        for (const double value : values) {
            const std::string expected = ExactlyRounded(value, decimals);
            const std::string actual = formatted(value, decimals);
            if (actual != expected && ++failures <= 20)
                ADD_FAILURE() << decimals << " places of " << std::hexfloat << value << ": " << actual << ", not "
                              << expected;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << values.size() << " values at 9 counts of places";
}
