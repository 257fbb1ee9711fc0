#include "tests/form_fixture.h"

#include <unistd.h>

#include <cstring>

SimulatorControl::SimulatorControl(HMODULE module) : module_(module) {
    if (!module_) return;
    reset_ = Resolve<ZarsimResetFn>("zarsimReset");
    setDevices_ = Resolve<ZarsimSetDevicesFn>("zarsimSetDevices");
    queue_ = Resolve<ZarsimQueueMessageFn>("zarsimQueueMessage");
    force_ = Resolve<ZarsimForceResultFn>("zarsimForceResult");
    count_ = Resolve<ZarsimCallCountFn>("zarsimCallCount");
    name_ = Resolve<ZarsimCallNameFn>("zarsimCallName");
    args_ = Resolve<ZarsimCallArgsFn>("zarsimCallArgs");
    data_ = Resolve<ZarsimCallDataFn>("zarsimCallData");
    clear_ = Resolve<ZarsimClearCallLogFn>("zarsimClearCallLog");
    setCallLogging_ = Resolve<ZarsimSetCallLoggingFn>("zarsimSetCallLogging");
    queueError_ = Resolve<ZarsimQueueErrorFn>("zarsimQueueError");
    setTraffic_ = Resolve<ZarsimSetTrafficFn>("zarsimSetTraffic");
    setClock_ = Resolve<ZarsimSetClockFn>("zarsimSetClock");
    advanceClock_ = Resolve<ZarsimAdvanceClockFn>("zarsimAdvanceClock");
    useRealClock_ = Resolve<ZarsimUseRealClockFn>("zarsimUseRealClock");
    deviceTime_ = Resolve<ZarsimDeviceTimeFn>("zarsimDeviceTime");
    setWaitLimit_ = Resolve<ZarsimSetWaitLimitFn>("zarsimSetWaitLimit");
    configBlock_ = Resolve<ZarsimGetConfigBlockFn>("zarsimGetConfigBlock");
    setConfigByteCount_ = Resolve<ZarsimSetConfigByteCountFn>("zarsimSetConfigByteCount");
    settings_ = Resolve<ZarsimGetSettingsFn>("zarsimGetSettings");
    bitRate_ = Resolve<ZarsimGetBitRateFn>("zarsimGetBitRate");
    setFlood_ = Resolve<ZarsimSetFloodFn>("zarsimSetFlood");
    setQueueCapacity_ = Resolve<ZarsimSetQueueCapacityFn>("zarsimSetQueueCapacity");
    queued_ = Resolve<ZarsimQueuedCountFn>("zarsimQueuedCount");
    received_ = Resolve<ZarsimReceivedCountFn>("zarsimReceivedCount");
    dropped_ = Resolve<ZarsimDroppedCountFn>("zarsimDroppedCount");
    setHostile_ = Resolve<ZarsimSetHostileFn>("zarsimSetHostile");
    hostile_ = Resolve<ZarsimHostileFn>("zarsimHostile");
}

std::vector<std::uint8_t> SimulatorControl::ConfigBlock(std::int32_t deviceIndex) const {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max(0, configBlock_(deviceIndex, nullptr, 0))));
    configBlock_(deviceIndex, block.data(), static_cast<std::int32_t>(block.size()));
    return block;
}

std::vector<std::uint8_t> SimulatorControl::Settings(std::int32_t deviceIndex) const {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(0, settings_(deviceIndex, nullptr, 0))));
    settings_(deviceIndex, record.data(), static_cast<std::int32_t>(record.size()));
    return record;
}

void SimulatorControl::SetDevices(const std::vector<std::pair<std::int32_t, std::int32_t>>& devices) {
    std::vector<std::int32_t> types, serials;
    for (const auto& [type, serial] : devices) {
        types.push_back(type);
        serials.push_back(serial);
    }
    setDevices_(types.data(), serials.data(), static_cast<std::int32_t>(devices.size()));
}

std::vector<SimCall> SimulatorControl::Calls() const {
    std::vector<SimCall> calls;
    const std::int32_t n = count_();
    for (std::int32_t i = 0; i < n; ++i) {
        SimCall call;
        char name[128];
        name_(i, name, sizeof name);
        call.name = name;
        call.args.resize(static_cast<std::size_t>(std::max(0, args_(i, nullptr, 0))));
        args_(i, call.args.data(), static_cast<std::int32_t>(call.args.size()));
        call.data.resize(static_cast<std::size_t>(std::max(0, data_(i, nullptr, 0))));
        data_(i, call.data.data(), static_cast<std::int32_t>(call.data.size()));
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<SimCall> SimulatorControl::Calls(const std::string& entryPoint) const {
    std::vector<SimCall> calls;
    for (auto& call : Calls())
        if (call.name == entryPoint) calls.push_back(std::move(call));
    return calls;
}

std::vector<std::string> SimulatorControl::CallNames() const {
    std::vector<std::string> names;
    for (const auto& call : Calls()) names.push_back(call.name);
    return names;
}

void FormTest::SetUp() {
    previousPresenter = Application->SetMessageBoxPresenter(&boxes);
    Application->CreateForm(form);
    sim = std::make_unique<SimulatorControl>(libraryModule);
    startupBoxes = boxes.boxes;
    ASSERT_TRUE(sim->Loaded()) << "the simulated device library did not load";
    startupCalls = sim->CallNames();
    sim->Reset();
    boxes.boxes.clear();
}

void FormTest::TearDown() {
    DestroyForm();
    Application->SetMessageBoxPresenter(previousPresenter);
}

void FormTest::DestroyForm() {
    if (!form) return;
    Application->DestroyForms();
    form = nullptr;
}

void FormTest::OpenDevice() {
    form->cmdOpen->Click();
    ASSERT_FALSE(boxes.boxes.empty());
    ASSERT_EQ(boxes.boxes.back().text, "Port Opened OK!");
    ASSERT_TRUE(FormState::portOpen(*form));
}

std::vector<std::string> FormTest::Lines(TListBox* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->Items().Count(); ++i) lines.push_back(list->Items().Strings(i));
    return lines;
}

DeviceMessage CanRecord(std::uint8_t network, std::uint32_t id, std::vector<std::uint8_t> data, std::uint32_t flags) {
    DeviceMessage m{};
    m.StatusFlags = flags;
    m.Network = network;
    m.ArbitrationId = id;
    m.DataLength = static_cast<std::uint8_t>(data.size());
    if (!data.empty()) std::memcpy(m.DataBytes, data.data(), std::min<std::size_t>(data.size(), 8));
    return m;
}

DeviceMessage HeaderRecord(std::uint8_t network, std::vector<std::uint8_t> header, std::vector<std::uint8_t> data,
                           std::uint32_t flags) {
    DeviceMessage m{};
    m.StatusFlags = flags;
    m.Network = network;
    m.HeaderLength = static_cast<std::uint8_t>(header.size());
    if (!header.empty()) std::memcpy(m.HeaderBytes, header.data(), std::min<std::size_t>(header.size(), 4));
    m.DataLength = static_cast<std::uint8_t>(data.size());
    if (!data.empty()) std::memcpy(m.DataBytes, data.data(), std::min<std::size_t>(data.size(), 8));
    return m;
}

std::string BesideExecutable(const std::string& name) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string directory(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    directory = directory.substr(0, directory.rfind('/'));
    return directory + "/" + name;
}
