// One AutoRead tick with a full receive buffer (20000 records), through the
// real window, and the same work done with Qt's own list classes, measured
// in the same run: a QListWidget and a QStringListModel with a QListView,
// both with uniform item sizes and filled in one call, and, for context, a
// QListWidget filled with insertItem(0) per line and no uniform item sizes.
// Each tick includes the same steps: the read of the messages, one time-stamp
// call per record, the formatting of each line, putting the lines into the
// list (for Qt's classes the UTF-16 conversion too), the layout that the
// pending events do, and one paint of the list. The window's tick also sets
// its two status captions. Then the memory each full list holds, and a
// minute of a flooded bus in device time.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QStringList>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "bench/bench_support.h"
#include "core/message_line.h"
#include "device/device_library.h"
#include "simulator/simulator_control.h"

namespace {
// The window, shown offscreen, with the simulated device open.
class OpenWindow {
public:
    OpenWindow() {
        previous_ = Application->SetMessageBoxPresenter(&silent_);
        Application->CreateForm(form);
        form->Show();
        form->cmdOpenClick(form->cmdOpen);
        queue_ = ResolveLibraryFunction<ZarsimQueueMessageFn>("zarsimQueueMessage");
        setClock_ = ResolveLibraryFunction<ZarsimSetClockFn>("zarsimSetClock");
        advance_ = ResolveLibraryFunction<ZarsimAdvanceClockFn>("zarsimAdvanceClock");
        setFlood_ = ResolveLibraryFunction<ZarsimSetFloodFn>("zarsimSetFlood");
        queued_ = ResolveLibraryFunction<ZarsimQueuedCountFn>("zarsimQueuedCount");
        received_ = ResolveLibraryFunction<ZarsimReceivedCountFn>("zarsimReceivedCount");
        dropped_ = ResolveLibraryFunction<ZarsimDroppedCountFn>("zarsimDroppedCount");
        QApplication::processEvents();
    }
    ~OpenWindow() {
        Application->DestroyForms();
        Application->SetMessageBoxPresenter(previous_);
    }
    bool ready() const {
        return queue_ && setClock_ && advance_ && setFlood_ && queued_ && received_ && dropped_ &&
               form->cmdClose->Enabled();
    }

    // Flood mode on HS CAN with frames of dataLength bytes, under a clock
    // that only the benchmark moves.
    void startFlood(int dataLength) {
        setClock_(0.0);
        setFlood_(0, dataLength);
    }
    // Moves device time on until at least count records wait in the queue;
    // the traffic is generated here, outside the measured tick.
    void floodUntilQueued(int count) {
        while (queued_(0) < count) advance_(0.05);
    }
    void advance(double seconds) {
        advance_(seconds);
        queued_(0);
    }
    std::int64_t received() const { return received_(0); }
    std::int64_t dropped() const { return dropped_(0); }
    int queued() const { return queued_(0); }

    // Pending events, then the list painted.
    void settle() {
        QApplication::processEvents();
        form->lstMessages->Widget()->repaint();
    }

