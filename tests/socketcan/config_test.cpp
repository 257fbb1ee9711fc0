// ZARVO_BUS: which interface carries which CAN network of the real-bus
// device (the list itself is the kit's, tested with it), the serial number
// that names an interface set, and interfaces absent or not CAN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "socketcan/bus_config.h"

using zarbus::Channel;

namespace {

std::vector<Channel> parsed(const std::string& text) {
    std::vector<Channel> channels;
    std::string error;
    EXPECT_TRUE(zarlib::ParseChannelList(text, channels, error)) << text << ": " << error;
    return channels;
}

}  // namespace

TEST(SocketCanConfig, SerialNumberIsStableForTheSameInterfaceSet) {
    const std::int32_t serial = zarbus::SerialNumberOf(parsed("HSCAN=can0,MSCAN=vcan1"));
    EXPECT_EQ(zarbus::SerialNumberOf(parsed("MSCAN=vcan1,HSCAN=can0")), serial);
    EXPECT_EQ(zarbus::SerialNumberOf(parsed("can0,vcan1")), serial);
    const std::string others[] = {"can0", "HSCAN=can0,MSCAN=vcan2", "HSCAN=vcan1,MSCAN=can0", "vcan0"};
    for (const std::string& other : others) {
        const std::int32_t s = zarbus::SerialNumberOf(parsed(other));
        EXPECT_NE(s, serial) << other;
        EXPECT_GE(s, 100000) << other;
        EXPECT_LE(s, 999999) << other;
    }
    EXPECT_EQ(zarbus::FingerprintOf(parsed("can0")), zarbus::FingerprintOf(parsed("HSCAN=can0")));
}

TEST(SocketCanConfig, ConfiguredInterfacesThatAreAbsentOrNotCanMeanNoDevice) {
    std::vector<Channel> channels;
    std::string error, absent;
    ASSERT_TRUE(zarbus::ResolveChannels("HSCAN=zarvo_absent0", channels, error, absent));
    EXPECT_TRUE(channels.empty());
    EXPECT_EQ(absent, "interface zarvo_absent0 does not exist");

    ASSERT_TRUE(zarbus::ResolveChannels("lo", channels, error, absent));
    EXPECT_TRUE(channels.empty());
    EXPECT_EQ(absent, "interface lo is not a CAN interface");

    EXPECT_FALSE(zarbus::ResolveChannels("HSCAN=can0,HSCAN=can1", channels, error, absent));
    EXPECT_EQ(error, "ZARVO_BUS: HSCAN is given twice");

    // A name the kernel cannot have is a configuration fault ("Problem
    // finding devices"), not an interface that is missing.
    absent.clear();
    EXPECT_FALSE(zarbus::ResolveChannels("HSCAN=can\xA0", channels, error, absent));
    EXPECT_EQ(error, "ZARVO_BUS: \"can\\xA0\" is not an interface name");
    EXPECT_EQ(absent, "");

    // Unset: the machine's first CAN interface, or no device without one.
    ASSERT_TRUE(zarbus::ResolveChannels(nullptr, channels, error, absent));
    const std::vector<std::string> present = zarbus::CanInterfaces();
    if (present.empty()) {
        EXPECT_TRUE(channels.empty());
        EXPECT_EQ(absent, "no CAN interface is present and ZARVO_BUS is not set");
    } else {
        EXPECT_EQ(channels, (std::vector<Channel>{{1, present.front()}}));
    }
}
