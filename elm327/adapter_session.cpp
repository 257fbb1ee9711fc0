#include "elm327/adapter_session.h"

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

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

bool saysOk(const std::vector<AdapterOutput>& lines) {
    for (const AdapterOutput& line : lines)
        if (Normalized(line.text) == "OK") return true;
    return false;
}

}  // namespace

bool ParseIsoChoice(const char* value, IsoChoice& choice) {
    const std::string text = value ? Normalized(value) : "";
    if (text.empty() || text == "AUTO") choice = IsoChoice::FastThen9141;
    else if (text == "3") choice = IsoChoice::Iso9141;
    else if (text == "4") choice = IsoChoice::Kwp5Baud;
    else if (text == "5") choice = IsoChoice::KwpFast;
    else return false;
    return true;
}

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
    : events_(events), timeouts_(timeouts) {}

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
    }
    stopReader();
    line_.Close();
}

double AdapterSession::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

Protocol AdapterSession::CurrentProtocol() const {
    std::lock_guard<std::mutex> lock(lock_);
    return protocol_;
}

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
        changed_.notify_all();
    }
}

void AdapterSession::dispatch(const AdapterOutput& output) {
    switch (mode_) {
        case Mode::Command:
            if (output.kind == AdapterOutput::Prompt) promptSeen_ = true;
            else reply_.push_back(output);
            return;
        case Mode::Stopping:
            if (output.kind == AdapterOutput::Prompt) promptSeen_ = true;
            else if (ClassifyLine(output.text, protocol_).kind != LineKind::Stopped) unsolicited(output);
            return;
        case Mode::Monitoring:
            if (output.kind == AdapterOutput::Prompt) {
                // The monitor ended by itself: a full buffer, or an adapter
                // without ATMA.
                mode_ = Mode::Idle;
                if (lastWasQuestion_) {
                    monitorMissing_ = true;
                    events_.Error(ErrorNumber(Failure::MonitorMissing, network_));
                } else if (monitorLines_ == 0) {
                    // Ended without a line: not restarted before the next command.
                } else if (!gone_ && !cancelled_) {
                    monitorLines_ = 0;
                    if (line_.Write("ATMA\r", WriteTimeoutMs) == SerialLine::Result::Ok) mode_ = Mode::Monitoring;
                }
                return;
            }
            ++monitorLines_;
            unsolicited(output);
            return;
        case Mode::Idle:
            if (output.kind == AdapterOutput::Line) unsolicited(output);
            return;
    }
}

