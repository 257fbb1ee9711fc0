// The real-bus device library on real SocketCAN interfaces, through the
// window: vcan0 and vcan1, the emulated SJA1000 cards can0 and can1 (8 MHz
// controller clock, one bus), and slcan on a pseudo-terminal with the
// stand-in adapter of tests/vm/. Needs CAN in the kernel and CAP_NET_ADMIN:
// it runs inside the test VM (tests/vm/run-bus-tests), never on the host.
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <QPixmap>
#include <QWidget>

#include "socketcan/bus_config.h"
#include "socketcan/can_netlink.h"
#include "socketcan/timing_mapping.h"
#include "tests/socketcan/bus_fixture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a shell command; true if it succeeded.
bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string shOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls until the condition holds, at most `seconds`: software emulation is
// slow, and slower still on a small loaded machine, so the deadline only
// catches a hang. The condition's last value.
bool eventually(const std::function<bool()>& condition, double seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program started in the background with `sh -c "exec COMMAND"`, ended by
// its own pid.
class Background {
public:
    explicit Background(const std::string& command) {
        const std::string line = "exec " + command;
        const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    }
    ~Background() { Stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A fresh directory for the files of one test.
std::string scratchDirectory() {
    char path[] = "/tmp/zarvo_bus.XXXXXX";
    return mkdtemp(path) ? path : "/tmp";
}

// A line of the receive list without its number and time stamp.
std::string body(const std::string& line) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    return second == std::string::npos ? line : line.substr(second + 1);
}
double stampOf(const std::string& line) {
    const std::size_t first = line.find(' ');
    return std::stod(line.substr(first + 1));
}

// The window with the real-bus library on the interfaces of ZARVO_BUS.
class RealBus : public BusFormTest {
protected:
    std::optional<std::string> BusSetting() const override { return bus; }

    void Open() {
        ASSERT_EQ(ClickOpen(), std::vector<std::string>{"Port Opened OK!"});
        ASSERT_EQ(form->lblzarInfo->Caption().rfind("QuibCAN 3 SN ", 0), 0u) << form->lblzarInfo->Caption();
        handle = FormState::deviceHandle(*form);
        boxes.boxes.clear();
    }
    // Records waiting in the library's queue.
    int Queued() const {
        // Looked up each time: every form loads the library anew, maybe elsewhere.
        const auto queued = reinterpret_cast<std::int32_t (*)(std::int32_t)>(
            GetProcAddress(libraryModule, "zarlibQueuedCount"));
        return queued ? queued(handle) : -1;
    }
    // Waits until `count` records wait, then reads them into the list.
    std::vector<std::string> ReadWhenQueued(int count) {
        EXPECT_TRUE(eventually([&] { return Queued() >= count; })) << Queued() << " of " << count << " arrived";
        form->cmdGetMessages->Click();
        return Lines(form->lstMessages);
    }
    std::vector<std::string> ErrorLines() {
        form->cmdReadErrors->Click();
        return Lines(form->lstErrors);
    }
    // Reads until the read reports at least `count` errors, then lists them.
    // The reader thread takes error frames and socket errors from the
    // kernel in its own time: a frame injected on one interface may be
    // counted before one injected earlier on another.
    std::vector<std::string> ErrorsWhenReported(int count = 1) {
        EXPECT_TRUE(eventually([&] {
            form->cmdGetMessages->Click();
            const std::string caption = form->lblErrorStatus->Caption();
            const std::string prefix = "Errors : ";
            return caption.rfind(prefix, 0) == 0 && std::stoi(caption.substr(prefix.size())) >= count;
        })) << form->lblErrorStatus->Caption() << ", " << count << " expected";
        return ErrorLines();
    }
    // Sends each frame with cansend and waits until the library queued it
    // before the next: the reader drains the interfaces one after the
    // other, so frames on two interfaces keep the order they were sent in
    // only if each is taken before the next is sent.
    void SendInOrder(const std::vector<std::string>& sends) {
        const int before = Queued();
        for (std::size_t i = 0; i < sends.size(); ++i) {
            ASSERT_TRUE(sh("cansend " + sends[i])) << sends[i];
            const int want = before + static_cast<int>(i) + 1;
            ASSERT_TRUE(eventually([&] { return Queued() >= want; })) << sends[i] << " was not received";
        }
    }
    void SelectTransmitNetwork(const std::string& text) {
        for (int i = 0; i < form->lstTxNetwork->Items().Count(); ++i)
            if (form->lstTxNetwork->Items().Strings(i) == text) form->lstTxNetwork->SetItemIndex(i);
        ASSERT_EQ(form->lstTxNetwork->Text(), text);
    }
    void TypeFrame(const std::string& id, bool extended, std::vector<std::string> data) {
        form->txtArbID->SetText(id);
        form->chkXtdID->SetChecked(extended);
        form->chkRtm->SetChecked(false);
        form->lstDataBytesCount->SetItemIndex(static_cast<int>(data.size()));
        TEdit* bytes[] = {form->txtTxB1, form->txtTxB2, form->txtTxB3, form->txtTxB4,
                          form->txtTxB5, form->txtTxB6, form->txtTxB7, form->txtTxB8};
        for (std::size_t i = 0; i < 8; ++i) bytes[i]->SetText(i < data.size() ? data[i] : "");
    }
    void SetQuickRate(const std::string& network, const std::string& rate) {
        for (int i = 0; i < form->lstNetworkBaudRate->Items().Count(); ++i)
            if (form->lstNetworkBaudRate->Items().Strings(i) == network) form->lstNetworkBaudRate->SetItemIndex(i);
        ASSERT_EQ(form->lstNetworkBaudRate->Text(), network);
        form->lstBaudRateToUse->SetText(rate);
        boxes.boxes.clear();
        form->cmdSetBitRate->Click();
    }
    static std::string Details(const std::string& interface) {
        return shOutput("ip -details link show " + interface);
    }

    std::string bus = "HSCAN=vcan0,MSCAN=vcan1";
    std::int32_t handle = 0;
};

}  // namespace

// --- receiving -----------------------------------------------------------------------

TEST_F(RealBus, FramesSentWithCansendAppearInTheListWithNetworkIdentifierFlagsAndData) {
    Open();
    SendInOrder({"vcan0 123#1122334455667788", "vcan0 18DAF110#0102", "vcan0 7DF#R", "vcan1 321#AA", "vcan0 000#"});
    const std::vector<std::string> lines = ReadWhenQueued(5);
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 5");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "Errors : 0");
    ASSERT_EQ(lines.size(), 5u);
    // Newest first.
    const std::vector<std::string> expected = {
        "HS CAN Arb ID : 0x00 DLC: 0 ",
        "MS CAN Arb ID : 0x321 DLC: 1  AA",
        "HS CAN Arb ID : 0x7DF DLC: 0 Remote Frame",
        "HS CAN Arb ID : 0x18DAF110 Xtd DLC: 2  01 02",
        "HS CAN Arb ID : 0x123 DLC: 8  11 22 33 44 55 66 77 88",
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(body(lines[i]), expected[i]) << lines[i];
        EXPECT_EQ(lines[i].rfind(std::to_string(5 - i) + " ", 0), 0u) << lines[i];
    }
    // Device time from 0 at the open, rising in the order sent.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_GE(stampOf(lines[i]), stampOf(lines[i + 1]));
    EXPECT_GE(stampOf(lines.back()), 0.0);
    EXPECT_LT(stampOf(lines.front()), 600.0);  // seconds since the open, not since 1970

    // The wait sees the next frame; the read after it delivers it. (The
    // frame is taken into the queue first: the window's wait is 5 s.)
    ASSERT_TRUE(sh("cansend vcan1 555#01"));
    ASSERT_TRUE(eventually([&] { return Queued() >= 1; }));
    form->cmdWaitForMessageWithTimeOut->Click();
    EXPECT_EQ(form->lblWaitForRxMessageWithTimeOutResult->Caption(), "Message received");
    EXPECT_EQ(ReadWhenQueued(0).size(), 1u);
    form->cmdWaitForMessageWithTimeOut->Click();  // nothing comes: the 5 s time-out
    EXPECT_EQ(form->lblWaitForRxMessageWithTimeOutResult->Caption(), "Message Not received");
}

TEST_F(RealBus, AnInjectedErrorFrameAppearsInTheErrorQueue) {
    Open();
    ASSERT_TRUE(sh("cansend vcan0 20000040#0000000000000000"));   // bus off
    ASSERT_TRUE(sh("cansend vcan1 20000024#0010000000000000"));   // no ACK; controller: receive passive
    const std::vector<std::string> errors = ErrorsWhenReported(3);
    EXPECT_EQ(errors, (std::vector<std::string>{"Description = HS CAN: bus off\r\n",
                                                "Description = MS CAN: error passive\r\n",
                                                "Description = MS CAN: no acknowledge\r\n"}));
    // Error frames are no messages, and the queue is empty once read.
    EXPECT_EQ(Queued(), 0);
    EXPECT_TRUE(ErrorLines().empty());
}

// The window on vcan0 and vcan1 with traffic from cansend, one frame of its
// own and an injected bus off; saved as window-real-bus.png into
// ZARVO_VM_OUT when the run gives one (tests/vm/run-bus-tests does).
TEST_F(RealBus, WindowShowsTheBusTraffic) {
    Open();
    form->Show();
    form->cmdVersionInfo->Click();
    // The bus off goes on vcan0 before a frame that is waited for there, so
    // that it is counted once the frames are in.
    ASSERT_TRUE(sh("cansend vcan0 20000040#0000000000000000"));
    SendInOrder({"vcan0 7DF#0201050000000000", "vcan0 7E8#0341057B00000000", "vcan0 18DAF110#0322F19000000000",
                 "vcan1 3B1#02000127", "vcan0 123#R", "vcan1 18FEF100#FFFF3C1200FFFFFF"});
    SelectTransmitNetwork("HSCAN");
    TypeFrame("7E0", false, {"02", "10", "03"});
    form->cmdTransmit->Click();
    const std::vector<std::string> lines = ReadWhenQueued(7);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(body(lines[0]), "Transmit HS CAN Arb ID : 0x7E0 DLC: 3  02 10 03");
    EXPECT_EQ(body(lines[6]), "HS CAN Arb ID : 0x7DF DLC: 8  02 01 05 00 00 00 00 00");
    EXPECT_EQ(form->lblErrorStatus->Caption(), "Errors : 1");
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Description = HS CAN: bus off\r\n"});
    Application->ProcessMessages();
    if (const char* out = std::getenv("ZARVO_VM_OUT")) {
        const std::string path = std::string(out) + "/window-real-bus.png";
        EXPECT_TRUE(form->Widget()->grab().save(QString::fromStdString(path))) << path;
    }
}

// ZARVO_BUS unset: the machine's first CAN interface is HS CAN (in the VM
// can0, the first SJA1000 card, registered before vcan0).
class DefaultBus : public RealBus {
protected:
    std::optional<std::string> BusSetting() const override { return std::nullopt; }
};

TEST_F(DefaultBus, TheFirstCanInterfaceIsHsCan) {
    const std::vector<std::string> present = zarbus::CanInterfaces();
    ASSERT_FALSE(present.empty());
    EXPECT_EQ(present.front(), "can0");
    Open();
    EXPECT_EQ(form->lblzarInfo->Caption(),
              "QuibCAN 3 SN " + std::to_string(zarbus::SerialNumberOf({{NETID_HSCAN, present.front()}})));
}

// --- transmitting --------------------------------------------------------------------

TEST_F(RealBus, TransmitAppearsInCandumpByteForByteAndComesBackMarkedTransmitted) {
    Open();
    const std::string dir = scratchDirectory();
    struct Case {
        std::string id;
        bool extended;
        std::vector<std::string> data;
        std::string dumped;  // candump -L
        std::string listed;  // the receive list, without number and stamp
    };
    const Case cases[] = {
        {"18DAF110", true, {"1", "2", "3", "4", "5", "6", "7", "1FF"}, "vcan0 18DAF110#01020304050607FF",
         "Transmit HS CAN Arb ID : 0x18DAF110 Xtd DLC: 8  01 02 03 04 05 06 07 FF"},
        {"7DF", false, {"02", "01", "0"}, "vcan0 7DF#020100", "Transmit HS CAN Arb ID : 0x7DF DLC: 3  02 01 00"},
        {"1", true, {}, "vcan0 00000001#", "Transmit HS CAN Arb ID : 0x01 Xtd DLC: 0 "},
    };
    SelectTransmitNetwork("HSCAN");
    for (const Case& c : cases) {
        TypeFrame(c.id, c.extended, c.data);
        const std::string dump = dir + "/dump";
        // candump may not listen yet at the first click: click until it saw one.
        Background candump("candump -L -n 1 vcan0 > " + dump);
        int sent = 0;
        EXPECT_TRUE(eventually([&] {
            form->cmdTransmit->Click();
            ++sent;
            return !candump.Running();
        }));
        const std::string dumped = fileText(dump);
        EXPECT_NE(dumped.find(") " + c.dumped + "\n"), std::string::npos) << dumped;
        EXPECT_EQ(form->lblStatus->Caption().find("Problem"), std::string::npos);
        const std::vector<std::string> lines = ReadWhenQueued(sent);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(sent));
        for (const std::string& line : lines) EXPECT_EQ(body(line), c.listed) << line;
    }
}

