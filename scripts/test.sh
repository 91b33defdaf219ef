#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh

JOBS=$(nproc)
BUILD=${LUME_TEST_BUILD:-$ROOT/build-test}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUME_SANITIZE=ON -DLUME_TESTS=ON -DLUME_WERROR=ON >/dev/null
cmake --build "$BUILD" -j"$JOBS"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

status=0
# Fuzzing smoke run of the filter, bounded in time (built with clang). It runs
# first so that ctest's summary closes the output.
bash scripts/fuzz.sh || status=$?

(cd "$BUILD" && ctest --output-on-failure -j"$JOBS" --timeout 600) || status=$?
if [ "$status" -ne 0 ]; then
  echo "tests: FAILED (status $status)" >&2
fi
exit $status
