"""The whole session that `make bench` plays to every program: the bytes a
user's terminal receives for a short piece of work, and how long they take
over a slow link (ptybench.py plays it).

The session, for Quillwright: start; 20 lines of 50 characters, Enter
between the lines; F10, two Downs, Esc (the main menu shown and left);
Alt+H (the help viewer), four page turns (Right), Esc (the viewer closed),
Esc (the main menu left); Ctrl+S, a name, Enter (the page saved, shown for
900 ms); Esc (the program ends). The peers get the same typing, their own
help with four page turns and back, their own save under a name, and their
own quit.

A script is a list of steps (label, keys); each key is the bytes sent at
once, or (bytes, seconds of quiet that end its answer) where the answer has
a pause in it. A key is sent once the answer to the one before has come.
"""

TYPED = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"

ESC = b"\x1b"
ENTER = b"\r"
# The cursor keys in the keypad's application mode, as xterm sends them
# once a program has asked for it (all the programs here do).
DOWN, RIGHT = b"\x1bOB", b"\x1bOC"
F1, F10 = b"\x1bOP", b"\x1b[21~"
PGDN = b"\x1b[6~"
ALT_H = b"\x1bh"


def ctrl(c):
    return bytes([ord(c) & 0x1F])


def typing(lines=20, chars=50):
    """lines lines of chars characters, Enter between them."""
    keys = []
    for r in range(lines):
        if r:
            keys.append(ENTER)
        keys += [TYPED[(r * chars + c) % len(TYPED)].encode() for c in range(chars)]
    return keys


def text(s):
    return [c.encode() for c in s]


def quillwright():
    return [
        ("typing", typing()),
        ("menu", [F10, DOWN, DOWN, ESC]),
        ("help", [ALT_H] + [RIGHT] * 4),
        ("help closed", [ESC]),
        ("help back", [ESC]),
        # "File Saved " stays for 900 ms before the text comes back.
        ("save", [ctrl("s")] + text("bench.pg") + [(ENTER, 1.2)]),
        ("quit", [ESC]),
    ]


def nano():
    return [
        ("typing", typing()),
        ("help", [ctrl("g")] + [ctrl("v")] * 4),
        ("help closed", [ctrl("x")]),
        ("save", [ctrl("o")] + text("bench.txt") + [ENTER]),
        ("quit", [ctrl("x")]),
    ]


def ne():
    # ne's help is the list of its commands, paged with PgDn; F1 leaves it.
    # Save As is one of those commands, given on its command line (Ctrl+K).
    return [
        ("typing", typing()),
        ("help", [ctrl("k")] + text("Help") + [ENTER] + [PGDN] * 4),
        ("help closed", [F1]),
        ("save", [ctrl("k")] + text("SaveAs bench.txt") + [ENTER]),
        ("quit", [ctrl("q")]),
    ]


def vim():
    # Esc leaves Insert mode together with the ':' that follows it, as a
    # user types them (alone, vim -u NONE waits a second for more of a key
    # code after it).
    return [
        ("typing", [b"i"] + typing()),
        ("help", [ESC + b":"] + text("help") + [ENTER] + [ctrl("f")] * 4),
        ("help closed", [b":"] + text("q") + [ENTER]),
        ("save", [b":"] + text("w bench.txt") + [ENTER]),
        ("quit", [b":"] + text("q") + [ENTER]),
    ]


SCRIPTS = {"quillwright": quillwright, "nano": nano, "ne": ne, "vim": vim}


def script(kind):
    """The steps for a program of this kind (the keys of SCRIPTS)."""
    return SCRIPTS[kind]()
