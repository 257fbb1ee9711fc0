#include "app/frmZarvoTGD.h"
#include "platform/vcl/application.h"
#include "platform/vcl/strings.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    try {
        Application->Initialize();
        Application->SetTitle("Zarvo example for Tollgrid");
        Application->CreateForm(frmZarvoTGD);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
