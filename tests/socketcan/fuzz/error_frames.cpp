// CAN error frames as the real-bus library's reader turns them into error
// numbers and puts them into a device's error queue, on any bytes.
//
// The input is a sequence of 17-byte items: a network byte and a can_frame
// (the error flag set on each). Invariants: every number a frame gives is
// described, with a short text that fits the window's 100 bytes; the queue
// hands over at most 600 numbers a read; and nothing is lost silently: the
// numbers read out, with the errors counted as lost, are exactly the numbers
// put in.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <linux/can.h>

#include "fuzz/check.h"
#include "library_common/device_queues.h"
#include "socketcan/bus_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t item = 1 + sizeof(can_frame);
    zarlib::DeviceQueues queues;
    std::uint64_t put = 0;
    for (std::size_t at = 0; at + item <= size; at += item) {
        const std::uint8_t network = data[at];
        can_frame frame{};
        std::memcpy(&frame, data + at + 1, sizeof frame);
        frame.can_id |= CAN_ERR_FLAG;
        for (const std::int32_t number : zarbus::ErrorsOfFrame(frame, network)) {
            zarlib::ErrorDescription description;
            FUZZ_CHECK(zarbus::DescribeBusError(number, description));
            FUZZ_CHECK(!description.shortText.empty() && description.shortText.size() < 100);
            queues.AddError(number);
            ++put;
        }
    }
    std::vector<std::int32_t> out(zarlib::ErrorQueueCapacity + 1, -1);
    std::uint64_t listed = 0, lost = 0;
    for (int read = 0; read < 10000; ++read) {
        const std::size_t n = queues.TakeErrors(out.data());
        FUZZ_CHECK(n <= zarlib::ErrorQueueCapacity);
        FUZZ_CHECK(out[zarlib::ErrorQueueCapacity] == -1);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            zarlib::Loss loss;
            std::uint8_t network = 0;
            std::uint32_t count = 0;
            if (zarlib::DecodeLoss(out[i], loss, network, count) && loss == zarlib::Loss::ErrorsLost) lost += count;
            else ++listed;
        }
    }
    FUZZ_CHECK(listed + lost == put);
    FUZZ_CHECK(queues.ErrorsWaiting() == 0);
    return 0;
}
