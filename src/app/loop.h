// The program itself: start-up and the editing loop with its key table,
// which drives every room. Only the entry points, the tests, the fuzzers and
// the benchmarks include this header.
#pragma once

namespace qw {

// Start-up and the editing loop. Never returns; the program ends through
// exit().
[[noreturn]] void main();

// Every global of the program as at program load: each room's own reset.
void ResetProgramState();

}  // namespace qw
