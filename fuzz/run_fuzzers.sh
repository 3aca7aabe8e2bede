#!/bin/bash
# Runs every libFuzzer target of a fuzz build for SECONDS each, starting
# from the checked-in seeds, and fails on any finding (crash, sanitizer
# report, leak, timeout or out-of-memory). New inputs go to a scratch
# corpus, so the checked-in seeds are never changed; a finding is kept in
# BUILD_DIR/fuzz-findings/<target>/.
#
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd) || exit 2
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
targets="fuzz_rtp_packet fuzz_receive_packet fuzz_send_packets fuzz_voice_engine_receive fuzz_wireaudio_capture fuzz_hang_up"

failed=""
for target in $targets; do
  binary="$build_dir/bin/$target"
  if [ ! -x "$binary" ]; then
    echo "FAIL $target: $binary was not built"
    failed="$failed $target"
    continue
  fi
  scratch="$build_dir/fuzz-corpus/$target"
  findings="$build_dir/fuzz-findings/$target"
  mkdir -p "$scratch" "$findings"
  echo "== $target for ${seconds}s"
  # Records stay below the 70000-byte cut of the targets.
  if "$binary" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" \
       "$scratch" "$here/corpus/$target" > "$build_dir/fuzz-$target.log" 2>&1; then
    tail -n 12 "$build_dir/fuzz-$target.log" | grep -E '^(stat::number_of_executed_units|Done)' || true
    echo "ok $target"
  else
    echo "FAIL $target: finding in $findings (log: $build_dir/fuzz-$target.log)"
    grep -E -m 5 'ERROR|SUMMARY|runtime error|deadly signal' "$build_dir/fuzz-$target.log" || true
    failed="$failed $target"
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz: findings in:$failed"
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without findings"