    TfrmZarvoTGD* form = nullptr;

private:
    BoxRecorder silent_;
    MessageBoxPresenter* previous_ = nullptr;
    ZarsimQueueMessageFn queue_ = nullptr;
    ZarsimSetClockFn setClock_ = nullptr;
    ZarsimAdvanceClockFn advance_ = nullptr;
    ZarsimSetFloodFn setFlood_ = nullptr;
    ZarsimQueuedCountFn queued_ = nullptr;
    ZarsimReceivedCountFn received_ = nullptr;
    ZarsimDroppedCountFn dropped_ = nullptr;
};
// Bytes the heap has handed out and not taken back, mapped blocks included.
double HeapInUseMiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The lines of the records the last read left in messageBuffer, newest
// first, numbered on from number, as Qt's list classes take them: what the
// window's handler does per record (its time stamp, its line), and then the
// line in UTF-16.
QStringList receivedLines(std::int32_t handle, int count, std::int32_t& number) {
    const int delivered = std::clamp(count, 0, MessageBufferSize);
    QStringList lines;
    lines.resize(delivered);
    char line[MessageLineMaxChars];
    for (int i = 0; i < delivered; ++i) {
        DeviceMessage m;
        std::memcpy(&m, &messageBuffer[i], sizeof m);
        double stamp = 0;
        qelzarGetTimeStampForMsg(handle, &m, &stamp);
        char* end = FormatMessageLine(line, ++number, stamp, m);
        lines[delivered - 1 - i] = QString::fromUtf8(line, end - line);
    }
    return lines;
}

// A receive list of one kind, in a window of the same size as the program's
// with the list where the program has it, shown offscreen.
class ReceiveList {
public:
    virtual ~ReceiveList() = default;
    // Empties the list and fills it with the records that the last read
    // left in messageBuffer.
    virtual void Fill(int count) = 0;
    // Empties the list, reads the device and fills the list: one tick.
    void Tick() {
        std::int32_t count = 0, errors = 0;
        Empty();
        qelzarGetMessages(handle_, messageBuffer, &count, &errors);
        Fill(count);
    }
    virtual void Empty() = 0;
    virtual int Lines() const = 0;
    // Pending events (the layout), then the list painted.
    void Settle() {
        QApplication::processEvents();
        view()->repaint();
    }

protected:
    explicit ReceiveList(std::int32_t handle) : handle_(handle) {}
    virtual QWidget* view() = 0;
    // A host window for Qt's list classes.
    template <class View>
    View* hosted() {
        host_ = std::make_unique<QWidget>();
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
    explicit WindowList(OpenWindow& window) : ReceiveList(FormState::deviceHandle(*window.form)), form_(window.form) {}
    void Fill(int count) override {
        const int delivered = std::clamp(count, 0, MessageBufferSize);
        for (int i = 0; i < delivered; ++i) form_->AddMessageToListBox(i);
    }
    void Empty() override { form_->lstMessages->Items().Clear(); }
    int Lines() const override { return form_->lstMessages->Items().Count(); }
    // The whole handler of the timer: the read, the lines and the captions.
    void TimerTick() { DispatchEvent(form_->tmrReadZarvo->OnTimer, form_->tmrReadZarvo); }

protected:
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

protected:
    QWidget* view() override { return list_; }

private:
    QListWidget* list_;
};

// QStringListModel in a QListView with uniform item sizes, the lines set in
// one call.
class StringListView : public ReceiveList {
public:
    explicit StringListView(std::int32_t handle) : ReceiveList(handle), view_(hosted<QListView>()) {
        view_->setUniformItemSizes(true);
        view_->setModel(&model_);
    }
    void Fill(int count) override { model_.setStringList(receivedLines(handle_, count, number_)); }
    void Empty() override { model_.setStringList({}); }
    int Lines() const override { return model_.rowCount(); }

protected:
    QWidget* view() override { return view_; }

private:
    QStringListModel model_;
    QListView* view_;
};

// QListWidget, one insertItem(0) per line, item sizes not uniform.
class NaiveListWidget : public ReceiveList {
public:
    explicit NaiveListWidget(std::int32_t handle) : ReceiveList(handle), list_(hosted<QListWidget>()) {}
    void Fill(int count) override {
        const int delivered = std::clamp(count, 0, MessageBufferSize);
        char line[MessageLineMaxChars];
        for (int i = 0; i < delivered; ++i) {
            DeviceMessage m;
            std::memcpy(&m, &messageBuffer[i], sizeof m);
            double stamp = 0;
            qelzarGetTimeStampForMsg(handle_, &m, &stamp);
            char* end = FormatMessageLine(line, ++number_, stamp, m);
            list_->insertItem(0, QString::fromUtf8(line, end - line));
        }
    }
    void Empty() override { list_->clear(); }
    int Lines() const override { return list_->count(); }

protected:
    QWidget* view() override { return list_; }

private:
    QListWidget* list_;
};

enum ListKind { Window, ListWidgetUniform, StringListModelView, ListWidgetNaive };
constexpr int ListKinds = 4;

// Each list, in ListKind's order: the name of its benchmarks and of its
// counters in the side-by-side run.
struct ListNames {
    ListKind kind;
    const char* benchmark;
    const char* counter;
};
constexpr ListNames listNames[ListKinds] = {
    {Window, "Window", "window"},
    {ListWidgetUniform, "ListWidgetUniform", "widget_uniform"},
    {StringListModelView, "StringListModelView", "model_uniform"},
    {ListWidgetNaive, "ListWidgetNaive", "widget_naive"},
};
static_assert(listNames[Window].kind == Window && listNames[ListWidgetNaive].kind == ListWidgetNaive);

// function/<list> for each list, as BENCHMARK_CAPTURE names them.
template <class Function>
std::vector<benchmark::internal::Benchmark*> registerForEachList(const char* name, Function function) {
    std::vector<benchmark::internal::Benchmark*> registered;
    for (const ListNames& list : listNames)
        registered.push_back(
            benchmark::RegisterBenchmark((std::string(name) + "/" + list.benchmark).c_str(), function, list.kind));
    return registered;
}

std::unique_ptr<ReceiveList> makeList(ListKind kind, OpenWindow& window) {
    const std::int32_t handle = FormState::deviceHandle(*window.form);
    switch (kind) {
        case Window: return std::make_unique<WindowList>(window);
        case ListWidgetUniform: return std::make_unique<UniformListWidget>(handle);
        case StringListModelView: return std::make_unique<StringListView>(handle);
        case ListWidgetNaive: return std::make_unique<NaiveListWidget>(handle);
    }
    return nullptr;
}

// One tick with 20000 records waiting; the traffic is generated outside the
// clock.
void autoReadTick(benchmark::State& state, ListKind kind) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    std::unique_ptr<ReceiveList> list = makeList(kind, window);
    window.startFlood(8);
    for (auto _ : state) {
        state.PauseTiming();
        window.floodUntilQueued(MessageBufferSize);
        state.ResumeTiming();
        if (kind == Window)
            static_cast<WindowList&>(*list).TimerTick();
        else
            list->Tick();
        list->Settle();
    }
    state.counters["lines"] = list->Lines();
    state.SetItemsProcessed(state.iterations() * MessageBufferSize);
}

// The memory a full list of 20000 lines holds: the records read first, then
// the heap and the resident set measured around filling a fresh list. The
// same every run: measured once whatever the repetitions asked for.
void receiveListMemory(benchmark::State& state, ListKind kind) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    double heap = 0, resident = 0;
    int lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ReceiveList> list = makeList(kind, window);
        window.startFlood(8);
        window.floodUntilQueued(MessageBufferSize);
        std::int32_t count = 0, errors = 0;
        qelzarGetMessages(FormState::deviceHandle(*window.form), messageBuffer, &count, &errors);
        list->Empty();
        list->Settle();
        malloc_trim(0);
        const double heapBefore = HeapInUseMiB(), residentBefore = ResidentMiB();
        state.ResumeTiming();
        list->Fill(count);
        list->Settle();
        state.PauseTiming();
        malloc_trim(0);
        heap = HeapInUseMiB() - heapBefore;
        resident = ResidentMiB() - residentBefore;
        lines = list->Lines();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = lines;
    state.counters["heap_MiB"] = heap;
    state.counters["rss_MiB"] = resident;
}
}  // namespace

