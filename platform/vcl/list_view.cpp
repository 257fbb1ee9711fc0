/*
 * Shows the lines of a ListModel as rows of one fixed height, with one contiguous selection,
 * copying and accessibility. Keys and mouse presses lead to SetCurrentRow, ExtendSelectionTo or
 * SelectAll, which change the shared current, anchor and selection rows, repaint and tell
 * assistive technologies. A reset of the model arrives in Reset, which drops those rows and the
 * registered accessible ones. Painting leaves selected, focused and empty rows to the style and
 * draws the others from glyphs kept since the last paint, placed by KeptAdvances or laid out by
 * Qt. The vertical bar's value is the top row, from which RowRect and RowAt derive positions.
 */
#include "platform/vcl/list_view.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "platform/vcl/list_model.h"

namespace {

// One line of the list to assistive technologies.
class ListRowAccessible : public QAccessibleInterface {
public:
    ListRowAccessible(ListView* view, int row) : view_(view), row_(row) {}

    // The row number is fixed when the object is made, so it stops being valid once the list is
    // shorter than that.
    bool isValid() const override { return view_ && row_ < view_->Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return view_ && t == QAccessible::Name ? view_->RowText(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // In screen coordinates, and the full row even when it is scrolled out of sight; state()
    // reports that case as offscreen.
    QRect rect() const override {
        if (!view_) return {};
        const QRect local = view_->RowRect(row_);
        return {view_->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!view_) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = view_->IsSelected(row_);
        s.focused = view_->hasFocus() && view_->CurrentRow() == row_;
        if (!view_->RowRect(row_).intersects(view_->viewport()->rect())) s.offscreen = true;
        if (!view_->isEnabled()) s.disabled = true;
        return s;
    }
    int row() const { return row_; }

private:
    // Turns null when the view is destroyed, so that a row asked afterwards answers as invalid and
    // does not reach a dead widget.
    QPointer<ListView> view_;
    int row_;
};

// The list to assistive technologies: a list whose children are its lines.
// Its name and description are the widget's (QWidget::setAccessibleName).
class ListViewAccessible : public QAccessibleWidget {
public:
    explicit ListViewAccessible(ListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }
    int childCount() const override { return view()->Count(); }
    QAccessibleInterface* child(int index) const override { return view()->AccessibleRow(index); }
    // The interface passed in may be of any kind, hence the cast; a row of another list fails the
    // comparison of parents.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const ListRowAccessible*>(child);
        return row && row->isValid() && row->parent() == this ? row->row() : -1;
    }
    // The point comes in screen coordinates, while RowAt expects the viewport's.
    QAccessibleInterface* childAt(int x, int y) const override {
        const int row = view()->RowAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row < 0 ? nullptr : view()->AccessibleRow(row);
    }
    QAccessibleInterface* focusChild() const override {
        if (!view()->hasFocus()) return nullptr;
        return view()->CurrentRow() < 0 ? nullptr : view()->AccessibleRow(view()->CurrentRow());
    }

private:
    ListView* view() const { return static_cast<ListView*>(widget()); }
};

// A scroll bar of the list that copies an image of itself while nothing it
// shows has changed. Qt's raster engine hands the tall fills and lines of a
// scroll bar to its thread pool and waits for them, so that a repaint of an
// unchanged bar (a repaint of the whole list, an expose) takes longer than
// the list's own lines. The image is Qt's scroll bar's own paint, taken
// once the bar has been painted in a new look (a paint cannot take it);
// the look is the bar's style option, its size, its style and whether its
// slider is down, and any event of the pointer, the focus, the palette or
// the style drops the image.
class ListScrollBar : public QScrollBar {
public:
    ListScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

protected:
    // The image is dropped before the base class handles the event, so a repaint caused by the
    // handling already paints the bar in full.
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::HoverEnter:
            case QEvent::HoverLeave:
            case QEvent::HoverMove:
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::StyleChange:
            case QEvent::PaletteChange:
            case QEvent::EnabledChange:
            case QEvent::ActivationChange:
            case QEvent::FocusIn:
            case QEvent::FocusOut: image_ = QPixmap(); break;
            default: break;
        }
        return QScrollBar::event(event);
    }
    void paintEvent(QPaintEvent* event) override {
        if (!taking_ && !image_.isNull() && Shows(image_, look_)) {
            QPainter painter(this);
            painter.drawPixmap(QPoint(0, 0), image_);
            return;
        }
        QScrollBar::paintEvent(event);
        // However many paints come before the queued call runs, one request is enough. Transient
        // bars, which the style shows and hides by itself, are not kept as images.
        if (taking_ || takePosted_ || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) return;
        takePosted_ = true;
        QMetaObject::invokeMethod(this, [this] { TakeImage(); }, Qt::QueuedConnection);
    }

private:
    struct Look {
        QStyleOptionSlider option;
        const QStyle* style = nullptr;
        bool sliderDown = false;
    };
    Look Current() {
        Look look;
        initStyleOption(&look.option);
        look.style = style();
        look.sliderDown = isSliderDown();
        return look;
    }
    // The size is covered by the option's rectangle. The pixel ratio is compared separately,
    // because after a move to a screen of another density the same logical size needs a different
    // number of pixels.
    bool Shows(const QPixmap& image, const Look& look) {
        const Look now = Current();
        const QStyleOptionSlider& a = now.option;
        const QStyleOptionSlider& b = look.option;
        return image.devicePixelRatio() == devicePixelRatioF() && now.style == look.style &&
               now.sliderDown == look.sliderDown && a.rect == b.rect && a.state == b.state &&
               a.direction == b.direction && a.palette == b.palette && a.minimum == b.minimum &&
               a.maximum == b.maximum && a.sliderPosition == b.sliderPosition && a.sliderValue == b.sliderValue &&
               a.singleStep == b.singleStep && a.pageStep == b.pageStep && a.orientation == b.orientation &&
               a.upsideDown == b.upsideDown && a.subControls == b.subControls &&
               a.activeSubControls == b.activeSubControls;
    }
    void TakeImage() {
        // Cleared before the early return, so that a bar hidden at this moment can ask again at
        // its next paint.
        takePosted_ = false;
        if (!isVisible() || size().isEmpty()) return;
        const qreal ratio = devicePixelRatioF();
        // In device pixels: a bar of 16 by 200 at a ratio of 1.5 gets an image of 24 by 300, which
        // is drawn back at 16 by 200.
        QPixmap image(size() * ratio);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        // render() comes back through paintEvent. The flag makes that paint the bar's real one,
        // not a copy of the old image, and keeps it from posting another request.
        taking_ = true;
        render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        taking_ = false;
        image_ = std::move(image);
        look_ = Current();
    }
    QPixmap image_;
    Look look_;
    bool taking_ = false;
    bool takePosted_ = false;
};

