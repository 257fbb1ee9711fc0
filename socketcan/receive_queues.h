// The two queues of an open device: received records, bounded, and the
// error queue, in which losses are counted rather than listed. Neither
// locks; the device guards both with its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "device/device_message.h"
#include "device/library_buffers.h"
#include "socketcan/bus_errors.h"

namespace zarbus {

// Enough for several seconds of a saturated 1 Mbit/s bus, and far above
// the window's 20000 records per read (16 MB).
inline constexpr std::size_t ReceiveQueueCapacity = 262144;
// The error numbers that one read of the error queue hands over.
inline constexpr std::size_t ErrorQueueCapacity = ErrorBufferSize;

// A ring of records of fixed capacity, oldest first.
class RecordRing {
public:
    explicit RecordRing(std::size_t capacity);
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return slots_.size(); }
    // False, leaving the ring as it is, when it is full.
    bool Push(const DeviceMessage& record);
    // Moves up to max records, oldest first, to out; returns how many.
    std::size_t Take(DeviceMessage* out, std::size_t max);
    void Clear() { head_ = size_ = 0; }

private:
    std::vector<DeviceMessage> slots_;
    std::size_t head_ = 0;  // the oldest record
    std::size_t size_ = 0;
};

// Error numbers in the order they happened, up to ErrorQueueCapacity;
// further ones are counted as lost errors. Losses of frames are counted per
// kind and network and reported, with their counts, after the listed
// errors at the next read: a count is never dropped, only split over
// several numbers when it exceeds what one number carries.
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

private:
    std::size_t lossNumbers() const;

    std::vector<std::int32_t> listed_;
    std::map<std::pair<Loss, std::uint8_t>, std::uint64_t> unreported_;
    std::map<std::pair<Loss, std::uint8_t>, std::uint64_t> totals_;
};

}  // namespace zarbus
