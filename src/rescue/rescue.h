// The program's last moments. When it ends with unsaved work (its own exit,
// a lost terminal, a fatal signal) the page it holds is written as a
// recovery copy, and a temporary file that a save was writing when a signal
// struck is removed. Everything a signal handler needs is prepared here in
// advance, so that the handler makes only async-signal-safe calls.
//
// The editor offers the page (already encoded as a page file) each time the
// program is about to wait for a key, through the refresh hook that the
// console's bioskey calls; it is kept here (the offerer's own bytes, not a
// copy) in one of two slots, switched between with one atomic store, so that
// a signal arriving during a refresh writes the previous complete page.
#pragma once

#include <cstddef>

namespace qw::rescue {

inline constexpr std::size_t PathMax = 4096;
// A page file is at most 2399 + 2399 bytes (every byte a line feed).
inline constexpr std::size_t PageFileMax = 4798;
// How many copies the directory keeps; older ones are removed.
inline constexpr int KeepNewest = 20;

// --- writing, safe in a signal handler -----------------------------------------
// Write all n bytes to fd, going on after short writes and interruptions.
// With waitMs >= 0 the descriptor is non-blocking meanwhile and a stream
// that takes nothing (a stopped terminal, a full pipe) is given up after
// waitMs milliseconds in all; with -1 the write waits as long as it takes.
// False, with errno set, when it failed.
bool WriteAll(int fd, const char* p, std::size_t n, int waitMs = -1);

// --- text a terminal may show ---------------------------------------------------
// `from` as a line on a terminal may show it: UTF-8 characters kept, but '?'
// for each control character (C0, DEL and C1, U+0080-U+009F) and for each
// byte that is not part of a UTF-8 character, so that no text from outside
// (a path, a name, TERM) can send the terminal escape sequences. Cut, at a
// character's boundary, to fit in size bytes with its NUL. True when nothing
// had to be replaced. Async-signal-safe.
bool Printable(const char* from, char* to, std::size_t size);
// The path as one word of a POSIX shell's command (in single quotes when it
// needs them); false when that does not fit in size bytes.
bool ShellWord(const char* path, char* out, std::size_t size);

// Move the file `temp` to `final` unless `final` exists: 0, or the errno
// (EEXIST when it exists). Async-signal-safe.
int RenameNoReplace(const char* temp, const char* final);

// --- the temporary file of a write in progress ------------------------------
// A file being written that must not outlive the program if a signal ends it
// before the write is done. The path is copied; one longer than PathMax is
// not recorded. Set it before the file is created, clear it once the file
// is renamed into place or removed.
void SetPendingTemp(const char* path);
void ClearPendingTemp();
// Remove the pending temporary file, if any (async-signal-safe).
void RemovePendingTemp();

// --- a child process in progress ---------------------------------------------
// The process group of a child the program waits for (the print spooler):
// a fatal signal ends it too, so that nothing outlives the program.
void SetPendingChild(int processGroup);
void ClearPendingChild();
// SIGTERM to the pending child's group, if any (async-signal-safe).
void EndPendingChild();

// --- the recovery copy --------------------------------------------------------
// Forget every offer and every copy reported (at the console's start).
void Reset();
// The directory copies go into, or, when there is none, the errno that says
// why (dir may then be null). The report names it as Printable makes it;
// the command that opens a copy is left out of the report when that had to
// replace anything.
void SetDirectory(const char* dir, int error);
// Called before every key wait and before the program ends, so that the
// editor can OfferInPlace or Withdraw its page.
void SetRefresh(void (*refresh)());
void Refresh();
// The page holds unsaved work: its page file bytes, and the name it goes by
// (the copy's file name begins with it). The bytes are not copied: the
// caller leaves them unchanged until another OfferInPlace or Withdraw has
// taken their place (a caller with two buffers offers them in turn, and
// writes only the one it did not offer last).
void OfferInPlace(const char* name, const unsigned char* bytes, std::size_t n);
// Nothing is unsaved.
void Withdraw();
bool Offered();
// The page on offer now: its page-file bytes and its name; false when
// nothing is offered.
bool OfferedPage(const unsigned char*& bytes, std::size_t& n, const char*& name);

// The file name of a copy of the page called `name`, made at localSeconds
// (seconds since the epoch moved by the time zone's offset) by process pid:
// NAME-YYYYMMDD-HHMMSS-PID.pg, with "-2", "-3" ... before ".pg" from the
// second attempt on. NAME is the first 64 characters of the name with each
// space, slash, leading dot and character outside printable ASCII made '_'
// ('_' for an empty name). False when it does not fit in size bytes.
// Async-signal-safe.
bool CopyName(const char* name, long long localSeconds, long pid, int attempt, char* out,
              std::size_t size);

// Write the offered page (if any) as a new copy in the directory: a
// temporary file, then renamed to its CopyName (local time; the next attempt
// when that name is taken; a copy is never replaced).
// The outcome joins the report. Async-signal-safe. A page kept once is not
// kept again until it is offered anew.
void Keep();
// Keep() from the program's own flow, then remove all but the newest
// KeepNewest copies.
void KeepNow();
// Remove all but the newest KeepNewest copies from the directory, the
// newest by the time in their names; only names of exactly CopyName's
// pattern are copies. A copy this run kept, the live copy, and one locked
// by another editor are never removed. Temporary files of copies (their own
// pattern) older than a day go too.
void Prune();
// Is `file` (a file name, no directory) exactly a copy's name,
// NAME-YYYYMMDD-HHMMSS-PID[-N].pg? Its time (YYYYMMDD-HHMMSS) into stamp
// (16 bytes) when it is.
bool IsCopyName(const char* file, char* stamp = nullptr);

// --- the live copy while the editor runs ---------------------------------------
// The page on offer is also written to a live copy in the directory while
// the program waits for keys: a file named as a copy is (CopyName, when it
// is first written), each version written to a temporary file, locked
// (flock), synced, renamed over the one before and the directory synced, so
// that the file always holds a complete page. The version in place stays
// locked until it is replaced: a copy whose lock can be taken belongs to no
// running editor. A hidden marker, "." + the copy's name + ".live", says the
// copy is live; Keep makes the live copy the copy (no second file) and
// removes the marker, Withdraw (the page saved again) removes both. A copy
// with a marker and no lock was left by an editor that did not end.
//
// The key wait asks LiveDue() before it waits; while it is due the wait
// gives up after LiveIdleMs without a key and calls LiveIdle(), and calls
// LiveKeyArrived() with its clock after every read that brought keys while
// it was due, which writes once keys have kept coming for LiveTypingMs.
inline constexpr int LiveIdleMs = 1000;
inline constexpr int LiveTypingMs = 10000;
// The page on offer differs from what the live copy holds.
bool LiveDue();
void LiveIdle();
void LiveKeyArrived(long long nowMs);
// The live copy's path, or null when there is none (for tests).
const char* LivePath();
// Called between a version's sync and its rename (for tests: a fault there).
void SetLiveHook(void (*beforeRename)());
// The copies in dir that an editor left live and did not end: each one's
// path to `found`, its marker then removed. Markers whose copy is gone are
// removed too. The number found.
int LeftCopies(const char* dir, void (*found)(const char* path));
// One line per copy this run kept (or failed to keep), written to fd.
// Async-signal-safe.
void Report(int fd);
// --- other lines of the report --------------------------------------------------
// A line for the report after the end (a failure and its reason, a file kept
// aside), without its "quillwright: " and line feed, which Report adds. It
// is copied as Printable makes it, cut to NoteMax bytes; lines beyond
// MaxNotes are counted, not kept. Not for a signal handler: call it from the
// program's own flow.
inline constexpr std::size_t NoteMax = 2 * PathMax;
inline constexpr int MaxNotes = 16;
void Note(const char* text);
// The notes not yet reported (for tests).
int NoteCount();
const char* NoteText(int n);

// The number of copies this run kept (for tests).
int KeptCount();
// The path of copy n (0-based), or null.
const char* KeptPath(int n);

}  // namespace qw::rescue
