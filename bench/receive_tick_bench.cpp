// One AutoRead tick through the real window, and the same work done by the
// other receive lists of bench/receive_lists.h, measured in the same run:
// Qt's QListWidget and QStringListModel with a QListView, both with uniform
// item sizes and filled in one call; a flat-arena model of our own in a
// QListView (its lines by the program's formatter, and by std::to_chars), in
// a QTableView with fixed row heights and in a QTreeView with uniform row
// heights; the window's own model and view without the window; the floor
// (read, stamps and lines, no list); and, for context, a QListWidget filled
// with insertItem(0) per line and no uniform item sizes. The window's tick
// also sets its two status captions. Side by side with 1000, 5000 and 20000
// records a tick, each list on its own with a full receive buffer (20000).
// Then the memory each full list holds, and a minute of a flooded bus in
// device time.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/frmZarvoTGD.h"
#include "bench/bench_support.h"
#include "bench/receive_lists.h"
#include "core/message_line.h"
#include "device/device_library.h"
#include "simulator/simulator_control.h"

namespace {
using namespace receive_lists;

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
    // Moves device time on until at least count records wait in the queue,
    // in steps that shrink as the count nears, so that few more than count
    // wait; the traffic is generated here, outside the measured tick.
    void floodUntilQueued(int count) {
        for (int waiting = queued_(0); waiting < count; waiting = queued_(0))
            advance_(std::clamp((count - waiting) / 12000.0, 1e-4, 0.05));
    }
    void advance(double seconds) {
        advance_(seconds);
        queued_(0);
    }
    std::int64_t received() const { return received_(0); }
    std::int64_t dropped() const { return dropped_(0); }
    int queued() const { return queued_(0); }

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

// function/<list> for each list, as BENCHMARK_CAPTURE names them.
template <class Function>
std::vector<benchmark::internal::Benchmark*> registerForEachList(const char* name, Function function) {
    std::vector<benchmark::internal::Benchmark*> registered;
    for (const ListNames& list : listNames)
        registered.push_back(
            benchmark::RegisterBenchmark((std::string(name) + "/" + list.benchmark).c_str(), function, list.kind));
    return registered;
}

// One tick with 20000 records waiting; the traffic is generated outside the
// clock.
void autoReadTick(benchmark::State& state, ListKind kind) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    std::unique_ptr<ReceiveList> list = makeList(kind, window.form);
    window.startFlood(8);
    for (auto _ : state) {
        state.PauseTiming();
        window.floodUntilQueued(MessageBufferSize);
        state.ResumeTiming();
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
        std::unique_ptr<ReceiveList> list = makeList(kind, window.form);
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
double smallest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }
}  // namespace

