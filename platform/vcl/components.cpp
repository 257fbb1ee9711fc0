#include "platform/vcl/components.h"

#include <algorithm>

#include "platform/vcl/list_model.h"
#include "platform/vcl/strings.h"

// --- TComponent -------------------------------------------------------------

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    while (!components_.empty()) {
        TComponent* last = components_.back();
        Free(last);  // removes itself from components_
    }
    if (owner_) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::Free(TComponent* component) {
    if (!component) return;
    component->BeforeDestruction();
    delete component;
}

// --- event dispatch ----------------------------------------------------------

namespace {
std::function<void(const std::exception&)>& exceptionHandler() {
    // Built at first use, so it exists whatever order the program's static objects are initialised
    // in.
    static std::function<void(const std::exception&)> show;
    return show;
}
}  // namespace

void SetEventExceptionHandler(std::function<void(const std::exception&)> show) { exceptionHandler() = std::move(show); }

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
    if (handler) {
        const ListModel::HandlerRunning running;
        try {
            handler(sender);
        } catch (const std::exception& e) {
            if (exceptionHandler()) exceptionHandler()(e);
        } catch (...) {
            if (exceptionHandler()) exceptionHandler()(Exception("Unknown error"));
        }
    }
    ListModel::FlushAll();
}
