// The descriptions of the error numbers.
#include "library_common/error_table.h"

#include <algorithm>
#include <cstring>

#include "device/device_message.h"

namespace zarlib {

bool DescribeError(std::int32_t number, ErrorDescription& out) {
    switch (number) {
        case ErrorRxQueueOverflow:
            out = {"Receive queue overflow",
                   "The receive queue of the device was full and received messages were lost. The device counts "
                   "every message it loses. Read messages more often, or fewer at a time.",
                   2, 0};
            return true;
        case ErrorErrorQueueOverflow:
            out = {"Error queue overflow",
                   "More errors occurred than the error queue holds; the later ones were lost. Read the error "
                   "queue more often.",
                   1, 0};
            return true;
        case ErrorInvalidNetwork:
            out = {"Invalid network", "The operation named a network that this device does not have.", 2, 0};
            return true;
        case ErrorBitRateRefused:
            out = {"Bit rate not supported",
                   "The device sets only the standard CAN bit rates from 10000 to 1000000 bit/s, and only on its "
                   "CAN networks. The bit rate was not changed.",
                   2, 0};
            return true;
        case ErrorConfigBlockRefused:
            out = {"Configuration block refused",
                   "The configuration block is taken only whole, " + std::to_string(ConfigBlockSize) +
                       " bytes. The device kept its configuration.",
                   2, 0};
            return true;
        case ErrorSettingsRefused:
            out = {"Settings record refused",
                   "The settings record has the wrong size or is not the record of this device model. The device "
                   "kept its settings.",
                   2, 0};
            return true;
        case ErrorTxCountInvalid:
            out = {"Invalid message count",
                   "A transmission must carry from 1 to " + std::to_string(MaxRecordsPerTransmit) +
                       " messages. Nothing was sent.",
                   2, 0};
            return true;
        default: break;
    }
    if (number > ErrorTxBusErrorBase && number < ErrorTxBusErrorBase + 0x100) {
        const std::string name = NetworkName(static_cast<std::uint32_t>(number - ErrorTxBusErrorBase));
        if (name.empty()) return false;
        out = {name + " transmit error",
               "A message sent on " + name +
                   " was not acknowledged: no node on the bus receives at the device's bit rate for this network. "
                   "Set the bit rate of the bus (500 kbit/s on the vehicle's CAN networks).",
               2, 0};
        return true;
    }
    if (number > ErrorRxBusErrorBase && number < ErrorRxBusErrorBase + 0x100) {
        const std::string name = NetworkName(static_cast<std::uint32_t>(number - ErrorRxBusErrorBase));
        if (name.empty()) return false;
        out = {name + " receive error",
               "The device sees traffic on " + name +
                   " that it cannot decode: the bus runs at another bit rate than the device's for this network. "
                   "Nothing is received there until the bit rates agree.",
               2, 0};
        return true;
    }
    return false;
}

ErrorDescription UnknownErrorDescription(std::int32_t number) {
    return {"Unknown error", "The device library knows no error " + std::to_string(number) + ".", 2, 0};
}

void CopyDescription(const std::string& text, char* buffer, std::int32_t* length) {
    if (!buffer || !length || *length <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(*length - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<std::int32_t>(n);
}

}  // namespace zarlib
