// Page files on disk: writing one safely and opening one for reading.
#pragma once

#include <cstddef>

namespace qw {

// Write page[0..2398] as a page file under `name`. The bytes go to a new
// file in the same directory, which then replaces `name` (or, when `name` is
// a symbolic link, the file it leads to), so a failed save leaves the old
// file whole. An existing file keeps its permission bits. Returns false when
// anything failed; then nothing under `name` has changed.
bool WritePageFile(const char* name, const unsigned char* page);

// Write all n bytes to fd, going on after short writes and interruptions.
// False on an error or a write that takes nothing.
bool WriteAll(int fd, const char* p, std::size_t n);

// Open `name` for reading when it is a regular file (never waits on a FIFO
// or a device). Returns the descriptor, or -1.
int OpenPageFile(const char* name);

// Read the page file open on `fd` into page[0..2398] and close it. Bytes past
// the end of the data keep what they held.
void ReadPageFile(int fd, unsigned char* page);

}  // namespace qw