TEST_F(RealBus, TransmitsThatCannotGoOutFailWithTheirReason) {
    Open();
    SelectTransmitNetwork("HSCAN");
    TypeFrame("800", false, {"1"});  // 12 bits without Xtd
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    TypeFrame("20000000", true, {"1"});  // 30 bits
    form->cmdTransmit->Click();
    SelectTransmitNetwork("SWCAN");  // no interface configured
    TypeFrame("100", false, {"1"});
    form->cmdTransmit->Click();
    SelectTransmitNetwork("J1708");  // header form: no CAN interface
    form->cmdTransmit->Click();
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"Description = HS CAN: identifier too wide\r\n",
                                                      "Description = HS CAN: identifier too wide\r\n",
                                                      "Description = SW CAN: no interface\r\n",
                                                      "Description = J1708: no interface\r\n"}));
    // Nothing reached the bus.
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 0");
}

// --- hostile interfaces ----------------------------------------------------------------

class VanishingBus : public RealBus {
protected:
    void SetUp() override {
        sh("ip link del dev zvcan0 2>/dev/null");
        ASSERT_TRUE(sh("ip link add dev zvcan0 type vcan && ip link set zvcan0 up"));
        bus = "zvcan0";
        RealBus::SetUp();
    }
    void TearDown() override {
        RealBus::TearDown();
        sh("ip link del dev zvcan0 2>/dev/null");
    }
};

