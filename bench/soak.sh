#!/usr/bin/env bash
# Builds the release programs (quorvel, qv_accel_server, qv_impairment_relay) without sanitizers
# and runs the soak: 1,000 streams through the program for 10 minutes at 1 % loss and reordering
# (bench/soak.py; its --help lists the options, e.g. --streams 200 --minutes 1).
# The summary goes to build/bench-program/soak/soak.json unless --out names another folder.
# Environment: QV_BENCH_BUILD_DIR (default build/bench-program), QV_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps
BUILD=${QV_BENCH_BUILD_DIR:-build/bench-program}
JOBS=${QV_JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF > /dev/null
cmake --build "$BUILD" -j "$JOBS" --target quorvel qv_accel_server qv_impairment_relay
ARGS=("$@")
case " ${ARGS[*]-} " in
  *" --out "*) ;;
  *) ARGS+=(--out "$BUILD/soak") ;;
esac
exec /usr/bin/python3 bench/soak.py --build "$BUILD" "${ARGS[@]}"
