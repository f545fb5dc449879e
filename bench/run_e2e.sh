#!/usr/bin/env bash
# Builds the end-to-end throughput benchmark without sanitizers and runs it: bulk HTTP downloads
# through our pipelines (option defaults, tuned for a fast link, and quorvel-satellite.ini as the
# options' parser loads it), kcptun (its defaults, and tuned: fast3, windows of 4096, 16 MB socket
# buffers; neither compresses, encrypts or adds FEC) and, in the matrix, a direct loopback TCP
# connection, all through the same impairment relay. Prints the tables (goodput, each end's CPU
# per MB, and on the loss and satellite cases the time from a drop to its delivery) and writes
# every run as JSON.
#
#   bench/run_e2e.sh [--quick] [--seconds S] [--streams N,..] [--loss PERCENT,..] [--rate MBITS,..]
#   bench/run_e2e.sh --loss-table      # the loss-recovery table, 3 runs each, ~10 min on 8 cores
#   bench/run_e2e.sh --satellite       # its satellite cases only, 3 runs each, about 2 minutes
#   bench/run_e2e.sh --completion
#   options of all: [--json FILE] [--repeat N] [--jobs N] [--satellite-ini FILE]
#                   [--transports ours-default,ours-tuned,ours-satellite,kcptun-default,kcptun-tuned]
#
# The matrix (no mode named) runs 1, 8 and 64 streams at 0, 1, 5 and 20 % loss, without a rate
# limit and at 10 Mbit/s, on HTML-like and incompressible data, once each (--repeat N for more);
# --quick only 1 and 8 streams at 0 and 5 % loss without a limit. --streams, --loss and --rate
# replace one axis of the matrix (rate 0: no limit). The satellite case is 275 ms each way,
# 10 Mbit/s down, 1 Mbit/s up and 1 % loss each way. Runs without a rate limit need the CPU and
# run one at a time; runs behind a limit run up to --jobs at once (5 in the loss-recovery table).
# --completion runs the downloads that must all arrive whole, each within a bound, at the option
# defaults: 8 and 64 streams behind the default output limit, 512 bulk downloads against the
# default pools (several minutes). The JSON goes to build/bench/e2e_throughput.json unless --json
# names another file. Environment: QV_BENCH_BUILD_DIR (default build/bench), QV_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps bench

BUILD=${QV_BENCH_BUILD_DIR:-build/bench}
JOBS=${QV_JOBS:-$(nproc)}
ARGS=("$@")
case " ${ARGS[*]-} " in
  *" --json "* | *" --completion "*) ;;
  *) ARGS+=(--json "$BUILD/e2e_throughput.json") ;;
esac

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF -DQV_BUILD_TESSALY=OFF > /dev/null
cmake --build "$BUILD" -j "$JOBS" --target qv_e2e_throughput
"$BUILD/bench/qv_e2e_throughput" "${ARGS[@]}"
