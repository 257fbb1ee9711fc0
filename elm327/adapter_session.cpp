#include "elm327/adapter_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace elm {

using zarlib::SerialLine;

namespace {

// Any character stops the adapter's monitoring (or a command it is busy
// with). A space is the one that harms nothing when it arrives at the
// prompt instead: the adapter ignores spaces in a command.
constexpr char StopCharacter[] = " ";
// How long a write to the line may take.
constexpr int WriteTimeoutMs = 1000;
// How long the close waits for the prompt after stopping the monitor.
constexpr int CloseStopMs = 300;
// After AT BRD's OK: how long the adapter's identity may take to arrive at
// the new rate (the adapter waits 75 ms for the CR after it), and then the
// prompt.
constexpr int BrdIdentityMs = 250;
constexpr int BrdPromptMs = 300;
// Bytes that are no text, in one read, on a line made faster: the adapter
// restarted at its own rate.
constexpr std::size_t GarbledBurst = 6;
// The adapter's AT BRD divisor is of 4 MHz.
constexpr unsigned BrdClock = 4000000;

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Two digits per byte, leading zero kept, since the adapter pairs digits: 0x01, 0x0C becomes
// "010C".
std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Looks through all the lines, because other text may come before the OK.
bool saysOk(const std::vector<AdapterOutput>& lines) {
    for (const AdapterOutput& line : lines)
        if (Normalized(line.text) == "OK") return true;
    return false;
}

// A setting's answer read through noise: a line that holds OK (noise on the
// line may stand before or after it) counts, unless the adapter also said
// "?".
bool holdsOk(const std::vector<AdapterOutput>& lines) {
    bool ok = false;
    for (const AdapterOutput& line : lines) {
        const std::string text = Normalized(line.text);
        if (text == "?") return false;
        if (text.find("OK") != std::string::npos) ok = true;
    }
    return ok;
}

bool saysQuestion(const std::vector<AdapterOutput>& lines) {
    for (const AdapterOutput& line : lines)
        if (Normalized(line.text) == "?") return true;
    return false;
}

}  // namespace

// The digits are the adapter's own protocol numbers. A missing, empty or "auto" value picks the
// fast init with its fallback; an unknown one returns false and leaves the choice unchanged.
bool ParseIsoChoice(const char* value, IsoChoice& choice) {
    const std::string text = value ? Normalized(value) : "";
    if (text.empty() || text == "AUTO") choice = IsoChoice::FastThen9141;
    else if (text == "3") choice = IsoChoice::Iso9141;
    else if (text == "4") choice = IsoChoice::Kwp5Baud;
    else if (text == "5") choice = IsoChoice::KwpFast;
    else return false;
    return true;
}

// Takes a network's name, its transmit text or its decimal number, but just for the four networks
// listed here. Both sides are normalised, so letter case and spaces do not matter. On false the
// output is untouched.
bool ParseAdapterNetwork(const char* value, std::uint8_t& network) {
    const std::string text = value ? Normalized(value) : "";
    for (const std::uint8_t id : {NETID_HSCAN, NETID_FORDSCP, NETID_JVPW, NETID_ISO}) {
        for (const NetworkNames& names : networkNames)
            if (names.id == id && (text == Normalized(names.name) || text == Normalized(names.transmitText) ||
                                   text == std::to_string(id))) {
                network = id;
                return true;
            }
    }
    return false;
}

AdapterSession::AdapterSession(SessionEvents& events, SessionTimeouts timeouts)
    : events_(events), timeouts_(timeouts), origin_(steadyNanoseconds()) {}

AdapterSession::~AdapterSession() {
    {
        // Leaves the adapter at its prompt, not monitoring, for whoever
        // opens it next.
        std::unique_lock<std::mutex> lock(lock_);
        if (reader_.Running() && !gone_ && mode_ == Mode::Monitoring) {
            mode_ = Mode::Stopping;
            promptSeen_ = false;
            if (line_.Write(StopCharacter, WriteTimeoutMs) == SerialLine::Result::Ok)
                waitForPrompt(lock, CloseStopMs, false);
            mode_ = Mode::Idle;
        }
        // A line made faster by AT BRD goes back to the adapter's own rate,
        // where the next open looks first; where that fails, a reset takes
        // the adapter there.
        if (reader_.Running() && !gone_ && mode_ == Mode::Idle && baud_ != 0 && baud_ != baseBaud_ &&
            !resync_ && !switchRate(lock, baseBaud_, CloseStopMs, false))
            line_.Write("ATZ\r", WriteTimeoutMs);
    }
    stopReader();
    line_.Close();
}

double AdapterSession::Now() const {
    return static_cast<double>(steadyNanoseconds() - origin_.load(std::memory_order_relaxed)) * 1e-9;
}

unsigned AdapterSession::Baud() const {
    std::lock_guard<std::mutex> lock(lock_);
    return baud_;
}

bool AdapterSession::Unplugged() const {
    std::lock_guard<std::mutex> lock(lock_);
    return gone_;
}

bool AdapterSession::resetPending() const {
    std::lock_guard<std::mutex> lock(lock_);
    return resetPending_;
}

