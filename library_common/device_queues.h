// The two queues of an open device, as every device library keeps them:
// received records, bounded, and the error queue, in which losses are
// counted rather than listed. DeviceQueues is safe from any thread; the
// ring and the error queue inside it are not, and are kept for its use and
// for tests.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "device/device_message.h"
#include "device/library_limits.h"
#include "library_common/error_table.h"

namespace zarlib {

class TraceRecorder;

// Enough for several seconds of a saturated 1 Mbit/s bus, and far above the
// window's 20000 records per read (16 MB at the most; the ring grows to it
// only as records wait).
inline constexpr std::size_t ReceiveQueueCapacity = 262144;
// The error numbers that one read of the error queue hands over.
inline constexpr std::size_t ErrorQueueCapacity = ErrorBufferSize;

// The device time of a record a library delivered: a double of seconds
// since the device opened, in the first 8 bytes of Reserved4, and a mark in
// the next 4 that tells delivered records from others.
inline constexpr std::uint8_t StampMark[4] = {0x5A, 0x54, 0x53, 0x01};
inline constexpr std::size_t StampOffset = 0;  // within Reserved4
inline constexpr std::size_t StampMarkOffset = 8;
void StampRecord(DeviceMessage& record, double seconds);
// False, leaving seconds as it was, for a record without the mark. Inline:
// the window reads the stamp of every record it lists.
inline bool ReadStamp(const DeviceMessage& record, double& seconds) {
    if (std::memcmp(record.Reserved4 + StampMarkOffset, StampMark, sizeof StampMark) != 0) return false;
    std::memcpy(&seconds, record.Reserved4 + StampOffset, sizeof seconds);
    return true;
}

// A ring of records, oldest first, bounded by its capacity. Its storage
// grows as records wait and is given back by Release.
class RecordRing {
public:
    explicit RecordRing(std::size_t capacity);
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    // Changes the bound; records beyond a smaller one stay until taken.
    void SetCapacity(std::size_t capacity);
    // False, leaving the ring as it is, when it is full.
    bool Push(const DeviceMessage& record);
    // Moves up to max records, oldest first, to out; returns how many.
    std::size_t Take(DeviceMessage* out, std::size_t max);
    // Empties the ring and frees its storage.
    void Release();

private:
    void grow();

    std::vector<DeviceMessage> slots_;
    std::size_t capacity_;
    std::size_t head_ = 0;  // the oldest record
    std::size_t size_ = 0;
};

// Error numbers in the order they happened, up to ErrorQueueCapacity;
// further ones are counted as lost errors. Losses are counted per kind and
// network and reported, with their counts, after the listed errors at the
// next read: a count is never dropped, only split over several numbers when
// it exceeds what one number carries.
class ErrorQueue {
public:
    void Add(std::int32_t number);
    void CountLoss(Loss loss, std::uint8_t network, std::uint64_t count);
    // How many numbers a read would hand over now, at most
    // ErrorQueueCapacity.
    std::size_t Pending() const;
    // Moves up to ErrorQueueCapacity numbers to out (room for that many):
    // the listed errors first, then the counted losses. What does not fit
    // stays for the next read. Returns how many.
    std::size_t Take(std::int32_t* out);
    // The losses counted of one kind on one network since the device
    // opened (reported or not).
    std::uint64_t TotalLost(Loss loss, std::uint8_t network) const;
    // The same on every network.
    std::uint64_t TotalLost(Loss loss) const;
    void Clear();

private:
    std::size_t lossNumbers() const;

    std::vector<std::int32_t> listed_;
    std::map<std::pair<Loss, std::uint8_t>, std::uint64_t> unreported_;
    std::map<std::pair<Loss, std::uint8_t>, std::uint64_t> totals_;
};

// The receive and error queues of one device, under one mutex, with the
// wait for a record. A device's own threads deliver into it; the library's
// entry points take from it.
class DeviceQueues {
public:
    explicit DeviceQueues(std::size_t capacity = ReceiveQueueCapacity);
    DeviceQueues(const DeviceQueues&) = delete;
    DeviceQueues& operator=(const DeviceQueues&) = delete;

    // --- delivering -------------------------------------------------------
    // Stamps the record and queues it; a full queue counts it as lost on
    // the record's network (Loss::QueueFull). False if it was lost.
    bool Deliver(const DeviceMessage& record, double seconds);
    // Queues records already stamped, in order, under one lock; those that
    // do not fit are counted as lost, each on its own network. Returns how
    // many were queued.
    std::size_t DeliverStamped(const DeviceMessage* records, std::size_t count);
    // Counts records lost before they reached the queue (count 0: nothing).
    void CountLoss(Loss loss, std::uint8_t network, std::uint64_t count);
    void AddError(std::int32_t number);

    // --- taking -----------------------------------------------------------
    // Moves up to max records to out, oldest first; errorsWaiting (if not
    // null) becomes the number of errors a read of errors would hand over.
    std::size_t TakeMessages(DeviceMessage* out, std::size_t max, std::int32_t* errorsWaiting = nullptr);
    // Moves up to ErrorQueueCapacity numbers to out (room for that many).
    std::size_t TakeErrors(std::int32_t* out);
    std::size_t ErrorsWaiting() const;
    std::size_t Queued() const;
    std::size_t Capacity() const;
    void SetCapacity(std::size_t capacity);
    // Records queued, and lost of one kind (on every network), since the
    // queues were made or last cleared.
    std::uint64_t Received() const;
    std::uint64_t TotalLost(Loss loss) const;
    std::uint64_t TotalLost(Loss loss, std::uint8_t network) const;

    // True as soon as a record waits; false at the time-out or once the
    // queues are shut.
    bool WaitForRecord(std::uint32_t timeoutMs);
    // Wakes every wait, so that it looks again (a device's own condition
    // changed).
    void WakeWaits();

    // --- a session --------------------------------------------------------
    // Ends it: every wait returns false, both queues are emptied and their
    // storage freed, and nothing is taken until Reopen. What is delivered
    // meanwhile is dropped without being counted: the device is closed.
    void Shut();
    // Starts a new session with empty queues and counts.
    void Reopen();
    bool IsShut() const;

    // What the queues take from now on, records, losses and errors, is
    // also written to the trace (null: none). Shut ends it.
    void SetTrace(TraceRecorder* trace);

private:
    // Counts a loss and writes it to the trace; under the lock.
    void countLoss(Loss loss, std::uint8_t network, std::uint64_t count);

    mutable std::mutex lock_;
    std::condition_variable arrived_;
    RecordRing rx_;
    ErrorQueue errors_;
    std::uint64_t received_ = 0;
    bool shut_ = false;
    TraceRecorder* trace_ = nullptr;
};

}  // namespace zarlib
