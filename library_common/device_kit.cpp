#include "library_common/device_kit.h"
#include "library_common/last_reason.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library_common/trace_format.h"

namespace zarlib {

void Diagnose(const Backend& backend, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", backend.Name(), text.c_str());
    RememberReason(std::string(backend.Name()) + ": " + text);
}

// The backend is held by reference, not owned, so it must outlive this object.
Library::Library(Backend& backend) : backend_(backend) {}

Library::~Library() { ForgetAll(); }

void Library::ForgetAll() {
    std::vector<std::shared_ptr<Session>> still;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Whoever turns closing from false to true owns the close, so a session is never closed
        // twice.
        for (auto& [handle, session] : open_)
            if (!session->closing.exchange(true)) still.push_back(session);
        open_.clear();
        closed_.clear();
        for (auto& slot : openHandles_) slot.store(0, std::memory_order_release);
        slotsUsed_.store(0, std::memory_order_release);
        // The next open gets handle 1 again. Since closed_ is emptied too, freeing a handle from
        // before this point answers 0.
        lastHandle_ = 0;
    }
    // Closing waits for calls in flight, so it happens after lock_ is released; the copies in
    // still keep the sessions alive until then.
    for (const auto& session : still) close(session);
}

// --- the handle table ------------------------------------------------------------

namespace {

// closed_ holds ranges first -> last of handles.
void addToRanges(std::map<std::int32_t, std::int32_t>& ranges, std::int32_t handle) {
    // Ranges stay disjoint and never touch: neighbours are merged as soon as the gap closes. With
    // 1-3 and 5-5 stored, adding 4 extends the first range to 1-4, then joins the second to give
    // 1-5. The INT32_MIN and INT32_MAX tests keep the neighbour arithmetic from overflowing.
    auto next = ranges.upper_bound(handle);
    if (next != ranges.begin()) {
        auto before = std::prev(next);
        if (before->second >= handle) return;  // already in
        if (handle != INT32_MIN && before->second == handle - 1) {
            before->second = handle;
            if (next != ranges.end() && handle != INT32_MAX && next->first == handle + 1) {
                before->second = next->second;
                ranges.erase(next);
            }
            return;
        }
    }
    // Only the following range touches the handle. Its first handle is the map key, so it has to
    // be erased and stored again: 5-7 plus 4 becomes 4-7.
    if (next != ranges.end() && handle != INT32_MAX && next->first == handle + 1) {
        const std::int32_t last = next->second;
        ranges.erase(next);
        ranges[handle] = last;
        return;
    }
    ranges[handle] = handle;
}

// Taking a handle from the middle splits its range: 1-5 without 3 leaves 1-2 and 4-5, while
// without 1 it leaves 2-5. Returns false, with the map unchanged, when no range holds the handle.
bool removeFromRanges(std::map<std::int32_t, std::int32_t>& ranges, std::int32_t handle) {
    auto next = ranges.upper_bound(handle);
    if (next == ranges.begin()) return false;
    auto range = std::prev(next);
    const std::int32_t first = range->first, last = range->second;
    if (last < handle) return false;
    ranges.erase(range);
    if (first < handle) ranges[first] = handle - 1;
    if (handle < last) ranges[handle + 1] = last;
    return true;
}

bool inRanges(const std::map<std::int32_t, std::int32_t>& ranges, std::int32_t handle) {
    // upper_bound finds the first range that starts after the handle, so only the range just
    // before it can contain the handle.
    auto next = ranges.upper_bound(handle);
    if (next == ranges.begin()) return false;
    return std::prev(next)->second >= handle;
}

}  // namespace

// The caller must hold lock_. The mutex is not recursive, so code already under it has to use this
// and not IsKnown.
bool Library::known(std::int32_t handle) const { return open_.count(handle) || inRanges(closed_, handle); }

bool Library::IsKnown(std::int32_t handle) const {
    std::lock_guard<std::mutex> guard(lock_);
    return known(handle);
}

