#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan) in build/fuzz and runs them.
#
#   tools/fuzz.sh [--time SECONDS] [--parallel N] [reader ...]
#       Fuzzes each named reader (all when none is named) for SECONDS (default 60), N at a time
#       (default 2), at the lowest priority. Each grows its corpus in build/fuzz/corpus/<reader>
#       (kept out of git) from its seeds; a crash, leak, undefined behaviour, out-of-memory
#       (-rss_limit_mb=2048) or time-out (-timeout, per input) is saved under
#       fuzz/findings/<reader>/ (kept out of git) and the run ends with status 1. Logs:
#       build/fuzz/logs/<reader>.log. Once fixed, a finding's input moves to fuzz/regressions/<reader>/.
#   tools/fuzz.sh --regress [reader ...]
#       Runs each target once over its seeds and its saved regressions (fuzz/regressions/<reader>),
#       without fuzzing: what ./test.sh calls, so a fixed finding stays fixed.
#   tools/fuzz.sh --list
#       Names the readers.
#
# Seeds of a reader: fuzz/corpus/<reader> (small, committed), build/fuzz/seeds/<reader> (written by
# fuzz-seeds with the system's own writers at every run) and the test fixtures named below.
# LQ_FUZZ_BUILD_JOBS sets the build's parallelism (default: every core).
# LQ_FUZZ_BUILD names another build folder to take the targets from: a clang build configured with
# -DLQ_SANITIZE=ON builds them too (with AddressSanitizer and UBSan, without the coverage
# instrumentation fuzzing needs), which is how ./test.sh runs --regress without a third build.
set -euo pipefail
cd "$(dirname "$0")/.."

readers=(
  json-reader contract-readers journal-codec legacy-journal journal-append-log relaunch-evidence
  bookmarks persisted-grants zip-reader xlsx-workbook xlsx-parts rule-name-importer ooxml-read-back
  entrypoint-envelope command-url handoff-record user-defaults client-service-response appcast-feed
  update-server-request script-bridge web-bridge-policy
  xlsx-name-import xlsx-packed-parts
  shell-configuration instance-socket desktop-files secret-envelope startup-files update-package
)

# The dictionary of a reader (none when not listed).
dictionary_of() {
  case $1 in
    xlsx-parts | rule-name-importer | appcast-feed | xlsx-packed-parts) echo fuzz/dictionaries/xml.dict ;;
    zip-reader | xlsx-workbook | ooxml-read-back) echo fuzz/dictionaries/zip.dict ;;
    xlsx-name-import) echo fuzz/dictionaries/zip.dict ;;
    update-server-request) echo fuzz/dictionaries/http.dict ;;
    command-url) echo fuzz/dictionaries/url.dict ;;
    web-bridge-policy) ;;
    journal-codec | legacy-journal | journal-append-log) echo fuzz/dictionaries/journal.dict ;;
    desktop-files) echo fuzz/dictionaries/desktop.dict ;;
    update-package) echo fuzz/dictionaries/tar.dict ;;
    *) echo fuzz/dictionaries/json.dict ;;
  esac
}

# Test fixtures that seed a reader.
fixtures_of() {
  case $1 in
    legacy-journal | journal-codec | json-reader) echo tests/fixtures/journal ;;
    zip-reader | xlsx-workbook | ooxml-read-back) echo tests/fixtures/xlsx ;;
    xlsx-name-import) echo tests/fixtures/xlsx ;;
  esac
}

build=${LQ_FUZZ_BUILD:-build/fuzz}
mode=fuzz
seconds=60
parallel=2
chosen=()
while [ $# -gt 0 ]; do
  case $1 in
    --time) seconds=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --regress) mode=regress; shift ;;
    --list) printf '%s\n' "${readers[@]}"; exit 0 ;;
    -h | --help) sed -n '2,22p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) chosen+=("$1"); shift ;;
  esac