TEST_F(VanishingBus, AnInterfaceDownWhileOpenFailsTheSendAndSaysWhy) {
    Open();
    SelectTransmitNetwork("HSCAN");
    TypeFrame("123", false, {"1"});
    ASSERT_TRUE(sh("ip link set zvcan0 down"));
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    const std::vector<std::string> errors = ErrorsWhenReported();
    EXPECT_FALSE(errors.empty());
    for (const std::string& e : errors) EXPECT_EQ(e, "Description = HS CAN: interface down\r\n");
    // Up again: the same device sends and receives.
    ASSERT_TRUE(sh("ip link set zvcan0 up"));
    form->lblStatus->SetCaption("");
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "");
    ASSERT_TRUE(sh("cansend zvcan0 456#02"));
    const std::vector<std::string> lines = ReadWhenQueued(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(body(lines[0]), "HS CAN Arb ID : 0x456 DLC: 1  02");
    EXPECT_EQ(body(lines[1]), "Transmit HS CAN Arb ID : 0x123 DLC: 1  01");

    // A device opened on an interface that is down says so at once.
    form->cmdClose->Click();
    ASSERT_TRUE(sh("ip link set zvcan0 down"));
    Open();
    EXPECT_EQ(ErrorsWhenReported(), std::vector<std::string>{"Description = HS CAN: interface down\r\n"});
}

