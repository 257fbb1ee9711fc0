#include "simulator/vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarsim {

namespace {

constexpr Nanoseconds ms(double milliseconds) { return static_cast<Nanoseconds>(milliseconds * 1e6); }

// --- what the engine and the body do, as functions of device time (s) ----------

constexpr double Pi = 3.14159265358979323846;

// Idles at 800 rpm, revs up to 3000 and back every 20 s, with a little ripple.
double engineSpeedRpm(double t) {
    return 800 + 1100 * (1 - std::cos(2 * Pi * t / 20)) + 15 * std::sin(2 * Pi * t * 1.7);
}
double vehicleSpeedKmh(double t) { return std::max(0.0, (engineSpeedRpm(t) - 820) / 2180 * 90); }
double throttlePercent(double t) { return std::clamp(8 + 60 * (engineSpeedRpm(t) - 800) / 2200, 0.0, 100.0); }
double engineLoadPercent(double t) { return std::clamp(20 + 45 * (engineSpeedRpm(t) - 800) / 2200, 0.0, 100.0); }
// Warms up from 20 to 90 degrees C.
double coolantCelsius(double t) { return 90 - 70 * std::exp(-t / 180); }
double intakeAirCelsius(double t) { return 25 + 3 * (1 - std::exp(-t / 300)); }
double fuelLevelPercent(double t) { return std::max(0.0, 62 - t / 600); }

std::uint8_t byteOf(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

void setData(DeviceMessage& m, std::initializer_list<std::uint8_t> bytes) {
    m.DataLength = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), 8));
    std::size_t i = 0;
    for (std::uint8_t b : bytes)
        if (i < 8) m.DataBytes[i++] = b;
}

// Byte 6 a rolling counter, byte 7 the sum of bytes 0 to 6.
void sealWithCounter(DeviceMessage& m, std::uint64_t k) {
    m.DataBytes[6] = static_cast<std::uint8_t>(k & 0x0F);
    unsigned sum = 0;
    for (int i = 0; i < 7; ++i) sum += m.DataBytes[i];
    m.DataBytes[7] = static_cast<std::uint8_t>(sum);
}

void canFrame(DeviceMessage& m, std::uint8_t network, std::uint32_t id) {
    m.Network = network;
    m.ArbitrationId = id;
}

// Engine controller, HS CAN.
void buildEngineSpeed(std::uint64_t k, double t, DeviceMessage& m) {  // 0x0C9, 10 ms
    canFrame(m, NETID_HSCAN, 0x0C9);
    const auto quarterRpm = static_cast<std::uint16_t>(std::lround(engineSpeedRpm(t) * 4));
    setData(m, {static_cast<std::uint8_t>(quarterRpm >> 8), static_cast<std::uint8_t>(quarterRpm),
                byteOf(throttlePercent(t) * 2.55), byteOf(engineLoadPercent(t) * 2.55), 0, 0, 0, 0});
    sealWithCounter(m, k);
}
void buildVehicleSpeed(std::uint64_t k, double t, DeviceMessage& m) {  // 0x1F5, 20 ms
    canFrame(m, NETID_HSCAN, 0x1F5);
    const double kmh = vehicleSpeedKmh(t);
    const auto centiKmh = static_cast<std::uint16_t>(std::lround(kmh * 100));
    const std::uint8_t gear = kmh < 1 ? 0 : static_cast<std::uint8_t>(std::min(5.0, 1 + kmh / 20));
    setData(m, {static_cast<std::uint8_t>(centiKmh >> 8), static_cast<std::uint8_t>(centiKmh), gear,
                static_cast<std::uint8_t>(kmh < 1 ? 1 : 0), 0, 0, 0, 0});
    sealWithCounter(m, k);
}
void buildEngineTemperatures(std::uint64_t k, double t, DeviceMessage& m) {  // 0x4C1, 100 ms
    canFrame(m, NETID_HSCAN, 0x4C1);
    setData(m, {byteOf(coolantCelsius(t) + 40), byteOf(intakeAirCelsius(t) + 40), byteOf(fuelLevelPercent(t) * 2.55),
                byteOf(engineSpeedRpm(t) / 40 + 20), 141, 0, 0, 0});
    sealWithCounter(m, k);
}

