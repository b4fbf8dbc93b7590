// The editor core: the state (editor/state.h), key translation
// (editor/validchar.h), character insert and delete (editor/insdel.h), and
// the editing loop, which drives every other room. Only the entry point, the
// tests, the fuzzers and the benchmarks include this header; the rooms below
// the loop include editor/state.h.
#pragma once

#include "editor/insdel.h"
#include "editor/state.h"
#include "editor/validchar.h"

namespace qw {

// The program itself: start-up and the editing loop. Never returns; the
// program ends through exit().
[[noreturn]] void main();

// Zero every global of the editor, as at program load (ins aside).
void ResetEditorState();

}  // namespace qw