// Qt asks with a class name and an object; a null answer leaves the object to Qt's other ways of
// finding an interface.
QAccessibleInterface* accessibleListView(const QString& key, QObject* object) {
    if (key == QLatin1String("ListView"))
        if (auto* view = qobject_cast<ListView*>(object)) return new ListViewAccessible(view);
    return nullptr;
}

}  // namespace

ListView::ListView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A function-local static, so the factory is installed once however many lists are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&accessibleListView);
        return true;
    }();
    (void)factoryInstalled;
    setVerticalScrollBar(new ListScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new ListScrollBar(Qt::Horizontal, this));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Every pixel of the list is its own (the frame, the lines, the scroll
    // bars and the corner between them), but Qt cannot know it: a repaint
    // of a widget that is not opaque paints what lies behind it first, the
    // group box with its title measured again and the form. Filling its own
    // background makes the list opaque to Qt; the fill never shows.
    setAutoFillBackground(true);
    UpdateScrollBars();
}

ListView::~ListView() {
    // The model may be a child of the view, destroyed after it.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    // From here on Count() is 0, so whatever still asks the list during its destruction finds it
    // empty.
    model_ = nullptr;
    ForgetAccessibleRows();
}

// The model is followed, not owned. Null is allowed and shows an empty list.
void ListView::SetModel(ListModel* model) {
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        connect(model_, &QAbstractItemModel::modelReset, this, &ListView::Reset);
        // When destroyed is emitted the ListModel part of the object is already gone, so the
        // pointer has to be cleared before Reset calls Count().
        connect(model_, &QObject::destroyed, this, [this] {
            model_ = nullptr;
            Reset();
        });
    }
    Reset();
}

