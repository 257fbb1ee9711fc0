/*
 * Places a line by adding up the advances of its characters and the adjustments of its
 * neighbouring pairs, both learnt on first use from layouts of one and of two characters. Place
 * drives this: it calls Learn for a character, then LearnPair with the one before it, and gives
 * the line up at the first that cannot be placed. LearnPair judges a pair against the two kept
 * glyphs, so Learn must have accepted both first. Font, flags, baseline and height are shared by
 * all the glyphs. Reset comes before any Place, and Checked can turn the placement off until the
 * next Reset.
 */
#include "platform/vcl/kept_advances.h"

#include <QTextLayout>
#include <algorithm>
#include <cmath>

// Needed before the first Place: the pair table starts as zeros, which would read as a known
// adjustment of 0 and not as PairUnknown.
void KeptAdvances::Reset(const QFont& font, const QTextOption& option, int width) {
    font_ = font;
    option_ = option;
    width_ = width;
    glyphs_.fill(Glyph{});
    for (auto& row : pairs_) row.fill(PairUnknown);
    // While the raw font is invalid, the next character Learn accepts sets the shared font, flags,
    // baseline and height.
    rawFont_ = QRawFont();
    off_ = false;
    // The first line placed raises this from 63 to 64, which is where CheckDue starts to answer
    // true.
    sinceCheck_ = CheckEvery - 1;
}

// Creates a single line, so text that the option would wrap onto a second one is not in the
// result.
KeptAdvances::Laid KeptAdvances::LayOutLine(const QString& text, const QFont& font, const QTextOption& option,
                                            int width) {
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    // Without its cache the layout drops the shaped glyphs at endLayout and
    // shapes the line again for glyphRuns: half the time of a new line.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    return {layout.glyphRuns(), line.horizontalAdvance(), line.height()};
}

// The character indexes the table unchecked and must lie in First to Last: 'A', 0x41, is slot 33.
const KeptAdvances::Glyph& KeptAdvances::Learn(int c) {
    Glyph& glyph = glyphs_[static_cast<std::size_t>(c - First)];
    if (glyph.state != Glyph::Unknown) return glyph;
    // Marked before the tests, so that each early return leaves the character to the layout and it
    // is not laid out again before a Reset.
    glyph.state = Glyph::Shaped;
    const Laid laid = LayOut(QString(QChar(static_cast<char16_t>(c))));
    if (laid.runs.size() != 1 || laid.runs[0].glyphIndexes().size() != 1) return glyph;
    const QGlyphRun& run = laid.runs[0];
    const QPointF place = run.positions()[0];
    // Place puts a glyph exactly at the sum of the advances before it, so one that the layout
    // itself shifts sideways would land wrong.
    if (place.x() != 0) return glyph;
    // The first character accepted sets the common values and later ones must equal them, since
    // placed glyphs are drawn as one run with one font and one baseline.
    if (!rawFont_.isValid()) {
        rawFont_ = run.rawFont();
        flags_ = run.flags();
        baseline_ = place.y();
        height_ = laid.height;
    } else if (!(run.rawFont() == rawFont_) || run.flags() != flags_ || place.y() != baseline_ ||
               laid.height != height_) {
        return glyph;
    }
    glyph.index = run.glyphIndexes()[0];
    glyph.advance = laid.advance;
    const QRectF ink = rawFont_.boundingRect(glyph.index);
    glyph.inkLeft = ink.left();
    glyph.inkTop = ink.top();
    glyph.inkBottom = ink.bottom();
    glyph.inkless = ink.isEmpty();
    glyph.state = Glyph::Alone;
    return glyph;
}

