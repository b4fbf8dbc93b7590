#include "clipboard/clipboard.h"

namespace qw {

void Cut() {}
void Copy() {}
void Delete() {}
void Paste() {}

}  // namespace qw