std::int32_t Library::NewHandle() {
    std::lock_guard<std::mutex> guard(lock_);
    // Counts up from the last handle and wraps from INT32_MAX to 1, so 0 and negative numbers are
    // not handed out. Handles still open, or closed but not freed, are skipped.
    do {
        lastHandle_ = lastHandle_ == INT32_MAX ? 1 : lastHandle_ + 1;
    } while (known(lastHandle_));
    return lastHandle_;
}

// The returned pointer keeps the session alive even if another thread closes the handle meanwhile.
// The device inside may still go, so callers must take session->calls shared and then test closing
// and device again.
std::shared_ptr<Library::Session> Library::openSession(std::int32_t handle) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
}

Library::DeviceKey Library::keyOf(const ZarDevice& record) {
    return {static_cast<std::uint32_t>(record.typeCode), static_cast<std::uint32_t>(record.serialNumber),
            record.libraryData1, record.libraryData2, record.libraryData3};
}

std::shared_ptr<Library::Session> Library::takeOpen(std::int32_t handle) {
    const auto it = open_.find(handle);
    if (it == open_.end() || it->second->closing.exchange(true)) return nullptr;
    std::shared_ptr<Session> session = it->second;
    open_.erase(it);
    for (auto& slot : openHandles_) {
        std::int32_t mine = handle;
        if (slot.compare_exchange_strong(mine, 0, std::memory_order_acq_rel)) break;
    }
    return session;
}

void Library::close(const std::shared_ptr<Session>& session) {
    // The trace ends first; then blocking calls end, then the calls in
    // flight, then the device.
    session->device->Queues().SetTrace(nullptr);
    session->device->Cancel();
    {
        std::unique_lock<std::shared_mutex> alone(session->calls);
        session->device.reset();
    }
    session->trace.reset();
    // The device may open again.
    std::lock_guard<std::mutex> guard(lock_);
    const auto inUse = devicesInUse_.find(session->key);
    if (inUse != devicesInUse_.end() && inUse->second == session->handle) devicesInUse_.erase(inUse);
}

std::unique_ptr<TraceRecorder> Library::openTrace(const OpenDevice& device) const {
    const char* path = std::getenv(TraceVariable);
    if (!path || !*path) return nullptr;
    TraceRecorder::Names names;
    for (std::size_t network = 0; network < names.size(); ++network) {
        names[network] = device.TraceInterface(static_cast<std::uint8_t>(network));
        if (names[network].empty()) names[network] = TraceNetworkName(static_cast<std::uint8_t>(network));
    }
    Backend& backend = backend_;
    return TraceRecorder::Open(
        path, std::move(names),
        [&backend](std::int32_t number) {
            ErrorDescription description;
            if (!backend.DescribeError(number, description)) description = UnknownErrorDescription(number);
            return description.shortText;
        },
        [&backend](const std::string& text) { Diagnose(backend, text); });
}

void Library::flushTrace(std::int32_t handle) const {
    const std::shared_ptr<Session> session = openSession(handle);
    if (!session) return;
    std::shared_lock<std::shared_mutex> inFlight(session->calls);
    if (!session->closing.load() && session->trace) session->trace->Flush();
}

// --- devices and handles -----------------------------------------------------------

std::int32_t Library::FindZarDevices(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t* count) {
    if (!count) return 0;
    // *count is the room on entry and the number found on return. A room of 0 with null devices is
    // accepted, and *count is left alone when the find fails.
    const std::int32_t room = *count;
    if (room < 0 || (room > 0 && !devices)) return 0;
    const std::optional<std::int32_t> found = backend_.Find(deviceTypes, devices, room);
    if (!found) return 0;
    *count = *found;
    return 1;
}

