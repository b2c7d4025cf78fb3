// Quote undoubling and LIKE-pattern rewriting: the text functions that the
// SQL finalisation and the filter writers apply to host values before they
// become literals or LIKE patterns. E is the escape character of a pattern;
// the pairs E+'%', E+'_' and E+E stand for a literal '%', '_' and E.
//
// The narrow forms look at bytes: they serve UTF-8 and the single-byte code
// pages, whose non-ASCII characters have no ASCII byte; text of a
// double-byte code page goes through the UTF-16 forms (platform/CodePage.h).
//
// Heap texts returned here come from malloc; the caller frees them with free().
#pragma once

#include <cstddef>

// In place, scanning from the end: every "'" preceded by "'" or by "\" loses
// the character before it ("''" and "\'" become "'"), and the scan goes on
// before that pair. A text that is exactly "''" stays as it is.
void UndoubleQuotesNarrow(char* text);
void UndoubleQuotesWide(char16_t* text);

// Rewrites a LIKE pattern from source into destination, which must hold three
// units per source unit plus the NUL:
// - "'" is doubled when doubleQuotes is set;
// - E+'%': E, a second E when expandPercentPair is set and a third when
//   escapeLiteralPercent is also set, then '%'; E+'_' likewise with
//   expandUnderscorePair and escapeLiteralUnderscore; E+E: E E, twice when
//   expandEscapePair is set; E before anything else is doubled;
// - "\" is doubled when doubleBackslashes is set (and E is not "\");
// - a lone '%' or '_' gets E before it when escapeLiteralPercent or
//   escapeLiteralUnderscore is set.
// Answers the units written without the NUL.
int EscapeLikePatternWide(const char16_t* source, char16_t* destination, bool doubleQuotes, bool doubleBackslashes,
                          bool escapeLiteralPercent, bool escapeLiteralUnderscore, bool expandPercentPair,
                          bool expandUnderscorePair, bool expandEscapePair, char16_t escape);
int EscapeLikePatternNarrow(const char* source, char* destination, bool doubleQuotes, bool doubleBackslashes,
                            bool escapeLiteralPercent, bool escapeLiteralUnderscore, bool expandPercentPair,
                            bool expandUnderscorePair, bool expandEscapePair, char escape);

// A new heap text of the pattern with every option off: every E that is not
// part of a pair E+'%', E+'_' or E+E is doubled. Null when the allocation fails.
char16_t* EscapeLikePatternWideAlloc(const char16_t* text, char16_t escape);
char* EscapeLikePatternNarrowAlloc(const char* text, char escape);

// Translates a pattern's escaped wildcards: E+'%' becomes percentPrefix +
// percentText + percentSuffix, E+'_' becomes underscorePrefix + underscoreText
// + underscoreSuffix, E+E becomes one E; E before anything else is copied and
// the next character handled normally; other characters are copied. Null
// texts read as empty. Writes at most destinationSize units with the NUL;
// answers the length written, or -1 (with an empty text when there is room
// for the NUL) when the destination is too small.
int TranslateLikeWildcards(const char16_t* source, char16_t* destination, size_t destinationSize,
                           const char16_t* percentText, const char16_t* percentPrefix, const char16_t* percentSuffix,
                           const char16_t* underscoreText, const char16_t* underscorePrefix,
                           const char16_t* underscoreSuffix, char16_t escape);

// The same into a new heap text; null when the allocation fails.
char16_t* TranslateLikeWildcardsAlloc(const char16_t* source, const char16_t* percentText,
                                      const char16_t* percentPrefix, const char16_t* percentSuffix,
                                      const char16_t* underscoreText, const char16_t* underscorePrefix,
                                      const char16_t* underscoreSuffix, char16_t escape);
