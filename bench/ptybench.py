#!/usr/bin/env python3
"""Whole-program benchmark under a pseudo-terminal.

Each editor runs on an 80x25 pseudo-terminal with TERM=xterm-256color, in a
scratch directory of its own. The workload:

  1. Start-up: the time from fork to the first complete frame. The frame is
     complete when the program's output has gone quiet (no byte for
     --settle ms) after the text that marks its screen (the date line for
     Quillwright) has appeared; the figure is the time of the frame's last
     byte. The median over all start-ups is reported.
  2. Typing: --chars printable characters, one at a time. Each is written,
     then waited for until the program's output stops (no byte for --quiet
     ms); its latency is the time from the write to the last byte of its
     answer. Quillwright starts in overwrite mode, so 600 characters fill
     10 rows of its 60-column text area; the other editors get them as one
     line.
  3. Quit without saving, then the process's own CPU time and peak RSS from
     wait4(), taken by a small launcher (spawn.cpp) so that nothing of the
     benchmark's own process is counted.

--runs rounds run every program once each in turn; latencies are pooled,
CPU time and RSS are the median run's.

The same run measures GNU nano, ne and `vim -u NONE -N` and prints a table
with every figure and its ratio to the best of those peers, and the minimum
number of terminal bytes a typed character costs on Quillwright's screen.
"""

import argparse
import fcntl
import json
import os
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
TYPED = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


class Child:
    """A program on the slave side of a fresh pseudo-terminal.

    It runs under the small launcher (spawn.cpp), which stamps the start
    time just before it forks the program and reports the program's own
    CPU time and peak RSS from wait4() when it ends.
    """

    def __init__(self, spawn, argv, cwd, env):
        rfd, wfd = os.pipe()
        os.set_inheritable(wfd, True)
        pid, fd = os.forkpty()
        if pid == 0:
            try:
                os.close(rfd)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                os.chdir(cwd)
                os.execve(spawn, [spawn, str(wfd)] + argv, env)
            finally:
                os._exit(127)
        os.close(wfd)
        self.launcher, self.fd = pid, fd
        self.report = os.fdopen(rfd, "r")
        line = self.report.readline().split()
        if not line or line[0] != "start":
            raise RuntimeError("launcher failed for %s" % argv[0])
        self.t0 = int(line[1]) / 1e9
        self.pid = int(line[2])
        self.out = bytearray()
        self.last = self.t0  # time of the last byte read
        self.dead = False
        self.status = None
        self.cpu_ms = self.user_ms = self.sys_ms = None
        self.rss_kb = None

    def pump(self, timeout):
        """Read what arrives within timeout seconds; False once nothing came."""
        if self.dead:
            return False
        r, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.dead = True
            return False
        self.last = time.monotonic()
        self.out += data
        self.answer_queries(data)
        return True

    def answer_queries(self, data):
        # A cursor position report keeps a program that asks for one going.
        if b"\x1b[6n" in data:
            os.write(self.fd, b"\x1b[%d;%dR" % (ROWS, COLS))

    def quiet(self, quiet_s, limit_s):
        """Read until no byte has come for quiet_s, or limit_s has passed."""
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            if not self.pump(min(quiet_s, end - time.monotonic())):
                if self.dead or time.monotonic() - self.last >= quiet_s:
                    return True
        return False

    def send(self, data):
        os.write(self.fd, data)

    def reap(self, limit_s=5.0):
        """Wait for the program to end (killing it after limit_s)."""
        end = time.monotonic() + limit_s
        r = []
        while time.monotonic() < end:
            r, _, _ = select.select([self.report], [], [], 0.0)
            if r:
                break
            if not self.pump(0.02) and self.dead:
                r, _, _ = select.select([self.report], [], [], 0.5)
                if r:
                    break
        if not r:
            self.signal(signal.SIGKILL)
        line = self.report.readline().split()
        if line and line[0] == "end":
            self.status = int(line[1])
            self.user_ms, self.sys_ms = int(line[2]) / 1000.0, int(line[3]) / 1000.0
            self.cpu_ms = self.user_ms + self.sys_ms
            self.rss_kb = int(line[4])
        self.report.close()
        os.waitpid(self.launcher, 0)
        try:
            os.close(self.fd)
        except OSError:
            pass

    def signal(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def kill(self):
        self.signal(signal.SIGKILL)
        self.reap()


class Program:
    def __init__(self, name, argv, marker, setup=b"", quit_keys=(), env=None):
        self.name = name
        self.argv = argv
        self.marker = marker  # bytes that show the screen is drawn
        self.setup = setup  # keys before typing (not measured)
        self.quit_keys = quit_keys  # (bytes, pause in s) pairs
        self.env = env or {}


def combine(runs):
    """One program's figures over its runs: start-ups and latencies pooled,
    CPU time and peak RSS as the median run's."""
    starts = sorted(t for r in runs for t in r["starts"])
    lat = sorted(t for r in runs for t in r["latencies"])
    return {
        "start_ms": statistics.median(starts),
        "median_ms": statistics.median(lat),
        "p95_ms": lat[min(len(lat) - 1, int(round(0.95 * len(lat))) - 1)],
        "bytes_per_key": statistics.mean(r["bytes_per_key"] for r in runs),
        "cpu_ms": statistics.median(r["cpu_ms"] for r in runs),
        "user_ms": statistics.median(r["user_ms"] for r in runs),
        "sys_ms": statistics.median(r["sys_ms"] for r in runs),
        "rss_mb": statistics.median(r["rss_mb"] for r in runs),
        "cpu_runs": [round(r["cpu_ms"], 1) for r in runs],
        "runs": len(runs),
        "exit": [r["exit"] for r in runs],
        "silent_keys": sum(r["silent_keys"] for r in runs),
        "tail": runs[-1]["tail"],
    }


def peers():
    return [
        Program("nano", ["nano"], b"Help", quit_keys=((b"\x18", 0.2), (b"n", 0.2))),
        Program("ne", ["ne"], b"", quit_keys=((b"\x11", 0.3), (b"y", 0.2))),
        Program(
            "vim -u NONE",
            ["vim", "-u", "NONE", "-N"],
            b"",
            setup=b"i",
            quit_keys=((b"\x1b", 0.2), (b":q!\r", 0.2)),
        ),
    ]


def editor(binary):
    return Program("quillwright", [binary], b"Date:", quit_keys=((b"\x1b", 0.5),))


def environment(home, extra):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "LINES": str(ROWS),
        "COLUMNS": str(COLS),
    }
    env.update(extra)
    return env


