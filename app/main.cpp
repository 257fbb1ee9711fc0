/*
 * Creates the application object, starts the program and runs its event loop, showing an Exception
 * that escapes either step.
 */
#include "app/program_startup.h"
#include "platform/vcl/application.h"
#include "platform/vcl/strings.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    try {
        StartProgram();
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