bool KeptAdvances::LearnPair(int first, int second) {
    std::int16_t& pair = pairs_[static_cast<std::size_t>(first - First)][static_cast<std::size_t>(second - First)];
    if (pair != PairUnknown) return pair != PairShaped;
    // As in Learn, a pair that fails a test below stays PairShaped and is not tried again.
    pair = PairShaped;
    const Glyph& a = glyphs_[static_cast<std::size_t>(first - First)];
    const Glyph& b = glyphs_[static_cast<std::size_t>(second - First)];
    const QChar text[2] = {QChar(static_cast<char16_t>(first)), QChar(static_cast<char16_t>(second))};
    const Laid laid = LayOut(QString(text, 2));
    if (laid.runs.size() != 1) return false;
    const QGlyphRun& run = laid.runs[0];
    if (run.glyphIndexes() != QList<quint32>{a.index, b.index} || !(run.rawFont() == rawFont_)) return false;
    const QPointF p0 = run.positions()[0], p1 = run.positions()[1];
    if (p0 != QPointF(0, baseline_) || p1.y() != baseline_) return false;
    // Kerning changes the first glyph's advance: the second glyph moves, and
    // the pair's advance with it by as much.
    const qreal adjustment = p1.x() - a.advance;
    // With advances 7 and 8 and the second glyph at 6.5, the adjustment is -0.5 and the pair must
    // be 14.5 wide; another width means the second advance changed as well.
    if (laid.advance != a.advance + adjustment + b.advance) return false;
    // An adjustment of -0.5 is kept as -32. Values that are not whole 64ths, or that would collide
    // with the two markers at the bottom of the range, are refused.
    const qreal units = adjustment * 64;
    if (units != std::trunc(units) || units <= PairShaped || units > INT16_MAX) return false;
    pair = static_cast<std::int16_t>(units);
    return true;
}

// On false the lists may hold the glyphs placed so far, while height and ink are untouched; the
// caller has to drop the lists.
bool KeptAdvances::Place(std::string_view text, QList<quint32>& indexes, QList<QPointF>& positions, qreal& height,
                         Ink& ink) {
    if (off_ || text.empty() || option_.textDirection() != Qt::LeftToRight) return false;
    indexes.clear();
    positions.clear();
    indexes.reserve(static_cast<qsizetype>(text.size()));
    positions.reserve(static_cast<qsizetype>(text.size()));
    qreal x = 0;
    int previous = -1;
    qreal left = 0, top = 0, bottom = 0;
    for (const char ch : text) {
        const int c = static_cast<unsigned char>(ch);
        // Each byte of a non-ASCII UTF-8 character is 0x80 or more, so one such character, or a
        // tab, sends the entire line to the layout.
        if (c < First || c > Last) return false;
        const Glyph& glyph = Learn(c);
        if (glyph.state != Glyph::Alone) return false;
        if (previous >= 0) {
            if (!LearnPair(previous, c)) return false;
            x += glyphs_[static_cast<std::size_t>(previous - First)].advance +
                 pairs_[static_cast<std::size_t>(previous - First)][static_cast<std::size_t>(c - First)] / 64.0;
        }
        // Set before spaces are skipped: a space draws nothing, but its advance and its pairs
        // still move what follows.
        previous = c;
        if (glyph.inkless) continue;
        left = std::min(left, x + glyph.inkLeft);
        top = std::min(top, glyph.inkTop);
        bottom = std::max(bottom, glyph.inkBottom);
        indexes.push_back(glyph.index);
        positions.push_back(QPointF(x, baseline_));
    }
    height = height_;
    ink.left = left;
    ink.top = baseline_ + top;
    ink.bottom = baseline_ + bottom;
    ++sinceCheck_;
    return true;
}

// Fits only glyphs placed since the last Reset, as it draws them with the present font and flags.
QGlyphRun KeptAdvances::Run(const QList<quint32>& indexes, const QList<QPointF>& positions) const {
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setFlags(flags_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    return run;
}

void KeptAdvances::Checked(const QList<QGlyphRun>& laidOut, qreal laidOutHeight, const QList<quint32>& indexes,
                           const QList<QPointF>& positions, qreal height) {
    sinceCheck_ = 0;
    // The layout may cut a line into several runs of one font: the glyphs
    // that draw something and their places are compared, not the runs.
    QList<quint32> laidIndexes;
    QList<QPointF> laidPositions;
    for (const QGlyphRun& run : laidOut) {
        if (!(run.rawFont() == rawFont_) || run.flags() != flags_) {
            off_ = true;
            return;
        }
        const QList<quint32> runIndexes = run.glyphIndexes();
        const QList<QPointF> runPositions = run.positions();
        for (qsizetype i = 0; i < runIndexes.size() && i < runPositions.size(); ++i) {
            // Place leaves out glyphs without ink; if they stayed in here, each line with a space
            // would count as different.
            if (rawFont_.boundingRect(runIndexes[i]).isEmpty()) continue;
            laidIndexes.push_back(runIndexes[i]);
            laidPositions.push_back(runPositions[i]);
        }
    }
    if (laidOutHeight != height || laidIndexes != indexes || laidPositions != positions) off_ = true;
}
