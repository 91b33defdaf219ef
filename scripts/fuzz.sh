#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from its seed
# corpus: the raster filter, and the device command shell's handling of
# what a printer answers. Fails on any crash, sanitizer report, leak,
# time-out or memory blow-up. LUME_FUZZ_SECONDS sets every target's run
# time (default: 60 for the filter, 20 for the command shell).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${LUME_FUZZ_BUILD:-$ROOT/build-fuzz}

# The command shell lives in the status library, so this is a full build;
# only the fuzz targets are compiled.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUME_FILTER_ONLY=OFF -DLUME_FUZZ=ON -DLUME_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_filter fuzz_kshell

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

# run_target NAME SEEDS SECONDS [libFuzzer options...]: runs one target on a
# copy of its seeds (the committed ones stay as they are); 0 when it passed.
run_target() {
  local name=$1 seeds=$2 seconds=${LUME_FUZZ_SECONDS:-$3}
  shift 3
  local corpus="$WORK/$name-corpus" artifacts="$BUILD/fuzz-artifacts/$name" log="$BUILD/$name.log"
  local status=0
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds"/* "$corpus/"
  "$BUILD/tests/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    grep -v "failed to allocate" "$log" | tail -120 >&2
  else
    grep -E "DONE|^stat::" "$log" || true
  fi
  if [ -n "$(ls -A "$artifacts")" ]; then
    echo "fuzz: $name: failing inputs kept in $artifacts (replay: $BUILD/tests/fuzz/$name FILE):" >&2
    ls -l "$artifacts" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name FAILED (status $status)" >&2
  else
    echo "fuzz: $name passed ($seconds s)"
  fi
  return "$status"
}

status=0
# The filter's own messages (stderr) are closed; reports still reach the
# log. Staging files beyond the fuzz target's size limit fail with EFBIG,
# not a signal. The refused allocations' warnings are left out of what is
# shown.
run_target fuzz_filter tests/fuzz/corpus 60 \
  -timeout=25 -rss_limit_mb=2048 -max_len=65536 -close_fd_mask=2 -handle_xfsz=0 || status=$?
# Replies are at most a few hundred bytes; each read takes a few more.
run_target fuzz_kshell tests/fuzz/corpus_kshell 20 -timeout=10 -max_len=4096 || status=$?
exit "$status"
