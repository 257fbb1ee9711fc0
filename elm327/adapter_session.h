// One ELM327 adapter on its serial line: the reset and identity check, the
// settings the library relies on, a message sent on a bus with its answers,
// and the monitoring of the current bus between commands. A reader thread
// owns the line's input: it hands the lines of a command's answer to the
// command, and turns what the adapter prints between commands (ATMA, or an
// adapter that keeps talking) into records and errors. Commands run on the
// caller's thread, one at a time, each bounded by its time-out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_message.h"
#include "elm327/adapter_errors.h"
#include "elm327/adapter_lines.h"
#include "elm327/line_parser.h"
#include "elm327/port_setting.h"
#include "library_common/reader_thread.h"
#include "library_common/serial_line.h"

namespace elm {

// Where the records and errors of a session go (the device's queues).
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    virtual void Received(const DeviceMessage& record, double seconds) = 0;
    virtual void Error(std::int32_t number) = 0;
    enum class Lost { Overrun, Damaged };
    virtual void Lose(Lost kind, std::uint8_t network, std::uint64_t count) = 0;
};

struct SessionTimeouts {
    int resetMs = 3000;    // ATZ, until the identity and the prompt
    int commandMs = 2000;  // an AT command
    int messageMs = 6000;  // a message: a bus initialisation takes a few seconds
    int probeMs = 300;     // a bare CR, until the prompt, at one baud rate
    // The whole search for the adapter's baud rate: a port where nothing
    // answers is given up well within it (each rate's probe), one that
    // chatters or sends an endless line when it runs out.
    int searchMs = 2800;
};

// What the open asks of the line once the adapter is set up: AT BRD to a
// faster rate (0: stay).
struct LineSpeed {
    unsigned fasterBaud = 115200;
};

// Which protocol carries the ISO/KW2k network (ZARVO_ELM_ISO).
enum class IsoChoice {
    FastThen9141,  // ATSP 5, and ATSP 3 when the fast init fails (the default)
    Iso9141,       // ATSP 3 only
    Kwp5Baud,      // ATSP 4 only
    KwpFast,       // ATSP 5 only
};
// "", "auto": the default; "3", "4", "5": that protocol. False for others.
bool ParseIsoChoice(const char* value, IsoChoice& choice);
// A network the adapter carries, by its name in the window's transmit list
// or its receive-list name, in any letter case ("JVPW", "J1850 VPW",
// "HSCAN"...), or by its identifier ("8"). False for any other.
bool ParseAdapterNetwork(const char* value, std::uint8_t& network);

// The name of a session's reader thread (/proc/self/task/*/comm).
inline constexpr const char* ReaderThreadName = "zarelm reader";

class AdapterSession {
public:
    explicit AdapterSession(SessionEvents& events, SessionTimeouts timeouts = {});
    ~AdapterSession();
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;

    // Opens the port and finds the adapter's baud rate: the port's rates in
    // turn, each asked cheaply first (a bare CR, and the prompt back), then
    // its identity (ATI; ATZ when that names no ELM327), and where `reset`
    // asks for it, the adapter's defaults (ATD: no restart, the rate kept).
    // A line that chatters is stopped (a character, then ATZ); the whole
    // search ends within the time-outs' searchMs. False, with why
    // (naming the rates tried and what the line said), otherwise. baud is
    // the rate that answered.
    bool Connect(const PortSetting& port, bool reset, std::string& identity, unsigned& baud, std::string& why);
    // The settings the library works with (ATE0, ATL0, ATS0, ATH1, ATAL,
    // ATCAF0, ATD1), each read through noise (a line that holds OK) and
    // asked twice before it counts as failed. False, with why, when the
    // adapter cannot serve (ATH1 refused, no answer). Device time starts
    // when it succeeds.
    bool Configure(std::string& why);
    // AT BRD to speed.fasterBaud when the line runs slower, confirmed as
    // the adapter's documentation says (it answers OK, prints its identity
    // at the new rate and waits for a CR); back at the old rate cleanly when
    // it answers "?" or the confirmation fails. The rate the line runs at.
    unsigned RaiseRate(const LineSpeed& speed);
    unsigned Baud() const;

    // Sends one record on the network, delivers it back as transmitted and
    // its answers as received. False, with the reason in the error queue,
    // when it could not go.
    bool Transmit(const DeviceMessage& record, std::uint8_t network);
    // Quick Set: 500 or 250 kbit/s on HS CAN.
    bool SetBitRate(std::int32_t bitRate, std::uint8_t network);
    // Makes the network the current bus and monitors it, before any
    // transmission. False, with the reason in the error queue, when it
    // cannot.
    bool Monitor(std::uint8_t network);
    void SetIsoChoice(IsoChoice choice) { iso_ = choice; }
    // Reports a failure of the library's own (a refused operation).
    void Report(Failure failure, std::uint8_t network) { events_.Error(ErrorNumber(failure, network)); }

    // Sets the adapter up again when it reset itself since the last call
    // (a call in flight does it itself). For the reads between calls, so
    // that the monitor comes back; returns at once while a call runs.
    void Recover();
    // The serial line hung up: every call fails at once.
    bool Unplugged() const;

