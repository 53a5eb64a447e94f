// The whole road a user waits through at N listed files, in the program's own workbench (its
// operation core, view models and window as the program composes them, the main executor on the Qt
// event loop), offscreen, with HOME and every XDG folder in a scratch folder under /var/tmp:
// the journal and evidence folders are on the disk, not on tmpfs. Each benchmark runs once; the
// counters are the figures.
//
// Every benchmark times each event the main thread delivers: `longest_task_ms` is the longest one
// in the part of the road the benchmark names (wall time), `longest_task_cpu_ms` the most
// processor time the main thread spent in one event there (robust on a loaded machine).
//
// BM_StartToFirstRename: a click on the start button over N listed files with an insert rule, to
// the moment the window's status shows the first item done (`first_rename_ms`), with the journal's
// syncs as they are. The longest task counts the preparation (press to the first item);
// `progress_from_press` is 1 when the workbench was busy with a status text at the first turn of the
// loop after the press; `cancel_reachable` is 1 when the workbench's cancel, asked during the
// preparation, ended the batch with every file at its old name and said so in the
// status line (BM_CancelWhilePreparing, one second after the press). BM_StartToFirstRename goes to
// the first rename, then cancels, and `cancel_end_longest_task_ms` is the longest task from that
// cancel to the window at rest.
//
// BM_BatchEndResponsive / BM_UndoEndResponsive / BM_BatchPeakMemory: one drive at N, shared by
// the three (the first to run makes it): a batch of N files run through the window, then its undo.
// The journal's syncs (fsync, fdatasync) are skipped while the items execute, so that 100,000 items
// take minutes and not the half hour the disk's syncs cost: the journal is written on the disk all
// the same, and every effect and every main-thread task is the program's own. The end measured is
// the program's own end of an N-item batch: `longest_task_ms` is the longest task from the moment
// the status shows 99 % of the items done (the undo, which shows no count: the moment its first
// and last files are back at their names) to the window at rest with the result shown (`end_ms`);
// `longest_task_whole_ms` counts from the press (the undo: from the click on the list's undo
// button). BM_BatchPeakMemory: the resident set at rest before the press (`rss_before_mb`), its
// peak from the press to the batch's end (`peak_rss_mb`) and at rest after it, once the program has
// given free memory back (`rss_after_mb`, read 3 s after the end, before the undo); `heap_before_mb`
// and `heap_after_mb` are what the allocator had handed out and not had back at those two moments
// (what the after figure holds beyond them is free memory the allocator kept).
//
// BM_FirstKeystroke: the first key typed into the insert rule's text field in a new window over N
// listed files (the rule chosen before the files were listed, so that the key is the first rule
// edit they meet), until the file table shows the new names in its first and last visible rows
// (`first_key_ms`), and a second key the same way (`next_key_ms`).

#include "TimedApplication.h"

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Views/RuleEditorView/RuleEditorAssembly.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "BenchSupport.h"
#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPolicy.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"
#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

// MARK: - The journal's syncs, skipped on demand

