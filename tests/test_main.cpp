// Runs the suites under the offscreen platform with one application object.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/program_startup.h"
#include "platform/vcl/application.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    InitializeProgram();
    return RUN_ALL_TESTS();
}
