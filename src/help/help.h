// The five-page key help viewer.
#pragma once

namespace qw {

void HelpSystem();

}  // namespace qw
