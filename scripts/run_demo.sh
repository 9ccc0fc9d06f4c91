#!/usr/bin/env bash
# Runs the demo host of a build (BUILD/demo/velto_demo, made by
# scripts/build_demo.sh) against kamailio and baresip, which this script
# starts on loopback and stops again when the demo ends: kamailio is the
# registrar and proxy (the project's test configuration), baresip is bob,
# registered there, answering at once and sending a 440 Hz tone. The demo
# host registers alice, calls bob, plays a tone into the call and records
# what bob sends. The demo's data folder (log file and recording) is
# BUILD/demo/data, kept after the run.
#   scripts/run_demo.sh BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: run_demo.sh BUILD}" && pwd)
cd "$root"

# Everything runs in a network namespace of its own with only loopback up,
# so the call's media is gathered on 127.0.0.1 and nothing leaves the
# machine. Without root, a user namespace maps the caller to root in it.
if [ -z "${VELTO_DEMO_IN_NAMESPACE:-}" ]; then
  map_root=()
  [ "$(id -u)" -ne 0 ] && map_root=(--map-root-user)
  VELTO_DEMO_IN_NAMESPACE=1 exec unshare --net "${map_root[@]}" bash "$0" "$build"
fi
ip link set lo up

work=$(mktemp -d /tmp/velto-demo-XXXXXX)
kamailio_pid=""
baresip_pid=""
cleanup() {
  # baresip first: it unregisters from kamailio on its way out.
  if [ -n "$baresip_pid" ]; then
    kill "$baresip_pid" 2>/dev/null || true
    wait "$baresip_pid" 2>/dev/null || true
  fi
  if [ -n "$kamailio_pid" ]; then
    kill "$kamailio_pid" 2>/dev/null || true
    wait "$kamailio_pid" 2>/dev/null || true
  fi
  [ -n "${VELTO_DEMO_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# A port nobody holds on loopback, for UDP and TCP alike.
port_is_free() {
  [ -z "$(ss -Hlnu "sport = :$1")" ] && [ -z "$(ss -Hlnt "sport = :$1")" ]
}
free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 20000))
    if port_is_free "$candidate"; then
      echo "$candidate"
      return
    fi
  done
  echo "no free port on loopback" >&2
  return 1
}

# Waits at most 10 s for a condition, giving up when the process it belongs
# to has ended (its log is shown then).
wait_until() {
  local pid=$1 log=$2
  shift 2
  for _ in $(seq 100); do
    if "$@"; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; return 1; }
    sleep 0.1
  done
  echo "gave up waiting for: $*" >&2
  return 1
}

port=$(free_port)
for schema in standard presence; do
  sqlite3 "$work/presence.db" ".read /usr/share/kamailio/db_sqlite/$schema-create.sql"
done
kamailio -f tests/data/kamailio/kamailio.cfg -DD -E -Y "$work" -P "$work/kamailio.pid" \
  -m 64 -M 8 -A "SIP_PORT=$port" -A NO_TLS -A CHILDREN=1 \
  -A "DB_URL=\"sqlite://$work/presence.db\"" -A "DB_JOURNAL=\"$work/presence.db=WAL\"" \
  -A "SERVER_ADDRESS=\"sip:127.0.0.1:$port\"" >"$work/kamailio.log" 2>&1 &
kamailio_pid=$!
tcp_listening() { [ -n "$(ss -Hlnt "sport = :$1")" ]; }
wait_until "$kamailio_pid" "$work/kamailio.log" tcp_listening "$port"
echo "kamailio on 127.0.0.1:$port"

# bob: baresip sending a tone at 8 kHz, the rate of the G.711 it speaks.
mkdir -p "$work/bob"
python3 - "$work/bob/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(8000)
    out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / 8000)))
                             for n in range(8000 * 60)))
PY
cat >"$work/bob/config" <<CONFIG
poll_method	epoll
sip_listen	127.0.0.1:$(free_port)
net_interface	127.0.0.1
audio_source	aufile,$work/bob/tone.wav
audio_player	aubridge,null
audio_alert	aubridge,null
module_path	/usr/lib/baresip/modules
module	g711.so
module	aufile.so
module	aubridge.so
module_tmp	account.so
module_app	menu.so
CONFIG
echo "<sip:bob@127.0.0.1:$port;transport=udp>;regint=300;auth_pass=secret;answermode=auto;audio_codecs=pcmu" \
  >"$work/bob/accounts"
(
  ulimit -c 0
  exec baresip -f "$work/bob" </dev/null
) >"$work/baresip.log" 2>&1 &
baresip_pid=$!
# baresip logs the registrar's answer.
bob_registered() { grep -q "200 OK" "$work/baresip.log"; }
wait_until "$baresip_pid" "$work/baresip.log" bob_registered
echo "bob (baresip) registered at kamailio"

data=$build/demo/data
rm -rf "$data"
mkdir -p "$data"
"$build/demo/velto_demo" "127.0.0.1:$port" bob "$data"
