#!/usr/bin/env python3
"""Whole-program benchmark under a pseudo-terminal.

Each program runs on an 80x25 pseudo-terminal with TERM=xterm-256color, in a
scratch directory of its own, under a small launcher (spawn.cpp) that
stamps the time just before it forks the program and reports the program's
own CPU time and peak RSS from wait4(). The harness answers the terminal
queries the programs send as xterm does (its cursor position report, its
primary and secondary device attributes, XTVERSION, its colours), or, for
the terminal a program does not know, the primary attributes alone.

The programs: Quillwright; the floor (floor.c, a static C loop that sets
up the terminal as Quillwright does and writes, key by key, the bytes
Quillwright wrote, as recorded from Quillwright's first typing run); GNU
nano, ne and `vim -u NONE -N` (the peers), each also with its position
display on (`nano --constantshow`, vim with `set ruler`; ne shows it
always).

1. Rounds (--runs, at least ten): every program in turn, once each, an
   empty session (start, quit) and a typing session (start, ten rows of 60
   characters typed one at a time, each waited for, quit). Quillwright and
   the floor wrap at column 60 by themselves; the peers get Enter after
   each row but the last. Start-up is the time from fork to the last byte
   of the first frame (the output quiet for --settle ms after the text
   that marks the screen), over both sessions of every round; a key's
   latency is the time from its write to the last byte of its answer. A
   key's CPU time is the typing session's less the empty session's, per
   key; the CPU figures are the median, minimum and maximum of the
   per-round ratios.
2. System calls a key: strace -f -c attached after the first frame and
   detached before the way out, --strace-chars characters meanwhile, less
   an attachment with none.
3. The session of session.py (the same script for every program, in each
   one's own keys), through a 56 kbit/s link: the harness relays the
   program's output at 7,000 bytes a second and sends each key once the
   answer to the one before has crossed the link. Its bytes (the whole
   session, the first frame, the help viewer closed) and the time until the
   last byte crossed, as if each key were pressed the moment the answer to
   the one before had arrived (the harness's own waits for quiet taken
   out).
4. A resize: the window made 100x30, then 80x25 again, the bytes of each
   answer, with xterm's answers and with the primary attributes alone.
5. Instructions a key by callgrind (valgrind), for Quillwright and the
   floor: a session of --callgrind-keys typed keys less one of half as many.

Printed: a table with every figure of every program, each target with its
measured value and met / not met, then the figures reported beside them.
A figure that cannot be measured here (strace or valgrind missing) says so.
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
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as script  # noqa: E402

ROWS, COLS = 25, 80
TYPED = script.TYPED
LINK_BYTES_PER_S = 56000 / 8

# Quillwright's instructions a typed key on main before the full frames at
# the terminal's minimum (keycost.py, 600 keys less 60: 5,875; this bench's
# sessions, 300 keys less 150, counted 5,867 for the same code): the figure
# a change to the renderer may not exceed.
MAIN_INSTRUCTIONS_A_KEY = 5875

# What xterm (version 379, the VT420 it claims by default) answers.
XTERM_ANSWERS = {
    "da1": b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    "da2": b"\x1b[>41;379;0c",
    "version": b"\x1bP>|XTerm(379)\x1b\\",
}
# A terminal that answers only the primary attributes, as a VT220.
PLAIN_ANSWERS = {"da1": b"\x1b[?62;22c"}
QUERY = re.compile(rb"\x1b\[(6n|>0?q|>0?c|0?c)|\x1b\](1[0-2]);\?(\x07|\x1b\\)")
OSC_COLOURS = {b"10": b"rgb:ffff/ffff/ffff", b"11": b"rgb:0000/0000/0000",
               b"12": b"rgb:ffff/ffff/ffff"}


class Child:
    """A program on the slave side of a fresh pseudo-terminal.

    It runs under the small launcher (spawn.cpp), which stamps the start
    time just before it forks the program and reports the program's own
    CPU time and peak RSS from wait4() when it ends. answers: "xterm",
    "plain" (the primary attributes alone) or None (nothing but the cursor
    position). link: bytes a second of the link its output crosses, or
    None.
    """

    def __init__(self, spawn, argv, cwd, env, answers="xterm", link=None, size=None):
        size = size or (ROWS, COLS)
        rfd, wfd = os.pipe()
        os.set_inheritable(wfd, True)
        pid, fd = os.forkpty()
        if pid == 0:
            try:
                os.close(rfd)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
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
        self.answers = {"xterm": XTERM_ANSWERS, "plain": PLAIN_ANSWERS}.get(answers, {})
        self.asked = 0  # where the next query is looked for
        self.size = size
        self.link = link
        self.link_free = self.t0  # when the link has sent all it was given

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
        if self.link:
            self.link_free = max(self.link_free, self.last) + len(data) / self.link
        self.out += data
        self.answer_queries()
        return True

    def answer_queries(self):
        # The queries in what has come since the last one answered (a query
        # split between two reads is found once its end has come).
        reply = b""
        at = self.asked
        for m in QUERY.finditer(self.out, max(0, self.asked)):
            q = m.group(1)
            if q == b"6n":
                reply += b"\x1b[%d;%dR" % self.size
            elif q is None:
                colour = OSC_COLOURS.get(m.group(2))
                if colour and self.answers is XTERM_ANSWERS:
                    reply += b"\x1b]" + m.group(2) + b";" + colour + m.group(3)
            elif q.endswith(b"q"):
                reply += self.answers.get("version", b"")
            elif q.startswith(b">"):
                reply += self.answers.get("da2", b"")
            else:
                reply += self.answers.get("da1", b"")
            at = m.end()
        self.asked = max(at, len(self.out) - 8)
        if reply:
            self.send(reply)

    def quiet(self, quiet_s, limit_s):
        """Read until no byte has come for quiet_s, or limit_s has passed."""
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            if not self.pump(min(quiet_s, end - time.monotonic())):
                if self.dead or time.monotonic() - self.last >= quiet_s:
                    return True
        return False

    def drain(self):
        """Read until the link has sent everything."""
        while not self.dead and time.monotonic() < self.link_free:
            self.pump(self.link_free - time.monotonic())

    def send(self, data):
        try:
            os.write(self.fd, data)
        except OSError:
            pass

    def resize(self, rows, cols):
        """The window made rows x cols (the kernel signals the program)."""
        self.size = (rows, cols)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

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
    def __init__(self, name, argv, marker, kind="peer", setup=b"", quit_keys=(),
                 session=None, shows="", wraps=False):
        self.name = name
        self.argv = argv
        self.marker = marker  # bytes that show the screen is drawn
        self.kind = kind  # "editor", "peer" or "floor"
        self.setup = setup  # keys before typing (in the empty session too)
        self.quit_keys = quit_keys  # the way out after typing
        self.session = session  # its script in session.py
        self.shows = shows  # the position it shows while typing
        self.wraps = wraps  # wraps at column 60 by itself (no Enter typed)


def peers():
    vim = ["vim", "-u", "NONE", "-N"]
    nano_quit = (b"\x18", b"n")  # Exit, and do not save
    return [
        Program("nano", ["nano"], b"Help", quit_keys=nano_quit, session="nano", shows="none"),
        Program("nano -c", ["nano", "--constantshow"], b"Help", quit_keys=nano_quit,
                session="nano", shows="line,col"),
        Program("ne", ["ne"], b"", quit_keys=(b"\x11", b"y"), session="ne", shows="line,col"),
        Program("vim", vim, b"", setup=b"i", quit_keys=(b"\x1b:q!\r",), session="vim",
                shows="none"),
        Program("vim ruler", vim + ["-c", "set ruler"], b"", setup=b"i",
                quit_keys=(b"\x1b:q!\r",), session="vim", shows="line,col"),
    ]


def editor(binary):
    return Program("quillwright", [binary], b"Date:", kind="editor", quit_keys=(b"\x1b",),
                   session="quillwright", shows="line,col", wraps=True)


def floor(binary, chunks):
    return Program("floor", [binary, chunks], b"Date:", kind="floor", quit_keys=(b"\x1b",),
                   shows="(its bytes)", wraps=True)


def environment(home, extra):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
    }
    if "XDG_STATE_HOME" in os.environ:
        env["XDG_STATE_HOME"] = os.environ["XDG_STATE_HOME"]
    env.update(extra)
    return env


def start(prog, scratch, args, argv=None, answers="xterm", link=None, size=None):
    """Start the program and wait for its first complete frame."""
    child = Child(args.spawn, argv or prog.argv, scratch, environment(scratch, {}), answers, link,
                  size)
    deadline = time.monotonic() + args.start_limit
    while time.monotonic() < deadline:
        child.quiet(args.settle / 1000.0, deadline - time.monotonic())
        if child.dead or prog.marker in child.out:
            break
    frame_ms = (child.last - child.t0) * 1000.0
    return child, frame_ms


def stop(child, prog, args):
    for keys in prog.quit_keys:
        if child.dead:
            break
        child.send(keys)
        child.pump(0.5)
        child.quiet(args.settle / 1000.0, 1.0)
    child.reap()


def typing_keys(prog, chars):
    """The typing session's keys: chars characters, in rows of 60 (Enter
    between the rows for the programs that do not wrap by themselves)."""
    keys = []
    for n in range(chars):
        if n and n % 60 == 0 and not prog.wraps:
            keys.append(b"\r")
        keys.append(TYPED[n % len(TYPED)].encode())
    return keys


def type_keys(child, keys, args, chunks=None):
    """Send keys one at a time, each once the answer to the one before has
    come; (latencies, bytes, keys without an answer). With chunks, what the
    program wrote before the first key and for each key goes there."""
    if chunks is not None:
        chunks.append(bytes(child.out))
    lat = []
    total = 0
    silent = 0
    for key in keys:
        before = len(child.out)
        t = time.monotonic()
        child.send(key)
        # Wait for the answer to begin, then for it to stop.
        if child.pump(1.0):
            child.quiet(args.quiet / 1000.0, 2.0)
            lat.append((child.last - t) * 1000.0)
        else:
            silent += 1
        total += len(child.out) - before
        if chunks is not None:
            chunks.append(bytes(child.out[before:]))
        if child.dead:
            return None
    return lat, total, silent


def one_session(prog, args, keys, chunks=None):
    """Start, type keys (none: an empty session), quit; the figures."""
    scratch = tempfile.mkdtemp(prefix="qwbench-")
    try:
        child, ms = start(prog, scratch, args)
        if child.dead:
            return {"error": "ended at start-up: %r" % bytes(child.out[-200:])}
        if prog.setup:
            child.send(prog.setup)
            child.quiet(args.settle / 1000.0, 2.0)
        typed = type_keys(child, keys, args, chunks)
        if typed is None:
            return {"error": "ended while typing"}
        lat, total, silent = typed
        typed_len = len(child.out)
        stop(child, prog, args)
        if chunks is not None:
            chunks.append(bytes(child.out[typed_len:]))
        if child.status is None:
            return {"error": "no report from the launcher"}
        return {
            "start_ms": ms,
            "latencies": lat,
            "bytes": total,
            "keys": len(keys),
            "cpu_ms": child.cpu_ms,
            "rss_mb": child.rss_kb / 1024.0,
            "silent_keys": silent,
            "exit": os.waitstatus_to_exitcode(child.status),
        }
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def ratios(values):
    """(median, minimum, maximum) of a list, or None."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def combine(rounds):
    """One program's figures over its rounds."""
    starts = sorted(t for r in rounds for t in r["starts"])
    lat = sorted(t for r in rounds for t in r["latencies"])
    return {
        "start_ms": statistics.median(starts),
        "median_ms": statistics.median(lat) if lat else None,
        "p95_ms": lat[min(len(lat) - 1, int(round(0.95 * len(lat))) - 1)] if lat else None,
        "bytes_per_key": statistics.median(r["bytes_per_key"] for r in rounds),
        "cpu_us_per_key": statistics.median(r["cpu_us_per_key"] for r in rounds),
        "rss_mb": statistics.median(r["rss_mb"] for r in rounds),
        "runs": len(rounds),
        "exit": sorted(set(r["exit"] for r in rounds)),
        "silent_keys": sum(r["silent_keys"] for r in rounds),
    }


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
        ok = type_keys(child, typing_keys(prog, chars), args) is not None
        tracer.send_signal(signal.SIGINT)  # detaches and writes the table
        try:
            tracer.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            tracer.kill()
            tracer.communicate()
            ok = False
        tracer = None
        stop(child, prog, args)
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
    keys = len(typing_keys(prog, args.strace_chars))
    per = {}
    for name in set(typed) | set(idle):
        d = (typed.get(name, 0) - idle.get(name, 0)) / keys
        if abs(d) >= 0.005:
            per[name] = d
    return sum(per.values()), per