// A width of 0 or less makes the rows as wide as the viewport; a larger one can bring in the
// horizontal bar.
void ListView::SetRowWidth(int width) {
    rowWidth_ = std::max(0, width);
    UpdateScrollBars();
    viewport()->update();
}

int ListView::Count() const { return model_ ? model_->Count() : 0; }

int ListView::TopRow() const { return verticalScrollBar()->value(); }

// Whole rows only: with rows 16 pixels high, a viewport of 100 counts 6 and not the cut seventh,
// so that ScrollTo shows a row in full. The minimum of 1 covers a viewport lower than one row.
int ListView::RowsInView() const { return std::max(1, viewport()->height() / RowHeight); }

// Computed for any row number, also one out of sight or outside the list: with 10 as the top row,
// row 12 starts two row heights down and row 9 one row height above the viewport.
QRect ListView::RowRect(int row) const {
    const int width = std::max(rowWidth_, viewport()->width());
    return {-horizontalScrollBar()->value(), (row - TopRow()) * RowHeight, width, RowHeight};
}

int ListView::RowAt(QPoint point) const {
    // Tested first because integer division rounds toward zero: a point just above the viewport
    // would otherwise count as in the top row.
    if (point.y() < 0 || point.x() < -horizontalScrollBar()->value()) return -1;
    const int row = TopRow() + point.y() / RowHeight;
    if (!RowRect(row).contains(point)) return -1;
    return row < Count() ? row : -1;
}