void AdapterSession::noticeReset() {
    // A restart always takes the adapter back to its own rate.
    if (baud_ != baseBaud_) rateLost_ = true;
    // Its identity or echo while it is set up again: the same restart.
    if (resetPending_ || settingUp_) return;
    resetPending_ = true;
    // Its monitor ended with the restart: not started again by the prompt
    // that follows the identity.
    if (mode_ == Mode::Monitoring) mode_ = Mode::Idle;
    events_.Error(ErrorNumber(Failure::AdapterReset, network_));
}

void AdapterSession::Recover() {
    std::unique_lock<std::mutex> serial(commands_, std::try_to_lock);
    if (serial.owns_lock() && resetPending()) setUpAgain(true);
}

Protocol AdapterSession::CurrentProtocol() const {
    std::lock_guard<std::mutex> lock(lock_);
    return protocol_;
}

// No method here clears the flag again: after a cancel, commands return Cancelled and the monitor
// is not restarted. The notification wakes a command that is waiting for its prompt.
void AdapterSession::Cancel() {
    std::lock_guard<std::mutex> lock(lock_);
    cancelled_ = true;
    changed_.notify_all();
}

// --- the reader ------------------------------------------------------------------------

void AdapterSession::stopReader() { reader_.Stop(); }

void AdapterSession::readerLoop() {
    std::vector<char> bytes;
    std::vector<AdapterOutput> outputs;
    pollfd input{line_.Descriptor(), POLLIN, 0};
    for (;;) {
        const zarlib::ReaderThread::Woke woke = reader_.Wait(&input, 1, 50);
        if (woke == zarlib::ReaderThread::Woke::Stopped) return;
        const SerialLine::Result result =
            woke == zarlib::ReaderThread::Woke::Failed ? SerialLine::Result::HungUp
            : woke == zarlib::ReaderThread::Woke::Ready ? line_.Take(bytes, input.revents)
                                                        : SerialLine::Result::TimedOut;
        if (result == SerialLine::Result::TimedOut) continue;
        std::lock_guard<std::mutex> lock(lock_);
        if (result == SerialLine::Result::HungUp) {
            gone_ = true;
            changed_.notify_all();
            // A command in flight reports it; between commands the reader does.
            if (mode_ == Mode::Monitoring || mode_ == Mode::Idle)
                events_.Error(ErrorNumber(Failure::Unplugged, network_));
            return;
        }
        outputs.clear();
        bytesReceived_ += bytes.size();
        parser_.Feed(bytes.data(), bytes.size(), Now(), outputs);
        for (const AdapterOutput& output : outputs) dispatch(output);
        // On a line made faster by AT BRD, a restarted adapter talks at its
        // own rate again: what arrives is no text at all.
        const std::size_t dropped = parser_.DroppedBytes() - droppedSeen_;
        droppedSeen_ = parser_.DroppedBytes();
        if (configured_ && baud_ != baseBaud_ && outputs.empty() && dropped >= GarbledBurst) {
            rateLost_ = true;
            noticeReset();
        }
        changed_.notify_all();
    }
}

// Runs on the reader thread with lock_ held. The mode says who a line belongs to: the waiting
// command, or nobody, in which case it is bus traffic.
void AdapterSession::dispatch(const AdapterOutput& output) {
    switch (mode_) {
        // Lines are just collected here; the thread that sent the command interprets them after
        // the prompt.
        case Mode::Command:
            if (output.kind == AdapterOutput::Prompt) promptSeen_ = true;
            else reply_.push_back(output);
            return;
        case Mode::Stopping:
            // Messages may still arrive between the stop character and the prompt, and they are
            // delivered. STOPPED is left out because the session itself caused it.
            if (output.kind == AdapterOutput::Prompt) promptSeen_ = true;
            else if (ClassifyLine(output.text, protocol_).kind != LineKind::Stopped) unsolicited(output);
            return;
        case Mode::Monitoring:
            if (output.kind == AdapterOutput::Prompt) {
                // The monitor ended by itself: a full buffer, or an adapter
                // without ATMA.
                mode_ = Mode::Idle;
                // A "?" as the last line before the prompt means that ATMA was not understood. The
                // flag keeps resumeMonitor from trying again.
                if (lastWasQuestion_) {
                    monitorMissing_ = true;
                    events_.Error(ErrorNumber(Failure::MonitorMissing, network_));
                } else if (monitorLines_ == 0) {
                    // Ended without a line: not restarted before the next command.
                } else if (!gone_ && !cancelled_) {
                    // The count starts over, so the new run must bring at least one line before it
                    // is restarted in turn. Otherwise an adapter that ends ATMA at once would be
                    // restarted forever.
                    monitorLines_ = 0;
                    if (line_.Write("ATMA\r", WriteTimeoutMs) == SerialLine::Result::Ok) mode_ = Mode::Monitoring;
                }
                return;
            }
            // Counts texts as well as messages, so a monitor that ended after a lone BUFFER FULL
            // is started again.
            ++monitorLines_;
            unsolicited(output);
            return;
        case Mode::Idle:
            // Lines that come after a command has timed out end up here and are still reported; a
            // late prompt is dropped.
            if (output.kind == AdapterOutput::Line) unsolicited(output);
            return;
    }
}

