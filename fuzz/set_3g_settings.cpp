// "Set 3G Settings" through the real window, on arbitrary settings records,
// library results and box texts.
//
// One offscreen application and one window serve the whole run. Every entry
// point is emptied after the window's creation; the four of the settings
// records are then served by the stand-ins below, which hand out the record
// of the input and keep what the window sends. Each input sets the window's
// device state as after an open, types the five texts into the boxes and
// clicks the button.
//
// The input, in order (missing bytes read as zero, missing texts as empty):
//   byte 0       bit 0: the model, 0 TESK (type 8), 1 QuibCAN 3 (type 16);
//                bits 1-2: 0 or 1 the port open on that model, 2 the port
//                not open, 3 the port open on a classic device (type 1)
//   byte 1       result of the get, as a signed byte (0: the read fails)
//   byte 2       result of the set, likewise
//   then         the record the get hands out: 284 bytes for a TESK, 40 for
//                a QuibCAN 3
//   then five    texts for PSeg1, PSeg2, PropDelay, SJumpW and BRP, each a
//                16-bit length (low byte first) and that many bytes
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "device/device_library.h"
#include "fuzz/check.h"
#include "platform/vcl/application.h"
#include "tests/form_access.h"

namespace {

constexpr std::int32_t Handle = 0x2A;

// What the stand-ins hand out and what they saw, for one click.
struct Device {
    std::int32_t type = 0;
    std::vector<std::uint8_t> record;  // as the get hands it out
    std::int32_t getResult = 0;
    std::int32_t setResult = 0;
    int gets = 0;
    int sets = 0;
    std::vector<std::uint8_t> sent;
};

Device device;
BoxRecorder recorder;
TfrmZarvoTGD* form = nullptr;

std::int32_t handOut(std::int32_t type, std::int32_t handle, void* record, std::int32_t size) {
    ++device.gets;
    FUZZ_CHECK(device.type == type);
    FUZZ_CHECK(handle == Handle);
    FUZZ_CHECK(record != nullptr);
    FUZZ_CHECK(size == static_cast<std::int32_t>(device.record.size()));
    std::memcpy(record, device.record.data(), device.record.size());
    return device.getResult;
}

std::int32_t takeIn(std::int32_t type, std::int32_t handle, const void* record, std::int32_t size) {
    ++device.sets;
    FUZZ_CHECK(device.type == type);
    FUZZ_CHECK(handle == Handle);
    FUZZ_CHECK(record != nullptr);
    // A record goes back with the size it was read with.
    FUZZ_CHECK(size == static_cast<std::int32_t>(device.record.size()));
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    device.sent.assign(bytes, bytes + size);
    return device.setResult;
}

std::int32_t getTesk(std::int32_t handle, TeskSettings* record, std::int32_t size) {
    return handOut(DeviceTypeTesk, handle, record, size);
}
std::int32_t setTesk(std::int32_t handle, TeskSettings* record, std::int32_t size, std::int32_t) {
    return takeIn(DeviceTypeTesk, handle, record, size);
}
std::int32_t getQCAN3(std::int32_t handle, QCAN3Settings* record, std::int32_t size) {
    return handOut(DeviceTypeQuibCan3, handle, record, size);
}
std::int32_t setQCAN3(std::int32_t handle, QCAN3Settings* record, std::int32_t size, std::int32_t) {
    return takeIn(DeviceTypeQuibCan3, handle, record, size);
}

// Reads the input front to back; past its end, zeros.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        std::vector<std::uint8_t> bytes(n, 0);
        const std::size_t available = std::min(n, size_ - pos_);
        if (available) std::memcpy(bytes.data(), data_ + pos_, available);
        pos_ += available;
        return bytes;
    }
    std::string Text() {
        const std::size_t low = Byte();
        const std::size_t length = low | static_cast<std::size_t>(Byte()) << 8;
        const auto bytes = Bytes(std::min(length, size_ - pos_));
        return std::string(bytes.begin(), bytes.end());
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The integers the boxes accept: an optional sign, one or more decimal
// digits and nothing else, within the signed 32-bit range.
std::optional<std::int32_t> integerOf(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (parsed.ec != std::errc()) return std::nullopt;  // out of range of even 64 bits
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
}

}  // namespace

