#include "socketcan/bus_device.h"

#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/sock_diag.h>

#include "socketcan/timing_mapping.h"

namespace zarbus {

using zarlib::StampRecord;

namespace {

// Sets the size of the arrays in ReadBuffers, and a read that returns fewer frames than this tells
// drain that the socket is empty for now.
constexpr std::size_t Batch = 64;                // frames per recvmmsg
// With 64 frames a batch, one port hands over at most 16 * 64 = 1024 frames before the next port
// is served. What is left keeps the socket readable, so the next poll returns at once.
constexpr int BatchesPerWake = 16;               // then the other sockets get their turn
// On a 64-bit system the time stamp takes 32 bytes with its header and padding and the drop count
// 24, so 56 of the 128 are used. Another control message must fit here too, or the kernel
// truncates the control data.
constexpr int ControlSize = 128;                 // time stamp and drop count
constexpr int IdlePollMs = 200;                  // how soon drops at a flood's end are counted
constexpr int ReceiveBufferBytes = 8 * 1024 * 1024;

// Must read the same clock as the kernel's SO_TIMESTAMPNS stamps, CLOCK_REALTIME, because drain
// subtracts openedAtNs_ from them.
std::int64_t realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string errnoText(int error) { return std::strerror(error); }

}  // namespace

BusDevice::BusDevice(std::int64_t openedAtNs) : openedAtNs_(openedAtNs) {}

std::unique_ptr<BusDevice> BusDevice::Open(const std::vector<Channel>& channels, std::string& why) {
    // Device time 0 is taken before the first socket exists, so that every
    // kernel time stamp lies after it.
    std::unique_ptr<BusDevice> device(new BusDevice(realtimeNs()));
    for (const Channel& channel : channels) {
        auto port = std::make_unique<Port>();
        port->channel = channel;
        port->ifindex = static_cast<int>(if_nametoindex(channel.interface.c_str()));
        if (port->ifindex == 0) {
            why = "interface " + channel.interface + " does not exist";
            return nullptr;
        }
        port->fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
        if (port->fd < 0) {
            why = "no CAN_RAW socket: " + errnoText(errno);
            return nullptr;
        }
        const int on = 1;
        const can_err_mask_t errors = CAN_ERR_MASK;
        // CAN FD frames are received to be counted and skipped, never cut.
        setsockopt(port->fd, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof on);
        if (setsockopt(port->fd, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on) < 0 ||
            setsockopt(port->fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors) < 0 ||
            setsockopt(port->fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) < 0 ||
            setsockopt(port->fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) < 0) {
            why = "socket options of " + channel.interface + ": " + errnoText(errno);
            close(port->fd);
            return nullptr;
        }
        // A larger buffer where the privileges allow it, else the largest
        // the system allows.
        if (setsockopt(port->fd, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) < 0)
            setsockopt(port->fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
        sockaddr_can address{};
        address.can_family = AF_CAN;
        address.can_ifindex = port->ifindex;
        if (bind(port->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
            why = "cannot bind to " + channel.interface + ": " + errnoText(errno);
            close(port->fd);
            return nullptr;
        }
        device->ports_.push_back(std::move(port));
    }
    if (!device->reader_.Start(ReaderThreadName, [raw = device.get()] { raw->readerLoop(); }, why)) return nullptr;
    return device;
}

// The kit destroys the device once no call is in flight on it: only the
// reader is still at work.
BusDevice::~BusDevice() {
    reader_.Stop();
    for (auto& port : ports_)
        if (port->fd >= 0) close(port->fd);
}

// Returns null for a network without a configured channel, which callers must check. The pointer
// stays good for the life of the device.
BusDevice::Port* BusDevice::portOf(std::uint32_t network) {
    for (auto& port : ports_)
        if (port->channel.network == network) return port.get();
    return nullptr;
}

void BusDevice::queueFailure(Failure failure, std::uint32_t network) {
    // The range check comes before the cast because a cut number could name a real network: 300
    // would become 44, which is HS CAN 3.
    addError(network <= 0xFF ? FailureNumber(failure, static_cast<std::uint8_t>(network))
                             : zarlib::ErrorInvalidNetwork);
}

// --- the reader thread ---------------------------------------------------------------

void BusDevice::readerLoop() {
    const auto buffers = std::make_unique<ReadBuffers>();
    std::vector<pollfd> fds(ports_.size());
    for (;;) {
        for (std::size_t i = 0; i < ports_.size(); ++i) fds[i] = {ports_[i]->gone ? -1 : ports_[i]->fd, POLLIN, 0};
        const zarlib::ReaderThread::Woke woke = reader_.Wait(fds.data(), fds.size(), IdlePollMs);
        if (woke == zarlib::ReaderThread::Woke::Stopped) break;
        if (woke == zarlib::ReaderThread::Woke::Failed) {
            // Nothing more can be received: say so on every network.
            for (auto& port : ports_) queueFailure(Failure::ReceiveFailed, port->channel.network);
            break;
        }
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            Port& port = *ports_[i];
            const short events = woke == zarlib::ReaderThread::Woke::Ready ? fds[i].revents : short{0};
            if (events & POLLERR) {
                int error = 0;
                socklen_t length = sizeof error;
                if (getsockopt(port.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error)
                    handleSocketError(port, error);
            }
            if (events & POLLIN) drain(port, *buffers);
            if (events & POLLNVAL) port.gone = true;
        }
        // While frames arrive, each carries the kernel's drop total; drops
        // after a burst's last frame are read once the sockets fall quiet.
        if (woke == zarlib::ReaderThread::Woke::TimedOut) pollDrops();
    }
}

// What one recvmmsg fills, and the records and errors of a batch before
// they go into the queues; the reader keeps one for all its wakes.
struct BusDevice::ReadBuffers {
    ReadBuffers() {
        staged.reserve(Batch);
        frameErrors.reserve(Batch);
    }
    // Sized for CAN FD frames, so that one arrives whole and can be told from a classic frame by
    // its length. The classic frame has its identifier, length and data at the same offsets.
    std::array<canfd_frame, Batch> frames;
    std::array<iovec, Batch> vectors;
    std::array<mmsghdr, Batch> messages;
    // The kernel's control headers are read in place, so each row needs their alignment;
    // ControlSize must stay a multiple of it.
    alignas(cmsghdr) char control[Batch][ControlSize];
    std::vector<DeviceMessage> staged;
    std::vector<std::int32_t> frameErrors;
};

// Reads up to BatchesPerWake batches without blocking. The records and error numbers of a batch
// are staged first and handed to the queues together; messages go in before the errors, so their
// order relative to each other within a batch is not kept.
void BusDevice::drain(Port& port, ReadBuffers& buffers) {
    auto& [frames, vectors, messages, control, staged, frameErrors] = buffers;
    for (int round = 0; round < BatchesPerWake && !port.gone; ++round) {
        // The headers are set up anew for each batch because recvmmsg overwrites the control
        // length and flags. A control length left over from the last batch could be too short for
        // the next one.
        for (std::size_t k = 0; k < Batch; ++k) {
            vectors[k] = {&frames[k], sizeof(canfd_frame)};
            messages[k] = {};
            messages[k].msg_hdr.msg_iov = &vectors[k];
            messages[k].msg_hdr.msg_iovlen = 1;
            messages[k].msg_hdr.msg_control = control[k];
            messages[k].msg_hdr.msg_controllen = ControlSize;
        }
        const int received = recvmmsg(port.fd, messages.data(), Batch, MSG_DONTWAIT, nullptr);
        if (received < 0) {
            // EAGAIN only means that the socket is empty, and after EINTR the next poll finds the
            // frames still waiting.
            if (errno != EAGAIN && errno != EINTR) handleSocketError(port, errno);
            return;
        }
        const auto n = static_cast<std::size_t>(received);
        staged.clear();
        frameErrors.clear();
        std::uint64_t skipped = 0;
        bool dropsSeen = false;
        std::uint32_t drops = 0;
        for (std::size_t k = 0; k < n; ++k) {
            msghdr& header = messages[k].msg_hdr;
            // Negative stands for no kernel stamp; the current time is used further down in that
            // case.
            std::int64_t stampNs = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level != SOL_SOCKET) continue;
                if (c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    stampNs = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                } else if (c->cmsg_type == SO_RXQ_OVFL) {
                    // This is the socket's running total, not the drops since the last frame, so
                    // keeping the value of the batch's last message is enough.
                    std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
                    dropsSeen = true;
                }
            }
            if (messages[k].msg_len != CAN_MTU) {
                ++skipped;  // CANFD_MTU: a CAN FD frame
                continue;
            }
            const canfd_frame& frame = frames[k];
            if (frame.can_id & CAN_ERR_FLAG) {
                can_frame error{};
                std::memcpy(&error, &frame, CAN_MTU);
                for (std::int32_t number : ErrorsOfFrame(error, port.channel.network)) frameErrors.push_back(number);
                continue;
            }
            DeviceMessage record{};
            if (frame.can_id & CAN_EFF_FLAG) {
                record.StatusFlags |= StatusExtendedId;
                record.ArbitrationId = frame.can_id & CAN_EFF_MASK;
            } else {
                record.ArbitrationId = frame.can_id & CAN_SFF_MASK;
            }
            if (frame.can_id & CAN_RTR_FLAG) record.StatusFlags |= StatusRemoteFrame;
            // The kernel sets MSG_CONFIRM on frames that were sent through this very socket.
            // Frames from other programs on the same machine come without it and count as
            // received.
            if (header.msg_flags & MSG_CONFIRM) record.StatusFlags |= StatusTransmitted;
            record.Network = port.channel.network;
            record.DataLength = std::min<std::uint8_t>(frame.len, 8);
            // A remote frame keeps its requested length but carries no data, so the bytes stay
            // zero.
            if (!(frame.can_id & CAN_RTR_FLAG)) std::memcpy(record.DataBytes, frame.data, record.DataLength);
            if (stampNs < 0) stampNs = realtimeNs();
            // Device time is seconds since opening: a stamp 1,500,000,000 ns after openedAtNs_
            // becomes 1.5. If the system clock is set back behind the opening time, the result is
            // held at 0 rather than going negative.
            StampRecord(record, static_cast<double>(std::max<std::int64_t>(0, stampNs - openedAtNs_)) / 1e9);
            staged.push_back(record);
        }
        queues_.DeliverStamped(staged.data(), staged.size());
        queues_.CountLoss(Loss::CanFdSkipped, port.channel.network, skipped);
        for (std::int32_t number : frameErrors) queues_.AddError(number);
        if (dropsSeen) {
            std::lock_guard<std::mutex> guard(lock_);
            countDrops(port, drops);
        }
        // A batch that is not full has emptied the socket, which spares a further call that would
        // just return EAGAIN.
        if (n < Batch) return;
    }
}

// Runs on the reader thread. A port marked as gone is not polled again for the rest of the
// device's life, even if an interface of the same name returns; its descriptor is closed by the
// destructor.
void BusDevice::handleSocketError(Port& port, int error) {
    switch (error) {
        case ENETDOWN:
            if (stillDown(port)) queueFailure(Failure::InterfaceDown, port.channel.network);
            return;
        case ENODEV:
        case ENXIO:
            port.gone = true;
            queueFailure(Failure::InterfaceGone, port.channel.network);
            return;
        default: queueFailure(Failure::ReceiveFailed, port.channel.network); return;
    }
}

// Waits on configuring_, so the reader can pause here for a whole timing change. Code that holds
// that mutex must therefore never wait for the reader. A link that cannot be read counts as down.
bool BusDevice::stillDown(Port& port) {
    // Our own bit-rate change takes the interface down and up again; its
    // ENETDOWN may reach this thread at any point of the change or after
    // it. Once no change is under way, the interface's state tells.
    std::lock_guard<std::mutex> one(configuring_);
    LinkInfo info;
    return ReadLink(port.ifindex, info) != 0 || !info.up;
}

void BusDevice::countDrops(Port& port, std::uint32_t total) {
    // Unsigned subtraction survives the wrap: from 0xFFFFFFFE to 5 gives 7. The signed test drops
    // totals that are older than the last one seen, for example 8 after 10 gives -2. That happens
    // because the reader and Refresh can both fetch a total before either takes the lock.
    const std::uint32_t difference = total - port.lastDrops;  // a running total that may wrap
    if (static_cast<std::int32_t>(difference) <= 0) return;
    port.lastDrops = total;
    queues_.CountLoss(Loss::DroppedByKernel, port.channel.network, difference);
}

void BusDevice::pollDrops() {
    for (auto& port : ports_) {
        if (port->gone) continue;
        std::uint32_t memory[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof memory;
        // An older kernel may fill in fewer values, so the returned length must reach the drop
        // counter before it is used.
        if (getsockopt(port->fd, SOL_SOCKET, SO_MEMINFO, memory, &length) < 0 ||
            length < (SK_MEMINFO_DROPS + 1) * sizeof(std::uint32_t))
            continue;
        std::lock_guard<std::mutex> guard(lock_);
        countDrops(*port, memory[SK_MEMINFO_DROPS]);
    }
}

// --- messages ------------------------------------------------------------------------

bool BusDevice::Transmit(const DeviceMessage* records, int count, std::uint32_t network) {
    Port* port = portOf(network);
    if (!port) {
        queueFailure(Failure::NoInterface, network);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const DeviceMessage& record = records[i];
        const bool extended = record.StatusFlags & StatusExtendedId;
        const bool remote = record.StatusFlags & StatusRemoteFrame;
        // Wider identifiers would set the frame's own flag bits.
        if (record.ArbitrationId > (extended ? CAN_EFF_MASK : CAN_SFF_MASK)) {
            queueFailure(Failure::IdentifierTooWide, network);
            return false;
        }
        if (record.DataLength > CAN_MAX_DLEN) {
            queueFailure(Failure::DataTooLong, network);
            return false;
        }
        can_frame frame{};
        frame.can_id = record.ArbitrationId | (extended ? CAN_EFF_FLAG : 0) | (remote ? CAN_RTR_FLAG : 0);
        frame.len = record.DataLength;
        if (!remote) std::memcpy(frame.data, record.DataBytes, record.DataLength);
        // MSG_DONTWAIT makes a full send queue an immediate error instead of blocking the caller.
        if (send(port->fd, &frame, CAN_MTU, MSG_DONTWAIT) != static_cast<ssize_t>(CAN_MTU)) {
            // Saved at once, before another call can overwrite errno.
            const int error = errno;
            queueFailure(SendFailureOf(error), network);
            return false;
        }
    }
    return true;
}


// --- bit timing ----------------------------------------------------------------------

bool BusDevice::readController(Port& port, LinkInfo& info) {
    const int result = ReadLink(port.ifindex, info);
    if (result) {
        queueFailure(result == ENODEV ? Failure::InterfaceGone : Failure::BitRateFailed, port.channel.network);
        return false;
    }
    // A virtual interface such as vcan carries frames but has no bit timing to read or set.
    if (info.kind != "can") {
        queueFailure(Failure::NoBitRate, port.channel.network);
        return false;
    }
    return true;
}

// The kernel refuses new bit timing while the interface is up, hence down, set, up. The mutex is
// held throughout, so a second change cannot slip in between and the reader does not judge the
// state halfway. Without a value for tripleSampling no sampling mode is passed on.
bool BusDevice::changeTiming(Port& port, const can_bittiming& timing, std::optional<bool> tripleSampling) {
    std::lock_guard<std::mutex> one(configuring_);
    LinkInfo info;
    if (!readController(port, info)) return false;
    // Refused before the interface goes down where the kernel says so.
    if (tripleSampling.value_or(false) && !MaySupportMode(info, CAN_CTRLMODE_3_SAMPLES)) {
        queueFailure(Failure::NoTripleSampling, port.channel.network);
        return false;
    }
    int result = 0;
    if (info.up) result = SetLinkUp(port.ifindex, false);
    if (!result) {
        result = tripleSampling ? SetBitTiming(port.ifindex, timing, *tripleSampling)
                                : SetBitTiming(port.ifindex, timing);
        // Brought up again even if the timing was refused, so that a bad value does not leave the
        // bus down. The first error is the one reported. An interface that was down at the start
        // stays down.
        if (info.up) {
            const int up = SetLinkUp(port.ifindex, true);
            if (!result) result = up;
        }
    }
    // Clear the socket's ENETDOWN of our own down, sparing the reader a
    // wake-up for it. An interface that was down before the change keeps
    // its error for the reader to report.
    if (info.up) {
        int pending = 0;
        socklen_t length = sizeof pending;
        getsockopt(port.fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    }
    if (result) {
        queueFailure(NetlinkFailureOf(result, tripleSampling.value_or(false)), port.channel.network);
        return false;
    }
    return true;
}

bool BusDevice::SetBitRate(std::int32_t rate, std::uint32_t network) {
    Port* port = portOf(network);
    if (!port) {
        queueFailure(Failure::NoInterface, network);
        return false;
    }
    // Checked before the cast to unsigned, which would turn -1 into 4294967295.
    if (rate <= 0) {
        queueFailure(Failure::BitRateRefused, network);
        return false;
    }
    can_bittiming timing{};
    // With nothing but the rate given, the kernel works out the segments and the sample point
    // itself.
    timing.bitrate = static_cast<std::uint32_t>(rate);
    return changeTiming(*port, timing);
}

// Starts from the last stored record and replaces the timing with what the kernel reports now. The
// lock covers the copy alone, so that netlink calls do not hold up drop counting. A channel
// without a port keeps its stored values, as does can2 on an interface that is no controller.
bool BusDevice::getSettings(QCAN3Settings& record) {
    QCAN3Settings read;
    {
        std::lock_guard<std::mutex> guard(lock_);
        read = settings_;
    }
    const std::pair<CanSettings*, std::uint32_t> channels[] = {{&read.can1, NETID_HSCAN}, {&read.can2, NETID_MSCAN}};
    for (const auto& [channel, network] : channels) {
        Port* port = portOf(network);
        if (!port) continue;
        LinkInfo info;
        const int result = ReadLink(port->ifindex, info);
        const bool controller = result == 0 && info.kind == "can";
        if (!controller) {
            // The page shows can1: without its timing there is nothing to show.
            if (network != NETID_HSCAN) continue;
            queueFailure(result == ENODEV ? Failure::InterfaceGone : Failure::NoBitTiming, network);
            return false;
        }
        ChannelFromKernel(info.hasBitTiming ? info.bitTiming : can_bittiming{}, *channel);
    }
    record = read;
    return true;
}

// Channels are handled in order, HS CAN first, and a failure returns before the record is stored.
// A SetBaudrate other than 1 leaves that interface untouched.
bool BusDevice::setSettings(const QCAN3Settings& record) {
    const std::pair<const CanSettings*, std::uint32_t> channels[] = {{&record.can1, NETID_HSCAN},
                                                                     {&record.can2, NETID_MSCAN}};
    for (const auto& [channel, network] : channels) {
        if (channel->SetBaudrate != 1) continue;
        Port* port = portOf(network);
        if (!port) {
            queueFailure(Failure::NoInterface, network);
            return false;
        }
        LinkInfo info;
        if (!readController(*port, info)) return false;
        // The record's timing is in controller terms, so it cannot be converted without the
        // controller's clock.
        if (info.clockHz == 0) {
            queueFailure(Failure::NoClock, network);
            return false;
        }
        const std::optional<can_bittiming> timing = FixedTimingOf(*channel, info.clockHz);
        if (!timing) {
            queueFailure(Failure::InvalidTiming, network);
            return false;
        }
        if (!changeTiming(*port, *timing)) return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    settings_ = record;
    // The request has been carried out, so the stored copy does not keep it.
    settings_.can1.SetBaudrate = settings_.can2.SetBaudrate = 0;
    return true;
}

// Returns the registers in the order CNF3, CNF2, CNF1, as they lie in the block from Cnf3Index
// upward. Three zeros stand for a timing that cannot be read or expressed, and nothing is queued
// as an error.
std::array<std::uint8_t, 3> BusDevice::currentCnf() {
    Port* port = portOf(NETID_HSCAN);
    if (!port) return {0, 0, 0};
    LinkInfo info;
    if (ReadLink(port->ifindex, info) || !info.hasBitTiming) return {0, 0, 0};
    const bool triple = info.hasControlMode && (info.controlMode & CAN_CTRLMODE_3_SAMPLES);
    const std::optional<zarlib::CnfRegisters> cnf = CnfOfKernel(info.bitTiming, triple);
    if (!cnf) return {0, 0, 0};
    return {cnf->cnf3, cnf->cnf2, cnf->cnf1};
}

bool BusDevice::GetConfiguration(std::uint8_t* block, std::int32_t& byteCount) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::memcpy(block, block_.data(), ConfigBlockSize);
    }
    // The stored block may hold outdated registers, for instance after SetBitRate, so the three
    // bytes are always replaced with the live values.
    const auto cnf = currentCnf();
    std::memcpy(block + Cnf3Index, cnf.data(), cnf.size());
    byteCount = ConfigBlockSize;
    return true;
}

// The device is a QuibCAN 3: the kit hands over its record only.
bool BusDevice::GetSettings(zarlib::SettingsRecord, void* record) {
    // Goes through a local record, so the caller's memory is untouched on failure and needs no
    // particular alignment.
    QCAN3Settings read{};
    if (!getSettings(read)) return false;
    std::memcpy(record, &read, sizeof read);
    return true;
}

bool BusDevice::SetSettings(zarlib::SettingsRecord, const void* record) {
    QCAN3Settings written;
    std::memcpy(&written, record, sizeof written);
    return setSettings(written);
}

bool BusDevice::SendConfiguration(const std::uint8_t* block) {
    const auto current = currentCnf();
    // The interface is taken down only if the register bytes differ from the live ones. A caller
    // can thus read the block, edit other bytes and write it back without disturbing the bus.
    if (!std::equal(current.begin(), current.end(), block + Cnf3Index)) {
        const zarlib::CnfRegisters registers{block[Cnf1Index], block[Cnf2Index],
                                             block[Cnf3Index]};
        Port* port = portOf(NETID_HSCAN);
        if (!port) {
            queueFailure(Failure::NoInterface, NETID_HSCAN);
            return false;
        }
        const std::optional<can_bittiming> timing = FixedTimingOfCnf(registers);
        if (!timing) {
            queueFailure(Failure::InvalidTiming, NETID_HSCAN);
            return false;
        }
        // CNF2's SAM bit: the controller samples three times, or once.
        if (!changeTiming(*port, *timing, TripleSamplingOfCnf(registers))) return false;
    }
    // Reached once the timing is in place or needed no change, so a refused block does not replace
    // the stored one.
    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(block_.data(), block, ConfigBlockSize);
    return true;
}

}  // namespace zarbus