// The result points into the model's storage without copying, so it must not be kept across a
// change of the model; Clear lets the same memory be filled again.
std::string_view ListView::ShownLine(int row) const {
    if (!model_ || row < 0 || row >= model_->Count()) return {};
    std::string_view line = model_->Line(row);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

QString ListView::RowText(int row) const {
    const std::string_view line = ShownLine(row);
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

// The model reports each batch of changes as a reset, so even a single added line ends the
// selection and the current row.
void ListView::Reset() {
    current_ = -1;
    selectionFirst_ = selectionLast_ = anchor_ = -1;
    UpdateScrollBars();
    viewport()->update();
    // Forgotten before the reorder event is sent, so that a client asking for rows in response
    // gets new interfaces.
    ForgetAccessibleRows();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

// The ranges depend on the line count, the viewport's size and the row width, so a change of any
// of these has to come through here.
void ListView::UpdateScrollBars() {
    const int count = Count();
    const int viewWidth = viewport()->width();
    if (count == 0) {
        verticalScrollBar()->setRange(0, 0);
        horizontalScrollBar()->setRange(0, 0);
        return;
    }
    // The vertical bar counts rows, as Qt's item views scroll by default.
    const int inView = RowsInView();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(inView);
    verticalScrollBar()->setRange(0, std::max(0, count - inView));
    const int width = rowWidth_ > 0 ? rowWidth_ : viewWidth;
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontalScrollBar()->setPageStep(viewWidth);
    // A row width of 500 in a viewport of 300 leaves 200 pixels to scroll; without a set width the
    // range is 0.
    horizontalScrollBar()->setRange(0, std::max(0, width - viewWidth));
}

void ListView::ScrollToTop() { verticalScrollBar()->setValue(0); }

// Moves no further than needed: with 10 on top and 6 rows in view, row 9 makes the top 9, row 16
// makes it 11, and rows 10 to 15 change nothing.
void ListView::ScrollTo(int row) {
    const int top = TopRow();
    if (row < top)
        verticalScrollBar()->setValue(row);
    else if (row >= top + RowsInView())
        verticalScrollBar()->setValue(row - RowsInView() + 1);
}

// Makes one row the current row, the anchor and the entire selection; -1 clears all three, and
// other numbers outside the list are ignored.
void ListView::SetCurrentRow(int row) {
    if (row < -1 || row >= Count()) return;
    // Being current is not enough to return here: after focusInEvent a row can have the focus
    // without being selected, and a click on it must still select it.
    if (row == current_ && row == selectionFirst_ && row == selectionLast_) return;
    current_ = row;
    anchor_ = selectionFirst_ = selectionLast_ = row;
    if (row >= 0) ScrollTo(row);
    viewport()->update();
    TellCurrentChanged();
}

// The anchor stays while the other end moves: from anchor 5, going to 8 selects 5 to 8, and going
// on to 3 selects 3 to 5.
void ListView::ExtendSelectionTo(int row) {
    if (row < 0 || row >= Count()) return;
    // With no anchor yet the selection starts at the row that has the focus, or at the target
    // itself when there is none.
    if (anchor_ < 0) anchor_ = current_ >= 0 ? current_ : row;
    current_ = row;
    selectionFirst_ = std::min(anchor_, row);
    selectionLast_ = std::max(anchor_, row);
    ScrollTo(row);
    viewport()->update();
    TellCurrentChanged();
    TellSelectionChanged();
}

void ListView::SelectAll() {
    const int count = Count();
    if (count == 0) return;
    // The current row stays where it is and becomes the anchor, so a later Shift with an arrow key
    // selects from there. The list does not scroll.
    if (current_ < 0) current_ = 0;
    anchor_ = current_;
    selectionFirst_ = 0;
    selectionLast_ = count - 1;
    viewport()->update();
    TellSelectionChanged();
}

// Both ends are included, and a last below first gives an empty text, which AllText relies on for
// an empty list (0 to -1).
QString ListView::RowsText(int first, int last) const {
    QString text;
    for (int row = first; row <= last; ++row) {
        if (row > first) text += QLatin1Char('\n');
        text += RowText(row);
    }
    return text;
}

// Without a selection the row that merely has the focus is taken, so Copy works right after
// tabbing into the list.
QString ListView::SelectedText() const {
    if (selectionFirst_ >= 0) return RowsText(selectionFirst_, selectionLast_);
    return current_ >= 0 ? RowText(current_) : QString();
}

QString ListView::AllText() const { return RowsText(0, Count() - 1); }

// Whether an entry is enabled is settled when the menu is built, but the text to copy is gathered
// when the entry is chosen.
QMenu* ListView::MakeContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction("Copy", this, [this] {
        // Tested again at the moment of choosing, since the model may have been reset while the
        // menu was open.
        if (current_ >= 0) QApplication::clipboard()->setText(SelectedText());
    });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(current_ >= 0);
    QAction* copyAll = menu->addAction("Copy All", this, [this] {
        if (Count() > 0) QApplication::clipboard()->setText(AllText());
    });
    copyAll->setEnabled(Count() > 0);
    menu->addSeparator();
    QAction* selectAll = menu->addAction("Select All", this, &ListView::SelectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setEnabled(Count() > 0);
    return menu;
}

void ListView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = MakeContextMenu();
    // popup() returns at once and the menu outlives this call, so it has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ListView::TellSelectionChanged() {
    if (!QAccessible::isActive()) return;
    // One event on the list stands for a change of many rows, where TellCurrentChanged names a
    // single row.
    QAccessibleEvent within(this, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&within);
}

void ListView::TellCurrentChanged() {
    if (!QAccessible::isActive() || current_ < 0) return;
    QAccessibleInterface* row = AccessibleRow(current_);
    if (!row) return;
    QAccessibleEvent selection(row, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
        QAccessibleEvent focus(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// Makes a row's interface when it is first asked for and returns the same one after that, until
// ForgetAccessibleRows.
QAccessibleInterface* ListView::AccessibleRow(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    const auto known = accessibleRows_.constFind(row);
    if (known != accessibleRows_.constEnd()) return QAccessible::accessibleInterface(*known);
    auto* made = new ListRowAccessible(const_cast<ListView*>(this), row);
    // Registering hands the interface over to Qt's accessibility cache. Only its id is kept here,
    // and ForgetAccessibleRows deletes through that id.
    accessibleRows_.insert(row, QAccessible::registerAccessibleInterface(made));
    return made;
}

void ListView::ForgetAccessibleRows() {
    for (const QAccessible::Id id : std::as_const(accessibleRows_)) QAccessible::deleteAccessibleInterface(id);
    accessibleRows_.clear();
}

// Draws the rows that touch the area to repaint and leaves the background to the viewport's own
// fill.
void ListView::paintEvent(QPaintEvent* event) {
    const int count = Count();
    if (count == 0) return;
    QPainter painter(viewport());
    // The options Qt's list view gives its items.
    QStyleOptionViewItem base;
    base.initFrom(this);
    // These states describe the widget as a whole and would mark each row; the focus is given back
    // below to the current row alone.
    base.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    base.font = font();
    const int iconSize = style()->pixelMetric(QStyle::PM_ListViewIconSize, nullptr, this);
    base.decorationSize = QSize(iconSize, iconSize);
    base.decorationPosition = QStyleOptionViewItem::Left;
    base.decorationAlignment = Qt::AlignCenter;
    base.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    base.textElideMode = Qt::ElideNone;
    base.showDecorationSelected = style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, this) != 0;
    base.locale = locale();
    base.locale.setNumberOptions(QLocale::OmitGroupSeparator);
    base.widget = this;
    base.features = QStyleOptionViewItem::HasDisplay;
    const bool enabled = isEnabled();
    if (enabled)
        base.state |= QStyle::State_Enabled;
    else
        base.state &= ~QStyle::State_Enabled;
    base.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
    const bool focus = hasFocus() || viewport()->hasFocus();

    const QRect area = event->rect();
    // Rows cut by the area's edge are included: with rows 16 high, an area from y 40 to 70 covers
    // the third to the fifth row in view.
    const int first = std::max(0, TopRow() + area.top() / RowHeight);
    const int last = std::min(count - 1, TopRow() + area.bottom() / RowHeight);
    // A plain line (neither selected nor with the focus) is its text alone,
    // drawn where the style's item would draw it but laid out once.
    QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
    // An enabled list in a window that is not active takes the inactive colours.
    if (group == QPalette::Normal && !(base.state & QStyle::State_Active)) group = QPalette::Inactive;
    const QColor textColor = base.palette.color(group, QPalette::Text);
    const int textMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(base.direction);
    textOption.setAlignment(QStyle::visualAlignment(base.direction, base.displayAlignment));
    // A line's layout depends on its text, the font, the direction and the
    // width it is laid out in: the lines of the last paint are kept for
    // this one only while the rest is unchanged.
    const int textWidth = std::max(rowWidth_, viewport()->width()) - 2 * textMargin;
    // The kept lines and the learnt glyphs go together: Run draws with the font KeptAdvances holds
    // now, so glyph indexes placed for an earlier font must not survive its Reset.
    if (base.font != shapedFont_ || base.direction != shapedDirection_ || textWidth != shapedWidth_) {
        shaped_.clear();
        shapedFont_ = base.font;
        shapedDirection_ = base.direction;
        shapedWidth_ = textWidth;
        if (!kept_) kept_ = std::make_unique<KeptAdvances>();
        kept_->Reset(shapedFont_, textOption, shapedWidth_);
    }
    // The plain lines whose ink stays inside their own row (a pixel from its
    // edges) need no clip: they are drawn together, in one run, at the end.
    QList<quint32> together;
    // Runs parallel to the glyph indexes gathered above, in viewport coordinates.
    QList<QPointF> places;
    std::vector<ShapedLine> painted;
    for (int row = first; row <= last; ++row) {
        const QRect rowRect = RowRect(row);
        const std::string_view text = ShownLine(row);
        const bool selected = IsSelected(row);
        // An empty text must also go this way, because TakeShapedLine cannot look one up.
        if (selected || (focus && row == current_) || text.empty()) {
            QStyleOptionViewItem option = base;
            option.rect = rowRect;
            // The model exists here, as a count above 0 comes only from one.
            option.index = model_->index(row, 0);
            if (selected) option.state |= QStyle::State_Selected;
            if (focus && row == current_) option.state |= QStyle::State_HasFocus;
            option.text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, this);
            continue;
        }
        const QRect textRect = rowRect.adjusted(textMargin, 0, -textMargin, 0);
        ShapedLine line = TakeShapedLine(text, textOption);
        // Centred as Qt's style centres an item's text: half the row less
        // half the text's height, each in whole pixels.
        const QPointF origin(textRect.left(), textRect.top() + textRect.height() / 2 - qRound(line.height) / 2);
        // The ink is measured from the text's left edge, which lies one margin inside the row:
        // with a margin of 3, ink may reach 2 pixels to the left and still be 1 inside.
        if (line.placed && line.ink.left >= 1 - textMargin && origin.y() + line.ink.top >= rowRect.top() + 1 &&
            origin.y() + line.ink.bottom <= rowRect.top() + RowHeight - 1) {
            // The same sums as drawGlyphRun(origin, run) makes of each place.
            together += line.placedGlyphs;
            for (const QPointF& place : std::as_const(line.placedPositions)) places.push_back(origin + place);
        } else {
            // Lines laid out by Qt and lines with ink near the row's edge are clipped to their
            // row; restoring lifts the clip before the next row.
            painter.save();
            painter.setClipRect(rowRect);
            painter.setPen(textColor);
            if (line.placed)
                painter.drawGlyphRun(origin, kept_->Run(line.placedGlyphs, line.placedPositions));
            // Empty for a placed line, since TakeShapedLine fills either these runs or the placed
            // lists.
            for (const QGlyphRun& glyphs : std::as_const(line.glyphs)) painter.drawGlyphRun(origin, glyphs);
            painter.restore();
        }
        painted.push_back(std::move(line));
    }
    if (!together.isEmpty()) {
        painter.setPen(textColor);
        // Drawn from the origin because each row's own offset is already in the places.
        painter.drawGlyphRun(QPointF(0, 0), kept_->Run(together, places));
    }
    // Only the plain lines of this paint are kept, so after a partial repaint the other rows are
    // shaped again when they are next drawn.
    shaped_ = std::move(painted);
}

// The text must not be empty: an entry already taken is marked by clearing its text, and an empty
// text would match it.
ListView::ShapedLine ListView::TakeShapedLine(std::string_view text, const QTextOption& option) {
    for (ShapedLine& known : shaped_)
        if (known.text == text) {
            // Taken once: a second row of the same text is laid out anew.
            ShapedLine line = std::move(known);
            known.text.clear();
            return line;
        }
    ShapedLine line;
    line.text = std::string(text);
    const bool placed = kept_->Place(text, line.placedGlyphs, line.placedPositions, line.height, line.ink);
    // When a check is due, the line is laid out as well and drawn from that layout, whatever the
    // comparison finds.
    if (placed && !kept_->CheckDue()) {
        line.placed = true;
        return line;
    }
    KeptAdvances::Laid laid = KeptAdvances::LayOutLine(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), shapedFont_, option, shapedWidth_);
    if (placed) kept_->Checked(laid.runs, laid.height, line.placedGlyphs, line.placedPositions, line.height);
    // Reached after a failed Place, which may have left part of the line here, and after a check;
    // in both cases the layout's runs are what gets drawn.
    line.placedGlyphs.clear();
    line.placedPositions.clear();
    line.glyphs = std::move(laid.runs);
    line.height = laid.height;
    return line;
}

void ListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The height decides how many rows fit and the width how far the list scrolls sideways.
    UpdateScrollBars();
}

// The vertical distance is in rows, not pixels, so the viewport is repainted whole; lines that
// stay in view keep their glyphs from the last paint.
void ListView::scrollContentsBy(int, int) { viewport()->update(); }

void ListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (current_ >= 0) QApplication::clipboard()->setText(SelectedText());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        event->accept();
        return;
    }
    const int count = Count();
    const int page = RowsInView();
    // Without a current row, the arrows, the page keys and Space start at row 0.
    int row = current_;
    switch (event->key()) {
        case Qt::Key_Up: row = current_ < 0 ? 0 : current_ - 1; break;
        case Qt::Key_Down: row = current_ < 0 ? 0 : current_ + 1; break;
        case Qt::Key_PageUp: row = current_ < 0 ? 0 : current_ - (page - 1); break;
        // A page is one row less than fits, so one row stays as overlap: with 6 in view, Page Down
        // goes from 10 to 15.
        case Qt::Key_PageDown: row = current_ < 0 ? 0 : current_ + (page - 1); break;
        case Qt::Key_Home: row = 0; break;
        case Qt::Key_End: row = count - 1; break;
        case Qt::Key_Space: row = current_ < 0 ? 0 : current_; break;
        case Qt::Key_Left:
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            event->accept();
            return;
        case Qt::Key_Right:
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            event->accept();
            return;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // Accepted even when the list is empty, so that the navigation keys do not pass on to the
    // parent widget.
    event->accept();
    if (count == 0) return;
    // Up from row 0 gives -1 and Down from the last row gives count; both are brought back to the
    // edge row.
    row = std::clamp(row, 0, count - 1);
    // Shift with Space does not extend: it selects the current row alone, as Space does.
    if (event->modifiers() & Qt::ShiftModifier && event->key() != Qt::Key_Space)
        ExtendSelectionTo(row);
    else
        SetCurrentRow(row);
}

