// The program's start-up up to its event loop: main runs it, and so do the
// programs that must start the window exactly as the program does (the test
// and benchmark mains, the start-up and layout probes, the soak).
#pragma once

// The application's title: the caption of the window's message boxes.
inline constexpr const char* ProgramTitle = "Zarvo example for Tollgrid";

// The window's icon: the images of app/icons/, compiled into the program.
inline constexpr const char* ProgramIconFolder = ":/zarvo-example/icons";

// Initialises the application object and gives it the program's title and
// icon.
void InitializeProgram();

// InitializeProgram, then creates the main form, frmZarvoTGD.
void StartProgram();
