// The page file named on the command line.
#pragma once

namespace qw {

// Check the command line's file before the terminal is touched: a regular
// file that can be read. Returns its descriptor; on failure says why on
// standard error ("quillwright: FILE: reason") and returns -1.
int OpenStartFile(const char* path);
// The file to load at start-up (-1: none), and its path.
extern int StartFileFd;
extern const char* StartFilePath;

}  // namespace qw
