// The window readable in the desktop's light and dark themes: run on a real
// X display (Xvfb) with Qt's gtk3 platform theme, once with GNOME's Adwaita
// and once with Adwaita:dark (ctest: theme.Light, theme.Dark). Whatever the
// desktop's palette, the window keeps the light face its text colours were
// chosen for: every text of an enabled control is measured from the
// window's pixels at 4.5:1 or more against its background, the error
// count's red RGB(255, 0, 0) at its 3.36:1, and every edit box's border
// stands apart (1.5:1 or more: Fusion draws it at 1.94:1 on its face)
// from the face around it and from the box's inside.
// ZARVO_THEME_SCREENSHOT=PATH also saves the window as a PNG there.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "tests/form_fixture.h"

namespace {

double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The contrast ratio of two colours (WCAG 2), from 1 to 21.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Measured {
    QRgb background = 0;
    QRgb text = 0;
    double ratio = 1;
};

// The area's background is its most frequent colour; its text the colour
// that stands out most from it (a stem of a glyph is covered whole).
Measured measure(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    Measured m;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), m.background = it.key();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast(it.key(), m.background);
        if (ratio > m.ratio) m.ratio = ratio, m.text = it.key();
    }
    return m;
}

std::string name(QRgb rgb) { return QColor(rgb).name().toStdString(); }

// The text's strongest pixel is its colour, but for the smoothing of its
// edges: no channel more than 48 off.
bool drawnIn(QRgb pixel, QRgb colour) {
    return std::abs(qRed(pixel) - qRed(colour)) <= 48 && std::abs(qGreen(pixel) - qGreen(colour)) <= 48 &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= 48;
}

class ThemeContrastTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        form->Show();
        QWidget* window = form->Widget();
        window->activateWindow();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const char* path = std::getenv("ZARVO_THEME_SCREENSHOT")) image.save(path);
    }
    // The widget's place in the window's image; empty for a widget not seen
    // (on a page not shown).
    QRect placeOf(QWidget* widget, QRect inside = QRect()) const {
        if (!widget->isVisibleTo(form->Widget())) return {};
        if (inside.isNull()) inside = widget->rect();
        return QRect(widget->mapTo(form->Widget(), inside.topLeft()), inside.size()) & image.rect();
    }
    QImage image;
};

}  // namespace

TEST_F(ThemeContrastTest, TheDesktopThemeIsTheOneAsked) {
    // The theme under test reached Qt (the gtk3 theme's own palette), and the
    // window shows its light face all the same.
    const char* theme = std::getenv("GTK_THEME");
    ASSERT_NE(theme, nullptr) << "run by ctest as theme.Light or theme.Dark";
    EXPECT_EQ(QApplication::platformName().toStdString(), "xcb");
    // The style's own colours are the desktop's: dark under Adwaita:dark.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    ASSERT_NE(fusion, nullptr);
    const int desktopFace = fusion->standardPalette().color(QPalette::Window).lightness();
    if (std::string(theme) == "Adwaita:dark")
        EXPECT_LT(desktopFace, 100);
    else
        EXPECT_GT(desktopFace, 200);
    EXPECT_EQ(form->Widget()->palette().color(QPalette::Window).name().toStdString(), "#efefef");
}

TEST_F(ThemeContrastTest, EveryTextOfTheWindowStandsOutFromItsBackground) {
    int measured = 0;
    for (QWidget* widget : form->Widget()->findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || !widget->isEnabled()) continue;
        // The caption's own area: a label's text, a button's face, a group
        // box's title, an edit box's inside.
        QRect area;
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
            qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)) {
            if (qobject_cast<QLineEdit*>(widget) && qobject_cast<QLineEdit*>(widget)->text().isEmpty()) continue;
            area = placeOf(widget, widget->rect().adjusted(2, 2, -2, -2));
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            if (group->title().isEmpty()) continue;
            area = placeOf(group, QRect(0, 0, group->width(), group->fontMetrics().height() + 2));
        } else {
            continue;
        }
        if (area.isEmpty()) continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        ++measured;
        // The colour the text is drawn in, against the background measured;
        // and the text's pixels are that colour, as far as their edges'
        // smoothing lets them be.
        const Measured m = measure(image, area);
        const QRgb text = widget->palette().color(widget->foregroundRole()).rgb();
        const double ratio = contrast(text, m.background);
        EXPECT_TRUE(drawnIn(m.text, text)) << "drawn " << name(m.text) << " rather than " << name(text);
        if (widget->objectName() == "lblErrorStatus") {
            // Fixed by the window's description: RGB(255, 0, 0), 3.36:1 on the face.
            EXPECT_EQ(name(text), "#ff0000");
            EXPECT_GE(ratio, 3.36) << name(text) << " on " << name(m.background);
        } else {
            if (widget->objectName() == "lblStatus") {
                EXPECT_EQ(name(text), "#0000ff");
            }
            EXPECT_GE(ratio, 4.5) << name(text) << " on " << name(m.background);
        }
    }
    EXPECT_GT(measured, 40);
    // The tabs of the page controls.
    for (QTabBar* bar : form->Widget()->findChildren<QTabBar*>()) {
        for (int i = 0; i < bar->count(); ++i) {
            const QRect area = placeOf(bar, bar->tabRect(i).adjusted(3, 3, -3, -3));
            if (area.isEmpty()) continue;
            SCOPED_TRACE(bar->tabText(i).toStdString());
            const Measured m = measure(image, area);
            const QRgb text = bar->palette().color(bar->foregroundRole()).rgb();
            EXPECT_GE(contrast(text, m.background), 4.5) << name(text) << " on " << name(m.background);
            EXPECT_TRUE(drawnIn(m.text, text)) << "drawn " << name(m.text) << " rather than " << name(text);
        }
    }
}

TEST_F(ThemeContrastTest, EveryEditBoxHasABorderApartFromTheFaceAndItsInside) {
    int editBoxes = 0;
    for (QLineEdit* edit : form->Widget()->findChildren<QLineEdit*>()) {
        if (edit->objectName().isEmpty() || !qobject_cast<QWidget*>(edit->parent())) continue;
        if (qobject_cast<QComboBox*>(edit->parentWidget())) continue;  // a combo box's own edit
        const QRect box = placeOf(edit);
        if (box.isEmpty() || box.left() < 1) continue;
        SCOPED_TRACE(edit->objectName().toStdString());
        ++editBoxes;
        // Half-way down: the face left of the box, its border, its inside.
        const int y = box.center().y();
        const QRgb face = image.pixel(box.left() - 1, y);
        const QRgb border = image.pixel(box.left(), y);
        const QRgb inside = image.pixel(box.left() + 3, y);
        EXPECT_GE(contrast(border, face), 1.5) << name(border) << " on " << name(face);
        EXPECT_GE(contrast(border, inside), 1.5) << name(border) << " against " << name(inside);
    }
    EXPECT_GT(editBoxes, 10);
}
