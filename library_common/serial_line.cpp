/*
 * Parses a port setting and drives the serial line it names through one non-blocking descriptor,
 * fd_. Open takes the port exclusively, sets the raw mode and rate through SetBaud and drops old
 * input; after that Write sends and Take or Read receives. Take relies on the caller having
 * polled, while Read does the poll itself and hands the events to Take. Close gives up the
 * exclusive hold and sets fd_ back to -1, which the other methods test before they touch the line.
 */
#include "library_common/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace zarlib {

namespace {

struct BaudCode {
    unsigned baud;
    speed_t code;
};
// The rates a line can be given: IsSerialBaud and SetBaud both look here through speedOf, so a new
// rate needs only a new pair. termios wants its own B constants, not the plain number.
constexpr BaudCode baudCodes[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
                                  {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
                                  {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600},
                                  {1000000, B1000000}, {2000000, B2000000}};

std::optional<speed_t> speedOf(unsigned baud) {
    for (const BaudCode& b : baudCodes)
        if (b.baud == baud) return b.code;
    return std::nullopt;
}

}  // namespace

bool IsSerialBaud(unsigned baud) { return speedOf(baud).has_value(); }

std::optional<SerialPort> ParseSerialPort(std::string_view value, const char* variable, const SerialPort& defaults,
                                          std::string& why) {
    // Starting from the defaults means that a port given alone keeps their baud rates.
    SerialPort setting = defaults;
    if (value.empty()) return setting;
    const std::string quoted = std::string(variable) + "=\"" + std::string(value) + "\"";
    const std::size_t colon = value.rfind(':');
    std::string_view path = value;
    const std::string_view after = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    // In /dev/rfcomm0:38400 the text after the last colon is digits, so it is a rate. In a by-path
    // name ending in :1.0-port0 it is not, and the whole value stays the path.
    const bool digits = !after.empty() && after.find_first_not_of("0123456789") == std::string_view::npos;
    // A colon at the very end also enters here and is refused as a missing rate, not taken as part
    // of the path.
    if (colon != std::string_view::npos && (digits || after.empty())) {
        path = value.substr(0, colon);
        unsigned baud = 0;
        // Digits too large for an unsigned fail here through ec, so they are reported as no baud
        // rate instead of wrapping to another number.
        const auto [end, ec] = std::from_chars(after.data(), after.data() + after.size(), baud);
        if (after.empty() || ec != std::errc() || end != after.data() + after.size()) {
            why = quoted + ": \"" + std::string(after) + "\" is not a baud rate (give PORT or PORT:BAUD, for example " +
                  defaults.path + ":" + std::to_string(defaults.bauds.empty() ? 9600 : defaults.bauds.front()) + ")";
            return std::nullopt;
        }
        if (!IsSerialBaud(baud)) {
            std::string usual;
            // Joins the default rates for the message: 9600, 38400 and 115200 become "9600, 38400
            // and 115200".
            for (std::size_t i = 0; i < defaults.bauds.size(); ++i)
                usual += (i == 0 ? "" : i + 1 == defaults.bauds.size() ? " and " : ", ") +
                         std::to_string(defaults.bauds[i]);
            why = quoted + ": the serial line cannot run at " + std::to_string(baud) + " baud" +
                  (usual.empty() ? std::string() : " (" + usual + " are the adapters' usual rates)");
            return std::nullopt;
        }
        // assign: GCC 14 takes the copy of a one-element list for an access
        // past it in the sanitizer build.
        setting.bauds.assign(1, baud);
    }
    // A zero byte inside the path would end it early once c_str() hands it to open, and another
    // file would be opened than the one named.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        why = quoted + ": give the serial port's path, for example " + defaults.path + " or /dev/rfcomm0:38400";
        return std::nullopt;
    }
    setting.path = std::string(path);
    return setting;
}