[[maybe_unused]] static const bool autoReadTickRegistered = [] {
    for (auto* b : registerForEachList("autoReadTick", autoReadTick))
        b->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

// The lists in turn, one tick each per round, the order turned by one each
// round, so that whatever else the machine does falls on all of them alike;
// state.range(0) records wait at each tick, and with state.range(1) 1 each
// tick ends with a repaint of the list's widget (its frame and scroll bars:
// ReceiveList::Settle), with 0 with the paint its own events ask for alone,
// as in the program. Counters: the median tick of
// each list in milliseconds (<list>_ms); for each peer and for the window's
// own model and view without the window, how many times the window's tick
// it takes (<list>_x); the same for the fastest peer (best_peer_x), and how
// many times its floor the window's tick takes (window_over_floor). The
// naive QListWidget is left out of the turn, as context beside it: a tick of
// it is some hundred of the others and would only lengthen the run (it has
// its own benchmark, autoReadTick/ListWidgetNaive). Each list handles its
// own pending events to the end (ReceiveList::Settle), so that none is left
// to the list after it. Over the repetitions, min and max join the mean and
// median.
static void BM_AutoReadTickSideBySide(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    const int records = static_cast<int>(state.range(0));
    const bool repaint = state.range(1) != 0;
    std::vector<ListKind> turn = {Window};
    turn.insert(turn.end(), std::begin(peers), std::end(peers));
    turn.push_back(WindowView);
    turn.push_back(NoView);
    const int kinds = static_cast<int>(turn.size());
    std::vector<std::unique_ptr<ReceiveList>> lists;
    for (ListKind kind : turn) lists.push_back(makeList(kind, window.form));
    std::vector<std::vector<double>> times(turn.size());
    std::vector<double> lines(turn.size());
    window.startFlood(8);
    int round = 0;
    for (auto _ : state) {
        for (int j = 0; j < kinds; ++j) {
            const auto k = static_cast<std::size_t>((round + j) % kinds);
            window.floodUntilQueued(records);
            const auto start = std::chrono::steady_clock::now();
            lists[k]->Tick();
            lists[k]->Settle(repaint);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            times[k].push_back(took.count());
            lines[k] += lists[k]->Lines();
        }
        ++round;
    }
    const double windowMs = median(times[0]);
    double bestPeerMs = 0;
    for (std::size_t k = 0; k < turn.size(); ++k) {
        const double ms = median(times[k]);
        const std::string name = listNames[turn[k]].counter;
        state.counters[name + "_ms"] = ms;
        if (windowMs <= 0) continue;
        if (turn[k] == NoView)
            state.counters["window_over_floor"] = ms > 0 ? windowMs / ms : 0;
        else if (k != 0)
            state.counters[name + "_x"] = ms / windowMs;
        if (std::find(std::begin(peers), std::end(peers), turn[k]) != std::end(peers) &&
            (bestPeerMs == 0 || ms < bestPeerMs))
            bestPeerMs = ms;
    }
    if (windowMs > 0) state.counters["best_peer_x"] = bestPeerMs / windowMs;
    // The records each tick took, on average over the lists and rounds.
    double allLines = 0;
    for (double l : lines) allLines += l;
    state.counters["records"] = round > 0 ? allLines / (static_cast<double>(round) * kinds) : 0;
}
BENCHMARK(BM_AutoReadTickSideBySide)
    ->ArgNames({"records", "repaint"})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({MessageBufferSize, 1})
    ->Args({1000, 0})
    ->Args({MessageBufferSize, 0})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", smallest)
    ->ComputeStatistics("max", largest);

// One time-stamp call as the window's handler makes it for each record:
// through the entry point of the loaded library, on the records of a full
// read (20000), one after the other.
static void BM_TimeStampCall(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    window.startFlood(8);
    window.floodUntilQueued(MessageBufferSize);
    const std::int32_t handle = FormState::deviceHandle(*window.form);
    std::int32_t count = 0, errors = 0;
    qelzarGetMessages(handle, messageBuffer, &count, &errors);
    if (count <= 0) return state.SkipWithError("the read delivered no records");
    const int records = std::min(count, MessageBufferSize);
    int i = 0;
    double stamp = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qelzarGetTimeStampForMsg(handle, &messageBuffer[i], &stamp));
        benchmark::DoNotOptimize(stamp);
        if (++i == records) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeStampCall)->ComputeStatistics("min", smallest);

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


// The lines painted again with nothing changed, as an expose of the list
// paints them: the view's viewport repainted once a tick of 1000 records
// has filled it, for the window's list and each peer.
void repaintLines(benchmark::State& state, ListKind kind) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    std::unique_ptr<ReceiveList> list = makeList(kind, window.form);
    auto* view = qobject_cast<QAbstractScrollArea*>(list->view());
    if (!view) return state.SkipWithError("the list has no view");
    window.startFlood(8);
    window.floodUntilQueued(1000);
    list->Tick();
    list->Settle();
    for (auto _ : state) view->viewport()->repaint();
}
[[maybe_unused]] static const bool repaintLinesRegistered = [] {
    for (ListKind kind : {Window, ArenaModelTable, ArenaModelTree, ArenaModelView, StringListModelView, ListWidgetUniform})
        benchmark::RegisterBenchmark((std::string("BM_RepaintLines/") + listNames[kind].benchmark).c_str(), repaintLines,
                                     kind)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();
