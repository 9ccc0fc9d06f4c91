#!/usr/bin/env bash
# Our stack as a UAS (bench/uas_server) against SIPp's own UAS (uas.xml) in
# the same run, with SIPp as the caller (uac.xml): INVITE with SDP, 200 with
# a minimal SDP, ACK, BYE, 200.
#
#   bench/sipp/uas_bench.sh BUILD_DIR [udp] [tcp]
#
# For each transport and each rate of RATES, both UASes take SECS seconds
# of calls; a rate is kept while no call fails and the calls completed in
# the window, less those refused (a 503 ends a call without a failure in
# SIPp's count, but it was not served), reach 99% of those offered. Then
# our UAS alone:
#   memory  MEM_SECS at MEM_RATE: RSS growth per call held (a call's
#           transactions stay 64*T1 = 32 s after it ends);
#   overload OVERLOAD times our highest clean rate, OVERLOAD_RUNS times:
#           the served rate (calls ended by BYE per second) against that
#           peak, each run's and their median (one run swings with the
#           machine, see below).
# Every process is pinned: one caller on each of UAC_CPUS (sharing the rate,
# so that the callers are not what gives out first: each line says how many
# calls the callers started in the window against those asked, and the
# share of its CPU the busiest caller used; a caller that fell behind makes
# the line a figure of the callers, not of the UAS), either UAS on the same
# UAS_CPUS (two CPUs: SIPp's UAS runs one thread, ours a stack thread and a
# transaction-user thread, as the product does, each pinned to one of
# them; UAS_CPUS=0 gives the one-CPU figure). CPU per call is each UAS's user and system time over the
# calls it completed. On a shared machine run it more than once and take the
# median of each.
#
# Environment (defaults): RATES ("2000 4000 6000 8000 10000 12000 14000
# 16000 18000 20000"), SECS (15), MEM_RATE (4000), MEM_SECS (45),
# OVERLOAD (1.5), OVERLOAD_RUNS (3), UAC_CPUS (2,3; four CPUs such as
# 2,3,4,5 offer 1.5 times a TCP peak that two callers cannot), UAS_CPUS
# (0,1), PEAK (unset; when set, our clean rate is taken as PEAK calls/s: the
# rate search and the memory run are skipped and only the overload runs
# are made), UAS_TRANSPORT_THREAD (unset; 1: our UAS serves its transport
# on a thread of its own, which the scheduler places on either UAS CPU,
# and leaves the stack thread the transactions). The stack's warnings
# (when and why it refused new requests or closed a connection) are in
# each run's uas.err.
#
# Each line ends with uas_cpu_ns: how long one parse of a NOTIFY took on
# each UAS CPU just before the run and just after it (bench_sipparse). On
# a shared machine a CPU slows down for minutes at a time, by up to half;
# a run with a figure well above the others ran on a slowed CPU and says
# little of the UAS.
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR [udp] [tcp]}" && pwd)
shift
transports=${*:-udp tcp}
here=$(cd "$(dirname "$0")" && pwd)
rates=${RATES:-2000 4000 6000 8000 10000 12000 14000 16000 18000 20000}
secs=${SECS:-15}
mem_rate=${MEM_RATE:-4000}
mem_secs=${MEM_SECS:-45}
overload=${OVERLOAD:-1.5}
overload_runs=${OVERLOAD_RUNS:-3}
uac_cpus=${UAC_CPUS:-2,3}
uas_cpus=${UAS_CPUS:-0,1}
work=$(mktemp -d /tmp/uas_bench.XXXXXX)
hz=$(getconf CLK_TCK)

free_port() {
  python3 "$here/free_port.py"
}

# CPU seconds (user + system) a process has used so far.
cpu_seconds() {
  awk -v hz="$hz" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# Nanoseconds per parse on each UAS CPU, as "700/720".
uas_cpu_speed() {
  local cpu speeds=()
  for cpu in ${uas_cpus//,/ }; do
    speeds+=("$(taskset -c "$cpu" "$build/bench/bench_sipparse" \
      --benchmark_filter='^parse/notify/velto$' --benchmark_min_time=0.2s 2>/dev/null |
      awk '/^parse\/notify\/velto/ { printf "%d", $2 }')")
  done
  local IFS=/
  echo "${speeds[*]}"
}

# Runs COMMAND ARGS... FILE for each file matching PATTERN (a glob) and
# sums the numbers it prints.
sum_over_files() {
  local pattern=$1 file sum=0
  shift
  for file in $pattern; do
    sum=$((sum + $("$@" "$file")))
  done
  echo "$sum"
}

# The value of column NAME in the last row of each caller's statistics
# file in DIR, summed.
stat_column() {
  sum_over_files "$1/uac*.csv" column_of_last_row "$2"
}

column_of_last_row() {  # NAME FILE
  awk -F';' -v name="$1" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i }
                          END { print $c + 0 }' "$2"
}

# Calls the UAS refused with 503, over all callers (from the message counts
# of each caller's last screen).
refused_calls() {
  sum_over_files "$1/uac*.out" awk '$1 == "503" && $2 ~ /^<-/ { n = $3 } END { print n + 0 }'
}

# Successful calls by the end of second LIMIT of the run, over all callers.
calls_within() {
  sum_over_files "$1/uac*.csv" count_within 'SuccessfulCall(C)' "$2"
}

# The last value of counter NAME in FILE by the end of second LIMIT.
count_within() {  # NAME LIMIT FILE
  awk -F';' -v name="$1" -v limit="$2" 'NR == 1 { for (i = 1; i <= NF; i++) {
                              if ($i == "ElapsedTime(C)") e = i; if ($i == name) c = i } }
                           NR > 1 { split($e, t, ":"); if (t[1] * 3600 + t[2] * 60 + t[3] <= limit) n = $c }
                           END { print n + 0 }' "$3"
}

