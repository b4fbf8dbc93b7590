// New, Save, Load and Print.
#pragma once

namespace qw {

void Save();
void Load();
void New();
void Print();

}  // namespace qw
