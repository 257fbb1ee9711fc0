// A stand-in J1708 bus on a pseudo-terminal, written from the bus's public
// description: the library opens Port() as it would the RS-485 adapter on
// /dev/ttyUSB0. On the bus an engine controller (MID 128) broadcasts
// engine speed (PID 190, two bytes of 0.25 rpm) and road speed (PID 84,
// 0.5 mph) on request of the test, and answers a request for a parameter
// (data 0, PID) with that parameter. The adapter gives the library's bytes
// back (echo on) or not, and on request a transmission collides with the
// engine's, which wins: its message comes back instead of the echo. Noise
// and several messages in one burst (as a USB adapter's latency delivers
// them) are written as given; the line hangs up on request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/pseudo_terminal.h"

class StandInBus {
public:
    // The engine controller's values.
    static constexpr std::uint8_t EngineMid = 128;
    static constexpr std::uint16_t EngineSpeedQuarterRpm = 6000;  // 1500 rpm
    static constexpr std::uint8_t RoadSpeedHalfMph = 110;         // 55 mph
    static constexpr std::uint8_t CoolantFahrenheit = 180;

    StandInBus();
    ~StandInBus();
    StandInBus(const StandInBus&) = delete;
    StandInBus& operator=(const StandInBus&) = delete;

    const std::string& Port() const { return line_.Port(); }

    // A message's bytes with its checksum added.
    static std::vector<std::uint8_t> WithChecksum(std::vector<std::uint8_t> midAndData);

    // Whether the adapter gives the library's bytes back (default: yes).
    void SetEcho(bool echo);
    // The engine's broadcast of PIDs 190 and 84 (one burst) every intervalMs; 0: none (the default).
    void SetBroadcastInterval(int intervalMs);
    // The next count messages of the library collide with the engine's
    // message of PID 84, which wins the bus.
    void CollideNext(int count);

    // Another node's message (the checksum added), a burst of its own.
    void PutMessage(std::vector<std::uint8_t> midAndData);
    // Bytes as they are, in one burst: noise, several messages back to back.
    void SendRaw(std::vector<std::uint8_t> bytes);
    // The line hangs up, as a USB adapter pulled out.
    void HangUp();

    // The messages the library wrote (with their checksum), in order.
    std::vector<std::vector<std::uint8_t>> Sent() const;
    // Waits up to timeoutMs until the library wrote count messages.
    bool WaitForSent(std::size_t count, int timeoutMs) const;

private:
    void run();
    void readFromLibrary();
    void heard(const std::vector<std::uint8_t>& message);
    void queue(std::vector<std::uint8_t> burst);  // lock_ held
    void writeOut();

    PseudoTerminal line_;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool echo_ = true;
    int broadcastMs_ = 0;
    int collisions_ = 0;
    bool hungUp_ = false;
    std::vector<std::uint8_t> input_;
    std::deque<std::vector<std::uint8_t>> bursts_;  // waiting to be written, each whole
    std::vector<std::vector<std::uint8_t>> sent_;
};
