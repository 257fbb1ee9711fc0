// The receive lists that the benchmarks and the real-time flood set side by
// side: the window's own, the same work done with Qt's list classes, a
// flat-arena model of our own making in each of Qt's item views (list,
// table, tree), and the floor (the
// read, the stamps and the lines with no list at all). Each tick includes
// the same steps: the read of the messages, one time-stamp call per record,
// the formatting of each line, putting the lines into the list (for Qt's
// classes the UTF-16 conversion too), the layout that the pending events do,
// and one paint of the list.
#pragma once

#include <QAbstractEventDispatcher>
#include <QAbstractListModel>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QListView>
#include <QListWidget>
#include <QStringList>
#include <QStringListModel>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "bench/bench_support.h"
#include "core/message_line.h"
#include "device/device_library.h"
#include "platform/vcl/list_model.h"
#include "platform/vcl/list_view.h"

namespace receive_lists {

// The receive line of FormatMessageLine with its time stamp written by
// std::to_chars (exact ties to the even digit, where the program's formatter
// rounds them away from zero: the text differs only there).
inline char* FormatLineWithToChars(char* out, std::int32_t number, double timeStamp, const DeviceMessage& m) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto put = [&](const char* text) {
        const std::size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        out += n;
    };
    auto spacedByte = [&](std::uint8_t v) {
        out[0] = ' ';
        out[1] = hex[v >> 4];
        out[2] = hex[v & 0x0F];
        out += 3;
    };
    out = std::to_chars(out, out + 12, number).ptr;
    *out++ = ' ';
    out = std::to_chars(out, out + FormatFloatMaxChars, timeStamp, std::chars_format::fixed, 4).ptr;
    if (m.StatusFlags & StatusTransmitted) put(" Transmit");
    *out++ = ' ';
    put(ReceiveNetworkName(m.Network));
    *out++ = ' ';
    const bool canForm = IsReceivedCanForm(m.Network);
    if (canForm) {
        put("Arb ID : 0x");
        int digits = 2;
        while (digits < 8 && (m.ArbitrationId >> (4 * digits)) != 0) ++digits;
        for (int i = digits - 1; i >= 0; --i) *out++ = hex[(m.ArbitrationId >> (4 * i)) & 0x0F];
        if (m.StatusFlags & StatusExtendedId) put(" Xtd");
        put(" DLC: ");
        out = std::to_chars(out, out + 4, static_cast<int>(m.DataLength)).ptr;
    } else {
        for (int i = 0; i < std::min<int>(m.HeaderLength, 4); ++i) spacedByte(m.HeaderBytes[i]);
    }
    *out++ = ' ';
    if (canForm && (m.StatusFlags & StatusRemoteFrame))
        put("Remote Frame");
    else
        for (int i = 0; i < std::min<int>(m.DataLength, 8); ++i) spacedByte(m.DataBytes[i]);
    return out;
}

using LineFormatter = char* (*)(char*, std::int32_t, double, const DeviceMessage&);

// Calls line(text, length) for each record the last read left in
// messageBuffer, oldest first, numbered on from number: what the window's
// handler does per record (its time stamp, its line).
template <class Line>
void forEachReceivedLine(std::int32_t handle, int count, std::int32_t& number, LineFormatter format, Line line) {
    const int delivered = std::clamp(count, 0, MessageBufferSize);
    char text[MessageLineMaxChars];
    for (int i = 0; i < delivered; ++i) {
        DeviceMessage m;
        std::memcpy(&m, &messageBuffer[i], sizeof m);
        double stamp = 0;
        qelzarGetTimeStampForMsg(handle, &m, &stamp);
        char* end = format(text, ++number, stamp, m);
        line(text, static_cast<std::size_t>(end - text));
    }
}

// The lines newest first as Qt's list classes take them, in UTF-16.
inline QStringList receivedLines(std::int32_t handle, int count, std::int32_t& number) {
    QStringList lines;
    lines.resize(std::clamp(count, 0, MessageBufferSize));
    qsizetype next = lines.size();
    forEachReceivedLine(handle, count, number, &FormatMessageLine, [&](const char* text, std::size_t length) {
        lines[--next] = QString::fromUtf8(text, static_cast<qsizetype>(length));
    });
    return lines;
}

