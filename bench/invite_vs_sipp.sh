#!/bin/bash
# Calls per second through the dialog layer as callee (bench_invite), with
# SIPp as caller, against SIPp caller to SIPp callee in the same run; then
# the heap the dialog layer holds per established call.
# usage: bench/invite_vs_sipp.sh BUILD_DIR [CALLS=20000] [OPEN=100] [HELD=1000]
# Each call: INVITE with an offer, 200 with the answer, ACK, BYE, 200, over
# UDP on 127.0.0.1. The caller runs on core $CALLER_CORE (default 2), the
# callee on cores $CALLEE_CORES (default 3,4; the dialog layer has a stack
# thread and a manager thread, each pinned to one of them; SIPp as callee
# is one thread and gets the first of them). The caller keeps a number of
# calls going at once and starts the next as one ends, so the callee sets
# the pace and nothing is lost to a full socket; the figure is CALLS over
# the caller's wall time. Two windows run, each for both callees: OPEN calls
# at once, where a call's round trip through the callee bounds the rate,
# and $HEAVY_OPEN (default 1000), where the caller's core is the limit;
# the ceiling ratio is the second. For each it prints the CPU time per call
# of caller and callee and how busy the caller's core was. The heap figure
# holds HELD calls up at once, before and after their INVITE transactions
# end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
calls=${2:-20000}
open=${3:-100}
held=${4:-1000}
heavy_open=${HEAVY_OPEN:-1000}
caller_core=${CALLER_CORE:-2}
callee_cores=${CALLEE_CORES:-3,4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# run_caller PORT NAME [SIPp options]: SIPp caller against 127.0.0.1:PORT;
# prints "calls/s failed wall-seconds cpu-seconds".
run_caller() {
  local port=$1 name=$2
  shift 2
  (cd "$work" && /usr/bin/time -f '%e %U %S' -o "$name.time" taskset -c "$caller_core" \
    sipp -sf "$here/sipp/uac_call.xml" "127.0.0.1:$port" -i 127.0.0.1 \
    -p "$(free_port)" -s bob -nostdin -buff_size 4194304 -m "$calls" -recv_timeout 5000 \
    -timeout 300 -trace_stat -stf "$name.csv" "$@" > "$name.out" 2>&1)
  local failed wall cpu
  failed=$(tail -1 "$work/$name.csv" | awk -F';' '{print $18}')
  read -r wall cpu <<< "$(tail -1 "$work/$name.time" | awk '{print $1, $2 + $3}')"
  echo "$(echo "scale=0; $calls / $wall" | bc) $failed $wall $cpu"
}

# cpu_seconds PID: user plus system time of a running process, all threads.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$1/stat"
}

# thread_cpu PID: each thread's user plus system seconds, busiest first.
thread_cpu() {
  cat /proc/"$1"/task/*/stat | awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f\n", ($14 + $15) / hz}' |
    sort -rn | paste -sd/
}

start_sipp_callee() {
  local port=$1
  (cd "$work" && exec taskset -c "${callee_cores%%,*}" sipp -sf "$here/sipp/uas_call.xml" -i 127.0.0.1 \
    -p "$port" -nostdin -buff_size 4194304 -timeout 300 > uas.out 2>&1) &
  callee=$!
  sleep 0.5
}

# start_dialog_layer PORT [bench_invite options]: the callee in the
# background; its pid in $callee.
start_dialog_layer() {
  local port=$1
  shift
  taskset -c "$callee_cores" "$build/bench/bench_invite" "$port" "$@" > "$work/dum.out" 2>&1 &
  callee=$!
  sleep 0.5
}

stop_callee() {
  kill "$callee" 2>/dev/null
  wait "$callee" 2>/dev/null
}

us_per_call() {
  echo "scale=1; $1 * 1000000 / $calls" | bc
}

# caller_cost CPU WALL: the caller's CPU per call and how busy its core was.
caller_cost() {
  echo "caller $(us_per_call "$1") us/call, core $(echo "scale=0; 100 * $1 / $2" | bc)% busy;"
}

# window OPEN: both callees with OPEN calls at once; prints the report lines.
window() {
  local open=$1 port
  local sipp_rate sipp_failed sipp_wall sipp_cpu sipp_callee_cpu
  local dum_rate dum_failed dum_wall dum_cpu dum_callee_cpu dum_threads dum_result
  port=$(free_port)
  start_sipp_callee "$port"
  read -r sipp_rate sipp_failed sipp_wall sipp_cpu <<< "$(run_caller "$port" sipp -r 100000 -l "$open")"
  sipp_callee_cpu=$(cpu_seconds "$callee")
  stop_callee

  port=$(free_port)
  start_dialog_layer "$port" --calls "$calls"
  read -r dum_rate dum_failed dum_wall dum_cpu <<< "$(run_caller "$port" dum -r 100000 -l "$open")"
  dum_callee_cpu=$(cpu_seconds "$callee")
  dum_threads=$(thread_cpu "$callee")
  # Calls SIPp gave up on never end here: stop the callee once the caller is done.
  sleep 1
  stop_callee
  dum_result=$(grep -E '^calls' "$work/dum.out")

  echo "calls=$calls open=$open"
  echo "sipp -> sipp:          $sipp_rate calls/s (failed $sipp_failed)"
  echo "  $(caller_cost "$sipp_cpu" "$sipp_wall") callee $(us_per_call "$sipp_callee_cpu") us/call"
  echo "sipp -> dialog layer:  $dum_rate calls/s (failed $dum_failed); $dum_result"
  echo "  $(caller_cost "$dum_cpu" "$dum_wall") callee $(us_per_call "$dum_callee_cpu") us/call" \
    "(threads ${dum_threads} s)"
  echo "ratio: $(echo "scale=2; $dum_rate / $sipp_rate" | bc)"
}

latency_bound=$(window "$open")
throughput_bound=$(window "$heavy_open")

# Heap: HELD calls at 500 calls/s, each held 40 s (longer than 64*T1).
port=$(free_port)
start_dialog_layer "$port" --calls "$held" --heap-at "$held"
calls=$held run_caller "$port" held -r 500 -l "$held" -d 40000 > /dev/null
stop_callee

echo "latency-bound window:"
echo "$latency_bound"
echo "throughput-bound window (the ceiling):"
echo "$throughput_bound"
grep -E '^heap' "$work/dum.out"
