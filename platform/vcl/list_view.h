// The view of TListBox: a scroll area that paints only the lines in sight.
// Every line is one row of the same height, so the place of any row is a
// multiplication and a change of the list costs the view the same whatever
// the number of lines: no layout per row, nothing kept per row. It looks as
// Qt's list view with uniform item sizes does, pixel for pixel (the selected
// line and the one with the focus drawn by the style's item-view item, the
// others as that item draws a plain text; a plain line of printable ASCII
// has its glyphs placed from what the view keeps of the font instead of
// being shaped, any other is laid out once while it stays in sight, and the
// plain lines of a paint are drawn together). One line is current; the
// selection is a range of lines around it: a click or a key of a list
// selects one line, Shift with a click or a key (or a drag) a range from
// where it began, Ctrl+A all. Ctrl+C copies the selected lines, one per line, and the context menu
// has "Copy", "Copy All" and "Select All". To assistive technologies it is
// a list whose children are its lines.
#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextOption>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/kept_advances.h"

class ListModel;

class ListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    // The lines shown; the view follows the model's resets.
    void SetModel(ListModel* model);
    ListModel* model() const { return model_; }
    // Every row is laid out this wide; 0 (the default) for the viewport's
    // width. A row is never narrower than the viewport.
    void SetRowWidth(int width);
    static constexpr int RowHeight = 13;

    int Count() const;
    // The row at a point of the viewport; -1 where there is none.
    int RowAt(QPoint point) const;
    // The row's place in the viewport (it may lie outside it).
    QRect RowRect(int row) const;
    int TopRow() const;
    // The row with the keyboard focus; -1 for none.
    int CurrentRow() const { return current_; }
    // The selected row when exactly one is selected; -1 for none or several.
    int SelectedRow() const { return selectionFirst_ == selectionLast_ ? selectionFirst_ : -1; }
    bool IsSelected(int row) const { return row >= 0 && row >= selectionFirst_ && row <= selectionLast_; }
    // The first and the last selected row; -1 for none.
    int SelectionFirst() const { return selectionFirst_; }
    int SelectionLast() const { return selectionLast_; }
    // Makes the row current and the only one selected, and scrolls it into
    // view; -1 clears both.
    void SetCurrentRow(int row);
    // Makes the row current and selects the rows from the selection's start
    // to it.
    void ExtendSelectionTo(int row);
    void SelectAll();
    // The selected lines as the view shows them, one per line (the current
    // line when none is selected); every line.
    QString SelectedText() const;
    QString AllText() const;
    // The context menu, its actions "Copy", "Copy All" and "Select All";
    // the caller owns it.
    class QMenu* MakeContextMenu();
    // The line as the view shows it: its own line break, if any, removed.
    QString RowText(int row) const;
    void ScrollToTop();

    // The accessible interface of a row, made on the first request and kept
    // until the list changes.
    QAccessibleInterface* AccessibleRow(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void Reset();
    void UpdateScrollBars();
    // Whole rows that fit into the viewport, at least 1.
    int RowsInView() const;
    void ScrollTo(int row);
    void ForgetAccessibleRows();
    void TellCurrentChanged();
    void TellSelectionChanged();
    // The text of the rows from first to last, one per line.
    QString RowsText(int first, int last) const;
    // A plain line laid out: its glyphs, placed as the item view's text
    // layout places them, and the height of its text line.
    struct ShapedLine {
        std::string text;
        QList<QGlyphRun> glyphs;
        qreal height = 0;
        // Placed from kept advances instead (glyphs empty): the glyphs that
        // draw something, their places, their ink.
        bool placed = false;
        QList<quint32> placedGlyphs;
        QList<QPointF> placedPositions;
        KeptAdvances::Ink ink;
    };
    // The plain line's glyphs, from the lines of the last paint when it was
    // among them: repainting the same lines (an expose, the focus, a click,
    // a scroll by a line) places or lays out only the new ones.
    ShapedLine TakeShapedLine(std::string_view text, const QTextOption& option);
    // The row's line without a line break of its own; empty outside the list.
    std::string_view ShownLine(int row) const;

    ListModel* model_ = nullptr;
    int rowWidth_ = 0;
    int current_ = -1;
    // The selection: the rows from selectionFirst_ to selectionLast_, or
    // none (-1); a range that Shift extends begins at anchor_.
    int selectionFirst_ = -1;
    int selectionLast_ = -1;
    int anchor_ = -1;
    mutable QHash<int, QAccessible::Id> accessibleRows_;
    // The plain lines of the last paint, at most a view's worth.
    std::vector<ShapedLine> shaped_;
    // A new plain line's glyphs placed without shaping it (made at the first
    // paint).
    std::unique_ptr<KeptAdvances> kept_;
    QFont shapedFont_;
    Qt::LayoutDirection shapedDirection_ = Qt::LeftToRight;
    int shapedWidth_ = -1;
};
