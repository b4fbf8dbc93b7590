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

}  // namespace qw
