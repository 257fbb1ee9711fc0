/*
 * Plays an ELM327 adapter with a vehicle behind it on the master side of a pseudo-terminal, while
 * the program under test opens the other side. A thread started by the constructor alternates
 * between writing what tests have queued and reading command characters, which are gathered into
 * lines, recorded and answered. Lines starting with AT change the adapter's settings, and other
 * lines are taken as hex messages for the simulated engine. Tests steer it from their own thread:
 * the public methods take one mutex and mostly leave orders for the thread, and a condition
 * variable wakes those that wait. Helpers that print or handle commands expect that mutex to be
 * held already.
 */
#include "tests/elm327/stand_in_adapter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Drops spaces and raises letters, so "at sh 68 6a f1" becomes "ATSH686AF1". Received commands and
// those named in Refuse, NoPromptAfter and HangUpOn pass through here, so they match however they
// were written.
std::string normalized(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

// Knows uppercase digits alone, so text must be normalized first; -1 marks anything else.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "010D" into 01 0D. Empty text, an odd number of digits or a foreign character gives false,
// and the output may then hold the bytes decoded so far.
bool hexBytes(const std::string& digits, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (digits.empty() || digits.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexValue(digits[i]), low = hexValue(digits[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// The J1850 checksum: starts at FF, shifts the highest bit out first with polynomial 1D and
// inverts the result. The casts cut off the bit shifted beyond eight.
std::uint8_t j1850Crc(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t crc = 0xFF;
    for (std::uint8_t b : bytes) {
        crc = static_cast<std::uint8_t>(crc ^ b);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return static_cast<std::uint8_t>(~crc);
}

// The ISO checksum, a sum kept to its low byte: 48 6B 10 41 0D 32 add up to 143 hex, which gives
// 43.
std::uint8_t sum(const std::vector<std::uint8_t>& bytes) {
    unsigned total = 0;
    for (std::uint8_t b : bytes) total += b;
    return static_cast<std::uint8_t>(total & 0xFF);
}

// These tests use the digits of ATSP. What none of them claims is J1850 (1 and 2) or 0, which here
// means no protocol chosen.
bool isCan(int protocol) { return protocol >= 6 && protocol <= 9; }
bool isExtended(int protocol) { return protocol == 7 || protocol == 9; }
bool isIso(int protocol) { return protocol >= 3 && protocol <= 5; }

}  // namespace

StandInAdapter::StandInAdapter() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
    const char* name = ptsname(master_);
    if (!name) throw std::runtime_error("no pseudo-terminal name");
    port_ = name;
    // Non-blocking, so a full terminal makes a write return instead of stopping the thread while
    // it holds the mutex.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Keeps the far side open from within. Without it the master would report a hang-up whenever
    // the program has the port closed.
    slaveKeeper_ = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Started last, because the thread uses both descriptors at once.
    thread_ = std::thread([this] { run(); });
}

// The thread sees the flag after its short poll at the latest and must be joined before the
// descriptors close under it. After a hang-up it has already ended, and the second close does
// nothing.
StandInAdapter::~StandInAdapter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    closeMaster();
}

// Both descriptors must go for the program to see the adapter vanish. The -1 in master_ is what
// the loop, the printing and HangUp check.
void StandInAdapter::closeMaster() {
    if (master_ >= 0) ::close(master_);
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    master_ = slaveKeeper_ = -1;
}

std::vector<std::string> StandInAdapter::Commands() const {
    std::lock_guard<std::mutex> lock(lock_);
    return commands_;
}

void StandInAdapter::ClearCommands() {
    std::lock_guard<std::mutex> lock(lock_);
    commands_.clear();
}

// Looks through the whole record, so a command received earlier satisfies it at once; clear the
// record first to wait for a new one. The text must be in normalized form, such as "ATSH7DF".
bool StandInAdapter::WaitForCommand(const std::string& command, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const std::string& c : commands_)
            if (c == command) return true;
        return false;
    });
}

bool StandInAdapter::WaitForMonitoring(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return monitoring_; });
}

