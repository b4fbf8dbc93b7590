#!/usr/bin/env bash
# Run the benchmarks of a build:
#   bench/run.sh BUILD_DIR
# 1. the keystroke microbenchmarks (headless console + terminal renderer);
# 2. the whole program under a pseudo-terminal against GNU nano, ne and
#    vim -u NONE and a floor program (a static read/write loop), with each
#    program's system calls per key from strace; the peers and strace are
#    installed from Debian when missing (as root).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)

# The peers and strace, from Debian when missing (as root; waiting for
# another apt-get to finish rather than failing).
missing=()
for p in nano ne vim strace; do command -v "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "== installing ${missing[*]}"
    apt_opts=(-o DPkg::Lock::Timeout=300 -qq)
    { apt-get "${apt_opts[@]}" update &&
      DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install -y --no-install-recommends \
        "${missing[@]}"; } >/dev/null || echo "== could not install ${missing[*]}"
  else
    echo "== not installed: ${missing[*]} (sudo apt-get install ${missing[*]}); left out of the comparison"
  fi
fi

# Recovery copies of what the runs leave unsaved go to a scratch directory.
export XDG_STATE_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_STATE_HOME"' EXIT

echo "== keystroke path: headless console and terminal renderer"
"$build/bench/qw_microbench" --benchmark_counters_tabular=true ${QW_MICROBENCH_ARGS:-}

echo
echo "== the whole program on an 80x25 pseudo-terminal (TERM=xterm-256color)"
python3 "$here/ptybench.py" "$build/quillwright" --spawn "$build/bench/qwbench_spawn" \
  --floor "$build/bench/qwbench_floor" ${QW_PTYBENCH_ARGS:-}
