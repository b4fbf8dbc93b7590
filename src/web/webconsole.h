// The browser back end: the program compiled to WebAssembly, on a web page
// that shows the console's cells and hands over the keys.
#pragma once

#include <string>

namespace qw {

// The directory the page's files are kept in (the browser's storage), and
// where unsaved work and recovery copies go inside it.
inline constexpr const char* WebStoreDir = "/store";
inline constexpr const char* WebStateDir = "/store/.state";

// Load the browser's store into the working directory (waiting until it is
// there), then make the page the console's back end. The page is told where
// the store and its state are before it looks at them.
void StartWeb();

// The recovery copies are kept in `dir`: the page lists them, and the page a
// closed tab left unsaved becomes one of them now, which the page offers.
void WebCopies(const std::string& dir);

// The name a start file goes by: for a recovery copy (NAME-YYYYMMDD-HHMMSS-N.pg,
// or with "-2", "-3" ... before ".pg") the name part NAME, else the path.
std::string WebStartName(const std::string& path);

}  // namespace qw
