// One simulated interface device: its identity, its open session with the
// device clock, the receive and error queues, the classic configuration
// block, the settings record of its model and the bit rate of each CAN
// network, and the vehicle it is plugged into.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/device_message.h"
#include "device/library_limits.h"
#include "device/settings_records.h"
#include "library_common/device_queues.h"
#include "simulator/replay.h"
#include "simulator/sim_clock.h"
#include "simulator/vehicle.h"

namespace zarsim {

// The CNF3, CNF2, CNF1 registers of the other classic CAN channels follow
// those of HS CAN (Cnf3Index) in the configuration block, three bytes each.
inline constexpr int MsCanCnf3Index = Cnf3Index + 3;
inline constexpr int SwCanCnf3Index = Cnf3Index + 6;
inline constexpr int LsftCanCnf3Index = Cnf3Index + 9;

inline constexpr std::size_t DefaultReceiveQueueCapacity = zarlib::ReceiveQueueCapacity;
using zarlib::ErrorQueueCapacity;
using zarlib::ReadStamp;
using zarlib::StampRecord;

// A network the device has: every model has every known network except
// DEVICE (0).
bool IsDeviceNetwork(std::uint32_t network);
// A CAN network whose bit rate can be set.
bool IsCanNetwork(std::uint32_t network);

class VirtualDevice {
public:
    VirtualDevice(std::int32_t type, std::int32_t serial);

    std::int32_t Type() const { return type_; }
    std::int32_t Serial() const { return serial_; }

    // --- session: device time runs from 0 at Open ----------------------------
    bool IsOpen() const { return open_; }
    // Counts the sessions: a session is the device open from one Open to
    // the next Close.
    std::uint64_t Session() const { return session_; }
    // With a replay, the file's frames are the bus's traffic in place of
    // the vehicle's (a file that cannot be read is said on stderr, and the
    // vehicle plays).
    void Open(Nanoseconds clockNow, const ReplaySetting* replay = nullptr);
    // Ends the session: the receive and error queues and answers still to
    // come are discarded. The configuration stays.
    void Close();
    Nanoseconds DeviceTime(Nanoseconds clockNow) const;
    // The clock time at which device time began.
    Nanoseconds OpenedAt() const { return openedAt_; }

    // Brings the device's receive queue up to device time now: the traffic
    // of the vehicle that ended since the last call, on the networks the
    // device receives. No effect while closed.
    void GenerateTraffic(Nanoseconds now);
    // The end of the next frame that the device will hear after the last
    // catch-up; -1 if none will come.
    Nanoseconds NextHeardFrame() const;
    // The replay of this session; null without one.
    const Replay* Replaying() const { return replay_.get(); }

    // --- receive queue --------------------------------------------------------
    // Puts a record into the receive queue with its time stamp; a full queue
    // drops it and counts the loss in the error queue. False if it was
    // dropped.
    bool Deliver(const DeviceMessage& record, double seconds);
    // Moves up to max records to out, oldest first; returns how many.
    int TakeMessages(DeviceMessage* out, int max);
    std::size_t Queued() const { return queues_.Queued(); }
    std::uint64_t Received() const { return received_; }
    std::uint64_t Dropped() const { return dropped_; }
    void SetQueueCapacity(std::size_t capacity);

    // --- error queue ----------------------------------------------------------
    void AddError(std::int32_t number);
    // Moves the errors, oldest first, to out (room for ErrorQueueCapacity).
    int TakeErrors(std::int32_t* out);
    std::size_t ErrorCount() const { return queues_.ErrorsWaiting(); }
    // Both queues, as the library's reads take from them.
    zarlib::DeviceQueues& Queues() { return queues_; }

    // --- transmission ---------------------------------------------------------
    // Sends count records on the network at device time now. False (and an
    // error) for a network the device lacks or a bad count.
    bool Transmit(const DeviceMessage* records, int count, std::uint32_t network, Nanoseconds now);

    // --- configuration --------------------------------------------------------
    const std::array<std::uint8_t, ConfigBlockSize>& ConfigBlock() const { return config_; }
    // The byte count that a read of the block reports (normally 1024).
    std::int32_t ReportedConfigCount() const { return reportedConfigCount_; }
    void SetReportedConfigCount(std::int32_t count) { reportedConfigCount_ = count; }
    // Takes a whole block; the CNF registers that changed set their
    // channel's bit rate.
    void SendConfigBlock(const std::uint8_t* block);

    // The settings record of the device's model: 284 bytes for a TESK, 40
    // for a QCAN3, none (0) for the classic models.
    int SettingsSize() const;
    const void* Settings() const;
    // Takes a record of the model's size; the CAN channels that changed set
    // their network's bit rate.
    void SetSettings(const void* record);

    double BitRate(std::uint32_t network) const;
    // Sets a CAN network's rate and rewrites the channel's CNF registers and
    // settings-record timing to match (standard rates only).
    void SetBitRate(std::uint32_t network, double rate);

    // --- the vehicle ----------------------------------------------------------
    Vehicle& Bus() { return vehicle_; }
    // Flood on (dataLength 0 to 8) or off (-1): the HS CAN bus and the
    // device's HS CAN rate go to 1 Mbit/s and back to 500 kbit/s.
    void SetFlood(int dataLength);
    // True when the device receives what the network's bus carries: the
    // bit rates agree, or the network has no bus of fixed rate.
    bool ReceivesBus(std::uint32_t network) const;

private:
    enum class RateSource { Call, Block, Settings };
    void ApplyRate(std::uint32_t network, double rate, RateSource source);
    void DropUnbuilt(std::uint32_t network, std::uint64_t count);
    void ReportUnheard(std::uint32_t network, Nanoseconds now);
    // GenerateTraffic's work with a replay in place of the vehicle.
    void generateReplay(Nanoseconds now, std::array<bool, 256>& unheard);

    std::int32_t type_;
    std::int32_t serial_;

    bool open_ = false;
    std::uint64_t session_ = 0;
    Nanoseconds openedAt_ = 0;
    Nanoseconds generatedUntil_ = 0;

    zarlib::DeviceQueues queues_;
    std::uint64_t received_ = 0;
    std::uint64_t dropped_ = 0;
    std::array<Nanoseconds, 256> lastUnheardError_{};
    std::array<bool, 256> unheardReported_{};

    std::array<std::uint8_t, ConfigBlockSize> config_{};
    std::int32_t reportedConfigCount_ = ConfigBlockSize;
    TeskSettings tesk_{};
    QCAN3Settings qcan3_{};
    std::array<double, 256> rates_{};

    Vehicle vehicle_;
    std::unique_ptr<Replay> replay_;
    std::vector<TimedFrame> scratch_;
    std::vector<DeviceMessage> heard_;  // a slice's records the device receives
};

}  // namespace zarsim
