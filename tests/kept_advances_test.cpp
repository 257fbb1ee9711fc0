// The receive list's glyphs placed from kept advances: the same glyphs in
// the same places as Qt's text layout gives them, for every pair of
// printable characters and for receive lines, in the fonts a desktop may
// give the list; anything else left to the layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdint>
#include <string>
#include <vector>

#include "core/message_line.h"
#include "platform/vcl/kept_advances.h"
#include "tests/printable_pairs.h"

namespace {
// The list's text option for a left-to-right line.
QTextOption LineOption() {
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return option;
}

struct Laid {
    QList<quint32> indexes;
    QList<QPointF> positions;
    qreal height = 0;
};

// The line as Qt lays it out, without the glyphs that draw nothing (the
// spaces), as the list laid its lines out before.
Laid LayOut(const std::string& text, const QFont& font, int width) {
    const KeptAdvances::Laid line = KeptAdvances::LayOutLine(QString::fromStdString(text), font, LineOption(), width);
    Laid laid;
    laid.height = line.height;
    for (const QGlyphRun& run : line.runs) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            if (run.rawFont().boundingRect(indexes[i]).isEmpty()) continue;
            laid.indexes.push_back(indexes[i]);
            laid.positions.push_back(positions[i]);
        }
    }
    return laid;
}

// Every printable character followed by every printable character, and
// receive lines of both forms.
std::vector<std::string> TestLines() {
    std::vector<std::string> lines = PrintablePairLines(SIZE_MAX);
    DeviceMessage can{};
    can.Network = 1;
    can.ArbitrationId = 0x7E8;
    can.DataLength = 8;
    for (int i = 0; i < 8; ++i) can.DataBytes[i] = static_cast<std::uint8_t>(0x11 * i + 0x0F);
    DeviceMessage vpw{};
    vpw.Network = 5;
    vpw.HeaderLength = 3;
    vpw.HeaderBytes[0] = 0x68;
    vpw.HeaderBytes[1] = 0x6A;
    vpw.HeaderBytes[2] = 0xF1;
    vpw.DataLength = 2;
    vpw.DataBytes[0] = 0x01;
    vpw.DataBytes[1] = 0x0D;
    char text[MessageLineMaxChars];
    for (int number : {1, 42, 19999, 2147483647})
        for (const DeviceMessage* m : {&can, &vpw}) {
            char* end = FormatMessageLine(text, number, number * 0.0137, *m);
            lines.emplace_back(text, end);
        }
    return lines;
}
}  // namespace

TEST(KeptAdvancesTest, PlacesEveryPrintableLineAsQtsLayout) {
    QFont italic = QApplication::font();
    italic.setItalic(true);
    QFont serif(QStringLiteral("DejaVu Serif"), 11);
    QFont sans(QStringLiteral("Liberation Sans"));
    sans.setPixelSize(13);
    const std::vector<std::string> lines = TestLines();
    for (const QFont& font : {QApplication::font(), italic, serif, sans}) {
        SCOPED_TRACE(font.toString().toStdString());
        constexpr int width = 5000;
        KeptAdvances kept;
        kept.Reset(font, LineOption(), width);
        int placed = 0;
        for (const std::string& text : lines) {
            QList<quint32> indexes;
            QList<QPointF> positions;
            qreal height = 0;
            KeptAdvances::Ink ink;
            if (!kept.Place(text, indexes, positions, height, ink)) continue;
            ++placed;
            const Laid laid = LayOut(text, font, width);
            ASSERT_EQ(indexes, laid.indexes) << text;
            ASSERT_EQ(positions, laid.positions) << text;
            ASSERT_EQ(height, laid.height) << text;
        }
        // A ligature or a mark may leave some lines to the layout, not most.
        EXPECT_GT(placed, static_cast<int>(lines.size()) * 3 / 4);
        EXPECT_FALSE(kept.Off());
    }
}

TEST(KeptAdvancesTest, LeavesToTheLayoutWhatItCannotPlace) {
    KeptAdvances kept;
    kept.Reset(QApplication::font(), LineOption(), 1000);
    QList<quint32> indexes;
    QList<QPointF> positions;
    qreal height = 0;
    KeptAdvances::Ink ink;
    for (const char* text : {"", "tab\there", "caf\xc3\xa9", "line\n"})
        EXPECT_FALSE(kept.Place(text, indexes, positions, height, ink)) << text;
    QTextOption rightToLeft = LineOption();
    rightToLeft.setTextDirection(Qt::RightToLeft);
    kept.Reset(QApplication::font(), rightToLeft, 1000);
    EXPECT_FALSE(kept.Place("12 0.0100 HS CAN", indexes, positions, height, ink));
}

// The first line placed is checked against the layout, then one in
// CheckEvery; a difference turns the placement off until the next Reset.
TEST(KeptAdvancesTest, ADifferenceFoundByTheCheckTurnsThePlacementOff) {
    const QFont font = QApplication::font();
    KeptAdvances kept;
    kept.Reset(font, LineOption(), 1000);
    QList<quint32> indexes;
    QList<QPointF> positions;
    qreal height = 0;
    KeptAdvances::Ink ink;
    ASSERT_TRUE(kept.Place("1 0.0000 HS CAN", indexes, positions, height, ink));
    EXPECT_TRUE(kept.CheckDue());
    const KeptAdvances::Laid line = KeptAdvances::LayOutLine(QStringLiteral("1 0.0000 HS CAN"), font, LineOption(), 1000);
    kept.Checked(line.runs, line.height, indexes, positions, height);
    EXPECT_FALSE(kept.Off());
    int due = 0;
    for (int i = 1; i <= KeptAdvances::CheckEvery; ++i) {
        ASSERT_TRUE(kept.Place("2 0.0001 HS CAN", indexes, positions, height, ink));
        if (kept.CheckDue()) ++due;
    }
    EXPECT_EQ(due, 1);
    positions.front().rx() += 1.0 / 64;
    kept.Checked(line.runs, line.height, indexes, positions, height);
    EXPECT_TRUE(kept.Off());
    EXPECT_FALSE(kept.Place("3 0.0002 HS CAN", indexes, positions, height, ink));
    kept.Reset(font, LineOption(), 1000);
    EXPECT_TRUE(kept.Place("3 0.0002 HS CAN", indexes, positions, height, ink));
}
