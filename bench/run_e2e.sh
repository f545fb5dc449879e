#!/usr/bin/env bash
# Builds the end-to-end throughput baseline without sanitizers and runs it: bulk HTTP downloads of
# 1, 8 and 64 parallel streams through our pipelines (option defaults and tuned for a fast link),
# kcptun and a direct loopback TCP connection, at 0, 1, 5 and 20 % loss, with no rate limit and at
# 10 Mbit/s, on HTML-like and incompressible data. Prints the table and writes every run as JSON.
#
#   bench/run_e2e.sh [--quick] [--json FILE] [--seconds S] [--streams N,..] [--loss PERCENT,..]
#                    [--rate MBITS,..]
#   bench/run_e2e.sh --completion
#
# --completion runs the downloads that must all arrive whole, each within a bound, at the option
# defaults: 8 and 64 streams behind the default output limit, 512 bulk downloads against the
# default pools (several minutes). --quick runs 1 and 8 streams at 0 and 5 % loss without a rate
# limit (under a minute); the full run takes about 5 minutes. --streams, --loss and --rate
# replace one axis of the matrix (rate 0: no limit). The JSON goes to
# build/bench/e2e_throughput.json unless --json names another file. Environment: QV_BENCH_BUILD_DIR (default build/bench), QV_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps

BUILD=${QV_BENCH_BUILD_DIR:-build/bench}
JOBS=${QV_JOBS:-$(nproc)}
ARGS=("$@")
case " ${ARGS[*]-} " in
  *" --json "* | *" --completion "*) ;;
  *) ARGS+=(--json "$BUILD/e2e_throughput.json") ;;
esac

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF > /dev/null
cmake --build "$BUILD" -j "$JOBS" --target qv_e2e_throughput
"$BUILD/bench/qv_e2e_throughput" "${ARGS[@]}"
