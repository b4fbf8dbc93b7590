#!/usr/bin/env bash
# Run every fuzzer of a build in parallel for a bounded time.
#   fuzz/run.sh BUILD_DIR [SECONDS]
# Each fuzzer starts from its seed corpus (fuzz/corpus/NAME), copied into a
# scratch directory so that nothing is written into the repository. Prints
# the executions each one reached; exits non-zero when any found a crash,
# whose input is kept under BUILD_DIR/fuzz-crashes/NAME/.
# A fuzzer built without AddressSanitizer has a twin with it (NAME_asan):
# once the fuzzer has run, the twin runs every input of the corpus it ended
# with, once.
# With QW_VERDICT_FILE set, the fuzzers' verdict is written there as well:
# "N passed, M failed", a fuzzer passing when it and its twin found nothing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-30}

declare -A maxlen=([fuzz_pagefile]=6000 [fuzz_keydecode]=512 [fuzz_editor]=1024)

# Memory-backed when there is one: saving syncs the file to disk.
base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
scratch=$(mktemp -d "$base/qwfuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

names=()
pids=()
for src in "$here"/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  bin="$build/fuzz/$name"
  if [ ! -x "$bin" ]; then
    echo "$name: not built in $build" >&2
    names+=("$name"); pids+=("")
    continue
  fi
  corpus="$scratch/$name"
  mkdir -p "$corpus"
  [ -d "$here/corpus/$name" ] && cp "$here/corpus/$name"/* "$corpus"/ 2>/dev/null
  crashes="$build/fuzz-crashes/$name"
  mkdir -p "$crashes"
  mkdir -p "$scratch/tmp-$name"
  # The fuzzer's own scratch directory (where the editor saves) goes in
  # ours, so that it is removed even after a crash.
  TMPDIR="$scratch/tmp-$name" \
  ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -max_len="${maxlen[$name]:-4096}" -artifact_prefix="$crashes/" "$corpus" \
      >"$scratch/$name.log" 2>&1 &
  names+=("$name"); pids+=("$!")
done

status=0
crashed=()
passed=0
failed=0
# verdict RC LOG NAME RUN: the result of one run of NAME's fuzzer (RUN, the
# binary) in $result; a crash fails the whole run and keeps its log.
verdict() {
  if [ "$1" -eq 0 ]; then
    result=ok
  else
    status=1
    local crash
    crash=$(sed -n "s/.*Test unit written to //p" "$2" | tail -1)
    result="CRASH (exit $1)${crash:+: $crash}"
    cp "$2" "$build/fuzz-crashes/$3/last.log"
    crashed+=("$4")
  fi
}
printf '%-16s %12s %10s %8s  %s\n' fuzzer executions "exec/s" corpus result
for n in "${!names[@]}"; do
  name=${names[$n]}
  pid=${pids[$n]}
  if [ -z "$pid" ]; then
    printf '%-16s %12s %10s %8s  %s\n' "$name" - - - "not built"
    status=1
    failed=$((failed + 1))
    continue
  fi
  wait "$pid"
  rc=$?
  before=${#crashed[@]}
  log="$scratch/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(ls "$scratch/$name" | wc -l)
  verdict "$rc" "$log" "$name" "$name"
  printf '%-16s %12s %10s %8s  %s\n' "$name" "${execs:--}" "${rate:--}" "$units" "$result"
  twin="$build/fuzz/${name}_asan"
  if [ "$rc" -eq 0 ] && [ -x "$twin" ]; then
    tlog="$scratch/${name}_asan.log"
    TMPDIR="$scratch/tmp-$name" \
    ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
      "$twin" -runs=0 -timeout=10 -rss_limit_mb=2048 -max_len="${maxlen[$name]:-4096}" \
        -artifact_prefix="$build/fuzz-crashes/$name/" "$scratch/$name" >"$tlog" 2>&1
    verdict $? "$tlog" "$name" "${name}_asan"
    printf '%-16s %12s %10s %8s  %s\n' "  ASan replay" "$units" - - "$result"
  fi
  if [ "${#crashed[@]}" -eq "$before" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
if [ -n "${QW_VERDICT_FILE:-}" ]; then echo "$passed passed, $failed failed" >"$QW_VERDICT_FILE"; fi

for bin in "${crashed[@]}"; do
  name=${bin%_asan}
  log="$build/fuzz-crashes/$name/last.log"
  if [ -f "$log" ]; then
    echo
    echo "== $name: what it found (full log: $log; run the saved input again with"
    echo "   $build/fuzz/$bin CRASH_FILE)"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|[a-z ]+ fuzzer: |cell )|^    #[0-9]+ " "$log" |
      grep -vE "fuzzer::|__sanitizer|libc\.so|/nptl/|/stdlib/|/signal/|in main |_start " | head -16
  fi
done
exit $status