void AdapterSession::unsolicited(const AdapterOutput& output) {
    // Before the adapter is set up, its lines are the search's.
    if (!configured_) return;
    const ClassifiedLine line = ClassifyLine(output.text, protocol_);
    lastWasQuestion_ = line.kind == LineKind::NotUnderstood;
    const auto error = [&](Failure failure) { events_.Error(ErrorNumber(failure, network_)); };
    switch (line.kind) {
        case LineKind::Frame: deliverFrame(*line.frame, network_, output.seconds, false); break;
        case LineKind::DamagedFrame: events_.Lose(SessionEvents::Lost::Damaged, network_, 1); break;
        case LineKind::BufferFull: events_.Lose(SessionEvents::Lost::Overrun, network_, 1); break;
        case LineKind::Ok:
        case LineKind::Searching:
        case LineKind::BusInitOk:
        case LineKind::NotUnderstood: break;
        case LineKind::Identity: noticeReset(); break;
        case LineKind::LowVoltageReset:
            error(Failure::LowVoltageReset);
            noticeReset();
            break;
        case LineKind::FeedbackError: error(Failure::FeedbackError); break;
        case LineKind::CanReset: error(Failure::CanReset); break;
        case LineKind::InternalError: error(Failure::InternalError); break;
        case LineKind::ActivityAlert: error(Failure::ActivityAlert); break;
        case LineKind::LowPowerAlert: error(Failure::LowPowerAlert); break;
        case LineKind::UnableToConnect: error(Failure::UnableToConnect); break;
        case LineKind::BusBusy: error(Failure::BusBusy); break;
        case LineKind::BusError: error(Failure::BusError); break;
        case LineKind::CanError: error(Failure::CanError); break;
        case LineKind::DataError: error(Failure::DataError); break;
        case LineKind::RxError: error(Failure::RxError); break;
        case LineKind::Stopped: error(Failure::Stopped); break;
        case LineKind::NoData: error(Failure::NoData); break;
        case LineKind::BusInitError: error(Failure::BusInitError); break;
        case LineKind::Unreadable:
            if (Normalized(output.text) != "ATMA") error(Failure::UnreadableLine);  // an echo of the monitor
            break;
    }
}

// Turns a frame into the record the events carry, both for received messages and for the echo of a
// sent one.
void AdapterSession::deliverFrame(const Frame& frame, std::uint8_t network, double seconds, bool transmitted) {
    DeviceMessage record{};
    record.Network = network;
    record.DataLength = frame.dataLength;
    // Copies by the size of the record's array, which must therefore not exceed the 8 bytes of the
    // frame. Bytes past the data length are zero for a received frame.
    std::memcpy(record.DataBytes, frame.data, sizeof record.DataBytes);
    if (frame.can) {
        record.ArbitrationId = frame.id;
        if (frame.extended) record.StatusFlags |= StatusExtendedId;
    } else {
        record.HeaderLength = 3;
        std::memcpy(record.HeaderBytes, frame.header, 3);
    }
    if (transmitted) record.StatusFlags |= StatusTransmitted;
    events_.Received(record, seconds);
}

// --- commands --------------------------------------------------------------------------

bool AdapterSession::write(const std::string& text) {
    return line_.Write(text, WriteTimeoutMs) == SerialLine::Result::Ok;
}

bool AdapterSession::waitForPrompt(std::unique_lock<std::mutex>& lock, int timeoutMs, bool honourCancel) {
    // A restart noticed meanwhile ends a command's wait: its prompt may
    // come at another rate.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return promptSeen_ || gone_ || (honourCancel && cancelled_) || (rateLost_ && mode_ == Mode::Command);
    });
    return promptSeen_;
}

AdapterSession::Reply AdapterSession::exchange(std::unique_lock<std::mutex>& lock, const std::string& text,
                                               int timeoutMs) {
    Reply reply;
    mode_ = Mode::Command;
    reply_.clear();
    promptSeen_ = false;
    reply.sentAt = Now();
    if (!write(text + "\r")) {
        mode_ = Mode::Idle;
        reply.status = gone_ ? Reply::Gone : Reply::Unwritable;
        return reply;
    }
    const bool prompt = waitForPrompt(lock, timeoutMs, true);
    mode_ = Mode::Idle;
    // The echo of the command, when the adapter still echoes.
    const std::string sent = Normalized(text);
    bool echoSkipped = false;
    for (AdapterOutput& line : reply_) {
        if (!echoSkipped && !sent.empty() && Normalized(line.text) == sent) {
            echoSkipped = true;
            continue;
        }
        reply.lines.push_back(std::move(line));
    }
    reply_.clear();
    if (!prompt) {
        reply.status = gone_ ? Reply::Gone : cancelled_ ? Reply::Cancelled : rateLost_ ? Reply::Reset : Reply::TimedOut;
        if (reply.status == Reply::TimedOut) resync_ = true;
    }
    if (configured_ && !settingUp_ && reply.status != Reply::Gone && reply.status != Reply::Cancelled) {
        // A set-up adapter names itself, says LV RESET, or echoes again only
        // after a restart: its settings are the defaults now.
        bool reset = echoSkipped && echoOff_;
        for (const AdapterOutput& line : reply.lines) {
            const LineKind kind = ClassifyLine(line.text, Protocol::None).kind;
            if (kind == LineKind::LowVoltageReset) events_.Error(ErrorNumber(Failure::LowVoltageReset, network_));
            reset = reset || kind == LineKind::Identity || kind == LineKind::LowVoltageReset;
        }
        if (reset) {
            noticeReset();
            reply.status = Reply::Reset;
        }
    }
    return reply;
}

