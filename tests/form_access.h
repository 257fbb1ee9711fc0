// How the tests, the benchmarks and the fuzz targets reach into the window:
// FormState reads and sets its private device state, and BoxRecorder takes
// the place of the message boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "platform/vcl/application.h"

// The window's private device state (the window names it its friend).
struct FormState {
    static std::int32_t deviceHandle(const TfrmZarvoTGD& f) { return f.deviceHandle; }
    static std::int32_t messageCount(const TfrmZarvoTGD& f) { return f.messageCount; }
    static void setMessageCount(TfrmZarvoTGD& f, std::int32_t count) { f.messageCount = count; }
    static bool portOpen(const TfrmZarvoTGD& f) { return f.portOpen; }
    static std::int32_t deviceType(const TfrmZarvoTGD& f) { return f.deviceType; }
    static std::uint8_t networkId(const TfrmZarvoTGD& f, int index) { return f.networkIds[index]; }
    // The state an open leaves, without a device behind it.
    static void Set(TfrmZarvoTGD& f, bool portOpen, std::int32_t deviceType, std::int32_t deviceHandle) {
        f.portOpen = portOpen;
        f.deviceType = deviceType;
        f.deviceHandle = deviceHandle;
    }
};

struct ShownBox {
    std::string text;
    std::string caption;
    int flags;
    // The box's details: the reason given with it, empty for none.
    std::string details = {};
};

// Records every message box instead of showing it and answers OK at once.
// onShow, when set, runs while the box is "open" (before the handler goes
// on).
class BoxRecorder : public MessageBoxPresenter {
public:
    int Present(const std::string& text, const std::string& caption, int flags) override {
        return PresentWithDetails(text, caption, flags, std::string());
    }
    int PresentWithDetails(const std::string& text, const std::string& caption, int flags,
                           const std::string& details) override {
        boxes.push_back({text, caption, flags, details});
        if (onShow) onShow(boxes.back());
        return IDOK;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes) texts.push_back(box.text);
        return texts;
    }
    std::vector<ShownBox> boxes;
    std::function<void(const ShownBox&)> onShow;
};
