#!/usr/bin/env python3
"""Instructions a key and at start-up, counted by callgrind, and terminal bytes.

The editor runs under valgrind's callgrind on an 80x25 pseudo-terminal with
TERM=xterm-256color, in a scratch directory that is its HOME and holds its
XDG_STATE_HOME, driven by ptybench.py's Child (under the qwbench_spawn
launcher). A session: the first frame, then rows of typed characters (the
row's characters, then Enter), each key sent once the answer to the one
before has come, then Esc. Instructions are callgrind's total (Ir) for the
whole process.

Printed:
  - start-up: a session without keys (start, first frame, Esc): its
    instructions and the bytes of its first frame and of its whole output;
  - a key: the session with more keys less the one with fewer, its
    instructions and its bytes (up to the last Esc), divided by the
    difference in keys. The keys (--workload): typing, --rows rows less
    --few-rows rows; help, --rounds rounds of paging through the help viewer
    less --few-rounds rounds.

The counts do not depend on the machine's speed; the figures of two runs of
one binary agree to a few instructions (timers that run out or not).

  bench/keycost.py BUILD_DIR [--workload typing|help] [--rows 10] [--few-rows 1]
"""

import argparse
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptybench  # noqa: E402


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            m = re.match(r"(summary|totals):\s+(\d+)", line)
            if m:
                return int(m.group(2))
    raise RuntimeError("no total in %s" % path)


def session(args, keys):
    """(instructions, bytes of the first frame, bytes before Esc, all bytes)."""
    scratch = tempfile.mkdtemp(prefix="qwkeycost-")
    try:
        state = os.path.join(scratch, "state")
        os.mkdir(state)
        out = os.path.join(scratch, "callgrind.out")
        env = ptybench.environment(scratch, {"XDG_STATE_HOME": state})
        # valgrind's own messages go to a file: the terminal gets the editor's bytes alone.
        argv = [args.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                "--log-file=" + os.path.join(scratch, "valgrind.log"), args.editor]
        # No answers to the terminal queries (only the cursor position): the
        # figures stay comparable with those measured before the bench answered.
        child = ptybench.Child(args.spawn, argv, scratch, env, answers=None)
        while not child.dead and b"Date:" not in child.out:
            if not child.pump(args.limit):
                break
        child.quiet(args.settle / 1000.0, args.limit)
        if b"Date:" not in child.out:
            child.kill()
            raise RuntimeError("no first frame: %r" % bytes(child.out[-200:]))
        first = len(child.out)
        for k in keys:
            before = len(child.out)
            child.send(k)
            # The answer's first bytes, then quiet: a frame is one write.
            while len(child.out) == before and child.pump(args.limit):
                pass
            if len(child.out) == before:
                child.kill()
                raise RuntimeError("no answer to key %r" % k)
            child.quiet(args.quiet / 1000.0, args.limit)
        typed = len(child.out)
        child.send(b"\x1b")
        child.reap(args.limit)
        if child.status is None or not os.path.exists(out):
            raise RuntimeError("the editor did not end")
        return callgrind_total(out), first, typed, len(child.out)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def typing(rows, row_chars):
    """Rows of typed characters, each row's characters then Enter."""
    keys = []
    for r in range(rows):
        for c in range(row_chars):
            keys.append(ptybench.TYPED[(r * row_chars + c) % len(ptybench.TYPED)].encode())
        keys.append(b"\r")
    return keys


def help_viewer(rounds):
    """A row typed (the page unsaved), the help viewer opened by Alt+H, its
    five pages paged through right and left `rounds` times, the viewer and
    the main menu closed by Esc: keys while a box covers the text area."""
    keys = [c.encode() for c in ptybench.TYPED[:20]] + [b"\x1bh"]
    keys += ([b"\x1b[C"] * 4 + [b"\x1b[D"] * 4) * rounds
    return keys + [b"\x1b", b"\x1b"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", help="the build directory (configured with -DQW_BENCH=ON)")
    ap.add_argument("--editor", help="the editor (default: BUILD/quillwright)")
    ap.add_argument("--spawn", help="the launcher (default: BUILD/bench/qwbench_spawn)")
    ap.add_argument("--valgrind", default=shutil.which("valgrind") or "valgrind")
    ap.add_argument("--workload", choices=["typing", "help"], default="typing")
    ap.add_argument("--rows", type=int, default=10, help="typing: rows typed")
    ap.add_argument("--few-rows", type=int, default=1, help="typing: rows of the shorter session")
    ap.add_argument("--rounds", type=int, default=50, help="help: rounds of paging")
    ap.add_argument("--few-rounds", type=int, default=5, help="help: rounds of the shorter session")
    ap.add_argument("--row-chars", type=int, default=59, help="characters typed before each Enter")
    ap.add_argument("--settle", type=float, default=300.0, help="ms of quiet after the first frame")
    ap.add_argument("--quiet", type=float, default=30.0, help="ms of quiet that ends a key's answer")
    ap.add_argument("--limit", type=float, default=60.0, help="s to wait for anything")
    args = ap.parse_args()
    args.editor = os.path.abspath(args.editor or os.path.join(args.build, "quillwright"))
    args.spawn = os.path.abspath(args.spawn or os.path.join(args.build, "bench", "qwbench_spawn"))

    start_ir, start_first, _, start_all = session(args, [])
    if args.workload == "typing":
        many, few = typing(args.rows, args.row_chars), typing(args.few_rows, args.row_chars)
    else:
        many, few = help_viewer(args.rounds), help_viewer(args.few_rounds)
    many_ir, _, many_typed, _ = session(args, many)
    few_ir, _, few_typed, _ = session(args, few)
    keys = len(many) - len(few)
    print("start-up: %d instructions, first frame %d bytes, %d bytes in all"
          % (start_ir, start_first, start_all))
    print("a key:    %.1f instructions, %.3f bytes (%s: %d keys less %d)"
          % ((many_ir - few_ir) / keys, (many_typed - few_typed) / keys, args.workload,
             len(many), len(few)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
