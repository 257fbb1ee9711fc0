// The line of a stand-in serial device: a pseudo-terminal whose other end,
// Port() (/dev/pts/N), a library opens as it would /dev/ttyUSB0. The
// stand-in reads and writes Master() (non-blocking); Close() hangs the line
// up, as a USB adapter pulled out. A second descriptor on Port() keeps the
// terminal alive while the library has it closed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            Close();
            throw std::runtime_error("no pseudo-terminal");
        }
        const char* name = ptsname(master_);
        if (!name) {
            Close();
            throw std::runtime_error("no pseudo-terminal name");
        }
        port_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        keeper_ = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal() { Close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& Port() const { return port_; }
    // -1 once closed.
    int Master() const { return master_; }
    void Close() {
        if (master_ >= 0) ::close(master_);
        if (keeper_ >= 0) ::close(keeper_);
        master_ = keeper_ = -1;
    }

private:
    std::string port_;
    int master_ = -1;
    int keeper_ = -1;
};
