// The framework layer: error boxes for escaping exceptions, modal boxes that
// let timers run and show their text as it is, number conversion, edit
// boxes of any length, and the list box.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/list_model.h"
#include "platform/vcl/list_view.h"
#include "platform/vcl/qt_text.h"
#include "platform/vcl/strings.h"
#include "tests/form_fixture.h"
#include "tests/printable_pairs.h"

namespace {
class BareForm : public TForm {
public:
    explicit BareForm(TComponent* owner) : TForm(owner) {}
};

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = Application->SetMessageBoxPresenter(&boxes);
        form = new BareForm(nullptr);
    }
    void TearDown() override {
        TComponent::Free(form);
        Application->SetMessageBoxPresenter(previous);
    }
    BoxRecorder boxes;
    MessageBoxPresenter* previous = nullptr;
    BareForm* form = nullptr;
};
}  // namespace

TEST_F(FrameworkTest, ExceptionLeavingAHandlerIsShownAndTheNextClickWorks) {
    auto* button = new TButton(form, form);
    int clicks = 0;
    button->OnClick = [&](TObject*) {
        if (++clicks == 1) throw EConvertError("'abc' is not a valid integer value");
    };
    button->Click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "'abc' is not a valid integer value.");
    EXPECT_EQ(boxes.boxes[0].caption, Application->Title());
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK | MB_ICONSTOP);
    button->Click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(FrameworkTest, ModalBoxLetsTimerTicksThrough) {
    Application->SetMessageBoxPresenter(nullptr);  // the real Qt box
    auto* timer = new TTimer(form);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    timer->SetInterval(5);
    timer->SetEnabled(true);
    // Close the box once a few ticks have arrived while it is open.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (ticks >= 3)
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    closer.start(5);
    EXPECT_EQ(Application->MessageBox("waiting", "Zarvo", MB_OK | MB_ICONEXCLAMATION), IDOK);
    EXPECT_GE(ticks, 3);
}

TEST(StrToIntTest, AcceptsOnlyASignAndDecimalDigitsInRange) {
    const std::pair<const char*, int> good[] = {
        {"0", 0}, {"20000", 20000}, {"+5", 5}, {"-1", -1}, {"007", 7},
        {"2147483647", std::numeric_limits<int>::max()}, {"-2147483648", std::numeric_limits<int>::min()}};
    for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << text;

    for (const char* bad : {"", "abc", "N/A", " 5", "5 ", "+", "-", "0x10", "1e3", "12.5", "2147483648",
                            "-2147483649", "99999999999999999999", "5\xC3\xA9"}) {
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    }
    try {
        StrToInt("abc");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
}

TEST_F(FrameworkTest, MessageBoxShowsItsTextAsPlainCharacters) {
    Application->SetMessageBoxPresenter(nullptr);  // the real Qt box
    // A text that Qt would otherwise take for HTML: bold "1" and no tags.
    const std::string text = "'<b>1</b>' is not a valid integer value.";
    QString shownText;
    Qt::TextFormat shownFormat = Qt::AutoText;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
            shownFormat = box->textFormat();
            box->close();
        }
    });
    closer.start(5);
    Application->MessageBox(text, "Zarvo", MB_OK | MB_ICONSTOP);
    EXPECT_EQ(shownText.toStdString(), text);
    EXPECT_EQ(shownFormat, Qt::PlainText);
}

// A box with details (the reason a library gave): its text, caption and
// one OK button as before, the details as Qt's detailed text, plain text too.
TEST_F(FrameworkTest, MessageBoxDetailsAreTheQtBoxsDetailedText) {
    Application->SetMessageBoxPresenter(nullptr);  // the real Qt box
    const std::string details = "qelzar40 (simulated): <b>no</b> device\nsecond line";
    QString shownText, shownCaption, shownDetails;
    QMessageBox::StandardButtons buttons;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
            shownCaption = box->windowTitle();
            shownDetails = box->detailedText();
            buttons = box->standardButtons();
            box->close();
        }
    });
    closer.start(5);
    EXPECT_EQ(Application->MessageBox("No devices found", "Zarvo", MB_OK | MB_ICONEXCLAMATION, details), IDOK);
    EXPECT_EQ(shownText.toStdString(), "No devices found");
    EXPECT_EQ(shownCaption.toStdString(), "Zarvo");
    EXPECT_EQ(shownDetails.toStdString(), details);
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