// A receive list of one kind, shown offscreen in a group box like the
// program's "Receive Messages", in the place the program gives its list.
class ReceiveList {
public:
    virtual ~ReceiveList() = default;
    // Empties the list and fills it with the records that the last read
    // left in messageBuffer.
    virtual void Fill(int count) = 0;
    // Empties the list, reads the device and fills the list: one tick.
    virtual void Tick() {
        std::int32_t count = 0, errors = 0;
        Empty();
        qelzarGetMessages(handle_, messageBuffer, &count, &errors);
        Fill(count);
    }
    virtual void Empty() = 0;
    virtual int Lines() const = 0;
    // Pending events (the layout and the paint they ask for) until none is
    // left, then, unless repaint is false, a repaint() of the list's widget
    // and what that posted: everything a list posts in its tick is done in
    // its tick, not left to the list that comes after it. Qt repaints the
    // widget's frame and scroll bars then, not its lines: the viewport that
    // holds them is opaque (it fills its background) and was painted by the
    // tick's own paint, and Qt repaints an opaque child only when the child
    // itself asks. Without the repaint it is the tick as AutoRead has it in
    // the running program, where nothing else asks for a paint.
    void Settle(bool repaint = true) {
        Drain();
        if (!repaint) return;
        if (QWidget* v = view()) v->repaint();
        Drain();
    }
    static void Drain() {
        for (int i = 0; i < 20 && QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents); ++i) {
        }
    }
    virtual QWidget* view() = 0;

protected:
    explicit ReceiveList(std::int32_t handle) : handle_(handle) {}
    // A host window for Qt's list classes.
    template <class View>
    View* hosted() {
        host_ = std::make_unique<QGroupBox>(QStringLiteral("Receive Messages"));
        auto* v = new View(host_.get());
        v->setGeometry(2, 56, 471, 113);
        host_->resize(481, 273);
        host_->show();
        QApplication::processEvents();
        return v;
    }
    std::int32_t handle_;
    std::int32_t number_ = 0;

private:
    std::unique_ptr<QWidget> host_;
};

// The window's own list, filled by its own handler.
class WindowList : public ReceiveList {
public:
    explicit WindowList(TfrmZarvoTGD* form) : ReceiveList(FormState::deviceHandle(*form)), form_(form) {}
    void Fill(int count) override {
        const int delivered = std::clamp(count, 0, MessageBufferSize);
        for (int i = 0; i < delivered; ++i) form_->AddMessageToListBox(i);
    }
    void Empty() override { form_->lstMessages->Items().Clear(); }
    int Lines() const override { return form_->lstMessages->Items().Count(); }
    // The whole handler of the timer: the read, the lines and the captions.
    void Tick() override { DispatchEvent(form_->tmrReadZarvo->OnTimer, form_->tmrReadZarvo); }
    QWidget* view() override { return form_->lstMessages->Widget(); }

private:
    TfrmZarvoTGD* form_;
};

// QListWidget, uniform item sizes, the lines added in one call.
class UniformListWidget : public ReceiveList {
public:
    explicit UniformListWidget(std::int32_t handle) : ReceiveList(handle), list_(hosted<QListWidget>()) {
        list_->setUniformItemSizes(true);
    }
    void Fill(int count) override { list_->addItems(receivedLines(handle_, count, number_)); }
    void Empty() override { list_->clear(); }
    int Lines() const override { return list_->count(); }
    QWidget* view() override { return list_; }

private:
    QListWidget* list_;
};

// QStringListModel in a QListView with uniform item sizes: the lines set in
// one call, one reset of the model per tick (an empty list is not set
// first: setStringList resets the model itself).
class StringListView : public ReceiveList {
public:
    explicit StringListView(std::int32_t handle) : ReceiveList(handle), view_(hosted<QListView>()) {
        view_->setUniformItemSizes(true);
        view_->setModel(&model_);
    }
    void Fill(int count) override { model_.setStringList(receivedLines(handle_, count, number_)); }
    void Empty() override {}
    int Lines() const override { return model_.rowCount(); }
    QWidget* view() override { return view_; }

private:
    QStringListModel model_;
    QListView* view_;
};

