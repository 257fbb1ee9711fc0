// A serial line to an adapter (a USB serial port /dev/ttyUSB0, a Bluetooth
// port /dev/rfcomm0, an RS-485 converter): raw 8N1, no flow control, at a
// chosen baud rate, held exclusively while open, and a hang-up (EIO,
// POLLHUP: the adapter was pulled out) told apart from a quiet line. Also
// the PORT[:BAUD] setting a serial library reads from its variable, and the
// sentence for a port that cannot be opened.
//
// The line itself has no thread. A library that reads it all the time
// polls Descriptor() in its reader thread (library_common/reader_thread.h)
// and takes the bytes with Take; Read is the same for a caller that simply
// waits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarlib {

// Where an adapter is: its port and the baud rates to try, in turn.
struct SerialPort {
    std::string path;
    std::vector<unsigned> bauds;
};

// Whether the line can run at the rate (1200 to 2000000, the rates termios
// names).
bool IsSerialBaud(unsigned baud);

// A setting PORT or PORT:BAUD, as the variable named `variable` holds it.
// "" gives `defaults`; a port alone keeps the default baud rates; a baud
// rate given is the only one tried. A port's own name may hold colons
// (/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0): only digits
// after the last colon are a baud rate. nullopt, with why (naming the
// variable and the value), for a value that is not an absolute path or
// whose baud rate the line cannot take.
std::optional<SerialPort> ParseSerialPort(std::string_view value, const char* variable, const SerialPort& defaults,
                                          std::string& why);

// Why the port could not be opened, for the errno of the open: a port the
// user may not open names the group that may, a missing one asks whether
// the adapter is plugged in (and says that `variable` names the port).
std::string SerialOpenFailure(const std::string& path, int error, const char* variable);

class SerialLine {
public:
    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the port raw 8N1 at the baud rate, exclusively (no second
    // program, root too, nor a second open in this process, while it is
    // held: TIOCEXCL and an advisory lock, flock), and
    // discards what waits on it. False, with why, when it cannot; `variable`
    // is the setting that names the port, for the sentence.
    bool Open(const std::string& path, unsigned baud, const char* variable, std::string& why);
    // Another baud rate on the open line, once what is being sent went out.
    bool SetBaud(unsigned baud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor to poll for POLLIN (-1 while closed). Non-blocking.
    int Descriptor() const { return fd_; }

    enum class Result { Ok, TimedOut, HungUp };
    // Writes all of text within timeoutMs.
    Result Write(std::string_view text, int timeoutMs);
    // What waits on the line now, after a poll of Descriptor() gave revents:
    // Ok with the bytes, TimedOut when there were none after all, HungUp
    // once the line is gone (EIO, a hang-up, an end).
    Result Take(std::vector<char>& bytes, short revents);
    // Waits up to timeoutMs for bytes and takes them (Take's results).
    Result Read(std::vector<char>& bytes, int timeoutMs);
    // Drops what was received and not taken yet.
    void Discard();

private:
    int fd_ = -1;
};

}  // namespace zarlib