// The quote of the conversion error stays readable in a message box: a long
// text is cut after 32 characters (never inside one), and control, format
// and line-separator characters show as U+FFFD.
TEST(StrToIntTest, ConversionErrorQuotesTheTextReadably) {
    const std::string more = "\xE2\x80\xA6";         // …
    const std::string hidden = "\xEF\xBF\xBD";       // U+FFFD
    const std::pair<std::string, std::string> cases[] = {
        {"12.5", "12.5"},
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::string(32, 'a') + more},
        {std::string(1 << 20, '9'), std::string(32, '9') + more},
        {std::string(31, 'a') + "\xC3\xA9\xC3\xA9", std::string(31, 'a') + "\xC3\xA9" + more},
        {std::string(31, 'a') + "\xF0\x9F\x98\x80" "b", std::string(31, 'a') + "\xF0\x9F\x98\x80" + more},
        {"\xC3\xA9\xE4\xB8\xAD\xEF\xBC\x91\xF0\x9F\x98\x80", "\xC3\xA9\xE4\xB8\xAD\xEF\xBC\x91\xF0\x9F\x98\x80"},
        {std::string("\t\r\n\0\x1B\x7F", 6), hidden + hidden + hidden + hidden + hidden + hidden},
        {"\xC2\x9B" "1", hidden + "1"},                          // a C1 control
        {"1\xE2\x80\xAE" "23", "1" + hidden + "23"},              // right-to-left override
        {"\xEF\xBB\xBF" "5", hidden + "5"},                       // byte order mark
        {"5\xE2\x80\xA8" "6", "5" + hidden + "6"},                // line separator
        {"5\xFF", "5" + hidden},                                  // no UTF-8 at all
    };
    for (const auto& [text, quoted] : cases) {
        SCOPED_TRACE(::testing::Message() << "text of " << text.size() << " bytes: " << text.substr(0, 40));
        try {
            StrToInt(text);
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + quoted + "' is not a valid integer value");
        }
    }
}

// Whatever is set or pasted into an edit box or an editable combo box is
// what the box holds: no length limit, no character dropped.
TEST_F(FrameworkTest, EditBoxesHoldAnyTextWhole) {
    auto* edit = new TEdit(form, form);
    auto* combo = new TComboBox(form, form, TComboBoxStyle::csDropDown);
    combo->Items().Add("HSCAN");
    struct Control {
        const char* name;
        std::function<void(const std::string&)> set;
        std::function<std::string()> text;
        QLineEdit* lineEdit;
    };
    const Control controls[] = {
        {"TEdit", [&](const std::string& t) { edit->SetText(t); }, [&] { return edit->Text(); },
         static_cast<QLineEdit*>(edit->Widget())},
        {"TComboBox", [&](const std::string& t) { combo->SetText(t); }, [&] { return combo->Text(); },
         static_cast<QComboBox*>(combo->Widget())->lineEdit()},
    };
    const std::pair<const char*, std::string> texts[] = {
        {"1 MB", std::string(1 << 20, '5')},
        {"32768 characters", std::string(32768, 'A')},
        {"a NUL inside", std::string("1\0" "2", 3)},
        {"a leading byte order mark", "\xEF\xBB\xBF" "12"},
        {"two-byte letters past 32767", std::string(40000, 'x') + "\xC3\xA9"},
    };
    for (const Control& control : controls) {
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(control.name) + ", " + name);
            control.set(text);
            std::string held = control.text();
            EXPECT_EQ(held.size(), text.size());
            EXPECT_TRUE(held == text) << "set: not held whole";

            // Pasted over what the box holds, as a user puts a long text in.
            control.set("");
            QApplication::clipboard()->setText(QStringFromUtf8(text));
            control.lineEdit->selectAll();
            control.lineEdit->paste();
            held = control.text();
            EXPECT_EQ(held.size(), text.size());
            EXPECT_TRUE(held == text) << "pasted: not held whole";
        }
    }
    // A text typed into the combo box that matches no entry selects none.
    EXPECT_EQ(combo->ItemIndex(), -1);
}