// Body controller, MS CAN.
void buildBodyStatus(std::uint64_t k, double t, DeviceMessage& m) {  // 0x3B1, 100 ms
    canFrame(m, NETID_MSCAN, 0x3B1);
    const double inMinute = std::fmod(t, 60);
    const std::uint8_t doors = (inMinute >= 30 && inMinute < 34) ? 0x01 : 0x00;  // driver's door
    const std::uint8_t lights = std::fmod(t, 120) >= 45 ? 0x03 : 0x01;           // parking, dipped
    setData(m, {0x02 /* ignition run */, doors, lights, static_cast<std::uint8_t>(k & 0xFF)});
}
void buildClimate(std::uint64_t, double t, DeviceMessage& m) {  // 0x3C9, 500 ms
    canFrame(m, NETID_MSCAN, 0x3C9);
    const double cabin = 21.5 - 6 * std::exp(-t / 240);
    setData(m, {byteOf(cabin * 2), 43 /* set point 21.5 */, 3 /* fan */, 0x01 /* auto */, byteOf(intakeAirCelsius(t) * 2),
                0});
}
void buildOdometer(std::uint64_t, double t, DeviceMessage& m) {  // 0x4F1, 1000 ms
    canFrame(m, NETID_MSCAN, 0x4F1);
    // 0.1 km units from 123456.7 km, the distance the engine cycle covers.
    const auto tenths = static_cast<std::uint32_t>(1234567 + std::lround(t * 45.0 / 3600 * 10));
    setData(m, {static_cast<std::uint8_t>(tenths >> 24), static_cast<std::uint8_t>(tenths >> 16),
                static_cast<std::uint8_t>(tenths >> 8), static_cast<std::uint8_t>(tenths), 0});
}

// Frames of the load generator; the source sets DataLength beforehand.
void buildFlood(std::uint64_t k, double, DeviceMessage& m) {
    canFrame(m, NETID_HSCAN, 0x100 + static_cast<std::uint32_t>(k % 0x100));
    for (int i = 0; i < m.DataLength; ++i) m.DataBytes[i] = static_cast<std::uint8_t>((k >> (8 * (i % 4))) + i);
}

}  // namespace

Nanoseconds CanFrameDuration(int dataLength, double bitRate) {
    const int bits = 47 + 8 * std::clamp(dataLength, 0, 8);
    return static_cast<Nanoseconds>(std::llround(bits * 1e9 / bitRate));
}

// The periodic sources, in the order in which frames that end at the same
// instant are delivered: engine frames at 160 per second (given way to the
// flood, when it runs), body frames at 13, the flood's last.
Vehicle::ActiveSources Vehicle::Active() const {
    static constexpr PeriodicSource engine[] = {
        {NETID_HSCAN, ms(10), ms(1), buildEngineSpeed},
        {NETID_HSCAN, ms(20), ms(3.5), buildVehicleSpeed},
        {NETID_HSCAN, ms(100), ms(7.25), buildEngineTemperatures},
    };
    static constexpr PeriodicSource body[] = {
        {NETID_MSCAN, ms(100), ms(5), buildBodyStatus},
        {NETID_MSCAN, ms(500), ms(45), buildClimate},
        {NETID_MSCAN, ms(1000), ms(95), buildOdometer},
    };
    ActiveSources active;
    if (!traffic_) return active;
    const bool flood = floodLength_ >= 0;
    if (!flood)
        for (const auto& s : engine) active.sources[active.count++] = s;
    for (const auto& s : body) active.sources[active.count++] = s;
    if (flood) {
        const Nanoseconds slot = CanFrameDuration(floodLength_, FloodCanBitRate);
        active.sources[active.count++] = {NETID_HSCAN, slot, slot, buildFlood,
                                          static_cast<std::uint8_t>(floodLength_)};
    }
    return active;
}

void Vehicle::SetFlood(int dataLength) { floodLength_ = dataLength < 0 ? -1 : std::min(dataLength, 8); }

double Vehicle::BusBitRate(std::uint32_t network) const {
    switch (network) {
        case NETID_HSCAN: return floodLength_ >= 0 ? FloodCanBitRate : VehicleCanBitRate;
        case NETID_MSCAN: return VehicleCanBitRate;
        case NETID_JVPW: return J1850VpwBitRate;
        default: return 0;
    }
}

