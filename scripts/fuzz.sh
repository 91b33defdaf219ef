#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from its
# seed corpus: the whole filter and a USB device-id reply through its
# framing and the status decoding (from the filter-only build), the status
# file and the local socket request (from a build with the status library).
# Fails on any crash, sanitizer report, leak, time-out or memory blow-up.
# LUME_FUZZ_SECONDS sets the run time of each target (default 25).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${LUME_FUZZ_BUILD:-$ROOT/build-fuzz}
STATUS_BUILD=${LUME_FUZZ_STATUS_BUILD:-$ROOT/build-fuzz-status}
RUN_SECONDS=${LUME_FUZZ_SECONDS:-25}

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUME_FILTER_ONLY=ON -DLUME_FUZZ=ON -DLUME_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_filter fuzz_usb_device_id
CC=clang CXX=clang++ cmake -S . -B "$STATUS_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUME_FUZZ=ON -DLUME_SANITIZE=ON >/dev/null
cmake --build "$STATUS_BUILD" -j"$(nproc)" --target fuzz_status_file fuzz_local_request

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The raster library allocates a line buffer of the header's bytes per line
# (up to 4 GB) before the filter sees the header: such an allocation fails
# here, as it may on a small print server, instead of ending the run.
# Throwing allocations of the program's own code are still reported.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_may_return_null=1:max_allocation_size_mb=256"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TMPDIR="$WORK"

# run_target NAME BINARY CORPUS [libFuzzer options...]: runs on a copy of
# the corpus (the committed seeds stay as they are); 0 when clean.
run_target() {
  local name=$1 binary=$2 corpus=$3
  shift 3
  local artifacts="$(dirname "$binary")/$name-artifacts" log="$(dirname "$binary")/$name.log"
  local status=0
  rm -rf "$artifacts"
  mkdir -p "$WORK/$name" "$artifacts"
  cp "$corpus"/* "$WORK/$name/"
  "$binary" -max_total_time="$RUN_SECONDS" -print_final_stats=1 "$@" \
    -artifact_prefix="$artifacts/" "$WORK/$name" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    grep -v "failed to allocate" "$log" | tail -120 >&2
  else
    grep -E "DONE|^stat::" "$log" | sed "s/^/$name: /" || true
  fi
  if [ -n "$(ls -A "$artifacts")" ]; then
    echo "fuzz: $name: failing inputs kept in $artifacts (replay: $binary FILE):" >&2
    ls -l "$artifacts" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status)" >&2
  else
    echo "fuzz: $name passed ($RUN_SECONDS s)"
  fi
  return "$status"
}

status=0
# The filter's own messages (stderr) are closed; reports still reach the
# log. Staging files beyond the fuzz target's size limit fail with EFBIG,
# not a signal.
run_target fuzz_filter "$BUILD/tests/fuzz/fuzz_filter" tests/fuzz/corpus \
  -timeout=25 -rss_limit_mb=2048 -max_len=65536 -close_fd_mask=2 -handle_xfsz=0 || status=1
# A reply never exceeds the largest buffer the target picks.
run_target fuzz_usb_device_id "$BUILD/tests/fuzz/fuzz_usb_device_id" tests/fuzz/corpus_usb \
  -timeout=10 -max_len=1100 || status=1
# The status targets log to standard error until a log file is chosen.
run_target fuzz_status_file "$STATUS_BUILD/tests/fuzz/fuzz_status_file" tests/fuzz/corpus_status \
  -timeout=10 -rss_limit_mb=2048 -max_len=8192 -close_fd_mask=2 || status=1
run_target fuzz_local_request "$STATUS_BUILD/tests/fuzz/fuzz_local_request" \
  tests/fuzz/corpus_request -timeout=10 -rss_limit_mb=2048 -max_len=4096 || status=1
exit "$status"