TEST_F(FrameworkTest, ListBoxTellsItsViewOncePerHandlerRun) {
    auto* list = new TListBox(form, form);
    auto* view = qobject_cast<ListView*>(list->Widget());
    ASSERT_NE(view, nullptr);
    int resets = 0, inserts = 0;
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });

    auto* button = new TButton(form, form);
    button->OnClick = [&](TObject*) {
        list->Items().Clear();
        for (int i = 0; i < 20000; ++i) list->Items().Insert(0, "line " + std::to_string(i));
    };
    button->Click();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 0);
    EXPECT_EQ(view->model()->rowCount(), 20000);
    EXPECT_EQ(list->Items().Strings(0), "line 19999");
    EXPECT_EQ(view->model()->index(19999, 0).data().toString().toStdString(), "line 0");
    // Out-of-range reads give nothing rather than a line that is not there.
    EXPECT_EQ(list->Items().Strings(20000), "");
    EXPECT_FALSE(view->model()->index(20000, 0).data().isValid());
}

// Lines added, inserted anywhere, written in place first and cleared in any
// order, of every length from a few characters to some eighty (the pool
// copies a line 16 bytes at a time): the list holds what a plain array
// would.
TEST_F(FrameworkTest, ListBoxInsertsAnywhere) {
    auto* list = new TListBox(form, form);
    std::vector<std::string> expected;
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::string text =
            "line " + std::to_string(step) + std::string(static_cast<std::size_t>(step % 75), static_cast<char>('a' + step % 26));
        const std::uint32_t what = next(22);
        const int count = static_cast<int>(expected.size());
        if (what == 0) {
            list->Items().Clear();
            expected.clear();
        } else if (what < 6) {
            list->Items().Add(text);
            expected.push_back(text);
        } else if (what < 12) {
            list->Items().Insert(0, text);
            expected.insert(expected.begin(), text);
        } else if (what < 19) {
            const int at = static_cast<int>(next(static_cast<std::uint32_t>(count) + 1));
            list->Items().Insert(at, text);
            expected.insert(expected.begin() + at, text);
        } else if (what == 19) {
            list->Items().Insert(count + 1, text);  // outside: ignored
            list->Items().Insert(-1, text);
        } else {
            // Written in place, the writer filling all its room first.
            list->Items().InsertFirstWritten<128>([&](char* place) {
                std::memset(place, '#', 128);
                std::memcpy(place, text.data(), text.size());
                return place + text.size();
            });
            expected.insert(expected.begin(), text);
        }
        ASSERT_EQ(list->Items().Count(), static_cast<int>(expected.size())) << step;
        if (step % 50 != 0) continue;
        for (int i = 0; i < list->Items().Count(); ++i)
            ASSERT_EQ(list->Items().Strings(i), expected[static_cast<std::size_t>(i)]) << step << " " << i;
    }
}

namespace {
// A shown list box of count lines "line <i>", the box as big as the
// window's receive list.
TListBox* filledListBox(TForm* form, int count, const std::string& widestText = "") {
    auto* list = new TListBox(form, form);
    list->SetBounds(2, 56, 471, 113);
    if (!widestText.empty()) list->SetItemWidthFor(widestText);
    list->Items().BeginUpdate();
    for (int i = 0; i < count; ++i) list->Items().Add("line " + std::to_string(i));
    list->Items().EndUpdate();
    form->Show();
    list->Widget()->show();  // made after the form was first shown
    QApplication::processEvents();
    return list;
}
}  // namespace