AdapterSession::Reply AdapterSession::command(const std::string& text, int timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    Reply reply;
    if (gone_) reply.status = Reply::Gone;
    else if (cancelled_) reply.status = Reply::Cancelled;
    if (reply.status != Reply::Ok) return reply;

    if (mode_ == Mode::Monitoring || resync_) {
        // Stops the monitor, or whatever the adapter still did after a
        // command that timed out, and waits for its prompt. After a time-out
        // the prompt may have come already: then none follows.
        const bool monitoring = mode_ == Mode::Monitoring;
        mode_ = Mode::Stopping;
        promptSeen_ = false;
        resync_ = false;
        if (!write(StopCharacter)) {
            mode_ = Mode::Idle;
            reply.status = gone_ ? Reply::Gone : Reply::Unwritable;
            return reply;
        }
        bool prompt = waitForPrompt(lock, monitoring ? timeoutMs : CloseStopMs, true);
        if (!prompt && monitoring && !gone_ && !cancelled_) {
            // No prompt after the stop: an adapter that restarted meanwhile
            // (and whose identity was lost) is not monitoring: a CR brings
            // its prompt.
            promptSeen_ = false;
            prompt = write("\r") && waitForPrompt(lock, CloseStopMs, true);
        }
        mode_ = Mode::Idle;
        if (gone_) reply.status = Reply::Gone;
        else if (cancelled_) reply.status = Reply::Cancelled;
        else if (monitoring && !prompt) {
            resync_ = true;
            reply.status = Reply::TimedOut;
        }
        if (reply.status != Reply::Ok) return reply;
    }
    return exchange(lock, text, timeoutMs);
}

AdapterSession::Answer AdapterSession::setting(const std::string& text, std::string& why) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Reply reply = command(text, timeouts_.commandMs);
        if (reply.status == Reply::Ok || reply.status == Reply::TimedOut) {
            if (reply.status == Reply::Ok && holdsOk(reply.lines)) return Answer::Ok;
            if (saysQuestion(reply.lines)) {
                why = "the adapter refused " + text + " (it answered ?)";
                return Answer::Refused;
            }
            // Noise, or no prompt: asked once more.
            why = reply.status == Reply::TimedOut ? "the adapter did not answer " + text + " with its prompt"
                  : reply.lines.empty()
                      ? "the adapter answered " + text + " with nothing"
                      : "the adapter's answer to " + text + " was unreadable (\"" + reply.lines.front().text.substr(0, 40) +
                            "\")";
            continue;
        }
        why = reply.status == Reply::Gone         ? "the serial line hung up"
              : reply.status == Reply::Unwritable ? "the serial line took no command"
              : reply.status == Reply::Reset      ? "the adapter restarted while it was set up"
                                                  : "closed";
        return Answer::Failed;
    }
    return Answer::Failed;
}

// --- connecting ------------------------------------------------------------------------

int AdapterSession::remainingMs(std::chrono::steady_clock::time_point deadline, int most) const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, most));
}

AdapterSession::Probe AdapterSession::probe(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(lock_);
    if (gone_) return Probe::Gone;
    if (cancelled_) return Probe::Cancelled;
    const std::size_t before = bytesReceived_;
    // A bare CR: the adapter answers with its prompt (or repeats its last
    // command first, and then prompts).
    const Reply reply = exchange(lock, "", remainingMs(deadline, timeouts_.probeMs));
    resync_ = false;
    if (reply.status == Reply::Ok) return Probe::Prompt;
    if (reply.status == Reply::Gone) return Probe::Gone;
    if (reply.status == Reply::Cancelled) return Probe::Cancelled;
    if (bytesReceived_ == before) return Probe::Silent;
    // Something came, and no prompt: stop whatever it does (a monitor left
    // running, a long answer), and see whether it goes quiet.
    mode_ = Mode::Stopping;
    promptSeen_ = false;
    const bool prompt = write(StopCharacter) && waitForPrompt(lock, remainingMs(deadline, timeouts_.probeMs), true);
    mode_ = Mode::Idle;
    if (prompt) return Probe::Prompt;
    if (gone_) return Probe::Gone;
    const std::size_t after = bytesReceived_;
    changed_.wait_for(lock, std::chrono::milliseconds(remainingMs(deadline, 100)), [&] { return gone_ || cancelled_; });
    return bytesReceived_ > after ? Probe::Chatter : Probe::Garbled;
}