TEST_F(VanishingBus, AnInterfaceDeletedWhileOpenFailsCleanlyAndTheWindowGoesOn) {
    Open();
    SelectTransmitNetwork("HSCAN");
    TypeFrame("123", false, {"1"});
    ASSERT_TRUE(sh("ip link del dev zvcan0"));
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    // Deleting takes the interface down first; the send found it gone.
    const std::vector<std::string> errors = ErrorsWhenReported();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Description = HS CAN: interface removed\r\n"), errors.end());
    for (const std::string& e : errors)
        EXPECT_TRUE(e == "Description = HS CAN: interface removed\r\n" || e == "Description = HS CAN: interface down\r\n")
            << e;
    // Reads, bit rates and settings fail or find nothing; nothing crashes.
    form->cmdGetMessages->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Messages Read: 0");
    SetQuickRate("HSCAN", "500000");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem Setting Bit Rate"});
    boxes.boxes.clear();
    form->cmd3GGetSettings->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem reading QCAN3 configuration"});
    boxes.boxes.clear();
    form->cmdClose->Click();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(ClickOpen(), std::vector<std::string>{"No devices found"});
}

// --- bit rates -------------------------------------------------------------------------

TEST_F(RealBus, VcanRefusesABitRateWithTheFailureText) {
    Open();
    SetQuickRate("HSCAN", "500000");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem Setting Bit Rate"});
    SetQuickRate("SWCAN", "500000");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem Setting Bit Rate"});
    boxes.boxes.clear();
    form->cmd3GGetSettings->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem reading QCAN3 configuration"});
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"Description = HS CAN: no bit rate\r\n",
                                                      "Description = SW CAN: no interface\r\n",
                                                      "Description = HS CAN: no bit timing\r\n"}));
    // vcan0 was left as it was: up, and carrying frames.
    EXPECT_NE(Details("vcan0").find(",UP"), std::string::npos);
    ASSERT_TRUE(sh("cansend vcan0 111#11"));
    EXPECT_EQ(ReadWhenQueued(1).size(), 1u);
}

