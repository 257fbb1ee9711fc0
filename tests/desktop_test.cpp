// The window as the desktop sees it: the names a screen reader reads out
// (through Qt's accessibility interface, what AT-SPI is handed), the
// window's icon, and its lists as they look in their places.
#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <map>
#include <set>

#include "platform/vcl/list_view.h"
#include "tests/form_fixture.h"

namespace {
// The accessible name of a control, as a screen reader gets it.
std::string accessibleName(TControl* control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control->Widget());
    return accessible ? accessible->text(QAccessible::Name).toStdString() : "(no accessible interface)";
}
}  // namespace

TEST_F(FormTest, EveryInputAndListIsNamedAfterItsLabel) {
    // Every edit box, combo box and list of the window, by control name,
    // with the name it must be read out by.
    const std::map<std::string, std::string> expected = {
        {"lstTxNetwork", "Network"},
        {"txtArbID", "Arb ID"},
        {"lstDataBytesCount", "Number of Data Bytes"},
        {"txtTxB1", "B1"},
        {"txtTxB2", "B2"},
        {"txtTxB3", "B3"},
        {"txtTxB4", "B4"},
        {"txtTxB5", "B5"},
        {"txtTxB6", "B6"},
        {"txtTxB7", "B7"},
        {"txtTxB8", "B8"},
        {"txtTxH1", "H1"},
        {"txtTxH2", "H2"},
        {"txtTxH3", "H3"},
        {"lstHeaderByteCount", "Header Byte Count"},
        {"lstMessages", "Received Messages"},
        {"lstErrors", "Errors"},
        {"lstNetworkBaudRate", "CAN Channel"},
        {"lstBaudRateToUse", "Bit Rate"},
        {"lstConfigInformation", "ZarConfig Information"},
        {"txtCNF1", "CNF 1"},
        {"txtCNF2", "CNF 2"},
        {"txtCNF3", "CNF 3"},
        {"txt3GPSeg1", "Phase Segment 1"},
        {"txt3GPSeg2", "Phase Segment 2"},
        {"txt3GPropDelay", "Propagation delay"},
        {"txt3GSJumpW", "Sync Jump Width"},
        {"txt3GBRP", "BRP"},
    };
    std::map<std::string, std::string> got;
    std::multiset<std::string> names;
    for (int i = 0; i < form->ComponentCount(); ++i) {
        auto* control = dynamic_cast<TControl*>(form->Components(i));
        if (!dynamic_cast<TEdit*>(control) && !dynamic_cast<TComboBox*>(control) && !dynamic_cast<TListBox*>(control))
            continue;
        got[control->Name()] = accessibleName(control);
        names.insert(got[control->Name()]);
    }
    EXPECT_EQ(got, expected);
    for (const std::string& name : names) EXPECT_EQ(names.count(name), 1u) << "\"" << name << "\" names two controls";

    // The names are the controls' own: a combo box is not read out by its
    // value, and the texts on screen stay as they were.
    EXPECT_EQ(form->lstTxNetwork->Text(), "HSCAN");
    EXPECT_EQ(accessibleName(form->lstTxNetwork), "Network");
    EXPECT_EQ(form->txtCNF2->Text(), "B8");
    EXPECT_EQ(form->Label14->Caption(), "Count");
}

TEST_F(FormTest, WindowShowsTheProgramIconInEveryMenuSize) {
    // The icon comes from the program's own resources, so it is there
    // however the program was started.
    const QIcon icon = form->Widget()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    std::set<int> sizes;
    for (const QSize& size : icon.availableSizes()) {
        EXPECT_EQ(size.width(), size.height());
        sizes.insert(size.width());
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

TEST_F(FormTest, ComboBoxNamedByItsLabelStillReadsOutItsValue) {
    // Named by its label, a combo box keeps the rest of what a screen
    // reader uses: its role, its value, its list of entries (and the edit
    // field of an editable box), the action that opens the list.
    struct Case {
        TComboBox* box;
        std::string value;
        int children;
    };
    for (const Case& c : {Case{form->lstTxNetwork, "HSCAN", 1}, Case{form->lstBaudRateToUse, "20000", 2}}) {
        SCOPED_TRACE(c.box->Name());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.box->Widget());
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
        EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), c.value);
        ASSERT_EQ(accessible->childCount(), c.children);
        ASSERT_NE(accessible->child(0), nullptr);
        EXPECT_EQ(accessible->child(0)->role(), QAccessible::List);
        EXPECT_EQ(accessible->indexOfChild(accessible->child(0)), 0);
        if (c.children == 2) {
            ASSERT_NE(accessible->child(1), nullptr);
            EXPECT_EQ(accessible->child(1)->role(), QAccessible::EditableText);
        }
        ASSERT_NE(accessible->actionInterface(), nullptr);
        EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }
    // Typing into the editable box changes the value read out, not the name.
    form->lstBaudRateToUse->SetText("125000");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form->lstBaudRateToUse->Widget());
    EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), "125000");
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "Bit Rate");
}

// Each list box of the window, filled past both of its scroll bars, shows in
// its place what Qt's list view with the same lines shows there. The list
// box paints its own background; whatever lies behind it (the form, a
// group box, a tab page) may not make the two differ.
TEST_F(FormTest, EveryListBoxLooksAsQtsListViewInItsPlace) {
    form->Show();
    for (TListBox* list : {form->lstMessages, form->lstErrors, form->lstConfigInformation}) {
        auto* view = qobject_cast<ListView*>(list->Widget());
        ASSERT_NE(view, nullptr);
        SCOPED_TRACE(view->objectName().toStdString());
        // Its tab page in front.
        for (QWidget* w = view; w->parentWidget(); w = w->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget())) tabs->setCurrentWidget(w);
        list->SetItemWidthFor(std::string(120, 'W'));
        list->Items().Clear();
        for (int i = 0; i < 40; ++i) list->Items().Add("line " + std::to_string(i));
        // The lines reach the view, then the scroll bars their places.
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(view->isVisible());
        ASSERT_TRUE(view->horizontalScrollBar()->isVisible() && view->verticalScrollBar()->isVisible());

        QStandardItemModel lines;
        for (int i = 0; i < list->Items().Count(); ++i) {
            auto* item = new QStandardItem(QString::fromStdString(list->Items().Strings(i)));
            item->setSizeHint(QSize(view->RowRect(i).width(), ListView::RowHeight));
            lines.appendRow(item);
        }
        QListView reference(view->parentWidget());
        reference.setFont(view->font());
        reference.setUniformItemSizes(true);
        reference.setTextElideMode(Qt::ElideNone);
        reference.setModel(&lines);
        reference.setGeometry(view->geometry());
        // In the list box's place among its siblings too: what it covers,
        // and what covers it.
        reference.stackUnder(view);
        reference.hide();

        // Neither with the keyboard focus (a page in front gives it to its
        // first control).
        view->clearFocus();
        QApplication::processEvents();
        QWidget* window = form->Widget();
        const QRect place(view->mapTo(window, QPoint(0, 0)), view->size());
        const QImage listBox = window->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
        view->hide();
        reference.show();
        QApplication::processEvents();
        ASSERT_TRUE(reference.horizontalScrollBar()->isVisible() && reference.verticalScrollBar()->isVisible());
        EXPECT_TRUE(listBox == window->grab(place).toImage().convertToFormat(QImage::Format_RGB32));
        reference.hide();
        view->show();
    }
}
