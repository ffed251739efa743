#!/usr/bin/env bash
# Builds a libFuzzer target with clang (address and undefined-behaviour
# sanitizers) and runs it from a seed of the form it reads:
#   scripts/fuzz.sh state [SECONDS] [libFuzzer options]       the saved-state reader
#   scripts/fuzz.sh audio-file [SECONDS] [libFuzzer options]  tarvo-render's file reader
# A run lasts ten minutes unless SECONDS says otherwise. Not part of test.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"

reader="${1:-}"
case "$reader" in
  state | audio-file) ;;
  *) echo "usage: scripts/fuzz.sh state|audio-file [SECONDS] [libFuzzer options]" >&2; exit 2 ;;
esac
seconds="${2:-600}"
shift $(($# < 2 ? $# : 2))

"$TARVO_ROOT/scripts/setup-dependencies.sh" clang libclang-rt-dev

fuzz_dir="$TARVO_BUILD_DIR-fuzz"
target="tarvo_${reader//-/_}_fuzzer"
cmake -S "$TARVO_ROOT" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DTARVO_BUILD_FUZZERS=ON -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_BENCHMARKS=OFF
cmake --build "$fuzz_dir" --parallel "$TARVO_JOBS" --target "$target"

# Four little-endian bytes of a number.
little_endian() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}

# A state as the plug-in writes it: the magic, the text's length, the text, a NUL.
seed_state() {
  local text='<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS stateVersion="1"><PARAM id="bypass" value="0.0"/><PARAM id="mix" value="25.0"/><PARAM id="softness" value="28.0"/><PARAM id="soloA" value="1.0"/><PARAM id="threshA" value="-1.600000023841858"/><PARAM id="threshE" value="5.960464477539063e-8"/><PARAM id="threshold" value="-3.599999904632568"/></PARAMETERS>'
  {
    printf '\x56\x43\x32\x21'
    little_endian ${#text}
    printf '%s\0' "$text"
  } > "$1/plug-in-state"
}

# A short stereo WAV of 16-bit samples.
seed_audio_file() {
  local frames=64
  {
    printf 'RIFF'; little_endian $((36 + frames * 4)); printf 'WAVEfmt '
    little_endian 16; printf '\x01\x00\x02\x00'; little_endian 48000; little_endian 192000; printf '\x04\x00\x10\x00'
    printf 'data'; little_endian $((frames * 4))
    head -c $((frames * 4)) /dev/zero
  } > "$1/stereo.wav"
}

corpus="$fuzz_dir/corpus-$reader"
mkdir -p "$corpus"
"seed_${reader//-/_}" "$corpus"

"$fuzz_dir/tests/fuzz/$target" "$corpus" -dict="$TARVO_ROOT/tests/fuzz/$reader.dict" \
  -max_total_time="$seconds" -max_len=65536 "$@"
