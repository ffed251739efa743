# Sourced by test.sh: when there is no display, starts a virtual one with a
# small window manager (JUCE's windows need one to map cleanly) and stops
# both when the calling script exits.
tarvo_ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then
    return 0
  fi

  local display_file
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  TARVO_XVFB_PID=$!

  for _ in $(seq 50); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done

  export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"

  openbox >/dev/null 2>&1 &
  TARVO_WM_PID=$!
  trap 'kill "$TARVO_WM_PID" "$TARVO_XVFB_PID" 2>/dev/null || true' EXIT
}