class SlcanBus : public RealBus {
protected:
    void SetUp() override {
        dir = scratchDirectory();
        const char* standin = std::getenv("ZARVO_SLCAN_STANDIN");
        const std::string script = standin ? standin : ZARVO_SOURCE_DIR "/tests/vm/slcan_standin.py";
        adapter = std::make_unique<Background>("python3 " + script + " --record " + dir + "/rec --tty-file " + dir +
                                               "/tty --state-file " + dir + "/state > /dev/null");
        ASSERT_TRUE(eventually([&] { return !fileText(dir + "/tty").empty(); })) << "the stand-in did not start";
        std::string tty = fileText(dir + "/tty");
        tty.erase(tty.find_last_not_of("\n") + 1);
        sh("ip link del dev zslcan0 2>/dev/null");
        slcand = std::make_unique<Background>("slcand -F " + tty + " zslcan0");
        ASSERT_TRUE(eventually([] { return sh("ip link show zslcan0 > /dev/null 2>&1"); })) << "no zslcan0";
        ASSERT_TRUE(sh("ip link set zslcan0 type can bitrate 250000 && ip link set zslcan0 up"));
        ASSERT_TRUE(eventually([&] { return Recorded().find("O\r") != std::string::npos; }));
        bus = "HSCAN=zslcan0";
        RealBus::SetUp();
    }
    void TearDown() override {
        RealBus::TearDown();
        slcand.reset();
        adapter.reset();
        sh("ip link del dev zslcan0 2>/dev/null");
    }
    std::string Recorded() const { return fileText(dir + "/rec"); }

    std::string dir;
    std::unique_ptr<Background> adapter;
    std::unique_ptr<Background> slcand;
};

