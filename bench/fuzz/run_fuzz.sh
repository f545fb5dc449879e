#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a bounded time over its seed corpus.
#
#   bench/fuzz/run_fuzz.sh <target> [seconds] [extra libFuzzer flags...]
#
# <target> is the name given to qv_fuzz_target (for example options_fuzz); its seeds are in
# bench/fuzz/corpus/<target without the _fuzz suffix>, or in $QV_FUZZ_CORPUS. Inputs that find
# new paths go to a work corpus in the build folder, so the checked-in seeds change only by
# hand. A crash leaves its input in <build>/artifacts/<target>/ and fails the script.
# Environment: QV_FUZZ_BUILD_DIR (default build/fuzz), QV_JOBS.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps bench

if [ $# -lt 1 ]; then
  echo "usage: $0 <target> [seconds] [libFuzzer flags...]" >&2
  exit 2
fi
TARGET=$1
SECONDS_LIMIT=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))

BUILD=${QV_FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${QV_JOBS:-$(nproc)}
SEEDS=${QV_FUZZ_CORPUS:-bench/fuzz/corpus/${TARGET%_fuzz}}
if [ ! -d "$SEEDS" ]; then
  echo "no seed corpus at $SEEDS" >&2
  exit 2
fi

# Every library the target links gets coverage instrumentation too, or the fuzzer would be
# blind to the code under test.
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=ON -DQV_BUILD_TESSALY=OFF
cmake --build "$BUILD" -j "$JOBS" --target "${TARGET}_fuzzer"

WORK="$BUILD/corpus/$TARGET"
ARTIFACTS="$BUILD/artifacts/$TARGET"
mkdir -p "$WORK" "$ARTIFACTS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$BUILD/bench/fuzz/${TARGET}_fuzzer" "$WORK" "$SEEDS" \
  -max_total_time="$SECONDS_LIMIT" -artifact_prefix="$ARTIFACTS/" -print_final_stats=1 "$@"
