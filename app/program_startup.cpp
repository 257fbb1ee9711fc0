/*
 * Prepares the application object before creating the main form, so title and icon are set when
 * the form is built.
 */
#include "app/program_startup.h"

#include "app/frmZarvoTGD.h"
#include "platform/vcl/application.h"

void InitializeProgram() {
    Application->Initialize();
    Application->SetTitle(ProgramTitle);
    Application->SetIcon(ProgramIconFolder);
}

void StartProgram() {
    InitializeProgram();
    Application->CreateForm(frmZarvoTGD);
}
