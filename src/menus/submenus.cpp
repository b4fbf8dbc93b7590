#include "menus/menus.h"

namespace qw {

std::int16_t FileSystem(std::int16_t, std::int16_t) { return 1; }
void EditSystem(std::int16_t, std::int16_t) {}

}  // namespace qw
