/*
 * Plays the adapter on the master side of a pseudo-terminal from a single worker thread, which
 * does all the reading and writing. The public setters only record state under lock_; run() acts
 * on it on a later pass. Input goes from run() through handleBytes, handleCommand and
 * handleMessage to engineAnswer, and replies go back through printLine, prompt and print. The
 * private helpers that run() calls take no lock themselves: lock_ is already held and is not
 * recursive. Timed steps and monitor traffic hang on the same loop, so their timing is only as
 * fine as its poll timeout.
 */
#include "tests/elm327/stand_in_adapter.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

// Drops spaces and raises a to z, so "at sp 2" becomes "ATSP2". Received lines and the keys of the
// scripted commands both pass through here and therefore match in any spelling.
std::string normalized(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

// Takes upper-case digits only, because its input has been through normalized. Anything else gives
// -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails on an empty string, an odd number of digits or a character that is not hex. After a
// failure bytes may hold the pairs read before the bad one, so use it only when the result is
// true.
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

// CRC-8 with polynomial 0x1D, high bit first, starting at 0xFF and inverted at the end. A single
// byte 00 leaves 0xC4 in crc and returns 0x3B.
std::uint8_t j1850Crc(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t crc = 0xFF;
    for (std::uint8_t b : bytes) {
        crc = static_cast<std::uint8_t>(crc ^ b);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return static_cast<std::uint8_t>(~crc);
}

// Keeps the low byte of the total: 48 6B 10 41 0D 32 adds up to 0x143 and gives 0x43.
std::uint8_t sum(const std::vector<std::uint8_t>& bytes) {
    unsigned total = 0;
    for (std::uint8_t b : bytes) total += b;
    return static_cast<std::uint8_t>(total & 0xFF);
}

// Protocols are the ATSP digits. 1 and 2 fall in none of these groups and are treated as J1850; 0
// means that none has been chosen.
bool isCan(int protocol) { return protocol >= 6 && protocol <= 9; }
bool isExtended(int protocol) { return protocol == 7 || protocol == 9; }
bool isIso(int protocol) { return protocol >= 3 && protocol <= 5; }

struct Rate {
    unsigned baud;
    speed_t code;
};
// Serves both ways: hostBaud turns a termios code into a number with it, and nearestRate picks
// from it. Keep it in ascending order, as nearestRate settles ties by position.
constexpr Rate rates[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
                          {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
                          {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600}};

// The standard rate nearest to what an AT BRD divisor of 4 MHz gives.
unsigned nearestRate(unsigned baud) {
    // Starts from the first entry and moves only to a strictly nearer one, so the lower rate wins
    // a tie.
    unsigned best = rates[0].baud;
    for (const Rate& r : rates) {
        // Subtracts the smaller from the larger, since an unsigned difference below zero would
        // wrap to a huge distance.
        const auto distance = [&](unsigned a) { return a > baud ? a - baud : baud - a; };
        if (distance(r.baud) < distance(best)) best = r.baud;
    }
    return best;
}

const char* protocolName(int protocol) {
    static const char* names[] = {"AUTO",
                                  "SAE J1850 PWM",
                                  "SAE J1850 VPW",
                                  "ISO 9141-2",
                                  "ISO 14230-4 (KWP 5BAUD)",
                                  "ISO 14230-4 (KWP FAST)",
                                  "ISO 15765-4 (CAN 11/500)",
                                  "ISO 15765-4 (CAN 29/500)",
                                  "ISO 15765-4 (CAN 11/250)",
                                  "ISO 15765-4 (CAN 29/250)"};
    return protocol >= 0 && protocol <= 9 ? names[protocol] : "?";
}

}  // namespace

StandInAdapter::StandInAdapter() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
    const char* name = ptsname(master_);
    if (!name) throw std::runtime_error("no pseudo-terminal name");
    port_ = name;
    // Without blocking, a write to a full terminal returns at once, and print can give up after a
    // bounded wait instead of hanging the thread.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // On Linux a master whose other side nobody has open reports a hang-up at every poll; the loop
    // would then spin without waiting.
    slaveKeeper_ = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Started last, because run() uses the descriptors at once.
    thread_ = std::thread([this] { run(); });
}

// Joins before closing, so that the thread never polls a descriptor that is already closed. The
// thread sees stop_ at the top of its next pass.
StandInAdapter::~StandInAdapter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    closeMaster();
}