def start(prog, scratch, args):
    """Start the program and wait for its first complete frame."""
    child = Child(args.spawn, prog.argv, scratch, environment(scratch, prog.env))
    deadline = time.monotonic() + args.start_limit
    while time.monotonic() < deadline:
        child.quiet(args.settle / 1000.0, deadline - time.monotonic())
        if child.dead or prog.marker in child.out:
            break
    frame_ms = (child.last - child.t0) * 1000.0
    return child, frame_ms


def stop(child, prog):
    for keys, pause in prog.quit_keys:
        if child.dead:
            break
        child.send(keys)
        child.quiet(pause, pause * 4)
    child.reap()


def run_one(prog, args, extra_starts):
    """extra_starts start-ups, then one start-up with the typing run."""
    scratch = tempfile.mkdtemp(prefix="qwbench-")
    try:
        starts = []
        for _ in range(extra_starts):
            child, ms = start(prog, scratch, args)
            alive = not child.dead
            starts.append(ms)
            child.kill()
            if not alive:
                return {"error": "ended at start-up: %r" % bytes(child.out[-200:])}

        child, ms = start(prog, scratch, args)
        if child.dead:
            return {"error": "ended at start-up"}
        if prog.setup:
            child.send(prog.setup)
            child.quiet(args.settle / 1000.0, 2.0)
        lat = []
        total = 0
        silent = 0
        for n in range(args.chars):
            before = len(child.out)
            t = time.monotonic()
            child.send(TYPED[n % len(TYPED)].encode())
            # Wait for the answer to begin, then for it to stop.
            got = child.pump(1.0)
            if got:
                child.quiet(args.quiet / 1000.0, 2.0)
                lat.append((child.last - t) * 1000.0)
            else:
                silent += 1
                lat.append(1000.0)
            total += len(child.out) - before
            if child.dead:
                return {"error": "ended while typing"}
        typed_out = bytes(child.out)
        stop(child, prog)
        if child.status is None:
            return {"error": "no report from the launcher"}
        return {
            "starts": starts + [ms],
            "latencies": lat,
            "bytes_per_key": total / args.chars,
            "cpu_ms": child.cpu_ms,
            "user_ms": child.user_ms,
            "sys_ms": child.sys_ms,
            "rss_mb": child.rss_kb / 1024.0,
            "silent_keys": silent,
            "exit": os.waitstatus_to_exitcode(child.status),
            "tail": typed_out[-300:].decode("latin-1"),
        }
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# --- the least a typed character can cost on Quillwright's screen -----------

