#include "library_common/device_queues.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "library_common/trace_recorder.h"

namespace zarlib {

namespace {

// The ring's first storage; it doubles from there as records wait.
constexpr std::size_t firstSlots = 1024;

}  // namespace

void StampRecord(DeviceMessage& record, double seconds) {
    std::memcpy(record.Reserved4 + StampOffset, &seconds, sizeof seconds);
    std::memcpy(record.Reserved4 + StampMarkOffset, StampMark, sizeof StampMark);
}

// --- RecordRing ------------------------------------------------------------------

RecordRing::RecordRing(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void RecordRing::SetCapacity(std::size_t capacity) { capacity_ = std::max<std::size_t>(capacity, 1); }

// Push calls this only when every slot is taken and size_ is below capacity_, so the new storage
// has at least one free slot. With a capacity of 3000 the storage goes 1024, 2048, 3000.
void RecordRing::grow() {
    // Doubles, the records moved in order from the oldest, up to the bound.
    const std::size_t room = std::min(std::max(slots_.size() * 2, firstSlots), capacity_);
    std::vector<DeviceMessage> larger(room);
    // Take lowers size_ and moves head_, so the count is saved here and restored after the swap.
    // The records now start at slot 0, which is why head_ can be reset.
    const std::size_t kept = size_;
    Take(larger.data(), kept);
    slots_.swap(larger);
    head_ = 0;
    size_ = kept;
}

bool RecordRing::Push(const DeviceMessage& record) {
    if (size_ >= capacity_) return false;
    if (size_ == slots_.size()) grow();
    // head_ and size_ are both below the slot count here, so one subtraction is enough to wrap:
    // with 1024 slots, head_ 1000 and size_ 100, the tail is 1100 - 1024 = 76.
    std::size_t tail = head_ + size_;
    if (tail >= slots_.size()) tail -= slots_.size();
    slots_[tail] = record;
    ++size_;
    return true;
}

std::size_t RecordRing::Take(DeviceMessage* out, std::size_t max) {
    const std::size_t n = std::min(max, size_);
    if (n == 0) return 0;
    // At most two contiguous stretches.
    const std::size_t first = std::min(n, slots_.size() - head_);
    // With 1024 slots, head_ 1000, 100 records waiting and max 50, 24 come from the end and 26
    // from the start; head_ becomes 26 and 50 records stay.
    std::copy_n(slots_.begin() + static_cast<std::ptrdiff_t>(head_), first, out);
    std::copy_n(slots_.begin(), n - first, out + first);
    head_ += n;
    if (head_ >= slots_.size()) head_ -= slots_.size();
    size_ -= n;
    if (size_ == 0) head_ = 0;
    return n;
}

void RecordRing::Release() {
    // Swapping with an empty vector gives the memory back; clear() would keep the allocation.
    std::vector<DeviceMessage>().swap(slots_);
    head_ = size_ = 0;
}

// --- ErrorQueue ------------------------------------------------------------------

void ErrorQueue::Add(std::int32_t number) {
    if (listed_.size() < ErrorQueueCapacity) listed_.push_back(number);
    else CountLoss(Loss::ErrorsLost, 0, 1);
}

void ErrorQueue::CountLoss(Loss loss, std::uint8_t network, std::uint64_t count) {
    if (count == 0) return;
    // Take shrinks unreported_ as it reports, while totals_ only grows until Clear, so a loss goes
    // into both.
    unreported_[{loss, network}] += count;
    totals_[{loss, network}] += count;
}

std::size_t ErrorQueue::lossNumbers() const {
    std::size_t n = 0;
    // Rounds up, as a started part needs a number of its own: 1048575 losses take one number,
    // 1048576 take two.
    for (const auto& [key, count] : unreported_) n += static_cast<std::size_t>((count + MaxLossCount - 1) / MaxLossCount);
    return n;
}

std::size_t ErrorQueue::Pending() const { return std::min(ErrorQueueCapacity, listed_.size() + lossNumbers()); }

std::size_t ErrorQueue::Take(std::int32_t* out) {
    std::size_t n = std::min(listed_.size(), ErrorQueueCapacity);
    std::copy_n(listed_.begin(), n, out);
    listed_.erase(listed_.begin(), listed_.begin() + static_cast<std::ptrdiff_t>(n));
    // Losses get the places that the listed errors leave, in map order: by kind, then by network.
    for (auto it = unreported_.begin(); it != unreported_.end() && n < ErrorQueueCapacity;) {
        auto& [key, count] = *it;
        while (count > 0 && n < ErrorQueueCapacity) {
            const auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, MaxLossCount));
            out[n++] = LossNumber(key.first, key.second, part);
            // count refers into the map, so what a full read leaves over stays there for the next
            // one. 1500000 losses go out as 1048575 and 451425.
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

std::uint64_t ErrorQueue::TotalLost(Loss loss) const {
    std::uint64_t total = 0;
    for (const auto& [key, count] : totals_)
        if (key.first == loss) total += count;
    return total;
}

void ErrorQueue::Clear() {
    std::vector<std::int32_t>().swap(listed_);
    unreported_.clear();
    totals_.clear();
}

// --- DeviceQueues ----------------------------------------------------------------

DeviceQueues::DeviceQueues(std::size_t capacity) : rx_(capacity) {}

bool DeviceQueues::Deliver(const DeviceMessage& record, double seconds) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (shut_) return false;
        DeviceMessage stamped = record;
        StampRecord(stamped, seconds);
        queued = rx_.Push(stamped);
        if (queued) ++received_;
        else countLoss(Loss::QueueFull, record.Network, 1);
        if (queued && trace_) trace_->Frame(stamped, seconds);
    }
    if (queued) arrived_.notify_all();
    return queued;
}

std::size_t DeviceQueues::DeliverStamped(const DeviceMessage* records, std::size_t count) {
    std::size_t queued = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (shut_) return 0;
        while (queued < count && rx_.Push(records[queued])) ++queued;
        received_ += queued;
        if (trace_) trace_->Frames(records, queued);
        if (queued < count) {
            std::array<std::uint64_t, 256> lost{};
            for (std::size_t i = queued; i < count; ++i) ++lost[records[i].Network];
            for (std::size_t network = 0; network < lost.size(); ++network)
                countLoss(Loss::QueueFull, static_cast<std::uint8_t>(network), lost[network]);
        }
    }
    if (queued) arrived_.notify_all();
    return queued;
}