TEST_F(SlcanBus, QuickBitRateReachesTheAdapterAsItsSCommand) {
    Open();
    const std::size_t before = Recorded().size();
    SetQuickRate("HSCAN", "500000");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Bit Rate Set"});
    // Down, rate, up: the driver closes the channel, sends the rate's
    // command and opens it again.
    ASSERT_TRUE(eventually([&] { return Recorded().find("O\r", before) != std::string::npos; }));
    EXPECT_EQ(Recorded().substr(before), "C\rC\rS6\rO\r");
    EXPECT_NE(Details("zslcan0").find("bitrate 500000"), std::string::npos);

    // A rate the adapter has no command for: refused, the interface as it was.
    SetQuickRate("HSCAN", "40000");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem Setting Bit Rate"});
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"Description = HS CAN: bit timing refused\r\n"});
    const std::string details = Details("zslcan0");
    EXPECT_NE(details.find("bitrate 500000"), std::string::npos) << details;
    EXPECT_NE(details.find(",UP"), std::string::npos) << details;

    // Frames go out through the adapter as before.
    SelectTransmitNetwork("HSCAN");
    TypeFrame("7DF", false, {"02", "01", "00"});
    form->cmdTransmit->Click();
    EXPECT_TRUE(eventually([&] { return Recorded().find("t7DF3020100\r") != std::string::npos; }));
}

TEST_F(SlcanBus, AFullTransmitQueueFailsTheSendAndTheWindowGoesOn) {
    Open();
    adapter->Signal(SIGUSR1);  // the adapter stops reading its terminal
    ASSERT_TRUE(eventually([&] { return fileText(dir + "/state") == "paused\n"; })) << "the stand-in did not pause";
    // Fill the terminal and the driver's queue through the library itself,
    // then once more through the window.
    DeviceMessage frame{};
    frame.ArbitrationId = 0x123;
    frame.DataLength = 8;
    int sent = 0;
    while (sent < 100000 && qelzarTxMessages(handle, &frame, NETID_HSCAN, 1)) ++sent;
    ASSERT_LT(sent, 100000) << "the queue never filled";
    SelectTransmitNetwork("HSCAN");
    TypeFrame("124", false, {"1"});
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption(), "Problem Transmitting Message");
    const std::vector<std::string> errors = ErrorLines();
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& e : errors) EXPECT_EQ(e, "Description = HS CAN: transmit queue full\r\n");
    // The adapter reads again: the queue drains and sends work.
    adapter->Signal(SIGUSR2);
    form->lblStatus->SetCaption("");
    EXPECT_TRUE(eventually([&] {
        form->lblStatus->SetCaption("");
        form->cmdTransmit->Click();
        return form->lblStatus->Caption().empty();
    }));
    EXPECT_TRUE(eventually([&] { return Recorded().find("t1241") != std::string::npos; }));
}

// --- fixed bit timing on the SJA1000 cards -------------------------------------------

class SjaBus : public RealBus {
protected:
    void SetUp() override {
        ASSERT_TRUE(sh("ip link set can0 down && ip link set can1 down"));
        ASSERT_TRUE(sh("ip link set can0 type can bitrate 125000 && ip link set can1 type can bitrate 125000"));
        ASSERT_TRUE(sh("ip link set can0 up && ip link set can1 up"));
        bus = "HSCAN=can0,MSCAN=can1";
        RealBus::SetUp();
    }
    void TearDown() override {
        RealBus::TearDown();
        sh("ip link set can0 down; ip link set can1 down");
    }
};

