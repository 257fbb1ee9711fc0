// The simulated device library's control interface: extra exports, not
// among the 42 entry points, through which tests and tools attach devices,
// feed the device, move its clock, force results and read the log of calls.
// Resolve them with GetProcAddress on the loaded library. All of them are
// safe to call from any thread. A device is named by its index in the list
// of attached devices (the order the find operation reports them).
#pragma once

#include <cstdint>

#include "device/device_message.h"

extern "C" {
// Back to the state just after loading: the default devices attached (or
// those of ZARVO_SIM_DEVICES, flood as ZARVO_SIM_FLOOD says), nothing open,
// empty queues and log, no forced results, vehicle traffic on, the real
// clock, no wait limit, no hostile behaviour (or those ZARVO_SIM_HOSTILE
// names). The call log records from the first reset on.
using ZarsimResetFn = void (*)();
// Replaces the attached devices, in the order the find operation reports
// them, each with its default configuration. count 0 leaves none attached.
// Every handle becomes invalid.
using ZarsimSetDevicesFn = void (*)(const std::int32_t* types, const std::int32_t* serials, std::int32_t count);
// Puts one received record into the receive queue of the attached device at
// deviceIndex, with the device time stamp given (open or not; closing the
// device empties the queue). Returns 1, or 0 for a bad index, a null record
// or a full queue (the record is then counted as dropped).
using ZarsimQueueMessageFn = std::int32_t (*)(std::int32_t deviceIndex, const DeviceMessage* record, double timeStamp);
// The next call of the named entry point returns result at once and does
// nothing else (outputs are left untouched).
using ZarsimForceResultFn = void (*)(const char* entryPoint, std::int32_t result);
// The log of entry-point calls, oldest first (the first 200000 calls after
// a reset or clear).
using ZarsimCallCountFn = std::int32_t (*)();
// Copies the entry point's name (zero-terminated, cut to size); returns its length.
using ZarsimCallNameFn = std::int32_t (*)(std::int32_t index, char* name, std::int32_t size);
// Copies up to maxArgs arguments as 64-bit values (addresses as their
// numeric value); returns the number of arguments of the call.
using ZarsimCallArgsFn = std::int32_t (*)(std::int32_t index, std::int64_t* args, std::int32_t maxArgs);
// Copies up to size bytes of the record the call handed in (the messages to
// send, the configuration block, a settings record, the ISO 15765 parameter
// record followed by its 64-byte record); returns its length.
using ZarsimCallDataFn = std::int32_t (*)(std::int32_t index, std::uint8_t* data, std::int32_t size);
using ZarsimClearCallLogFn = void (*)();
// Logging on (1) or off (0); off keeps what was logged.
using ZarsimSetCallLoggingFn = void (*)(std::int32_t enabled);

// Puts an error number into the device's error queue. 1, or 0 for a bad index.
using ZarsimQueueErrorFn = std::int32_t (*)(std::int32_t deviceIndex, std::int32_t errorNumber);

// Vehicle traffic on (1) or off (0) on every device: off, the buses carry
// nothing and no controller answers; the device still echoes what it sends.
using ZarsimSetTrafficFn = void (*)(std::int32_t enabled);

// The clock, in seconds. SetClock stops the clock at the time given (a
// device opened then starts its device time at 0 there); AdvanceClock moves
// it forward (stopping a running clock first); UseRealClock lets it run on
// the host's monotonic clock again from where it stands. Device time never
// runs backwards: a device ahead of a clock set back waits for it.
using ZarsimSetClockFn = void (*)(double seconds);
using ZarsimAdvanceClockFn = void (*)(double seconds);
using ZarsimUseRealClockFn = void (*)();
// Seconds since the device was opened; 0 while closed, -1 for a bad index.
using ZarsimDeviceTimeFn = double (*)(std::int32_t deviceIndex);
// Caps the real time of every wait at ms milliseconds (negative: no cap).
using ZarsimSetWaitLimitFn = void (*)(std::int32_t ms);

// Copies up to size bytes of the device's 1024-byte configuration block;
// returns 1024, or -1 for a bad index.
using ZarsimGetConfigBlockFn = std::int32_t (*)(std::int32_t deviceIndex, std::uint8_t* block, std::int32_t size);
// The byte count that reading the block reports from now on (1024 at first).
using ZarsimSetConfigByteCountFn = std::int32_t (*)(std::int32_t deviceIndex, std::int32_t count);
// Copies up to size bytes of the device's settings record; returns the
// record's size (284 TESK, 40 QCAN3, 0 for the classic models), or -1.
using ZarsimGetSettingsFn = std::int32_t (*)(std::int32_t deviceIndex, void* record, std::int32_t size);
// The device's bit rate on a network in bit/s (0: the channel's timing does
// not work); -1 for a bad index or a network without a rate.
using ZarsimGetBitRateFn = double (*)(std::int32_t deviceIndex, std::int32_t network);

// Flood mode on the device at deviceIndex (all devices if negative): HS CAN
// bus and device rate at 1 Mbit/s, frames of dataLength bytes back to back;
// dataLength -1 ends it (500 kbit/s again). 1, or 0 for a bad index.
using ZarsimSetFloodFn = std::int32_t (*)(std::int32_t deviceIndex, std::int32_t dataLength);
// The bound of the device's receive queue in records (262144 at first).
using ZarsimSetQueueCapacityFn = std::int32_t (*)(std::int32_t deviceIndex, std::int32_t capacity);
// Records waiting in the receive queue (traffic caught up first), -1 for a bad index.
using ZarsimQueuedCountFn = std::int32_t (*)(std::int32_t deviceIndex);
// Records that entered the receive queue, and records dropped because it was
// full, since the devices were attached; -1 for a bad index.
using ZarsimReceivedCountFn = std::int64_t (*)(std::int32_t deviceIndex);
using ZarsimDroppedCountFn = std::int64_t (*)(std::int32_t deviceIndex);

// Hostile behaviours on (the bits below, each on its own; 0: none), in
// place of those before. Each starts its turns afresh (the time stamps at
// NaN, the counts at the large one). zarsimReset returns to what
// ZARVO_SIM_HOSTILE says.
using ZarsimSetHostileFn = void (*)(std::int32_t behaviours);
// The hostile behaviours now on.
using ZarsimHostileFn = std::int32_t (*)();
}