void StandInAdapter::SetVehicleProtocols(std::set<int> protocols) {
    std::lock_guard<std::mutex> lock(lock_);
    vehicleProtocols_ = std::move(protocols);
}
// Frames per second while monitoring; zero or less turns them off. A rate of 20 means one every 50
// ms.
void StandInAdapter::SetBackgroundRate(int perSecond) {
    std::lock_guard<std::mutex> lock(lock_);
    backgroundRate_ = perSecond;
}
void StandInAdapter::Refuse(const std::string& command) {
    std::lock_guard<std::mutex> lock(lock_);
    refused_.insert(normalized(command));
}
void StandInAdapter::NoPromptAfter(const std::string& command) {
    std::lock_guard<std::mutex> lock(lock_);
    noPrompt_.insert(normalized(command));
}
// Applies to the next hex message, not to AT commands, and replaces the vehicle's answer once. The
// separate flag lets an empty list mean a prompt with no text.
void StandInAdapter::ReplyNextMessageWith(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(lock_);
    nextReply_ = std::move(lines);
    replyPending_ = true;
}
void StandInAdapter::PrintWhileMonitoring(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(lock_);
    monitorLines_.insert(monitorLines_.end(), lines.begin(), lines.end());
}
// The frame waits until the monitor runs on a CAN protocol, then is printed once.
void StandInAdapter::PutCanFrame(std::uint32_t id, std::vector<std::uint8_t> data) {
    std::lock_guard<std::mutex> lock(lock_);
    canFrames_.emplace_back(id, std::move(data));
}
void StandInAdapter::EndMonitorWith(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(lock_);
    monitorEnd_ = std::move(lines);
    monitorEndPending_ = true;
}
int StandInAdapter::CountOf(const std::string& command) const {
    std::lock_guard<std::mutex> lock(lock_);
    int count = 0;
    for (const std::string& c : commands_) count += c == command ? 1 : 0;
    return count;
}
// Goes out on the thread's next turn, whether or not the monitor runs, and without an added line
// end.
void StandInAdapter::SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(lock_);
    raw_.push_back(bytes);
}
void StandInAdapter::HangUpOn(const std::string& command) {
    std::lock_guard<std::mutex> lock(lock_);
    hangUpOn_.insert(normalized(command));
}
void StandInAdapter::HangUp() {
    std::unique_lock<std::mutex> lock(lock_);
    hangUp_ = true;
    // Waiting releases the mutex, which the thread needs to do the closing. It returns at once if
    // the line is already closed and gives up after two seconds.
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return master_ < 0; });
}
// From here on incoming characters are dropped without echo, record or prompt.
void StandInAdapter::GoSilent() {
    std::lock_guard<std::mutex> lock(lock_);
    silent_ = true;
}
void StandInAdapter::SetIdentity(const std::string& identity) {
    std::lock_guard<std::mutex> lock(lock_);
    identity_ = identity;
}

// --- the adapter ------------------------------------------------------------------------

void StandInAdapter::run() {
    auto lastBackground = std::chrono::steady_clock::now();
    while (!stop_) {
        {
            // Held while queued output is written and released before the poll, so tests can leave
            // new orders while the thread waits for input.
            std::lock_guard<std::mutex> lock(lock_);
            if (master_ < 0) return;
            if (hangUp_) {
                closeMaster();
                changed_.notify_all();
                return;
            }
            for (const std::string& bytes : raw_) print(bytes);
            raw_.clear();
            if (monitoring_) {
                for (const std::string& line : monitorLines_) printLine(line);
                monitorLines_.clear();
                if (isCan(protocol_)) {
                    for (const auto& [id, data] : canFrames_) printLine(canLine(id, isExtended(protocol_), data));
                    canFrames_.clear();
                }
                // Comes after the queued lines, so those still belong to the monitor before its
                // closing text and the prompt.
                if (monitorEndPending_) {
                    monitorEndPending_ = false;
                    for (const std::string& line : monitorEnd_) printLine(line);
                    monitoring_ = false;
                    prompt();
                    changed_.notify_all();
                    continue;
                }
                const auto now = std::chrono::steady_clock::now();
                if (backgroundRate_ > 0 && now - lastBackground >= std::chrono::milliseconds(1000 / backgroundRate_)) {
                    lastBackground = now;
                    emitMonitorTraffic();
                }
            }
        }
        // The wait of 5 ms limits how long queued orders and the stop flag go unnoticed. Using the
        // descriptor without the mutex works because no other thread closes it while this one
        // runs.
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(lock_);
        handleBytes(buffer, static_cast<std::size_t>(n));
        // Wakes waiting tests after the bytes are handled, when the record and the monitor state
        // are up to date.
        changed_.notify_all();
        if (master_ < 0) return;
    }
}

