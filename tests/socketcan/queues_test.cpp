// The real-bus library's receive and error queues, and its error numbers:
// counted losses that carry their counts, the bus events of CAN error
// frames, and the descriptions of every number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <linux/can/error.h>

#include "socketcan/bus_errors.h"
#include "library_common/device_queues.h"

using namespace zarbus;
using namespace zarlib;

namespace {

DeviceMessage numbered(std::uint32_t id) {
    DeviceMessage m{};
    m.ArbitrationId = id;
    return m;
}

// Take reports how many records it copied, so the buffer starts at the largest size asked for and
// is then cut to that count. A ring holding two records, asked for ten, gives two ids and no blank
// ones.
std::vector<std::uint32_t> take(RecordRing& ring, std::size_t max) {
    std::vector<DeviceMessage> out(max);
    out.resize(ring.Take(out.data(), max));
    std::vector<std::uint32_t> ids;
    for (const auto& m : out) ids.push_back(m.ArbitrationId);
    return ids;
}

// The queue's Take gets a pointer but no size, so the buffer must hold ErrorQueueCapacity numbers
// before the call. It is then cut to the returned count.
std::vector<std::int32_t> take(ErrorQueue& queue) {
    std::vector<std::int32_t> out(ErrorQueueCapacity);
    out.resize(queue.Take(out.data()));
    return out;
}

// A number without a description gives "(unknown)", so a failed lookup shows up as a text mismatch
// in the comparing test.
std::string shortText(std::int32_t number) {
    zarlib::ErrorDescription d;
    return DescribeBusError(number, d) ? d.shortText : "(unknown)";
}

// The frames a list of error numbers reports as lost, by kind.
std::uint64_t counted(const std::vector<std::int32_t>& numbers, Loss kind) {
    std::uint64_t total = 0;
    for (std::int32_t n : numbers) {
        Loss loss;
        std::uint8_t network;
        std::uint32_t count;
        // DecodeLoss has to come first: it refuses numbers that are not losses, and the short
        // circuit then keeps the unset kind and count from being read.
        if (DecodeLoss(n, loss, network, count) && loss == kind) total += count;
    }
    return total;
}

// The round brackets matter in the default: vector(8) is eight zero bytes, while braces would make
// one byte of value 8. An explicit {} gives a frame of length 0. Data must not exceed the eight
// bytes of a classic frame.
can_frame errorFrame(canid_t classes, std::vector<std::uint8_t> data = std::vector<std::uint8_t>(8)) {
    can_frame f{};
    f.can_id = CAN_ERR_FLAG | classes;
    f.len = static_cast<std::uint8_t>(data.size());
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!data.empty()) std::memcpy(f.data, data.data(), data.size());
    return f;
}

}  // namespace