    // Blocking calls of other threads return soon; later ones fail.
    void Cancel();
    // Seconds since the session started.
    double Now() const;
    // The protocol chosen last (None before the first).
    Protocol CurrentProtocol() const;

private:
    enum class Mode { Idle, Command, Stopping, Monitoring };
    struct Reply {
        // Reset: the adapter restarted instead of answering.
        enum Status { Ok, TimedOut, Gone, Unwritable, Cancelled, Reset } status = Ok;
        std::vector<AdapterOutput> lines;  // without the echo and the prompt
        double sentAt = 0.0;
    };

    Reply command(const std::string& text, int timeoutMs);
    // The caller holds lock_. Writes text and waits for the prompt.
    Reply exchange(std::unique_lock<std::mutex>& lock, const std::string& text, int timeoutMs);
    bool waitForPrompt(std::unique_lock<std::mutex>& lock, int timeoutMs, bool honourCancel);
    bool write(const std::string& text);
    // A setting command, read through noise and asked again once when its
    // answer holds neither OK nor "?". Refused: a "?".
    enum class Answer { Ok, Refused, Failed };
    Answer setting(const std::string& text, std::string& why);
    // The settings of Configure; report: say each one missing.
    bool applySettings(bool report, std::string& why);
    // After a reset: the settings, the protocol and header of the current
    // bus, and the monitor (unless a command follows). commands_ is held.
    void setUpAgain(bool monitor);
    bool resetPending() const;
    // lock_ is held: the adapter restarted (reported once per restart).
    void noticeReset();
    enum class Probe { Prompt, Silent, Garbled, Chatter, Gone, Cancelled };
    Probe probe(std::chrono::steady_clock::time_point deadline);
    int remainingMs(std::chrono::steady_clock::time_point deadline, int most) const;
    // AT BRD to the rate, as the adapter's documentation says, its OK
    // awaited answerMs; lock_ is held and nothing runs. False, back at the
    // old rate, when it failed.
    bool switchRate(std::unique_lock<std::mutex>& lock, unsigned to, int answerMs, bool honourCancel);
    bool selectProtocol(Protocol protocol, std::uint8_t network);
    bool setHeader(const DeviceMessage& record, Protocol protocol, std::uint8_t network);
    enum class Sent { Yes, No, InitFailed };
    Sent sendOn(Protocol protocol, const DeviceMessage& record, std::uint8_t network);
    std::optional<Protocol> protocolFor(std::uint8_t network, const DeviceMessage& record) const;
    void resumeMonitor();
    // Reports a reply that failed; false for one that did not.
    bool failed(const Reply& reply, std::uint8_t network);

    void readerLoop();
    // lock_ is held.
    void dispatch(const AdapterOutput& output);
    void unsolicited(const AdapterOutput& output);
    void deliverFrame(const Frame& frame, std::uint8_t network, double seconds, bool transmitted);
    void stopReader();
    std::size_t bytesReceived() const;

    SessionEvents& events_;
    const SessionTimeouts timeouts_;
    // Device time 0: the session's start, then the moment the adapter
    // answered the open (Configure). Nanoseconds of the steady clock.
    std::atomic<std::int64_t> origin_;
    IsoChoice iso_ = IsoChoice::FastThen9141;

    zarlib::SerialLine line_;
    zarlib::ReaderThread reader_;
    LineParser parser_;  // the reader's

    std::mutex commands_;  // one command at a time, with the state it sets up
    Protocol protocol_ = Protocol::None;
    std::uint8_t network_ = 0;
    std::string header_;      // the last ATSH
    std::string priority_;    // the last ATCP
    std::int32_t canRate_ = 500000;
    // The protocol that answered on ISO/KW2k after the fast init failed:
    // used from then on, until it fails too.
    Protocol isoFallback_ = Protocol::None;
    bool longMessages_ = false;
    bool autoFormatOff_ = true;  // ATCAF0 taken
    bool priorityMissing_ = false;  // ATCP answered "?"
    std::string lastHeaderCommand_;  // the ATSH of the current bus, for a set-up again
    std::vector<Failure> missing_;  // the settings answered "?", said once
    bool resync_ = false;

    mutable std::mutex lock_;  // what the reader shares
    std::condition_variable changed_;
    Mode mode_ = Mode::Idle;
    bool promptSeen_ = false;
    std::vector<AdapterOutput> reply_;
    bool gone_ = false;
    bool cancelled_ = false;
    bool monitorMissing_ = false;
    std::size_t monitorLines_ = 0;
    std::size_t bytesReceived_ = 0;  // since the line opened
    bool lastWasQuestion_ = false;
    bool configured_ = false;  // set up: an identity or echo from now on is a reset
    bool echoOff_ = false;     // ATE0 taken
    bool resetPending_ = false;
    unsigned baud_ = 0;      // the line's rate now
    unsigned baseBaud_ = 0;  // the rate the adapter answered the search at
    bool rateLost_ = false;  // it restarted at its own rate, the line is faster
    bool settingUp_ = false;  // set up again after a restart
    std::size_t droppedSeen_ = 0;  // the parser's dropped bytes, last looked at
};

}  // namespace elm
