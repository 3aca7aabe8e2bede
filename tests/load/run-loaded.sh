#!/usr/bin/env bash
# Runs the linux test suite of a build while the machine is loaded: as many
# busy CPU workers as the machine has cores (stress-ng at nice 0) beside
# ctest, for a number of rounds, and tells how many rounds passed. A test
# that fails here without a fault of ours depends on the machine being idle.
#
#   tests/load/run-loaded.sh [-r ROUNDS] [-n WORKERS] [-j JOBS] [-R REGEX] [-L LABEL] BUILD_DIR
#
# ROUNDS defaults to 5, and all of them must pass (exit 0; 1 otherwise).
# WORKERS defaults to nproc, JOBS (ctest -j) to 6. Each round's ctest output
# is kept in BUILD_DIR/loaded-runs/round-N.log. The load starts before and
# ends with each round; nothing is retried. -R and -L pick tests as ctest's
# options of those names do; for a ThreadSanitizer build as scripts/test's
# tsan step runs it: -L '^(unit|voice_engine)$' (TSAN_OPTIONS is set to the
# same suppressions when it is not set).
set -euo pipefail

rounds=5
workers=$(nproc)
jobs=6
regex=""
label=""
while getopts "r:n:j:R:L:" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    n) workers=$OPTARG ;;
    j) jobs=$OPTARG ;;
    R) regex=$OPTARG ;;
    L) label=$OPTARG ;;
    *) echo "usage: $0 [-r ROUNDS] [-n WORKERS] [-j JOBS] [-R REGEX] [-L LABEL] BUILD_DIR" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ] || [ ! -f "$1/CTestTestfile.cmake" ]; then
  echo "usage: $0 [-r ROUNDS] [-n WORKERS] [-j JOBS] [-R REGEX] [-L LABEL] BUILD_DIR (a configured, built build folder)" >&2
  exit 2
fi
build=$1
# As scripts/test runs a ThreadSanitizer build: libpulse is not instrumented.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(cd "$(dirname "$0")/../.." && pwd)/cmake/tsan-suppressions.txt}
if ! command -v stress-ng >/dev/null; then
  echo "$0: stress-ng is missing (apt-get install stress-ng; scripts/lib/deps.sh lists it)" >&2
  exit 2
fi

logs=$build/loaded-runs
mkdir -p "$logs"
load_pid=""
stop_load() {
  if [ -n "$load_pid" ]; then
    kill "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=""
  fi
}
trap stop_load EXIT

passed=0
for round in $(seq 1 "$rounds"); do
  # A time limit too, so that the load never outlives this script.
  stress-ng --cpu "$workers" --timeout 3600s --quiet &
  load_pid=$!
  sleep 2
  args=(--test-dir "$build" -j "$jobs" --output-on-failure)
  [ -n "$regex" ] && args+=(-R "$regex")
  [ -n "$label" ] && args+=(-L "$label")
  start=$(date +%s)
  if ctest "${args[@]}" >"$logs/round-$round.log" 2>&1; then
    result=passed
    passed=$((passed + 1))
  else
    # The tests ctest lists as failed (skipped ones are listed too, but do
    # not fail the round).
    result="FAILED: $(grep -E '^\s+[0-9]+ - ' "$logs/round-$round.log" | grep -v '(Skipped)' |
      sed -E 's/^\s+[0-9]+ - //' | tr '\n' ' ' || true)"
  fi
  skipped=$(grep -cE '^\s+[0-9]+ - .*\(Skipped\)' "$logs/round-$round.log" || true)
  [ "$skipped" -gt 0 ] && result="$result ($skipped skipped: $(grep -E '^\s+[0-9]+ - .*\(Skipped\)' \
    "$logs/round-$round.log" | sed -E 's/^\s+[0-9]+ - //; s/ \(Skipped\)//' | tr '\n' ' '))"
  load=$(cut -d' ' -f1 /proc/loadavg)
  stop_load
  echo "round $round of $rounds ($((($(date +%s) - start))) s, load $load, $workers busy workers): $result"
done
echo "$passed of $rounds loaded rounds passed"
[ "$passed" -eq "$rounds" ]
