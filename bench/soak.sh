#!/usr/bin/env bash
# Builds the release programs (quorvel, qv_accel_server, qv_impairment_relay) without sanitizers
# and runs the soak: 1,000 streams through the program for 10 minutes at 1 % loss and reordering
# (bench/soak.py; its --help lists the options, e.g. --streams 200 --minutes 1).
# The summary goes to build/bench-program/soak/soak.json unless --out names another folder.
# Environment: QV_BENCH_BUILD_DIR (default build/bench-program), QV_JOBS.
exec bash "$(dirname "$0")/run_program.sh" --soak "$@"