std::int32_t Library::OpenZarDevice(ZarDevice* device, std::int32_t* handle, std::uint8_t* networkMap,
                                    std::int32_t configRead, std::int32_t options) {
    (void)networkMap, (void)configRead, (void)options;
    if (!device || !handle) return 0;
    // One handle per device: the device is taken before the backend opens
    // it, so that two opens at once cannot both reach it.
    const DeviceKey key = keyOf(*device);
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto [inUse, taken] = devicesInUse_.emplace(key, 0);
        if (!taken) {
            const std::int32_t holder = inUse->second;
            Diagnose(backend_, holder == 0 ? std::string("cannot open the device: it is being opened right now")
                               : "cannot open the device: it is open already under handle " + std::to_string(holder) +
                                     (open_.count(holder) ? "" : ", closing") + " (one handle per device)");
            return 0;
        }
    }
    // Given back unless a session holds it (an open that fails, or throws).
    struct Reservation {
        Library& library;
        const DeviceKey& key;
        bool held = false;
        ~Reservation() {
            if (held) return;
            std::lock_guard<std::mutex> guard(library.lock_);
            library.devicesInUse_.erase(key);
        }
    } reservation{*this, key};
    std::unique_ptr<OpenDevice> opened = backend_.Open(*device);
    if (!opened) return 0;
    auto session = std::make_shared<Session>();
    session->type = device->typeCode;
    session->key = key;
    session->trace = openTrace(*opened);
    if (session->trace) opened->Queues().SetTrace(session->trace.get());
    session->device = std::move(opened);
    const std::int32_t newHandle = NewHandle();
    session->handle = newHandle;
    bool placed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        devicesInUse_[key] = newHandle;
        reservation.held = true;
        for (std::size_t i = 0; i < openHandles_.size(); ++i) {
            std::int32_t empty = 0;
            if (openHandles_[i].compare_exchange_strong(empty, newHandle, std::memory_order_acq_rel)) {
                if (i + 1 > slotsUsed_.load()) slotsUsed_.store(i + 1, std::memory_order_release);
                placed = true;
                break;
            }
        }
        if (placed) open_[newHandle] = session;
    }
    if (!placed) {
        Diagnose(backend_, "cannot open another device: " + std::to_string(MaxOpenDevices) + " are open");
        close(session);
        return 0;
    }
    *handle = newHandle;
    return 1;
}

std::int32_t Library::ClosePort(std::int32_t handle, std::int32_t* errorCount) {
    const bool keep = KeepsClosedHandles();
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> guard(lock_);
        session = takeOpen(handle);
        if (!session) return 0;
        if (keep) addToRanges(closed_, handle);
    }
    if (errorCount) *errorCount = static_cast<std::int32_t>(session->device->Queues().ErrorsWaiting());
    close(session);
    return 1;
}

// One decision under the lock: a closed handle is forgotten, an open one
// taken out of the open ones and forgotten at once (never kept as closed),
// so that of two frees, or a free and a close, exactly one gets the handle.
std::int32_t Library::FreeObject(std::int32_t handle) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (removeFromRanges(closed_, handle)) return 1;
        session = takeOpen(handle);
        if (!session) return 0;
    }
    close(session);
    return 1;
}

std::int32_t Library::GetDLLVersion() { return backend_.Version(); }

// --- messages ----------------------------------------------------------------------

std::int32_t Library::TxMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t network,
                                 std::int32_t count) {
    return WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        if (!messages) return 0;
        // A null array answers 0 silently, but a bad count also puts an error into the device's
        // queue, where the caller can read the reason.
        if (count < 1 || count > MaxRecordsPerTransmit) {
            device.Queues().AddError(ErrorTxCountInvalid);
            return 0;
        }
        return device.Transmit(messages, count, static_cast<std::uint32_t>(network)) ? 1 : 0;
    });
}

std::int32_t Library::GetMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t* messageCount,
                                  std::int32_t* errorCount) {
    const std::int32_t result = WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        if (!messages || !messageCount || !errorCount) return 0;
        device.Refresh();
        *messageCount = static_cast<std::int32_t>(device.Queues().TakeMessages(messages, MessageBufferSize, errorCount));
        return 1;
    });
    if (result) flushTrace(handle);
    return result;
}

