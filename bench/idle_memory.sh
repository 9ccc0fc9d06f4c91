#!/bin/bash
# Resident memory of the dialog layer as callee (bench_invite: its stack
# thread and manager thread) around a burst of calls: idle before the
# first call, at the peak, and AFTER seconds after the last call ended.
# usage: bench/idle_memory.sh BUILD_DIR [RUNS=3] [CALLS=20000] [AFTER=10,45]
# SIPp calls as in bench/invite_vs_sipp.sh (INVITE with an offer, 200, ACK,
# BYE, 200 over UDP on 127.0.0.1), keeping OPEN calls (default 100) going
# at once; caller on core $CALLER_CORE (default 2), callee on cores
# $CALLEE_CORES (default 3,4). Each run prints its lines; then the median
# of the RUNS runs for each figure. The stack keeps a call's transactions
# 64*T1 = 32 s after it ends, so a figure after that is the idle module's.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
runs=${2:-3}
calls=${3:-20000}
after=${4:-10,45}
open=${OPEN:-100}
caller_core=${CALLER_CORE:-2}
callee_cores=${CALLEE_CORES:-3,4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

free_port() {
  python3 "$here/sipp/free_port.py"
}

one_run() {  # RUN
  local port callee
  port=$(free_port)
  taskset -c "$callee_cores" "$build/bench/bench_invite" "$port" --calls "$calls" \
    --rss-after "$after" > "$work/run$1.out" 2>&1 &
  callee=$!
  sleep 0.5
  (cd "$work" && taskset -c "$caller_core" sipp -sf "$here/sipp/uac_call.xml" "127.0.0.1:$port" \
    -i 127.0.0.1 -p "$(free_port)" -s bob -nostdin -buff_size 4194304 -m "$calls" \
    -recv_timeout 5000 -timeout 300 -r 100000 -l "$open" > "sipp$1.out" 2>&1)
  wait "$callee"
  sed "s/^/run $1: /" "$work/run$1.out"
}

for run in $(seq 1 "$runs"); do
  one_run "$run"
done
# The median of each "rss WHEN: N kB" line over the runs, in the order printed.
grep -h '^rss ' "$work"/run1.out | sed 's/: .*//' | while read -r when; do
  values=$(grep -h "^$when: " "$work"/run*.out | awk -F': ' '{ print $2 + 0 }' | sort -n)
  count=$(echo "$values" | wc -l)
  echo "median $when: $(echo "$values" | sed -n "$(((count + 1) / 2))p") kB over $count runs"
done
