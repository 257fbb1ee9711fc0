#include "j1708/bus_session.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "j1708/usb_latency.h"

namespace j1708 {

namespace {

// Late echoes are still recognised this long after their message went out.
constexpr auto LateEchoWindow = std::chrono::seconds(2);
// Messages sent whose late echo is still looked for, at most.
constexpr std::size_t MaxEchoesRemembered = 64;

}  // namespace

bool ParseEchoMode(const char* value, EchoMode& mode) {
    if (!value || !*value || strcasecmp(value, "auto") == 0) {
        mode = EchoMode::Detect;
        return true;
    }
    if (strcasecmp(value, "on") == 0 || std::strcmp(value, "1") == 0) {
        mode = EchoMode::On;
        return true;
    }
    if (strcasecmp(value, "off") == 0 || std::strcmp(value, "0") == 0) {
        mode = EchoMode::Off;
        return true;
    }
    return false;
}

DeviceMessage RecordOf(const std::vector<std::uint8_t>& message, bool transmitted) {
    DeviceMessage record{};
    record.Network = NETID_J1708;
    record.StatusFlags = transmitted ? StatusTransmitted : 0;
    record.HeaderLength = 1;
    record.HeaderBytes[0] = message.empty() ? 0 : message.front();
    const std::size_t data = message.size() >= 2 ? std::min<std::size_t>(message.size() - 2, 8) : 0;
    record.DataLength = static_cast<std::uint8_t>(data);
    if (data) std::memcpy(record.DataBytes, message.data() + 1, data);
    return record;
}

BusSession::BusSession(SessionEvents& events, EchoMode echo, SessionTimings timings)
    : events_(events), timings_(timings), echoSet_(echo != EchoMode::Detect), echo_(echo) {}

BusSession::~BusSession() {
    Cancel();
    reader_.Stop();
    line_.Close();
}

bool BusSession::Start(const std::string& path, unsigned baud, std::string& why) {
    if (!line_.Open(path, baud, PortVariable, why)) return false;
    baud_ = baud;
    RequestLowLatency(line_.Descriptor());
    latencyMs_ = LatencyTimerMs(path).value_or(0);
    quietMs_ = latencyMs_ + timings_.quietGapMs;
    {
        std::lock_guard<std::mutex> lock(lock_);
        lastByte_ = Clock::now();
    }
    if (!reader_.Start(ReaderThreadName, [this] { readerLoop(); }, why)) {
        line_.Close();
        return false;
    }
    return true;
}

double BusSession::Now() const { return std::chrono::duration<double>(Clock::now() - origin_).count(); }

EchoMode BusSession::Echo() const {
    std::lock_guard<std::mutex> lock(lock_);
    return echo_;
}

void BusSession::Cancel() {
    std::lock_guard<std::mutex> lock(lock_);
    cancelled_ = true;
    changed_.notify_all();
}

void BusSession::Report(Failure failure, std::uint32_t network) {
    const std::uint8_t on = network <= 0xFF && IsKnownNetwork(network) ? static_cast<std::uint8_t>(network) : 0;
    events_.Error(ErrorNumber(failure, on));
}

void BusSession::readerLoop() {
    pollfd line{line_.Descriptor(), POLLIN, 0};
    std::vector<char> bytes;
    std::vector<Framed> framed;
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (framer_.Waiting()) {
                const auto quietFor = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte_);
                timeoutMs = std::max(1, quietMs_ - static_cast<int>(quietFor.count()));
            }
        }
        const auto woke = reader_.Wait(&line, 1, timeoutMs);
        if (woke == zarlib::ReaderThread::Woke::Stopped) return;
        framed.clear();
        zarlib::SerialLine::Result result = zarlib::SerialLine::Result::TimedOut;
        if (woke == zarlib::ReaderThread::Woke::Failed) result = zarlib::SerialLine::Result::HungUp;
        if (woke == zarlib::ReaderThread::Woke::Ready) result = line_.Take(bytes, line.revents);
        std::lock_guard<std::mutex> lock(lock_);
        const Clock::time_point now = Clock::now();
        if (result == zarlib::SerialLine::Result::HungUp) {
            // What was whole is delivered; the rest was cut short.
            framer_.EndOfBurst(framed);
            handle(framed);
            gone_ = true;
            if (!cancelled_) events_.Error(ErrorNumber(Failure::Unplugged, NETID_J1708));
            changed_.notify_all();
            return;
        }
        if (result == zarlib::SerialLine::Result::Ok) {
            lastByte_ = now;
            bytesSeen_ += bytes.size();
            framer_.Take(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), framed);
        } else if (framer_.Waiting() && now - lastByte_ >= std::chrono::milliseconds(quietMs_)) {
            framer_.EndOfBurst(framed);
        }
        handle(framed);
        changed_.notify_all();
    }
}