def cup_len(row, col):
    return len("\x1b[%d;%dH" % (row, col))


def move_len(frm, to):
    """Fewest bytes of the usual xterm moves from frm to to (row, col)."""
    (r0, c0), (r1, c1) = frm, to
    if frm == to:
        return 0
    best = cup_len(r1, c1)
    # Vertical part: none, CUU/CUD n, or linefeeds downwards.
    if r1 == r0:
        vert = 0
    else:
        dr = abs(r1 - r0)
        vert = len("\x1b[%dA" % dr) if dr > 1 else 3
        if r1 > r0:
            vert = min(vert, dr)  # linefeeds (the editors run with output processing off)
    # Horizontal part: none, CUF/CUB n, backspaces, CR (+CUF), HPA.
    if c1 == c0:
        horiz = 0
    else:
        dc = abs(c1 - c0)
        cands = [len("\x1b[%dG" % c1)]
        cands.append(len("\x1b[%dC" % dc) if dc > 1 else 3)
        if c1 < c0:
            cands.append(dc)  # backspaces
        if c1 == 1:
            cands.append(1)  # CR
        horiz = min(cands)
    best = min(best, vert + horiz)
    if c1 == c0 and r1 != r0:
        best = min(best, len("\x1b[%dd" % r1))
    return best


def changed_span(old, new, x0):
    """First and last screen column where two field strings differ."""
    width = max(len(old), len(new))
    old, new = old.ljust(width), new.ljust(width)
    cols = [x0 + n for n in range(width) if old[n] != new[n]]
    return (cols[0], cols[-1]) if cols else None


# The shortest colour change between the typed text's attribute 0x0F and the
# status lines' 0x07 (both on black): bright white and light grey.
SGR_SWITCH = "\x1b[97m"


def minimum_bytes(chars):
    """Least bytes per typed character, overwrite mode from row 1, column 1.

    A character costs its glyph (the terminal cursor already stands on the
    cell), a move to the first digit of "Char : %d " that changes, the
    digits up to the last that changes, the same for "Line : %d " when the
    cursor wraps to the next row, and a move back to the text cursor.
    """
    row, col = 1, 1
    total = 0
    for _ in range(chars):
        pos = (row + 3, col + 3 + 1)  # after the glyph the terminal cursor moved on
        cost = 1
        old_row, old_col = row, col
        if col < 60:
            col += 1
        elif row < 20:
            row, col = row + 1, 1
        fields = []
        if row != old_row:
            fields.append((20, changed_span("%d " % old_row, "%d " % row, 74)))
        fields.append((21, changed_span("%d " % old_col, "%d " % col, 74)))
        for y, span in fields:
            if span is None:
                continue
            first, last = span
            cost += move_len(pos, (y, first)) + (last - first + 1)
            pos = (y, last + 1)
        cost += move_len(pos, (row + 3, col + 3))
        total += cost
    return total / chars


# --- the table ---------------------------------------------------------------

FIGURES = [
    # key, label, unit, target as a multiple of the best peer's figure
    ("start_ms", "start-up to first frame", "ms", 0.6),
    ("median_ms", "typing latency, median", "ms", None),
    ("p95_ms", "typing latency, 95th pct", "ms", None),
    ("bytes_per_key", "terminal bytes per key", "B", None),
    ("cpu_ms", "CPU time, whole run", "ms", 0.8),
    ("rss_mb", "peak RSS", "MB", 1.0),
]