bool AdapterSession::Connect(const PortSetting& port, bool reset, std::string& identity, unsigned& baud,
                             std::string& why) {
    if (port.bauds.empty()) {
        why = "no baud rate to try on " + port.path;
        return false;
    }
    if (!line_.Open(port.path, port.bauds.front(), PortVariable, why)) return false;
    if (!reader_.Start(ReaderThreadName, [this] { readerLoop(); }, why)) {
        line_.Close();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts_.searchMs);
    std::string heard, rates;
    bool garbled = false, chatter = false;
    for (std::size_t i = 0; i < port.bauds.size() && !chatter; ++i) {
        const unsigned rate = port.bauds[i];
        if (i > 0) {
            line_.SetBaud(rate);
            line_.Discard();
            std::lock_guard<std::mutex> lock(lock_);
            parser_.Reset();
        }
        rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
        const Probe found = probe(deadline);
        if (found == Probe::Gone) {
            why = port.path + " hung up while the adapter was looked for";
            return false;
        }
        if (found == Probe::Cancelled) {
            why = "closed";
            return false;
        }
        garbled = garbled || found == Probe::Garbled;
        if (found == Probe::Silent || found == Probe::Garbled) continue;
        // An adapter's prompt: its identity (ATI), or a reset (ATZ) where
        // the open wants one or ATI names no ELM327. A line that kept
        // talking: ATZ, within what is left of the search, and no other
        // rate after it.
        chatter = found == Probe::Chatter;
        std::vector<const char*> asks;
        if (chatter) asks = {"ATZ"};
        else asks = {"ATI", "ATZ"};
        for (const char* ask : asks) {
            const bool isReset = ask[2] == 'Z';
            const int limit = isReset ? timeouts_.resetMs : timeouts_.commandMs;
            const Reply reply = command(ask, chatter ? remainingMs(deadline, limit) : limit);
            for (const AdapterOutput& line : reply.lines) {
                if (IsIdentity(line.text)) {
                    identity = line.text;
                    baud = rate;
                    {
                        std::lock_guard<std::mutex> lock(lock_);
                        baud_ = baseBaud_ = rate;
                    }
                    // The open starts from the adapter's defaults: ATD sets
                    // them without the restart of ATZ (and keeps the line's
                    // rate).
                    if (reset && !isReset) {
                        const Reply defaults = command("ATD", timeouts_.commandMs);
                        if (defaults.status == Reply::Gone) {
                            why = port.path + " hung up while the adapter was set to its defaults";
                            return false;
                        }
                    }
                    return true;
                }
                if (heard.empty()) heard = line.text;
            }
            if (reply.status == Reply::Gone) {
                why = port.path + " hung up while the adapter was reset";
                return false;
            }
            if (reply.status == Reply::Cancelled) {
                why = "closed";
                return false;
            }
        }
    }
    why = "no ELM327 adapter answered on " + port.path + " at " + rates + " baud";
    if (chatter) why += " (it sends without end and no prompt: another device, or a line left busy)";
    else if (!heard.empty()) why += " (it said \"" + heard.substr(0, 40) + "\")";
    else if (garbled) why += " (only garbled bytes: another baud rate, or another device)";
    else why += " (it said nothing)";
    return false;
}

// Takes lock_ because the reader thread adds to the counter.
std::size_t AdapterSession::bytesReceived() const {
    std::lock_guard<std::mutex> lock(lock_);
    return bytesReceived_;
}

bool AdapterSession::applySettings(bool report, std::string& why) {
    struct Setting {
        const char* command;
        Failure missing;  // NotUnderstood: required
    };
    // Echo and linefeeds off and spaces removed make shorter answers; the
    // library reads them either way. Headers are what the records carry.
    static constexpr Setting settings[] = {
        {"ATE0", Failure::LacksE0}, {"ATL0", Failure::LacksL0},     {"ATS0", Failure::LacksS0},
        {"ATH1", Failure::NotUnderstood}, {"ATAL", Failure::LacksAL}, {"ATCAF0", Failure::LacksCAF0},
        {"ATD1", Failure::LacksD1},
    };
    for (const Setting& each : settings) {
        const Answer answer = setting(each.command, why);
        if (answer == Answer::Failed) return false;
        const bool ok = answer == Answer::Ok;
        if (!ok && each.missing == Failure::NotUnderstood) {
            why = "the adapter shows no headers (ATH1), which the records need: " + why;
            return false;
        }
        const std::string command = each.command;
        if (command == "ATE0") {
            std::lock_guard<std::mutex> lock(lock_);
            echoOff_ = ok;
        } else if (command == "ATAL") {
            longMessages_ = ok;
        } else if (command == "ATCAF0") {
            autoFormatOff_ = ok;
        }
        if (!ok && report) events_.Error(ErrorNumber(each.missing, 0));
    }
    why.clear();
    return true;
}

bool AdapterSession::Configure(std::string& why) {
    std::lock_guard<std::mutex> serial(commands_);
    if (!applySettings(true, why)) return false;
    // After a reset the adapter's 29-bit priority is its default.
    priority_ = "18";
    std::lock_guard<std::mutex> lock(lock_);
    configured_ = true;
    origin_.store(steadyNanoseconds(), std::memory_order_relaxed);
    return true;
}

void AdapterSession::setUpAgain(bool monitor) {
    Protocol protocol;
    std::uint8_t network;
    const std::string header = lastHeaderCommand_;
    unsigned raised = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (rateLost_) {
            // Back at the adapter's own rate, where it restarted; made
            // faster again once it is set up.
            raised = baud_;
            rateLost_ = false;
            baud_ = baseBaud_;
            line_.SetBaud(baseBaud_);
            parser_.Reset();
            droppedSeen_ = parser_.DroppedBytes();
        }
        // The rest of its restart (its identity, the prompt) is awaited by
        // the first command.
        resync_ = true;
        settingUp_ = true;
        resetPending_ = false;
        echoOff_ = false;
        protocol = protocol_;
        network = network_;
        protocol_ = Protocol::None;
        header_.clear();
        if (mode_ == Mode::Monitoring) mode_ = Mode::Idle;
    }
    priority_ = "18";
    std::string why;
    // Missing settings were said at the open.
    const bool applied = applySettings(false, why);
    {
        std::lock_guard<std::mutex> lock(lock_);
        settingUp_ = false;
    }
    if (!applied) return;
    if (protocol != Protocol::None && selectProtocol(protocol, network) && !header.empty()) {
        const Reply reply = command(header, timeouts_.commandMs);
        if (reply.status == Reply::Ok && saysOk(reply.lines)) {
            header_ = header.substr(4);
            lastHeaderCommand_ = header;
        }
    }
    if (raised != 0) {
        std::unique_lock<std::mutex> lock(lock_);
        if (!gone_ && !cancelled_ && mode_ == Mode::Idle) switchRate(lock, raised, timeouts_.commandMs, true);
    }
    if (monitor) resumeMonitor();
}

