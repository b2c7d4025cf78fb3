// The simple upper-case fold of the stand-in runtime, written as ranges of
// the Unicode blocks it covers.
#include "standin/runtime/CaseFold.h"

namespace standin {

namespace {

// A range where lower and upper case alternate: the letter of the given
// parity is the upper case one and the next unit its lower case.
char16_t FoldAlternating(char16_t c, bool upperIsEven) {
    // With upperIsEven, U+0101 is odd and becomes U+0100, while U+0100 stays. Without it, U+013A
    // is even and becomes U+0139.
    bool even = (c % 2) == 0;
    return even == upperIsEven ? c : static_cast<char16_t>(c - 1);
}

char16_t FoldLatin(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c == 0x00B5) return 0x039C;  // micro sign folds with Greek mu
    // U+00F7 is the division sign, which sits among the letters but has no case. U+00DF lies just
    // below the range and stays as it is.
    if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return static_cast<char16_t>(c - 0x20);
    // The capital of this letter lies outside Latin-1, so the fixed distance of 0x20 does not
    // apply.
    if (c == 0x00FF) return 0x0178;
    if (c < 0x0100 || c > 0x017F) return c;
    if (c <= 0x012F) return FoldAlternating(c, true);
    if (c == 0x0131) return u'I';  // dotless i
    if (c >= 0x0132 && c <= 0x0137) return FoldAlternating(c, true);
    // The unpaired U+0138 shifts the pairs by one, so capitals are odd from here to U+0148; U+0149
    // shifts them back.
    if (c >= 0x0139 && c <= 0x0148) return FoldAlternating(c, false);
    if (c >= 0x014A && c <= 0x0177) return FoldAlternating(c, true);
    if (c >= 0x0179 && c <= 0x017E) return FoldAlternating(c, false);
    if (c == 0x017F) return u'S';  // long s
    return c;                      // U+0130, U+0138, U+0149, U+0178
}

char16_t FoldGreek(char16_t c) {
    switch (c) {
    case 0x0371: case 0x0373: case 0x0377: return static_cast<char16_t>(c - 1);
    case 0x037B: case 0x037C: case 0x037D: return static_cast<char16_t>(c + 0x0082);
    case 0x03AC: return 0x0386;
    case 0x03AD: case 0x03AE: case 0x03AF: return static_cast<char16_t>(c - 0x0025);
    // Both small sigmas must reach the same capital: U+03C3 gets to U+03A3 by the range below.
    case 0x03C2: return 0x03A3;  // final sigma
    case 0x03CC: return 0x038C;
    case 0x03CD: case 0x03CE: return static_cast<char16_t>(c - 0x003F);
    case 0x03D0: return 0x0392;
    case 0x03D1: return 0x0398;
    case 0x03D5: return 0x03A6;
    case 0x03D6: return 0x03A0;
    case 0x03D7: return 0x03CF;
    case 0x03F0: return 0x039A;
    case 0x03F1: return 0x03A1;
    case 0x03F2: return 0x03F9;
    case 0x03F3: return 0x037F;
    case 0x03F5: return 0x0395;
    case 0x03F8: return 0x03F7;
    case 0x03FB: return 0x03FA;
    default: break;
    }
    // The switch has to run first: U+03C2 is inside this range and would become U+03A2, which is
    // no letter.
    if (c >= 0x03B1 && c <= 0x03CB) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x03D8 && c <= 0x03EF) return FoldAlternating(c, true);
    return c;
}

char16_t FoldCyrillic(char16_t c) {
    if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
    if (c >= 0x0460 && c <= 0x0481) return FoldAlternating(c, true);
    if (c >= 0x048A && c <= 0x04BF) return FoldAlternating(c, true);
    // U+04C0 pairs with U+04CF at the far end of this run, so the pairs between them start on odd
    // units.
    if (c >= 0x04C1 && c <= 0x04CE) return FoldAlternating(c, false);
    if (c == 0x04CF) return 0x04C0;
    if (c >= 0x04D0 && c <= 0x052F) return FoldAlternating(c, true);
    return c;
}

}  // namespace

// Works on single units, so the halves of a surrogate pair pass through unchanged.
char16_t FoldCase(char16_t c) {
    if (c < 0x0180) return FoldLatin(c);
    if (c >= 0x0370 && c < 0x0400) return FoldGreek(c);
    if (c >= 0x0400 && c < 0x0530) return FoldCyrillic(c);
    return c;
}

// Each length is read on its own, so a counted text can be compared with a NUL-ended one. In a
// counted text a NUL is an ordinary unit. A text that is a prefix of the other sorts first: "ab"
// against "ABC" gives -1.
int CompareFolded(const char16_t* first, int firstLength, const char16_t* second, int secondLength) {
    int i = 0;
    for (;; ++i) {
        // The end is tested before the unit is used, so a counted text is not read past its
        // length.
        bool firstEnd = firstLength < 0 ? first[i] == 0 : i >= firstLength;
        bool secondEnd = secondLength < 0 ? second[i] == 0 : i >= secondLength;
        if (firstEnd || secondEnd) return firstEnd == secondEnd ? 0 : (firstEnd ? -1 : 1);
        char16_t a = FoldCase(first[i]);
        char16_t b = FoldCase(second[i]);
        if (a != b) return a < b ? -1 : 1;
    }
}

}  // namespace standin
