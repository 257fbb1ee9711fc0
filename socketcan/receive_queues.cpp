/*
 * Holds received records in a ring and error numbers in a list, with frame losses kept as counts
 * beside them. Records come out in the order they went in; a read of errors gives the listed
 * numbers first and then turns the counts into numbers.
 */
#include "socketcan/receive_queues.h"

#include <algorithm>

namespace zarbus {

// At least one slot, so that the wrap-around arithmetic has a valid index even for a capacity of
// 0.
RecordRing::RecordRing(std::size_t capacity) : slots_(std::max<std::size_t>(capacity, 1)) {}

bool RecordRing::Push(const DeviceMessage& record) {
    if (size_ == slots_.size()) return false;
    std::size_t tail = head_ + size_;
    // With 4 slots, head_ 3 and size_ 2, the tail 5 wraps to slot 1.
    if (tail >= slots_.size()) tail -= slots_.size();
    slots_[tail] = record;
    ++size_;
    return true;
}

std::size_t RecordRing::Take(DeviceMessage* out, std::size_t max) {
    const std::size_t n = std::min(max, size_);
    // At most two contiguous stretches.
    const std::size_t first = std::min(n, slots_.size() - head_);
    std::copy_n(slots_.begin() + static_cast<std::ptrdiff_t>(head_), first, out);
    std::copy_n(slots_.begin(), n - first, out + first);
    head_ += n;
    if (head_ >= slots_.size()) head_ -= slots_.size();
    size_ -= n;
    // An emptied ring starts again at slot 0, so the next records lie in one stretch.
    if (size_ == 0) head_ = 0;
    return n;
}

void ErrorQueue::Add(std::int32_t number) {
    if (listed_.size() < ErrorQueueCapacity) listed_.push_back(number);
    else CountLoss(Loss::ErrorsLost, 0, 1);
}

void ErrorQueue::CountLoss(Loss loss, std::uint8_t network, std::uint64_t count) {
    if (count == 0) return;
    unreported_[{loss, network}] += count;
    totals_[{loss, network}] += count;
}

std::size_t ErrorQueue::lossNumbers() const {
    std::size_t n = 0;
    // Rounded up: a count of MaxLossCount + 1 needs two numbers.
    for (const auto& [key, count] : unreported_) n += static_cast<std::size_t>((count + MaxLossCount - 1) / MaxLossCount);
    return n;
}

std::size_t ErrorQueue::Pending() const { return std::min(ErrorQueueCapacity, listed_.size() + lossNumbers()); }

std::size_t ErrorQueue::Take(std::int32_t* out) {
    std::size_t n = std::min(listed_.size(), ErrorQueueCapacity);
    std::copy_n(listed_.begin(), n, out);
    listed_.erase(listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(n));
    for (auto it = unreported_.begin(); it != unreported_.end() && n < ErrorQueueCapacity;) {
        auto& [key, count] = *it;
        while (count > 0 && n < ErrorQueueCapacity) {
            const auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MaxLossCount));
            out[n++] = LossNumber(key.first, key.second, part);
            // What finds no room stays in unreported_; totals_ is not reduced.
            count -= part;
        }
        if (count == 0) it = unreported_.erase(it);
        else ++it;
    }
    return n;
}

std::uint64_t ErrorQueue::TotalLost(Loss loss, std::uint8_t network) const {
    const auto it = totals_.find({loss, network});
    return it == totals_.end() ? 0 : it->second;
}

}  // namespace zarbus
