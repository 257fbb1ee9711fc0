// The controls of the framework layer, each a thin class over one Qt widget.
// Qt's objectName of every widget is the control's name.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/components.h"
#include "platform/vcl/list_model.h"

class QTimer;
class QLabel;
class QPushButton;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QTabWidget;
class QGroupBox;
class ListView;

class TWinControl;

class TControl : public TComponent {
public:
    ~TControl() override;
    QWidget* Widget() const;

    void SetName(const std::string& name) override;
    void SetBounds(int left, int top, int width, int height);
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // Position in the tab order among the siblings; -1 for none.
    void SetTabOrder(int order) { tabOrder_ = order; }
    int TabOrder() const { return tabOrder_; }
    // Font height in pixels, as the window description gives it.
    void SetFontHeight(int pixels);
    void SetFontColor(int red, int green, int blue);
    // The name a screen reader gives the control (Qt's accessible name);
    // caption and text stay as they are.
    void SetAccessibleName(const std::string& name);

protected:
    TControl(TComponent* owner, TWinControl* parent, QWidget* widget);

private:
    friend class TWinControl;
    TWinControl* parent_;
    QPointer<QWidget> widget_;  // deleted with the control, or earlier by Qt's parent
    int tabOrder_ = -1;
};

// A control that holds other controls.
class TWinControl : public TControl {
public:
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The widget in which children are placed.
    virtual QWidget* ClientWidget() const;

protected:
    using TControl::TControl;

    ~TWinControl() override;

private:
    friend class TControl;
    std::vector<TControl*> controls_;
};

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Outer size and place on the screen. The form opens there when the whole
    // window fits on the screen; otherwise it is moved up (and left) until
    // it is wholly visible.
    void SetDesignedPlace(int left, int top, int outerWidth, int outerHeight);
    void Show();

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;

    // Sets the tab order from the controls' TabOrder values, then raises
    // OnCreate. Called by the application once the form is constructed.
    void AfterConstruction() override;
    void BeforeDestruction() override;

private:
    void ApplyTabOrder();
    bool destroyed_ = false;
};

class TGroupBox : public TWinControl {
public:
    TGroupBox(TComponent* owner, TWinControl* parent);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
};

class TLabel : public TControl {
public:
    TLabel(TComponent* owner, TWinControl* parent);
    // The label sizes itself to its caption, keeping its place.
    void SetCaption(const std::string& caption);
    std::string Caption() const;
};

class TButton : public TControl {
public:
    TButton(TComponent* owner, TWinControl* parent);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Presses the button as a user would (through Qt's click).
    void Click();
    TNotifyEvent OnClick;
};

class TEdit : public TControl {
public:
    TEdit(TComponent* owner, TWinControl* parent);
    void SetText(const std::string& text);
    std::string Text() const;
};

class TCheckBox : public TControl {
public:
    TCheckBox(TComponent* owner, TWinControl* parent);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // Changing the state raises OnClick, whether a user or the program
    // changes it.
    void SetChecked(bool checked);
    bool Checked() const;
    void Click();
    TNotifyEvent OnClick;
};

// A list of texts. BeginUpdate/EndUpdate may bracket a run of changes; the
// list-box views are told of changes once per handler run in any case.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual std::string Strings(int index) const = 0;
    virtual void Add(std::string_view text) = 0;
    // index 0 puts the text first; an index outside 0..Count() is ignored.
    virtual void Insert(int index, std::string_view text) = 0;
    virtual void Clear() = 0;
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
};

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl {
public:
    TComboBox(TComponent* owner, TWinControl* parent, TComboBoxStyle style);
    ~TComboBox() override;
    TStrings& Items();
    // -1 when no entry is selected. Typing into an editable box selects the
    // entry whose text matches exactly, and none otherwise.
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::string Text() const;
    void SetText(const std::string& text);

private:
    class Items_;
    Items_* items_;
    QComboBox* box_;
};

// The lines of a list box. The receive list counts and inserts a line per
// record, 20000 a read: those two calls are inline, and direct wherever the
// list box's own type is known (the class is final).
class TListBoxStrings final : public TStrings {
public:
    explicit TListBoxStrings(ListModel* model) : model_(model) {}
    int Count() const override { return model_->Count(); }
    std::string Strings(int index) const override { return std::string(model_->Line(index)); }
    void Add(std::string_view text) override { model_->Add(text); }
    void Insert(int index, std::string_view text) override { model_->Insert(index, text); }
    // Insert(0, ...) of the line write(place) writes in place, into RoomChars
    // bytes of the list's own storage, returning the line's end.
    template <std::size_t RoomChars, class Write>
    void InsertFirstWritten(Write write) {
        model_->InsertFirstWritten<RoomChars>(write);
    }
    void Clear() override { model_->Clear(); }
    void BeginUpdate() override { model_->BeginUpdate(); }
    void EndUpdate() override { model_->EndUpdate(); }

private:
    ListModel* model_;
};

class TListBox : public TControl {
public:
    TListBox(TComponent* owner, TWinControl* parent);
    ~TListBox() override;
    TListBoxStrings& Items() { return *items_; }
    // Every line is laid out as wide as this text in the list's font; lines
    // are wider than the box only where they are wider than that. Without it
    // lines take the box's width.
    void SetItemWidthFor(const std::string& widestText);

private:
    ListModel* model_;
    TListBoxStrings* items_;
    ListView* view_;
};

class TTabSheet : public TWinControl {
public:
    TTabSheet(TComponent* owner, class TPageControl* pageControl);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    int PageIndex() const;

private:
    TPageControl* pageControl_;
};

enum class TTabPosition { tpTop, tpLeft };

class TPageControl : public TWinControl {
public:
    TPageControl(TComponent* owner, TWinControl* parent);
    void SetTabPosition(TTabPosition position);
    // Qt's tab bar cannot wrap tabs into further lines. Multi-line here only
    // turns off the bar's scroll buttons: the tabs stay on one line and the
    // bar asks for the room to show them all (within the control's fixed
    // size). Single-line keeps the scroll buttons for tabs that do not fit.
    void SetMultiLine(bool multiLine);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    QTabWidget* Tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
};

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetInterval(int milliseconds);
    int Interval() const;
    TNotifyEvent OnTimer;

private:
    QTimer* timer_;
    bool enabled_ = false;
    int interval_ = 1000;
};