void StandInAdapter::print(const std::string& text) {
    // A computer that reads nothing for a while loses what does not fit.
    std::size_t done = 0;
    int waits = 0;
    while (master_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{master_, POLLOUT, 0};
        // Gives up after 20 waits of up to 10 ms each, about 200 ms in all, and drops the rest.
        // The count covers the whole text and does not start again after a partial write.
        if (++waits > 20 || ::poll(&p, 1, 10) < 0) return;
    }
}

void StandInAdapter::printLine(const std::string& text) { print(text + (linefeeds_ ? "\r\n" : "\r")); }

// An empty line precedes the prompt, so with line feeds off an answer ends in two carriage returns
// and ">".
void StandInAdapter::prompt() { print(std::string(linefeeds_ ? "\r\n" : "\r") + ">"); }

// Back to the power-on settings, with echo, line feeds and spaces on and no protocol. What tests
// have ordered and the command record survive.
void StandInAdapter::reset() {
    echo_ = linefeeds_ = spaces_ = autoFormat_ = true;
    headers_ = lengths_ = longMessages_ = monitoring_ = busInitialised_ = false;
    protocol_ = 0;
    header_.clear();
    priority_ = 0x18;
}

void StandInAdapter::handleBytes(const char* bytes, std::size_t size) {
    // The descriptor is checked for each character, because a command can hang up the line in the
    // middle of the buffer.
    for (std::size_t i = 0; i < size && master_ >= 0; ++i) {
        const char c = bytes[i];
        if (silent_) continue;
        if (monitoring_) {
            // Any character stops the monitor; it is not kept.
            monitoring_ = false;
            prompt();
            continue;
        }
        if (echo_) print(std::string(1, c));
        // A line feed after the carriage return is skipped, so it does not start the next command.
        if (c == '\n') continue;
        if (c != '\r') {
            input_.push_back(c);
            continue;
        }
        std::string line;
        // Empties the collected input before the command runs. Without a carriage return the
        // characters stay there until a later read completes the line.
        line.swap(input_);
        handleCommand(line);
    }
}

