#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from its seed
# corpus: the whole filter, a USB device-id reply through its framing and
# the status decoding, what a printer answers to the device command shell,
# the status file as another local user may write it, and a local socket
# request. Fails on any crash, sanitizer report, leak,
# time-out or memory blow-up. LUME_FUZZ_SECONDS sets the run time of each
# target (default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${LUME_FUZZ_BUILD:-$ROOT/build-fuzz}
RUN_SECONDS=${LUME_FUZZ_SECONDS:-15}

# The command shell lives in the status library, so this is a full build;
# only the fuzz targets are compiled.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUME_FILTER_ONLY=OFF -DLUME_FUZZ=ON -DLUME_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_filter fuzz_usb_device_id fuzz_kshell \
  fuzz_status_file fuzz_local_request

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The raster library allocates a line buffer of the header's bytes per line
# (up to 4 GB) before the filter sees the header: such an allocation fails
# here, as it may on a small print server, instead of ending the run.
# Throwing allocations of the filter's own code are still reported.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_may_return_null=1:max_allocation_size_mb=256"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TMPDIR="$WORK"

# run_target NAME CORPUS [libFuzzer options...]: runs on a copy of the
# corpus, so the committed seeds stay as they are; sets status on failure.
status=0
run_target() {
  local name=$1 corpus=$2
  shift 2
  local artifacts="$BUILD/fuzz-artifacts/$name" log="$BUILD/fuzz-$name.log" rc=0
  rm -rf "$artifacts"
  mkdir -p "$WORK/$name" "$artifacts"
  cp "$corpus"/* "$WORK/$name/"
  "$BUILD/tests/fuzz/$name" -max_total_time="$RUN_SECONDS" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$WORK/$name" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    grep -v "failed to allocate" "$log" | tail -120 >&2
  else
    grep -E "DONE|^stat::" "$log" || true
  fi
  if [ -n "$(ls -A "$artifacts")" ]; then
    echo "fuzz: failing inputs kept in $artifacts (replay: $BUILD/tests/fuzz/$name FILE):" >&2
    ls -l "$artifacts" >&2
    [ "$rc" -ne 0 ] || rc=1
  fi
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $name FAILED (status $rc)" >&2
    status=$rc
  else
    echo "fuzz: $name passed ($RUN_SECONDS s)"
  fi
}

# The filter's own messages (stderr) are closed; reports still reach the
# log. Staging files beyond the fuzz target's size limit fail with EFBIG,
# not a signal. The refused allocations' warnings are left out of what is
# shown.
run_target fuzz_filter tests/fuzz/corpus \
  -timeout=25 -rss_limit_mb=2048 -max_len=65536 -close_fd_mask=2 -handle_xfsz=0
# A reply never exceeds the largest buffer the target picks.
run_target fuzz_usb_device_id tests/fuzz/corpus_usb -timeout=10 -max_len=1100
# Replies are at most a few hundred bytes; each read takes a few more.
run_target fuzz_kshell tests/fuzz/corpus_kshell -timeout=10 -max_len=4096
# The status file is parsed whole by each reader; the log goes to standard
# error until a file is chosen, so it is closed.
run_target fuzz_status_file tests/fuzz/corpus_status -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -close_fd_mask=2
# A request is read once, at most 1023 bytes of it.
run_target fuzz_local_request tests/fuzz/corpus_request -timeout=10 -max_len=4096

exit "$status"
