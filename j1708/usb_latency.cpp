#include "j1708/usb_latency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace j1708 {

bool RequestLowLatency(int descriptor) {
    serial_struct serial{};
    if (ioctl(descriptor, TIOCGSERIAL, &serial) != 0) return false;
    if (serial.flags & ASYNC_LOW_LATENCY) return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(descriptor, TIOCSSERIAL, &serial) == 0;
}

std::optional<int> LatencyTimerMs(const std::string& path) {
    std::error_code error;
    // /dev/serial/by-id/... names the port by a link.
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    std::ifstream timer("/sys/class/tty/" + real.filename().string() + "/device/latency_timer");
    int ms = -1;
    if (!(timer >> ms) || ms < 0 || ms > 255) return std::nullopt;
    return ms;
}

}  // namespace j1708
