// The application object of the framework layer: start-up, the main form,
// the message loop, modal message boxes and the display of exceptions that
// leave an event handler.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/components.h"

class QApplication;
class QWidget;

// The flags of MessageBox that the system uses, with their usual values.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_ICONSTOP = 0x10;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int IDOK = 1;

// Shows a modal message box and returns the button pressed. Production uses
// a Qt message box; tests put a recorder in its place.
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual int Present(const std::string& text, const std::string& caption, int flags) = 0;
    // The same box with details below its text, out of the way until asked
    // for (the reason a library or the loader gave). Default: the box
    // without them.
    virtual int PresentWithDetails(const std::string& text, const std::string& caption, int flags,
                                   const std::string& details) {
        (void)details;
        return Present(text, caption, flags);
    }
};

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
    // event. The first form created is the main form, which Run shows.
    template <class T>
    void CreateForm(T*& reference) {
        T* form = new T(this);
        reference = form;
        RegisterForm(form, [form] { form->Show(); }, [form] { return form->Widget(); });
    }
    TComponent* MainForm() const { return mainForm_; }
    // The main form's window; null while there is none.
    QWidget* MainWindow() const { return mainForm_ ? mainWindow_() : nullptr; }

    // Shows the main form and runs the message loop until it is closed, then
    // destroys the forms (raising their destruction events).
    void Run();
    // Destroys every form the application owns, raising destruction events.
    void DestroyForms();

    int MessageBox(const std::string& text, const std::string& caption, int flags);
    // The box with details; empty details: the plain box.
    int MessageBox(const std::string& text, const std::string& caption, int flags, const std::string& details);
    void ShowException(const std::exception& e);
    void ProcessMessages();

    // Replaces the box presenter; returns the previous one. Null restores the
    // Qt presenter.
    MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter);

private:
    void RegisterForm(TComponent* form, std::function<void()> show, std::function<QWidget*()> window);

    // What Qt is handed for argc/argv; Qt keeps both for the life of the
    // QApplication.
    int qtArgc_ = 1;
    char* qtArgv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> ownQt_;
    std::string title_;
    TComponent* mainForm_ = nullptr;
    std::function<void()> showMainForm_;
    std::function<QWidget*()> mainWindow_;
    // The forms the application created, oldest first.
    std::vector<TComponent*> forms_;
    std::unique_ptr<MessageBoxPresenter> qtPresenter_;
    MessageBoxPresenter* presenter_ = nullptr;
};

extern TApplication* Application;
