// Page files on disk: writing one safely and opening one for reading.
#pragma once

namespace qw {

// Write page[0..2398] as a page file under `name` (or, when `name` is a
// symbolic link, the file it leads to). A file the user may not write is
// refused. Otherwise the bytes go to a new file in the same directory, which
// then replaces the old one with its mode, owner and group, so a failed save
// leaves the old file whole. A file with other hard links, one in a
// directory that takes no new file, and one whose owner or group a new file
// cannot be given are written in place instead, after a copy of their old
// contents is kept as NAME.qw-old-XXXXXX beside them (or, where the
// directory allows none, in the recovery directory); the copy goes when the
// write succeeds and stays when it fails. Returns false when anything
// failed.
bool WritePageFile(const char* name, const unsigned char* page);

// Open `name` for reading when it is a regular file: a device or FIFO is
// not opened at all, and a name swapped for one between the check and the
// open is closed unread. Returns the descriptor, or -1 with errno set
// (EISDIR for a directory, EINVAL for anything else that is no regular
// file).
int OpenPageFile(const char* name);

// Read the page file open on `fd` into page[0..2398] and close it. Bytes past
// the end of the data keep what they held.
void ReadPageFile(int fd, unsigned char* page);

}  // namespace qw