TEST_F(SjaBus, ThirdGenerationGetAndSetRoundTripFixedTiming) {
    Open();
    EXPECT_EQ(form->tccHardwareSelect->ActivePageIndex(), 1);
    form->cmd3GGetSettings->Click();
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    // 125000 on the 8 MHz clock, as the kernel chose it: 16 quanta of 500 ns.
    EXPECT_EQ(TimingBoxTexts(), (std::vector<std::string>{"7", "2", "6", "1", "4"}));

    struct Case {
        std::vector<std::string> typed;  // seg1, seg2, prop, sync, brp
        const char* kernel;              // ip -details
        const char* bitrate;
    };
    const Case cases[] = {
        {{"7", "2", "6", "1", "1"}, "tq 125 prop-seg 6 phase-seg1 7 phase-seg2 2 sjw 1", "bitrate 500000 "},
        {{"8", "6", "1", "2", "2"}, "tq 250 prop-seg 1 phase-seg1 8 phase-seg2 6 sjw 2", "bitrate 250000 "},
        {{"4", "3", "4", "1", "5"}, "tq 625 prop-seg 4 phase-seg1 4 phase-seg2 3 sjw 1", "bitrate 133333 "},
    };
    for (const Case& c : cases) {
        TypeIntoTimingBoxes(c.typed[0], c.typed[1], c.typed[2], c.typed[3], c.typed[4]);
        boxes.boxes.clear();
        form->cmd3GSetSettings->Click();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Settings Sent to device"});
        const std::string details = Details("can0");
        EXPECT_NE(details.find(c.kernel), std::string::npos) << details;
        EXPECT_NE(details.find(c.bitrate), std::string::npos) << details;
        EXPECT_NE(details.find(",UP"), std::string::npos) << "can0 is up again";
        TypeIntoTimingBoxes("", "", "", "", "");
        boxes.boxes.clear();
        form->cmd3GGetSettings->Click();
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_EQ(TimingBoxTexts(), c.typed);
    }

    // Outside the controller's range (phase segment 2 at most 8, BRP at
    // most 64): refused, the timing as it was.
    const std::vector<std::string> outside[] = {{"7", "9", "6", "1", "1"}, {"7", "2", "6", "1", "65"},
                                                {"7", "2", "6", "1", "0"}};
    for (const auto& typed : outside) {
        TypeIntoTimingBoxes(typed[0], typed[1], typed[2], typed[3], typed[4]);
        boxes.boxes.clear();
        form->cmd3GSetSettings->Click();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Problem Sending Qcan3 configuration"}) << typed[1];
        EXPECT_NE(Details("can0").find("tq 625 prop-seg 4 phase-seg1 4 phase-seg2 3 sjw 1"), std::string::npos);
    }
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"Description = HS CAN: bit timing refused\r\n",
                                                      "Description = HS CAN: bit timing refused\r\n",
                                                      "Description = HS CAN: invalid bit timing\r\n"}));
}

