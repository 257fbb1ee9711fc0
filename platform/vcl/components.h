// The framework layer's objects and events, which the application object
// and the controls both build on: TObject, TComponent (owned, destroyed by
// its owner) and the dispatch of an event to its handler.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component belongs to its owner, which destroys it. Components are
// destroyed in reverse order of creation, so children go before parents.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& name) { name_ = name; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }

    // Runs once the whole object is constructed (a form raises its creation
    // event here).
    virtual void AfterConstruction() {}
    // Runs before the destructor while the whole object still exists (a form
    // raises its destruction event here).
    virtual void BeforeDestruction() {}

    // BeforeDestruction, then delete. Null is allowed.
    static void Free(TComponent* component);

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
    std::string name_;
};

// Runs an event handler the way the framework does: an exception that leaves
// the handler is shown (by the handler of SetEventExceptionHandler: the
// application's error box) and the event loop goes on. Pending list-box
// updates are handed to their views when the handler returns.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);

// Who shows an exception that left an event handler; none: it is dropped.
void SetEventExceptionHandler(std::function<void(const std::exception&)> show);