bool BusSession::swallowLateEcho(const std::vector<std::uint8_t>& bytes, Clock::time_point now) {
    while (!lateEchoes_.empty() && lateEchoes_.front().until < now) lateEchoes_.pop_front();
    for (auto it = lateEchoes_.begin(); it != lateEchoes_.end(); ++it)
        if (it->bytes == bytes) {
            lateEchoes_.erase(it);
            return true;
        }
    return false;
}

void BusSession::handle(std::vector<Framed>& framed) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - origin_).count();
    for (Framed& f : framed) {
        if (f.kind == Framed::Kind::Damaged) {
            events_.Lose(zarlib::Loss::Damaged, 1);
            if (awaiting_) collided_ = true;
            continue;
        }
        if (awaiting_ && f.bytes == expected_) {
            awaiting_ = false;
            echoSeen_ = true;
            if (echoDelivers_) events_.Received(RecordOf(f.bytes, true), seconds);
            continue;
        }
        if (swallowLateEcho(f.bytes, now)) {
            // The adapter echoes after all (unless it was said not to).
            if (!echoSet_) echo_ = EchoMode::On;
            continue;
        }
        if (f.bytes.size() - 2 > sizeof(DeviceMessage::DataBytes)) {
            events_.Lose(zarlib::Loss::TooLong, 1);
            continue;
        }
        events_.Received(RecordOf(f.bytes, false), seconds);
    }
}

bool BusSession::waitForIdle(std::unique_lock<std::mutex>& lock) {
    // Ten bit times of idle and two per priority level: the bus access time.
    const auto bit = std::chrono::microseconds(1000000 / std::max(1u, baud_));
    const auto access = bit * (10 + 2 * std::clamp(timings_.priority, 1, 8));
    const auto deadline = Clock::now() + std::chrono::milliseconds(timings_.idleWaitMs);
    for (;;) {
        if (cancelled_ || gone_) return false;
        const Clock::time_point now = Clock::now();
        const Clock::time_point idleAt = lastByte_ + access;
        if (now >= idleAt && framer_.Waiting() == 0) return true;
        if (now >= deadline) return false;
        const Clock::time_point until = std::min(deadline, std::max(idleAt, now + std::chrono::milliseconds(1)));
        changed_.wait_until(lock, until);
    }
}

