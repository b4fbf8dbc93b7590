// Key translation: whether the key word in Key types a character.
#pragma once

namespace qw {

// 1 when Key is typeable (a punctuation key reduced to its character code
// in Key), 0 when it is not.
int ValidChar();

}  // namespace qw