// The value -1 is the sign of a hang-up that run, print, handleBytes and HangUp test for. Both
// sides must close for the terminal to go away. A second call does nothing.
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

// The list is checked before any waiting, so a command that arrived earlier counts at once; call
// ClearCommands first to wait for a fresh one. The text is compared as given, without normalizing.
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
// A negative rate means a flood: run() then prints as many lines as the serial line would carry.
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
// Holds one reply; a second call before the next message replaces the first. The separate flag
// lets an empty list count too: that message then gets only the prompt.
void StandInAdapter::ReplyNextMessageWith(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(lock_);
    nextReply_ = std::move(lines);
    replyPending_ = true;
}
// Adds to what is still waiting. The lines stay queued until the adapter monitors.
void StandInAdapter::PrintWhileMonitoring(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(lock_);
    monitorLines_.insert(monitorLines_.end(), lines.begin(), lines.end());
}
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
// Queued for the next pass of run() and sent through print, so these bytes too are garbled when
// the rates differ.
void StandInAdapter::SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(lock_);
    raw_.push_back(bytes);
}
void StandInAdapter::HangUpOn(const std::string& command) {
    std::lock_guard<std::mutex> lock(lock_);
    hangUpOn_.insert(normalized(command));
}
// The worker thread does the closing, since it may be polling the descriptor. The wait releases
// lock_ so that the thread can get in, and gives up after two seconds.
void StandInAdapter::HangUp() {
    std::unique_lock<std::mutex> lock(lock_);
    hangUp_ = true;
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return master_ < 0; });
}
// Input is still read and counted in bytesReceived_, but handleBytes drops it, so no further
// command is recorded.
void StandInAdapter::GoSilent() {
    std::lock_guard<std::mutex> lock(lock_);
    silent_ = true;
}
void StandInAdapter::SetIdentity(const std::string& identity) {
    std::lock_guard<std::mutex> lock(lock_);
    identity_ = identity;
}
// Sets the current rate and the one a reset returns to together, without the host being told.
void StandInAdapter::SetBaud(unsigned baud) {
    std::lock_guard<std::mutex> lock(lock_);
    baud_ = ownBaud_ = baud;
}
unsigned StandInAdapter::Baud() const {
    std::lock_guard<std::mutex> lock(lock_);
    return baud_;
}
void StandInAdapter::SetPaced(bool paced) {
    std::lock_guard<std::mutex> lock(lock_);
    paced_ = paced;
}
void StandInAdapter::BreakFasterRates() {
    std::lock_guard<std::mutex> lock(lock_);
    fasterBreaks_ = true;
}
// Leaves only a request: the restart prints, and printing belongs to the worker thread.
void StandInAdapter::ResetNow(bool lowVoltage, bool banner) {
    std::lock_guard<std::mutex> lock(lock_);
    resetNow_ = true;
    resetLowVoltage_ = lowVoltage;
    resetBanner_ = banner;
}
// Replaces an earlier script for the same command. With times at 0 the command is answered
// normally.
void StandInAdapter::AnswerWith(const std::string& command, std::vector<std::string> lines, int times) {
    std::lock_guard<std::mutex> lock(lock_);
    answers_[normalized(command)] = {std::move(lines), times};
}
std::uint64_t StandInAdapter::BytesReceived() const {
    std::lock_guard<std::mutex> lock(lock_);
    return bytesReceived_;
}
int StandInAdapter::GarbledCommands() const {
    std::lock_guard<std::mutex> lock(lock_);
    return garbled_;
}
void StandInAdapter::ResetOn(const std::string& command, bool lowVoltage) {
    std::lock_guard<std::mutex> lock(lock_);
    resetOn_.insert(normalized(command));
    if (lowVoltage) resetOnLowVoltage_.insert(normalized(command));
}
void StandInAdapter::PrintSearching() {
    std::lock_guard<std::mutex> lock(lock_);
    printSearching_ = true;
}
// Holds one command at a time; a second call replaces the first.
void StandInAdapter::DelayAnswer(const std::string& command, int ms) {
    std::lock_guard<std::mutex> lock(lock_);
    delayed_ = normalized(command);
    delayMs_ = ms;
}
void StandInAdapter::SetSecondController(bool present) {
    std::lock_guard<std::mutex> lock(lock_);
    secondController_ = present;
}
// Once this is set, handleBytes ignores all input, so no command can stop the chatter.
void StandInAdapter::Chatter(bool endless) {
    std::lock_guard<std::mutex> lock(lock_);
    chatter_ = endless ? 2 : 1;
}
std::vector<std::vector<std::uint8_t>> StandInAdapter::BusFrames() const {
    std::lock_guard<std::mutex> lock(lock_);
    return busFrames_;
}
std::uint64_t StandInAdapter::MonitorLinesPrinted() const {
    std::lock_guard<std::mutex> lock(lock_);
    return monitorPrinted_;
}

