// The serial line to the adapter (a USB serial port /dev/ttyUSB0, a
// Bluetooth port /dev/rfcomm0): 8N1, raw, no flow control, the chosen baud
// rate, and its setting ZARVO_ELM=PORT[:BAUD].
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elm {

struct PortSetting {
    std::string path = "/dev/ttyUSB0";
    // The baud rates to try, in turn: the one given, or the usual ones.
    std::vector<unsigned> bauds = {38400, 115200, 9600};
};

// ZARVO_ELM's value ("" or unset: the defaults). nullopt, with why, for a
// value that is not a path or whose baud rate the line cannot take.
std::optional<PortSetting> ParsePortSetting(std::string_view value, std::string& why);

// Why a port could not be opened, for the errno of the open: a port the
// user may not open names the group that may.
std::string OpenFailure(const std::string& path, int error);

class SerialLine {
public:
    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the port at the baud rate and discards what waits on it. False,
    // with why (a port the user may not open names the group that may), when
    // it cannot.
    bool Open(const std::string& path, unsigned baud, std::string& why);
    // Another baud rate on the open line.
    bool SetBaud(unsigned baud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    enum class Result { Ok, TimedOut, HungUp };
    // Writes all of text within timeoutMs.
    Result Write(std::string_view text, int timeoutMs);
    // Waits up to timeoutMs for bytes and reads what is there (none on a
    // time-out). HungUp once the line is gone (EIO, a hang-up, an end).
    Result Read(std::vector<char>& bytes, int timeoutMs);
    // Drops what was received and not read yet.
    void Discard();
    // Ends a Read that waits, from another thread, at once.
    void Wake();

private:
    int fd_ = -1;
    int wake_ = -1;  // an eventfd that Read waits on too
};

}  // namespace elm
