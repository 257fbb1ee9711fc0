#include "simulator/virtual_device.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "device/zar_device.h"
#include "library_common/bit_timing.h"
#include "library_common/error_table.h"

namespace zarsim {

using namespace zarlib;

namespace {

// Device time is generated in slices, so that a full queue is noticed early
// and the rest of a long interval is only counted.
constexpr Nanoseconds catchUpSlice = 50 * NanosecondsPerMillisecond;
// Listening at the wrong rate reports a receive error at most once a second.
constexpr Nanoseconds unheardErrorInterval = NanosecondsPerSecond;

// The classic block's CNF registers of each classic CAN channel.
struct ClassicChannel {
    std::uint32_t network;
    // Index of CNF3; CNF2 and CNF1 lie at the next two indexes, so the three can be compared as
    // one run of bytes.
    int cnf3Index;
};
constexpr ClassicChannel classicChannels[] = {
    {NETID_HSCAN, Cnf3Index},
    {NETID_MSCAN, MsCanCnf3Index},
    {NETID_SWCAN, SwCanCnf3Index},
    {NETID_LSFTCAN, LsftCanCnf3Index},
};

// The block holds the registers in falling order, CNF3 first, so they are picked up from the
// highest index down.
CnfRegisters readCnf(const std::uint8_t* block, int cnf3Index) {
    return {block[cnf3Index + 2], block[cnf3Index + 1], block[cnf3Index]};
}
void writeCnf(std::uint8_t* block, int cnf3Index, const CnfRegisters& r) {
    block[cnf3Index] = r.cnf3;
    block[cnf3Index + 1] = r.cnf2;
    block[cnf3Index + 2] = r.cnf1;
}

// A CAN channel of a settings record: where it lies and the network it
// drives. The single-wire channel shares the first 10 bytes of the layout.
struct RecordChannel {
    std::uint32_t network;
    std::size_t offset;
    std::size_t timingBytes;  // 12, or 10 for the single-wire channel
};
// NETID_TESK_MSCAN1 has no row here or in classicChannels, so its rate is kept in rates_ alone.
constexpr RecordChannel teskChannels[] = {
    {NETID_HSCAN, offsetof(TeskSettings, can1), sizeof(CanSettings)},
    {NETID_MSCAN, offsetof(TeskSettings, can2), sizeof(CanSettings)},
    {NETID_TESK_HSCAN2, offsetof(TeskSettings, can3), sizeof(CanSettings)},
    {NETID_TESK_HSCAN3, offsetof(TeskSettings, can4), sizeof(CanSettings)},
    {NETID_SWCAN, offsetof(TeskSettings, swcan), offsetof(SwcanSettings, high_speed_auto_switch)},
    {NETID_LSFTCAN, offsetof(TeskSettings, lsftcan), sizeof(CanSettings)},
};
constexpr RecordChannel qcan3Channels[] = {
    {NETID_HSCAN, offsetof(QCAN3Settings, can1), sizeof(CanSettings)},
    {NETID_MSCAN, offsetof(QCAN3Settings, can2), sizeof(CanSettings)},
};

// The channel starts zeroed because the single-wire copy fills only 10 of its 12 bytes; the last
// two then read as 0 and not as the fields that follow in the record.
CanSettings readChannel(const std::uint8_t* record, const RecordChannel& c) {
    CanSettings channel{};
    std::memcpy(&channel, record + c.offset, c.timingBytes);
    return channel;
}
// Copies back no more than timingBytes, so the single-wire channel's own fields after the first 10
// bytes keep their values.
void writeChannel(std::uint8_t* record, const RecordChannel& c, const CanSettings& channel) {
    std::memcpy(record + c.offset, &channel, c.timingBytes);
}

CanSettings defaultChannel(double rate, std::uint8_t networkType) {
    CanSettings c{};
    c.Mode = 0;         // normal
    c.SetBaudrate = 0;  // the rate comes from the Baudrate code...
    c.NetworkType = networkType;
    SetThirdGenTiming(c, rate);  // ...and the timing fields say the same
    return c;
}

LinSettings defaultLin() {
    LinSettings l{};
    l.Baudrate = 19200;
    // 20,000,000 / 307,200 is 65.1; less 1 and rounded down that gives 64. The divisor 64 + 1
    // yields about 19231 baud, 0.16 % above the nominal rate.
    l.spbrg = 64;  // 20 MHz / (16 * 19200) - 1
    l.brgh = 1;
    l.MasterResistor = 1;
    l.Mode = 0;
    return l;
}

TeskSettings defaultTeskSettings() {
    TeskSettings s{};
    s.can1 = defaultChannel(500000, 0);
    s.can2 = defaultChannel(500000, 0);
    s.can3 = defaultChannel(500000, 0);
    s.can4 = defaultChannel(500000, 0);
    const CanSettings sw = defaultChannel(33333, 3);
    // Only the bytes both layouts share are copied; the single-wire fields behind them mean
    // something else and are set by name below.
    std::memcpy(&s.swcan, &sw, offsetof(SwcanSettings, high_speed_auto_switch));
    s.swcan.high_speed_auto_switch = 1;
    s.swcan.auto_baud = 0;
    s.lsftcan = defaultChannel(125000, 2);
    s.lin1 = s.lin2 = s.lin3 = s.lin4 = defaultLin();
    s.cgi_baud = 2;
    s.cgi_tx_ifs_bit_times = 4;
    s.cgi_rx_ifs_bit_times = 4;
    s.cgi_chksum_enable = 1;
    s.network_enables = 0x07FF;
    s.network_enabled_on_boot = 0;
    s.misc_io_initial_ddr = 0x003F;
    s.misc_io_analog_enable = 0x0003;
    s.ain_sample_period = 50;
    s.ain_threshold = 10;
    s.iso9141_kwp_settings.Baudrate = 10400;
    // 20,000,000 / 166,400 is 120.2, which less 1 rounds down to 119; the resulting rate is about
    // 10417 baud.
    s.iso9141_kwp_settings.spbrg = 119;  // 20 MHz / (16 * 10400) - 1
    s.iso9141_kwp_settings.brgh = 1;
    s.iso9141_kwp_settings.p2_500us = 50;   // 25 ms
    s.iso9141_kwp_settings.p3_500us = 110;  // 55 ms
    s.iso9141_kwp_settings.p4_500us = 10;   // 5 ms
    s.iso9141_kwp_settings.chksum_enabled = 1;
    return s;
}

QCAN3Settings defaultQcan3Settings() {
    QCAN3Settings s{};
    s.can1 = defaultChannel(500000, 0);
    s.can2 = defaultChannel(500000, 0);
    s.network_enables = 0x0003;
    return s;
}

}  // namespace

bool IsDeviceNetwork(std::uint32_t network) { return network != NETID_DEVICE && IsKnownNetwork(network); }

// The first test is a range, so each id from NETID_HSCAN to NETID_LSFTCAN counts as CAN.
// ReceivesBus compares bit rates only for networks accepted here.
bool IsCanNetwork(std::uint32_t network) {
    return (network >= NETID_HSCAN && network <= NETID_LSFTCAN) || network == NETID_TESK_HSCAN2 ||
           network == NETID_TESK_MSCAN1 || network == NETID_TESK_HSCAN3;
}

VirtualDevice::VirtualDevice(std::int32_t type, std::int32_t serial) : type_(type), serial_(serial) {
    // The serial number opens the block, low byte first: 0x00012345 is stored as 45 23 01 00. The
    // unsigned copy keeps the shifts plain for a negative number.
    const auto s = static_cast<std::uint32_t>(serial);
    config_[0] = static_cast<std::uint8_t>(s);
    config_[1] = static_cast<std::uint8_t>(s >> 8);
    config_[2] = static_cast<std::uint8_t>(s >> 16);
    config_[3] = static_cast<std::uint8_t>(s >> 24);
    // The record of the model is filled before the ApplyRate calls, since those edit the channel
    // timing inside it. The record of the other model stays zero.
    if (type_ == DeviceTypeTesk) tesk_ = defaultTeskSettings();
    if (type_ == DeviceTypeQuibCan3) qcan3_ = defaultQcan3Settings();
    ApplyRate(NETID_HSCAN, 500000, RateSource::Call);
    ApplyRate(NETID_MSCAN, 500000, RateSource::Call);
    ApplyRate(NETID_SWCAN, 33333, RateSource::Call);
    ApplyRate(NETID_LSFTCAN, 125000, RateSource::Call);
    ApplyRate(NETID_TESK_HSCAN2, 500000, RateSource::Call);
    ApplyRate(NETID_TESK_MSCAN1, 125000, RateSource::Call);
    ApplyRate(NETID_TESK_HSCAN3, 500000, RateSource::Call);
}

// --- session -----------------------------------------------------------------------

void VirtualDevice::Open(Nanoseconds clockNow, const ReplaySetting* replay) {
    open_ = true;
    ++session_;
    openedAt_ = clockNow;
    generatedUntil_ = 0;
    unheardReported_.fill(false);
    replay_.reset();
    if (replay) {
        std::string problem;
        replay_ = Replay::Open(*replay, problem);
        if (!replay_) std::fprintf(stderr, "qelzar40 (simulated): %s; the vehicle plays\n", problem.c_str());
    }
}

void VirtualDevice::Close() {
    open_ = false;
    // Emptied, their storage given back; they take records again, for the
    // next session.
    queues_.Shut();
    queues_.Reopen();
    vehicle_.ClearPending();
    replay_.reset();
}

Nanoseconds VirtualDevice::DeviceTime(Nanoseconds clockNow) const {
    // Never before what the device has already lived through (a clock set back).
    return open_ ? std::max(clockNow - openedAt_, generatedUntil_) : 0;
}

void VirtualDevice::GenerateTraffic(Nanoseconds now) {
    if (!open_ || now <= generatedUntil_) return;
    std::array<bool, 256> unheard{};
    Nanoseconds from = generatedUntil_;
    if (replay_) {
        generateReplay(now, unheard);
        from = now;
    }
    while (from < now) {
        if (queues_.Queued() >= queues_.Capacity()) {
            // Everything still to come would be dropped: count it, don't build it.
            for (std::uint32_t network : {std::uint32_t{NETID_HSCAN}, std::uint32_t{NETID_MSCAN},
                                          std::uint32_t{NETID_JVPW}}) {
                const std::uint64_t n = vehicle_.Count(from, now, network);
                if (n == 0) continue;
                if (ReceivesBus(network))
                    DropUnbuilt(network, n);
                else
                    unheard[network] = true;
            }
            vehicle_.DropPendingUpTo(now);
            break;
        }
        const Nanoseconds to = std::min(now, from + catchUpSlice);
        scratch_.clear();
        vehicle_.Generate(from, to, scratch_);
        // The slice's records go into the queue together, under one lock.
        heard_.clear();
        for (const TimedFrame& f : scratch_) {
            if (!ReceivesBus(f.record.Network)) {
                unheard[f.record.Network] = true;
                continue;
            }
            heard_.push_back(f.record);
            StampRecord(heard_.back(), ToSeconds(f.time));
        }
        const std::size_t queued = queues_.DeliverStamped(heard_.data(), heard_.size());
        received_ += queued;
        dropped_ += heard_.size() - queued;
        from = to;
    }
    generatedUntil_ = now;
    for (std::uint32_t network = 0; network < unheard.size(); ++network)
        if (unheard[network]) ReportUnheard(network, now);
}

void VirtualDevice::generateReplay(Nanoseconds now, std::array<bool, 256>& unheard) {
    // A slice at a time, so that the memory stays bounded however many
    // frames the file has at one instant.
    constexpr std::size_t slice = 4096;
    bool more = true;
    while (more) {
        scratch_.clear();
        heard_.clear();
        const bool full = queues_.Queued() >= queues_.Capacity();
        more = replay_->Take(now, slice, scratch_);
        std::array<std::uint64_t, 256> lost{};
        for (const TimedFrame& f : scratch_) {
            if (!ReceivesBus(f.record.Network)) {
                unheard[f.record.Network] = true;
                continue;
            }
            if (full) {
                ++lost[f.record.Network];
                continue;
            }
            heard_.push_back(f.record);
            StampRecord(heard_.back(), ToSeconds(f.time));
        }
        for (std::size_t network = 0; network < lost.size(); ++network)
            if (lost[network] > 0) DropUnbuilt(static_cast<std::uint32_t>(network), lost[network]);
        const std::size_t queued = queues_.DeliverStamped(heard_.data(), heard_.size());
        received_ += queued;
        dropped_ += heard_.size() - queued;
    }
    // Answers of the vehicle that the transmissions of the window asked
    // for do not come: the vehicle is not there.
    vehicle_.DropPendingUpTo(now);
}

Nanoseconds VirtualDevice::NextHeardFrame() const {
    if (!open_) return -1;
    if (replay_) return replay_->NextTime();
    return vehicle_.NextFrameTime(generatedUntil_, [this](std::uint32_t network) { return ReceivesBus(network); });
}

void VirtualDevice::ReportUnheard(std::uint32_t network, Nanoseconds now) {
    // The first unheard frame of a session is reported at once. After a report at 2.0 s, one at
    // 2.9 s is held back and one at 3.0 s goes out again.
    if (unheardReported_[network] && now - lastUnheardError_[network] < unheardErrorInterval) return;
    unheardReported_[network] = true;
    lastUnheardError_[network] = now;
    AddError(ErrorRxBusErrorBase + static_cast<std::int32_t>(network));
}

// --- receive queue -----------------------------------------------------------------

bool VirtualDevice::Deliver(const DeviceMessage& record, double seconds) {
    if (!queues_.Deliver(record, seconds)) {
        ++dropped_;
        return false;
    }
    ++received_;
    return true;
}

// Books a whole run of losses in one step, in the device's own counter and in the queue's loss
// count for that network.
void VirtualDevice::DropUnbuilt(std::uint32_t network, std::uint64_t count) {
    dropped_ += count;
    queues_.CountLoss(zarlib::Loss::QueueFull, static_cast<std::uint8_t>(network), count);
}

int VirtualDevice::TakeMessages(DeviceMessage* out, int max) {
    // A negative max is raised to 0 before the cast; as an unsigned size, -1 would become an
    // enormous limit and out would be overrun.
    return static_cast<int>(queues_.TakeMessages(out, static_cast<std::size_t>(std::max(0, max))));
}

void VirtualDevice::SetQueueCapacity(std::size_t capacity) { queues_.SetCapacity(capacity); }

// --- error queue -------------------------------------------------------------------

void VirtualDevice::AddError(std::int32_t number) { queues_.AddError(number); }

int VirtualDevice::TakeErrors(std::int32_t* out) { return static_cast<int>(queues_.TakeErrors(out)); }

// --- transmission ------------------------------------------------------------------

bool VirtualDevice::Transmit(const DeviceMessage* records, int count, std::uint32_t network, Nanoseconds now) {
    if (!IsDeviceNetwork(network)) {
        AddError(ErrorInvalidNetwork);
        return false;
    }
    // A bad count refuses the whole batch before any record is sent or traffic is made.
    if (count < 1 || count > MaxRecordsPerTransmit) {
        AddError(ErrorTxCountInvalid);
        return false;
    }
    // Frames that ended up to now must enter the queue ahead of the echoes, or the queue would no
    // longer be in time order.
    GenerateTraffic(now);
    for (int i = 0; i < count; ++i) {
        // A missing acknowledge costs one error per record, three records giving three errors, and
        // the call still returns true: false is kept for bad arguments.
        if (!ReceivesBus(network)) {
            // Nobody on the bus takes the frame at this rate: no acknowledge.
            AddError(ErrorTxBusErrorBase + static_cast<std::int32_t>(network));
            continue;
        }
        // The echo is a copy, so the caller's record stays as it was and the vehicle gets it
        // without the transmitted flag. A full queue loses the echo, yet the nodes still hear the
        // frame.
        DeviceMessage echo = records[i];
        echo.Network = static_cast<std::uint8_t>(network);
        echo.StatusFlags |= StatusTransmitted;
        Deliver(echo, ToSeconds(now));
        vehicle_.TakeTransmission(records[i], network, now);
    }
    return true;
}

// --- configuration -----------------------------------------------------------------

void VirtualDevice::SendConfigBlock(const std::uint8_t* block) {
    std::array<double, std::size(classicChannels)> changed{};
    std::array<bool, std::size(classicChannels)> differs{};
    // The comparison has to come before the copy below, which overwrites the old registers.
    // Channels whose three bytes are equal keep their present rate, even one set to a rate the
    // registers cannot express.
    for (std::size_t i = 0; i < std::size(classicChannels); ++i) {
        const int at = classicChannels[i].cnf3Index;
        differs[i] = std::memcmp(config_.data() + at, block + at, 3) != 0;
        changed[i] = ClassicBitRate(readCnf(block, at));
    }
    // The block is kept byte for byte: with RateSource::Block, ApplyRate leaves the CNF registers
    // alone and updates the rate table and the settings record.
    std::memcpy(config_.data(), block, ConfigBlockSize);
    for (std::size_t i = 0; i < std::size(classicChannels); ++i)
        if (differs[i]) ApplyRate(classicChannels[i].network, changed[i], RateSource::Block);
}

int VirtualDevice::SettingsSize() const {
    if (type_ == DeviceTypeTesk) return sizeof(TeskSettings);
    if (type_ == DeviceTypeQuibCan3) return sizeof(QCAN3Settings);
    return 0;
}

// Points at the device's own record, SettingsSize() bytes long, so later rate or settings changes
// show through the pointer.
const void* VirtualDevice::Settings() const {
    if (type_ == DeviceTypeTesk) return &tesk_;
    if (type_ == DeviceTypeQuibCan3) return &qcan3_;
    return nullptr;
}

void VirtualDevice::SetSettings(const void* record) {
    const auto* incoming = static_cast<const std::uint8_t*>(record);
    auto apply = [&](auto& stored, const auto& channels) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(&stored);
        std::vector<std::pair<std::uint32_t, double>> changes;
        // Changed channels are collected while the old record is still there to compare with; a
        // change outside a channel's timing bytes, such as the single-wire auto switch, sets no
        // rate.
        for (const RecordChannel& c : channels)
            if (std::memcmp(bytes + c.offset, incoming + c.offset, c.timingBytes) != 0)
                changes.emplace_back(c.network, ThirdGenBitRate(readChannel(incoming, c)));
        // Reads the full size of the model's record from the caller, whose buffer must hold at
        // least SettingsSize() bytes.
        std::memcpy(bytes, incoming, sizeof stored);
        for (const auto& [network, rate] : changes) ApplyRate(network, rate, RateSource::Settings);
    };
    if (type_ == DeviceTypeTesk) apply(tesk_, teskChannels);
    if (type_ == DeviceTypeQuibCan3) apply(qcan3_, qcan3Channels);
}

