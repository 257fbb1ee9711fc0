// One open device of the real-bus library: a CAN_RAW socket per configured
// interface, a reader thread that drains them in batches into the device's
// queues, and the bit timing of the interfaces through netlink. The kit
// calls it only while it is open; its destruction is the close.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_message.h"
#include "device/library_limits.h"
#include "device/settings_records.h"
#include "socketcan/bus_config.h"
#include "socketcan/bus_errors.h"
#include "library_common/device_kit.h"
#include "library_common/reader_thread.h"
#include "socketcan/can_netlink.h"

namespace zarbus {

// The name of an open device's reader thread (/proc/self/task/*/comm).
inline constexpr const char* ReaderThreadName = "zarbus reader";

class BusDevice final : public zarlib::OpenDevice {
public:
    // Opens a socket on every channel's interface and starts the reader.
    // Null, with a sentence in `why`, when an interface cannot be opened.
    static std::unique_ptr<BusDevice> Open(const std::vector<Channel>& channels, std::string& why);
    // Stops the reader and closes the sockets.
    ~BusDevice() override;
    BusDevice(const BusDevice&) = delete;
    BusDevice& operator=(const BusDevice&) = delete;

    zarlib::DeviceQueues& Queues() override { return queues_; }
    // The kernel's drops after the last frame of a burst are counted.
    void Refresh() override { pollDrops(); }

    // Sends the records one by one on the network's interface; false, with
    // the reason in the error queue, at the first that cannot be sent.
    bool Transmit(const DeviceMessage* records, int count, std::uint32_t network) override;
    // The classic block: HS CAN's timing as CNF registers at 520 to 522.
    bool GetConfiguration(std::uint8_t* block, std::int32_t& byteCount) override;
    bool SendConfiguration(const std::uint8_t* block) override;
    // The QCAN3 record: can1 is HS CAN, can2 MS CAN, with the kernel's timing.
    bool GetSettings(zarlib::SettingsRecord which, void* record) override;
    bool SetSettings(zarlib::SettingsRecord which, const void* record) override;
    bool SetBitRate(std::int32_t rate, std::uint32_t network) override;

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
    void addError(std::int32_t number) { queues_.AddError(number); }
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
    // Takes the interface down if it is up, sets the timing (and triple
    // sampling on or off, if given), brings it back up; the reason of a
    // failure goes into the error queue.
    bool changeTiming(Port& port, const can_bittiming& timing, std::optional<bool> tripleSampling = std::nullopt);
    // The interface's link; failure (into the error queue) unless it is a
    // CAN controller.
    bool readController(Port& port, LinkInfo& info);
    // Queues the error number of the failure on the network.
    void queueFailure(Failure failure, std::uint32_t network);
    std::array<std::uint8_t, 3> currentCnf();
    bool getSettings(QCAN3Settings& record);
    bool setSettings(const QCAN3Settings& record);

    const std::int64_t openedAtNs_;
    std::vector<std::unique_ptr<Port>> ports_;
    zarlib::ReaderThread reader_;

    zarlib::DeviceQueues queues_;
    std::mutex lock_;  // guards lastDrops and the stored records
    QCAN3Settings settings_{};
    std::array<std::uint8_t, ConfigBlockSize> block_{};
    std::mutex configuring_;  // one timing change at a time; the reader waits for it to judge an ENETDOWN
};

}  // namespace zarbus
