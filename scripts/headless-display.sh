# Sourced by test.sh: when there is none, starts a virtual display with a
# small window manager (JUCE's windows need one to map cleanly) and stops
# both when the calling script exits. A display that does not come stops
# the calling script with one line saying so.

# Xvfb starts in well under a second on an idle machine; under a parallel
# build or test run it can take several.
tarvo_display_timeout_seconds=30

tarvo_stop_display() {
  kill ${TARVO_WM_PID:+"$TARVO_WM_PID"} ${TARVO_XVFB_PID:+"$TARVO_XVFB_PID"} 2>/dev/null || true
}

# Xvfb writes the display's number and a line end only once it serves the
# display; an unfinished line is no number yet.
tarvo_read_display_number() {
  local line
  IFS= read -r line <"$1" && [[ "$line" =~ ^[0-9]+$ ]] && echo "$line"
}

# Prints the number of the display the started Xvfb serves, or nothing when
# Xvfb ended or did not report one in time.
tarvo_wait_for_display_number() {
  local display_file="$1"
  local deadline=$((SECONDS + tarvo_display_timeout_seconds))

  until tarvo_read_display_number "$display_file"; do
    kill -0 "$TARVO_XVFB_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || return 0
    sleep 0.1
  done
}

tarvo_ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then
    return 0
  fi

  local display_file number
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  TARVO_XVFB_PID=$!
  trap tarvo_stop_display EXIT

  number="$(tarvo_wait_for_display_number "$display_file")"
  rm -f "$display_file"

  if [ -z "$number" ] && ! kill -0 "$TARVO_XVFB_PID" 2>/dev/null; then
    echo "No virtual display: Xvfb ended without starting one" >&2
    exit 1
  elif [ -z "$number" ]; then
    echo "No virtual display: Xvfb did not start one within $tarvo_display_timeout_seconds s" >&2
    exit 1
  fi

  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  TARVO_WM_PID=$!
}