// Falls back to baud_ when the settings cannot be read, which counts as a match. A rate missing
// from the table gives 0 and so differs from any real one.
unsigned StandInAdapter::hostBaud() const {
    termios tty{};
    // A pseudo-terminal's master reads the settings of its other side: the
    // rate the computer set its line to.
    if (master_ < 0 || tcgetattr(master_, &tty) != 0) return baud_;
    const speed_t code = cfgetospeed(&tty);
    for (const Rate& r : rates)
        if (r.code == code) return r.baud;
    return 0;
}

// Sleeps until the bytes would have left the line. The caller holds lock_ meanwhile, so the public
// methods wait as long.
void StandInAdapter::pace(std::size_t bytes) {
    if (!paced_ || baud_ == 0) return;
    // The line is free again once the bytes before went out.
    const auto now = std::chrono::steady_clock::now();
    // Idle time is not saved up: without this, a burst after a pause would go out unpaced.
    if (lineFree_ < now) lineFree_ = now;
    // Ten bits a byte: 21 bytes at 38400 baud take 5468 microseconds.
    lineFree_ += std::chrono::microseconds(bytes * 10 * 1000000 / baud_);
    std::this_thread::sleep_until(lineFree_);
}

// "LV RESET" goes out first, still at the old rate and with the old line ending; the identity
// follows at the adapter's own rate. A half-read line, a delayed answer and an AT BRD exchange are
// all dropped. Were brdBaud_ left set, handleBytes would go on swallowing commands.
void StandInAdapter::restart(bool lowVoltage, bool banner) {
    if (lowVoltage) printLine("LV RESET");
    reset();
    baud_ = ownBaud_;
    brdBaud_ = 0;
    brdAwaitingCr_ = false;
    pendingAnswerFor_.clear();
    input_.clear();
    if (!banner) return;
    print("\r\n\r\n");
    printLine(identity_);
    prompt();
}