void DeviceQueues::countLoss(Loss loss, std::uint8_t network, std::uint64_t count) {
    if (count == 0) return;
    errors_.CountLoss(loss, network, count);
    if (trace_) trace_->Lost(loss, network, count);
}

void DeviceQueues::CountLoss(Loss loss, std::uint8_t network, std::uint64_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!shut_) countLoss(loss, network, count);
}

void DeviceQueues::AddError(std::int32_t number) {
    std::lock_guard<std::mutex> guard(lock_);
    if (shut_) return;
    errors_.Add(number);
    if (trace_) trace_->Error(number);
}

std::size_t DeviceQueues::TakeMessages(DeviceMessage* out, std::size_t max, std::int32_t* errorsWaiting) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::size_t taken = rx_.Take(out, max);
    if (errorsWaiting) *errorsWaiting = static_cast<std::int32_t>(errors_.Pending());
    return taken;
}

std::size_t DeviceQueues::TakeErrors(std::int32_t* out) {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_.Take(out);
}

std::size_t DeviceQueues::ErrorsWaiting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_.Pending();
}

std::size_t DeviceQueues::Queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rx_.Size();
}

std::size_t DeviceQueues::Capacity() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rx_.Capacity();
}

void DeviceQueues::SetCapacity(std::size_t capacity) {
    std::lock_guard<std::mutex> guard(lock_);
    rx_.SetCapacity(capacity);
}

std::uint64_t DeviceQueues::Received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

std::uint64_t DeviceQueues::TotalLost(Loss loss) const {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_.TotalLost(loss);
}

std::uint64_t DeviceQueues::TotalLost(Loss loss, std::uint8_t network) const {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_.TotalLost(loss, network);
}

bool DeviceQueues::WaitForRecord(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate sees a record that came before the wait began and filters out spurious
    // wake-ups. A time-out of 0 only checks the present state.
    arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return shut_ || rx_.Size() > 0; });
    // Shutting also ends the wait, so the state is tested again. True reserves nothing: another
    // thread may take the record first.
    return !shut_ && rx_.Size() > 0;
}

void DeviceQueues::WakeWaits() {
    { std::lock_guard<std::mutex> guard(lock_); }
    arrived_.notify_all();
}

void DeviceQueues::Shut() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        shut_ = true;
        trace_ = nullptr;
        rx_.Release();
        errors_.Clear();
        received_ = 0;
    }
    arrived_.notify_all();
}

void DeviceQueues::Reopen() {
    std::lock_guard<std::mutex> guard(lock_);
    shut_ = false;
    rx_.Release();
    errors_.Clear();
    received_ = 0;
}

void DeviceQueues::SetTrace(TraceRecorder* trace) {
    std::lock_guard<std::mutex> guard(lock_);
    trace_ = trace;
}

bool DeviceQueues::IsShut() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shut_;
}

}  // namespace zarlib