// Qt's list view with uniform item sizes over the lines of list, in the
// list box's place: what the list box's view is to look like.
struct ReferenceList {
    ReferenceList(TListBox* list, QWidget* parent, int itemWidth) : view(parent) {
        for (int i = 0; i < list->Items().Count(); ++i) {
            auto* item = new QStandardItem(QString::fromStdString(list->Items().Strings(i)));
            item->setSizeHint(QSize(itemWidth, 13));
            item->setEditable(false);
            lines.appendRow(item);
        }
        view.setUniformItemSizes(true);
        view.setTextElideMode(Qt::ElideNone);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setModel(&lines);
        view.setGeometry(list->Widget()->geometry());
        view.show();
        QApplication::processEvents();
    }
    QStandardItemModel lines;
    QListView view;
};

// A widget's pixels, not its format (the list box is opaque and Qt's view
// is not).
QImage pixelsOf(QWidget* widget, QRect area = QRect()) {
    return widget->grab(area.isNull() ? QRect(QPoint(0, 0), QSize(-1, -1)) : area).toImage().convertToFormat(QImage::Format_RGB32);
}

// The list box's view draws what Qt's list view with uniform item sizes
// draws for the same lines: at rest, with the keyboard focus on the first
// line, with a line selected, scrolled to the end both ways, disabled; lines
// as wide as the box and wider than it.
TEST_F(FrameworkTest, ListBoxLooksAsQtsListView) {
    for (const std::string& widest : {std::string(), std::string(120, 'W')}) {
        SCOPED_TRACE(widest.empty() ? "lines as wide as the box" : "lines wider than the box");
        TListBox* list = filledListBox(form, 40, widest);
        auto* view = qobject_cast<ListView*>(list->Widget());
        ASSERT_NE(view, nullptr);
        // The same text on three rows in sight: each drawn, though the view
        // keeps one layout per text from paint to paint.
        list->Items().Insert(1, list->Items().Strings(0));
        list->Items().Insert(3, list->Items().Strings(0));
        QApplication::processEvents();

        const int width = widest.empty() ? 1 : QFontMetrics(view->font()).horizontalAdvance(QString::fromStdString(widest)) + 8;
        ReferenceList referenceList(list, form->Widget(), width);
        QListView& reference = referenceList.view;
        QStandardItemModel& lines = referenceList.lines;
        // Twice: as painted, then as the list's scroll bars copy their image
        // of that paint.
        auto same = [&](const char* state) {
            for (const char* pass : {"painted", "copied"}) {
                QApplication::processEvents();
                EXPECT_TRUE(pixelsOf(view) == pixelsOf(&reference)) << state << ", " << pass;
            }
        };
        view->clearFocus();
        same("at rest");
        // And in the window, each alone in the same place over what lies
        // behind them.
        reference.hide();
        QApplication::processEvents();
        const QImage listBoxInWindow = pixelsOf(form->Widget(), view->geometry());
        reference.show();
        view->hide();
        QApplication::processEvents();
        EXPECT_TRUE(listBoxInWindow == pixelsOf(form->Widget(), view->geometry())) << "at rest, in the window";
        view->show();
        view->setFocus(Qt::TabFocusReason);
        const QImage focused = pixelsOf(view);
        reference.setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_TRUE(focused == pixelsOf(&reference)) << "the keyboard focus on the first line";
        EXPECT_EQ(view->CurrentRow(), 0);
        view->clearFocus();
        reference.clearFocus();
        view->SetCurrentRow(3);
        reference.setCurrentIndex(lines.index(3, 0));
        same("the fourth line selected");
        // The pointer over the vertical bar's slider, over its lower arrow,
        // pressing the slider, letting it go and leaving: each a new look of
        // the bar.
        const QScrollBar* vertical = view->verticalScrollBar();
        const QPoint slider(vertical->width() / 2, vertical->width() + 3);
        const QPoint arrow(vertical->width() / 2, vertical->height() - vertical->width() / 2);
        const QPoint away(-100, -100);
        auto pointer = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(view), static_cast<QAbstractScrollArea*>(&reference)}) {
                QScrollBar* bar = area->verticalScrollBar();
                const QPointF global = bar->mapToGlobal(QPointF(at));
                // What Qt's pointer dispatch does as the pointer enters and leaves.
                if (type == QEvent::HoverMove) bar->setAttribute(Qt::WA_UnderMouse, true);
                if (type == QEvent::HoverLeave) bar->setAttribute(Qt::WA_UnderMouse, false);
                if (type == QEvent::HoverMove || type == QEvent::HoverLeave) {
                    QHoverEvent hover(type, QPointF(at), global, QPointF(slider));
                    QCoreApplication::sendEvent(bar, &hover);
                } else {
                    QMouseEvent mouse(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
                    QCoreApplication::sendEvent(bar, &mouse);
                }
            }
        };
        pointer(QEvent::HoverMove, slider, Qt::NoButton);
        same("the pointer over the slider");
        pointer(QEvent::HoverMove, arrow, Qt::NoButton);
        same("the pointer over the lower arrow");
        pointer(QEvent::HoverMove, slider, Qt::NoButton);
        pointer(QEvent::MouseButtonPress, slider, Qt::LeftButton);
        same("the slider pressed");
        pointer(QEvent::MouseButtonRelease, slider, Qt::NoButton);
        same("the slider let go");
        pointer(QEvent::HoverLeave, away, Qt::NoButton);
        same("the pointer gone");
        for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(view), static_cast<QAbstractScrollArea*>(&reference)}) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        }
        same("scrolled to the end");
        EXPECT_GT(view->TopRow(), 0);
        view->setEnabled(false);
        reference.setEnabled(false);
        same("disabled");
        TComponent::Free(list);
    }
}

