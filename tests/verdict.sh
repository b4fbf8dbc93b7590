#!/usr/bin/env bash
# The verdicts of `make test`: each suite's counts in one form, and the line
# that ends the run.
#   tests/verdict.sh ctest JUNIT_XML STATUS OUT   ctest's JUnit report
#   tests/verdict.sh tap TAP_FILE STATUS OUT [NOTE]  node's test runner's TAP
#                                                 report (the runs in it added up)
#   tests/verdict.sh line DIR                     the line, from DIR/unit, DIR/web, DIR/fuzz
# A suite's verdict (OUT) is "N passed, M failed" (", S skipped" when some
# were, ", T to do" for tests marked to do, whatever their outcome; then
# NOTE, which says where they ran: "in chromium and firefox"), or "skipped
# (why)"; STATUS is the exit status of the run, which fails the suite even
# when its report counts no failure. The line exits 0
# only when no suite failed; a suite with no verdict did not get as far as
# its tests (a build that failed, said above).
set -u

# counts PASSED FAILED SKIPPED STATUS [TODO]: the verdict of one suite.
counts() {
  local text="$1 passed, $2 failed"
  [ "$3" -gt 0 ] && text+=", $3 skipped"
  [ "${5:-0}" -gt 0 ] && text+=", $5 to do"
  [ "$4" -ne 0 ] && [ "$2" -eq 0 ] && text+=", exit status $4"
  echo "$text"
}

case "${1:-}" in
  ctest)
    xml=$2 status=$3 out=$4
    if [ ! -f "$xml" ]; then
      echo "no report from ctest, exit status $status" >"$out"
      exit 0
    fi
    # The opening tag's counts; a disabled test did not run either.
    attr() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p" "$xml" | head -1; }
    tests=$(attr tests) failures=$(attr failures) skipped=$(attr skipped) disabled=$(attr disabled)
    skipped=$((${skipped:-0} + ${disabled:-0}))
    counts $((${tests:-0} - ${failures:-0} - skipped)) "${failures:-0}" "$skipped" "$status" >"$out"
    ;;
  tap)
    tap=$2 status=$3 out=$4 note=${5:-}
    # The summaries' counts, each run's (one a browser) added up; a cancelled
    # test (one the runner gave up on) failed.
    total() { sed -n "s/^# $1 \([0-9]*\)$/\1/p" "$tap" 2>/dev/null | awk '{ n += $1 } END { if (NR) print n }'; }
    pass=$(total pass) fail=$(total fail) cancelled=$(total cancelled) skipped=$(total skipped) todo=$(total todo)
    if [ -z "$pass" ]; then
      echo "no report from the test runner, exit status $status" >"$out"
      exit 0
    fi
    echo "$(counts "$pass" $((${fail:-0} + ${cancelled:-0})) "${skipped:-0}" "$status" "${todo:-0}")${note:+ $note}" >"$out"
    ;;
  line)
    dir=$2
    line="" failed=0
    for suite in "unit:unit and terminal tests" "web:browser tests" "fuzz:fuzzers"; do
      file=$dir/${suite%%:*}
      if [ -f "$file" ]; then
        verdict=$(head -1 "$file")
      else
        verdict="did not run (see above)"
      fi
      case "$verdict" in
        "skipped "*) ;;
        *) [[ "$verdict" =~ ^[0-9]+\ passed,\ 0\ failed(,\ [0-9]+\ skipped)?(,\ [0-9]+\ to\ do)?(\ in\ .*)?$ ]] || failed=1 ;;
      esac
      line+="${line:+; }${suite#*:}: $verdict"
    done
    echo "$line"
    exit $failed
    ;;
  *)
    sed -n '2,/^set -u/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
