// A stand-in for an ELM327 adapter on a pseudo-terminal, written from the
// adapter's public command set, with a small vehicle behind it: an engine
// controller that answers mode 01 requests (PIDs 00, 05, 0C, 0D) on J1850
// PWM and VPW, ISO 9141-2 and CAN, and background traffic while the adapter
// monitors (ATMA). Like a real adapter it runs at one baud rate (a computer
// at another gets garbled bytes, and its bytes reach the adapter garbled),
// may be paced at that rate, takes AT BRD to another rate (OK, its identity
// at the new rate, a CR awaited there), restarts by itself (a power dip: LV
// RESET, its identity, the defaults), prints SEARCHING... and STOPPED,
// answers with several lines when two controllers answer, and prints CAN
// lines with headers off without the length byte and the padding. It
// misbehaves on request: garbage, no prompt, "?" to a command, a failure
// text instead of an answer, a hang-up in the middle of a line, chatter.
// The library opens Port() as it would /dev/ttyUSB0.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class StandInAdapter {
public:
    StandInAdapter();
    ~StandInAdapter();
    StandInAdapter(const StandInAdapter&) = delete;
    StandInAdapter& operator=(const StandInAdapter&) = delete;

    // The serial port to open (/dev/pts/N).
    const std::string& Port() const { return port_; }

    // Every command line the adapter read, upper case without spaces
    // ("ATSP2", "ATSH686AF1", "010D"), in order.
    std::vector<std::string> Commands() const;
    void ClearCommands();
    // Waits up to timeoutMs for the command (as Commands() spells it).
    bool WaitForCommand(const std::string& command, int timeoutMs) const;
    // Waits up to timeoutMs until the adapter monitors (ATMA).
    bool WaitForMonitoring(int timeoutMs) const;

    // --- the vehicle ----------------------------------------------------------
    // The protocols (1 to 9) on which the engine controller answers; by
    // default 1, 2, 3 and 6.
    void SetVehicleProtocols(std::set<int> protocols);
    // Background messages per second while monitoring (0: none; default 20).
    void SetBackgroundRate(int perSecond);
    // A CAN frame on the bus: printed, as the adapter's settings show it,
    // while it monitors a CAN protocol (frames queue until then).
    void PutCanFrame(std::uint32_t id, std::vector<std::uint8_t> data);

    // --- misbehaviour -----------------------------------------------------------
    // Answers "?" to this command (a clone without it).
    void Refuse(const std::string& command);
    // Answers this command (as a data message too) but prints no prompt.
    void NoPromptAfter(const std::string& command);
    // The next data message is answered with these lines instead of the
    // vehicle's (each ended as the adapter ends its lines), then the prompt.
    void ReplyNextMessageWith(std::vector<std::string> lines);
    // Prints these lines once while monitoring.
    void PrintWhileMonitoring(std::vector<std::string> lines);
    // Ends the monitor by itself with these lines and the prompt, as the
    // adapter does when its buffer runs full.
    void EndMonitorWith(std::vector<std::string> lines);
    // How often the adapter read this command.
    int CountOf(const std::string& command) const;
    // Writes these bytes to the computer now.
    void SendRaw(const std::string& bytes);
    // When this command arrives: prints the start of an answer line and
    // hangs up, as a USB adapter pulled out mid-read.
    void HangUpOn(const std::string& command);
    // Hangs up now.
    void HangUp();
    // Answers nothing at all from now on.
    void GoSilent();
    // The identity ATZ and ATI print (default "ELM327 v1.5").
    void SetIdentity(const std::string& identity);

    // --- the serial line --------------------------------------------------------
    // The adapter's baud rate (default 38400; also the rate a reset returns
    // to). A computer whose line runs at another rate reads garbled bytes,
    // and what it writes reaches the adapter garbled.
    void SetBaud(unsigned baud);
    unsigned Baud() const;
    // Its output takes the time the rate gives it (10 bits a byte).
    void SetPaced(bool paced);
    // Faster rates than the adapter's own do not carry (a cable that cannot):
    // after AT BRD both sides read garbage at the new rate.
    void BreakFasterRates();

    // --- a real adapter's ways ----------------------------------------------------
    // Restarts now, as a power dip does: "LV RESET" first when lowVoltage,
    // then the identity and the prompt (unless the computer missed them:
    // banner false), its settings back at the defaults.
    void ResetNow(bool lowVoltage, bool banner = true);
    // The next `times` arrivals of this command are answered with these
    // lines (and the prompt) instead.
    void AnswerWith(const std::string& command, std::vector<std::string> lines, int times = 1);
    // Bytes read from the computer, and commands it read garbled (at
    // another rate than its own).
    std::uint64_t BytesReceived() const;
    int GarbledCommands() const;
    // Restarts so when this command arrives, instead of answering it.
    void ResetOn(const std::string& command, bool lowVoltage);
    // The first message after each ATSP prints "SEARCHING..." first.
    void PrintSearching();
    // This command's answer takes ms; a character arriving meanwhile stops
    // it: "STOPPED" and the prompt.
    void DelayAnswer(const std::string& command, int ms);
    // A second engine controller answers every request too (two lines).
    void SetSecondController(bool present);
    // Sends lines nonstop, from now on (a device chattering), or bytes
    // without a CR when endless.
    void Chatter(bool endless);
    // The CAN frames put on the bus, in order, as the adapter sent them
    // (with CAN auto formatting: the length byte first and padding to 8).
    std::vector<std::vector<std::uint8_t>> BusFrames() const;
    // Monitor lines printed so far.
    std::uint64_t MonitorLinesPrinted() const;