// Every printable character after every other, and receive lines, drawn as
// Qt's list view draws them, page after page: the view places the glyphs of
// a plain line from what it keeps of the font and draws the lines of a
// paint together, each clipped to its row where its ink reaches beyond it
// (a font taller than the rows).
TEST_F(FrameworkTest, ListBoxDrawsEveryPrintableCharacterAsQtsListView) {
    std::vector<std::string> texts = PrintablePairLines(48);
    for (int i = 0; i < 40; ++i)
        texts.push_back(std::to_string(i * 4099) + " " + std::to_string(i * 0.0731) + " HS CAN Arb ID : 0x7E8 DLC: 8 01 23 45 67 89 AB CD EF");
    std::string widest;
    for (const std::string& text : texts)
        if (text.size() > widest.size()) widest = text;
    QFont tall = QApplication::font();
    tall.setPixelSize(17);
    for (const QFont& font : {QApplication::font(), tall}) {
        SCOPED_TRACE(font.toString().toStdString());
        auto* list = new TListBox(form, form);
        list->SetBounds(2, 56, 471, 113);
        list->Widget()->setFont(font);
        for (const std::string& text : texts) list->Items().Add(text);
        list->SetItemWidthFor(widest);
        form->Show();
        list->Widget()->show();
        QApplication::processEvents();
        auto* view = qobject_cast<ListView*>(list->Widget());
        ASSERT_NE(view, nullptr);
        view->clearFocus();
        const int width = QFontMetrics(font).horizontalAdvance(QString::fromStdString(widest)) + 8;
        ReferenceList reference(list, form->Widget(), width);
        reference.view.setFont(font);
        const int pages = static_cast<int>(texts.size()) / 8 + 1;
        for (int page = 0; page < pages; ++page) {
            view->verticalScrollBar()->setValue(page * 8);
            reference.view.verticalScrollBar()->setValue(page * 8);
            QApplication::processEvents();
            ASSERT_TRUE(pixelsOf(view) == pixelsOf(&reference.view)) << "page " << page << ": " << texts[page * 8];
        }
        TComponent::Free(list);
    }
}

