// Starts the way the program does, with the arguments it was given, shows
// the window and writes its layout to standard output: the platform, the
// layout direction, and every named control with its place in the window.
#include <QApplication>
#include <QStyle>
#include <QWidget>
#include <cstdio>

#include "app/frmZarvoTGD.h"
#include "app/program_startup.h"
#include "platform/vcl/application.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    StartProgram();
    frmZarvoTGD->Show();
    QApplication::processEvents();
    QWidget* window = frmZarvoTGD->Widget();
    std::printf("platform %s\n", qPrintable(QApplication::platformName()));
    std::printf("direction %s\n", QApplication::layoutDirection() == Qt::LeftToRight ? "left-to-right" : "right-to-left");
    std::printf("style %s\n", qPrintable(window->style()->name()));
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->objectName().isEmpty()) continue;
        const QPoint at = control->mapTo(window, QPoint(0, 0));
        std::printf("%s %d,%d %dx%d%s\n", qPrintable(control->objectName()), at.x(), at.y(), control->width(),
                    control->height(), control->isRightToLeft() ? " mirrored" : "");
    }
    std::fflush(stdout);
    Application->DestroyForms();
    return 0;
}
