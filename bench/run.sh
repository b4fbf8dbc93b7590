#!/usr/bin/env bash
# Run the benchmarks of a build:
#   bench/run.sh BUILD_DIR
# 1. the keystroke microbenchmarks (headless console + terminal renderer);
# 2. the whole program under a pseudo-terminal against GNU nano, ne and
#    vim -u NONE (each also with its position shown) and the floor programs
#    (ptybench.py): start-up, typing, system calls a key (strace), the
#    session of session.py and its time over a 56 kbit/s link, a resize, and
#    instructions a key (valgrind's callgrind), each target with met / not
#    met. `make bench` installs the peers, strace and valgrind from Debian
#    (its bench-deps); a program or tool missing here is left out, and the
#    figures it would give say so.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)

# Recovery copies of what the runs leave unsaved go to a scratch directory.
export XDG_STATE_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_STATE_HOME"' EXIT

echo "== keystroke path: headless console and terminal renderer"
"$build/bench/qw_microbench" --benchmark_counters_tabular=true ${QW_MICROBENCH_ARGS:-}

echo
echo "== the whole program on an 80x25 pseudo-terminal (TERM=xterm-256color)"
python3 "$here/ptybench.py" "$build/quillwright" --spawn "$build/bench/qwbench_spawn" \
  --floor "$build/bench/qwbench_floor" ${QW_PTYBENCH_ARGS:-}