done
[ ${#chosen[@]} -eq 0 ] && chosen=("${readers[@]}")
for reader in "${chosen[@]}"; do
  printf '%s\n' "${readers[@]}" | grep -qx -- "$reader" || { echo "no fuzz target for $reader" >&2; exit 2; }
done

tools/install-deps.sh
if [ -z "${LQ_FUZZ_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLQ_FUZZ=ON -DLQ_BUILD_UNREACHED_CODE=ON -DLQ_BUILD_TESTS=OFF -DLQ_BUILD_BENCH=OFF -DLQ_UNITY_BUILD=ON >/dev/null
elif [ "$mode" != regress ]; then
  echo "LQ_FUZZ_BUILD is for --regress: fuzzing needs the coverage instrumentation of build/fuzz" >&2
  exit 2
fi
targets=(fuzz-seeds)
for reader in "${chosen[@]}"; do targets+=("fuzz-$reader"); done
nice cmake --build "$build" -j"${LQ_FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"

rm -rf "$build/seeds"
"$build/fuzzers/fuzz-seeds" "$build/seeds" "$PWD"
mkdir -p "$build/logs"

# The folders a reader's inputs come from.
seed_folders() {
  local reader=$1 folder
  for folder in "fuzz/corpus/$reader" "$build/seeds/$reader" $(fixtures_of "$reader") "fuzz/regressions/$reader"; do
    [ -d "$folder" ] && echo "$folder"
  done
  return 0
}

common_options=(-rss_limit_mb=2048 -timeout=25 -close_fd_mask=1)

# The scratch folders the targets make (fuzz/FuzzSupport.h), wherever they may be made.
scratch_folders() {
  find /dev/shm "${TMPDIR:-/tmp}" /tmp -maxdepth 1 -name 'lq-fuzz-*' 2>/dev/null | sort -u
}

regress_one() {
  local reader=$1 files before left
  mapfile -t files < <(seed_folders "$reader" | xargs -r -I{} find {} -type f | sort)
  if [ ${#files[@]} -eq 0 ]; then
    echo "fuzz regression: $reader has no inputs" >&2
    return 1
  fi
  before=$(scratch_folders)
  if "$build/fuzzers/fuzz-$reader" "${common_options[@]}" "${files[@]}" >"$build/logs/$reader.regress.log" 2>&1; then
    # A target removes what it made: a run that leaves a scratch folder fills memory-backed /dev/shm.
    left=$(comm -13 <(echo "$before") <(scratch_folders))
    if [ -n "$left" ]; then
      echo "fuzz regression: $reader left scratch folders behind: $left" >&2
      return 1
    fi
    echo "fuzz regression: $reader passed (${#files[@]} inputs)"
  else
    tail -n 60 "$build/logs/$reader.regress.log"
    echo "fuzz regression: $reader failed" >&2
    return 1
  fi
}

# A target killed outright (SIGKILL, or libFuzzer's own exit on a time-out) cannot remove its scratch
# folder; the next target to start removes the folders of processes that no longer exist.
check_killed_scratch() {
  local target="$build/fuzzers/fuzz-desktop-files" corpus pid folder="" tries
  corpus=$(mktemp -d)
  "$target" -max_total_time=600 "$corpus" >/dev/null 2>&1 &
  pid=$!
  for tries in $(seq 1 600); do
    folder=$(scratch_folders | grep -E "/lq-fuzz-$pid-" || true)
    [ -n "$folder" ] && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -z "$folder" ] || [ ! -d "$folder" ]; then
    rm -rf "$corpus"
    echo "fuzz regression: desktop-files made no scratch folder to leave behind" >&2
    return 1
  fi
  local started=0
  "$target" -runs=1 "$corpus" >/dev/null 2>&1 || started=$?
  rm -rf "$corpus"
  if [ "$started" -ne 0 ]; then
    echo "fuzz regression: desktop-files failed to start again (status $started)" >&2
    return 1
  fi
  if [ -d "$folder" ]; then
    echo "fuzz regression: the scratch folder of a killed target stayed after the next start: $folder" >&2
    return 1
  fi
  echo "fuzz regression: a killed target's scratch folder went at the next start"
}

fuzz_one() {
  local reader=$1 dictionary findings="fuzz/findings/$reader/" corpus="$build/corpus/$reader"
  local options=("${common_options[@]}" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings")
  dictionary=$(dictionary_of "$reader")
  [ -n "$dictionary" ] && options+=(-dict="$dictionary")
  mkdir -p "$findings" "$corpus"
  local folders
  mapfile -t folders < <(seed_folders "$reader")
  # In the background so that a stop of this job reaches the fuzzer too.
  nice -n 19 "$build/fuzzers/fuzz-$reader" "${options[@]}" "$corpus" "${folders[@]}" >"$build/logs/$reader.log" 2>&1 &
  local fuzzer=$!
  trap 'kill -TERM $fuzzer 2>/dev/null; exit 143' TERM INT
  if wait $fuzzer; then
    rmdir "$findings" 2>/dev/null || true
    echo "fuzz: $reader ran ${seconds}s: $(grep -E '^stat::number_of_executed_units' "$build/logs/$reader.log" | awk '{print $2}') inputs," \
      "$(grep -oE 'cov: [0-9]+' "$build/logs/$reader.log" | tail -n 1), no finding"
  else
    tail -n 60 "$build/logs/$reader.log"
    echo "fuzz: $reader FOUND something: see $findings and $build/logs/$reader.log" >&2
    return 1
  fi
}

# The scratch folders there before the run; the ones it makes are removed however it ends (a target
# killed by a signal or its time-out cannot remove its own), and its fuzzers with it.
scratch_before=$(scratch_folders)
pids=()
# (Under `set -e`: a job that already ended makes `kill` fail, which must not end the clean-up.)
cleanup() {
  trap - EXIT INT TERM
  if [ ${#pids[@]} -gt 0 ]; then kill -TERM "${pids[@]}" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  local left
  left=$(comm -13 <(echo "$scratch_before") <(scratch_folders))
  if [ -n "$left" ]; then echo "$left" | xargs -r rm -rf --; fi
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
for reader in "${chosen[@]}"; do
  if [ "$mode" = regress ]; then
    regress_one "$reader" || status=1
    if [ "$reader" = desktop-files ]; then check_killed_scratch || status=1; fi
    continue
  fi
  fuzz_one "$reader" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
