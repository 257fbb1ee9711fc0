// Built with -fsanitize=thread against the ThreadSanitizer build of the
// simulated device library: the wait operation on the main thread while
// other threads queue records, move the clock, read the log and close the
// device. ThreadSanitizer fails the run on any data race; the checks below
// fail it on wrong answers.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "device/device_library.h"
#include "simulator/simulator_control.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

void* library = nullptr;

template <class Fn>
Fn resolve(const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (!fn) {
        std::printf("FAILED: %s is not exported\n", name);
        std::exit(1);
    }
    return fn;
}

DeviceMessage record(std::uint32_t id) {
    DeviceMessage m{};
    m.Network = NETID_HSCAN;
    m.ArbitrationId = id;
    m.DataLength = 1;
    return m;
}

}  // namespace

int main() {
    library = dlopen(ZARSIM_TSAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("FAILED: %s\n", dlerror());
        return 1;
    }
    const auto reset = resolve<ZarsimResetFn>("zarsimReset");
    const auto queue = resolve<ZarsimQueueMessageFn>("zarsimQueueMessage");
    const auto setTraffic = resolve<ZarsimSetTrafficFn>("zarsimSetTraffic");
    const auto setClock = resolve<ZarsimSetClockFn>("zarsimSetClock");
    const auto advance = resolve<ZarsimAdvanceClockFn>("zarsimAdvanceClock");
    const auto callCount = resolve<ZarsimCallCountFn>("zarsimCallCount");
    const auto find = resolve<FindZarDevicesFn>("qelzarFindZarDevices");
    const auto open = resolve<OpenZarDeviceFn>("qelzarOpenZarDevice");
    const auto close = resolve<ClosePortFn>("qelzarClosePort");
    const auto wait = resolve<WaitForRxMessagesWithTimeOutFn>("qelzarWaitForRxMessagesWithTimeOut");
    const auto read = resolve<GetMessagesFn>("qelzarGetMessages");
    const auto send = resolve<TxMessagesFn>("qelzarTxMessages");

    auto openDevice = [&] {
        ZarDevice device{};
        std::int32_t count = 1, handle = 0;
        std::uint8_t map[NetworkMapSize] = {};
        if (!find(0xFFFF, &device, &count) || count < 1 || !open(&device, &handle, map, 1, 0)) return 0;
        return handle;
    };
    static DeviceMessage buffer[MessageBufferSize];

    // 1. A record queued by another thread ends a long wait.
    reset();
    setTraffic(0);
    setClock(0);
    std::int32_t handle = openDevice();
    check(handle != 0, "the device opens");
    {
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const DeviceMessage answer = record(0x7E8);
            queue(0, &answer, 0.5);
        });
        check(wait(handle, 5000) == 1, "a record queued by another thread ends the wait");
        sender.join();
    }

    // 2. Waits and reads on this thread while one thread queues, another
    //    moves the clock with the vehicle running and a third reads the log.
    {
        std::int32_t count = 0, errors = 0;
        read(handle, buffer, &count, &errors);
        setTraffic(1);
        constexpr int queued = 3000;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            for (int i = 0; i < queued; ++i) {
                const DeviceMessage m = record(0x100);
                queue(0, &m, i * 1e-3);
                if (i % 100 == 0) std::this_thread::yield();
            }
        });
        std::thread clock([&] {
            while (!done) {
                advance(0.001);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::thread observer([&] {
            while (!done) {
                callCount();
                std::this_thread::yield();
            }
        });
        int received = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (received < queued && std::chrono::steady_clock::now() < giveUp) {
            if (wait(handle, 100) != 1) continue;
            read(handle, buffer, &count, &errors);
            for (int i = 0; i < count; ++i) received += buffer[i].ArbitrationId == 0x100;
            DeviceMessage request = record(0x7DF);
            request.DataLength = 3;
            request.DataBytes[0] = 2;
            request.DataBytes[1] = 1;
            request.DataBytes[2] = 0x0C;
            send(handle, &request, NETID_HSCAN, 1);
        }
        done = true;
        sender.join();
        clock.join();
        observer.join();
        check(received == queued, "every record queued by the other thread is read once");
    }

    // 3. Closing the device from another thread ends a wait with 0.
    {
        setTraffic(0);
        std::int32_t count = 0, errors = 0;
        read(handle, buffer, &count, &errors);
        std::thread closer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::int32_t closeErrors = 0;
            close(handle, &closeErrors);
        });
        check(wait(handle, 5000) == 0, "closing the device ends the wait without a record");
        closer.join();
    }

    dlclose(library);
    return failures == 0 ? 0 : 1;
}
