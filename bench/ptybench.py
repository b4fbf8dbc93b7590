#!/usr/bin/env python3
"""Whole-program benchmark under a pseudo-terminal.

Each program runs on an 80x25 pseudo-terminal with TERM=xterm-256color, in a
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
     benchmark's own process is counted. (Where the kernel accounts CPU time
     by timer ticks, user plus system is the exact run time, but its split
     into user and system is an estimate from the ticks.)

--runs rounds run every program once each in turn; latencies are pooled,
bytes per key, CPU time and RSS are the median run's.

Besides Quillwright the same run measures GNU nano, ne and `vim -u NONE -N`
(the peers) and the floor: a static C loop (floor.c) that reads a key and
writes the bytes Quillwright wrote for it, as recorded from Quillwright's
first typing run, with its first frame at the start and its way out at
the end. Then strace -f -c is attached to each program twice more, after
its first frame, and detached before its way out, with --strace-chars
characters typed meanwhile and with none; the difference of the counts,
per character, is its system calls per key (the keys alone: neither the
start-up nor the way out, nor what is written at the end, is counted).

Printed: a table with every figure of every program, then each target with
its measured value and whether it is met:
  - terminal bytes per typed character within 1% of the least that the
    terminal's save and restore of the cursor (ESC 7 / ESC 8) allow on
    Quillwright's screen for this workload (computed here, with the least
    without them and nano's figure beside it);
  - CPU time at most 0.8x the best peer's and at most 1.5x the floor's;
  - start-up at most 0.4x the best peer's;
  - peak RSS at most the best peer's.
"""

import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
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
    def __init__(self, name, argv, marker, setup=b"", quit_keys=(), env=None, kind="peer"):
        self.name = name
        self.argv = argv
        self.marker = marker  # bytes that show the screen is drawn
        self.setup = setup  # keys before typing (not measured)
        self.quit_keys = quit_keys  # (bytes, pause in s) pairs
        self.env = env or {}
        self.kind = kind  # "editor", "peer" or "floor"


