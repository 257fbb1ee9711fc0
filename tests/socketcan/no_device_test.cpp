// The window with the real-bus library on a machine without the configured
// CAN interfaces: no device is found, a wrong ZARVO_BUS makes the search
// fail, and the window keeps working.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "socketcan/bus_config.h"
#include "tests/socketcan/bus_fixture.h"

namespace {

class NoBusDevice : public BusFormTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::optional<std::string> BusSetting() const override { return std::string(GetParam()); }
};

class BadBusSetting : public NoBusDevice {};

class UnsetBusSetting : public BusFormTest {
protected:
    std::optional<std::string> BusSetting() const override { return std::nullopt; }
};

// Exit status of a child that could not enter a network namespace of its own.
constexpr int NoNamespace = 125;

// Runs body in a forked child inside a network namespace of its own, which
// holds only a loopback interface, whatever this machine has; the child's
// exit status is body's result. As root the namespace needs no more; as
// another user it comes with a user namespace of its own (the child has
// one thread, as that needs).
int InFreshNetworkNamespace(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
            _exit(NoNamespace);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST_P(NoBusDevice, OpenSaysNoDevicesFoundAndTheWindowStaysClosed) {
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"No devices found"});
    // The library's reason in the box's details, as on stderr.
    EXPECT_EQ(boxes.boxes[0].details.rfind("qelzar40 (SocketCAN): no device: ", 0), 0u) << boxes.boxes[0].details;
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
    EXPECT_TRUE(form->cmdOpen->Enabled());
    // The version needs no device.
    form->cmdVersionInfo->Click();
    EXPECT_EQ(form->cmdVersionInfo->Caption(), "14");
}

// An interface that does not exist, one that is not a CAN interface.
INSTANTIATE_TEST_SUITE_P(Absent, NoBusDevice, ::testing::Values("zarvo_absent0", "HSCAN=lo", "can0,zarvo_absent1"));

TEST_P(BadBusSetting, OpenSaysProblemFindingDevices) {
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"Problem finding devices"});
    EXPECT_EQ(boxes.boxes[0].details.rfind("qelzar40 (SocketCAN): ", 0), 0u) << boxes.boxes[0].details;
    EXPECT_NE(boxes.boxes[0].details.find("ZARVO_BUS: "), std::string::npos) << boxes.boxes[0].details;
    EXPECT_EQ(form->lblzarInfo->Caption(), "Port Not Opened");
}

INSTANTIATE_TEST_SUITE_P(Wrong, BadBusSetting, ::testing::Values("J1708=can0", "HSCAN=can0,HSCAN=can1", "FOO=vcan0"));

// With ZARVO_BUS unset the first CAN interface becomes HS CAN; where there
// is none, no device is found. The open runs where the machine's own
// interfaces cannot decide it: in a network namespace of its own.
TEST_F(UnsetBusSetting, WithoutAnyCanInterfaceNoDeviceIsFound) {
    enum { NoDeviceFound = 0, InterfacesSeen = 1, OtherBoxes = 2 };
    const int result = InFreshNetworkNamespace([&] {
        if (!zarbus::CanInterfaces().empty()) return InterfacesSeen;
        return ClickOpen() == std::vector<std::string>{"No devices found"} ? NoDeviceFound : OtherBoxes;
    });
    ASSERT_NE(result, NoNamespace) << "this test needs a network namespace of its own (unshare CLONE_NEWNET, "
                                      "or CLONE_NEWUSER with it): none could be made here";
    EXPECT_EQ(result, NoDeviceFound) << (result == InterfacesSeen ? "a CAN interface was seen in an empty namespace"
                                 : result == OtherBoxes   ? "the open did not say \"No devices found\""
                                                          : "the child did not exit normally");
}