// The hostile behaviours: a device library that hands its caller values a
// careful caller must survive. Even then the library writes only within the
// buffers it is given: the room it is told, or 20000 records for the read of
// messages, 600 numbers for the read of errors, *length bytes for each
// description, 1024 bytes of configuration block. The names are those of
// ZARVO_SIM_HOSTILE.
//
// "huge-counts": both reads deliver what they really have (up to 20000
// records, up to 600 error numbers) and report ZarsimHostileHugeCount
// messages and errors.
inline constexpr std::int32_t ZarsimHostileHugeCounts = 1 << 0;
// "negative-counts": both reads report ZarsimHostileNegativeCount messages
// and errors, deliver nothing and leave the queues as they are. With
// huge-counts as well, each read alternates: large first, then negative.
inline constexpr std::int32_t ZarsimHostileNegativeCounts = 1 << 1;
// "unterminated-texts": every description fills all *shortLength and
// *longLength bytes, the text followed by dots, with no terminating zero
// (the lengths stay as they were).
inline constexpr std::int32_t ZarsimHostileUnterminatedTexts = 1 << 2;
// "nonfinite-stamps": every time stamp asked for (of an open handle) is
// NaN, +infinity, -infinity in turn, and the call succeeds.
inline constexpr std::int32_t ZarsimHostileNonFiniteStamps = 1 << 3;
// "oversized-lengths": every record read carries DataLength 255 and
// HeaderLength 200 (its bytes are what the device received).
inline constexpr std::int32_t ZarsimHostileOversizedLengths = 1 << 4;
// "huge-config-count": reading the configuration block (1024 bytes
// written) reports ZarsimHostileConfigByteCount bytes.
inline constexpr std::int32_t ZarsimHostileHugeConfigCount = 1 << 5;
// "find-overflow": the find fills the records it has room for and reports
// ZarsimHostileFoundCount devices, whatever is attached.
inline constexpr std::int32_t ZarsimHostileFindOverflow = 1 << 6;
// "shifting-handles": handles that change between calls. Every open hands
// out a handle never handed out before since the reset, never 0 and never
// small: large positive and negative (below -2^30) values in turn. Closing
// a handle ends it for good: every later call with it fails (0) and writes
// nothing, the free included, even while the device is open again under
// another handle. A failed open still writes into *handle: the handle
// handed out last (another caller's, or one already closed), or before any
// a value that never is a handle.
inline constexpr std::int32_t ZarsimHostileShiftingHandles = 1 << 7;
// "all".
inline constexpr std::int32_t ZarsimHostileAll = (1 << 8) - 1;

inline constexpr std::int32_t ZarsimHostileHugeCount = 1000000000;
inline constexpr std::int32_t ZarsimHostileNegativeCount = -5;
inline constexpr std::int32_t ZarsimHostileConfigByteCount = 5000;
inline constexpr std::int32_t ZarsimHostileFoundCount = 50;
