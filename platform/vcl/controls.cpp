#include "platform/vcl/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "platform/vcl/list_model.h"
#include "platform/vcl/list_view.h"
#include "platform/vcl/qt_text.h"

namespace {
QString qs(std::string_view text) { return QStringFromUtf8(text); }
std::string ss(const QString& text) { return Utf8FromQString(text); }
// Without a parent the widget gets none either, which makes it a top-level window in Qt.
QWidget* clientOf(TWinControl* parent) { return parent ? parent->ClientWidget() : nullptr; }

// Qt's line edit keeps at most 32767 characters and silently drops the rest
// of a longer text, whether set or pasted. The edit boxes of the framework
// have no length limit: what is typed is what the program reads.
void takeAnyLength(QLineEdit* edit) { edit->setMaxLength(std::numeric_limits<int>::max()); }

// The font every control inherits unless it sets its own: a narrow sans
// serif face that Debian ships (fonts-liberation), 11 pixels high. Its
// widths keep each label clear of its neighbour in the designed layout,
// "Messages Read: 20000" of the error count beside it among them.
QFont windowFont() {
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
}  // namespace

// --- TControl -----------------------------------------------------------------

TControl::TControl(TComponent* owner, TWinControl* parent, QWidget* widget)
    : TComponent(owner), parent_(parent), widget_(widget) {
    if (parent_) parent_->controls_.push_back(this);
}

TControl::~TControl() {
    if (parent_) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // This also deletes the Qt widgets inside it, ahead of the child controls that this control
    // owns, which are freed later in ~TComponent.
    delete widget_.data();
}

TWinControl::~TWinControl() {
    // Owned children are freed later, in ~TComponent, when controls_ no longer exists; a cleared
    // parent_ keeps ~TControl from touching it.
    for (TControl* child : controls_) child->parent_ = nullptr;
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }

QWidget* TControl::Widget() const { return widget_.data(); }

void TControl::SetName(const std::string& name) {
    TComponent::SetName(name);
    if (widget_) widget_->setObjectName(qs(name));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (widget_) widget_->setGeometry(left, top, width, height);
}

void TControl::SetEnabled(bool enabled) {
    if (widget_) widget_->setEnabled(enabled);
}
// Reports the effective state: a control inside a disabled group box reads false even if it was
// never disabled itself.
bool TControl::Enabled() const { return widget_ && widget_->isEnabled(); }

void TControl::SetFontHeight(int pixels) {
    if (!widget_) return;
    QFont font = widget_->font();
    font.setPixelSize(pixels);
    widget_->setFont(font);
    // A label's size was fitted to the old font, so it is fitted again; other controls keep their
    // bounds.
    if (auto* label = qobject_cast<QLabel*>(widget_.data())) label->adjustSize();
}

void TControl::SetFontColor(int red, int green, int blue) {
    if (!widget_) return;
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::WindowText, QColor(red, green, blue));
    palette.setColor(QPalette::Text, QColor(red, green, blue));
    widget_->setPalette(palette);
}

void TControl::SetAccessibleName(const std::string& name) {
    if (widget_) widget_->setAccessibleName(qs(name));
}

// --- TForm --------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner, nullptr, new QWidget(nullptr)) {
    Widget()->setFont(windowFont());
    // Closing only hides the window; the control still needs the widget until its own destructor
    // deletes it.
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) { Widget()->setWindowTitle(qs(caption)); }
std::string TForm::Caption() const { return ss(Widget()->windowTitle()); }

void TForm::SetDesignedPlace(int left, int top, int outerWidth, int outerHeight) {
    // The frame adds about 8 pixels across and 34 down to the client area.
    Widget()->resize(std::max(0, outerWidth - 8), std::max(0, outerHeight - 34));
    QRect outer(left, top, outerWidth, outerHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Bottom and right are pulled in first, top and left last, so a window larger than the
        // screen keeps its top-left corner visible. With rows 0 to 1079 available, a window 300
        // high at top 900 ends at 1199 and moves up to 780; one 1200 high at top 0 goes to -120
        // and then back to 0.
        if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
        if (outer.right() > available.right()) outer.moveRight(available.right());
        if (outer.top() < available.top()) outer.moveTop(available.top());
        if (outer.left() < available.left()) outer.moveLeft(available.left());
    }
    Widget()->move(outer.topLeft());
}

