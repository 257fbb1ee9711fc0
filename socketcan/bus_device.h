// One open device of the real-bus library: a CAN_RAW socket per configured
// interface, a reader thread that drains them in batches into the device's
// own receive queue, the error queue, and the bit timing of the interfaces
// through netlink.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_message.h"
#include "device/library_buffers.h"
#include "device/settings_records.h"
#include "socketcan/bus_config.h"
#include "socketcan/bus_errors.h"
#include "socketcan/can_netlink.h"
#include "socketcan/receive_queues.h"

namespace zarbus {

// The device time of a record this library delivered, kept in the first 8
// bytes of Reserved4 (seconds since the device opened) and marked in the
// next 4; false for a record without the mark.
void StampRecord(DeviceMessage& record, double seconds);
bool ReadStamp(const DeviceMessage& record, double& seconds);

class BusDevice {
public:
    // Opens a socket on every channel's interface and starts the reader.
    // Null, with a sentence in `why`, when an interface cannot be opened.
    static std::shared_ptr<BusDevice> Open(const std::vector<Channel>& channels, std::string& why);
    ~BusDevice();
    BusDevice(const BusDevice&) = delete;
    BusDevice& operator=(const BusDevice&) = delete;

    // Stops the reader and closes the sockets; every later call fails.
    void Close();
    bool IsOpen() const { return open_.load(); }

    // --- messages -------------------------------------------------------------
    // Moves up to max received records to out; errorCount becomes the number
    // of errors waiting. Returns how many records.
    int TakeMessages(DeviceMessage* out, int max, std::int32_t& errorCount);
    // True as soon as a record waits, false at the time-out or on close.
    bool WaitForMessage(std::uint32_t timeoutMs);
    // Sends the records one by one on the network's interface; false, with
    // the reason in the error queue, at the first that cannot be sent.
    bool Transmit(const DeviceMessage* records, int count, std::uint32_t network);

    // --- errors ---------------------------------------------------------------
    int TakeErrors(std::int32_t* out);
    std::int32_t ErrorsWaiting();
    void AddError(std::int32_t number);

    // --- bit timing -----------------------------------------------------------
    bool SetBitRate(std::int32_t rate, std::uint32_t network);
    // The QCAN3 record: can1 is HS CAN, can2 MS CAN, with the kernel's timing.
    bool GetSettings(QCAN3Settings& record);
    bool SetSettings(const QCAN3Settings& record);
    // The classic block: HS CAN's timing as CNF registers at 520 to 522.
    void GetConfigBlock(std::uint8_t* block);
    bool SendConfigBlock(const std::uint8_t* block);

    // Records waiting, and losses counted since the device opened (for
    // tests and benchmarks).
    std::int32_t Queued();
    std::uint64_t TotalLost(Loss loss, std::uint8_t network);

private:
    struct Port {
        Channel channel;
        int ifindex = 0;
        int fd = -1;
        std::uint32_t lastDrops = 0;  // the kernel's running total, last seen
        std::atomic<bool> gone{false};  // the interface was removed
    };

    struct ReadBuffers;

    explicit BusDevice(std::int64_t openedAtNs);
    Port* portOf(std::uint32_t network);
    void readerLoop();
    void drain(Port& port, ReadBuffers& buffers);
    void handleSocketError(Port& port, int error);
    // After an ENETDOWN: whether the interface is down (or gone) once no
    // timing change is under way.
    bool stillDown(Port& port);
    // Counts the kernel's drops up to its running total (under lock_).
    void countDrops(Port& port, std::uint32_t total);
    void pollDrops();
    // Takes the interface down if it is up, sets the timing, brings it back
    // up; the reason of a failure goes into the error queue.
    bool changeTiming(Port& port, const can_bittiming& timing);
    // The interface's link; failure (into the error queue) unless it is a
    // CAN controller.
    bool readController(Port& port, LinkInfo& info);
    void fail(Failure failure, std::uint32_t network);
    std::array<std::uint8_t, 3> currentCnf();

    const std::int64_t openedAtNs_;
    std::vector<std::unique_ptr<Port>> ports_;
    int wakeFd_ = -1;
    std::thread reader_;
    std::atomic<bool> open_{false};

    std::mutex lock_;  // guards the queues, lastDrops, the stored records
    std::condition_variable arrived_;
    RecordRing rx_{ReceiveQueueCapacity};
    ErrorQueue errors_;
    QCAN3Settings settings_{};
    std::array<std::uint8_t, ConfigBlockSize> block_{};
    std::mutex configuring_;  // one timing change at a time; the reader waits for it to judge an ENETDOWN
};

}  // namespace zarbus