unsigned AdapterSession::RaiseRate(const LineSpeed& speed) {
    std::lock_guard<std::mutex> serial(commands_);
    std::unique_lock<std::mutex> lock(lock_);
    const unsigned faster = speed.fasterBaud;
    if (faster != 0 && faster > baud_ && zarlib::IsSerialBaud(faster) && !gone_ && !cancelled_ &&
        mode_ == Mode::Idle)
        switchRate(lock, faster, timeouts_.commandMs, true);
    return baud_;
}

bool AdapterSession::switchRate(std::unique_lock<std::mutex>& lock, unsigned to, int answerMs, bool honourCancel) {
    const unsigned divisor = (BrdClock + to / 2) / to;
    if (divisor < 8 || divisor > 0xFF) return false;
    char text[16];
    std::snprintf(text, sizeof text, "ATBRD%02X\r", divisor);
    const unsigned old = baud_;
    // OK at the old rate (no prompt: the adapter switches), or "?" and the
    // prompt from an adapter without AT BRD (before version 1.2, a clone).
    mode_ = Mode::Command;
    reply_.clear();
    promptSeen_ = false;
    const auto stop = [&] { return gone_ || (honourCancel && cancelled_); };
    const auto answered = [&] { return promptSeen_ || stop() || saysOk(reply_) || saysQuestion(reply_); };
    if (!write(text) || !changed_.wait_for(lock, std::chrono::milliseconds(answerMs), answered) ||
        !saysOk(reply_) || saysQuestion(reply_)) {
        const bool prompt = promptSeen_ || waitForPrompt(lock, CloseStopMs, honourCancel);
        mode_ = Mode::Idle;
        reply_.clear();
        if (!prompt) resync_ = true;
        return false;
    }
    // The adapter prints its identity at the new rate and waits for a CR
    // there; without one it goes back to the old rate.
    reply_.clear();
    line_.SetBaud(to);
    parser_.Reset();
    const auto identity = [&] {
        for (const AdapterOutput& line : reply_)
            if (IsIdentity(line.text)) return true;
        return false;
    };
    bool confirmed = false;
    if (changed_.wait_for(lock, std::chrono::milliseconds(BrdIdentityMs), [&] { return stop() || identity(); }) &&
        identity()) {
        reply_.clear();
        promptSeen_ = false;
        confirmed = write("\r") && waitForPrompt(lock, BrdPromptMs, honourCancel);
    }
    mode_ = Mode::Idle;
    reply_.clear();
    if (confirmed) {
        baud_ = to;
        return true;
    }
    // Back at the old rate, where the adapter prompts once it gave up
    // waiting: the next command makes sure of the prompt first.
    line_.SetBaud(old);
    line_.Discard();
    parser_.Reset();
    resync_ = true;
    return false;
}

// --- sending ---------------------------------------------------------------------------

std::optional<Protocol> AdapterSession::protocolFor(std::uint8_t network, const DeviceMessage& record) const {
    switch (network) {
        case NETID_FORDSCP: return Protocol::J1850Pwm;
        case NETID_JVPW: return Protocol::J1850Vpw;
        case NETID_ISO:
            switch (iso_) {
                case IsoChoice::Iso9141: return Protocol::Iso9141;
                case IsoChoice::Kwp5Baud: return Protocol::Kwp5Baud;
                case IsoChoice::KwpFast: return Protocol::KwpFast;
                case IsoChoice::FastThen9141:
                    // The fast init is used until a message has got through with the fallback,
                    // which then goes first.
                    return isoFallback_ != Protocol::None ? isoFallback_ : Protocol::KwpFast;
            }
            return std::nullopt;
        case NETID_HSCAN: {
            const bool extended = (record.StatusFlags & StatusExtendedId) != 0;
            // The identifier's width comes from the record, the rate from the last SetBitRate; a
            // rate other than 250000 selects the 500 kbit/s protocols.
            if (canRate_ == 250000) return extended ? Protocol::Can29At250k : Protocol::Can11At250k;
            return extended ? Protocol::Can29At500k : Protocol::Can11At500k;
        }
        default: return std::nullopt;
    }
}

bool AdapterSession::failed(const Reply& reply, std::uint8_t network) {
    switch (reply.status) {
        case Reply::Ok: return false;
        case Reply::Gone: Report(Failure::Unplugged, network); break;
        case Reply::TimedOut: Report(Failure::NoPrompt, network); break;
        case Reply::Unwritable: Report(Failure::WriteFailed, network); break;
        // Said once when it was noticed.
        case Reply::Reset:
        case Reply::Cancelled: break;
    }
    return true;
}

