// The report the program writes to standard error at its end, as text.
#pragma once

#include <cstdio>
#include <string>

#include "rescue/rescue.h"

namespace qwtest {

// The lines rescue::Report writes now (each line is reported once).
inline std::string ReportText() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return "(no temporary file)";
  qw::rescue::Report(fileno(f));
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace qwtest