void TForm::Show() {
    Widget()->show();
}

void TForm::AfterConstruction() {
    ApplyTabOrder();
    DispatchEvent(OnCreate, this);
}

void TForm::BeforeDestruction() {
    // destroyed_ makes OnDestroy fire at most once, and it is set first so that a handler which
    // leads back here does not raise it again.
    if (destroyed_) return;
    destroyed_ = true;
    DispatchEvent(OnDestroy, this);
}

void TForm::ApplyTabOrder() {
    std::vector<QWidget*> chain;
    // Walks the controls depth first; the lambda receives itself as self because it cannot name
    // itself inside its own body. A group box adds only its children to the chain, while a page
    // control adds itself ahead of its pages' children, so the tab bar can take the focus.
    // Children with orders 2, 0 and -1 give the one with 0, then the one with 2.
    auto visit = [&](auto&& self, const TWinControl* container) -> void {
        std::vector<TControl*> children = container->Controls();
        // Sorting works on a copy, and it is stable, so equal tab orders keep the order in which
        // Controls lists them.
        std::stable_sort(children.begin(), children.end(), [](TControl* a, TControl* b) {
            return a->TabOrder() < b->TabOrder();
        });
        for (TControl* child : children) {
            // A negative order leaves out the control and, for a container, everything inside it.
            if (child->TabOrder() < 0) continue;
            const bool pageControl = dynamic_cast<TPageControl*>(child) != nullptr;
            if (auto* inner = dynamic_cast<TWinControl*>(child)) {
                if (pageControl) chain.push_back(child->Widget());
                self(self, inner);
            } else {
                chain.push_back(child->Widget());
            }
        }
    };
    visit(visit, this);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// --- simple controls ------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, parent, new QGroupBox(clientOf(parent))) {}
void TGroupBox::SetCaption(const std::string& caption) { static_cast<QGroupBox*>(Widget())->setTitle(qs(caption)); }
std::string TGroupBox::Caption() const { return ss(static_cast<QGroupBox*>(Widget())->title()); }

TLabel::TLabel(TComponent* owner, TWinControl* parent) : TControl(owner, parent, new QLabel(clientOf(parent))) {
    auto* label = static_cast<QLabel*>(Widget());
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
}
void TLabel::SetCaption(const std::string& caption) {
    auto* label = static_cast<QLabel*>(Widget());
    label->setText(qs(caption));
    label->adjustSize();
}
std::string TLabel::Caption() const { return ss(static_cast<QLabel*>(Widget())->text()); }

TButton::TButton(TComponent* owner, TWinControl* parent) : TControl(owner, parent, new QPushButton(clientOf(parent))) {
    // The widget is also the connection's context, so the lambda with its captured this goes when
    // the widget is deleted.
    QObject::connect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, Widget(),
                     [this] { DispatchEvent(OnClick, this); });
}
void TButton::SetCaption(const std::string& caption) { static_cast<QPushButton*>(Widget())->setText(qs(caption)); }
std::string TButton::Caption() const { return ss(static_cast<QPushButton*>(Widget())->text()); }
void TButton::Click() { static_cast<QPushButton*>(Widget())->click(); }

TEdit::TEdit(TComponent* owner, TWinControl* parent) : TControl(owner, parent, new QLineEdit(clientOf(parent))) {
    takeAnyLength(static_cast<QLineEdit*>(Widget()));
}
void TEdit::SetText(const std::string& text) { static_cast<QLineEdit*>(Widget())->setText(qs(text)); }
std::string TEdit::Text() const { return ss(static_cast<QLineEdit*>(Widget())->text()); }