def combine(runs):
    """One program's figures over its runs: start-ups and latencies pooled,
    bytes per key, CPU time and peak RSS as the median run's."""
    starts = sorted(t for r in runs for t in r["starts"])
    lat = sorted(t for r in runs for t in r["latencies"])
    return {
        "start_ms": statistics.median(starts),
        "median_ms": statistics.median(lat),
        "p95_ms": lat[min(len(lat) - 1, int(round(0.95 * len(lat))) - 1)],
        "bytes_per_key": statistics.median(r["bytes_per_key"] for r in runs),
        "cpu_ms": statistics.median(r["cpu_ms"] for r in runs),
        "user_ms": statistics.median(r["user_ms"] for r in runs),
        "sys_ms": statistics.median(r["sys_ms"] for r in runs),
        "rss_mb": statistics.median(r["rss_mb"] for r in runs),
        "cpu_runs": [round(r["cpu_ms"], 1) for r in runs],
        "bytes_runs": [round(r["bytes_per_key"], 2) for r in runs],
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
    return Program("quillwright", [binary], b"Date:", quit_keys=((b"\x1b", 0.5),), kind="editor")


def floor(binary, chunks):
    return Program("floor", [binary, chunks], b"Date:", quit_keys=((b"\x1b", 0.5),), kind="floor")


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
    if "XDG_STATE_HOME" in os.environ:
        env["XDG_STATE_HOME"] = os.environ["XDG_STATE_HOME"]
    env.update(extra)
    return env


def start(prog, scratch, args, argv=None):
    """Start the program and wait for its first complete frame."""
    child = Child(args.spawn, argv or prog.argv, scratch, environment(scratch, prog.env))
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


def type_keys(child, prog, args, chars, chunks=None, setup=True):
    """Type chars characters; latencies, bytes, keys without an answer.
    With chunks, what the program wrote before the first key and for each
    key goes there. setup: the program's keys before typing are sent first."""
    if setup and prog.setup:
        child.send(prog.setup)
        child.quiet(args.settle / 1000.0, 2.0)
    if chunks is not None:
        chunks.append(bytes(child.out))
    lat = []
    total = 0
    silent = 0
    for n in range(chars):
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
        if chunks is not None:
            chunks.append(bytes(child.out[before:]))
        if child.dead:
            return None
    return lat, total, silent


def run_one(prog, args, extra_starts, chunks=None):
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
        typed = type_keys(child, prog, args, args.chars, chunks)
        if typed is None:
            return {"error": "ended while typing"}
        lat, total, silent = typed
        typed_len = len(child.out)
        typed_out = bytes(child.out)
        stop(child, prog)
        if chunks is not None:
            chunks.append(bytes(child.out[typed_len:]))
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


# --- system calls per key -----------------------------------------------------

def strace_counts(path):
    """strace -c's table: calls by system call."""
    counts = {}
    with open(path) as f:
        for line in f:
            m = re.match(r"^\s*[\d.]+\s+[\d.]+\s+(?:\d+\s+)?(\d+)\s+(?:\d+\s+)?([a-z_0-9]+)\s*$",
                         line)
            if m and m.group(2) != "total":
                counts[m.group(2)] = counts.get(m.group(2), 0) + int(m.group(1))
    return counts


def traced_keys(prog, args, chars):
    """System calls while chars characters are typed, and those alone: the
    program is started and drawn without strace, strace -f -c is attached to
    it, the characters are typed (each waited for), strace is detached, and
    only then is the program quit. {system call: count}, or None."""
    scratch = tempfile.mkdtemp(prefix="qwbench-strace-")
    tracer = None
    try:
        out = os.path.join(scratch, "strace.txt")
        child, _ = start(prog, scratch, args)
        if child.dead:
            return None
        if prog.setup:
            child.send(prog.setup)
            child.quiet(args.settle / 1000.0, 2.0)
        tracer = subprocess.Popen([args.strace, "-f", "-c", "-o", out, "-p", str(child.pid)],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        # strace says "Process N attached" once the program is traced.
        said = b""
        end = time.monotonic() + 5.0
        while b"attached" not in said and time.monotonic() < end:
            r, _, _ = select.select([tracer.stderr], [], [], 0.1)
            if r:
                data = os.read(tracer.stderr.fileno(), 4096)
                if not data:
                    break
                said += data
            child.pump(0.0)
        if b"attached" not in said:
            child.kill()
            return None
        child.quiet(args.settle / 1000.0, 2.0)
        ok = type_keys(child, prog, args, chars, setup=False) is not None
        tracer.send_signal(signal.SIGINT)  # detaches and writes the table
        try:
            tracer.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            tracer.kill()
            tracer.communicate()
            ok = False
        tracer = None
        stop(child, prog)
        if not ok or not os.path.exists(out):
            return None
        return strace_counts(out)
    finally:
        if tracer is not None:
            tracer.kill()
            tracer.communicate()
        shutil.rmtree(scratch, ignore_errors=True)


def syscalls_per_key(prog, args):
    """(total per key, {system call: per key}) over the keys alone: strace
    attached after the first frame and detached before the way out, with
    --strace-chars characters less an attachment with none (what attaching
    and detaching themselves count)."""
    typed = traced_keys(prog, args, args.strace_chars)
    idle = traced_keys(prog, args, 0)
    if typed is None or idle is None:
        return None
    per = {}
    for name in set(typed) | set(idle):
        d = (typed.get(name, 0) - idle.get(name, 0)) / args.strace_chars
        if abs(d) >= 0.005:
            per[name] = d
    return sum(per.values()), per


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
SGR_SWITCH = len("\x1b[97m")
SAVE, RESTORE = len("\x1b7"), len("\x1b8")


def walk(pos, fields):
    """Bytes of moves and digits from pos through the changed fields; the
    position after the last."""
    cost = 0
    for y, (first, last) in fields:
        cost += move_len(pos, (y, first)) + (last - first + 1)
        pos = (y, last + 1)
    return cost, pos


def minimum_bytes(chars):
    """Least bytes per typed character, overwrite mode from row 1, column 1:
    (with the terminal's save and restore, without them).

    A character costs its glyph (the terminal cursor already stands on the
    cell, in the glyph's colour), the digits of "Char : %d " that change,
    and of "Line : %d " when the cursor wraps to the next row, reached by
    moves and written in the other colour, and the way back to the text
    cursor in the glyph's colour. Without save and restore: a move back and
    a colour change (the glyph and the digits in the order that needs one).
    With them: ESC 7 before (or after) the glyph, the moves to the digits,
    one colour change, ESC 8, which brings back the cursor and the colour,
    and a move when the text cursor is not where ESC 7 was.
    """
    row, col = 1, 1
    total_sr = total_plain = 0
    for _ in range(chars):
        glyph = (row + 3, col + 3)
        after = (row + 3, col + 4)  # after the glyph the terminal cursor moved on
        old_row, old_col = row, col
        if col < 60:
            col += 1
        elif row < 20:
            row, col = row + 1, 1
        cursor = (row + 3, col + 3)
        fields = []
        if row != old_row:
            fields.append((20, changed_span("%d " % old_row, "%d " % row, 74)))
        fields.append((21, changed_span("%d " % old_col, "%d " % col, 74)))
        fields = [(y, span) for y, span in fields if span is not None]
        # Glyph first, then the digits; or the digits first, then the glyph.
        w1, end1 = walk(after, fields)
        w2, end2 = walk(glyph, fields)
        plain = min(1 + w1 + move_len(end1, cursor),
                    w2 + move_len(end2, glyph) + 1 + move_len(after, cursor)) + SGR_SWITCH
        sr = min(1 + SAVE + w1 + RESTORE + move_len(after, cursor),
                 SAVE + w2 + RESTORE + 1 + move_len(after, cursor)) + SGR_SWITCH
        total_plain += plain
        total_sr += min(sr, plain)
    return total_sr / chars, total_plain / chars


# --- the table ---------------------------------------------------------------

FIGURES = [
    ("start_ms", "start-up to first frame", "ms"),
    ("median_ms", "typing latency, median", "ms"),
    ("p95_ms", "typing latency, 95th pct", "ms"),
    ("bytes_per_key", "terminal bytes per key", "B"),
    ("cpu_ms", "CPU time, whole run", "ms"),
    ("user_ms", "  user (tick estimate)", "ms"),
    ("sys_ms", "  system (tick estimate)", "ms"),
    ("rss_mb", "peak RSS", "MB"),
    ("syscalls_per_key", "system calls per key", ""),
]


def fmt(v):
    return "%.2f" % v if v is not None else "-"


def table(results, minimum_sr, minimum_plain):
    names = list(results)
    peer_names = [n for n in names if results[n].get("kind") == "peer"]
    lines = []
    head = "%-30s" % "figure" + "".join("%13s" % n for n in names)
    lines.append(head)
    lines.append("-" * len(head))
    for key, label, unit in FIGURES:
        row = "%-30s" % ("%s (%s)" % (label, unit) if unit else label)
        for n in names:
            row += "%13s" % fmt(results[n].get(key))
        lines.append(row)
    lines.append("")
    lines.append("system calls per key, by call (strace -f -c attached for the keys alone, less an empty attachment):")
    for n in names:
        per = results[n].get("syscalls_by_call")
        if per is None:
            continue
        calls = ", ".join("%s %.2f" % (k, v) for k, v in sorted(per.items(), key=lambda kv: -kv[1]))
        lines.append("  %-13s %s" % (n, calls or "none"))

    def best(key):
        pv = [results[n][key] for n in peer_names if results[n].get(key) is not None]
        return (min(pv), [n for n in peer_names if results[n].get(key) == min(pv)][0]) if pv else (None, None)

    me = results.get("quillwright", {})
    targets = []

    def target(label, value, limit, text):
        ok = value is not None and limit is not None and value <= limit
        targets.append((label, value, limit, text, ok))

    b = me.get("bytes_per_key")
    nano = results.get("nano", {}).get("bytes_per_key")
    target("bytes per typed character", b, 1.01 * minimum_sr,
           "<= 1.01 x %.2f (least with ESC 7/8; without: %.2f; nano %s)"
           % (minimum_sr, minimum_plain, fmt(nano)))
    bp, bpn = best("cpu_ms")
    cpu = me.get("cpu_ms")
    target("CPU time / best peer", cpu / bp if cpu is not None and bp else None, 0.8,
           "<= 0.80 x %s (%s ms)" % (bpn, fmt(bp)))
    fl = results.get("floor", {}).get("cpu_ms")
    target("CPU time / floor", cpu / fl if cpu is not None and fl else None, 1.5,
           "<= 1.50 x floor (%s ms)" % fmt(fl))
    sp, spn = best("start_ms")
    st = me.get("start_ms")
    target("start-up / best peer", st / sp if st is not None and sp else None, 0.4,
           "<= 0.40 x %s (%s ms)" % (spn, fmt(sp)))
    rp, rpn = best("rss_mb")
    rss = me.get("rss_mb")
    target("peak RSS / best peer", rss / rp if rss is not None and rp else None, 1.0,
           "<= 1.00 x %s (%s MB)" % (rpn, fmt(rp)))
    lines.append("")
    lines.append("%-28s %10s %10s  %-62s %s" % ("target", "measured", "limit", "", "met"))
    for label, value, limit, text, ok in targets:
        lines.append("%-28s %10s %10s  %-62s %s" % (label, fmt(value), fmt(limit), text,
                                                      "yes" if ok else "NOT MET"))
    sc = me.get("syscalls_per_key")
    lines.append("%-28s %10s %10s  %-62s %s" % (
        "system calls per key", fmt(sc), "-", "reported (floor %s)"
        % fmt(results.get("floor", {}).get("syscalls_per_key")), ""))
    return "\n".join(lines), [(t[0], t[4]) for t in targets]


def write_chunks(path, chunks):
    with open(path, "wb") as f:
        for c in chunks:
            f.write(struct.pack("<I", len(c)))
            f.write(c)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("editor", help="the quillwright binary")
    ap.add_argument("--spawn", required=True, help="the qwbench_spawn launcher")
    ap.add_argument("--floor", help="the qwbench_floor program")
    ap.add_argument("--strace", default=shutil.which("strace"), help="strace, for system calls")
    ap.add_argument("--chars", type=int, default=600)
    ap.add_argument("--strace-chars", type=int, default=200)
    ap.add_argument("--starts", type=int, default=5, help="extra start-ups in every round")
    ap.add_argument("--runs", type=int, default=5, help="typing runs of each program")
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
    work = tempfile.mkdtemp(prefix="qwbench-floor-")
    chunk_file = os.path.join(work, "chunks")
    floor_prog = None
    # Round after round, every program once each, so that whatever else the
    # machine does falls on all of them alike. The floor joins after
    # Quillwright's first run, which records the bytes it is to write.
    runs = {p.name: [] for p in progs}
    failed = {}
    try:
        for rnd in range(args.runs):
            k = 0
            while k < len(progs):
                p = progs[k]
                k += 1
                if p.name in failed:
                    continue
                chunks = [] if p.kind == "editor" and floor_prog is None and args.floor else None
                r = run_one(p, args, args.starts, chunks)
                if "error" in r:
                    failed[p.name] = r["error"]
                    print("%s: %s" % (p.name, r["error"]), file=sys.stderr)
                    continue
                runs[p.name].append(r)
                if chunks is not None:
                    write_chunks(chunk_file, chunks)
                    floor_prog = floor(os.path.abspath(args.floor), chunk_file)
                    runs[floor_prog.name] = []
                    progs.insert(k, floor_prog)
        results = {}
        for p in progs:
            if p.name in failed or not runs[p.name]:
                results[p.name] = {"kind": p.kind}
                continue
            results[p.name] = combine(runs[p.name])
            results[p.name]["kind"] = p.kind
            if results[p.name]["silent_keys"]:
                print("%s: %d keys got no answer within 1 s" % (p.name, results[p.name]["silent_keys"]),
                      file=sys.stderr)
        if args.strace:
            for p in progs:
                if p.name in failed:
                    continue
                sc = syscalls_per_key(p, args)
                if sc is None:
                    print("%s: no strace figures" % p.name, file=sys.stderr)
                    continue
                results[p.name]["syscalls_per_key"], results[p.name]["syscalls_by_call"] = sc
        else:
            print("strace is not installed: no system call figures", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    minimum_sr, minimum_plain = minimum_bytes(args.chars)
    text, verdicts = table(results, minimum_sr, minimum_plain)
    print(text)
    if verdicts:
        missed = [label for label, ok in verdicts if not ok]
        print("targets met: %d of %d%s" % (len(verdicts) - len(missed), len(verdicts),
                                           "; not met: " + "; ".join(missed) if missed else ""))
    print()
    print("%d typing runs of %d characters each; start-up over %d start-ups; first frame: "
          "output quiet for %g ms; a key's answer: quiet for %g ms; system calls: %d characters"
          % (args.runs, args.chars, (args.starts + 1) * args.runs, args.settle, args.quiet,
             args.strace_chars))
    for name, r in results.items():
        if r.get("cpu_runs"):
            print("  %-12s CPU ms per run %s, bytes per key per run %s, exit status %s"
                  % (name, r["cpu_runs"], r["bytes_runs"], r["exit"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "minimum_bytes": minimum_sr,
                       "minimum_bytes_plain": minimum_plain}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
