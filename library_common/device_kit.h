// The kit every device library qelzar40.dll is built on. The 42 entry
// points are written once (library_common/exports.cpp) over a Library,
// which owns what every library does the same way: the handle table, the
// checks of every argument the window hands in, the device-time stamp, the
// receive and error queues with counted losses, the diagnostics line on
// stderr, and the thread safety of every entry point. A backend supplies
// only what its device does. The promises a library makes to its callers
// are in library_common/README.md.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>

#include "device/entry_points.h"
#include "library_common/device_queues.h"
#include "library_common/error_table.h"

namespace zarlib {

// The settings records of the third-generation models.
enum class SettingsRecord { Tesk, QCAN3 };

// A call of an entry point as its caller made it, for a library that
// watches its callers (a stand-in library for tests logs every call and
// may answer one with a result a test forced): the entry point's name, its arguments (an
// address as its number), and the records the caller handed in, as far as
// the call reads them.
struct EntryCall {
    struct Bytes {
        const void* data = nullptr;
        std::size_t size = 0;
    };
    const char* name = "";
    std::uint8_t argCount = 0;
    std::array<std::int64_t, 9> args{};
    std::array<Bytes, 2> records{};

    // The arguments of a call; the name and the records are set after.
    template <class... Args>
    static EntryCall Of(Args... values) {
        static_assert(sizeof...(Args) <= 9);
        EntryCall call;
        call.argCount = static_cast<std::uint8_t>(sizeof...(Args));
        std::size_t i = 0;
        ((call.args[i++] = number(values)), ...);
        return call;
    }

private:
    template <class T>
    static std::int64_t number(T value) {
        if constexpr (std::is_pointer_v<T>)
            return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(value));
        else
            return static_cast<std::int64_t>(value);
    }
};

// One open device, the backend's part of it. The kit calls it only while
// the device is open, from any thread and possibly from several at once:
// each backend guards its own state. Its destructor is the close: it runs
// once no call is in flight, and releases everything the device held.
class OpenDevice {
public:
    virtual ~OpenDevice() = default;

    // The queues the reads take from. They outlive every call on the device.
    virtual DeviceQueues& Queues() = 0;
    // The device is being closed: blocking calls of other threads must
    // return soon, and nothing is delivered any more. Default: the queues
    // are shut, which ends their waits.
    virtual void Cancel() { Queues().Shut(); }
    // Before a read of messages or errors: brings the queues up to now.
    virtual void Refresh() {}
    // Waits up to timeoutMs for a received record; true once one waits.
    virtual bool WaitForMessage(std::uint32_t timeoutMs) { return Queues().WaitForRecord(timeoutMs); }

    // Sends count records (1 to MaxRecordsPerTransmit, checked) on the
    // network; false, with the reason in the error queue, when one cannot go.
    virtual bool Transmit(const DeviceMessage* records, int count, std::uint32_t network) = 0;
    // The classic block (ConfigBlockSize bytes) and the byte count to report.
    virtual bool GetConfiguration(std::uint8_t* block, std::int32_t& byteCount) = 0;
    // A whole block of ConfigBlockSize bytes (the size is checked).
    virtual bool SendConfiguration(const std::uint8_t* block) = 0;
    // The settings record of the device's model (size and model checked).
    virtual bool GetSettings(SettingsRecord which, void* record) = 0;
    virtual bool SetSettings(SettingsRecord which, const void* record) = 0;
    virtual bool SetBitRate(std::int32_t bitRate, std::uint32_t network) = 0;
    // The ISO 15765 receive parameters; the records as handed in (filter
    // Iso15765ParameterRecordSize bytes, flow control one DeviceMessage).
    // Default: the device does not carry ISO 15765.
    virtual bool SetIso15765RxParameters(std::uint32_t network, std::int32_t enable, const void* filter,
                                         const void* flowControl) {
        (void)network, (void)enable, (void)filter, (void)flowControl;
        return false;
    }
};

// The devices a library reaches: found and opened by ZarDevice record.
class Backend {
public:
    virtual ~Backend() = default;

    // How the library names itself on stderr ("qelzar40 (NAME)").
    virtual const char* Name() const = 0;
    virtual std::int32_t Version() const = 0;
    // Fills up to room records (room >= 0, devices not null when room > 0)
    // with the attached devices of the types asked (0xFFFF: all) and
    // returns how many there are; nullopt when the find itself fails.
    virtual std::optional<std::int32_t> Find(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t room) = 0;
    // Opens the device the record describes; null when it cannot (the
    // backend says why with Diagnose).
    virtual std::unique_ptr<OpenDevice> Open(const ZarDevice& record) = 0;
    // The description of an error number; false for one it never reports.
    virtual bool DescribeError(std::int32_t number, ErrorDescription& out) const {
        return zarlib::DescribeError(number, out);
    }
};

