#!/usr/bin/env bash
# Builds the saved-state reader's libFuzzer target with clang (address and
# undefined-behaviour sanitizers) and runs it, by default for ten minutes, from
# a seed of the plug-in's own form. The first argument is the run's length in
# seconds; the rest go to libFuzzer. Not part of test.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$TARVO_ROOT/scripts/setup-dependencies.sh" clang libclang-rt-dev
seconds="${1:-600}"
shift || true

fuzz_dir="$TARVO_BUILD_DIR-fuzz"
cmake -S "$TARVO_ROOT" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DTARVO_BUILD_FUZZER=ON -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_BENCHMARKS=OFF
cmake --build "$fuzz_dir" --parallel "$TARVO_JOBS" --target tarvo_state_fuzzer

# The seed: a state as the plug-in writes it, the magic and the text's length
# little-endian, the text, a NUL.
corpus="$fuzz_dir/corpus"
mkdir -p "$corpus"
text='<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS stateVersion="1"><PARAM id="bypass" value="0.0"/><PARAM id="mix" value="25.0"/><PARAM id="softness" value="28.0"/><PARAM id="soloA" value="1.0"/><PARAM id="threshA" value="-1.600000023841858"/><PARAM id="threshE" value="5.960464477539063e-8"/><PARAM id="threshold" value="-3.599999904632568"/></PARAMETERS>'
length=${#text}
{
  printf '\x56\x43\x32\x21'
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((length & 255)) $((length >> 8 & 255)) 0 0)"
  printf '%s\0' "$text"
} > "$corpus/plug-in-state"

"$fuzz_dir/fuzz/tarvo_state_fuzzer" "$corpus" -dict="$TARVO_ROOT/fuzz/saved-state.dict" \
  -max_total_time="$seconds" -max_len=65536 "$@"