// Called with lock_ held on each pass of run(). The restart comes first because it cancels the
// rate change and the delayed answer that the later steps would act on.
void StandInAdapter::runPending() {
    const auto now = std::chrono::steady_clock::now();
    if (resetNow_) {
        resetNow_ = false;
        restart(resetLowVoltage_, resetBanner_);
    }
    if (brdBaud_ != 0 && !brdAwaitingCr_ && now >= brdSwitchAt_) {
        // At the new rate: the identity, then a CR awaited.
        baud_ = brdBaud_;
        // Printed after baud_ has changed, so a host that has not yet followed gets it garbled.
        printLine(identity_);
        brdAwaitingCr_ = true;
        brdUntil_ = now + std::chrono::milliseconds(75);
    } else if (brdAwaitingCr_ && now >= brdUntil_) {
        // No CR: back at the old rate.
        baud_ = brdOldBaud_;
        // Both fields are cleared before the prompt, so the next byte is read as a command again.
        brdAwaitingCr_ = false;
        brdBaud_ = 0;
        prompt();
    }
    if (!pendingAnswerFor_.empty() && now >= pendingAnswerAt_) {
        const std::string command = pendingAnswerFor_;
        pendingAnswerFor_.clear();
        std::vector<std::uint8_t> data;
        if (command.rfind("AT", 0) == 0) {
            // A slow AT command (a clone still busy): answered now.
            delayed_.clear();
            // With delayed_ empty, handleCommand carries the command out instead of putting it off
            // once more.
            handleCommand(command);
            delayed_ = command;
            // The command was recorded on arrival and once more just now; this keeps one entry for
            // each arrival.
            commands_.pop_back();
            // handleCommand has seen to the prompt itself, so the one below must not follow.
            return;
        }
        // Data messages skip handleCommand here, and handleMessage prints no prompt, hence the one
        // after it.
        if (hexBytes(command, data)) handleMessage(data, command);
        prompt();
    }
    if (chatter_ == 1) print(spaces_ ? "48 6B 10 41 0D 32 9C\r" : "486B10410D329C\r");
    else if (chatter_ == 2) print("0123456789ABCDEF");
}

// --- the adapter ------------------------------------------------------------------------

void StandInAdapter::run() {
    auto lastBackground = std::chrono::steady_clock::now();
    while (!stop_) {
        bool flooding = false;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Noted under the lock for the poll below, which waits 1 ms instead of 5 during a
            // flood so that lines keep up with the time.
            flooding = backgroundRate_ < 0 && monitoring_;
            if (master_ < 0) return;
            if (hangUp_) {
                closeMaster();
                changed_.notify_all();
                return;
            }
            for (const std::string& bytes : raw_) print(bytes);
            raw_.clear();
            runPending();
            if (monitoring_) {
                for (const std::string& line : monitorLines_) printLine(line);
                monitorLines_.clear();
                // On other protocols the frames stay queued until a CAN protocol is monitored.
                if (isCan(protocol_)) {
                    for (const auto& [id, data] : canFrames_) printLine(canLine(id, isExtended(protocol_), data));
                    canFrames_.clear();
                }
                // Comes after the queued lines, so those are printed before the monitor ends.
                if (monitorEndPending_) {
                    monitorEndPending_ = false;
                    for (const std::string& line : monitorEnd_) printLine(line);
                    monitoring_ = false;
                    prompt();
                    changed_.notify_all();
                    continue;
                }
                const auto now = std::chrono::steady_clock::now();
                if (backgroundRate_ < 0) {
                    // A busy bus: as many lines as the line carries in the
                    // time since the last ones (each line's bytes at 10 bits).
                    if (floodFrom_ == std::chrono::steady_clock::time_point{}) floodFrom_ = now;
                    const double seconds = std::chrono::duration<double>(now - floodFrom_).count();
                    const double lineBytes = 21.0;
                    // Paced at 38400 baud this is 3840 bytes a second, or about 182 lines;
                    // unpaced, about 47600 lines a second.
                    const auto due = static_cast<std::uint64_t>(seconds * (paced_ ? baud_ / 10.0 : 1e6) / lineBytes);
                    const bool wasPaced = paced_;
                    // The count of due lines already follows the rate. Pacing each line as well
                    // would sleep with lock_ held and keep the loop from reading a stop character.
                    paced_ = false;
                    // At most 256 lines a pass, so that input is read in between; the rest stays
                    // due for the next pass.
                    for (int i = 0; floodLines_ < due && i < 256 && monitoring_; ++i, ++floodLines_)
                        emitMonitorTraffic();
                    paced_ = wasPaced;
                } else if (backgroundRate_ > 0 &&
                           now - lastBackground >= std::chrono::milliseconds(1000 / backgroundRate_)) {
                    // Counts from now, not from when the line was due, so missed lines are not
                    // made up. At 20 a second the gap is 50 ms.
                    lastBackground = now;
                    emitMonitorTraffic();
                }
            }
        }
        // Polled without the lock: only this thread changes master_ while it runs.
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, flooding ? 1 : 5) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(lock_);
        handleBytes(buffer, static_cast<std::size_t>(n));
        // Wakes the waiting methods after the whole batch is handled, and before the exit below,
        // so that they also see a command that caused a hang-up.
        changed_.notify_all();
        if (master_ < 0) return;
    }
}

