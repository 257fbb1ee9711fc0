// The latency of a USB serial adapter: its chip hands the bytes it
// received to the computer when its buffer fills or its latency timer runs
// out (16 ms by default on common chips), which hides the bus's idle time
// between messages. The serial driver's low-latency setting lowers the
// timer (to 1 ms on ftdi_sio); sysfs tells what it is.
#pragma once

#include <optional>
#include <string>

namespace j1708 {

// Asks the serial driver of the open port for low latency
// (ASYNC_LOW_LATENCY). False where the driver has no such setting (a
// pseudo-terminal, a driver without it); nothing changes then.
bool RequestLowLatency(int descriptor);

// The latency timer of the adapter behind the port, in milliseconds
// (/sys/class/tty/NAME/device/latency_timer, NAME the port's real name);
// nullopt for a port without one (a built-in UART, a pseudo-terminal).
std::optional<int> LatencyTimerMs(const std::string& path);

}  // namespace j1708