std::uint64_t Vehicle::FramesUpTo(const PeriodicSource& s, Nanoseconds t) {
    if (t < s.phase) return 0;
    return static_cast<std::uint64_t>((t - s.phase) / s.period) + 1;
}

Nanoseconds Vehicle::FrameAfter(const PeriodicSource& s, Nanoseconds t) {
    return s.phase + static_cast<Nanoseconds>(FramesUpTo(s, t)) * s.period;
}

void Vehicle::Generate(Nanoseconds from, Nanoseconds to, std::vector<TimedFrame>& out) {
    if (to <= from) return;
    const std::size_t first = out.size();
    auto emit = [&](const PeriodicSource& s) {
        const std::uint64_t begin = FramesUpTo(s, from), end = FramesUpTo(s, to);
        for (std::uint64_t k = begin; k < end; ++k) {
            TimedFrame f{s.phase + static_cast<Nanoseconds>(k) * s.period, {}};
            f.record.DataLength = s.dataLength;
            s.build(k, ToSeconds(f.time), f.record);
            out.push_back(f);
        }
    };
    for (const PeriodicSource& s : Active()) emit(s);
    // Answers due in the interval.
    auto due = std::find_if(pending_.begin(), pending_.end(), [&](const TimedFrame& f) { return f.time > to; });
    for (auto it = pending_.begin(); it != due; ++it)
        if (it->time > from) out.push_back(*it);
    pending_.erase(pending_.begin(), due);
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                     [](const TimedFrame& a, const TimedFrame& b) { return a.time < b.time; });
}

std::uint64_t Vehicle::Count(Nanoseconds from, Nanoseconds to, std::uint32_t network) const {
    if (to <= from) return 0;
    std::uint64_t n = 0;
    for (const PeriodicSource& s : Active())
        if (s.network == network) n += FramesUpTo(s, to) - FramesUpTo(s, from);
    for (const TimedFrame& f : pending_)
        if (f.record.Network == network && f.time > from && f.time <= to) ++n;
    return n;
}

void Vehicle::DropPendingUpTo(Nanoseconds t) {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const TimedFrame& f) { return f.time <= t; }),
                   pending_.end());
}

void Vehicle::Answer(std::uint32_t network, Nanoseconds at, const DeviceMessage& m) {
    TimedFrame f{at, m};
    f.record.Network = static_cast<std::uint8_t>(network);
    auto place = std::upper_bound(pending_.begin(), pending_.end(), at,
                                  [](Nanoseconds t, const TimedFrame& g) { return t < g.time; });
    pending_.insert(place, f);
}

void Vehicle::TakeTransmission(const DeviceMessage& sent, std::uint32_t network, Nanoseconds t) {
    if (!traffic_) return;
    if (network == NETID_HSCAN) HearCan(sent, t);
    if (network == NETID_JVPW) HearJ1850(sent, t);
}

