// Page files on disk: writing one safely and opening one for reading.
#pragma once

#include <string>

namespace qw {

// Write page[0..2398] as a page file under `name` (or, when `name` is a
// symbolic link, the file it leads to: links are followed as FollowLinks
// follows them). A file the user may not write is refused. Otherwise the
// bytes go to a new file in the same directory, which then replaces the old
// one with its mode, owner, group, ACL and extended attributes, so a failed
// save leaves the old file whole. A file with other hard links, one in a
// directory that takes no new file, and one whose owner, group or
// attributes a new file cannot be given are written in place instead, with
// the signals that end the program held back meanwhile, after a copy of
// their old contents is kept in the state directory; the copy goes when the
// write succeeds, and is used to put the old contents back when it fails.
// An existing file that does not hold what this run last loaded from or
// saved to it keeps its old contents there as NAME-YYYYMMDD-HHMMSS-PID.old
// (named in the report after the end), and is not replaced when they cannot
// be kept. Returns false, with errno set, when anything failed.
bool WritePageFile(const char* name, const unsigned char* page);

// Open `name` for reading when it is a regular file: a device or FIFO is
// not opened at all, and a name swapped for one between the check and the
// open is closed unread. Links are followed as FollowLinks follows them.
// Returns the descriptor, or -1 with errno set (EISDIR for a directory,
// EINVAL for anything else that is no regular file, EACCES for a link not
// followed).
int OpenPageFile(const char* name);

// Read the page file open on `fd` into page[0..2398] and close it. Bytes past
// the end of the data keep what they held.
void ReadPageFile(int fd, unsigned char* page);

// Resolve every symbolic link of `path`, component by component, to the
// path of what it leads to (which need not exist yet), lexically tidied.
// A link in a sticky directory that others may write, owned neither by the
// user nor by the directory's owner, is not followed (EACCES), whatever the
// system's own setting for that rule; more than 40 links give ELOOP. False,
// with errno set, when the path cannot be resolved.
bool FollowLinks(std::string& path);
// That rule: may the user follow a link with the owner `linkOwner` in a
// directory with that owner and mode?
bool MayFollowLink(unsigned long linkOwner, unsigned long dirOwner, unsigned dirMode,
                   unsigned long user);

// Forget what this run loaded and saved (as at program load).
void ForgetFiles();

// For tests: `hook` runs in the middle of every write in place, after the
// new bytes are written and before the file (open on fd) is cut to their
// length.
void SetInPlaceHook(void (*hook)(int fd));

}  // namespace qw