[[maybe_unused]] static const bool autoReadTickRegistered = [] {
    for (auto* b : registerForEachList("autoReadTick", autoReadTick))
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

// The four in turn, one tick each per round, the order turned by one each
// round, so that whatever else the machine does falls on all of them alike:
// the median tick of each in milliseconds, and how many times longer each
// of Qt's lists takes than the window's.
static void BM_AutoReadTickSideBySide(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    std::unique_ptr<ReceiveList> lists[ListKinds];
    for (int k = 0; k < ListKinds; ++k) lists[k] = makeList(static_cast<ListKind>(k), window);
    std::vector<double> times[ListKinds];
    window.startFlood(8);
    int round = 0;
    for (auto _ : state) {
        for (int j = 0; j < ListKinds; ++j) {
            const int k = (round + j) % ListKinds;
            window.floodUntilQueued(MessageBufferSize);
            const auto start = std::chrono::steady_clock::now();
            if (k == Window)
                static_cast<WindowList&>(*lists[k]).TimerTick();
            else
                lists[k]->Tick();
            lists[k]->Settle();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            times[k].push_back(took.count());
        }
        ++round;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double windowMs = median(times[Window]);
    for (int k = 0; k < ListKinds; ++k) {
        const double ms = median(times[k]);
        const std::string name = listNames[k].counter;
        state.counters[name + "_ms"] = ms;
        if (k != Window && windowMs > 0) state.counters[name + "_x"] = ms / windowMs;
    }
}
BENCHMARK(BM_AutoReadTickSideBySide)->Iterations(30)->Unit(benchmark::kMillisecond);

[[maybe_unused]] static const bool receiveListMemoryRegistered = [] {
    for (auto* b : registerForEachList("receiveListMemory", receiveListMemory))
        b->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

// A minute of a flooded bus in device time, read once a device second as
// AutoRead does, nothing drained at the end: what reached the list, what
// still waits in the device's queue and how many seconds of traffic that is,
// what the device dropped. Frames with no data bytes outrun one read of
// 20000 a second; frames with eight do not. The same in real time, for
// minutes: zarvo_realtime_flood. Its figures are the same every run:
// measured once.
static void BM_FloodSixtyDeviceSeconds(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    const int dataLength = static_cast<int>(state.range(0));
    std::int64_t produced = 0, shown = 0, dropped = 0, backlog = 0;
    for (auto _ : state) {
        window.startFlood(dataLength);
        const std::int64_t before = window.received();
        const std::int64_t droppedBefore = window.dropped();
        const std::int32_t firstNumber = FormState::messageCount(*window.form);
        for (int second = 0; second < 60; ++second) {
            window.advance(1.0);
            DispatchEvent(window.form->tmrReadZarvo->OnTimer, window.form->tmrReadZarvo);
        }
        backlog = window.queued();
        produced = window.received() - before;
        shown = FormState::messageCount(*window.form) - firstNumber;
        dropped = window.dropped() - droppedBefore;
    }
    state.counters["produced"] = static_cast<double>(produced);
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["backlog"] = static_cast<double>(backlog);
    state.counters["lag_s"] = produced > 0 ? static_cast<double>(backlog) * 60.0 / static_cast<double>(produced) : 0;
    state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_FloodSixtyDeviceSeconds)
    ->Arg(0)
    ->Arg(8)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