void ListView::mousePressEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    // A press below the last line finds no row and leaves the selection as it is.
    if (row >= 0) {
        if (event->button() == Qt::LeftButton) {
            if (event->modifiers() & Qt::ShiftModifier)
                ExtendSelectionTo(row);
            else
                SetCurrentRow(row);
        } else if (event->button() == Qt::RightButton && !IsSelected(row)) {
            // A right click in the selection keeps it, for the context menu.
            SetCurrentRow(row);
        }
    }
    event->accept();
}

void ListView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        // A drag selects from the line it began on.
        const int row = RowAt(event->position().toPoint());
        // Moves within the current row are skipped, which saves repaints and events; outside the
        // rows the selection stays as it was.
        if (row >= 0 && row != current_) ExtendSelectionTo(row);
    }
    event->accept();
}

void ListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // As Qt's item views do: the first line takes the keyboard focus, not
    // yet selected, unless a click places it.
    if (current_ < 0 && Count() > 0 && event->reason() != Qt::MouseFocusReason) current_ = 0;
    // The focus mark is drawn only while the list has the focus, so gaining and losing it both
    // need a repaint.
    viewport()->update();
    // Assistive technologies are pointed at the row, not just the list, so that the line itself
    // can be read out.
    if (QAccessible::isActive() && current_ >= 0) {
        if (QAccessibleInterface* row = AccessibleRow(current_)) {
            QAccessibleEvent focus(row, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

void ListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