# --- the session, over a slow link --------------------------------------------

def play_session(prog, args):
    """session.py's script for the program, its output crossing a link of
    LINK_BYTES_PER_S. Each key is sent once the program's answer to the one
    before has come and crossed the link. Bytes by step, the first frame's,
    the whole session's, and the time from fork until the last byte had
    crossed, less the time the harness spent waiting for quiet after an
    answer had crossed (the user presses each key the moment the answer to
    the one before has arrived)."""
    scratch = tempfile.mkdtemp(prefix="qwbench-session-")
    try:
        child, _ = start(prog, scratch, args, link=LINK_BYTES_PER_S)
        child.drain()
        first = len(child.out)
        waited = time.monotonic() - max(child.last, child.link_free)
        steps = {}
        for label, keys in script.script(prog.session):
            before = len(child.out)
            for key in keys:
                key, quiet = key if isinstance(key, tuple) else (key, args.quiet / 1000.0)
                sent = time.monotonic()
                child.send(key)
                if child.pump(1.0):
                    child.quiet(quiet, 5.0)
                child.drain()
                waited += max(0.0, time.monotonic() - max(sent, child.last, child.link_free))
                if child.dead:
                    break
            steps[label] = len(child.out) - before
        child.reap()
        steps["quit"] = steps.get("quit", 0)
        if child.status is None:
            return None
        end = max(child.last, child.link_free)
        return {
            "first_frame": first,
            "steps": steps,
            "total": len(child.out),
            "link_s": end - child.t0 - waited,
            "exit": os.waitstatus_to_exitcode(child.status),
        }
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def help_closed_session(prog, args):
    """Bytes of the answer to the help viewer closed on the empty page just
    after start (the session's own figure has its typed text under the
    viewer, which must be drawn again)."""
    steps = dict(script.script(prog.session))
    scratch = tempfile.mkdtemp(prefix="qwbench-help-")
    try:
        child, _ = start(prog, scratch, args)
        for label in ("help", "help closed"):
            before = len(child.out)
            for key in steps[label]:
                child.send(key)
                if child.pump(1.0):
                    child.quiet(args.settle / 1000.0, 2.0)
        closed = len(child.out) - before
        child.kill()
        return closed
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def resize_session(prog, args, answers):
    """Bytes of the first frame and of the answers to the window made
    100x30, then 80x25 again; and of the first frame of a start at 100x30
    (a whole frame at the size the resize draws)."""
    scratch = tempfile.mkdtemp(prefix="qwbench-resize-")
    try:
        child, _ = start(prog, scratch, args, answers=answers, size=(30, 100))
        first_big = len(child.out)
        child.kill()
        child, _ = start(prog, scratch, args, answers=answers)
        first = len(child.out)
        sizes = []
        for rows, cols in ((30, 100), (ROWS, COLS)):
            before = len(child.out)
            child.resize(rows, cols)
            if child.pump(1.0):
                child.quiet(args.settle / 1000.0, 2.0)
            sizes.append(len(child.out) - before)
        child.kill()
        return {"first_frame": first, "first_frame_big": first_big, "grow": sizes[0],
                "shrink": sizes[1]}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# --- instructions a key --------------------------------------------------------

