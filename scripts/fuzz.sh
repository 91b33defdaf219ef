#!/usr/bin/env bash
# Builds the filter's libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a bounded time from the seed
# corpus. Fails on any crash, sanitizer report, leak, time-out or memory
# blow-up. LUME_FUZZ_SECONDS sets the run time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${LUME_FUZZ_BUILD:-$ROOT/build-fuzz}
RUN_SECONDS=${LUME_FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUME_FILTER_ONLY=ON -DLUME_FUZZ=ON -DLUME_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_filter

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Run on a copy: the committed seeds stay as they are.
ARTIFACTS="$BUILD/fuzz-artifacts"
rm -rf "$ARTIFACTS"
mkdir -p "$WORK/corpus" "$ARTIFACTS"
cp tests/fuzz/corpus/* "$WORK/corpus/"

# The raster library allocates a line buffer of the header's bytes per line
# (up to 4 GB) before the filter sees the header: such an allocation fails
# here, as it may on a small print server, instead of ending the run.
# Throwing allocations of the filter's own code are still reported.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_may_return_null=1:max_allocation_size_mb=256"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TMPDIR="$WORK"

status=0
LOG="$BUILD/fuzz.log"
# The filter's own messages (stderr) are closed; reports still reach the
# log. Staging files beyond the fuzz target's size limit fail with EFBIG,
# not a signal. The refused allocations' warnings are left out of what is
# shown.
"$BUILD/tests/fuzz/fuzz_filter" \
  -max_total_time="$RUN_SECONDS" -timeout=25 -rss_limit_mb=2048 -max_len=65536 \
  -close_fd_mask=2 -handle_xfsz=0 -print_final_stats=1 \
  -artifact_prefix="$ARTIFACTS/" "$WORK/corpus" >"$LOG" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -v "failed to allocate" "$LOG" | tail -120 >&2
else
  grep -E "DONE|^stat::" "$LOG" || true
fi

if [ -n "$(ls -A "$ARTIFACTS")" ]; then
  echo "fuzz: failing inputs kept in $ARTIFACTS (replay: $BUILD/tests/fuzz/fuzz_filter FILE):" >&2
  ls -l "$ARTIFACTS" >&2
  [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED (status $status)" >&2
else
  echo "fuzz: passed ($RUN_SECONDS s)"
fi
exit "$status"