bool AdapterSession::selectProtocol(Protocol protocol, std::uint8_t network) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (protocol_ == protocol) {
            network_ = network;
            return true;
        }
    }
    const Reply reply = command("ATSP" + std::to_string(static_cast<int>(protocol)), timeouts_.commandMs);
    if (failed(reply, network)) return false;
    if (!saysOk(reply.lines)) {
        Report(Failure::NotUnderstood, network);
        return false;
    }
    std::lock_guard<std::mutex> lock(lock_);
    protocol_ = protocol;
    network_ = network;
    header_.clear();
    lastHeaderCommand_.clear();
    return true;
}

bool AdapterSession::setHeader(const DeviceMessage& record, Protocol protocol, std::uint8_t network) {
    std::string header;
    std::string priority;
    if (!IsCan(protocol)) {
        header = hexBytes(record.HeaderBytes, 3);
    } else if (IsExtendedCan(protocol)) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>((record.ArbitrationId >> 24) & 0x1F));
        priority = text;
        std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(record.ArbitrationId & 0xFFFFFF));
        header = text;
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "%03X", static_cast<unsigned>(record.ArbitrationId & 0x7FF));
        header = text;
    }
    // Without ATCP every 29-bit identifier carries the adapter's default
    // priority.
    if (!priority.empty() && priority != priority_ && priorityMissing_) {
        Report(Failure::PriorityRefused, network);
        return false;
    }
    const auto send = [&](const std::string& text, std::string& last) -> std::optional<bool> {
        if (text.substr(4) == last) return true;
        const Reply reply = command(text, timeouts_.commandMs);
        if (failed(reply, network)) return std::nullopt;
        if (!saysOk(reply.lines)) return false;
        last = text.substr(4);
        return true;
    };
    if (!priority.empty()) {
        const std::optional<bool> taken = send("ATCP" + priority, priority_);
        if (!taken) return false;
        if (!*taken) {
            priorityMissing_ = true;
            Report(Failure::LacksCP, 0);
            Report(Failure::PriorityRefused, network);
            return false;
        }
    }
    const std::string command = "ATSH " + header;
    const std::optional<bool> taken = send(command, header_);
    if (!taken) return false;
    if (!*taken) {
        Report(Failure::NotUnderstood, network);
        return false;
    }
    lastHeaderCommand_ = command;
    return true;
}

AdapterSession::Sent AdapterSession::sendOn(Protocol protocol, const DeviceMessage& record, std::uint8_t network) {
    if (!selectProtocol(protocol, network) || !setHeader(record, protocol, network)) return Sent::No;
    // An adapter that formats CAN data itself is given what follows the
    // typed length byte, and puts that byte back (Transmit checked it).
    const std::size_t skip = IsCan(protocol) && !autoFormatOff_ ? 1 : 0;
    const Reply reply = command(hexBytes(record.DataBytes + skip, record.DataLength - skip), timeouts_.messageMs);
    if (failed(reply, network)) return Sent::No;

    Sent sent = Sent::Yes;
    std::vector<std::pair<Frame, double>> answers;
    for (const AdapterOutput& output : reply.lines) {
        const ClassifiedLine line = ClassifyLine(output.text, protocol);
        const auto fail = [&](Failure failure, Sent outcome) {
            Report(failure, network);
            if (sent == Sent::Yes || outcome == Sent::InitFailed) sent = outcome;
        };
        switch (line.kind) {
            case LineKind::Frame: answers.emplace_back(*line.frame, output.seconds); break;
            case LineKind::DamagedFrame: events_.Lose(SessionEvents::Lost::Damaged, network, 1); break;
            case LineKind::BufferFull: events_.Lose(SessionEvents::Lost::Overrun, network, 1); break;
            case LineKind::Ok:
            case LineKind::Searching:
            case LineKind::BusInitOk:
            case LineKind::Identity:
            case LineKind::LowVoltageReset: break;  // a reset: the reply says so
            case LineKind::FeedbackError: fail(Failure::FeedbackError, Sent::No); break;
            case LineKind::CanReset: fail(Failure::CanReset, Sent::No); break;
            case LineKind::InternalError: fail(Failure::InternalError, Sent::No); break;
            case LineKind::ActivityAlert: fail(Failure::ActivityAlert, Sent::No); break;
            case LineKind::LowPowerAlert: fail(Failure::LowPowerAlert, Sent::No); break;
            case LineKind::NoData: Report(Failure::NoData, network); break;
            case LineKind::DataError: Report(Failure::DataError, network); break;
            case LineKind::RxError: Report(Failure::RxError, network); break;
            case LineKind::Unreadable: Report(Failure::UnreadableLine, network); break;
            case LineKind::NotUnderstood: fail(Failure::NotUnderstood, Sent::No); break;
            case LineKind::BusBusy: fail(Failure::BusBusy, Sent::No); break;
            case LineKind::BusError: fail(Failure::BusError, Sent::No); break;
            case LineKind::CanError: fail(Failure::CanError, Sent::No); break;
            case LineKind::Stopped: fail(Failure::Stopped, Sent::No); break;
            case LineKind::UnableToConnect: fail(Failure::UnableToConnect, Sent::InitFailed); break;
            case LineKind::BusInitError: fail(Failure::BusInitError, Sent::InitFailed); break;
        }
    }
    if (sent != Sent::Yes) return sent;
    Frame echo;
    echo.can = IsCan(protocol);
    echo.id = record.ArbitrationId;
    echo.extended = IsExtendedCan(protocol);
    std::memcpy(echo.header, record.HeaderBytes, 3);
    echo.dataLength = record.DataLength;
    std::memcpy(echo.data, record.DataBytes, sizeof echo.data);
    deliverFrame(echo, network, reply.sentAt, true);
    for (const auto& [frame, seconds] : answers) deliverFrame(frame, network, seconds, false);
    return Sent::Yes;
}