// A line written in place into the list's own storage, the writer using
// all the room it was given: the list holds the line and nothing of the
// rest, across chunks and after a clear that reuses them.
TEST_F(FrameworkTest, ListBoxTakesLinesWrittenInPlace) {
    auto* list = new TListBox(form, form);
    constexpr std::size_t Room = 300;
    auto text = [](int i) { return "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x'); };
    for (int round = 0; round < 2; ++round) {
        list->Items().Clear();
        list->Items().Add("last");
        for (int i = 0; i < 20000; ++i) {
            const std::string line = text(i);
            list->Items().InsertFirstWritten<Room>([&](char* place) {
                std::memset(place, '#', Room);
                std::memcpy(place, line.data(), line.size());
                return place + line.size();
            });
        }
        ASSERT_EQ(list->Items().Count(), 20001) << round;
        for (int i = 0; i < 20000; ++i) ASSERT_EQ(list->Items().Strings(i), text(19999 - i)) << round << " " << i;
        ASSERT_EQ(list->Items().Strings(20000), "last") << round;
    }
}

// A click selects a line, the keys of a list move the selection and keep
// it in view, and Ctrl+C copies the line as the list shows it (without a
// line break of its own).
TEST_F(FrameworkTest, ListBoxSelectsByClickAndKeyAndCopiesTheLine) {
    TListBox* list = filledListBox(form, 100);
    list->Items().Insert(5, "an error\r\n");
    QApplication::processEvents();
    auto* view = qobject_cast<ListView*>(list->Widget());
    ASSERT_NE(view, nullptr);
    const int rowsInView = (view->viewport()->height()) / ListView::RowHeight;
    ASSERT_GT(rowsInView, 2);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->RowRect(2).center());
    EXPECT_EQ(view->SelectedRow(), 2);
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "line 2");

    const int last = list->Items().Count() - 1;
    struct Move {
        Qt::Key key;
        int row;
        const char* copied;
    };
    const Move moves[] = {
        {Qt::Key_Down, 3, "line 3"},
        {Qt::Key_Down, 4, "line 4"},
        {Qt::Key_Down, 5, "an error"},
        {Qt::Key_End, last, "line 99"},
        {Qt::Key_PageUp, last - (rowsInView - 1), nullptr},
        {Qt::Key_Up, last - rowsInView, nullptr},
        {Qt::Key_Home, 0, "line 0"},
        {Qt::Key_Up, 0, "line 0"},
        {Qt::Key_PageDown, rowsInView - 1, nullptr},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(QKeySequence(move.key).toString().toStdString());
        QTest::keyClick(view, move.key);
        EXPECT_EQ(view->SelectedRow(), move.row);
        EXPECT_EQ(view->CurrentRow(), move.row);
        EXPECT_GE(move.row, view->TopRow());
        EXPECT_LT(move.row, view->TopRow() + rowsInView);
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        const std::string copied = QApplication::clipboard()->text().toStdString();
        if (move.copied)
            EXPECT_EQ(copied, move.copied);
        else
            EXPECT_EQ(copied, list->Items().Strings(move.row));
    }
    // A new list has no selection and copies nothing.
    list->Items().Clear();
    list->Items().Add("fresh");
    QApplication::processEvents();
    EXPECT_EQ(view->SelectedRow(), -1);
    QApplication::clipboard()->setText("kept");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
}

