#include "files/files.h"

namespace qw {

void Save() {}
void Load() {}
void New() {}
void Print() {}

}  // namespace qw