// A line on stderr, "NAME: text", for what a caller's program cannot see
// otherwise (why a find found nothing, why an open failed).
void Diagnose(const Backend& backend, const std::string& text);

// The work of every entry point, over one backend. Safe from any thread:
// a handle's calls run side by side; closing a handle waits for the calls
// in flight on it (a wait is woken first), and a call that comes after
// answers 0.
//
// Each method has its entry point's prototype. A library with behaviour of
// its own on top (a stand-in for tests: misbehaviour on request) derives
// from it and overrides the methods it changes; its call log is the hook
// Called, which sees the calls its callers made and no call the library
// makes to itself.
class Library {
public:
    explicit Library(Backend& backend);
    // Closes every device still open (the library is being unloaded).
    virtual ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    Backend& TheBackend() const { return backend_; }

    virtual std::int32_t FindZarDevices(std::uint32_t deviceTypes, ZarDevice* devices, std::int32_t* count);
    virtual std::int32_t OpenZarDevice(ZarDevice* device, std::int32_t* handle, std::uint8_t* networkMap,
                                       std::int32_t configRead, std::int32_t options);
    virtual std::int32_t ClosePort(std::int32_t handle, std::int32_t* errorCount);
    virtual std::int32_t FreeObject(std::int32_t handle);
    virtual std::int32_t GetDLLVersion();
    virtual std::int32_t TxMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t network,
                                    std::int32_t count);
    virtual std::int32_t GetMessages(std::int32_t handle, DeviceMessage* messages, std::int32_t* messageCount,
                                     std::int32_t* errorCount);
    virtual std::int32_t WaitForRxMessagesWithTimeOut(std::int32_t handle, std::uint32_t timeOut);
    virtual std::int32_t GetTimeStampForMsg(std::int32_t handle, DeviceMessage* message, double* timeStamp);
    virtual std::int32_t GetErrorMessages(std::int32_t handle, std::int32_t* errors, std::int32_t* errorCount);
    virtual std::int32_t GetErrorInfo(std::int32_t errorNumber, char* shortDescription, char* longDescription,
                                      std::int32_t* shortLength, std::int32_t* longLength, std::int32_t* severity,
                                      std::int32_t* restartNeeded);
    virtual std::int32_t GetConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t* byteCount);
    virtual std::int32_t SendConfiguration(std::int32_t handle, std::uint8_t* block, std::int32_t byteCount);
    virtual std::int32_t GetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size);
    virtual std::int32_t SetTeskSettings(std::int32_t handle, TeskSettings* settings, std::int32_t size,
                                         std::int32_t save);
    virtual std::int32_t GetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size);
    virtual std::int32_t SetQCAN3Settings(std::int32_t handle, QCAN3Settings* settings, std::int32_t size,
                                          std::int32_t save);
    virtual std::int32_t SetBitRate(std::int32_t handle, std::int32_t bitRate, std::int32_t network);
    virtual std::int32_t SetISO15765RxParameters(std::int32_t handle, std::int32_t network, std::int32_t enable,
                                                 void* filter, void* flowControl, std::int32_t timeoutMs,
                                                 std::int32_t flowControlBlockSize, std::int32_t usesExtended,
                                                 std::int32_t extendedAddress);
    // The entry points the window never calls, by name: 0.
    virtual std::int32_t Uncalled(const char* name);

    // Whether the library watches the calls of its callers; asked by every
    // entry point before anything else, so it must be cheap. Default: no.
    virtual bool WatchesCalls() const { return false; }
    // While it does: each call as the caller made it, before its work. A
    // result answers the call at once instead; nullopt lets it run. Calls
    // the library makes to itself are not seen.
    virtual std::optional<std::int32_t> Called(const EntryCall& call) {
        (void)call;
        return std::nullopt;
    }

    // True while the handle is open; takes no lock.
    bool IsOpen(std::int32_t handle) const;
    // Runs fn(OpenDevice&, type) on the handle's open device, as a call in
    // flight; 0 for a handle that is not open. For a library's own exports
    // (counts for tests and benchmarks).
    template <class Fn>
    auto WithDevice(std::int32_t handle, Fn fn) -> decltype(fn(std::declval<OpenDevice&>()));

    // For a library's own exports to its tests and benchmarks: the losses
    // of one kind counted on a network since the device opened (the device
    // refreshed first), -1 for a handle that is not open; the records
    // waiting, -1 likewise; and a new bound of the receive queue (at least
    // 1 record), 1, or 0 for a handle that is not open.
    std::int64_t TotalLost(std::int32_t handle, std::int32_t loss, std::int32_t network);
    std::int32_t QueuedCount(std::int32_t handle);
    std::int32_t SetQueueCapacity(std::int32_t handle, std::int32_t capacity);

    // Closes every open device and forgets every handle; the handles start
    // again from the first.
    void ForgetAll();

    // At most this many devices are open at once.
    static constexpr std::size_t MaxOpenDevices = 64;