void StandInAdapter::handleCommand(const std::string& raw) {
    const std::string command = normalized(raw);
    // A bare carriage return gets a prompt and is not recorded.
    if (command.empty()) {
        prompt();
        return;
    }
    // Recorded before any decision, so refused commands and those that hang up the line are in the
    // record too.
    commands_.push_back(command);
    if (hangUpOn_.count(command)) {
        // Half a header without a line end, so the program is left in the middle of an answer.
        print(spaces_ ? "48 6B" : "486B");
        closeMaster();
        return;
    }
    const bool withPrompt = noPrompt_.count(command) == 0;
    const auto finish = [&] {
        if (withPrompt) prompt();
    };
    if (refused_.count(command)) {
        printLine("?");
        finish();
        return;
    }
    // Anything not starting with AT has to be whole hex bytes, such as 010D; otherwise the answer
    // is "?".
    if (command.rfind("AT", 0) != 0) {
        std::vector<std::uint8_t> data;
        if (!hexBytes(command, data)) {
            printLine("?");
        } else {
            handleMessage(data, command);
        }
        finish();
        return;
    }
    const std::string at = command.substr(2);
    const auto ok = [&] { printLine("OK"); };
    // Handles a switch named with 0 or 1, so "E0" clears the echo. It answers OK itself and
    // returns true, which ends the chain below; any other text returns false and prints nothing.
    const auto flag = [&](const char* name, bool& value) {
        const std::string n(name);
        if (at == n + "0") value = false;
        else if (at == n + "1") value = true;
        else return false;
        ok();
        return true;
    };
    if (at == "Z") {
        reset();
        print(linefeeds_ ? "\r\n\r\n" : "\r\r");
        printLine(identity_);
    } else if (at == "I") {
        printLine(identity_);
    } else if (at == "D") {
        // Unlike ATZ, ATD keeps echo and line feeds as the program set them.
        const bool e = echo_, l = linefeeds_;
        reset();
        echo_ = e;
        linefeeds_ = l;
        ok();
    } else if (flag("E", echo_) || flag("L", linefeeds_) || flag("S", spaces_) || flag("H", headers_) ||
               flag("D", lengths_) || flag("CAF", autoFormat_)) {
    } else if (at == "AL") {
        longMessages_ = true;
        ok();
    } else if (at.rfind("SP", 0) == 0 && at.size() == 3 && at[2] >= '0' && at[2] <= '9') {
        protocol_ = at[2] - '0';
        // Choosing a protocol, even the same one again, makes the next ISO message start with a
        // bus initialisation.
        busInitialised_ = false;
        ok();
    } else if (at == "DPN") {
        printLine(std::to_string(protocol_));
    } else if (at.rfind("SH", 0) == 0) {
        std::vector<std::uint8_t> bytes;
        const std::string digits = at.substr(2);
        // Three digits are an 11-bit CAN identifier, filled up to whole bytes: 7DF becomes 07 DF.
        // Six digits are three header bytes.
        if (digits.size() == 3 && hexValue(digits[0]) >= 0 && hexBytes("0" + digits, bytes)) {
            header_ = bytes;
            ok();
        } else if (digits.size() == 6 && hexBytes(digits, bytes)) {
            header_ = bytes;
            ok();
        } else {
            printLine("?");
        }
    } else if (at.rfind("CP", 0) == 0) {
        std::vector<std::uint8_t> bytes;
        // One byte below 20 hex, that is, the five bits that precede the other 24 in a 29-bit
        // identifier.
        if (hexBytes(at.substr(2), bytes) && bytes.size() == 1 && bytes[0] < 0x20) {
            priority_ = bytes[0];
            ok();
        } else {
            printLine("?");
        }
    } else if (at.rfind("ST", 0) == 0 || at == "R0" || at == "R1" || at == "AT0" || at == "AT1" || at == "AT2") {
        ok();
    } else if (at == "MA") {
        // Without a protocol there is no bus to listen to, so the command is refused and the
        // prompt follows.
        if (protocol_ == 0) {
            printLine("?");
        } else {
            monitoring_ = true;
            return;  // no prompt until stopped
        }
    } else {
        printLine("?");
    }
    finish();
}

// A J1850 or ISO frame as the adapter prints it. With headers on, ISO header 48 6B 10 and data 41
// 0D 32 give "48 6B 10 41 0D 32 43"; with headers off just the data remains, without the checksum.
std::string StandInAdapter::frameLine(const std::vector<std::uint8_t>& header,
                                      const std::vector<std::uint8_t>& data) const {
    std::vector<std::uint8_t> bytes;
    if (headers_) bytes = header;
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (headers_) {
        std::vector<std::uint8_t> whole = header;
        whole.insert(whole.end(), data.begin(), data.end());
        bytes.push_back(isIso(protocol_) ? sum(whole) : j1850Crc(whole));
    }
    std::string line;
    char pair[4];
    for (std::uint8_t b : bytes) {
        if (spaces_ && !line.empty()) line += ' ';
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

// A CAN frame as printed. Identifier 7E8 with eight data bytes starts "7E88" when spaces are off
// and lengths on: three digits of identifier, then the length. The length is printed just when
// headers are on too.
std::string StandInAdapter::canLine(std::uint32_t id, bool extended, const std::vector<std::uint8_t>& data) const {
    std::string line;
    char text[16];
    const auto add = [&](const char* piece) {
        if (spaces_ && !line.empty()) line += ' ';
        line += piece;
    };
    if (headers_) {
        if (extended) {
            // A 29-bit identifier is printed as four bytes, highest first: 18DAF110 becomes 18 DA
            // F1 10.
            for (int shift = 24; shift >= 0; shift -= 8) {
                std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>((id >> shift) & 0xFF));
                add(text);
            }
        } else {
            std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(id));
            add(text);
        }
        if (lengths_) {
            std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(data.size()));
            add(text);
        }
    }
    for (std::uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        add(text);
    }
    return line;
}

