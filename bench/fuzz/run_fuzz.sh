#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them for a bounded time over their seed corpora.
#
#   bench/fuzz/run_fuzz.sh [seconds]                               every target, `seconds` each (30)
#   bench/fuzz/run_fuzz.sh <target> [seconds] [libFuzzer flags...] one target (60 s)
#
# <target> is the name given to qv_fuzz_target (for example options_fuzz or zv_ini_text_fuzz); its
# seeds are in bench/fuzz/corpus/<target without the _fuzz suffix>, or in $QV_FUZZ_CORPUS for a
# single target. Inputs that find new paths go to a work corpus in the build folder, so the
# checked-in seeds change only by hand. A crash, a leak or an input slower than
# QV_FUZZ_INPUT_SECONDS (25) leaves its input in <build>/artifacts/<target>/ and fails the script;
# with every target, the others still run and a summary names the ones that failed.
# The widget library's targets (zv_*) need Tessaly's build, so Qt comes with the bench's packages.
# Environment: QV_FUZZ_BUILD_DIR (default build/fuzz), QV_JOBS.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps bench tessaly

BUILD=${QV_FUZZ_BUILD_DIR:-build/fuzz}
JOBS=${QV_JOBS:-$(nproc)}
INPUT_SECONDS=${QV_FUZZ_INPUT_SECONDS:-25}

ALL=0
if [ $# -eq 0 ] || [[ $1 =~ ^[0-9]+$ ]]; then
  ALL=1
  SECONDS_LIMIT=${1:-30}
  [ $# -eq 0 ] || shift
else
  TARGET=$1
  SECONDS_LIMIT=${2:-60}
  shift $(( $# >= 2 ? 2 : 1 ))
fi

# Every library the targets link gets coverage instrumentation too, or the fuzzer would be blind
# to the code under test.
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DQV_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_BENCH=ON -DQV_BUILD_TESSALY=ON

if [ "$ALL" = 1 ]; then
  mapfile -t TARGETS < <(cmake --build "$BUILD" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzz\)_fuzzer:.*/\1/p' | sort)
  if [ ${#TARGETS[@]} -eq 0 ]; then
    echo "no fuzz targets in $BUILD" >&2
    exit 2
  fi
else
  TARGETS=("$TARGET")
fi
BINARIES=()
for t in "${TARGETS[@]}"; do BINARIES+=("${t}_fuzzer"); done
cmake --build "$BUILD" -j "$JOBS" --target "${BINARIES[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target; its exit status is libFuzzer's.
fuzz() {
  local target=$1 seconds=$2
  shift 2
  local seeds=bench/fuzz/corpus/${target%_fuzz}
  [ "$ALL" = 1 ] || seeds=${QV_FUZZ_CORPUS:-$seeds}
  if [ ! -d "$seeds" ]; then
    echo "no seed corpus at $seeds" >&2
    return 2
  fi
  local work="$BUILD/corpus/$target" artifacts="$BUILD/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  "$BUILD/bench/fuzz/${target}_fuzzer" "$work" "$seeds" \
    -max_total_time="$seconds" -timeout="$INPUT_SECONDS" -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"
}

if [ "$ALL" = 0 ]; then
  fuzz "$TARGET" "$SECONDS_LIMIT" "$@"
  exit
fi

FAILED=()
for t in "${TARGETS[@]}"; do
  echo "=== $t: $SECONDS_LIMIT s"
  fuzz "$t" "$SECONDS_LIMIT" "$@" || FAILED+=("$t")
done
echo "=== ${#TARGETS[@]} targets, ${SECONDS_LIMIT} s each: ${#FAILED[@]} failed${FAILED[*]:+: ${FAILED[*]}}"
[ ${#FAILED[@]} -eq 0 ]
