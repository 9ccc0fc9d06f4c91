#!/usr/bin/env bash
# Runs the demo host of a build (BUILD/demo/velto_demo, made by
# scripts/build_demo.sh) against kamailio, which this script starts on
# loopback (registrar and presence server, the project's test
# configuration) and stops again when the demo ends. Before the demo, SIPp
# publishes that bob is on a call, so that the dialog state alice subscribes
# to has something to show.
#   scripts/run_demo.sh BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: run_demo.sh BUILD}" && pwd)
cd "$root"

work=$(mktemp -d /tmp/velto-demo-XXXXXX)
kamailio_pid=""
cleanup() {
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
port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if port_is_free "$candidate"; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || { echo "no free port for kamailio" >&2; exit 1; }

for schema in standard presence; do
  sqlite3 "$work/presence.db" ".read /usr/share/kamailio/db_sqlite/$schema-create.sql"
done
kamailio -f tests/data/kamailio/kamailio.cfg -DD -E -Y "$work" -P "$work/kamailio.pid" \
  -m 64 -M 8 -A "SIP_PORT=$port" -A NO_TLS -A CHILDREN=1 \
  -A "DB_URL=\"sqlite://$work/presence.db\"" -A "DB_JOURNAL=\"$work/presence.db=WAL\"" \
  -A "SERVER_ADDRESS=\"sip:127.0.0.1:$port\"" >"$work/kamailio.log" 2>&1 &
kamailio_pid=$!
for _ in $(seq 100); do
  if [ -n "$(ss -Hlnt "sport = :$port")" ]; then
    break
  fi
  kill -0 "$kamailio_pid" 2>/dev/null || { cat "$work/kamailio.log" >&2; exit 1; }
  sleep 0.1
done
echo "kamailio on 127.0.0.1:$port"

publisher_port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if port_is_free "$candidate"; then
    publisher_port=$candidate
    break
  fi
done
(cd "$work" && sipp -sf "$root/tests/data/sipp/publish_dialog.xml" "127.0.0.1:$port" \
  -i 127.0.0.1 -p "$publisher_port" -t u1 -s bob -au bob -ap secret \
  -m 1 -nostdin -timeout 10 -timeout_error >"$work/sipp.log" 2>&1) ||
  { echo "SIPp could not publish bob's dialog state" >&2; exit 1; }
echo "bob's dialog state published (SIPp)"
"$build/demo/velto_demo" "127.0.0.1:$port" "$work"
