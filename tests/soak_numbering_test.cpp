// The soak's check of the receive list's numbering (bench/soak_numbering.h)
// where the window's message count wraps from 2147483647 to -2147483648:
// lines read through the window, and lists with a gap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/soak_numbering.h"
#include "tests/form_fixture.h"

namespace {
// A list of fixed lines.
class FixedLines : public TStrings {
public:
    explicit FixedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string Strings(int index) const override { return lines_[static_cast<std::size_t>(index)]; }
    void Add(std::string_view) override {}
    void Insert(int, std::string_view) override {}
    void Clear() override {}

private:
    std::vector<std::string> lines_;
};
}  // namespace

TEST(SoakNumberingTest, ReadsTheSignedNumberThatLeadsALine) {
    struct Case {
        const char* line;
        bool read;
        std::int32_t number;
    };
    const Case cases[] = {
        {"1 0.0000 HS CAN", true, 1},
        {"2147483647 0.5000 HS CAN", true, 2147483647},
        {"-2147483648 0.5000 HS CAN", true, -2147483647 - 1},
        {"-1 1.0000    AA", true, -1},
        {"2147483648 0.0000", false, 0},
        {"12", false, 0},
        {" 12 x", false, 0},
        {"x 1", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t number = 0;
        EXPECT_EQ(LeadingMessageNumber(c.line, number), c.read) << c.line;
        if (c.read) {
            EXPECT_EQ(number, c.number) << c.line;
        }
    }
}

TEST(SoakNumberingTest, CountsGapsAcrossTheWrap) {
    const FixedLines wrapped({"-2147483647 b", "-2147483648 b", "2147483647 a"});
    EXPECT_EQ(NumberingGaps(wrapped, 2147483646, -2147483647), 0);
    EXPECT_EQ(NumberingGaps(wrapped, 2147483645, -2147483647), 1);  // a line fewer than numbered
    EXPECT_EQ(NumberingGaps(wrapped, 2147483646, -2147483646), 2);  // and each line off by one
    const FixedLines skipped({"-2147483647 b", "2147483647 a", "2147483646 a"});
    EXPECT_EQ(NumberingGaps(skipped, 2147483645, -2147483647), 2);
    EXPECT_EQ(NumberingGaps(FixedLines({}), 5, 5), 0);
}

class SoakNumberingWindowTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        OpenDevice();
    }
};

// Reads through the window with the count started just below its wrap, at
// it and past it: the check finds no gap.
TEST_F(SoakNumberingWindowTest, ReadsAcrossTheCountsWrapHaveNoGap) {
    const std::pair<std::int32_t, int> starts[] = {
        {2147483647 - 2, 5}, {2147483647, 1}, {-2147483647 - 1, 3}, {-2, 4}, {0, 2}};
    for (const auto& [start, records] : starts) {
        SCOPED_TRACE(start);
        FormState::setMessageCount(*form, start);
        for (int i = 0; i < records; ++i) ASSERT_TRUE(sim->Queue(CanRecord(1, 0x100 + i, {}), 0.1 * i));
        form->cmdGetMessages->Click();
        const std::int32_t after = FormState::messageCount(*form);
        EXPECT_EQ(after, NumberAfter(start, records));
        ASSERT_EQ(form->lstMessages->Items().Count(), records);
        EXPECT_EQ(NumberingGaps(form->lstMessages->Items(), start, after), 0);
    }
}
