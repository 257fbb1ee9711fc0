// Loads the device library the way the window does and tells by its exit
// status whether it loaded (0) or was refused (1). Whatever the loader says
// goes to standard error, for the test that started it to read.
#include "device/device_library.h"

int main() {
    HMODULE module = nullptr;
    const bool loaded = LoadDeviceLibrary(&module);
    UnloadDeviceLibrary(&module);
    return loaded ? 0 : 1;
}