// Qt's font database keeps fontconfig's patterns past the end of the run
// without a pointer LeakSanitizer can see; the leak is fontconfig's, not
// the window's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt gets an argument list of its own, not the fuzzer's options.
    static int argc = 1;
    static char name[] = "fuzz_set_3g_settings";
    static char* argv[] = {name, nullptr};
    new TApplication(argc, argv);  // lives for the whole run
    Application->Initialize();
    Application->SetTitle("Zarvo fuzz");
    Application->SetMessageBoxPresenter(&recorder);
    Application->CreateForm(form);

    // No library behind the window, whatever the load found: only the
    // stand-ins answer.
    for (const EntryPointName& entry : entryPointTable) entry.slot->Set(nullptr);
    qelzarGetTeskSettings.Set(reinterpret_cast<void*>(&getTesk));
    qelzarSetTeskSettings.Set(reinterpret_cast<void*>(&setTesk));
    qelzarGetQCAN3Settings.Set(reinterpret_cast<void*>(&getQCAN3));
    qelzarSetQCAN3Settings.Set(reinterpret_cast<void*>(&setQCAN3));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t mode = input.Byte();
    const bool qcan3 = (mode & 1) != 0;
    const int state = (mode >> 1) & 3;
    const std::int32_t model = qcan3 ? DeviceTypeQuibCan3 : DeviceTypeTesk;
    const bool portOpen = state != 2;
    const std::int32_t type = state == 3 ? DeviceTypeOsko : model;
    const bool thirdGeneration = portOpen && state != 3;

    device = Device{};
    device.type = type;
    device.getResult = static_cast<std::int8_t>(input.Byte());
    device.setResult = static_cast<std::int8_t>(input.Byte());
    device.record = input.Bytes(qcan3 ? QCAN3SettingsSize : TeskSettingsSize);

    TEdit* const fields[5] = {form->txt3GPSeg1, form->txt3GPSeg2, form->txt3GPropDelay, form->txt3GSJumpW,
                              form->txt3GBRP};
    std::string typed[5];
    for (int i = 0; i < 5; ++i) {
        fields[i]->SetText(input.Text());
        typed[i] = fields[i]->Text();  // what the box holds of it
    }

    FormState::Set(*form, portOpen, type, Handle);
    recorder.boxes.clear();

    form->cmd3GSetSettings->Click();

    // The boxes keep their texts.
    for (int i = 0; i < 5; ++i) FUZZ_CHECK(fields[i]->Text() == typed[i]);

    // One read on an open third-generation device and none otherwise; at
    // most one write, and that only after a read that worked.
    FUZZ_CHECK(device.gets <= 1 && device.sets <= 1);
    FUZZ_CHECK(device.gets == (thirdGeneration ? 1 : 0));
    if (device.gets == 0 || device.getResult == 0) FUZZ_CHECK(device.sets == 0);

    // Every click ends in exactly one box. A conversion error (the
    // framework's error box) comes only after a successful read, exactly
    // when a box holds no integer, and nothing is sent then.
    FUZZ_CHECK(recorder.boxes.size() == 1);
    const bool conversionError = (recorder.boxes[0].flags & 0xF0) == MB_ICONSTOP;
    std::optional<std::int32_t> values[5];
    bool allIntegers = true;
    for (int i = 0; i < 5; ++i) {
        values[i] = integerOf(typed[i]);
        allIntegers = allIntegers && values[i].has_value();
    }
    const bool readWorked = device.gets == 1 && device.getResult != 0;
    if (conversionError) FUZZ_CHECK(readWorked && device.sets == 0);
    if (readWorked) FUZZ_CHECK(conversionError == !allIntegers);
    if (readWorked && allIntegers) FUZZ_CHECK(device.sets == 1);

    // Success is reported only for a write the library accepted.
    const bool reportedSent = recorder.boxes[0].text == "Settings Sent to device";
    FUZZ_CHECK(reportedSent == (device.sets == 1 && device.setResult != 0));

    if (device.sets == 1) {
        // Only the first CAN channel's bytes differ from the record read,
        // and of them only the SetBaudrate flag, now 1, and the bit timing,
        // which is what the boxes say (the low 8 or 16 bits).
        const auto& read = device.record;
        const auto& sent = device.sent;
        FUZZ_CHECK(sent.size() == read.size());
        FUZZ_CHECK(std::memcmp(sent.data() + 12, read.data() + 12, read.size() - 12) == 0);
        FUZZ_CHECK(sent[0] == read[0] && sent[2] == read[2] && sent[3] == read[3]);
        FUZZ_CHECK(sent[10] == read[10] && sent[11] == read[11]);
        FUZZ_CHECK(sent[1] == 1);
        FUZZ_CHECK(sent[4] == static_cast<std::uint8_t>(*values[0]));
        FUZZ_CHECK(sent[5] == static_cast<std::uint8_t>(*values[1]));
        FUZZ_CHECK(sent[6] == static_cast<std::uint8_t>(*values[2]));
        FUZZ_CHECK(sent[7] == static_cast<std::uint8_t>(*values[3]));
        const auto brp = static_cast<std::uint16_t>(*values[4]);
        FUZZ_CHECK(sent[8] == (brp & 0xFF) && sent[9] == (brp >> 8));
    }
    return 0;
}