private:
    void run();
    void handleBytes(const char* bytes, std::size_t size);
    void handleCommand(const std::string& raw);
    void handleMessage(const std::vector<std::uint8_t>& data, const std::string& command);
    void emitMonitorTraffic();
    std::string frameLine(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& data) const;
    std::string canLine(std::uint32_t id, bool extended, const std::vector<std::uint8_t>& data) const;
    std::vector<std::uint8_t> engineAnswer(const std::vector<std::uint8_t>& request) const;
    void print(const std::string& text);      // raw
    void printLine(const std::string& text);  // with the line ending
    void prompt();
    void closeMaster();
    void reset();
    void restart(bool lowVoltage, bool banner = true);
    unsigned hostBaud() const;
    bool ratesMatch() const { return hostBaud() == baud_; }
    void pace(std::size_t bytes);
    void runPending();

    std::string port_;
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the pty alive while the library has it closed
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> commands_;
    std::string input_;
    // The adapter's settings.
    bool echo_ = true, linefeeds_ = true, spaces_ = true, headers_ = false, lengths_ = false;
    bool autoFormat_ = true, longMessages_ = false, monitoring_ = false, busInitialised_ = false;
    int protocol_ = 0;
    std::vector<std::uint8_t> header_;  // ATSH as given (3 bytes, or 2 for an 11-bit identifier)
    std::uint8_t priority_ = 0x18;      // ATCP
    std::string identity_ = "ELM327 v1.5";
    // The vehicle.
    std::set<int> vehicleProtocols_ = {1, 2, 3, 6};
    int backgroundRate_ = 20;
    std::uint8_t counter_ = 0;
    // Misbehaviour.
    std::set<std::string> refused_, noPrompt_, hangUpOn_;
    std::vector<std::string> nextReply_;
    bool replyPending_ = false;
    std::vector<std::string> monitorLines_;
    std::vector<std::string> monitorEnd_;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> canFrames_;
    bool monitorEndPending_ = false;
    std::vector<std::string> raw_;
    bool hangUp_ = false, silent_ = false;
    // The serial line.
    unsigned baud_ = 38400, ownBaud_ = 38400;
    bool paced_ = false, fasterBreaks_ = false;
    std::chrono::steady_clock::time_point lineFree_;  // when the bytes printed so far are out
    std::chrono::steady_clock::time_point floodFrom_;  // a busy bus's lines: since when, how many
    std::uint64_t floodLines_ = 0;
    // AT BRD under way: the new rate, when the identity goes out there, and
    // until when a CR is awaited.
    unsigned brdBaud_ = 0, brdOldBaud_ = 0;
    std::chrono::steady_clock::time_point brdSwitchAt_, brdUntil_;
    bool brdAwaitingCr_ = false;
    // Restarts, searching, slow answers, a second controller, chatter.
    bool resetNow_ = false, resetLowVoltage_ = false, resetBanner_ = true;
    std::map<std::string, std::pair<std::vector<std::string>, int>> answers_;
    std::uint64_t bytesReceived_ = 0;
    bool muted_ = false;  // a command's effect without its answer
    int garbled_ = 0;
    std::set<std::string> resetOn_, resetOnLowVoltage_;
    bool printSearching_ = false, searchedSinceProtocol_ = false;
    std::string delayed_;
    int delayMs_ = 0;
    std::string pendingAnswerFor_;
    std::chrono::steady_clock::time_point pendingAnswerAt_;
    bool secondController_ = false;
    int chatter_ = 0;  // 0 none, 1 lines, 2 endless
    std::vector<std::vector<std::uint8_t>> busFrames_;
    std::uint64_t monitorPrinted_ = 0;
};
