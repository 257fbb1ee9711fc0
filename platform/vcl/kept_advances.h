// The glyphs of a plain line of printable ASCII placed from what is kept of
// the font instead of shaped anew: each character's glyph and advance, and
// each pair's adjustment (kerning), every one learnt once from Qt's text
// layout. A receive line is new at every read but made of the same few
// dozen characters; shaping it (script analysis, HarfBuzz, the line) costs
// more than drawing it.
//
// A pair is used only when Qt's layout of the pair gives the two glyphs of
// the characters alone with the second moved by a change of the first's
// advance; anything else (a ligature, a mark, a placement of the second
// glyph alone, another font for a character) leaves the line to the
// layout. What pairs cannot show, a substitution or an adjustment that
// looks at three or more characters, is caught by a check: the first line
// placed and one in CheckEvery after it are laid out too, and the first
// difference turns the placement off until the font changes.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QTextOption>
#include <array>
#include <climits>
#include <cstdint>
#include <string_view>

class KeptAdvances {
public:
    static constexpr int CheckEvery = 64;

    // Forgets what was learnt: the font, the text option or the width the
    // lines are laid out in changed.
    void Reset(const QFont& font, const QTextOption& option, int width);
    // Where a line's ink may reach, from the text line's top left: left,
    // above and below.
    struct Ink {
        qreal left = 0, top = 0, bottom = 0;
    };
    // The glyphs of the line that draw something (no spaces) and their
    // places, the height of its text line, as Qt's layout places them, and
    // their ink; false when the line needs the layout.
    bool Place(std::string_view text, QList<quint32>& indexes, QList<QPointF>& positions, qreal& height, Ink& ink);
    // Glyphs placed (of one line or of several), as a run to draw.
    QGlyphRun Run(const QList<quint32>& indexes, const QList<QPointF>& positions) const;
    // Whether the line just placed is to be laid out too and given to
    // Checked.
    bool CheckDue() const { return sinceCheck_ >= CheckEvery; }
    // The layout's glyphs and height for the line just placed; a difference
    // turns the placement off.
    void Checked(const QList<QGlyphRun>& laidOut, qreal laidOutHeight, const QList<quint32>& indexes,
                 const QList<QPointF>& positions, qreal height);
    bool Off() const { return off_; }

    // A line laid out by Qt's text layout as the list lays its lines out:
    // its glyphs, its advance and the height of its text line.
    struct Laid {
        QList<QGlyphRun> runs;
        qreal advance = 0;
        qreal height = 0;
    };
    static Laid LayOutLine(const QString& text, const QFont& font, const QTextOption& option, int width);

private:
    static constexpr int First = 0x20, Last = 0x7e, Count = Last - First + 1;
    struct Glyph {
        std::uint32_t index = 0;
        qreal advance = 0;
        qreal inkLeft = 0, inkTop = 0, inkBottom = 0;  // from the glyph's origin
        bool inkless = false;                          // draws nothing (a space)
        enum : std::uint8_t { Unknown, Alone, Shaped } state = Unknown;
    };
    // What a pair does, in 64ths of a pixel (the unit of Qt's layout): the
    // adjustment of the first glyph's advance, or not yet laid out, or
    // shaped together (the layout places the line).
    static constexpr std::int16_t PairUnknown = INT16_MIN, PairShaped = INT16_MIN + 1;

    const Glyph& Learn(int c);
    bool LearnPair(int first, int second);
    Laid LayOut(const QString& text) const { return LayOutLine(text, font_, option_, width_); }

    QFont font_;
    QTextOption option_;
    int width_ = 0;
    std::array<Glyph, Count> glyphs_{};
    std::array<std::array<std::int16_t, Count>, Count> pairs_{};
    QRawFont rawFont_;  // valid once a character was learnt
    QGlyphRun::GlyphRunFlags flags_;
    qreal baseline_ = 0;
    qreal height_ = 0;
    bool off_ = false;
    // Lines placed since the last check; the first line after a Reset is
    // due at once.
    int sinceCheck_ = CheckEvery - 1;
};