std::string SerialOpenFailure(const std::string& path, int error, const char* variable) {
    std::string why = "cannot open " + path + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        why += " (members of the group dialout may open serial ports: sudo adduser $USER dialout, then log in again)";
    else if (error == ENOENT)
        why += std::string(" (is the adapter plugged in? ") + variable + " names its port)";
    else if (error == EBUSY)
        why += " (another program holds it)";
    return why;
}

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const std::string& path, unsigned baud, const char* variable, std::string& why) {
    Close();
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, O_CLOEXEC keeps it
    // out of programs started later, and O_NONBLOCK keeps open from waiting for a carrier signal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = SerialOpenFailure(path, errno, variable);
        return false;
    }
    if (!isatty(fd)) {
        why = path + " is not a serial port";
        ::close(fd);
        return false;
    }
    // No second program (nor a second open of this library) on the line
    // while the device holds it. TIOCEXCL refuses a later open to all but
    // root; the advisory lock refuses root as well, and it is taken before
    // a byte is written, so a second program never disturbs the first.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because building the message and closing the descriptor may change errno.
        const int error = errno;
        why = error == EWOULDBLOCK ? path + " is in use: another program (or another open of this library) holds it"
                                   : "cannot lock " + path + ": " + std::strerror(error);
        ::close(fd);
        return false;
    }
    ioctl(fd, TIOCEXCL);
    // SetBaud and Discard work on fd_, so it is set before them; from here on a failure is undone
    // by Close, which also lifts TIOCEXCL.
    fd_ = fd;
    if (!SetBaud(baud)) {
        why = "cannot set " + path + " to " + std::to_string(baud) + " baud 8N1: " + std::strerror(errno);
        Close();
        return false;
    }
    // Input that arrived before the line was set up may have been received at another rate, so it
    // is dropped.
    Discard();
    return true;
}

bool SerialLine::SetBaud(unsigned baud) {
    const std::optional<speed_t> speed = speedOf(baud);
    if (fd_ < 0 || !speed) return false;
    termios tty{};
    if (tcgetattr(fd_, &tty) != 0) return false;
    cfmakeraw(&tty);
    tty.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // Eight data bits; CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    tty.c_cflag |= CS8 | CLOCAL | CREAD;
    // cfmakeraw clears IXON but not IXOFF and IXANY. With software flow control on, XON and XOFF
    // bytes would be acted on instead of passing as data.
    tty.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0 a read returns at once with what is there, even nothing, which is
    // why Take reads a 0 as a quiet line.
    tty.c_cc[VMIN] = 0;
    tty.c_cc[VTIME] = 0;
    if (cfsetispeed(&tty, *speed) != 0 || cfsetospeed(&tty, *speed) != 0) return false;
    // What is still being sent goes out at the old rate first.
    return tcsetattr(fd_, TCSADRAIN, &tty) == 0;
}

void SerialLine::Close() {
    if (fd_ >= 0) {
        // The line stays exclusive while any other descriptor holds it open.
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
}

void SerialLine::Discard() {
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

SerialLine::Result SerialLine::Write(std::string_view text, int timeoutMs) {
    if (fd_ < 0) return Result::HungUp;
    std::size_t done = 0;
    while (done < text.size()) {
        // The driver may accept only part: if 4 of 10 bytes go, the next round starts at offset 4.
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means that the output buffer is full, so the poll below waits for room; other
        // errors count as a lost line.
        if (n < 0 && errno != EAGAIN) return Result::HungUp;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready == 0) return Result::TimedOut;
        if (ready < 0 && errno != EINTR) return Result::HungUp;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return Result::HungUp;
    }
    return Result::Ok;
}

SerialLine::Result SerialLine::Take(std::vector<char>& bytes, short revents) {
    bytes.clear();
    if (fd_ < 0) return Result::HungUp;
    // A hang-up or error event goes on to the read as well, so bytes that came before it are still
    // delivered.
    if (!(revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) return Result::TimedOut;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
            // A short read means the input is drained for now: 2500 waiting bytes may come as
            // 1024, 1024 and 452, and the last ends the loop. After a full buffer another read is
            // needed to tell.
            if (static_cast<std::size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A raw line with nothing more to read answers 0 (or EAGAIN).
        if (n == 0 || errno == EAGAIN) break;
        // EIO and the like: the device was pulled out.
        if (bytes.empty()) return Result::HungUp;
        break;
    }
    // Nothing was read, so the events decide between a lost line and a wake-up without data.
    if (bytes.empty()) return (revents & (POLLERR | POLLHUP | POLLNVAL)) ? Result::HungUp : Result::TimedOut;
    return Result::Ok;
}

SerialLine::Result SerialLine::Read(std::vector<char>& bytes, int timeoutMs) {
    bytes.clear();
    if (fd_ < 0) return Result::HungUp;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    // A signal ends the wait early and counts as a time-out, so a caller may see TimedOut before
    // timeoutMs has passed.
    if (ready < 0) return errno == EINTR ? Result::TimedOut : Result::HungUp;
    if (ready == 0) return Result::TimedOut;
    return Take(bytes, p.revents);
}

}  // namespace zarlib