double VirtualDevice::BitRate(std::uint32_t network) const { return network < rates_.size() ? rates_[network] : 0; }

void VirtualDevice::SetBitRate(std::uint32_t network, double rate) { ApplyRate(network, rate, RateSource::Call); }

// The one place where rates_ is written. The source names the form the rate came from, and that
// form is not rewritten, so what a caller sent stays exact. A Call updates both the block and the
// record; Block updates only the record, and Settings only the block.
void VirtualDevice::ApplyRate(std::uint32_t network, double rate, RateSource source) {
    if (network >= rates_.size()) return;
    rates_[network] = rate;
    if (source != RateSource::Block) {
        // A rate without a register set leaves the old CNF bytes in place, while rates_ already
        // holds the new rate.
        for (const ClassicChannel& c : classicChannels)
            if (c.network == network)
                if (auto registers = ClassicRegistersFor(rate)) writeCnf(config_.data(), c.cnf3Index, *registers);
    }
    if (source != RateSource::Settings) {
        auto update = [&](auto& stored, const auto& channels) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(&stored);
            for (const RecordChannel& c : channels) {
                if (c.network != network) continue;
                // Read, changed and written back, so the channel's fields outside the timing
                // survive. If the rate has no timing, the altered copy is discarded and the record
                // stays untouched.
                CanSettings channel = readChannel(bytes, c);
                if (SetThirdGenTiming(channel, rate)) writeChannel(bytes, c, channel);
            }
        };
        if (type_ == DeviceTypeTesk) update(tesk_, teskChannels);
        if (type_ == DeviceTypeQuibCan3) update(qcan3_, qcan3Channels);
    }
}

// --- the vehicle -------------------------------------------------------------------

void VirtualDevice::SetFlood(int dataLength) {
    // The vehicle changes first, because the next line asks it for the new bus rate. A rate set on
    // HS CAN earlier is replaced by this and does not return when the flood ends.
    vehicle_.SetFlood(dataLength);
    ApplyRate(NETID_HSCAN, vehicle_.BusBitRate(NETID_HSCAN), RateSource::Call);
}

bool VirtualDevice::ReceivesBus(std::uint32_t network) const {
    const double bus = vehicle_.BusBitRate(network);
    // Without a bus there is no rate to disagree with, and a network that is not CAN, such as
    // J1850, is always received. A device at 250000 on a 500000 bus hears nothing there, and its
    // transmissions get no acknowledge.
    if (bus <= 0 || !IsCanNetwork(network)) return true;
    return RatesMatch(BitRate(network), bus);
}

}  // namespace zarsim