// A model of our own for Qt's item views: the lines as 8-bit text in one
// flat arena with their ends in a second array, both kept at their size
// from tick to tick; written oldest first and shown newest first, so that
// no line moves; one reset per tick; a line converted to UTF-16 only when
// the view asks for it.
class ArenaModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(ends_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const std::size_t line = ends_.size() - 1 - static_cast<std::size_t>(index.row());
        const std::size_t begin = line == 0 ? 0 : ends_[line - 1];
        return QString::fromUtf8(text_.data() + begin, static_cast<qsizetype>(ends_[line] - begin));
    }
    // Between Begin and End the view is told nothing.
    void Begin() {
        beginResetModel();
        text_.clear();
        ends_.clear();
    }
    void Append(const char* line, std::size_t length) {
        text_.insert(text_.end(), line, line + length);
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    void End() { endResetModel(); }

private:
    std::vector<char> text_;
    std::vector<std::uint32_t> ends_;
};

// The arena model in one of Qt's item views, its lines made by the
// program's formatter unless said otherwise.
class ArenaList : public ReceiveList {
public:
    void Fill(int count) override {
        model_.Begin();
        forEachReceivedLine(handle_, count, number_, format_,
                            [&](const char* text, std::size_t length) { model_.Append(text, length); });
        model_.End();
    }
    void Empty() override {}
    int Lines() const override { return model_.rowCount(); }
    QWidget* view() override { return view_; }

protected:
    ArenaList(std::int32_t handle, LineFormatter format) : ReceiveList(handle), format_(format) {}
    void Show(QAbstractItemView* view) {
        view_ = view;
        view_->setModel(&model_);
    }

private:
    LineFormatter format_;
    ArenaModel model_;
    QAbstractItemView* view_ = nullptr;
};

// The arena model in a QListView with uniform item sizes, its lines made
// by the program's formatter or by std::to_chars.
class ArenaListView : public ArenaList {
public:
    ArenaListView(std::int32_t handle, LineFormatter format) : ArenaList(handle, format) {
        auto* view = hosted<QListView>();
        view->setUniformItemSizes(true);
        Show(view);
    }
};

// The arena model in a QTableView of one column with rows of a fixed height,
// no headers, no grid: Qt's item view that lays out no row on a reset.
class ArenaTableView : public ArenaList {
public:
    explicit ArenaTableView(std::int32_t handle) : ArenaList(handle, &FormatMessageLine) {
        auto* view = hosted<QTableView>();
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        view->setShowGrid(false);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(13);
        view->horizontalHeader()->setStretchLastSection(true);
        view->setWordWrap(false);
        Show(view);
    }
};

// The arena model in a QTreeView with uniform row heights, no header and no
// root decoration: the view Qt's documentation recommends for long flat
// lists (its rows are laid out as they come into sight).
class ArenaTreeView : public ArenaList {
public:
    explicit ArenaTreeView(std::int32_t handle) : ArenaList(handle, &FormatMessageLine) {
        auto* view = hosted<QTreeView>();
        view->setUniformRowHeights(true);
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->setHeaderHidden(true);
        view->setWordWrap(false);
        Show(view);
    }
};

// The window's own model and view without the window: the lines put first
// one by one as the window's handler puts them, into the view that paints
// only the lines in sight. Beside the arena model in Qt's item views, the
// measure of the view alone.
class WindowViewAlone : public ReceiveList {
public:
    explicit WindowViewAlone(std::int32_t handle) : ReceiveList(handle), view_(hosted<ListView>()) {
        view_->SetModel(&model_);
        QObject::connect(&model_, &ListModel::emptied, view_, &ListView::ScrollToTop);
    }
    void Fill(int count) override {
        forEachReceivedLine(handle_, count, number_, &FormatMessageLine,
                            [&](const char* text, std::size_t length) { model_.Insert(0, {text, length}); });
        model_.Flush();
    }
    void Empty() override { model_.Clear(); }
    int Lines() const override { return model_.Count(); }
    QWidget* view() override { return view_; }

private:
    ListModel model_;
    ListView* view_;
};

