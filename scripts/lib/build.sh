# Configure, build and run ctest for one build folder, adding its results
# to the run's totals (RTV_PASSED, RTV_FAILED, RTV_SKIPPED).
RTV_PASSED=${RTV_PASSED:-0}
RTV_FAILED=${RTV_FAILED:-0}
RTV_SKIPPED=${RTV_SKIPPED:-0}
RTV_JOBS=${RTV_JOBS:-$(nproc 2>/dev/null || echo 2)}

if command -v ninja >/dev/null 2>&1; then
  RTV_GENERATOR=(-G Ninja)
else
  RTV_GENERATOR=()
fi

# rtv_configure_build DIR cmake-args...   (RTV_BUILD_TARGET: what to build
# instead of everything)
rtv_configure_build() {
  local dir=$1; shift
  local target=()
  [ -z "${RTV_BUILD_TARGET:-}" ] || target=(--target "$RTV_BUILD_TARGET")
  cmake -S "$RTV_ROOT" -B "$dir" "${RTV_GENERATOR[@]}" "$@" || { rtv_fail "configuring $dir"; return 1; }
  cmake --build "$dir" -j "$RTV_JOBS" "${target[@]}" || { rtv_fail "building $dir"; return 1; }
}

# rtv_ctest NAME DIR ctest-args...  Runs the tests of DIR; fails when a test
# fails or none ran. A test without a timeout of its own is stopped after
# RTV_TEST_TIMEOUT seconds, so that a hang cannot eat CI's time.
rtv_ctest() {
  local name=$1 dir=$2; shift 2
  local log="$dir/ctest-output.log" rc=0
  ctest --test-dir "$dir" --output-on-failure --no-tests=error \
        -j "$RTV_JOBS" --timeout "${RTV_TEST_TIMEOUT:-300}" "$@" 2>&1 | tee "$log" || rc=$?
  # "97% tests passed, 1 tests failed out of 40"
  local line failed total skipped
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    # ctest counts a skipped test (GTEST_SKIP) as not failed; listed as
    # "\t 290 - Name (Skipped)".
    skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
    RTV_PASSED=$((RTV_PASSED + total - failed - skipped))
    RTV_FAILED=$((RTV_FAILED + failed))
    RTV_SKIPPED=$((RTV_SKIPPED + skipped))
    rtv_note "$name: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
  fi
  if [ "$rc" -ne 0 ] || [ -z "$line" ]; then
    rtv_fail "$name tests (ctest exit $rc, log in $log)"
    return 1
  fi
}