TEST(SocketCanQueues, RingKeepsOrderAcrossItsEndAndRefusesWhenFull) {
    RecordRing ring(4);
    for (std::uint32_t i = 1; i <= 4; ++i) EXPECT_TRUE(ring.Push(numbered(i)));
    // The refused record must leave no trace: 5 is missing from the later reads, where 6 directly
    // follows 4.
    EXPECT_FALSE(ring.Push(numbered(5)));
    EXPECT_EQ(ring.Size(), 4u);
    EXPECT_EQ(take(ring, 3), (std::vector<std::uint32_t>{1, 2, 3}));
    // After three of four records are taken, only 4 remains, so exactly three more fit. These
    // pushes go past the end of four slots, and 9 finds the ring full again.
    for (std::uint32_t i = 6; i <= 8; ++i) EXPECT_TRUE(ring.Push(numbered(i)));
    EXPECT_FALSE(ring.Push(numbered(9)));
    EXPECT_EQ(take(ring, 2), (std::vector<std::uint32_t>{4, 6}));
    EXPECT_EQ(take(ring, 10), (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(take(ring, 10), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(ReceiveQueueCapacity, 262144u);
}

// Errors are added between the losses here to show that reading does not follow the order of the
// calls: both errors come out first, then one number for each kind of loss.
TEST(SocketCanQueues, ErrorsInOrderThenLossesWithTheirCounts) {
    ErrorQueue queue;
    const std::int32_t busOff = EventNumber(BusEvent::BusOff, 1);
    const std::int32_t down = FailureNumber(Failure::InterfaceDown, 2);
    queue.Add(busOff);
    queue.CountLoss(Loss::DroppedByKernel, 1, 1234);
    queue.Add(down);
    // The same kind on the same network adds to the waiting count, so 1234 and 1000 are read as a
    // single number carrying 2234.
    queue.CountLoss(Loss::DroppedByKernel, 1, 1000);
    queue.CountLoss(Loss::QueueFull, 1, 7);
    queue.CountLoss(Loss::CanFdSkipped, 2, 0);  // nothing
    // Two errors and two loss kinds make four; the loss with a count of zero makes no number.
    EXPECT_EQ(queue.Pending(), 4u);
    const std::vector<std::int32_t> numbers = take(queue);
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[0], busOff);
    EXPECT_EQ(numbers[1], down);
    EXPECT_EQ(shortText(numbers[2]), "HS CAN: 2234 frames lost in the kernel");
    EXPECT_EQ(shortText(numbers[3]), "HS CAN: 7 frames lost, receive queue full");
    EXPECT_EQ(queue.Pending(), 0u);
    EXPECT_TRUE(take(queue).empty());
    // Reading empties the pending counts but not the running total, which still stands at 2234
    // after two reads.
    EXPECT_EQ(queue.TotalLost(Loss::DroppedByKernel, 1), 2234u);
}

TEST(SocketCanQueues, NoCountIsEverDropped) {
    ErrorQueue queue;
    // Errors beyond the queue's 600 are counted as lost errors.
    for (int i = 0; i < 650; ++i) queue.Add(EventNumber(BusEvent::NoAck, 1));
    // A count beyond what one number carries is split.
    const std::uint64_t flood = 3 * MaxLossCount + 5;
    // MaxLossCount is 1048575, so the flood is 3145730 frames: three full numbers and a fourth
    // carrying the remaining 5.
    queue.CountLoss(Loss::DroppedByKernel, 42, flood);
    // The kernel loss and the 50 errors that did not fit are waiting too, but Pending stops at the
    // capacity, which is what one read can return.
    EXPECT_EQ(queue.Pending(), ErrorQueueCapacity);

    // The first read: the 600 listed errors fill it.
    std::vector<std::int32_t> first = take(queue);
    ASSERT_EQ(first.size(), ErrorQueueCapacity);
    EXPECT_EQ(std::count(first.begin(), first.end(), EventNumber(BusEvent::NoAck, 1)), 600);
    // The second: the counts, whole.
    std::vector<std::int32_t> second = take(queue);
    EXPECT_EQ(counted(second, Loss::DroppedByKernel), flood);
    EXPECT_EQ(counted(second, Loss::ErrorsLost), 50u);
    EXPECT_EQ(second.size(), 5u);  // four numbers for the flood, one for the errors
    // Loss numbers must stay positive even with a full count, so the count may not reach the sign
    // bit.
    for (std::int32_t n : second) EXPECT_GT(n, 0);
    EXPECT_TRUE(take(queue).empty());
}

TEST(SocketCanQueues, LossNumbersCarryKindNetworkAndCount) {
    struct Case {
        Loss loss;
        std::uint8_t network;
        std::uint32_t count;
        const char* text;
    };
    // The second case uses the largest count, 1048575 or twenty one-bits, to show that it does not
    // spill into the kind or network. Lost errors belong to no channel: network 0 gives a text
    // without a channel name.
    const Case cases[] = {
        {Loss::DroppedByKernel, 1, 1, "HS CAN: 1 frames lost in the kernel"},
        {Loss::QueueFull, 2, MaxLossCount, "MS CAN: 1048575 frames lost, receive queue full"},
        {Loss::CanFdSkipped, 44, 3, "HS CAN 3: 3 CAN FD frames skipped"},
        {Loss::ErrorsLost, 0, 12, "12 errors lost, error queue full"},
    };
    for (const Case& c : cases) {
        const std::int32_t number = LossNumber(c.loss, c.network, c.count);
        EXPECT_GT(number, 0);
        Loss loss;
        std::uint8_t network;
        std::uint32_t count;
        // The assertion ends the test on failure, as the three output variables would otherwise be
        // compared while unset.
        ASSERT_TRUE(DecodeLoss(number, loss, network, count));
        EXPECT_EQ(loss, c.loss);
        EXPECT_EQ(network, c.network);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(shortText(number), c.text);
    }
    Loss loss;
    std::uint8_t network;
    std::uint32_t count;
    EXPECT_FALSE(DecodeLoss(EventNumber(BusEvent::BusOff, 1), loss, network, count));
    EXPECT_FALSE(DecodeLoss(0x40000000, loss, network, count));  // no kind, no count
}

TEST(SocketCanQueues, ErrorFramesBecomeBusEvents) {
    struct Case {
        can_frame frame;
        std::vector<std::string> texts;
    };
    // Byte 1 of the data details controller problems, byte 2 the protocol error and byte 3 its
    // location. A class without details gives its general event. The bus error class adds its own
    // event beside a missing acknowledge, but none beside a protocol error. One frame can give
    // several events, and their order is compared too.
    const Case cases[] = {
        // cansend vcan0 20000040#0000000000000000
        {errorFrame(CAN_ERR_BUSOFF), {"HS CAN: bus off"}},
        {errorFrame(CAN_ERR_CRTL, {0, CAN_ERR_CRTL_RX_PASSIVE, 0, 0, 0, 0, 0, 0}), {"HS CAN: error passive"}},
        {errorFrame(CAN_ERR_CRTL, {0, CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_RX_OVERFLOW, 0, 0, 0, 0, 0, 0}),
         {"HS CAN: error warning", "HS CAN: controller receive overflow"}},
        {errorFrame(CAN_ERR_CRTL, {0, CAN_ERR_CRTL_ACTIVE, 0, 0, 0, 0, 0, 0}), {"HS CAN: error active again"}},
        {errorFrame(CAN_ERR_CRTL), {"HS CAN: controller problem"}},
        {errorFrame(CAN_ERR_ACK | CAN_ERR_BUSERROR), {"HS CAN: no acknowledge", "HS CAN: bus error"}},
        {errorFrame(CAN_ERR_PROT | CAN_ERR_BUSERROR, {0, 0, CAN_ERR_PROT_STUFF, 0, 0, 0, 0, 0}),
         {"HS CAN: stuff error"}},
        {errorFrame(CAN_ERR_PROT, {0, 0, CAN_ERR_PROT_BIT0, CAN_ERR_PROT_LOC_CRC_SEQ, 0, 0, 0, 0}),
         {"HS CAN: bit error", "HS CAN: CRC error"}},
        {errorFrame(CAN_ERR_PROT), {"HS CAN: protocol error"}},
        {errorFrame(CAN_ERR_BUSOFF | CAN_ERR_RESTARTED | CAN_ERR_TX_TIMEOUT),
         {"HS CAN: bus off", "HS CAN: transmit timeout", "HS CAN: controller restarted"}},
        {errorFrame(CAN_ERR_CNT), {}},  // the counters alone
        {errorFrame(CAN_ERR_PROT, {}), {"HS CAN: protocol error"}},  // a short frame: no details
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (std::int32_t n : ErrorsOfFrame(c.frame, 1)) texts.push_back(shortText(n));
        EXPECT_EQ(texts, c.texts) << std::hex << c.frame.can_id;
    }
    // at(0) throws on an empty list, so a frame that gives no event fails the test instead of
    // reading past the end.
    EXPECT_EQ(shortText(ErrorsOfFrame(errorFrame(CAN_ERR_BUSOFF), 42).at(0)), "HS CAN 2: bus off");
}

TEST(SocketCanQueues, EveryNumberHasDescriptionsThatFitTheWindowsBuffers) {
    std::vector<std::int32_t> numbers;
    // The three loops count from 1 to a named enumerator, so one added after
    // BusEvent::ControllerProblem, Failure::NoTripleSampling or Loss::ErrorsLost is not covered
    // until the bound here is moved.
    for (int e = 1; e <= static_cast<int>(BusEvent::ControllerProblem); ++e)
        numbers.push_back(EventNumber(static_cast<BusEvent>(e), 44));
    for (int f = 1; f <= static_cast<int>(Failure::NoTripleSampling); ++f)
        numbers.push_back(FailureNumber(static_cast<Failure>(f), 42));
    // The largest count has the most digits, which makes the loss texts as long as the count can
    // make them.
    for (int l = 1; l <= static_cast<int>(Loss::ErrorsLost); ++l)
        numbers.push_back(LossNumber(static_cast<Loss>(l), 43, MaxLossCount));
    numbers.push_back(zarlib::ErrorTxCountInvalid);
    for (std::int32_t n : numbers) {
        zarlib::ErrorDescription d;
        ASSERT_TRUE(DescribeBusError(n, d)) << std::hex << n;
        EXPECT_FALSE(d.shortText.empty()) << std::hex << n;
        // The strict comparison leaves room for the terminating zero: at most 99 characters in a
        // buffer of 100, and below, 299 in one of 300.
        EXPECT_LT(d.shortText.size(), 100u) << d.shortText;
        EXPECT_FALSE(d.longText.empty()) << std::hex << n;
        EXPECT_LT(d.longText.size(), 300u) << d.longText;
    }
    EXPECT_EQ(shortText(FailureNumber(Failure::NoInterface, 6)), "J1708: no interface");
    EXPECT_EQ(shortText(FailureNumber(Failure::TxQueueFull, 1)), "HS CAN: transmit queue full");
    EXPECT_EQ(shortText(FailureNumber(Failure::NoTripleSampling, 1)), "HS CAN: cannot sample three times");
    zarlib::ErrorDescription d;
    // A value beyond the enumerators has to be refused, not given a general text.
    EXPECT_FALSE(DescribeBusError(EventNumber(static_cast<BusEvent>(200), 1), d));
    EXPECT_FALSE(DescribeBusError(0x00030101, d));
}

TEST(SocketCanQueues, ErrnosOfSendsAndNetlinkRequests) {
    EXPECT_EQ(SendFailureOf(ENETDOWN), Failure::InterfaceDown);
    // Both errnos mean that there is no room to send at the moment, so they share one failure.
    EXPECT_EQ(SendFailureOf(ENOBUFS), Failure::TxQueueFull);
    EXPECT_EQ(SendFailureOf(EAGAIN), Failure::TxQueueFull);
    EXPECT_EQ(SendFailureOf(ENXIO), Failure::InterfaceGone);
    EXPECT_EQ(SendFailureOf(ENODEV), Failure::InterfaceGone);
    EXPECT_EQ(SendFailureOf(EMSGSIZE), Failure::SendFailed);
    EXPECT_EQ(NetlinkFailureOf(EINVAL), Failure::BitRateRefused);
    EXPECT_EQ(NetlinkFailureOf(ERANGE), Failure::BitRateRefused);
    EXPECT_EQ(NetlinkFailureOf(EOPNOTSUPP), Failure::NoBitRate);
    EXPECT_EQ(NetlinkFailureOf(EPERM), Failure::NeedsPrivilege);
    // EBUSY gets the general failure, unlike the errnos above, which each name a cause.
    EXPECT_EQ(NetlinkFailureOf(EBUSY), Failure::BitRateFailed);
    // With triple sampling asked, the controller's refusal says so.
    EXPECT_EQ(NetlinkFailureOf(EOPNOTSUPP, true), Failure::NoTripleSampling);
    EXPECT_EQ(NetlinkFailureOf(EOPNOTSUPP, false), Failure::NoBitRate);
    // The triple sampling flag changes the meaning of EOPNOTSUPP only; a refused rate stays a
    // refused rate.
    EXPECT_EQ(NetlinkFailureOf(EINVAL, true), Failure::BitRateRefused);
}