namespace {
std::atomic<bool> benchRoadSkipSyncs{false};

template <class Function>
Function benchRoadNext(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
} // namespace

// The process's own fsync and fdatasync: the C library's, unless the benchmark skips them.
extern "C" int fsync(int fd) {
    static const auto next = benchRoadNext<int (*)(int)>("fsync");
    return benchRoadSkipSyncs.load(std::memory_order_relaxed) ? 0 : next(fd);
}
extern "C" int fdatasync(int fd) {
    static const auto next = benchRoadNext<int (*)(int)>("fdatasync");
    return benchRoadSkipSyncs.load(std::memory_order_relaxed) ? 0 : next(fd);
}

// The heap's trim, timed: with LQ_BENCH_STALL_MS set, each trim prints how long it held the heap
// (every allocation on every thread waits for the arena it walks).
extern "C" int malloc_trim(size_t pad) {
    static const auto next = benchRoadNext<int (*)(size_t)>("malloc_trim");
    static const bool timed = std::getenv("LQ_BENCH_STALL_MS") != nullptr;
    if (!timed) return next(pad);
    const auto start = std::chrono::steady_clock::now();
    const int result = next(pad);
    const auto end = std::chrono::steady_clock::now();
    std::fprintf(stderr, "TRIM %.1f ms, ended at %.1f ms\n", std::chrono::duration<double, std::milli>(end - start).count(),
                 std::chrono::duration<double, std::milli>(end.time_since_epoch()).count());
    return result;
}

namespace {

using namespace LQBatchRename;
using Clock = std::chrono::steady_clock;
using Phase = WorkspaceOperationPhase::Case;
namespace fs = std::filesystem;

// MARK: - The allocator as the program sets it

// main() fixes the allocator's thresholds before anything else runs; so does the road, before any
// benchmark starts a thread, so that its resident figures are the program's.
const bool benchRoadAllocatorConfigured = [] {
    Infrastructure::configureAllocatorForLongSessions();
    std::fprintf(stderr, "allocator: %s\n", Infrastructure::allocatorInUse().c_str());
    return true;
}();

// MARK: - The user's home on the disk

// HOME and every XDG folder in a scratch folder under /var/tmp, set when the program loads (before
// anything reads them), removed when it ends.
struct BenchRoadHome {
    BenchRoadHome() {
        std::string pattern = "/var/tmp/lq-bench-road-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        const std::string home = root + "/home";
        const std::pair<const char*, std::string> variables[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_RUNTIME_DIR", root + "/runtime"},
        };
        for (const auto& [name, value] : variables) {
            fs::create_directories(value);
            ::setenv(name, value.c_str(), 1);
        }
        ::chmod((root + "/runtime").c_str(), 0700);
        ::setenv("XDG_DATA_DIRS", (root + "/system-data").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root + "/system-config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ~BenchRoadHome() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root;
};
const BenchRoadHome benchRoadHome;

// MARK: - The event loop, timed

TimedApplication& application() {
    static int argc = 1;
    static char name[] = "bench_road";
    static char* argv[] = {name, nullptr};
    static auto* app = new TimedApplication(argc, argv);
    return *app;
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Runs the loop until `done()` holds (false after `bound`), delivering events as they come. The
// loop sleeps between events as the program's own does, woken every 2 ms to look at `done()`
// again: waiting takes no core from the workers the road waits for.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(3600)) {
    const auto until = Clock::now() + bound;
    QTimer look;
    look.start(2);
    while (!done()) {
        if (Clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the loop until nothing has been delivered for 200 ms.
void runUntilQuiet() {
    auto& app = application();
    for (;;) {
        const auto before = app.busy;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (app.busy == before) return;
    }
}

void runFor(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    runUntil([until] { return Clock::now() >= until; });
}

// A click on `widget` as the window system delivers it: a press and a release on the event loop.
void click(QWidget& widget) {
    const QPointF centre = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(centre);
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                         Qt::NoButton, Qt::NoModifier));
}

// MARK: - Memory

double statusFieldMb(const char* field) {
    double kib = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::string prefix = std::string(field) + ":";
        while (std::fgets(line, sizeof line, status)) {
            if (std::string_view(line).starts_with(prefix)) {
                std::sscanf(line + prefix.size(), "%lf", &kib);
                break;
            }
        }
        std::fclose(status);
    }
    return kib / 1024.0;
}
double residentMb() { return statusFieldMb("VmRSS"); }
double peakResidentMb() { return statusFieldMb("VmHWM"); }
// What the allocator has handed out and not had back, over all its arenas (jemalloc's count when
// it serves the road, as it serves the program; else the C library's).
double heapInUseMb() { return static_cast<double>(Infrastructure::heapBytesInUse()) / (1024.0 * 1024.0); }
// LQ_BENCH_ALLOCATOR_STATS=path: jemalloc's statistics when the resident set before the batch and after
// it is read (what its arenas hold and keep), written to `path`.before and `path`.
extern "C" void malloc_stats_print(void (*write)(void*, const char*), void* context, const char* options)
    __attribute__((weak));
void writeAllocatorStatistics(const char* suffix) {
    const char* path = std::getenv("LQ_BENCH_ALLOCATOR_STATS");
    if (path == nullptr || &::malloc_stats_print == nullptr) return;
    if (std::FILE* out = std::fopen((std::string(path) + suffix).c_str(), "w")) {
        ::malloc_stats_print([](void* file, const char* text) { std::fputs(text, static_cast<std::FILE*>(file)); },
                             out, nullptr);
        std::fclose(out);
    }
}
// Starts the peak of the resident set again from the resident set now.
void resetPeakResident() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// LQ_BENCH_HEAP_PROFILE_AT=text|text|...: with jemalloc's profiling on (MALLOC_CONF=prof:true), its
// live-heap profile is written at the first mark holding each text, to
// LQ_BENCH_HEAP_PROFILE_PREFIX (default "heap") + ".<n>.heap", in the order of the texts.
void dumpHeapProfileAt(const std::string& what) {
    static std::vector<bool> written;
    const char* texts = std::getenv("LQ_BENCH_HEAP_PROFILE_AT");
    const auto control = Infrastructure::FreedMemoryDetail::jemallocControl();
    if (texts == nullptr || control == nullptr) return;
    const char* prefix = std::getenv("LQ_BENCH_HEAP_PROFILE_PREFIX");
    std::size_t index = 0;
    for (std::string_view rest = texts; !rest.empty(); ++index) {
        const auto bar = rest.find('|');
        const std::string text(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        if (written.size() <= index) written.resize(index + 1, false);
        if (written[index] || text.empty() || what.find(text) == std::string::npos) continue;
        written[index] = true;
        const std::string path = std::string(prefix ? prefix : "heap") + "." + std::to_string(index) + ".heap";
        const char* name = path.c_str();
        const int failed = control("prof.dump", nullptr, nullptr, &name, sizeof name);
        std::fprintf(stderr, "HEAP-PROFILE %s %s\n", path.c_str(), failed ? "not written" : "written");
    }
}

// LQ_BENCH_RSS_SAMPLE_MS=n: while a batch runs, the resident set (and, with a heap figure, what the
// allocator has handed out) every n ms, and each status line the road shows, with the time since
// the press, on the error stream.
class ResidentSampler {
public:
    explicit ResidentSampler(Clock::time_point from) : m_from(from) {
        const char* every = std::getenv("LQ_BENCH_RSS_SAMPLE_MS");
        if (every == nullptr) return;
        const int ms = std::max(10, std::atoi(every));
        // LQ_BENCH_RSS_SAMPLE_HEAP=1: the heap figure too (it walks every arena, under its lock).
        const bool withHeap = std::getenv("LQ_BENCH_RSS_SAMPLE_HEAP") != nullptr;
        m_thread = std::jthread([this, ms, withHeap](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::fprintf(stderr, "RSS %9.1f ms  %7.1f MB  heap %7.1f MB\n", milliseconds(Clock::now() - m_from),
                             residentMb(), withHeap ? heapInUseMb() : 0.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        });
    }
    bool on() const { return m_thread.joinable(); }
    void mark(const std::string& what) const {
        if (!on()) return;
        std::fprintf(stderr, "MARK %9.1f ms  %s (heap %.1f MB)\n", milliseconds(Clock::now() - m_from), what.c_str(),
                     heapInUseMb());
        dumpHeapProfileAt(what);
        // LQ_BENCH_EXIT_AT_MARK=text: the process ends at the first mark holding `text` (what is still
        // allocated then is what a heap profiler lists as leaked).
        // LQ_BENCH_EXIT_DELAY_MS=n: that many ms after it.
        if (const char* at = std::getenv("LQ_BENCH_EXIT_AT_MARK"); at != nullptr && what.find(at) != std::string::npos) {
            const char* delay = std::getenv("LQ_BENCH_EXIT_DELAY_MS");
            if (delay == nullptr) {
                std::fflush(stderr);
                ::_exit(0);
            }
            std::thread([ms = std::atoi(delay)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                std::fprintf(stderr, "EXIT at %.1f MB\n", residentMb());
                std::fflush(stderr);
                ::_exit(0);
            }).detach();
        }
    }

private:
    Clock::time_point m_from;
    std::jthread m_thread;
};

// MARK: - The window

class BenchRoadFileManager final : public WorkspaceFileManagerRevealing {
public:
    bool revealItem(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
};

class BenchRoadChooser final : public WorkspaceItemChooser {
public:
    void choose(QWidget*, const WorkspaceItemChoice&, Completion) override {}
};

// The workbench as the program composes it (the operation core with its standard options and
// folders under the scratch home, its cold store, the rename diagnostics with the log files of the
// state folder, the workbench's view model and the operation view model over them, wired as the
// composition root wires them) and the workbench's window: the feature sidebar, the task-list area
// with the file table, toolbar and progress overlay, and the rule editor, in a 1280 × 800 window.
struct Road {
    Road() {
        TimedApplication& app = application();
        executor = std::make_shared<Views::QtMainExecutor>(&app);
        AppOperationCompositionOptionsV1 options = AppOperationCompositionOptionsV1::standard(executor);
        options.withColdStoreInDataDirectory(Infrastructure::LinuxFileSystemCalls::shared());
        options.destinationGrantStore = destinationGrants;
        const AppOperationCompositionV1 core = AppOperationCompositionV1::make(options);
        runtime = core.runtime();
        const std::filesystem::path logDirectory =
            std::filesystem::path(options.stateDirectory) / AppOperationCompositionV1::logFolderName;
        const BatchRenameCore::RenameDiagnosticsV1 diagnostics(
            std::make_shared<Infrastructure::RenameDiagnosticOSLogReceiverV1>(
                "com.lqbatchrename.bench",
                std::string(Infrastructure::RenameDiagnosticOSLogReceiverV1::renameDiagnosticsCategory),
                std::make_shared<BatchRenameCore::RenameDiagnosticSuccessSamplerV1>(20, 100),
                std::make_shared<Infrastructure::DiagnosticLogFileSink>(logDirectory),
                Infrastructure::DiagnosticLogFileSink::makePreviewSink(logDirectory)));
        defaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(benchRoadHome.root + "/defaults.json",
                                                                           Infrastructure::LinuxFileSystemCalls::shared());
        MainWorkspaceViewModelEnvironment environment = MainWorkspaceViewModelEnvironment::standard(
            executor, nullptr, Infrastructure::LinuxFileSystemCalls::shared());
        environment.userDefaults = defaults;
        environment.coldStore = options.coldStore;
        environment.fileManager = fileManager;
        workbench = std::make_unique<MainWorkspaceViewModel>(
            BatchRenameCore::RulePipelineProcessor(std::make_shared<BatchRenameCore::PinnedWindowsChineseConverter>()),
            WorkspaceActionRouter{}, diagnostics, false, nullptr,
            Infrastructure::WorkspaceDirectoryAuthorizationPolicy::currentUserPersonalDirectory(), std::move(environment));
        AppOperationWorkspaceViewModelEnvironment operationEnvironment =
            AppOperationWorkspaceViewModelEnvironment::standard(executor);
        operationEnvironment.userDefaults = defaults;
        operations = std::make_unique<AppOperationWorkspaceViewModel>(
            *workbench, runtime, core.relaunchRecoveryInspector(), diagnostics,
            ExtractionOperationDiagnosticsV1([](const ExtractionOperationEventV1&) {}), std::nullopt, destinationGrants,
            std::move(operationEnvironment));
        workbench->updateActions(operations->makeActions());

        RuleEditorEnvironment ruleEditor;
        ruleEditor.mainExecutor = executor;
        ruleEditor.clock = std::make_shared<SystemClock>();
        ruleEditor.userDefaults = defaults;
        ruleEditor.fileManager = fileManager;
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new MainWorkspaceView(mainWorkspaceViewWorkbench(*workbench), chooser, {false, false, QStringLiteral("批量助手")},
                                                mainWorkspacePanelMakers(*workbench, *executor, chooser, *fileManager,
                                                                         std::move(ruleEditor)),
                                                window.get()));
        window->show();
        runUntilQuiet();
        workbench->openHomeFeature(WorkspaceFeature::fileRename);
        runUntilQuiet();
    }
    ~Road() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        operations.reset();
        workbench.reset();
        QCoreApplication::processEvents();
    }
    MainWorkspaceViewModel& workspace() const { return *workbench; }

    void list(const std::string& folder, std::size_t count) {
        bool imported = false;
        workspace().imports().addURLsWithProgress({folder}, [&] { imported = true; });
        runUntil([&] { return imported && workspace().rows().size() == count && !workspace().isBusy(); });
        runUntilQuiet();
    }
    // The insert rule: `text` at the end of every base name.
    void insertAtEnd(const std::string& text) {
        WorkspaceRuleDraft draft = workspace().ruleDraft();
        draft.selectedTab = WorkspaceRuleTab::insert;
        draft.insertText = text;
        draft.insertPosition = WorkspaceRulePosition::end;
        draft.sequenceEnabled = false;
        workspace().setRuleDraft(draft);
        runUntil([&] { return !workspace().preview().isLocalPreviewUnderWay(); });
        runUntilQuiet();
    }
    template <class Widget = QWidget>
    Widget* shown(const char* name) const {
        for (Widget* widget : window->findChildren<Widget*>(QString::fromUtf8(name))) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }
    Phase phase() const { return workspace().operationStatus().phase.kind; }
    bool atRest() const {
        const Phase now = phase();
        return (now == Phase::succeeded || now == Phase::partial || now == Phase::failed || now == Phase::cancelled ||
                now == Phase::permissionLimited) &&
               !workspace().isBusy();
    }

    std::shared_ptr<Views::QtMainExecutor> executor;
    std::shared_ptr<BenchRoadFileManager> fileManager = std::make_shared<BenchRoadFileManager>();
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants =
        std::make_shared<Infrastructure::InMemoryProcessingDestinationGrantStoreV1>();
    std::shared_ptr<Infrastructure::UserDefaultsFileStore> defaults;
    std::shared_ptr<AppOperationRuntimeV1> runtime;
    BenchRoadChooser chooser;
    std::unique_ptr<MainWorkspaceViewModel> workbench;
    std::unique_ptr<AppOperationWorkspaceViewModel> operations;
    std::unique_ptr<QWidget> window;
};

void reportTasks(benchmark::State& state, const TimedApplication& app, const char* prefix = "") {
    state.counters[std::string(prefix) + "longest_task_ms"] = milliseconds(app.longest);
    state.counters[std::string(prefix) + "longest_task_cpu_ms"] = app.longestCpuMs;
}

// LQ_BENCH_ROAD_NAME_STEM=text: the files are "file-<index><text>.txt" (by default "file-<index>.txt",
// names short enough to be kept inside a string until a batch lengthens them).
struct BenchRoadFiles {
    explicit BenchRoadFiles(std::int64_t count)
        : folder(benchRoadHome.root + "/files-" + std::to_string(++made)),
          names(LQBench::makeFiles(folder, count, LQBench::FileContent::empty, stem())) {}
    static std::string stem() {
        const char* text = std::getenv("LQ_BENCH_ROAD_NAME_STEM");
        return text == nullptr ? std::string() : std::string(text);
    }
    ~BenchRoadFiles() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static inline int made = 0;
    std::string folder;
    std::vector<std::string> names;
};

// MARK: - Press to the first rename

void startRoad(benchmark::State& state, bool cancelProbe) {
    auto& app = application();
    for (auto _ : state) {
        BenchRoadFiles files(state.range(0));
        Road road;
        road.list(files.folder, files.names.size());
        road.insertAtEnd("-x");
        auto* start = road.shown<QAbstractButton>("toolbar-start-button");
        if (start == nullptr || !start->isEnabled()) {
            state.SkipWithError("no start button to press");
            return;
        }
        app.reset();
        const auto pressed = Clock::now();
        // LQ_BENCH_ROAD_TIMELINE=1: each status line the road shows, with its time since the press.
        WorkspaceObservationToken timeline;
        if (std::getenv("LQ_BENCH_ROAD_TIMELINE") != nullptr) {
            timeline = road.workspace().observe([&road, pressed, shown = std::string()](const WorkspacePropertyChange& change) mutable {
                if (change.phase != WorkspaceChangePhase::didChange) return;
                const auto& status = road.workspace().operationStatus();
                if (status.message == shown) return;
                shown = status.message;
                std::fprintf(stderr, "%9.1f ms  %s (%lld/%lld)\n", milliseconds(Clock::now() - pressed), shown.c_str(),
                             static_cast<long long>(status.completed), static_cast<long long>(status.total));
            });
        }
        click(*start);
        // The first turn of the loop after the press: the click is delivered.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto& status = road.workspace().operationStatus();
        state.counters["progress_from_press"] = road.workspace().isBusy() && !status.message.empty() ? 1 : 0;
        if (cancelProbe) {
            // Halfway through the preparation: wait a second, then ask the workbench to cancel.
            runFor(std::chrono::milliseconds(1000));
            const bool preparing = road.phase() == Phase::previewing || road.phase() == Phase::previewReady;
            road.workspace().results().cancel();
            const bool ended = runUntil([&] { return road.atRest(); }, std::chrono::seconds(600));
            runUntilQuiet();
            bool untouched = true;
            for (const auto& name : files.names) {
                if (::access((files.folder + "/" + name).c_str(), F_OK) != 0) {
                    untouched = false;
                    break;
                }
            }
            state.counters["cancel_reachable"] =
                preparing && ended && untouched && road.phase() == Phase::cancelled ? 1 : 0;
            state.counters["cancel_ms"] = milliseconds(Clock::now() - pressed);
            reportTasks(state, app);
            state.SetLabel(road.workspace().operationStatus().message);
            continue;
        }
        // The first listed file under its new name on the disk (the status shows the count later:
        // the engine reports progress every total / 500 items).
        const std::string firstName = road.workspace().rows().front().originalName;
        const std::string firstRenamed =
            files.folder + "/" + firstName.substr(0, firstName.size() - 4) + "-x" + firstName.substr(firstName.size() - 4);
        std::optional<Clock::time_point> firstOnDisk;
        if (!runUntil([&] {
                if (!firstOnDisk && ::access(firstRenamed.c_str(), F_OK) == 0) firstOnDisk = Clock::now();
                return road.workspace().operationStatus().completed >= 1 || road.atRest();
            })) {
            state.SkipWithError("no rename");
            return;
        }
        const auto first = Clock::now();
        if (road.workspace().operationStatus().completed < 1) {
            state.SkipWithError(("the batch ended without a rename: " + road.workspace().operationStatus().message).c_str());
            return;
        }
        state.counters["first_rename_ms"] = milliseconds(first - pressed);
        if (firstOnDisk) state.counters["first_file_renamed_ms"] = milliseconds(*firstOnDisk - pressed);
        reportTasks(state, app);
        app.reset();
        road.workspace().results().cancel();
        runUntil([&] { return road.atRest(); });
        runUntilQuiet();
        reportTasks(state, app, "cancel_end_");
        state.counters["cancel_end_ms"] = milliseconds(Clock::now() - first);
    }
}

void BM_StartToFirstRename(benchmark::State& state) { startRoad(state, false); }
void BM_CancelWhilePreparing(benchmark::State& state) { startRoad(state, true); }

// MARK: - A batch and its undo, to their ends

struct EndFigures {
    double endMs = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    double wholeLongestMs = 0;
    double wholeMs = 0;
    bool ok = false;
};

// Runs what `press` starts to its end, the journal's syncs skipped until `nearlyDone()` holds (the
// work is then done but for its end); the end's figures from there.
EndFigures runToEnd(Road& road, const std::function<void()>& press, const std::function<bool()>& nearlyDone) {
    auto& app = application();
    EndFigures figures;
    app.reset();
    const auto pressed = Clock::now();
    benchRoadSkipSyncs = true;
    press();
    // The press is delivered and the workbench busy before its end is looked for.
    if (!runUntil([&] { return road.workspace().isBusy(); }, std::chrono::seconds(60))) {
        benchRoadSkipSyncs = false;
        return figures;
    }
    if (!runUntil([&] { return nearlyDone() || road.atRest(); })) return figures;
    benchRoadSkipSyncs = false;
    const double wholeBefore = milliseconds(app.longest);
    app.reset();
    const auto nearly = Clock::now();
    // With LQ_BENCH_STALL_MS set, the end's window is marked among the stall stacks.
    const bool marked = std::getenv("LQ_BENCH_STALL_MS") != nullptr || std::getenv("LQ_BENCH_TASK_LOG_MS") != nullptr;
    if (marked) std::fprintf(stderr, "END-WINDOW-BEGIN at %.1f ms\n", milliseconds(nearly.time_since_epoch()));
    runUntil([&] { return road.atRest(); });
    runUntilQuiet();
    if (marked) std::fprintf(stderr, "END-WINDOW-END at %.1f ms\n", milliseconds(Clock::now().time_since_epoch()));
    figures.endMs = milliseconds(Clock::now() - nearly);
    figures.longestMs = milliseconds(app.longest);
    figures.longestCpuMs = app.longestCpuMs;
    figures.wholeLongestMs = std::max(wholeBefore, figures.longestMs);
    figures.wholeMs = milliseconds(Clock::now() - pressed);
    figures.ok = true;
    return figures;
}

void reportEnd(benchmark::State& state, const EndFigures& figures, const std::string& prefix = "") {
    state.counters[prefix + "longest_task_ms"] = figures.longestMs;
    state.counters[prefix + "longest_task_cpu_ms"] = figures.longestCpuMs;
    state.counters[prefix + "end_ms"] = figures.endMs;
    state.counters[prefix + "longest_task_whole_ms"] = figures.wholeLongestMs;
    state.counters[prefix + "whole_ms"] = figures.wholeMs;
}

// Whether every file carries its name from `suffix` (after the batch: "-x"; after the undo: "").
bool filesNamed(const BenchRoadFiles& files, const std::string& suffix) {
    for (const auto& name : files.names) {
        const std::string stem = name.substr(0, name.size() - 4);
        if (::access((files.folder + "/" + stem + suffix + ".txt").c_str(), F_OK) != 0) return false;
    }
    return true;
}

// Whether the table shows `suffix` in the new names of its first rows.
bool rowsShow(const Road& road, const std::string& originalSuffix) {
    const auto& rows = road.workspace().rows();
    for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 10); ++i) {
        if (!rows[i].originalName.ends_with(originalSuffix + ".txt")) return false;
    }
    return !rows.empty();
}

// What one drive of the batch and its undo measured, for the three benchmarks that report it.
struct EndRoadFigures {
    std::string error; // empty when the drive went through
    EndFigures batch;
    EndFigures undo;
    double rssBefore = 0;
    double peak = 0;
    double rssAfter = 0;
    double heapBefore = 0; // in use at the allocator, when the resident set is read
    double heapAfter = 0;
};

// One drive per N: list, a batch (its end, the peak of the resident set over it, the resident set
// 3 s after it), then its undo (its end). The first of the three benchmarks to run at N drives it.
const EndRoadFigures& endRoad(std::int64_t count) {
    static std::map<std::int64_t, EndRoadFigures> driven;
    if (const auto found = driven.find(count); found != driven.end()) return found->second;
    EndRoadFigures& figures = driven[count];
    BenchRoadFiles files(count);
    Road road;
    road.list(files.folder, files.names.size());
    road.insertAtEnd("-x");
    auto* start = road.shown<QAbstractButton>("toolbar-start-button");
    if (start == nullptr || !start->isEnabled()) {
        figures.error = "no start button to press";
        return figures;
    }
    runFor(std::chrono::milliseconds(1500));
    figures.rssBefore = residentMb();
    figures.heapBefore = heapInUseMb();
    writeAllocatorStatistics(".before");
    resetPeakResident();
    ResidentSampler sampler(Clock::now());
    WorkspaceObservationToken marks;
    if (sampler.on()) {
        sampler.mark("press");
        marks = road.workspace().observe([&road, &sampler, shown = std::string()](const WorkspacePropertyChange& change) mutable {
            if (change.phase != WorkspaceChangePhase::didChange) return;
            const auto& status = road.workspace().operationStatus();
            if (status.message == shown) return;
            shown = status.message;
            sampler.mark(shown + " (" + std::to_string(status.completed) + "/" + std::to_string(status.total) + ")");
        });
    }
    // The batch's items are done once the status shows 99 % of them.
    figures.batch = runToEnd(road, [&] { click(*start); }, [&] {
        const auto& status = road.workspace().operationStatus();
        return road.phase() == Phase::running && status.completed * 100 >= count * 99;
    });
    figures.peak = peakResidentMb();
    if (!figures.batch.ok || road.phase() != Phase::succeeded || !filesNamed(files, "-x")) {
        figures.error = "the batch did not succeed: " + road.workspace().operationStatus().message;
        return figures;
    }
    if (!rowsShow(road, "-x")) {
        figures.error = "the rows do not show the renamed files";
        return figures;
    }
    sampler.mark("end");
    runFor(std::chrono::milliseconds(3000));
    sampler.mark("after");
    figures.rssAfter = residentMb();
    figures.heapAfter = heapInUseMb();
    writeAllocatorStatistics("");
    // LQ_BENCH_ROAD_NO_UNDO=1: the drive ends here (the memory figures only; the undo's are left out).
    if (std::getenv("LQ_BENCH_ROAD_NO_UNDO") != nullptr) return figures;
    runUntilQuiet();
    auto* undo = road.shown<QAbstractButton>("file-collection-undo");
    if (undo == nullptr || !undo->isEnabled()) {
        figures.error = "no undo button to press";
        return figures;
    }
    // The undo shows no count: its items are done once the first and the last file are back at
    // their names (it puts them back from the last to the first).
    const std::string firstFile = files.folder + "/" + files.names.front();
    const std::string lastFile = files.folder + "/" + files.names.back();
    // The undo asks first: its click, then the confirmation's confirm button.
    const auto pressUndo = [&] {
        click(*undo);
        WorkspaceConfirmationDialog* dialog = nullptr;
        runUntil([&] {
            for (auto* shown : QApplication::allWidgets()) {
                auto* candidate = qobject_cast<WorkspaceConfirmationDialog*>(shown);
                if (candidate && candidate->isVisible()) dialog = candidate;
            }
            return dialog != nullptr;
        }, std::chrono::seconds(30));
        if (dialog) click(*dialog->confirmButton());
    };
    figures.undo = runToEnd(road, pressUndo, [&] {
        return ::access(firstFile.c_str(), F_OK) == 0 && ::access(lastFile.c_str(), F_OK) == 0;
    });
    if (!figures.undo.ok || !filesNamed(files, "")) {
        figures.error = "the undo did not put the names back: " + road.workspace().operationStatus().message;
        return figures;
    }
    if (!rowsShow(road, "")) figures.error = "the rows do not show the restored files";
    return figures;
}

void BM_BatchEndResponsive(benchmark::State& state) {
    for (auto _ : state) {
        const EndRoadFigures& figures = endRoad(state.range(0));
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        reportEnd(state, figures.batch);
    }
}
void BM_UndoEndResponsive(benchmark::State& state) {
    for (auto _ : state) {
        const EndRoadFigures& figures = endRoad(state.range(0));
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        reportEnd(state, figures.undo);
    }
}
void BM_BatchPeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        const EndRoadFigures& figures = endRoad(state.range(0));
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        state.counters["rss_before_mb"] = figures.rssBefore;
        state.counters["peak_rss_mb"] = figures.peak;
        state.counters["rss_after_mb"] = figures.rssAfter;
        state.counters["heap_before_mb"] = figures.heapBefore;
        state.counters["heap_after_mb"] = figures.heapAfter;
        state.counters["after_vs_before_pct"] = 100.0 * (figures.rssAfter - figures.rssBefore) / figures.rssBefore;
    }
}

// MARK: - A rule keystroke

// Whether the table's new-name column shows `suffix` before the extension in its first and last
// visible rows.
bool tableShows(const Road& road, const QString& suffix) {
    auto* list = road.window->findChild<WorkspaceTaskListView*>();
    if (list == nullptr) return false;
    auto* model = qobject_cast<WorkspaceFileTableModel*>(list->model());
    if (model == nullptr || model->rowCount() == 0) return false;
    int newName = -1;
    for (int section = 0; section < model->columnCount(); ++section) {
        if (model->column(section) == WorkspaceListColumn::newName) newName = section;
    }
    if (newName < 0) return false;
    const int first = std::max(list->rowAt(0), 0);
    int last = list->rowAt(list->viewport()->height() - 1);
    if (last < 0) last = model->rowCount() - 1;
    for (int row : {first, last}) {
        if (!model->data(model->index(row, newName), Qt::DisplayRole).toString().endsWith(suffix + QStringLiteral(".txt")))
            return false;
    }
    return true;
}

void typeKey(QWidget& field, Qt::Key key, const QString& text) {
    QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

void BM_FirstKeystroke(benchmark::State& state) {
    auto& app = application();
    for (auto _ : state) {
        BenchRoadFiles files(state.range(0));
        Road road;
        // The insert rule is open before the files are listed (as a remembered rule leaves it): the
        // first key is the first rule edit the listed files meet.
        road.insertAtEnd("");
        road.list(files.folder, files.names.size());
        auto* field = road.shown<QPlainTextEdit>("rename-insert-text");
        if (field == nullptr) {
            state.SkipWithError("no insert field");
            return;
        }
        field->window()->activateWindow();
        field->setFocus(Qt::MouseFocusReason);
        runUntilQuiet();
        const auto key = [&](Qt::Key code, const QString& text, const QString& suffix, const char* name) {
            app.reset();
            const auto typed = Clock::now();
            typeKey(*field, code, text);
            if (!runUntil([&] { return tableShows(road, suffix); }, std::chrono::seconds(120))) {
                state.SkipWithError("the table did not show the new names");
                return;
            }
            state.counters[std::string(name) + "_ms"] = milliseconds(Clock::now() - typed);
            runUntilQuiet();
            reportTasks(state, app, (std::string(name) + "_").c_str());
        };
        key(Qt::Key_Y, QStringLiteral("y"), QStringLiteral("y"), "first_key");
        key(Qt::Key_Z, QStringLiteral("z"), QStringLiteral("yz"), "next_key");
    }
}

BENCHMARK(BM_StartToFirstRename)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CancelWhilePreparing)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchEndResponsive)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoEndResponsive)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchPeakMemory)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstKeystroke)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
