#!/usr/bin/env bash
# The Standalone application on JACK: starts a JACK server of its own on the
# dummy backend (no sound card, no D-Bus), starts the application under the
# virtual display with its saved audio settings pointing at JACK, and checks
# that it appears as the client "Tarvo" with two input and two output ports
# connected to the server's capture and playback ports.
#
# Usage: jack-client-test.sh PATH_TO_STANDALONE PATH_TO_JACK_WATCH
# Everything it starts is stopped again on exit, whatever the outcome.
set -euo pipefail

standalone="$1"
jack_watch="$2"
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
watch_pid=""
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
  stop_process "$watch_pid"
  stop_process "$app_pid"
  stop_process "$jackd_pid"
  rm -rf "$work_dir"
  # The virtual display this script started.
  stop_process "${TARVO_WM_PID:-}"
  stop_process "${TARVO_XVFB_PID:-}"
}
trap cleanup EXIT

# What the Standalone was doing when it did not join: a run that hangs says
# nothing on its own, its threads' stacks say where it waits.
print_threads_of_standalone() {
  [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null || return 0
  echo "--- threads of the Standalone"
  gdb -batch -p "$app_pid" -ex "thread apply all bt" 2>&1 || true
}

fail() {
  echo "FAILED: $1"
  echo "--- the display given to the Standalone: DISPLAY=${DISPLAY:-}"
  echo "--- clients joining and leaving the JACK server, as the watch saw them"
  cat "$work_dir/watch.log" || true
  echo "--- ports of the JACK server's clients and their connections"
  # The JACK client library can hang in closing a client; the listing must
  # not keep the report from coming.
  timeout 10 jack_lsp -c -p 2>&1 || true
  echo "--- jackd"
  cat "$work_dir/jackd.log" || true
  echo "--- output of the Standalone"
  cat "$work_dir/standalone.log" || true
  print_threads_of_standalone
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

# One client of the test's own watches the server from before the Standalone
# starts until it has joined, and no other client of the test joins or leaves
# meanwhile: JACK's client library can hang for good in closing a client while
# another one joins or leaves, and the Standalone closes the client it looks
# for devices with right at its start. Asking again and again with jack_lsp
# hung the Standalone there now and then.
"$jack_watch" Tarvo >"$work_dir/watch.log" 2>&1 {lock_fd}>&- &
watch_pid=$!

deadline=$((SECONDS + server_timeout_seconds))
until grep -qx "watching" "$work_dir/watch.log"; do
  kill -0 "$watch_pid" 2>/dev/null || fail "the watch could not join the JACK server"
  [ "$SECONDS" -lt "$deadline" ] || fail "the watch did not join the JACK server within $server_timeout_seconds s"
  sleep 0.1
done

"$standalone" >"$work_dir/standalone.log" 2>&1 {lock_fd}>&- &
app_pid=$!

deadline=$((SECONDS + client_timeout_seconds))
while kill -0 "$watch_pid" 2>/dev/null; do
  kill -0 "$app_pid" 2>/dev/null || fail "the Standalone exited"
  [ "$SECONDS" -lt "$deadline" ] \
    || fail "no client \"Tarvo\" with two connected input and output ports within $client_timeout_seconds s"
  sleep 0.2
done
wait "$watch_pid" || fail "the watch stopped before the Standalone joined"
watch_pid=""

echo "The Standalone runs as the JACK client \"Tarvo\" with two inputs and two outputs:"
grep -- "->" "$work_dir/watch.log"