def callgrind_total(path):
    with open(path) as f:
        for line in f:
            m = re.match(r"(summary|totals):\s+(\d+)", line)
            if m:
                return int(m.group(2))
    raise RuntimeError("no total in %s" % path)


def callgrind_session(prog, args, keys):
    """The program under callgrind typing keys, then its way out: its
    instructions, or None."""
    scratch = tempfile.mkdtemp(prefix="qwbench-callgrind-")
    try:
        out = os.path.join(scratch, "callgrind.out")
        # valgrind's own messages go to a file: the terminal gets the program's bytes alone.
        argv = [args.valgrind, "--tool=callgrind", "--callgrind-out-file=" + out,
                "--log-file=" + os.path.join(scratch, "valgrind.log")] + prog.argv
        child = Child(args.spawn, argv, scratch, environment(scratch, {}))
        end = time.monotonic() + 60.0
        while not child.dead and prog.marker not in child.out and time.monotonic() < end:
            child.pump(1.0)
        child.quiet(0.3, 10.0)
        if prog.marker not in child.out:
            child.kill()
            return None
        for k in keys:
            before = len(child.out)
            child.send(k)
            while len(child.out) == before and child.pump(10.0):
                pass
            child.quiet(args.callgrind_quiet / 1000.0, 10.0)
        for k in prog.quit_keys:
            child.send(k)
        child.reap(30.0)
        if child.status is None or not os.path.exists(out):
            return None
        return callgrind_total(out)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def instructions_per_key(prog, args):
    """Instructions a key: rows of 59 characters and Enter, a session of
    --callgrind-keys keys less one of half as many."""
    def keys(n):
        k = []
        for i in range(n):
            k.append(b"\r" if i % 60 == 59 else TYPED[i % len(TYPED)].encode())
        return k
    many = callgrind_session(prog, args, keys(args.callgrind_keys))
    few = callgrind_session(prog, args, keys(args.callgrind_keys // 2))
    if many is None or few is None:
        return None
    return (many - few) / (args.callgrind_keys - args.callgrind_keys // 2)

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

def fmt(v, digits=2):
    if v is None:
        return "-"
    if isinstance(v, str):
        return v
    if isinstance(v, int):
        return "{:,}".format(v)
    return "%.*f" % (digits, v)


def fmt_ratio(r):
    return "-" if r is None else "%.2f [%.2f-%.2f]" % r


def table(progs, results, notes):
    names = [p.name for p in progs]
    rows = [
        ("shows while typing", lambda n: results[n].get("shows")),
        ("typing: rows of 60", lambda n: results[n].get("shape")),
        ("start-up to first frame (ms)", lambda n: fmt(results[n].get("start_ms"))),
        ("typing latency, median (ms)", lambda n: fmt(results[n].get("median_ms"))),
        ("typing latency, 95th pct (ms)", lambda n: fmt(results[n].get("p95_ms"))),
        ("terminal bytes a key", lambda n: fmt(results[n].get("bytes_per_key"))),
        ("CPU a key, median (us)", lambda n: fmt(results[n].get("cpu_us_per_key"), 1)),
        ("peak RSS (MB)", lambda n: fmt(results[n].get("rss_mb"))),
        ("system calls a key", lambda n: fmt(results[n].get("syscalls_per_key"))),
        ("instructions a key", lambda n: fmt(results[n].get("instructions_per_key"), 0)),
        ("session: bytes", lambda n: fmt(results[n].get("session", {}).get("total"))),
        ("session: first frame", lambda n: fmt(results[n].get("session", {}).get("first_frame"))),
        ("session: help closed", lambda n: fmt(results[n].get("session", {}).get("steps", {})
                                               .get("help closed"))),
        ("help closed, empty page (B)", lambda n: fmt(results[n].get("help_closed"))),
        ("session at 56 kbit/s (s)", lambda n: fmt(results[n].get("session", {}).get("link_s"))),
        ("resize to 100x30 (B)", lambda n: fmt(results[n].get("resize", {}).get("grow"))),
        ("resize to 80x25 (B)", lambda n: fmt(results[n].get("resize", {}).get("shrink"))),
    ]
    width = 13
    lines = []
    head = "%-31s" % "figure" + "".join("%*s" % (width, n) for n in names)
    lines.append(head)
    lines.append("-" * len(head))
    for label, get in rows:
        lines.append("%-31s" % label + "".join("%*s" % (width, get(n) or "-") for n in names))
    lines.append("")
    if any(results[n].get("syscalls_by_call") is not None for n in names):
        lines.append("system calls a key, by call (strace -f -c attached for the keys alone, "
                     "less an empty attachment):")
    for n in names:
        per = results[n].get("syscalls_by_call")
        if per is None:
            continue
        calls = ", ".join("%s %.2f" % (k, v) for k, v in sorted(per.items(), key=lambda kv: -kv[1]))
        lines.append("  %-13s %s" % (n, calls or "none"))
    lines.append("session bytes by step:")
    for n in names:
        s = results[n].get("session")
        if s:
            lines.append("  %-13s first frame %d, %s" % (n, s["first_frame"], ", ".join(
                "%s %d" % kv for kv in s["steps"].items())))
    for note in notes:
        lines.append(note)
    return lines


def targets(progs, results, minimum_sr, minimum_plain, args):
    me = results.get("quillwright", {})
    fl = results.get("floor", {})
    shows = [p.name for p in progs if p.kind == "peer" and results[p.name].get("shows") != "none"]
    out = []

    def target(label, value, limit, text, why=None):
        if value is None or limit is None:
            verdict = "not measured" + (": " + why if why else "")
            out.append("%-30s %10s %10s  %-58s %s" % (label, "-", fmt(limit), text, verdict))
            return (label, None)
        ok = value <= limit
        out.append("%-30s %10s %10s  %-58s %s" % (label, fmt(value), fmt(limit), text,
                                                   "met" if ok else "NOT MET"))
        return (label, ok)

    verdicts = []
    ses = me.get("session", {})
    first = ses.get("first_frame")
    verdicts.append(target("first frame (B)", first, 1800, "<= 1,800 (session's start)"))
    rx, rp = me.get("resize", {}), me.get("resize_plain", {})
    verdicts.append(target("resize to 100x30, xterm (B)", rx.get("grow"), 400,
                           "<= 400 (the harness answers as xterm)"))
    verdicts.append(target("resize to 80x25, xterm (B)", rx.get("shrink"), 400,
                           "<= 400"))
    verdicts.append(target("resize to 100x30, other (B)", rp.get("grow"), rp.get("first_frame_big"),
                           "<= a first frame at 100x30 (primary attributes only)"))
    verdicts.append(target("resize to 80x25, other (B)", rp.get("shrink"), rp.get("first_frame"),
                           "<= a first frame at 80x25"))
    verdicts.append(target("help viewer closed (B)", me.get("help_closed"), 200,
                           "<= 200 (on the empty page; in the session %s)"
                           % fmt(ses.get("steps", {}).get("help closed"))))
    total = ses.get("total")
    over = ", ".join("%s %.2fx" % (n, results[n]["session"]["total"] / total) for n in shows
                     if total and results[n].get("session"))
    verdicts.append(target("whole session (B)", total, 22000, "<= 22,000 (%s)" % over))
    nano = results.get("nano -c", {}).get("bytes_per_key")
    verdicts.append(target("bytes a typed character", me.get("bytes_per_key"), 1.01 * minimum_sr,
                           "<= 1.01 x %.2f (least with ESC 7/8; without %.2f; nano -c %s)"
                           % (minimum_sr, minimum_plain, fmt(nano))))
    ins = me.get("instructions_per_key")
    why = "valgrind not installed" if not args.valgrind else "callgrind failed"
    verdicts.append(target("instructions a typed key", ins, MAIN_INSTRUCTIONS_A_KEY,
                           "<= main's (floor %s)" % fmt(fl.get("instructions_per_key"), 0), why))
    st, fst = me.get("start_ms"), fl.get("start_ms")
    verdicts.append(target("start-up / floor", st / fst if st and fst else None, 1.5,
                           "<= 1.50 x floor (%s ms)" % fmt(fst)))
    rss = [(results[n]["rss_mb"], n) for n in shows if results[n].get("rss_mb")]
    best = min(rss) if rss else (None, None)
    verdicts.append(target("peak RSS / best peer", me["rss_mb"] / best[0] if best[0] and
                           me.get("rss_mb") else None, 1.0,
                           "<= 1.00 x %s (%s MB)" % (best[1], fmt(best[0])) if best[1]
                           else "<= 1.00 x the best peer", "no peer ran"))

    out.insert(0, "%-30s %10s %10s  %-58s %s" % ("target", "measured", "limit", "", "verdict"))
    rep = ["", "reported beside the targets (the median of the per-round ratios [min-max]):"]
    cpu = me.get("cpu_ratios", {})
    for n in [p.name for p in progs if p.name != "quillwright"]:
        if n in cpu:
            rep.append("  CPU a key / %-12s %s" % (n, fmt_ratio(cpu[n])))
    rep.append("  (CPU time is not gated: the gated CPU figure is callgrind's instructions)")
    for n in [p.name for p in progs if p.kind == "peer"]:
        s = results[n].get("start_ms")
        if st and s:
            rep.append("  start-up / %-13s %.2f (%s ms)" % (n, st / s, fmt(s)))
    sc = me.get("syscalls_per_key")
    if sc is None:
        rep.append("  system calls a key: not measured (%s)" % (
            "strace not installed" if not args.strace else "strace failed"))
    else:
        rep.append("  system calls a key: %.2f (floor %s)" % (sc, fmt(fl.get("syscalls_per_key"))))
    for n in [p.name for p in progs if results[p.name].get("session")]:
        rep.append("  the session at 56 kbit/s, %-12s %.2f s for %s bytes" % (
            n, results[n]["session"]["link_s"], fmt(results[n]["session"]["total"])))
    return out + rep, verdicts


def write_chunks(path, chunks):
    with open(path, "wb") as f:
        for c in chunks:
            f.write(struct.pack("<I", len(c)))
            f.write(c)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("editor", help="the quillwright binary")
    ap.add_argument("--spawn", required=True, help="the qwbench_spawn launcher")
    ap.add_argument("--floor", required=True, help="the qwbench_floor program")
    ap.add_argument("--strace", default=shutil.which("strace"), help="strace, for system calls")
    ap.add_argument("--valgrind", default=shutil.which("valgrind"), help="valgrind, for callgrind")
    ap.add_argument("--chars", type=int, default=600)
    ap.add_argument("--strace-chars", type=int, default=200)
    ap.add_argument("--callgrind-keys", type=int, default=300)
    ap.add_argument("--callgrind-quiet", type=float, default=10.0,
                    help="ms of quiet that ends a key's answer under callgrind")
    ap.add_argument("--runs", type=int, default=10, help="rounds of the typing sessions")
    ap.add_argument("--settle", type=float, default=60.0, help="ms of quiet that ends a frame")
    ap.add_argument("--quiet", type=float, default=2.0, help="ms of quiet that ends a key's answer")
    ap.add_argument("--start-limit", type=float, default=5.0)
    ap.add_argument("--only", action="append", help="run only these programs")
    ap.add_argument("--json", help="write the figures here too")
    args = ap.parse_args()

    args.spawn = os.path.abspath(args.spawn)
    work = tempfile.mkdtemp(prefix="qwbench-floor-")
    chunk_file = os.path.join(work, "chunks")
    progs = [editor(os.path.abspath(args.editor)), floor(os.path.abspath(args.floor), chunk_file)]
    progs += peers()
    if args.only:
        progs = [p for p in progs if p.name in args.only or p.argv[0] in args.only
                 or p.kind != "peer"]
    for p in [p for p in progs if not shutil.which(p.argv[0])]:
        print("%s: not installed, left out" % p.name, file=sys.stderr)
    progs = [p for p in progs if shutil.which(p.argv[0])]
    results = {p.name: {"kind": p.kind, "shows": p.shows,
                        "shape": "wraps" if p.wraps else "Enter"} for p in progs}
    notes = []
    try:
        # 1. Round after round, every program once each, so that whatever
        # else the machine does falls on all of them alike. The floor's
        # bytes are Quillwright's first typing session's.
        rounds = {p.name: [] for p in progs}
        failed = {}
        for rnd in range(args.runs):
            for p in progs:
                if p.name in failed:
                    continue
                chunks = [] if p.kind == "editor" and rnd == 0 else None
                empty = one_session(p, args, [])
                typed = one_session(p, args, typing_keys(p, args.chars), chunks)
                err = empty.get("error") or typed.get("error")
                if err:
                    failed[p.name] = err
                    print("%s: %s" % (p.name, err), file=sys.stderr)
                    continue
                if chunks is not None:
                    write_chunks(chunk_file, chunks)
                rounds[p.name].append({
                    "starts": [empty["start_ms"], typed["start_ms"]],
                    "latencies": typed["latencies"],
                    "bytes_per_key": typed["bytes"] / typed["keys"],
                    "cpu_us_per_key": (typed["cpu_ms"] - empty["cpu_ms"]) * 1000.0 / typed["keys"],
                    "rss_mb": typed["rss_mb"],
                    "silent_keys": typed["silent_keys"],
                    "exit": typed["exit"],
                })
        for p in progs:
            if rounds[p.name]:
                results[p.name].update(combine(rounds[p.name]))
                if results[p.name]["silent_keys"]:
                    print("%s: %d keys got no answer within 1 s"
                          % (p.name, results[p.name]["silent_keys"]), file=sys.stderr)
        me = rounds.get("quillwright", [])
        cpu = {}
        for p in progs:
            if p.name == "quillwright" or not rounds[p.name]:
                continue
            cpu[p.name] = ratios([a["cpu_us_per_key"] / b["cpu_us_per_key"]
                                  for a, b in zip(me, rounds[p.name]) if b["cpu_us_per_key"] > 0])
        if "quillwright" in results:
            results["quillwright"]["cpu_ratios"] = cpu

        # 2. System calls a key.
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
            notes.append("system calls a key: not measured (strace is not installed)")

        # 3. The session over the slow link, 4. the resize.
        for p in progs:
            if p.session is None or p.name in failed:
                continue
            s = play_session(p, args)
            if s is None:
                print("%s: the session did not end" % p.name, file=sys.stderr)
            else:
                results[p.name]["session"] = s
            results[p.name]["resize"] = resize_session(p, args, "xterm")
            results[p.name]["help_closed"] = help_closed_session(p, args)
            if p.kind == "editor":
                results[p.name]["resize_plain"] = resize_session(p, args, "plain")

        # 5. Instructions a key.
        if args.valgrind:
            for p in progs:
                if p.kind in ("editor", "floor") and p.name not in failed:
                    results[p.name]["instructions_per_key"] = instructions_per_key(p, args)
        else:
            notes.append("instructions a key: not measured (valgrind is not installed)")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    minimum_sr, minimum_plain = minimum_bytes(args.chars)
    for line in table(progs, results, notes):
        print(line)
    print()
    lines, verdicts = targets(progs, results, minimum_sr, minimum_plain, args)
    for line in lines:
        print(line)
    missed = [label for label, ok in verdicts if ok is False]
    unmeasured = [label for label, ok in verdicts if ok is None]
    print("targets met: %d of %d%s%s" % (
        sum(1 for _, ok in verdicts if ok), len(verdicts),
        "; not met: " + "; ".join(missed) if missed else "",
        "; not measured: " + "; ".join(unmeasured) if unmeasured else ""))
    print()
    print("%d rounds of an empty and a typing session (%d characters); start-up over %d "
          "start-ups; a frame ends with %g ms of quiet, a key's answer with %g ms; system "
          "calls over %d characters; callgrind over %d keys less %d"
          % (args.runs, args.chars, 2 * args.runs, args.settle, args.quiet, args.strace_chars,
             args.callgrind_keys, args.callgrind_keys // 2))
    for p in progs:
        r = results[p.name]
        if r.get("exit") is not None:
            print("  %-12s exit status %s" % (p.name, r["exit"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"results": results, "minimum_bytes": minimum_sr,
                       "minimum_bytes_plain": minimum_plain}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