// Several lines for a bug report: Shift with a click or a key, a drag, or
// Ctrl+A select a range (one line stays current), and Ctrl+C or the context
// menu copy the lines one per line, as the list shows them.
TEST_F(FrameworkTest, ListBoxSelectsARangeOrAllAndCopiesTheLinesOnePerLine) {
    TListBox* list = filledListBox(form, 40);
    list->Items().Insert(3, "an error\r\n");  // shown and copied without its line break
    QApplication::processEvents();
    auto* view = qobject_cast<ListView*>(list->Widget());
    ASSERT_NE(view, nullptr);
    QWidget* lines = view->viewport();
    const auto at = [&](int row) { return view->RowRect(row).center(); };
    const auto copied = [&] {
        QApplication::clipboard()->setText("before");
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text().toStdString();
    };
    struct Gesture {
        const char* what;
        std::function<void()> act;
        int first, last, current;
        const char* text;
    };
    const Gesture gestures[] = {
        {"a click", [&] { QTest::mouseClick(lines, Qt::LeftButton, Qt::NoModifier, at(1)); }, 1, 1, 1, "line 1"},
        {"Shift+click below", [&] { QTest::mouseClick(lines, Qt::LeftButton, Qt::ShiftModifier, at(4)); }, 1, 4, 4,
         "line 1\nline 2\nan error\nline 3"},
        {"Shift+Up, back towards the start",
         [&] { QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier); }, 1, 3, 3, "line 1\nline 2\nan error"},
        {"Shift+Up past the start", [&] {
             for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
         }, 0, 1, 0, "line 0\nline 1"},
        {"Down alone: one line again", [&] { QTest::keyClick(view, Qt::Key_Down); }, 1, 1, 1, "line 1"},
        {"Shift+End", [&] { QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier); }, 1, 40, 40, nullptr},
        {"a drag from the sixth line up to the third", [&] {
             view->ScrollToTop();
             QTest::mousePress(lines, Qt::LeftButton, Qt::NoModifier, at(5));
             QMouseEvent move(QEvent::MouseMove, at(2), lines->mapToGlobal(at(2)), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
             QApplication::sendEvent(lines, &move);
             QTest::mouseRelease(lines, Qt::LeftButton, Qt::NoModifier, at(2));
         }, 2, 5, 2, "line 2\nan error\nline 3\nline 4"},
        {"a right click in the selection keeps it",
         [&] { QTest::mouseClick(lines, Qt::RightButton, Qt::NoModifier, at(4)); }, 2, 5, 2,
         "line 2\nan error\nline 3\nline 4"},
        {"a right click outside selects its line",
         [&] { QTest::mouseClick(lines, Qt::RightButton, Qt::NoModifier, at(7)); }, 7, 7, 7, "line 6"},
        {"Ctrl+A", [&] { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); }, 0, 40, 7, nullptr},
    };
    // The lines as the list shows them, and a range of them one per line.
    std::vector<std::string> shown = {"line 0", "line 1", "line 2", "an error"};
    for (int i = 3; i < 40; ++i) shown.push_back("line " + std::to_string(i));
    const auto joined = [&](int first, int last) {
        std::string text;
        for (int row = first; row <= last; ++row) text += (row > first ? "\n" : "") + shown[row];
        return text;
    };
    const std::string all = joined(0, 40);
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.what);
        g.act();
        EXPECT_EQ(view->SelectionFirst(), g.first);
        EXPECT_EQ(view->SelectionLast(), g.last);
        // One line is current, whatever the selection.
        EXPECT_EQ(view->CurrentRow(), g.current);
        EXPECT_EQ(view->SelectedRow(), g.first == g.last ? g.first : -1);
        EXPECT_EQ(copied(), g.text ? std::string(g.text) : joined(g.first, g.last));
        for (int row : {g.first - 1, g.first, g.last, g.last + 1}) {
            QAccessibleInterface* line = QAccessible::queryAccessibleInterface(view)->child(row);
            if (line) {
                EXPECT_EQ(line->state().selected, row >= g.first && row <= g.last) << row;
            }
        }
    }
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(view)->state().multiSelectable);

    // The context menu: "Copy" the selection, "Copy All" every line
    // whatever is selected, "Select All".
    QTest::mouseClick(lines, Qt::LeftButton, Qt::NoModifier, at(2));
    std::unique_ptr<QMenu> menu(view->MakeContextMenu());
    std::vector<std::string> captions;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) captions.push_back(action->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Copy", "Copy All", "Select All"}));
    const auto trigger = [&](const char* caption) {
        QApplication::clipboard()->setText("before");
        for (QAction* action : menu->actions())
            if (action->text() == caption) action->trigger();
        return QApplication::clipboard()->text().toStdString();
    };
    EXPECT_EQ(trigger("Copy"), "line 2");
    EXPECT_EQ(trigger("Copy All"), all);
    EXPECT_EQ(view->SelectedRow(), 2);  // copying all selects nothing more
    trigger("Select All");
    EXPECT_EQ(view->SelectionFirst(), 0);
    EXPECT_EQ(view->SelectionLast(), 40);

    // An empty list: nothing to copy, the menu's actions off.
    list->Items().Clear();
    QApplication::processEvents();
    std::unique_ptr<QMenu> emptyMenu(view->MakeContextMenu());
    for (QAction* action : emptyMenu->actions()) EXPECT_FALSE(action->isEnabled() && !action->isSeparator());
    EXPECT_EQ(copied(), "before");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->SelectionFirst(), -1);
}