TCheckBox::TCheckBox(TComponent* owner, TWinControl* parent)
    : TControl(owner, parent, new QCheckBox(clientOf(parent))) {
    // The signal is toggled, not clicked: SetChecked from code raises OnClick too, but only when
    // the state changes.
    QObject::connect(static_cast<QCheckBox*>(Widget()), &QCheckBox::toggled, Widget(),
                     [this](bool) { DispatchEvent(OnClick, this); });
}
void TCheckBox::SetCaption(const std::string& caption) { static_cast<QCheckBox*>(Widget())->setText(qs(caption)); }
std::string TCheckBox::Caption() const { return ss(static_cast<QCheckBox*>(Widget())->text()); }
void TCheckBox::SetChecked(bool checked) { static_cast<QCheckBox*>(Widget())->setChecked(checked); }
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->isChecked(); }
void TCheckBox::Click() { static_cast<QCheckBox*>(Widget())->click(); }

// --- TComboBox ------------------------------------------------------------------

class TComboBox::Items_ : public TStrings {
public:
    explicit Items_(QComboBox* box) : box_(box) {}
    int Count() const override { return box_->count(); }
    std::string Strings(int index) const override { return ss(box_->itemText(index)); }
    void Add(std::string_view text) override { Insert(box_->count(), text); }
    void Insert(int index, std::string_view text) override {
        if (index < 0 || index > box_->count()) return;
        // Qt selects the first item put into an empty box; the selection and
        // the text stay as they were instead.
        const int selected = box_->currentIndex();
        const QString editText = box_->isEditable() ? box_->currentText() : QString();
        QSignalBlocker block(box_);
        box_->insertItem(index, qs(text));
        if (selected < 0) {
            // Unselecting empties an editable box's field, so the saved text is put back after it.
            // With "abc" typed and no entry selected, an insertion leaves index -1 and "abc".
            box_->setCurrentIndex(-1);
            if (box_->isEditable()) box_->setEditText(editText);
        }
    }
    void Clear() override {
        QSignalBlocker block(box_);
        // clear() empties the edit field along with the entries, so the text is saved first; the
        // selection becomes -1.
        const QString editText = box_->isEditable() ? box_->currentText() : QString();
        box_->clear();
        if (box_->isEditable()) box_->setEditText(editText);
    }

private:
    QComboBox* box_;
};

TComboBox::TComboBox(TComponent* owner, TWinControl* parent, TComboBoxStyle style)
    : TControl(owner, parent, new QComboBox(clientOf(parent))) {
    box_ = static_cast<QComboBox*>(Widget());
    items_ = new Items_(box_);
    if (style == TComboBoxStyle::csDropDown) {
        box_->setEditable(true);
        box_->setInsertPolicy(QComboBox::NoInsert);
        box_->setCompleter(nullptr);
        takeAnyLength(box_->lineEdit());
        // Typing selects the entry with exactly that text, or none, as the
        // platform's editable combo box does; the typed text stays.
        QObject::connect(box_->lineEdit(), &QLineEdit::textEdited, box_, [this](const QString& text) {
            // The match is exact and case-sensitive: with entries "1" and "12", typing "12"
            // selects index 0 after the first key and index 1 after the second; a further "3"
            // gives -1.
            const int match = box_->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
            if (match == box_->currentIndex()) return;
            QLineEdit* edit = box_->lineEdit();
            // setCurrentIndex and setEditText rewrite the field and move the cursor to its end,
            // which would disturb typing in the middle of a text.
            const int cursor = edit->cursorPosition();
            QSignalBlocker block(box_);
            box_->setCurrentIndex(match);
            // Index -1 empties the field, so what was typed is put back.
            if (match < 0) box_->setEditText(text);
            edit->setCursorPosition(cursor);
        });
    }
}