namespace {

// The answer of the engine controller to OBD-II service 01 for one PID:
// the bytes after the service byte, or none for a PID it does not support.
bool obdCurrentData(std::uint8_t pid, double t, std::vector<std::uint8_t>& out) {
    switch (pid) {
        case 0x00: out = {0x00, 0x18, 0x1A, 0x80, 0x00}; return true;  // 04 05 0C 0D 0F 11
        case 0x04: out = {0x04, byteOf(engineLoadPercent(t) * 2.55)}; return true;
        case 0x05: out = {0x05, byteOf(coolantCelsius(t) + 40)}; return true;
        case 0x0C: {
            const auto quarterRpm = static_cast<std::uint16_t>(std::lround(engineSpeedRpm(t) * 4));
            out = {0x0C, static_cast<std::uint8_t>(quarterRpm >> 8), static_cast<std::uint8_t>(quarterRpm)};
            return true;
        }
        case 0x0D: out = {0x0D, byteOf(vehicleSpeedKmh(t))}; return true;
        case 0x0F: out = {0x0F, byteOf(intakeAirCelsius(t) + 40)}; return true;
        case 0x11: out = {0x11, byteOf(throttlePercent(t) * 2.55)}; return true;
        default: return false;
    }
}

// The engine controller's diagnostic answer to a request (service byte and
// parameters): the answer's bytes, or false for no answer. physical: the
// request was addressed to this controller alone (0x7E0), not to all.
bool engineDiagnosticAnswer(const std::uint8_t* request, int length, bool physical, double t,
                            std::vector<std::uint8_t>& answer) {
    if (length < 1) return false;
    const std::uint8_t service = request[0];
    std::vector<std::uint8_t> rest;
    switch (service) {
        case 0x01:  // OBD-II current data
            if (length < 2 || !obdCurrentData(request[1], t, rest)) return false;
            answer = {0x41};
            answer.insert(answer.end(), rest.begin(), rest.end());
            return true;
        case 0x3E:  // UDS TesterPresent; bit 7 of the sub-function suppresses the answer
            if (length < 2 || (request[1] & 0x7F) != 0x00) {
                if (!physical) return false;
                answer = {0x7F, 0x3E, 0x12};
                return true;
            }
            if (request[1] & 0x80) return false;
            answer = {0x7E, 0x00};
            return true;
        case 0x10:  // UDS DiagnosticSessionControl: P2 50 ms, P2* 5000 ms
            if (length < 2 || request[1] < 1 || request[1] > 3) {
                if (!physical) return false;
                answer = {0x7F, 0x10, 0x12};
                return true;
            }
            answer = {0x50, request[1], 0x00, 0x32, 0x01, 0xF4};
            return true;
        default:
            if (!physical) return false;
            answer = {0x7F, service, 0x11};  // service not supported
            return true;
    }
}

constexpr Nanoseconds canAnswerDelay = ms(2);
constexpr Nanoseconds j1850AnswerDelay = ms(20);

}  // namespace

void Vehicle::HearCan(const DeviceMessage& sent, Nanoseconds t) {
    if (sent.StatusFlags & (StatusExtendedId | StatusRemoteFrame)) return;
    const bool functional = sent.ArbitrationId == 0x7DF, physical = sent.ArbitrationId == 0x7E0;
    if (!functional && !physical) return;
    // ISO 15765 single frame: the first byte holds the length (1 to 7).
    const int dataLength = std::min<int>(sent.DataLength, 8);
    if (dataLength < 2 || (sent.DataBytes[0] & 0xF0) != 0) return;
    const int length = sent.DataBytes[0] & 0x0F;
    if (length < 1 || length > 7 || length > dataLength - 1) return;
    std::vector<std::uint8_t> answer;
    if (!engineDiagnosticAnswer(sent.DataBytes + 1, length, physical, ToSeconds(t), answer)) return;
    DeviceMessage m{};
    m.ArbitrationId = 0x7E8;
    m.DataLength = 8;  // padded with 00
    m.DataBytes[0] = static_cast<std::uint8_t>(answer.size());
    std::copy(answer.begin(), answer.end(), m.DataBytes + 1);
    Answer(NETID_HSCAN, t + canAnswerDelay, m);
}

void Vehicle::HearJ1850(const DeviceMessage& sent, Nanoseconds t) {
    // Functional OBD request from the tester: priority 68, target 6A, source F1.
    if (sent.HeaderLength < 3 || sent.HeaderBytes[0] != 0x68 || sent.HeaderBytes[1] != 0x6A ||
        sent.HeaderBytes[2] != 0xF1)
        return;
    const int length = std::min<int>(sent.DataLength, 8);
    std::vector<std::uint8_t> answer;
    if (!engineDiagnosticAnswer(sent.DataBytes, length, false, ToSeconds(t), answer)) return;
    DeviceMessage m{};
    m.HeaderLength = 3;
    m.HeaderBytes[0] = 0x48;  // functional response from the engine controller, 10
    m.HeaderBytes[1] = 0x6B;
    m.HeaderBytes[2] = 0x10;
    m.DataLength = static_cast<std::uint8_t>(std::min<std::size_t>(answer.size(), 8));
    std::copy_n(answer.begin(), m.DataLength, m.DataBytes);
    Answer(NETID_JVPW, t + j1850AnswerDelay, m);
}

}  // namespace zarsim