bool AdapterSession::Transmit(const DeviceMessage& record, std::uint8_t network) {
    std::lock_guard<std::mutex> serial(commands_);
    if (Unplugged()) {
        events_.Error(ErrorNumber(Failure::Unplugged, network));
        return false;
    }
    if (resetPending()) setUpAgain(false);
    const std::optional<Protocol> protocol = protocolFor(network, record);
    if (!protocol) {
        Report(Failure::NoSuchNetwork, network);
        return false;
    }
    const bool can = IsCan(*protocol);
    if (can && (record.StatusFlags & StatusRemoteFrame)) {
        Report(Failure::RemoteFrameRefused, network);
        return false;
    }
    if ((!can && record.HeaderLength != 3) ||
        (can && record.ArbitrationId > (IsExtendedCan(*protocol) ? 0x1FFFFFFFu : 0x7FFu))) {
        Report(Failure::HeaderRefused, network);
        return false;
    }
    if (record.DataLength == 0 || record.DataLength > 8 || (!can && record.DataLength == 8 && !longMessages_)) {
        Report(Failure::LengthRefused, network);
        return false;
    }
    // Without ATCAF0 the adapter adds the length byte of an ISO 15765 single
    // frame: only data that starts with its own such byte reaches the bus as
    // typed.
    if (can && !autoFormatOff_ &&
        (record.DataLength < 2 || record.DataBytes[0] != record.DataLength - 1 || record.DataBytes[0] > 7)) {
        Report(Failure::RawCanRefused, network);
        return false;
    }
    Sent sent = sendOn(*protocol, record, network);
    // The ISO bus: a vehicle that does not answer the fast init may still
    // answer ISO 9141-2's 5-baud init.
    if (network == NETID_ISO && iso_ == IsoChoice::FastThen9141 && sent == Sent::InitFailed) {
        if (*protocol == Protocol::KwpFast) {
            sent = sendOn(Protocol::Iso9141, record, network);
            if (sent == Sent::Yes) isoFallback_ = Protocol::Iso9141;
        } else {
            isoFallback_ = Protocol::None;  // the fast init again next time
        }
    }
    if (resetPending()) setUpAgain(true);
    else resumeMonitor();
    return sent == Sent::Yes;
}

bool AdapterSession::SetBitRate(std::int32_t bitRate, std::uint8_t network) {
    std::lock_guard<std::mutex> serial(commands_);
    if (resetPending()) setUpAgain(false);
    // The header-form buses run at their one rate: asked for it, they
    // become the monitored bus.
    const std::int32_t fixedRate = network == NETID_JVPW || network == NETID_ISO ? 10400
                                   : network == NETID_FORDSCP                  ? 41600
                                                                               : 0;
    if (fixedRate != 0) {
        if (bitRate != fixedRate) {
            Report(Failure::BitRateRefused, network);
            return false;
        }
        DeviceMessage none{};
        const bool ok = selectProtocol(*protocolFor(network, none), network);
        resumeMonitor();
        return ok;
    }
    if (network != NETID_HSCAN) {
        Report(Failure::NoSuchNetwork, network);
        return false;
    }
    if (bitRate != 500000 && bitRate != 250000) {
        Report(Failure::BitRateRefused, network);
        return false;
    }
    canRate_ = bitRate;
    // The CAN bus becomes the current one, monitored from now on.
    const bool extended = IsExtendedCan(CurrentProtocol());
    const Protocol protocol = bitRate == 250000 ? (extended ? Protocol::Can29At250k : Protocol::Can11At250k)
                                                : (extended ? Protocol::Can29At500k : Protocol::Can11At500k);
    const bool ok = selectProtocol(protocol, network);
    resumeMonitor();
    return ok;
}

bool AdapterSession::Monitor(std::uint8_t network) {
    std::lock_guard<std::mutex> serial(commands_);
    if (resetPending()) setUpAgain(false);
    DeviceMessage none{};
    const std::optional<Protocol> protocol = protocolFor(network, none);
    if (!protocol) {
        Report(Failure::NoSuchNetwork, network);
        return false;
    }
    const bool ok = selectProtocol(*protocol, network);
    resumeMonitor();
    return ok;
}

void AdapterSession::resumeMonitor() {
    std::lock_guard<std::mutex> lock(lock_);
    if (gone_ || cancelled_ || monitorMissing_ || resetPending_ || protocol_ == Protocol::None || mode_ != Mode::Idle)
        return;
    monitorLines_ = 0;
    lastWasQuestion_ = false;
    if (write("ATMA\r")) mode_ = Mode::Monitoring;
}

}  // namespace elm