// To assistive technologies the list box is a list with the accessible name
// given to its widget, and its children are its lines, with their text and
// their selection, also after the list has been replaced.
TEST_F(FrameworkTest, ListBoxIsAnAccessibleListOfItsLines) {
    TListBox* list = filledListBox(form, 30);
    list->Items().Insert(0, "first\r\n");
    QApplication::processEvents();
    auto* view = qobject_cast<ListView*>(list->Widget());
    ASSERT_NE(view, nullptr);
    view->setAccessibleName("Received messages");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::List);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "Received messages");
    ASSERT_EQ(accessible->childCount(), 31);
    for (int i : {0, 1, 17, 30}) {
        SCOPED_TRACE(i);
        QAccessibleInterface* line = accessible->child(i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->role(), QAccessible::ListItem);
        EXPECT_EQ(line->text(QAccessible::Name).toStdString(), i == 0 ? "first" : "line " + std::to_string(i - 1));
        EXPECT_EQ(line->parent(), accessible);
        EXPECT_EQ(accessible->indexOfChild(line), i);
        EXPECT_TRUE(line->state().selectable);
        EXPECT_FALSE(line->state().selected);
        EXPECT_EQ(line->state().offscreen, i > 5);
    }
    EXPECT_EQ(accessible->child(31), nullptr);
    EXPECT_EQ(accessible->childAt(view->viewport()->mapToGlobal(view->RowRect(1).center()).x(),
                                  view->viewport()->mapToGlobal(view->RowRect(1).center()).y()),
              accessible->child(1));

    view->SetCurrentRow(2);
    EXPECT_TRUE(accessible->child(2)->state().selected);
    EXPECT_FALSE(accessible->child(1)->state().selected);

    // A handler replaces the lines: the children are the new lines.
    auto* button = new TButton(form, form);
    button->OnClick = [&](TObject*) {
        list->Items().Clear();
        for (const char* text : {"a", "b"}) list->Items().Insert(0, text);
    };
    button->Click();
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "Received messages");
    ASSERT_EQ(accessible->childCount(), 2);
    EXPECT_EQ(accessible->child(0)->text(QAccessible::Name).toStdString(), "b");
    EXPECT_EQ(accessible->child(1)->text(QAccessible::Name).toStdString(), "a");
    EXPECT_FALSE(accessible->child(0)->state().selected);
}

TEST_F(FrameworkTest, EditableComboBoxSelectsOnlyWhatIsTypedExactly) {
    auto* box = new TComboBox(form, form, TComboBoxStyle::csDropDown);
    box->SetText("placeholder");
    for (const char* rate : {"20000", "500000"}) box->Items().Add(rate);
    // Filling the box changes neither its selection nor its text.
    EXPECT_EQ(box->ItemIndex(), -1);
    EXPECT_EQ(box->Text(), "placeholder");
    box->SetItemIndex(0);
    EXPECT_EQ(box->Text(), "20000");

    auto* edit = static_cast<QComboBox*>(box->Widget())->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "40000");
    EXPECT_EQ(box->ItemIndex(), -1);
    EXPECT_EQ(box->Text(), "40000");
    edit->selectAll();
    QTest::keyClicks(edit, "500000");
    EXPECT_EQ(box->ItemIndex(), 1);
    EXPECT_EQ(box->Text(), "500000");
}