BusSession::Attempt BusSession::attempt(const std::vector<std::uint8_t>& bytes, bool& delivered) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!waitForIdle(lock)) {
        if (cancelled_) return Attempt::Failed;
        events_.Error(ErrorNumber(gone_ ? Failure::Unplugged : Failure::BusNeverIdle, NETID_J1708));
        return Attempt::Failed;
    }
    awaiting_ = echo_ != EchoMode::Off;
    echoSeen_ = collided_ = false;
    expected_ = bytes;
    // The echo is the transmitted record only where the adapter is known to
    // echo; elsewhere the record goes at once, before anything the reader
    // hears after it (the write is short: the lock is held over it).
    echoDelivers_ = echo_ == EchoMode::On && !delivered;
    const std::uint64_t seenBefore = bytesSeen_;
    const auto written = line_.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     timings_.writeMs);
    if (written != zarlib::SerialLine::Result::Ok) {
        awaiting_ = false;
        if (written == zarlib::SerialLine::Result::HungUp) gone_ = true;
        events_.Error(ErrorNumber(gone_ ? Failure::Unplugged : Failure::WriteFailed, NETID_J1708));
        return Attempt::Failed;
    }
    const Clock::time_point now = Clock::now();
    if (!echoDelivers_ && !delivered) {
        events_.Received(RecordOf(bytes, true), std::chrono::duration<double>(now - origin_).count());
        delivered = true;
    }
    if (echo_ == EchoMode::Off) {
        rememberLateEcho(bytes, now);
        return Attempt::Sent;
    }
    // The message's own time on the line, the adapter's latency, the burst's end.
    const auto onLine = std::chrono::microseconds(static_cast<std::int64_t>(bytes.size()) * 10 * 1000000 /
                                                  std::max(1u, baud_));
    const auto deadline = now + onLine + std::chrono::milliseconds(latencyMs_ + quietMs_ + timings_.echoMs);
    changed_.wait_until(lock, deadline, [&] { return echoSeen_ || collided_ || gone_ || cancelled_; });
    if (echoSeen_) {
        delivered = true;
        if (echo_ == EchoMode::Detect) echo_ = EchoMode::On;
        return Attempt::Sent;
    }
    awaiting_ = false;
    if (cancelled_) return Attempt::Failed;
    if (gone_) {
        events_.Error(ErrorNumber(Failure::Unplugged, NETID_J1708));
        return Attempt::Failed;
    }
    rememberLateEcho(bytes, now);
    // Our bytes came back garbled: a collision.
    if (collided_) return Attempt::Collided;
    if (echo_ == EchoMode::Detect) {
        // Nothing of ours came back, only silence or others' messages (an
        // answer): an adapter that does not echo.
        echo_ = EchoMode::Off;
        return Attempt::Sent;
    }
    // Another sender's message instead of the echo: it won the bus.
    if (bytesSeen_ > seenBefore) return Attempt::Collided;
    return Attempt::NoEcho;
}

void BusSession::rememberLateEcho(const std::vector<std::uint8_t>& bytes, Clock::time_point now) {
    if (lateEchoes_.size() >= MaxEchoesRemembered) lateEchoes_.pop_front();
    lateEchoes_.push_back({bytes, now + LateEchoWindow});
}

bool BusSession::Transmit(const DeviceMessage& record, std::uint32_t network) {
    if (network != NETID_J1708) {
        Report(Failure::NoSuchNetwork, network);
        return false;
    }
    if (record.HeaderLength != 1) {
        Report(Failure::HeaderRefused, network);
        return false;
    }
    if (record.DataLength < 1 || record.DataLength > sizeof record.DataBytes) {
        Report(Failure::LengthRefused, network);
        return false;
    }
    std::vector<std::uint8_t> bytes(record.DataLength + 2u);
    bytes[0] = record.HeaderBytes[0];
    std::memcpy(bytes.data() + 1, record.DataBytes, record.DataLength);
    bytes.back() = Checksum(bytes.data(), bytes.size() - 1);

    std::lock_guard<std::mutex> one(transmit_);
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (cancelled_) return false;
        if (gone_) {
            events_.Error(ErrorNumber(Failure::Unplugged, NETID_J1708));
            return false;
        }
    }
    Failure last = Failure::Collision;
    bool delivered = false;  // the transmitted record
    for (int n = 1; n <= timings_.attempts; ++n) {
        const Attempt outcome = attempt(bytes, delivered);
        if (outcome == Attempt::Sent) return true;
        if (outcome == Attempt::Failed) return false;
        last = outcome == Attempt::Collided ? Failure::Collision : Failure::NoEcho;
        // A little longer after each collision, so that two senders part.
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait_for(lock, std::chrono::milliseconds(3 * n), [&] { return cancelled_ || gone_; });
        if (cancelled_) return false;
    }
    events_.Error(ErrorNumber(last, NETID_J1708));
    return false;
}

}  // namespace j1708