protected:
    // How GetErrorInfo puts a description into a caller's buffer of *length
    // bytes.
    using CopyText = void (*)(const std::string& text, char* buffer, std::int32_t* length);
    // GetErrorInfo's work with the copy given.
    std::int32_t DescribeInto(CopyText copy, std::int32_t errorNumber, char* shortDescription,
                              char* longDescription, std::int32_t* shortLength, std::int32_t* longLength,
                              std::int32_t* severity, std::int32_t* restartNeeded) const;

    // The handle for the next open: never 0 and never a handle known now.
    // Default: 1, 2, 3... in turn.
    virtual std::int32_t NewHandle();
    // Whether a closed handle is kept until freed (the default: FreeObject
    // of a closed handle still succeeds) or forgotten at once.
    virtual bool KeepsClosedHandles() const { return true; }
    // A handle open, or closed and not freed.
    bool IsKnown(std::int32_t handle) const;

private:
    struct Session;
    // What tells one device from another: a record found for it, again,
    // carries the same.
    using DeviceKey = std::array<std::uint32_t, 5>;
    static DeviceKey keyOf(const ZarDevice& record);
    std::shared_ptr<Session> openSession(std::int32_t handle) const;
    bool known(std::int32_t handle) const;
    // Under lock_: takes the open handle out of the open ones; null for a
    // handle not open (or being closed already).
    std::shared_ptr<Session> takeOpen(std::int32_t handle);
    void close(const std::shared_ptr<Session>& session);
    template <class Record>
    std::int32_t settingsCall(std::int32_t handle, Record* record, std::int32_t size, bool write);

    Backend& backend_;
    mutable std::mutex lock_;  // the tables below
    std::map<std::int32_t, std::shared_ptr<Session>> open_;
    // Closed handles not freed yet, as ranges [first, last]: a client that
    // never frees keeps a few bytes, not a record per handle.
    std::map<std::int32_t, std::int32_t> closed_;
    std::int32_t lastHandle_ = 0;
    // The devices open, being opened, or being closed, each under at most
    // one handle: a device opens again only once its close is done.
    std::map<DeviceKey, std::int32_t> devicesInUse_;
    // The open handles, for the checks that take no lock (0: a free slot),
    // and how many slots from the first have ever held one: the check of a
    // time stamp looks at those alone (one, for a single open device).
    std::array<std::atomic<std::int32_t>, MaxOpenDevices> openHandles_{};
    std::atomic<std::size_t> slotsUsed_{0};
};

// The one Library of the loaded library; each device library defines it,
// most simply as LibraryOver<ItsBackend>().
Library& TheLibrary();

// A backend of type B and the kit's Library over it, made at the first call
// and ended when the library is unloaded.
template <class B>
Library& LibraryOver() {
    static B backend;
    static Library library(backend);
    return library;
}

// --- what WithDevice needs --------------------------------------------------------

struct Library::Session {
    std::int32_t handle = 0;
    std::int32_t type = 0;
    DeviceKey key{};
    std::unique_ptr<OpenDevice> device;
    std::atomic<bool> closing{false};
    // Calls in flight hold it shared; the close holds it alone.
    std::shared_mutex calls;
};

template <class Fn>
auto Library::WithDevice(std::int32_t handle, Fn fn) -> decltype(fn(std::declval<OpenDevice&>())) {
    using Result = decltype(fn(std::declval<OpenDevice&>()));
    const std::shared_ptr<Session> session = openSession(handle);
    if (!session) return Result{};
    std::shared_lock<std::shared_mutex> inFlight(session->calls);
    if (session->closing.load() || !session->device) return Result{};
    return fn(*session->device);
}

}  // namespace zarlib