std::int32_t Library::WaitForRxMessagesWithTimeOut(std::int32_t handle, std::uint32_t timeOut) {
    // The wait holds session->calls shared but not lock_, so other calls go on beside it, and a
    // close can still reach Cancel to end it.
    return WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        return device.WaitForMessage(timeOut) ? 1 : 0;
    });
}

// --- errors ------------------------------------------------------------------------

std::int32_t Library::GetErrorMessages(std::int32_t handle, std::int32_t* errors, std::int32_t* errorCount) {
    const std::int32_t result = WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        if (!errors || !errorCount) return 0;
        device.Refresh();
        *errorCount = static_cast<std::int32_t>(device.Queues().TakeErrors(errors));
        return 1;
    });
    if (result) flushTrace(handle);
    return result;
}

std::int32_t Library::GetErrorInfo(std::int32_t errorNumber, char* shortDescription, char* longDescription,
                                   std::int32_t* shortLength, std::int32_t* longLength, std::int32_t* severity,
                                   std::int32_t* restartNeeded) {
    // Needs no handle, since descriptions come from the backend and not from a device. A derived
    // library can call DescribeInto with a different copy function.
    return DescribeInto(CopyDescription, errorNumber, shortDescription, longDescription, shortLength, longLength,
                        severity, restartNeeded);
}

std::int32_t Library::DescribeInto(CopyText copy, std::int32_t errorNumber, char* shortDescription,
                                   char* longDescription, std::int32_t* shortLength, std::int32_t* longLength,
                                   std::int32_t* severity, std::int32_t* restartNeeded) const {
    ErrorDescription description;
    const bool known = backend_.DescribeError(errorNumber, description);
    // An unknown number still fills the caller's buffers with a substitute text; only the return
    // value of 0 tells the two cases apart.
    if (!known) description = UnknownErrorDescription(errorNumber);
    copy(description.shortText, shortDescription, shortLength);
    copy(description.longText, longDescription, longLength);
    if (severity) *severity = description.severity;
    if (restartNeeded) *restartNeeded = description.restartNeeded;
    return known ? 1 : 0;
}

// --- configuration -----------------------------------------------------------------

std::int32_t Library::GetConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t* byteCount) {
    return WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        if (!block || !byteCount) return 0;
        // The device may change this count; it reaches the caller only on success.
        std::int32_t count = ConfigBlockSize;
        if (!device.GetConfiguration(block, count)) return 0;
        *byteCount = count;
        return 1;
    });
}

std::int32_t Library::SendConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t byteCount) {
    return WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        if (!block) return 0;
        // The block carries no length on its way to the device, so exactly ConfigBlockSize bytes
        // are required here.
        if (byteCount != ConfigBlockSize) {
            device.Queues().AddError(ErrorConfigBlockRefused);
            return 0;
        }
        return device.SendConfiguration(block) ? 1 : 0;
    });
}

namespace {
template <class Record>
constexpr SettingsRecord recordKind() {
    // Any type other than TeskSettings counts as QCAN3, here and in recordModel, so a third record
    // type needs its own branch in both.
    if constexpr (std::is_same_v<Record, TeskSettings>) return SettingsRecord::Tesk;
    else return SettingsRecord::QCAN3;
}
template <class Record>
constexpr std::int32_t recordModel() {
    if constexpr (std::is_same_v<Record, TeskSettings>) return DeviceTypeTesk;
    else return DeviceTypeQuibCan3;
}
}  // namespace

