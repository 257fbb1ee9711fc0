// The kit's list of CAN networks with their interfaces: every form of an
// item, a sentence for each way a list can be wrong, and the kernel's rule
// for an interface name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_common/channel_list.h"

using zarlib::Channel;

TEST(ChannelList, ListsThatParse) {
    struct Case {
        const char* text;
        std::vector<Channel> channels;
    };
    const Case cases[] = {
        {"can0", {{1, "can0"}}},
        {"  can0  ", {{1, "can0"}}},
        {"can0,can1", {{1, "can0"}, {2, "can1"}}},
        {" vcan0 , vcan1 ", {{1, "vcan0"}, {2, "vcan1"}}},
        {"HSCAN=can0,MSCAN=vcan1", {{1, "can0"}, {2, "vcan1"}}},
        // Any order, any letter case, names of every list, identifiers.
        {"mscan=vcan1, HS CAN = can0", {{1, "can0"}, {2, "vcan1"}}},
        {"TESK_HSCAN2=can2,HSCAN3=can3,TESK_MSCAN1=can4", {{42, "can2"}, {43, "can4"}, {44, "can3"}}},
        {"hscan2=can2", {{42, "can2"}}},
        {"4=slcan0,3=can3", {{3, "can3"}, {4, "slcan0"}}},
        {"LSFT CAN=can9", {{4, "can9"}}},
        // Bare names take the CAN networks in the order of the bit-rate list.
        {"a0,a1,a2,a3,a4,a5,a6", {{1, "a0"}, {2, "a1"}, {3, "a2"}, {4, "a3"}, {42, "a4"}, {43, "a6"}, {44, "a5"}}},
        {"HSCAN=abcdefghijklmno", {{1, "abcdefghijklmno"}}},  // 15 bytes, the longest name
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        // What was in the vector before goes, even for an empty list.
        std::vector<Channel> channels{{9, "left"}};
        std::string error = "left";
        EXPECT_TRUE(zarlib::ParseChannelList(c.text, channels, error)) << c.text << ": " << error;
        EXPECT_EQ(channels, c.channels) << c.text;
        EXPECT_EQ(error, "") << c.text;
    }
}

TEST(ChannelList, ListsThatDoNotParseSayWhy) {
    struct Case {
        const char* text;
        const char* said;  // part of the sentence
    };
    const Case cases[] = {
        {"HSCAN=", "is not an interface name"},
        {"=can0", "is not a network name"},
        {"FOO=can0", "\"FOO\" is not a network name"},
        {"J1708=can0", "\"J1708\" is not a CAN network"},
        {"TESK_LIN2=can0", "is not a CAN network"},
        {"DEVICE=can0", "is not a CAN network"},
        {"300=can0", "is not a network name"},
        {"7=can0", "is not a CAN network"},
        {"HSCAN=can0,HSCAN=can1", "HSCAN is given twice"},
        {"HSCAN=can0,1=can1", "HSCAN is given twice"},
        {"can0,can0", "interface can0 is given twice"},
        {"HSCAN=can0,MSCAN=can0", "interface can0 is given twice"},
        {"can0,MSCAN=can1", "cannot be mixed"},
        {"HSCAN=can0,can1", "cannot be mixed"},
        {"HSCAN=abcdefghijklmnop", "is not an interface name"},  // 16 bytes
        {"HSCAN=a/b", "is not an interface name"},
        {"HSCAN=a b", "is not an interface name"},
        {"HSCAN=..", "is not an interface name"},
        // Bytes the kernel takes for white space, whatever the locale: a
        // name it cannot have, not one that is missing.
        {"HSCAN=can\xA0" "0", "\"can\\xA00\" is not an interface name"},
        {"vcan0\xA0", "\"vcan0\\xA0\" is not an interface name"},
        {"HSCAN=a\tb", "\"a\\x09b\" is not an interface name"},
        {"HSCAN=a\vb", "is not an interface name"},
        {"can0,,can1", "an empty item"},
        {"can0,", "an empty item"},
        {"a0,a1,a2,a3,a4,a5,a6,a7", "more interfaces than CAN networks"},
    };
    for (const Case& c : cases) {
        std::vector<Channel> channels{{9, "left"}};
        std::string error;
        EXPECT_FALSE(zarlib::ParseChannelList(c.text, channels, error)) << c.text;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.text << " gave: " << error;
        EXPECT_TRUE(channels.empty() || channels.front().interface != "left") << c.text;
    }
}

// The kernel's rule for an interface name, on its own (a library checks a
// name with it before it asks the kernel about it).
TEST(ChannelList, InterfaceNamesAreThoseTheKernelCanHave) {
    using namespace std::string_literals;
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"can0", true}, {"abcdefghijklmno", true}, {"a.b-c_d", true}, {"...", true},
        {"", false}, {"abcdefghijklmnop", false}, {".", false}, {"..", false},
        {"a:b", false}, {"a/b", false}, {"a b", false}, {"a\tb", false}, {"\r", false},
        {"a\0b"s, false}, {"a\xA0"s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(zarlib::IsInterfaceName(c.name), c.valid) << c.name;
}