void StandInAdapter::print(const std::string& plain) {
    // At a rate the computer's line does not run at (or one the cable
    // cannot carry), every byte arrives garbled.
    if (muted_) return;
    // Setting the high bit turns 'O' (0x4F) into 0xCF and a CR into 0x8D, so the host finds
    // neither text nor a line end.
    std::string text = plain;
    if (!ratesMatch() || (fasterBreaks_ && baud_ > ownBaud_))
        for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
    pace(text.size());
    // A computer that reads nothing for a while loses what does not fit.
    std::size_t done = 0;
    // Counts waits over the whole text, not for each write: after 20 of up to 10 ms, about 200 ms,
    // the rest is dropped.
    int waits = 0;
    while (master_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(master_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{master_, POLLOUT, 0};
        if (++waits > 20 || ::poll(&p, 1, 10) < 0) return;
    }
}

void StandInAdapter::printLine(const std::string& text) { print(text + (linefeeds_ ? "\r\n" : "\r")); }

// The leading line end leaves an empty line after an answer: "OK" with linefeeds on reads
// "OK\r\n\r\n>".
void StandInAdapter::prompt() { print(std::string(linefeeds_ ? "\r\n" : "\r") + ">"); }

// Touches neither the baud rate nor the scripted behaviour. ATD relies on that to stay at the
// current rate; ATZ and restart set the rate themselves.
void StandInAdapter::reset() {
    echo_ = linefeeds_ = spaces_ = autoFormat_ = true;
    headers_ = lengths_ = longMessages_ = monitoring_ = busInitialised_ = false;
    protocol_ = 0;
    header_.clear();
    priority_ = 0x18;
}

// The order of the tests decides what a byte means: dropped, part of a rate change, garbled, a
// stop, and only then command text. The loop ends when a command hangs up, so the rest of the
// buffer is lost.
void StandInAdapter::handleBytes(const char* bytes, std::size_t size) {
    bytesReceived_ += size;
    for (std::size_t i = 0; i < size && master_ >= 0; ++i) {
        const char c = bytes[i];
        if (silent_ || chatter_ != 0) continue;
        if (brdBaud_ != 0) {
            // AT BRD under way: only the CR at the new rate counts.
            if (brdAwaitingCr_ && c == '\r' && ratesMatch() && !(fasterBreaks_ && baud_ > ownBaud_)) {
                brdAwaitingCr_ = false;
                brdBaud_ = 0;
                printLine("OK");
                prompt();
            }
            continue;
        }
        if (!ratesMatch()) {
            // Bytes at another rate arrive as others: the adapter reads a
            // command it does not know, and answers at its own rate.
            if (c == '\r') {
                // One is counted for each CR; the bytes themselves reach neither input_ nor
                // commands_.
                ++garbled_;
                printLine("?");
                prompt();
            }
            continue;
        }
        if (!pendingAnswerFor_.empty()) {
            // A character stops a command under way.
            pendingAnswerFor_.clear();
            // The character that stops the answer is used up, so it does not begin the next
            // command.
            printLine("STOPPED");
            prompt();
            continue;
        }
        if (monitoring_) {
            // Any character stops the monitor; it is not kept.
            monitoring_ = false;
            // A host that sends 010C without stopping the monitor first loses the 0: the remaining
            // 10C has an odd number of digits and gets "?".
            prompt();
            continue;
        }
        // Goes out before the command is carried out, so ATE0 itself is still echoed.
        if (echo_) print(std::string(1, c));
        if (c == '\n') continue;
        if (c != '\r') {
            input_.push_back(c);
            continue;
        }
        std::string line;
        // Leaves input_ empty for the next line before the command runs.
        line.swap(input_);
        handleCommand(line);
    }
}

// Scripted behaviour is tried before the real command, in the order restart, other answer, delay,
// hang-up, refusal. The command is recorded ahead of all of them, so even one that gets no answer
// can be waited for.
void StandInAdapter::handleCommand(const std::string& raw) {
    const std::string command = normalized(raw);
    // A bare CR gets a prompt and is not recorded.
    if (command.empty()) {
        prompt();
        return;
    }
    commands_.push_back(command);
    if (resetOn_.count(command)) {
        restart(resetOnLowVoltage_.count(command) != 0);
        return;
    }
    if (const auto answer = answers_.find(command); answer != answers_.end() && answer->second.second > 0) {
        --answer->second.second;
        for (const std::string& line : answer->second.first) printLine(line);
        prompt();
        // The command takes effect all the same; only its answer differed.
        const int left = answer->second.second;
        // At zero the nested call passes this branch by instead of answering from the script
        // again. With times 2, the first arrival leaves 1, which is set aside here and put back
        // below.
        answer->second.second = 0;
        muted_ = true;
        handleCommand(raw);
        muted_ = false;
        // The nested call recorded the command a second time; without this CountOf would count it
        // double.
        commands_.pop_back();
        answers_[command].second = left;
        return;
    }
    if (command == delayed_) {
        pendingAnswerFor_ = command;
        pendingAnswerAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_);
        return;
    }
    if (hangUpOn_.count(command)) {
        // The start of a line without its CR, so the host is left with an unfinished answer.
        print(spaces_ ? "48 6B" : "486B");
        closeMaster();
        return;
    }
    const bool withPrompt = noPrompt_.count(command) == 0;
    // Shared by the branches that end normally. AT BRD and ATMA return before it, as their prompt
    // comes later.
    const auto finish = [&] {
        if (withPrompt) prompt();
    };
    if (refused_.count(command)) {
        printLine("?");
        finish();
        return;
    }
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
    // Returns true only when the command was this switch, which it has then set and answered. The
    // chain of calls below stops at the first match, and its branch therefore has an empty body.
    const auto flag = [&](const char* name, bool& value) {
        const std::string n(name);
        if (at == n + "0") value = false;
        else if (at == n + "1") value = true;
        else return false;
        ok();
        return true;
    };
    if (at == "Z" || at == "WS") {
        // A reset, and a warm start: the identity at the adapter's own rate.
        reset();
        // Ends a rate that AT BRD had set, as reset() leaves the rate alone.
        baud_ = ownBaud_;
        print(linefeeds_ ? "\r\n\r\n" : "\r\r");
        printLine(identity_);
    } else if (at.rfind("BRD", 0) == 0) {
        std::vector<std::uint8_t> divisor;
        // The smallest divisor, 8, gives 500000 baud. Refusing less also keeps a zero out of the
        // division below.
        if (!hexBytes(at.substr(3), divisor) || divisor.size() != 1 || divisor[0] < 8) {
            printLine("?");
        } else {
            // OK at the old rate; the rest in runPending.
            printLine("OK");
            brdOldBaud_ = baud_;
            // Divisor 23 hex is 35: 4000000 / 35 is 114285, which becomes 115200.
            brdBaud_ = nearestRate(4000000u / divisor[0]);
            brdSwitchAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            // No prompt yet: it follows once the CR has arrived or the wait for it has run out.
            return;
        }
    } else if (at == "@1") {
        printLine("OBDII to RS232 Interpreter");
    } else if (at == "RV") {
        printLine("12.6V");
    } else if (at == "DP") {
        printLine(protocolName(protocol_));
    } else if (at == "PC") {
        busInitialised_ = false;
        ok();
    } else if (at == "I") {
        printLine(identity_);
    } else if (at == "D") {
        // Echo and linefeeds survive ATD, unlike ATZ, so the host's way of reading lines still
        // fits.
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
        // The next message on protocols 3 to 5 goes through the bus initialisation again.
        busInitialised_ = false;
        searchedSinceProtocol_ = false;
        ok();
    } else if (at == "DPN") {
        printLine(std::to_string(protocol_));
    } else if (at.rfind("SH", 0) == 0) {
        std::vector<std::uint8_t> bytes;
        const std::string digits = at.substr(2);
        // An 11-bit identifier has three digits; the leading zero makes whole bytes of it, 7DF
        // becoming 07 DF.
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
        // The value has to fit in five bits: 1F is accepted, 20 gets "?".
        if (hexBytes(at.substr(2), bytes) && bytes.size() == 1 && bytes[0] < 0x20) {
            priority_ = bytes[0];
            ok();
        } else {
            printLine("?");
        }
    } else if (at.rfind("ST", 0) == 0 || at == "R0" || at == "R1" || at == "AT0" || at == "AT1" || at == "AT2") {
        // Accepted without effect here; whatever follows ST is not looked at.
        ok();
    } else if (at == "MA") {
        // Monitoring needs a protocol set by ATSP first.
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

// Builds the line for the protocols that are not CAN. With headers off both the header and the
// check byte are left out.
std::string StandInAdapter::frameLine(const std::vector<std::uint8_t>& header,
                                      const std::vector<std::uint8_t>& data) const {
    std::vector<std::uint8_t> bytes;
    if (headers_) bytes = header;
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (headers_) {
        // The check byte covers header and data together: a plain sum on protocols 3 to 5, the CRC
        // on J1850.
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

// An extended identifier prints as four bytes, 18 DA F1 10, a short one as three digits, 7E8. No
// check byte is added.
std::string StandInAdapter::canLine(std::uint32_t id, bool extended, const std::vector<std::uint8_t>& data) const {
    std::string line;
    char text[16];
    const auto add = [&](const char* piece) {
        if (spaces_ && !line.empty()) line += ' ';
        line += piece;
    };
    if (headers_) {
        if (extended) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>((id >> shift) & 0xFF));
                add(text);
            }
        } else {
            std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(id));
            add(text);
        }
        // The length digit appears only together with the headers.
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

// An empty result means that the controller stays silent, which handleMessage prints as "NO DATA".
// Bytes after the second are ignored.
std::vector<std::uint8_t> StandInAdapter::engineAnswer(const std::vector<std::uint8_t>& request) const {
    if (request.size() < 2 || request[0] != 0x01) return {};
    switch (request[1]) {
        // A bit mask whose highest bit stands for PID 01: 08 in the first byte is PID 05, and 18
        // in the second is 0C and 0D. Change it along with the cases below.
        case 0x00: return {0x41, 0x00, 0x08, 0x18, 0x00, 0x00};  // PIDs 05, 0C, 0D
        case 0x05: return {0x41, 0x05, 0x7B};                    // coolant 83 C
        // Quarter turns: 1AF8 hex is 6904, and 6904 / 4 is 1726.
        case 0x0C: return {0x41, 0x0C, 0x1A, 0xF8};              // 1726 rpm
        case 0x0D: return {0x41, 0x0D, 0x32};                    // 50 km/h
        default: return {};
    }
}

// Prints the answer lines only; the prompt is the caller's.
void StandInAdapter::handleMessage(const std::vector<std::uint8_t>& data, const std::string&) {
    // With automatic formatting off the host sends the length byte itself, so a CAN message may
    // have eight bytes instead of seven.
    const bool rawCan = isCan(protocol_) && !autoFormat_;
    if (protocol_ == 0 || data.size() > (longMessages_ || rawCan ? 8u : 7u)) {
        printLine("?");
        return;
    }
    // Comes before the bus and the search, so a message answered this way is missing from
    // BusFrames and leaves "SEARCHING..." for the next one.
    if (replyPending_) {
        replyPending_ = false;
        for (const std::string& line : nextReply_) printLine(line);
        return;
    }
    if (isCan(protocol_)) {
        // What goes on the bus: with automatic formatting the length byte
        // first and padding to eight bytes.
        std::vector<std::uint8_t> frame = data;
        if (!rawCan) {
            // 010D goes out as 02 01 0D 00 00 00 00 00.
            frame.insert(frame.begin(), static_cast<std::uint8_t>(data.size()));
            frame.resize(8, 0x00);
        }
        busFrames_.push_back(frame);
    }
    if (printSearching_ && !searchedSinceProtocol_) {
        searchedSinceProtocol_ = true;
        printLine("SEARCHING...");
    }
    const bool present = vehicleProtocols_.count(protocol_) != 0;
    // Done once, until ATSP, ATPC or a reset clears the flag. After an error the flag stays clear,
    // so the next message tries again.
    if (isIso(protocol_) && !busInitialised_) {
        printLine(present ? "BUS INIT: ...OK" : "BUS INIT: ...ERROR");
        if (!present) return;
        busInitialised_ = true;
    }
    if (!present) {
        // Protocols 3 to 5 get here only when the bus was initialised and the vehicle's protocols
        // were changed afterwards.
        printLine(isCan(protocol_) ? "CAN ERROR" : isIso(protocol_) ? "UNABLE TO CONNECT" : "NO DATA");
        return;
    }
    if (isCan(protocol_)) {
        // The request in ISO 15765 single frames: the length byte first.
        std::vector<std::uint8_t> request = data;
        if (!rawCan) request.insert(request.begin(), static_cast<std::uint8_t>(data.size()));
        // The length byte must be at least 1 and covered by the bytes after it: 02 01 0D passes,
        // 03 01 0D does not. This also keeps the copy below within the request.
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
        // 41 0D 32 becomes 03 41 0D 32 00 00 00 00, as it would travel on the bus.
        std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(answer.size())};
        frame.insert(frame.end(), answer.begin(), answer.end());
        frame.resize(8, 0x00);
        // Headers off with automatic formatting: the adapter prints the
        // message without its length byte and padding.
        if (!headers_ && autoFormat_) frame = answer;
        const bool extended = isExtended(protocol_);
        printLine(canLine(extended ? 0x18DAF110 : 0x7E8, extended, frame));
        // The same data under the second controller's identifier.
        if (secondController_) printLine(canLine(extended ? 0x18DAF118 : 0x7E9, extended, frame));
        return;
    }
    const std::vector<std::uint8_t> answer = engineAnswer(data);
    if (answer.empty()) {
        printLine("NO DATA");
        return;
    }
    std::vector<std::uint8_t> header = {0x48, 0x6B, 0x10};
    if (protocol_ == 1) header = {0x41, 0x6B, 0x10};
    // On protocols 4 and 5 the first byte carries the length: the three bytes 41 0D 32 give 83 F1
    // 10.
    if (protocol_ == 4 || protocol_ == 5) header = {static_cast<std::uint8_t>(0x80 | answer.size()), 0xF1, 0x10};
    printLine(frameLine(header, answer));
    if (secondController_) {
        // Only the sender's byte differs; frameLine works out the check byte anew.
        header[2] = 0x18;
        printLine(frameLine(header, answer));
    }
}

// Prints nothing when the vehicle does not speak the chosen protocol, as if the bus were quiet.
void StandInAdapter::emitMonitorTraffic() {
    if (vehicleProtocols_.count(protocol_) == 0) return;
    // Goes into the data, so consecutive lines differ by one; being a single byte, it wraps from
    // FF to 00.
    ++counter_;
    // Counts only this background traffic, not the lines or frames queued by a test.
    ++monitorPrinted_;
    if (isCan(protocol_)) {
        const std::vector<std::uint8_t> data = {counter_, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        printLine(isExtended(protocol_) ? canLine(0x18FEF100, true, data) : canLine(0x3E8, false, data));
    } else {
        printLine(frameLine({0x88, 0x29, 0x10}, {0x0A, counter_}));
    }
}
