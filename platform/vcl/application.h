// The application object of the framework layer: start-up, the main form,
// the message loop, modal message boxes and the display of exceptions that
// leave an event handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

// The flags of MessageBox that the system uses, with their usual values.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_ICONSTOP = 0x10;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int IDOK = 1;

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

// Shows a modal message box and returns the button pressed. Production uses
// a Qt message box; tests put a recorder in its place.
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual int Present(const std::string& text, const std::string& caption, int flags) = 0;
};

// Runs an event handler the way the framework does: an exception that leaves
// the handler is shown in the error box and the event loop goes on. Pending
// list-box updates are handed to their views when the handler returns.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);

class TForm;

class TApplication : public TComponent {
public:
    // Uses the running QApplication, or makes one that is handed the
    // program's name alone: the program ignores its arguments, so Qt's
    // command-line options (-platform, -reverse, -style...) have no effect.
    // Qt's environment variables (QT_QPA_PLATFORM...) still apply.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    void SetTitle(const std::string& title);
    const std::string& Title() const { return title_; }
    // The icon of every window of the application: each image of a folder
    // of Qt resources compiled into the program (":/..."), one per size.
    void SetIcon(const std::string& resourceFolder);

    // Constructs a form owned by the application and raises its creation
    // event. The first form created is the main form.
    template <class T>
    void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        RegisterForm(form);
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until it is closed, then
    // destroys the forms (raising their destruction events).
    void Run();
    // Destroys every form the application owns, raising destruction events.
    void DestroyForms();

    int MessageBox(const std::string& text, const std::string& caption, int flags);
    void ShowException(const std::exception& e);
    void ProcessMessages();

    // Replaces the box presenter; returns the previous one. Null restores the
    // Qt presenter.
    MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter);

private:
    void RegisterForm(TForm* form);

    // What Qt is handed for argc/argv; Qt keeps both for the life of the
    // QApplication.
    int qtArgc_ = 1;
    char* qtArgv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> ownQt_;
    std::string title_;
    TForm* mainForm_ = nullptr;
    std::unique_ptr<MessageBoxPresenter> qtPresenter_;
    MessageBoxPresenter* presenter_ = nullptr;
};

extern TApplication* Application;
