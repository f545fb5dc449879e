#!/usr/bin/env bash
# Builds the release programs (quorvel, qv_accel_server, qv_impairment_relay) without sanitizers
# and measures the whole program beside kcptun and direct TCP: bench/run_program.py (its --help
# lists the options). The full matrix takes about two hours; --quick takes about twenty minutes.
#
#   bench/run_program.sh [--quick] [--out DIR] [--repeats N] [--links ...] [--loss ...]
#                        [--streams ...] [--bodies ...] [--tunnels ...]
#   bench/run_program.sh --targets [--quick] [--base-build DIR]   # the speed targets, ~25 minutes
#
# JSON, the Markdown table and the PNG charts go to build/bench-program/results unless --out
# names another folder. Environment: QV_BENCH_BUILD_DIR (default build/bench-program), QV_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps bench
BUILD=${QV_BENCH_BUILD_DIR:-build/bench-program}
JOBS=${QV_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF -DQV_BUILD_TESSALY=OFF > /dev/null
cmake --build "$BUILD" -j "$JOBS" --target quorvel qv_accel_server qv_impairment_relay
if [ "${1-}" = --soak ]; then
  # bench/soak.sh: the same programs, the soak instead of the benchmark.
  shift
  ARGS=("$@")
  case " ${ARGS[*]-} " in
    *" --out "*) ;;
    *) ARGS+=(--out "$BUILD/soak") ;;
  esac
  exec /usr/bin/python3 bench/soak.py --build "$BUILD" "${ARGS[@]}"
fi
exec /usr/bin/python3 bench/run_program.py --build "$BUILD" "$@"
