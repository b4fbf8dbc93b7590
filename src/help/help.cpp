#include "help/help.h"

namespace qw {

void HelpSystem() {}

}  // namespace qw
