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
#include "device/device_library.h"
#include "handlers/reception.h"
#include "simulator/simulator_control.h"

// Reads the window's device handle.
struct FormState {
    static std::int32_t deviceHandle(const TfrmZarvoTGD& f) { return f.deviceHandle; }
};

namespace {
class SilentBoxes : public MessageBoxPresenter {
public:
    int Present(const std::string&, const std::string&, int) override { return IDOK; }
};

double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The window, shown offscreen, with the simulated device open.
class OpenWindow {
public:
    OpenWindow() {
        previous_ = Application->SetMessageBoxPresenter(&silent_);
        Application->CreateForm(form);
        form->Show();
        form->cmdOpenClick(form->cmdOpen);
        queue_ = reinterpret_cast<ZarsimQueueMessageFn>(GetProcAddress(libraryModule, "zarsimQueueMessage"));
        QApplication::processEvents();
    }
    ~OpenWindow() {
        Application->DestroyForms();
        Application->SetMessageBoxPresenter(previous_);
    }
    bool ready() const { return queue_ && form->cmdClose->Enabled(); }

    // Puts a full buffer of traffic into the device's receive queue.
    void fillDeviceQueue(double startTime) {
        for (int i = 0; i < MessageBufferSize; ++i) {
            DeviceMessage m{};
            m.Network = NETID_HSCAN;
            m.ArbitrationId = i % 3 ? 0x0C9 + (i % 7) : (0x18DAF110u | StatusExtendedId);
            if (i % 3 == 0) m.StatusFlags = StatusExtendedId;
            m.DataLength = static_cast<std::uint8_t>(i % 9);
            for (int b = 0; b < 8; ++b) m.DataBytes[b] = static_cast<std::uint8_t>(i + b);
            queue_(0, &m, startTime + i * 47e-6);
        }
    }

    // Pending events, then the list painted.
    void settle() {
        QApplication::processEvents();
        form->lstMessages->Widget()->repaint();
    }

    TfrmZarvoTGD* form = nullptr;

private:
    SilentBoxes silent_;
    MessageBoxPresenter* previous_ = nullptr;
    ZarsimQueueMessageFn queue_ = nullptr;
};
}  // namespace

static void BM_AutoReadTick(benchmark::State& state) {
    OpenWindow window;
    if (!window.ready()) return state.SkipWithError("the simulated device did not open");
    window.form->chkAutoRead->SetChecked(true);
    window.form->tmrReadZarvo->SetEnabled(false);  // ticks come from the benchmark
    double t = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        window.fillDeviceQueue(t);
        t += 1.0;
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
    double t = 1.0;
    std::int32_t number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.fillDeviceQueue(t);
        t += 1.0;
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
        before = residentMiB();
        window.fillDeviceQueue(1.0);
        state.ResumeTiming();
        DispatchEvent(window.form->tmrReadZarvo->OnTimer, window.form->tmrReadZarvo);
        window.form->AddMessageToListBox(0);
        window.settle();
        after = residentMiB();
    }
    state.counters["lines"] = window.form->lstMessages->Items().Count();
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_after_MiB"] = after;
    state.counters["rss_added_MiB"] = after - before;
}
BENCHMARK(BM_ReceiveListAtCap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
