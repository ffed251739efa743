#!/usr/bin/env bash
# The Standalone application on JACK: starts a JACK server of its own on the
# dummy backend (no sound card, no D-Bus), starts the application under the
# virtual display with its saved audio settings pointing at JACK, and checks
# that it appears as the client "Tarvo" with two input and two output ports
# connected to the server's capture and playback ports.
#
# Usage: jack-client-test.sh PATH_TO_STANDALONE
# Everything it starts is stopped again on exit, whatever the outcome.
set -euo pipefail

standalone="$1"
server_timeout_seconds=10
client_timeout_seconds=30

# A virtual display of its own: the application's windows appearing and
# going on a display shared with the other GUI tests running beside this one
# broke those tests now and then (X errors, windows vanishing under them).
source "$(dirname "$0")/../../scripts/headless-display.sh"
unset DISPLAY
tarvo_ensure_display

work_dir="$(mktemp -d)"
jackd_pid=""
app_pid=""

stop_process() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0

  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done

  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_process "$app_pid"
  stop_process "$jackd_pid"
  rm -rf "$work_dir"
  # The virtual display this script started.
  stop_process "${TARVO_WM_PID:-}"
  stop_process "${TARVO_XVFB_PID:-}"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $1"
  echo "--- ports of the JACK server"
  jack_lsp -c -p 2>&1 || true
  echo "--- jackd"
  cat "$work_dir/jackd.log" || true
  echo "--- the Standalone"
  cat "$work_dir/standalone.log" || true
  exit 1
}

# A server under a name of its own, so that a server already running on this
# machine is not touched. The name is the same for every run, and runs take
# it in turn: JACK keeps a machine-wide table of eight server names and frees
# an entry only when a server of the same name starts again, so a new name per
# run would fill it with the names of servers that were killed before they
# could sign off, and after eight of those no JACK server starts on the
# machine at all.
export JACK_DEFAULT_SERVER="tarvo-test"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1

# What this script starts is kept from the lock ({lock_fd}>&-), so that one
# left running cannot hold it.
exec {lock_fd}>"${TMPDIR:-/tmp}/tarvo-jack-test-$(id -u).lock"
flock --timeout 120 "$lock_fd" || fail "another run of this test kept the JACK server for 120 s"

# Holding the lock, a server under this name can only be one left behind by a
# run that was killed.
leftover="--name $JACK_DEFAULT_SERVER "
pkill -f -- "$leftover" 2>/dev/null || true
for _ in $(seq 50); do
  pgrep -f -- "$leftover" >/dev/null || break
  sleep 0.1
done

jackd --no-realtime --name "$JACK_DEFAULT_SERVER" \
  -d dummy --rate 48000 --period 512 --capture 2 --playback 2 >"$work_dir/jackd.log" 2>&1 {lock_fd}>&- &
jackd_pid=$!

jack_wait --wait --timeout "$server_timeout_seconds" >/dev/null 2>&1 \
  || fail "the JACK server did not start within $server_timeout_seconds s"

# The Standalone reads its audio set-up from ~/.config/Tarvo.settings.
export HOME="$work_dir"
mkdir -p "$HOME/.config"
cat >"$HOME/.config/Tarvo.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioInputDeviceName="system" audioOutputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
EOF

"$standalone" >"$work_dir/standalone.log" 2>&1 {lock_fd}>&- &
app_pid=$!

# Counts the client's ports of one direction: jack_lsp -p prints each port's
# name and then its properties on an indented line.
count_ports() {
  jack_lsp -p 2>/dev/null | awk -v direction="$1" '
    /^[^ \t]/ { ours = index($0, "Tarvo:") == 1 }
    ours && /properties:/ && index($0, " " direction ",") { count++ }
    END { print count + 0 }'
}

connected_ports() {
  jack_lsp -c 2>/dev/null | awk '
    /^[^ \t]/ { port = $0 }
    /^[ \t]/ && ((index(port, "Tarvo:in_") == 1 && index($1, "system:capture_") == 1) ||
                 (index(port, "Tarvo:out_") == 1 && index($1, "system:playback_") == 1)) { count++ }
    END { print count + 0 }'
}

deadline=$((SECONDS + client_timeout_seconds))
until [ "$(count_ports input)" -eq 2 ] && [ "$(count_ports output)" -eq 2 ] && [ "$(connected_ports)" -eq 4 ]; do
  kill -0 "$app_pid" 2>/dev/null || fail "the Standalone exited"
  [ "$SECONDS" -lt "$deadline" ] \
    || fail "no client \"Tarvo\" with two connected input and output ports within $client_timeout_seconds s"
  sleep 0.2
done

echo "The Standalone runs as the JACK client \"Tarvo\" with two inputs and two outputs:"
jack_lsp -c | grep -A1 "^Tarvo:"
