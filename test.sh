#!/usr/bin/env bash
# Installs what is missing, builds every target with the sanitizers on and runs every test; then
# builds the threaded suites under ThreadSanitizer and runs them again; then builds the fuzz targets
# and runs each over its seeds and saved regressions.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

build=build/test
# The code the program leaves out (nothing on Linux reaches it: LQ_BUILD_UNREACHED_CODE) is built and tested here;
# the benchmarks are built too, so a change that breaks one fails here, but not run (a Release build
# runs them; about 4 CPU-minutes of compiling and linking). Each target compiles in batches
# of files (LQ_UNITY_BUILD in CMakeLists.txt). Both sanitizer builds use clang, which compiles this
# code at -O0 with the sanitizers in about half of GCC's time; clang 16 is the first that takes a
# lambda capturing a structured binding. This build also makes the fuzz targets, run at the end.
sanitizer_compilers=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLQ_SANITIZE=ON -DLQ_TSAN=OFF "${sanitizer_compilers[@]}" \
    -DLQ_BUILD_UNREACHED_CODE=ON -DLQ_BUILD_BENCH=ON -DLQ_UNITY_BUILD=ON >/dev/null
cmake --build "$build"

# ThreadSanitizer excludes AddressSanitizer, so it has its own build folder holding only the test
# programs below, each with the cases that run across threads: the engine, the coordinator, the
# journal session, the journal actor, the journal store, the progress centre, the workbench's view
# model (its import, walk and preview workers), the operation view model (runtime calls on their own
# threads), the entry transport's routers (deliveries racing on one request identifier), the running
# instance's socket listener, the hand-over readers racing for one file, the menu-flag watch's
# thread, the HTTP transport against its threaded loopback server, the rule editor's workbook reader, the
# program's joined background runner, the writer of a long text in ordered blocks and the composition root
# (executable and filter).
tsan=build/tsan
tsan_runs=(
  "ExecutionTests *"
  "CoordinatorTests *"
  "JournalTests OperationJournalSession*:-OperationJournalSessionProperty.*"
  "InfrastructureJournalTests *"
  "InfrastructureOperationTests JournalStoreTest.*:OperationRetention.TheReleaser*"
  "AppOperationProgressTests *"
  # Holding a worker inside its wait takes a signal, which the sanitizer delivers only at the
  # thread's own calls: that one test runs in the other builds.
  "AppWorkspaceViewModelTests *:-WorkspaceImportWorkers.SubmittingNeverWaitsForAWokenWorkerToRun"
  "AppOperationViewModelTests *"
  # Older batches' (and a long newest batch's) undo reading set aside while undo, redo and the next
  # batch read it; a long list planned on several threads.
  "AppOperationTests FileRenameKeptItemsSetAside.*:*SetAsideRequests*:SetAsideLongRequests.*:AppOperationComposition.TheOldest*:AppOperationComposition.ALongBatch*:RenamePlanningInParallel.*:FileRenamePlanner.ALongListIsPlannedAcrossThreads*:FileRenamePlanner.ALongListReportsTheFailureOfItsFirstFailingItem"
  "InfrastructureEntrypointsTests EntrypointTransportRouterTest.Concurrency*:SingleInstanceRequestRouterTest.Concurrency*:LocalInstanceChannel.*"
  "FileManagerMenuContractsTests HandoffClaim.*:InotifyFinderMenuVisibilityObserver.*"
  "UtilityNetworkTests *"
  "UtilityStartupTests InitClientThreads.*"
  "InfrastructureTelemetryTests *"
  "AppSettingsTests *"
  "AppDiagnosticsTests *"
  "InfrastructureWebTests WebBridgePolicy.Concurrent*"
  "InfrastructureAuthTests *"
  "InfrastructureSchedulingTests *"
  "AppUpdatesTests AppUpdateCenterThreads.*"
  "InfrastructureKeychainTests KeychainVault*:*/KeychainVault*"
  "AppWebTests *"
  "UtilityClientServiceTests *"
  "UtilityUpdaterTests *"
  "UtilityUpdateTests UtilityUpdateServiceDefaultRunner.*"
  "UtilityServiceGraphTests *"
  # The rule editor's workbook reader, alone and under the imports that read a real file through it.
  "AppViewsRuleEditorTests ThreadedWorkbookReader.*:WorkbookNameImportTest.RealPanelAndWorkerImportAWorkbookFromDisk:WorkbookNameImportTest.LongSheetNamesReachTheChooserCut:WorkbookNameImportTest.ALongSharedTextInEveryRowIsRefusedWithoutCopies"
  "UtilityViewsQtSupportTests JoinedBackgroundRunner.*"
  # A long text written block by block on several threads and taken in order; the log file's writer
  # thread under the threads that hand it lines.
  "SupportTests PartsInOrder.*:DiagnosticLogFileSink.*"
  # The relaunch test forks a child to kill it mid-batch; a fork after the other tests' threads have
  # started is not supported under ThreadSanitizer (AddressSanitizer runs it).
  "AppCompositionTests *:-RelaunchRecoveryAtStart.*"
)
tsan_targets=()
for run in "${tsan_runs[@]}"; do tsan_targets+=("${run%% *}"); done
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLQ_SANITIZE=OFF -DLQ_TSAN=ON "${sanitizer_compilers[@]}" \
    -DLQ_BUILD_UNREACHED_CODE=ON -DLQ_BUILD_BENCH=OFF -DLQ_UNITY_BUILD=ON >/dev/null
cmake --build "$tsan" --target "${tsan_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-qt.supp}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# With CI set (as .ci/run and CI machines do) or LQ_FULL_TEST_RUN=1, a test that cannot run here
# (no root for mounts, a missing tool) fails; otherwise it is skipped, named at the end of its
# program's output, and the program shows as skipped in CTest's summary (`ctest -L privileged`
# runs the programs with such tests).
set +e
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1

tsan_one() {
  local program="$tsan/tests/$1" filter=$2
  # The listing is read whole: `grep -q` would stop reading early, and the program, writing on into a
  # closed pipe, would fail the pipeline (pipefail) at random.
  local listing
  listing=$("$program" --gtest_list_tests --gtest_filter="$filter") || listing=""
  if ! grep -q '^  ' <<<"$listing"; then
    echo "ThreadSanitizer: no test of $1 matches $filter" >&2
    return 1
  fi
  "$program" --gtest_brief=1 --gtest_filter="$filter" >"$tsan/$1.log" 2>&1 ||
    { cat "$tsan/$1.log"; echo "ThreadSanitizer: $1 failed" >&2; return 1; }
  echo "ThreadSanitizer: $1 ($filter) passed"
}
pids=()
for run in "${tsan_runs[@]}"; do
  tsan_one ${run%% *} "${run#* }" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

# The fuzz targets (clang, libFuzzer), built above with the sanitizer build's libraries, run once
# over their seeds and saved regressions: seconds, not a fuzzing campaign (tools/fuzz.sh runs those,
# in build/fuzz with the fuzzer's coverage instrumentation).
LQ_FUZZ_BUILD="$build" tools/fuzz.sh --regress || status=1
exit $status
