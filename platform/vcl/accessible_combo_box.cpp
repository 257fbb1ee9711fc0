#include "platform/vcl/accessible_combo_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {
// Qt's combo box interface as the screen reader uses it: the role, the value
// (the chosen entry, or the typed text of an editable box), the list of
// entries and the edit field as its children, and the action that opens the
// list; the name is the box's accessible name.
class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        if (kind == QAccessible::Name && box()->accessibleName().isEmpty()) return text(QAccessible::Value);
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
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
