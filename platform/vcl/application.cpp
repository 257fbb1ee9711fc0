#include "platform/vcl/application.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QStyleFactory>
#include <algorithm>

#include "platform/vcl/accessible_combo_box.h"
#include "platform/vcl/list_model.h"
#include "platform/vcl/qt_text.h"
#include "platform/vcl/strings.h"

TApplication* Application = nullptr;

// --- the Qt message box -------------------------------------------------------

namespace {
class QtMessageBoxPresenter : public MessageBoxPresenter {
public:
    int Present(const std::string& text, const std::string& caption, int flags) override {
        return PresentWithDetails(text, caption, flags, std::string());
    }

    int PresentWithDetails(const std::string& text, const std::string& caption, int flags,
                           const std::string& details) override {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (flags & 0xF0) {
            case MB_ICONSTOP: icon = QMessageBox::Critical; break;
            case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
            default: break;
        }
        QWidget* parent = QApplication::activeWindow();
        if (!parent && Application) parent = Application->MainWindow();
        QMessageBox box(icon, QStringFromUtf8(caption), QStringFromUtf8(text), QMessageBox::Ok, parent);
        // Shown as the characters they are: Qt would take a text with
        // something like a tag in it ("'<b>1' is not a valid integer
        // value", from a box's text) for HTML and show it otherwise.
        box.setTextFormat(Qt::PlainText);
        // Behind a "Show Details..." button, in a read-only text box that
        // takes any text as plain text; the box's text and its one OK
        // button stay as they are.
        if (!details.empty()) box.setDetailedText(QStringFromUtf8(details));
        // exec() runs a nested event loop: timers keep firing meanwhile.
        box.exec();
        return IDOK;
    }
};
}  // namespace

// --- the light face ---------------------------------------------------------------

namespace {
// Fusion's light colours, as the style gives them on a desktop without a
// theme of its own. Under a dark desktop theme (GNOME's Adwaita:dark
// through Qt's gtk3 platform theme, say) the style takes the desktop's
// colours instead, on which the window's own text colours cannot be read:
// its blue RGB(0, 0, 255) reaches at most 2.4:1 on any dark face, and the
// edit boxes of a row merge into one strip.
QPalette lightFace() {
    const QColor face(239, 239, 239);
    const QColor dark = face.darker(150);
    const QColor mid = face.darker(130);
    const QColor shadow = dark.darker(135);
    const QColor disabledText(190, 190, 190);
    QColor placeholder = Qt::black;
    placeholder.setAlpha(128);
    QPalette palette(Qt::black, face, face.lighter(150), dark, mid, Qt::black, Qt::white);
    palette.setBrush(QPalette::Midlight, mid.lighter(110));
    palette.setBrush(QPalette::Button, face);
    palette.setBrush(QPalette::Shadow, shadow);
    palette.setBrush(QPalette::HighlightedText, Qt::white);
    palette.setBrush(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setBrush(QPalette::Disabled, QPalette::Base, face);
    palette.setBrush(QPalette::Disabled, QPalette::Dark, QColor(209, 209, 209).darker(110));
    palette.setBrush(QPalette::Disabled, QPalette::Shadow, shadow.lighter(150));
    palette.setBrush(QPalette::Active, QPalette::Highlight, QColor(48, 140, 198));
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, QColor(48, 140, 198));
    palette.setBrush(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    palette.setBrush(QPalette::PlaceholderText, placeholder);
    return palette;
}
}  // namespace

// --- TApplication -------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr), qtPresenter_(std::make_unique<QtMessageBoxPresenter>()) {
    static char unnamed[] = "ZarvoExample";
    qtArgv_[0] = argc > 0 && argv && argv[0] ? argv[0] : unnamed;
    if (!QApplication::instance()) ownQt_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
    InstallComboBoxAccessible();
    presenter_ = qtPresenter_.get();
    Application = this;
    SetEventExceptionHandler([this](const std::exception& e) { ShowException(e); });
}

TApplication::~TApplication() {
    // Forms hold widgets, which must go while QApplication exists; ownQt_ is released only after
    // this body ends.
    DestroyForms();
    if (Application == this) {
        Application = nullptr;
        SetEventExceptionHandler(nullptr);
    }
}

void TApplication::Initialize() {
    // One look on every desktop, and the number format of the system. The
    // look includes its light face whatever the desktop's theme: the
    // window's own text colours were chosen for it (lightFace).
    if (QStyle* style = QStyleFactory::create("Fusion")) QApplication::setStyle(style);
    QApplication::setPalette(lightFace());
    const QString point = QLocale::system().decimalPoint();
    if (point.size() == 1 && point[0].unicode() < 0x80) DecimalSeparator = static_cast<char>(point[0].unicode());
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(QString::fromStdString(title));
}

void TApplication::SetIcon(const std::string& resourceFolder) {
    QIcon icon;
    QDirIterator images(QStringFromUtf8(resourceFolder), QDir::Files);
    while (images.hasNext()) icon.addFile(images.next());
    QApplication::setWindowIcon(icon);
}

void TApplication::RegisterForm(TComponent* form, std::function<void()> show, std::function<QWidget*()> window) {
    if (!mainForm_) {
        mainForm_ = form;
        showMainForm_ = std::move(show);
        mainWindow_ = std::move(window);
    }
    forms_.push_back(form);
    // The main form is recorded before this call, because a creation handler may open a message
    // box, which asks MainWindow for a parent.
    form->AfterConstruction();
}

void TApplication::Run() {
    if (!mainForm_) return;
    showMainForm_();
    QApplication::exec();
    DestroyForms();
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        TComponent* form = forms_.back();
        // Taken off the list before it is freed, so a destruction handler that calls DestroyForms
        // again cannot free the same form twice.
        forms_.pop_back();
        if (form == mainForm_) {
            mainForm_ = nullptr;
            showMainForm_ = nullptr;
            mainWindow_ = nullptr;
        }
        Free(form);
    }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags) {
    // The box opens while the calling handler is still running, so DispatchEvent has not flushed
    // yet; without this the lists behind it would show old lines.
    ListModel::FlushAll();
    return presenter_->Present(text, caption, flags);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags,
                             const std::string& details) {
    if (details.empty()) return MessageBox(text, caption, flags);
    ListModel::FlushAll();
    return presenter_->PresentWithDetails(text, caption, flags, details);
}

void TApplication::ShowException(const std::exception& e) {
    std::string message = e.what();
    if (!message.empty() && message.back() != '.') message += '.';
    MessageBox(message, title_, MB_OK | MB_ICONSTOP);
}

void TApplication::ProcessMessages() {
    ListModel::FlushAll();
    QApplication::processEvents();
}

MessageBoxPresenter* TApplication::SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
    MessageBoxPresenter* previous = presenter_;
    presenter_ = presenter ? presenter : qtPresenter_.get();
    return previous;
}