// A settings record of the device's own model and of its size; any other
// is refused with an error.
template <class Record>
std::int32_t Library::settingsCall(std::int32_t handle, Record* record, std::int32_t size, bool write) {
    // The same steps as WithDevice, written out because the check below needs the session's type,
    // which WithDevice does not pass on.
    const std::shared_ptr<Session> session = openSession(handle);
    if (!session) return 0;
    std::shared_lock<std::shared_mutex> inFlight(session->calls);
    if (session->closing.load() || !session->device) return 0;
    OpenDevice& device = *session->device;
    if (!record) return 0;
    if (session->type != recordModel<Record>() || size != static_cast<std::int32_t>(sizeof(Record))) {
        device.Queues().AddError(ErrorSettingsRefused);
        return 0;
    }
    if (write) return device.SetSettings(recordKind<Record>(), record) ? 1 : 0;
    // Filled as a zeroed local and copied only on success, so a failed read leaves the caller's
    // record as it was.
    Record read{};
    if (!device.GetSettings(recordKind<Record>(), &read)) return 0;
    std::memcpy(record, &read, sizeof read);
    return 1;
}

std::int32_t Library::GetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size) {
    return settingsCall(handle, settings, size, false);
}

std::int32_t Library::SetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size,
                                      std::int32_t save) {
    (void)save;
    // The save argument has no effect: the settings go to the device in the same way whatever its
    // value.
    return settingsCall(handle, settings, size, true);
}

std::int32_t Library::GetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size) {
    return settingsCall(handle, settings, size, false);
}

std::int32_t Library::SetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size,
                                       std::int32_t save) {
    (void)save;
    return settingsCall(handle, settings, size, true);
}

std::int32_t Library::SetBitRate(std::int32_t handle, std::int32_t bitRate, std::int32_t network) {
    return WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        // Rate and network are passed on unchecked; which ones are acceptable is the backend's
        // decision.
        return device.SetBitRate(bitRate, static_cast<std::uint32_t>(network)) ? 1 : 0;
    });
}

std::int32_t Library::SetISO15765RxParameters(std::int32_t handle, std::int32_t network, std::int32_t enable,
                                              void* filter, void* flowControl, std::int32_t timeoutMs,
                                              std::int32_t flowControlBlockSize, std::int32_t usesExtended,
                                              std::int32_t extendedAddress) {
    (void)timeoutMs, (void)flowControlBlockSize, (void)usesExtended, (void)extendedAddress;
    return WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        return device.SetIso15765RxParameters(static_cast<std::uint32_t>(network), enable, filter, flowControl) ? 1
                                                                                                                 : 0;
    });
}

std::int64_t Library::TotalLost(std::int32_t handle, std::int32_t loss, std::int32_t network) {
    // The optional tells a closed handle from a count of 0: WithDevice then returns an empty one,
    // which becomes -1.
    const std::optional<std::int64_t> lost = WithDevice(handle, [&](OpenDevice& device) -> std::optional<std::int64_t> {
        device.Refresh();
        return static_cast<std::int64_t>(
            device.Queues().TotalLost(static_cast<Loss>(loss), static_cast<std::uint8_t>(network)));
    });
    return lost.value_or(-1);
}

std::int32_t Library::QueuedCount(std::int32_t handle) {
    const std::optional<std::int32_t> queued = WithDevice(handle, [](OpenDevice& device) -> std::optional<std::int32_t> {
        // Unlike TotalLost this does not refresh the device, so it counts what the queue holds at
        // this moment.
        return static_cast<std::int32_t>(device.Queues().Queued());
    });
    return queued.value_or(-1);
}

std::int32_t Library::SetQueueCapacity(std::int32_t handle, std::int32_t capacity) {
    return WithDevice(handle, [&](OpenDevice& device) -> std::int32_t {
        // The bound is raised to 1 before the cast, as a negative number would otherwise become a
        // huge unsigned one: -5 gives 1.
        device.Queues().SetCapacity(static_cast<std::size_t>(std::max(1, capacity)));
        return 1;
    });
}

std::int32_t Library::Uncalled(const char* name) {
    (void)name;
    return 0;
}

}  // namespace zarlib