// QListWidget, one insertItem(0) per line, item sizes not uniform.
class NaiveListWidget : public ReceiveList {
public:
    explicit NaiveListWidget(std::int32_t handle) : ReceiveList(handle), list_(hosted<QListWidget>()) {}
    void Fill(int count) override {
        forEachReceivedLine(handle_, count, number_, &FormatMessageLine, [&](const char* text, std::size_t length) {
            list_->insertItem(0, QString::fromUtf8(text, static_cast<qsizetype>(length)));
        });
    }
    void Empty() override { list_->clear(); }
    int Lines() const override { return list_->count(); }
    QWidget* view() override { return list_; }

private:
    QListWidget* list_;
};

// The floor: the read, the stamps and the lines (the program's formatter)
// written one after the other into one buffer kept from tick to tick; no
// list, no view.
class Floor : public ReceiveList {
public:
    explicit Floor(std::int32_t handle) : ReceiveList(handle) {}
    void Fill(int count) override {
        text_.clear();
        lines_ = 0;
        forEachReceivedLine(handle_, count, number_, &FormatMessageLine, [&](const char* text, std::size_t length) {
            text_.insert(text_.end(), text, text + length);
            ++lines_;
        });
    }
    void Empty() override {}
    int Lines() const override { return lines_; }
    QWidget* view() override { return nullptr; }

private:
    std::vector<char> text_;
    int lines_ = 0;
};

// The lists, in the order of this table: the name of each list's
// benchmarks and of its counters in the side-by-side run and the flood.
enum ListKind {
    Window,
    ListWidgetUniform,
    StringListModelView,
    ArenaModelView,
    ArenaModelToChars,
    ArenaModelTable,
    ArenaModelTree,
    WindowView,
    NoView,
    ListWidgetNaive,
};
struct ListNames {
    ListKind kind;
    const char* benchmark;
    const char* counter;
};
constexpr ListNames listNames[] = {
    {Window, "Window", "window"},
    {ListWidgetUniform, "ListWidgetUniform", "widget_uniform"},
    {StringListModelView, "StringListModelView", "model_uniform"},
    {ArenaModelView, "ArenaModelView", "arena"},
    {ArenaModelToChars, "ArenaModelToChars", "arena_to_chars"},
    {ArenaModelTable, "ArenaModelTable", "arena_table"},
    {ArenaModelTree, "ArenaModelTree", "arena_tree"},
    {WindowView, "WindowViewAlone", "window_view"},
    {NoView, "Floor", "floor"},
    {ListWidgetNaive, "ListWidgetNaive", "widget_naive"},
};
constexpr int ListKinds = static_cast<int>(std::size(listNames));
static_assert(listNames[Window].kind == Window && listNames[ListWidgetNaive].kind == ListWidgetNaive);
// The peers, each set against the window: Qt's list classes, and the arena
// model in each of Qt's item views that a long list of one column calls for.
constexpr ListKind peers[] = {ListWidgetUniform, StringListModelView, ArenaModelView,
                              ArenaModelToChars, ArenaModelTable,     ArenaModelTree};

inline std::unique_ptr<ReceiveList> makeList(ListKind kind, TfrmZarvoTGD* form) {
    const std::int32_t handle = FormState::deviceHandle(*form);
    switch (kind) {
        case Window: return std::make_unique<WindowList>(form);
        case ListWidgetUniform: return std::make_unique<UniformListWidget>(handle);
        case StringListModelView: return std::make_unique<StringListView>(handle);
        case ArenaModelView: return std::make_unique<ArenaListView>(handle, &FormatMessageLine);
        case ArenaModelToChars: return std::make_unique<ArenaListView>(handle, &FormatLineWithToChars);
        case ArenaModelTable: return std::make_unique<ArenaTableView>(handle);
        case ArenaModelTree: return std::make_unique<ArenaTreeView>(handle);
        case WindowView: return std::make_unique<WindowViewAlone>(handle);
        case NoView: return std::make_unique<Floor>(handle);
        case ListWidgetNaive: return std::make_unique<NaiveListWidget>(handle);
    }
    return nullptr;
}

}  // namespace receive_lists
