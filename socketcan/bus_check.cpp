// zarvo-bus-check [VALUE]: what the real-bus library does with a value of
// ZARVO_BUS (the variable as set when no value is given), by the library's
// own parser: the network each interface carries and whether the
// interface is there and is a CAN interface, or why the value is refused.
//
// Exit status: 0 when the library finds its device on these interfaces;
// 1 when it finds none (an interface is missing or not a CAN interface, or
// the machine has no CAN interface); 2 when the value does not parse, or
// for a wrong use of the command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_message.h"
#include "socketcan/bus_config.h"

namespace {

const char* const usage =
    "usage: zarvo-bus-check [VALUE]\n"
    "  VALUE: one interface (can0: HS CAN), a list of them (can0,can1: HS CAN, MS CAN, ...)\n"
    "  or networks with their interfaces (HSCAN=can0,MSCAN=vcan1). Without VALUE: ZARVO_BUS\n"
    "  as set; unset or empty, the machine's first CAN interface becomes HS CAN.\n";

const char* stateText(zarbus::InterfaceState state) {
    switch (state) {
        case zarbus::InterfaceState::Missing: return "missing; ip link lists the interfaces there are";
        case zarbus::InterfaceState::NotCan: return "not a CAN interface";
        case zarbus::InterfaceState::Can: return "a CAN interface";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zarvo-bus-check %s\n", ZARVO_VERSION);
        return 0;
    }
    const char* setting = argc == 2 ? argv[1] : std::getenv(zarbus::BusVariable);
    const std::string value = setting ? setting : "";

    // The verdict is the library's own: the channels it resolves.
    std::vector<zarbus::Channel> resolved;
    std::string error, absent;
    if (!zarbus::ResolveChannels(setting, resolved, error, absent)) {
        std::fprintf(stderr, "\"%s\": %s\n", value.c_str(), error.c_str());
        std::fputs(usage, stderr);
        return 2;
    }
    // And what each interface named is.
    std::vector<zarbus::Channel> channels;
    zarlib::ParseChannelList(value, channels, error);
    if (channels.empty()) {
        std::printf("no value: the first CAN interface becomes HS CAN\n");
        channels = resolved;
    }
    for (const zarbus::Channel& channel : channels)
        std::printf("%s: %s (%s)\n", NetworkName(channel.network), channel.interface.c_str(),
                    stateText(zarbus::InspectInterface(channel.interface)));
    if (resolved.empty()) {
        std::printf("no device: %s\n", absent.c_str());
        return 1;
    }
    std::printf("one device, serial number %d\n", zarbus::SerialNumberOf(resolved));
    return 0;
}
