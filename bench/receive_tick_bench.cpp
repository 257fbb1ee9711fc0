// One AutoRead tick with a full receive buffer, through the real window, and
// the same work done the naive way for reference; the memory of a full list.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <cstdio>
#include <cstring>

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
        queue_ = resolve<ZarsimQueueMessageFn>("zarsimQueueMessage");
        setClock_ = resolve<ZarsimSetClockFn>("zarsimSetClock");
        advance_ = resolve<ZarsimAdvanceClockFn>("zarsimAdvanceClock");
        setFlood_ = resolve<ZarsimSetFloodFn>("zarsimSetFlood");
        queued_ = resolve<ZarsimQueuedCountFn>("zarsimQueuedCount");
        received_ = resolve<ZarsimReceivedCountFn>("zarsimReceivedCount");
        dropped_ = resolve<ZarsimDroppedCountFn>("zarsimDroppedCount");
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
    template <class Fn>
    static Fn resolve(const char* name) {
        return reinterpret_cast<Fn>(GetProcAddress(libraryModule, name));
    }

    SilentBoxes silent_;
    MessageBoxPresenter* previous_ = nullptr;
    ZarsimQueueMessageFn queue_ = nullptr;
    ZarsimSetClockFn setClock_ = nullptr;
    ZarsimAdvanceClockFn advance_ = nullptr;
    ZarsimSetFloodFn setFlood_ = nullptr;
    ZarsimQueuedCountFn queued_ = nullptr;
    ZarsimReceivedCountFn received_ = nullptr;
    ZarsimDroppedCountFn dropped_ = nullptr;
};
}  // namespace

static void BM_AutoReadTick(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    window.startFlood(8);
    for (auto _ : state) {
        state.PauseTiming();
        window.floodUntilQueued(MessageBufferSize);
        state.ResumeTiming();
        DispatchEvent(window.form->tmrReadZarvo->OnTimer, window.form->tmrReadZarvo);
        window.settle();
    }
    state.counters["lines"] = window.form->lstMessages->Items().Count();
    state.SetItemsProcessed(state.iterations() * MessageBufferSize);
}
BENCHMARK(BM_AutoReadTick)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read into a QListWidget, one insertItem(0) per line, no uniform
// item sizes.
static void BM_AutoReadTickNaiveListWidget(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    QWidget host;
    auto* list = new QListWidget(&host);
    list->setGeometry(2, 56, 471, 113);
    host.resize(481, 273);
    host.show();
    QApplication::processEvents();
    const std::int32_t handle = FormState::deviceHandle(*window.form);
    window.startFlood(8);
    std::int32_t number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.floodUntilQueued(MessageBufferSize);
        state.ResumeTiming();
        list->clear();
        std::int32_t count = 0, errors = 0;
        qelzarGetMessages(handle, messageBuffer, &count, &errors);
        char line[MessageLineMaxChars];
        for (int i = 0; i < count && i < MessageBufferSize; ++i) {
            DeviceMessage m;
            std::memcpy(&m, &messageBuffer[i], sizeof m);
            double stamp = 0;
            qelzarGetTimeStampForMsg(handle, &m, &stamp);
            char* end = FormatMessageLine(line, ++number, stamp, m);
            list->insertItem(0, QString::fromUtf8(line, end - line));
        }
        QApplication::processEvents();
        list->repaint();
    }
    state.counters["lines"] = list->count();
    state.SetItemsProcessed(state.iterations() * MessageBufferSize);
}
BENCHMARK(BM_AutoReadTickNaiveListWidget)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory that a full receive list (20001 lines) adds.
static void BM_ReceiveListAtCap(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    double before = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.form->lstMessages->Items().Clear();
        window.settle();
        malloc_trim(0);
        before = ResidentMiB();
        window.startFlood(8);
        window.floodUntilQueued(MessageBufferSize);
        state.ResumeTiming();
        DispatchEvent(window.form->tmrReadZarvo->OnTimer, window.form->tmrReadZarvo);
        window.form->AddMessageToListBox(0);
        window.settle();
        after = ResidentMiB();
    }
    state.counters["lines"] = window.form->lstMessages->Items().Count();
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_after_MiB"] = after;
    state.counters["rss_added_MiB"] = after - before;
}
BENCHMARK(BM_ReceiveListAtCap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sixty seconds of a flooded bus, read once a second as AutoRead does: every
// frame the device received must reach the list, none dropped on the way.
static void BM_FloodSixtySecondsNoLoss(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    const int dataLength = static_cast<int>(state.range(0));
    std::int64_t produced = 0, shown = 0, dropped = 0, backlog = 0;
    for (auto _ : state) {
        window.startFlood(dataLength);
        const std::int64_t before = window.received();
        const std::int32_t firstNumber = FormState::messageCount(*window.form);
        for (int second = 0; second < 60; ++second) {
            window.advance(1.0);
            DispatchEvent(window.form->tmrReadZarvo->OnTimer, window.form->tmrReadZarvo);
        }
        backlog = window.queued();
        // The clock stands still now: read on until the queue is empty.
        while (window.queued() > 0)
            DispatchEvent(window.form->tmrReadZarvo->OnTimer, window.form->tmrReadZarvo);
        produced = window.received() - before;
        shown = FormState::messageCount(*window.form) - firstNumber;
        dropped = window.dropped();
    }
    state.counters["produced"] = static_cast<double>(produced);
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["lost"] = static_cast<double>(produced - shown);
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["backlog_after_60s"] = static_cast<double>(backlog);
    if (produced != shown || dropped != 0) state.SkipWithError("frames were lost");
}
BENCHMARK(BM_FloodSixtySecondsNoLoss)->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