def table(results, minimum):
    names = list(results)
    peers_ = [n for n in names if n != "quillwright"]
    lines = []
    head = "%-26s" % "figure" + "".join("%13s" % n for n in names) + "%13s%9s%9s%8s" % (
        "best peer", "ratio", "target", "met")
    lines.append(head)
    lines.append("-" * len(head))
    verdicts = []
    for key, label, unit, target in FIGURES:
        row = "%-26s" % ("%s (%s)" % (label, unit))
        for n in names:
            v = results[n].get(key)
            row += "%13s" % ("%.2f" % v if v is not None else "-")
        pv = [results[n][key] for n in peers_ if results[n].get(key) is not None]
        best = min(pv) if pv else None
        mine = results.get("quillwright", {}).get(key)
        ratio = mine / best if best and mine is not None else None
        if key == "bytes_per_key":
            tgt = "%.1f B" % (1.1 * minimum)
            ok = mine is not None and mine <= 1.1 * minimum
        elif target is not None:
            tgt = "%.1fx" % target
            ok = ratio is not None and ratio <= target
        else:
            tgt, ok = "", None
        row += "%13s%9s%9s%8s" % (
            "%.2f" % best if best is not None else "-",
            "%.2f" % ratio if ratio is not None else "-",
            tgt,
            "" if ok is None else ("yes" if ok else "NO"))
        if ok is not None:
            verdicts.append((label, ok))
        lines.append(row)
    lines.append("")
    lines.append("minimum terminal bytes per typed character on this screen: %.2f "
                 "(target at most %.2f)" % (minimum, 1.1 * minimum))
    lines.append("  with the colour change each key forces (its glyph is bright white, the digits "
                 "light grey; written in the\n  order that needs one SGR of %d bytes): %.2f"
                 % (len(SGR_SWITCH), minimum + len(SGR_SWITCH)))
    return "\n".join(lines), verdicts


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("editor", help="the quillwright binary")
    ap.add_argument("--spawn", required=True, help="the qwbench_spawn launcher")
    ap.add_argument("--chars", type=int, default=600)
    ap.add_argument("--starts", type=int, default=5, help="extra start-ups in the first round")
    ap.add_argument("--runs", type=int, default=3, help="typing runs of each program")
    ap.add_argument("--settle", type=float, default=150.0, help="ms of quiet that ends the first frame")
    ap.add_argument("--quiet", type=float, default=15.0, help="ms of quiet that ends a key's answer")
    ap.add_argument("--start-limit", type=float, default=5.0)
    ap.add_argument("--only", action="append", help="run only these programs")
    ap.add_argument("--json", help="write the figures here too")
    args = ap.parse_args()

    args.spawn = os.path.abspath(args.spawn)
    progs = [editor(os.path.abspath(args.editor))] + peers()
    if args.only:
        progs = [p for p in progs if p.name in args.only or p.argv[0] in args.only]
    for p in [p for p in progs if not shutil.which(p.argv[0])]:
        print("%s: not installed, left out" % p.name, file=sys.stderr)
    progs = [p for p in progs if shutil.which(p.argv[0])]
    # Round after round, every program once each, so that whatever else the
    # machine does falls on all of them alike.
    runs = {p.name: [] for p in progs}
    failed = {}
    for rnd in range(args.runs):
        for p in progs:
            if p.name in failed:
                continue
            r = run_one(p, args, args.starts if rnd == 0 else 1)
            if "error" in r:
                failed[p.name] = r["error"]
                print("%s: %s" % (p.name, r["error"]), file=sys.stderr)
            else:
                runs[p.name].append(r)
    results = {}
    for p in progs:
        if p.name in failed or not runs[p.name]:
            results[p.name] = {}
            continue
        results[p.name] = combine(runs[p.name])
        if results[p.name]["silent_keys"]:
            print("%s: %d keys got no answer within 1 s" % (p.name, results[p.name]["silent_keys"]),
                  file=sys.stderr)
    minimum = minimum_bytes(args.chars)
    text, verdicts = table(results, minimum)
    print(text)
    if verdicts:
        missed = [label for label, ok in verdicts if not ok]
        print("targets met: %d of %d%s" % (len(verdicts) - len(missed), len(verdicts),
                                           "; not met: " + "; ".join(missed) if missed else ""))
    print()
    print("%d typing runs of %d characters each; start-up over %d start-ups; first frame: "
          "output quiet for %g ms; a key's answer: quiet for %g ms"
          % (args.runs, args.chars, args.starts + args.runs, args.settle, args.quiet))
    for name, r in results.items():
        if r:
            print("  %-12s CPU ms per run %s, exit status %s" % (name, r["cpu_runs"], r["exit"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "minimum_bytes": minimum}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