start_uas() {  # KIND TRANSPORT PORT DIR; sets uas_pid
  local t=u1
  [ "$2" = tcp ] && t=t1
  if [ "$1" = sipp ]; then
    (cd "$4" && taskset -c "$uas_cpus" sipp -sf "$here/uas.xml" -i 127.0.0.1 -p "$3" -t "$t" \
      -buff_size 4194304 -nostdin -trace_err -bg >uas.out 2>&1)
    uas_pid=$(pgrep -n -f "sipp -sf $here/uas.xml -i 127.0.0.1 -p $3 ")
  else
    taskset -c "$uas_cpus" "$build/bench/uas_server" "$3" "$2" >"$4/uas.out" 2>"$4/uas.err" &
    uas_pid=$!
  fi
  sleep 0.5
}

run_uac() {  # TRANSPORT PORT RATE SECS DIR: the callers share RATE
  local t=u1 buffer=() n callers=()
  [ "$1" = tcp ] && t=t1
  [ "$1" = udp ] && buffer=(-buff_size 4194304)
  local cpus=(${uac_cpus//,/ })
  for n in "${!cpus[@]}"; do
    local share=$(($3 / ${#cpus[@]}))
    (cd "$5" && /usr/bin/time -f "%U %S %e" -o "uac$n.time" \
      taskset -c "${cpus[$n]}" sipp -sf "$here/uac.xml" "127.0.0.1:$2" -i 127.0.0.1 \
      -p "$(free_port)" -t "$t" "${buffer[@]}" -s bob -key caller "alice$n" -nostdin -r "$share" \
      -rp 1000 -m $((share * $4)) -l $((share * 4)) -recv_timeout 5000 -timeout $(($4 + 30)) \
      -trace_stat -stf "uac$n.csv" -fd 1 >"uac$n.out" 2>&1) &
    callers+=($!)
  done
  wait "${callers[@]}"
}

# Calls the callers started by the end of second LIMIT of the run.
started_within() {
  sum_over_files "$1/uac*.csv" count_within 'OutgoingCall(C)' "$2"
}

# The highest share (percent) of its CPU a caller used while it ran.
busiest_caller() {
  cat "$1"/uac*.time 2>/dev/null |
    awk '$3 > 0 { p = 100 * ($1 + $2) / $3; if (p > max) max = p } END { printf "%d", max }'
}

# One run; prints "ok done_in_window failed refused retrans cpu_seconds
# started_in_window busiest_caller_percent" and leaves the UAS's own output
# in DIR.
run_once() {  # KIND TRANSPORT RATE SECS DIR
  mkdir -p "$5"
  local port cpu0 cpu1
  port=$(free_port)
  start_uas "$1" "$2" "$port" "$5"
  cpu0=$(cpu_seconds "$uas_pid")
  run_uac "$2" "$port" "$3" "$4" "$5"
  cpu1=$(cpu_seconds "$uas_pid")
  kill -TERM "$uas_pid" 2>/dev/null
  wait "$uas_pid" 2>/dev/null
  while kill -0 "$uas_pid" 2>/dev/null; do sleep 0.1; done
  echo "$(stat_column "$5" 'SuccessfulCall(C)') $(calls_within "$5" "$4")" \
    "$(stat_column "$5" 'FailedCall(C)') $(refused_calls "$5")" \
    "$(stat_column "$5" 'Retransmissions(C)')" \
    "$(echo "$cpu1 - $cpu0" | bc) $(started_within "$5" "$4") $(busiest_caller "$5")"
}

# Calls ended by BYE at our UAS between seconds FROM and TO of its run.
ended_between() {
  awk -v from="$2" -v to="$3" '{ split($1, t, "="); split($3, e, "=")
                                 if (t[2] == from) a = e[2]; if (t[2] == to) b = e[2] }
                               END { print b - a }' "$1"
}

rss_at() {  # FILE SECOND
  awk -v at="$2" '{ split($1, t, "="); split($4, r, "="); if (t[2] <= at) kb = r[2] } END { print kb + 0 }' "$1"
}

memory_run() {  # TRANSPORT
  local dir="$work/$1-memory" idle steady
  run_once velto "$1" "$mem_rate" "$mem_secs" "$dir" >/dev/null
  idle=$(rss_at "$dir/uas.out" 0)
  [ "$idle" -eq 0 ] && idle=$(rss_at "$dir/uas.out" 1)
  steady=$(rss_at "$dir/uas.out" "$mem_secs")
  echo "$1 memory at $mem_rate calls/s: RSS ${idle} kB idle, ${steady} kB after" \
    "$mem_secs s, $(echo "scale=2; ($steady - $idle) * 1024 / ($mem_rate * 32)" | bc) bytes per call held"
}

# Our UAS at OVERLOAD times its peak, OVERLOAD_RUNS times: the served rate
# of each run, and where the rest went (refused with 503, failed at the
# callers, connections the UAS closed, callers that could not start the
# calls asked of them); then the median share.
overload_runs() {  # TRANSPORT
  [ "${peak[velto]}" -gt 0 ] || return
  local run shares=()
  for run in $(seq 1 "$overload_runs"); do
    overload_run "$1" "$run"
    shares+=("$share")
  done
  echo "$1 overload: median $(printf '%s\n' "${shares[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')%" \
    "of the peak over $overload_runs runs"
}

# One overload run; sets share (percent of the peak served).
overload_run() {  # TRANSPORT RUN
  local offered dir="$work/$1-overload-$2" served ok in_window failed refused retrans cpu started
  local caller_cpu speed
  offered=$(echo "${peak[velto]} * $overload / 1" | bc)
  speed=$(uas_cpu_speed)
  read -r ok in_window failed refused retrans cpu started caller_cpu \
    <<<"$(run_once velto "$1" "$offered" "$secs" "$dir")"
  speed+=" $(uas_cpu_speed)"
  served=$(($(ended_between "$dir/uas.out" 2 "$secs") / (secs - 2)))
  share=$((100 * served / peak[velto]))
  echo "$1 overload run $2: offered $offered calls/s, served $served/s," \
    "$share% of the peak ${peak[velto]}/s;" \
    "refused=$refused failed=$failed retrans=$retrans" \
    "closed=$(grep -c 'Closing the connection' "$dir/uas.err")" \
    "started=$((100 * started / (offered * secs)))% caller_cpu=${caller_cpu}%" \
    "uas_cpu_ns=\"$speed\""
}

# Both UASes at each of RATES until each has had a rate that was not clean;
# sets peak and peak_cpu (the highest clean rate of each, its CPU per call).
rate_search() {  # TRANSPORT
  local rate kind dir ok in_window failed refused retrans cpu started caller_cpu per_call speed
  local -A stopped=()
  for rate in $rates; do
    for kind in sipp velto; do
      [ -n "${stopped[$kind]:-}" ] && continue
      dir="$work/$1-$kind-$rate"
      speed=$(uas_cpu_speed)
      read -r ok in_window failed refused retrans cpu started caller_cpu \
        <<<"$(run_once "$kind" "$1" "$rate" "$secs" "$dir")"
      speed+=" $(uas_cpu_speed)"
      per_call=$(echo "scale=1; $cpu * 1000000 / ($ok + ($ok == 0))" | bc)
      echo "$1 $kind rate=$rate ok=$ok in_window=$in_window failed=$failed refused=$refused" \
        "retrans=$retrans cpu=${cpu}s cpu_per_call=${per_call}us" \
        "started=$((100 * started / (rate * secs)))% caller_cpu=${caller_cpu}%" \
        "uas_cpu_ns=\"$speed\""
      if [ "$failed" -eq 0 ] && [ $((in_window - refused)) -ge $((rate * secs * 99 / 100)) ]; then
        peak[$kind]=$rate
        peak_cpu[$kind]=$per_call
      else
        stopped[$kind]=1
      fi
    done
    [ -n "${stopped[sipp]:-}" ] && [ -n "${stopped[velto]:-}" ] && break
  done
}

# Our highest clean rate over SIPp's; none when either had none (the
# lowest of RATES was already too high).
peak_ratio() {
  if [ "${peak[sipp]}" -eq 0 ] || [ "${peak[velto]}" -eq 0 ]; then
    echo "none (no clean rate among RATES)"
  else
    echo "scale=2; ${peak[velto]} / ${peak[sipp]}" | bc
  fi
}

echo "conditions: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), callers on CPUs $uac_cpus," \
  "UAS on CPUs $uas_cpus, $secs s per rate; output in $work"
for transport in $transports; do
  unset peak peak_cpu
  declare -A peak=([sipp]=0 [velto]=0) peak_cpu=([sipp]=- [velto]=-)
  if [ -n "${PEAK:-}" ]; then
    peak[velto]=$PEAK
  else
    rate_search "$transport"
    echo "$transport highest clean rate: ours ${peak[velto]}/s (${peak_cpu[velto]} us CPU per call)," \
      "SIPp ${peak[sipp]}/s (${peak_cpu[sipp]} us), ratio $(peak_ratio)"
    memory_run "$transport"
  fi
  overload_runs "$transport"
done