// The engine's replies to service 01; the first byte is the service plus 40 hex. An empty result
// means no answer, which callers turn into NO DATA.
std::vector<std::uint8_t> StandInAdapter::engineAnswer(const std::vector<std::uint8_t>& request) const {
    if (request.size() < 2 || request[0] != 0x01) return {};
    switch (request[1]) {
        case 0x00: return {0x41, 0x00, 0x08, 0x18, 0x00, 0x00};  // PIDs 05, 0C, 0D
        case 0x05: return {0x41, 0x05, 0x7B};                    // coolant 83 C
        case 0x0C: return {0x41, 0x0C, 0x1A, 0xF8};              // 1726 rpm
        case 0x0D: return {0x41, 0x0D, 0x32};                    // 50 km/h
        default: return {};
    }
}

void StandInAdapter::handleMessage(const std::vector<std::uint8_t>& data, const std::string&) {
    const bool rawCan = isCan(protocol_) && !autoFormat_;
    // Seven data bytes normally, eight after ATAL or on CAN with automatic formatting off, where
    // the length byte is part of the data.
    if (protocol_ == 0 || data.size() > (longMessages_ || rawCan ? 8u : 7u)) {
        printLine("?");
        return;
    }
    // A prepared reply comes before the check for a vehicle, so a test gets it on any chosen
    // protocol, but after the length check.
    if (replyPending_) {
        replyPending_ = false;
        for (const std::string& line : nextReply_) printLine(line);
        return;
    }
    const bool present = vehicleProtocols_.count(protocol_) != 0;
    // The initialisation line is printed once, ahead of the first answer. A failed one ends the
    // message and is tried again with the next.
    if (isIso(protocol_) && !busInitialised_) {
        printLine(present ? "BUS INIT: ...OK" : "BUS INIT: ...ERROR");
        if (!present) return;
        busInitialised_ = true;
    }
    if (!present) {
        // On ISO this is reached just when the protocol was taken from the vehicle after a
        // successful initialisation.
        printLine(isCan(protocol_) ? "CAN ERROR" : isIso(protocol_) ? "UNABLE TO CONNECT" : "NO DATA");
        return;
    }
    if (isCan(protocol_)) {
        // The request in ISO 15765 single frames: the length byte first.
        std::vector<std::uint8_t> request = data;
        if (!rawCan) request.insert(request.begin(), static_cast<std::uint8_t>(data.size()));
        // The length byte must count bytes that are there: 02 01 0D passes, as 2 is less than 3,
        // while 03 01 0D gets NO DATA.
        if (request.empty() || request[0] == 0 || request[0] >= request.size()) {
            printLine("NO DATA");
            return;
        }
        const std::vector<std::uint8_t> payload(request.begin() + 1, request.begin() + 1 + request[0]);
        const std::vector<std::uint8_t> answer = engineAnswer(payload);
        if (answer.empty()) {
            printLine("NO DATA");
            return;
        }
        std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(answer.size())};
        frame.insert(frame.end(), answer.begin(), answer.end());
        // Filled with zeros to eight bytes, so the answer 41 0D 32 goes out as 03 41 0D 32 00 00
        // 00 00.
        frame.resize(8, 0x00);
        if (isExtended(protocol_)) printLine(canLine(0x18DAF110, true, frame));
        else printLine(canLine(0x7E8, false, frame));
        return;
    }
    const std::vector<std::uint8_t> answer = engineAnswer(data);
    if (answer.empty()) {
        printLine("NO DATA");
        return;
    }
    std::vector<std::uint8_t> header = {0x48, 0x6B, 0x10};
    if (protocol_ == 1) header = {0x41, 0x6B, 0x10};
    // Protocols 4 and 5 carry the data length in the first byte: an answer of three bytes gives 83
    // F1 10.
    if (protocol_ == 4 || protocol_ == 5) header = {static_cast<std::uint8_t>(0x80 | answer.size()), 0xF1, 0x10};
    printLine(frameLine(header, answer));
}

// One frame per call in the form of the current protocol, and nothing if the vehicle does not use
// it. The counter in the data lets a reader tell successive frames apart.
void StandInAdapter::emitMonitorTraffic() {
    if (vehicleProtocols_.count(protocol_) == 0) return;
    ++counter_;
    if (isCan(protocol_)) {
        const std::vector<std::uint8_t> data = {counter_, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        printLine(isExtended(protocol_) ? canLine(0x18FEF100, true, data) : canLine(0x3E8, false, data));
    } else {
        printLine(frameLine({0x88, 0x29, 0x10}, {0x0A, counter_}));
    }
}
