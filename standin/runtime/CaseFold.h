// The stand-in runtime's one case fold, behind both its comparison and its
// text mapping, so that texts that compare equal also map (and hash) equal.
// It maps each UTF-16 unit to its simple upper-case form for Basic Latin,
// Latin-1, Latin Extended-A, Greek and Coptic, Cyrillic and the Cyrillic
// Supplement; other units map to themselves. The fold is idempotent: every
// folded unit folds to itself.
#pragma once

namespace standin {

char16_t FoldCase(char16_t c);

// Compares the folded units of two texts; a length of -1 means up to the NUL.
// Answers -1, 0 or 1.
int CompareFolded(const char16_t* first, int firstLength, const char16_t* second, int secondLength);

}  // namespace standin
