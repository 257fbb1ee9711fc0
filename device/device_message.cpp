/*
 * Defines the receive buffer and checks layout assumptions at compile time.
 */
#include "device/device_message.h"

// Static storage, so every record starts out zeroed.
DeviceMessage messageBuffer[MessageBufferSize];

// 20000 records of 64 bytes each.
static_assert(sizeof(messageBuffer) == 1280000);
// ReceiveNetworkName uses identifiers 0 to 9 directly as row numbers, so those rows must stay at
// the front in order. A row inserted or removed among them moves NETID_ISO and stops the build
// here.
static_assert(networkNames[NETID_ISO].id == NETID_ISO);
