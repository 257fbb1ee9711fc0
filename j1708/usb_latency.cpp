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
    constexpr int lowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
    if (serial.flags & lowLatency) return true;
    serial.flags |= lowLatency;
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