TComboBox::~TComboBox() { delete items_; }
TStrings& TComboBox::Items() { return *items_; }
int TComboBox::ItemIndex() const { return box_->currentIndex(); }
void TComboBox::SetItemIndex(int index) {
    // -1 is allowed and means no entry; other values out of range leave the box as it was.
    if (index < -1 || index >= box_->count()) return;
    box_->setCurrentIndex(index);
    if (index < 0 && box_->isEditable()) box_->setEditText(QString());
}
std::string TComboBox::Text() const { return ss(box_->currentText()); }
void TComboBox::SetText(const std::string& text) {
    if (box_->isEditable()) {
        box_->setEditText(qs(text));
    } else {
        // A fixed list can show only its own entries: a text that matches none leaves the
        // selection unchanged.
        const int match = box_->findText(qs(text), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (match >= 0) box_->setCurrentIndex(match);
    }
}

// --- TListBox -------------------------------------------------------------------

TListBox::TListBox(TComponent* owner, TWinControl* parent) : TControl(owner, parent, new ListView(clientOf(parent))) {
    view_ = static_cast<ListView*>(Widget());
    model_ = new ListModel(view_);
    items_ = new TListBoxStrings(model_);
    view_->SetModel(model_);
    // An emptied list box starts at its top again, whatever lines follow.
    QObject::connect(model_, &ListModel::emptied, view_, &ListView::ScrollToTop);
}

TListBox::~TListBox() { delete items_; }

void TListBox::SetItemWidthFor(const std::string& widestText) {
    // Measured in the view's present font, so the font has to be set first; a text 120 pixels wide
    // gives rows of 128.
    view_->SetRowWidth(QFontMetrics(view_->font()).horizontalAdvance(qs(widestText)) + 8);
}

// --- TPageControl / TTabSheet -----------------------------------------------------

TPageControl::TPageControl(TComponent* owner, TWinControl* parent)
    : TWinControl(owner, parent, new QTabWidget(clientOf(parent))) {
    tabs_ = static_cast<QTabWidget*>(Widget());
}
void TPageControl::SetTabPosition(TTabPosition position) {
    tabs_->setTabPosition(position == TTabPosition::tpLeft ? QTabWidget::West : QTabWidget::North);
}
void TPageControl::SetMultiLine(bool multiLine) { tabs_->setUsesScrollButtons(!multiLine); }
int TPageControl::ActivePageIndex() const { return tabs_->currentIndex(); }
void TPageControl::SetActivePageIndex(int index) {
    if (index >= 0 && index < tabs_->count()) tabs_->setCurrentIndex(index);
}

TTabSheet::TTabSheet(TComponent* owner, TPageControl* pageControl)
    : TWinControl(owner, pageControl, new QWidget(nullptr)), pageControl_(pageControl) {
    // addTab puts the page widget, made without a parent, under the tab widget. SetCaption needs
    // the page to be added already, because it finds the tab through PageIndex.
    pageControl_->Tabs()->addTab(Widget(), QString());
}
void TTabSheet::SetCaption(const std::string& caption) {
    pageControl_->Tabs()->setTabText(PageIndex(), qs(caption));
}
std::string TTabSheet::Caption() const { return ss(pageControl_->Tabs()->tabText(PageIndex())); }
// Looked up each time rather than stored, so it holds when tabs are added or removed; -1 if the
// page is not in the tab widget.
int TTabSheet::PageIndex() const { return pageControl_->Tabs()->indexOf(Widget()); }

// --- TTimer ---------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer) {
    timer_->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { DispatchEvent(OnTimer, this); });
}
TTimer::~TTimer() { delete timer_; }

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    // A timer enabled with an interval of 0 or less does not run, yet Enabled stays true; setting
    // a positive interval later starts it.
    if (enabled_ && interval_ > 0)
        timer_->start(interval_);
    else
        timer_->stop();
}
bool TTimer::Enabled() const { return enabled_; }
void TTimer::SetInterval(int milliseconds) {
    interval_ = milliseconds;
    // Reapplies the enabled state, so a running timer restarts its count with the new interval.
    SetEnabled(enabled_);
}
int TTimer::Interval() const { return interval_; }
