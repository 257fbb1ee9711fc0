// The program's start-up as main runs it, ending as soon as the window is
// shown: writes "shown" to standard output, then exits.
#include <QApplication>
#include <QWindow>
#include <cstdio>

#include "app/frmZarvoTGD.h"
#include "app/program_startup.h"
#include "platform/vcl/application.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    StartProgram();
    frmZarvoTGD->Show();
    QWidget* window = frmZarvoTGD->Widget();
    while (!window->windowHandle() || !window->windowHandle()->isExposed()) QApplication::processEvents();
    window->repaint();
    std::puts("shown");
    std::fflush(stdout);
    Application->DestroyForms();
    return 0;
}
