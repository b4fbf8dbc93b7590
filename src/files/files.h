// New, Save, Load and Print.
#pragma once

namespace qw {

void Save();
void Load();
void New();
void Print();

// The page file given on the command line, open on fd, loaded at start-up
// as a successful Load loads it; path names it in the file-name slot.
void LoadStartFile(int fd, const char* path);
// Check the command line's file before the terminal is touched: a regular
// file that can be read. Returns its descriptor; on failure says why on
// standard error ("quillwright: FILE: reason") and returns -1.
int OpenStartFile(const char* path);
// The file to load at start-up (-1: none), and its path.
extern int StartFileFd;
extern const char* StartFilePath;

}  // namespace qw
