#include "platform/vcl/accessible_combo_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace {
// Qt's combo box interface as the screen reader uses it: the role, the value
// (the chosen entry, or the typed text of an editable box), the list of
// entries and the edit field as its children, and the action that opens the
// list; the name is the box's accessible name.
//
// Over AT-SPI Qt's value text does not reach a screen reader; what does is
// the box's text (an editable box's edit field) and the selected entry of
// its list. So a box that cannot be edited has a read-only text, its chosen
// entry, and its list selects that entry even while closed.
class ComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { selectCurrentEntry(box); });
        selectCurrentEntry(box);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface && !box()->isEditable())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        if (kind == QAccessible::Name && box()->accessibleName().isEmpty()) return text(QAccessible::Value);
        return QAccessibleWidget::text(kind);
    }

    // The read-only text: the chosen entry, no caret and no selection.
    QString text(int start, int end) const override { return box()->currentText().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return {};
    }

    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            selectCurrentEntry(box());
            return QAccessible::queryAccessibleInterface(box()->view());
        }
        if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* candidate) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == candidate) return i;
        return -1;
    }

    QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == showMenuAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    // The list's selection is its chosen entry (a change made with the
    // box's signals blocked is caught up with when the list is asked for).
    static void selectCurrentEntry(QComboBox* box) {
        QItemSelectionModel* selection = box->view() ? box->view()->selectionModel() : nullptr;
        if (!selection) return;
        const QModelIndex current = box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
        if (current.isValid() && selection->isSelected(current) && selection->selectedIndexes().size() == 1) return;
        if (current.isValid())
            selection->select(current, QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
    }
};

QAccessibleInterface* comboBoxFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new ComboBoxAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}
}  // namespace

void InstallComboBoxAccessible() {
    // Factories installed last are asked first, before Qt's own.
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    static_cast<void>(installed);
}