void AdapterSession::unsolicited(const AdapterOutput& output) {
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
        case LineKind::Identity:
        case LineKind::NotUnderstood: break;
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

void AdapterSession::deliverFrame(const Frame& frame, std::uint8_t network, double seconds, bool transmitted) {
    DeviceMessage record{};
    record.Network = network;
    record.DataLength = frame.dataLength;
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
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return promptSeen_ || gone_ || (honourCancel && cancelled_); });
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
        if (!echoSkipped && Normalized(line.text) == sent) {
            echoSkipped = true;
            continue;
        }
        reply.lines.push_back(std::move(line));
    }
    reply_.clear();
    if (!prompt) {
        reply.status = gone_ ? Reply::Gone : cancelled_ ? Reply::Cancelled : Reply::TimedOut;
        if (reply.status == Reply::TimedOut) resync_ = true;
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
        const bool prompt = waitForPrompt(lock, monitoring ? timeoutMs : CloseStopMs, true);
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

bool AdapterSession::setting(const std::string& text, bool optional, std::string* why) {
    const Reply reply = command(text, timeouts_.commandMs);
    if (reply.status == Reply::Ok && saysOk(reply.lines)) return true;
    if (reply.status == Reply::Ok) {
        if (optional) events_.Error(ErrorNumber(Failure::SettingMissing, 0));
        if (why) *why = "the adapter refused " + text;
    } else {
        failed(reply, 0);
        if (why)
            *why = reply.status == Reply::TimedOut ? "the adapter did not answer " + text + " with its prompt"
                   : reply.status == Reply::Gone   ? "the serial line hung up"
                   : reply.status == Reply::Unwritable ? "the serial line took no command"
                                                       : "closed";
    }
    return false;
}

// --- connecting ------------------------------------------------------------------------

bool AdapterSession::Connect(const PortSetting& port, std::string& identity, std::string& why) {
    if (!line_.Open(port.path, port.bauds.front(), PortVariable, why)) return false;
    if (!reader_.Start(ReaderThreadName, [this] { readerLoop(); }, why)) {
        line_.Close();
        return false;
    }
    std::string heard;
    std::string rates;
    for (std::size_t i = 0; i < port.bauds.size(); ++i) {
        if (i > 0) {
            line_.SetBaud(port.bauds[i]);
            line_.Discard();
        }
        rates += (rates.empty() ? "" : ", ") + std::to_string(port.bauds[i]);
        const std::size_t before = bytesReceived();
        // ATZ resets; ATI asks again, for an adapter that answered the reset
        // with something else first (a clone that was still busy).
        for (const char* ask : {"ATZ", "ATI"}) {
            const Reply reply = command(ask, ask[2] == 'Z' ? timeouts_.resetMs : timeouts_.commandMs);
            for (const AdapterOutput& line : reply.lines) {
                if (IsIdentity(line.text)) {
                    identity = line.text;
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
        // Not a byte: nothing listens on the line, at whatever baud rate (at
        // a wrong one an adapter still answers, in garbled bytes).
        if (bytesReceived() == before) break;
    }
    why = "no ELM327 adapter answered ATZ or ATI on " + port.path + " at " + rates + " baud";
    why += heard.empty() ? " (it said nothing)" : " (it said \"" + heard.substr(0, 40) + "\")";
    return false;
}

std::size_t AdapterSession::bytesReceived() const {
    std::lock_guard<std::mutex> lock(lock_);
    return bytesReceived_;
}

bool AdapterSession::Configure(std::string& why) {
    std::lock_guard<std::mutex> serial(commands_);
    // Echo and linefeeds off and spaces removed make shorter answers; the
    // library reads them either way. Headers are what the records carry.
    if (!setting("ATE0", true, &why) && !why.starts_with("the adapter refused")) return false;
    setting("ATL0", true, nullptr);
    setting("ATS0", true, nullptr);
    if (!setting("ATH1", false, &why)) {
        why = "the adapter shows no headers (ATH1): " + why;
        return false;
    }
    longMessages_ = setting("ATAL", true, nullptr);
    setting("ATCAF0", true, nullptr);
    setting("ATD1", true, nullptr);
    why.clear();
    return true;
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
                    return isoFallback_ != Protocol::None ? isoFallback_ : Protocol::KwpFast;
            }
            return std::nullopt;
        case NETID_HSCAN: {
            const bool extended = (record.StatusFlags & StatusExtendedId) != 0;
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
    priority_.clear();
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
    const auto send = [&](const std::string& text, std::string& last, Failure refused) {
        if (text.substr(4) == last) return true;
        const Reply reply = command(text, timeouts_.commandMs);
        if (failed(reply, network)) return false;
        if (!saysOk(reply.lines)) {
            Report(refused, network);
            return false;
        }
        last = text.substr(4);
        return true;
    };
    if (!priority.empty() && !send("ATCP" + priority, priority_, Failure::SettingMissing)) return false;
    return send("ATSH " + header, header_, Failure::NotUnderstood);
}

AdapterSession::Sent AdapterSession::sendOn(Protocol protocol, const DeviceMessage& record, std::uint8_t network) {
    if (!selectProtocol(protocol, network) || !setHeader(record, protocol, network)) return Sent::No;
    const Reply reply = command(hexBytes(record.DataBytes, record.DataLength), timeouts_.messageMs);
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
            case LineKind::Identity: break;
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
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (gone_) {
            events_.Error(ErrorNumber(Failure::Unplugged, network));
            return false;
        }
    }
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
    resumeMonitor();
    return sent == Sent::Yes;
}

bool AdapterSession::SetBitRate(std::int32_t bitRate, std::uint8_t network) {
    std::lock_guard<std::mutex> serial(commands_);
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
    if (gone_ || cancelled_ || monitorMissing_ || protocol_ == Protocol::None || mode_ != Mode::Idle) return;
    monitorLines_ = 0;
    lastWasQuestion_ = false;
    if (write("ATMA\r")) mode_ = Mode::Monitoring;
}

}  // namespace elm