TEST_F(SjaBus, ClassicBlockCarriesTheTimingAsCnfRegistersAndFramesCrossTheCards) {
    Open();
    // Set HS CAN 500K: 01 B8 05, 16 quanta of 125 ns.
    form->cmdSet500K->Click();
    form->cmdSendHSCanInformation->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Configuration Successfull"});
    EXPECT_NE(Details("can0").find("tq 125 prop-seg 1 phase-seg1 8 phase-seg2 6 sjw 1"), std::string::npos);
    EXPECT_NE(Details("can0").find("bitrate 500000 "), std::string::npos);
    boxes.boxes.clear();
    form->cmdGetConfig->Click();
    const std::vector<std::string> block = Lines(form->lstConfigInformation);
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(block[520], "Byte Number-520 Byte Data-05");
    EXPECT_EQ(block[521], "Byte Number-521 Byte Data-B8");
    EXPECT_EQ(block[522], "Byte Number-522 Byte Data-01");

    // MS CAN at the same rate: a frame sent on HS CAN comes back marked
    // transmitted there and arrives on MS CAN.
    SetQuickRate("MSCAN", "500000");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Bit Rate Set"});
    SelectTransmitNetwork("HSCAN");
    TypeFrame("12345678", true, {"1", "2", "3", "4", "5", "6", "7", "8"});
    form->cmdTransmit->Click();
    EXPECT_EQ(form->lblStatus->Caption().find("Problem"), std::string::npos);
    std::vector<std::string> lines = ReadWhenQueued(2);
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> bodies = {body(lines[0]), body(lines[1])};
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{"MS CAN Arb ID : 0x12345678 Xtd DLC: 8  01 02 03 04 05 06 07 08",
                                                "Transmit HS CAN Arb ID : 0x12345678 Xtd DLC: 8  01 02 03 04 05 06 07 08"}));

    // The 250K registers: down, set, up again.
    boxes.boxes.clear();
    form->cmdSet250K->Click();
    form->cmdSendHSCanInformation->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Configuration Successfull"});
    const std::string details = Details("can0");
    EXPECT_NE(details.find("bitrate 250000 "), std::string::npos) << details;
    EXPECT_NE(details.find(",UP"), std::string::npos) << details;
    const std::vector<std::string> errors = ErrorLines();  // our own downs and ups are no error
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Triple sampling (CNF2's SAM bit) goes to the SJA1000 card, which can
// sample three times, in the request that sets the timing; ReadLink and ip
// read it back, the plain timing change leaves it as it is, and it goes off
// again. While the interface is up the kernel takes no change of it.
TEST_F(SjaBus, TripleSamplingGoesWithTheTimingAndReadsBack) {
    const int can0 = static_cast<int>(if_nametoindex("can0"));
    ASSERT_GT(can0, 0);
    const std::optional<can_bittiming> timing = zarbus::FixedTimingOfCnf({0x01, 0xF8, 0x05});  // 500K, SAM
    ASSERT_TRUE(timing);
    ASSERT_TRUE(zarbus::TripleSamplingOfCnf({0x01, 0xF8, 0x05}));
    EXPECT_EQ(zarbus::SetBitTiming(can0, *timing, true), EBUSY);  // can0 is up

    ASSERT_TRUE(sh("ip link set can0 down"));
    zarbus::LinkInfo info;
    ASSERT_EQ(zarbus::ReadLink(can0, info), 0);
    EXPECT_TRUE(zarbus::MaySupportMode(info, CAN_CTRLMODE_3_SAMPLES));
    EXPECT_FALSE(info.controlMode & CAN_CTRLMODE_3_SAMPLES);

    ASSERT_EQ(zarbus::SetBitTiming(can0, *timing, true), 0);
    ASSERT_EQ(zarbus::ReadLink(can0, info), 0);
    EXPECT_TRUE(info.hasControlMode);
    EXPECT_TRUE(info.controlMode & CAN_CTRLMODE_3_SAMPLES);
    ASSERT_TRUE(info.hasBitTiming);
    const std::optional<zarlib::CnfRegisters> back =
        zarbus::CnfOfKernel(info.bitTiming, (info.controlMode & CAN_CTRLMODE_3_SAMPLES) != 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cnf2, 0xF8);
    EXPECT_NE(Details("can0").find("TRIPLE-SAMPLING"), std::string::npos) << Details("can0");

    ASSERT_EQ(zarbus::SetBitTiming(can0, *timing), 0);
    ASSERT_EQ(zarbus::ReadLink(can0, info), 0);
    EXPECT_TRUE(info.controlMode & CAN_CTRLMODE_3_SAMPLES);

    ASSERT_EQ(zarbus::SetBitTiming(can0, *timing, false), 0);
    ASSERT_EQ(zarbus::ReadLink(can0, info), 0);
    EXPECT_FALSE(info.controlMode & CAN_CTRLMODE_3_SAMPLES);
    EXPECT_EQ(Details("can0").find("TRIPLE-SAMPLING"), std::string::npos) << Details("can0");
}

// The same through the window: CNF2's SAM bit in the classic block turns
// triple sampling on with the timing, reads back in the block, and a clear
// SAM turns it off again.
TEST_F(SjaBus, TheClassicBlocksSamBitTurnsTripleSamplingOnAndOff) {
    Open();
    form->cmdSet500K->Click();
    form->txtCNF2->SetText("F8");
    form->cmdSendHSCanInformation->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Configuration Successfull"});
    EXPECT_NE(Details("can0").find("TRIPLE-SAMPLING"), std::string::npos) << Details("can0");
    form->cmdGetConfig->Click();
    const std::vector<std::string> block = Lines(form->lstConfigInformation);
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(block[521], "Byte Number-521 Byte Data-F8");

    boxes.boxes.clear();
    form->cmdSet500K->Click();
    form->cmdSendHSCanInformation->Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Configuration Successfull"});
    EXPECT_EQ(Details("can0").find("TRIPLE-SAMPLING"), std::string::npos) << Details("can0");
    EXPECT_TRUE(ErrorLines().empty());
}
