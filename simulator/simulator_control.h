// The simulated device library's control interface: extra exports, not
// among the 42 entry points, through which tests and tools attach devices,
// feed the device, force results and read the log of calls. Resolve them
// with GetProcAddress on the loaded library.
#pragma once

#include <cstdint>

#include "device/device_message.h"

extern "C" {
// Back to the state just after loading: the default devices attached (or
// those of ZARVO_SIM_DEVICES), nothing open, empty queues and log, no forced
// results, the real clock.
using ZarsimResetFn = void (*)();
// Replaces the attached devices, in the order the find operation reports
// them. count 0 leaves none attached.
using ZarsimSetDevicesFn = void (*)(const std::int32_t* types, const std::int32_t* serials, std::int32_t count);
// Puts one received record into the receive queue of the attached device at
// deviceIndex, with the device time stamp given. Returns 1, or 0 for a bad
// index. Safe to call from any thread.
using ZarsimQueueMessageFn = std::int32_t (*)(std::int32_t deviceIndex, const DeviceMessage* record, double timeStamp);
// The next call of the named entry point returns result at once and does
// nothing else (outputs are left untouched).
using ZarsimForceResultFn = void (*)(const char* entryPoint, std::int32_t result);
// The log of entry-point calls, oldest first.
using ZarsimCallCountFn = std::int32_t (*)();
// Copies the entry point's name (zero-terminated, cut to size); returns its length.
using ZarsimCallNameFn = std::int32_t (*)(std::int32_t index, char* name, std::int32_t size);
// Copies up to maxArgs arguments as 64-bit values (addresses as their
// numeric value); returns the number of arguments of the call.
using ZarsimCallArgsFn = std::int32_t (*)(std::int32_t index, std::int64_t* args, std::int32_t maxArgs);
// Copies up to size bytes of the record the call handed in (the message to
// send, the configuration block, a settings record); returns its length.
using ZarsimCallDataFn = std::int32_t (*)(std::int32_t index, std::uint8_t* data, std::int32_t size);
using ZarsimClearCallLogFn = void (*)();
}
