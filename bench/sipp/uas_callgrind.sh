#!/usr/bin/env bash
# Instructions per call on each thread of bench/uas_server under callgrind,
# with SIPp as the caller (uac.xml) at a modest rate: the figure to compare
# before and after a change to the stack's per-message work, free of the
# noise of a shared machine's wall clock.
#
#   bench/sipp/uas_callgrind.sh UAS_SERVER udp|tcp [CALLS] [RATE]
#
# CALLS (1000) at RATE (100) calls/s. Counting starts once the server is up
# and stops 34 s after the calls, when the last of their transactions has
# ended (64*T1 after it). Prints "thread N INSTRUCTIONS_PER_CALL" per
# thread (1 = main, 2 = the stack thread, 3 = the transaction user's) and
# leaves the callgrind files for callgrind_annotate in the printed
# directory. CPUS (6,7) pins the server and the caller. Counts vary by a
# few per cent with how the messages fall into the stack's passes: compare
# medians of several runs.
# The overload gate is off (UAS_MAX_QUEUE_MS, 0): under callgrind the first
# calls wait long enough to be refused, and a refused call is not a call
# served. With the gate on, "refused" counts the calls answered 503.
set -eu
server=$(realpath "${1:?usage: $0 UAS_SERVER udp|tcp [CALLS] [RATE]}")
transport=${2:?transport}
calls=${3:-1000}
rate=${4:-100}
cpus=${CPUS:-6,7}
work=$(mktemp -d /tmp/uas_callgrind.XXXXXX)
here=$(cd "$(dirname "$0")" && pwd)
port=$(python3 "$here/free_port.py")
t=u1
[ "$transport" = tcp ] && t=t1
cd "$work"
UAS_MAX_QUEUE_MS=${UAS_MAX_QUEUE_MS:-0} taskset -c "$cpus" valgrind --tool=callgrind --separate-threads=yes --instr-atstart=no \
  --callgrind-out-file="$work/callgrind.out.%p" "$server" "$port" "$transport" \
  >uas.out 2>uas.err &
uas=$!
trap 'kill -TERM $uas 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^t=' uas.out 2>/dev/null && break
  sleep 0.2
done
callgrind_control -i on "$uas" >/dev/null
taskset -c "$cpus" sipp -sf "$here/uac.xml" "127.0.0.1:$port" -i 127.0.0.1 -p 0 -t "$t" \
  -s bob -key caller alice -nostdin -r "$rate" -m "$calls" -l "$calls" -recv_timeout 10000 \
  -timeout $((calls / rate + 60)) -trace_stat -stf uac.csv -fd 1 >uac.out 2>&1 || true
sleep 34
callgrind_control -d "$uas" >/dev/null
sleep 1
kill -TERM "$uas"
wait "$uas" 2>/dev/null || true
trap - EXIT
ok=$(awk '{ split($3, e, "=") } END { print e[2] + 0 }' uas.out)  # ended by BYE
retrans=$(awk -F';' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "Retransmissions(C)") c = i } END { print $c + 0 }' uac.csv)
refused=$(awk '$1 == "503" && $2 ~ /^<-/ { n = $3 } END { print n + 0 }' uac.out)
echo "dir=$work calls_served=$ok refused=$refused retransmissions=$retrans"
# The dump taken by callgrind_control is part 1 of each thread's output.
for file in callgrind.out.*.1-*; do
  thread=${file##*-}
  ir=$(awk '/^summary:/ { print $2 }' "$file")
  echo "thread $((10#$thread)) $((ir / (ok > 0 ? ok : 1)))"
done
