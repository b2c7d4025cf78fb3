// Light scans of statement text that need no parse: whether a statement
// already limits its rows (a LIMIT word outside quotes, or SELECT TOP),
// the backward search for a keyword as a whole word that steps over string
// literals and quoted identifiers, whether a text is a one-assignment SET
// statement, and whether it ends in "LIMIT 0". The SQL rewriter
// (sql/SqlRewriter.h) uses them when it finalises a statement and when it
// takes a host query nearly as written; the query rebuilding uses them to
// decide whether a row limit may be added.
//
// They are operations of the connection in the design: the connection
// gives the identifier quotes that the keyword search steps over. All
// positions and lengths are in UTF-16 code units.
#pragma once

#include <cstdint>

class CSqlConnection;

// A blank (tab, LF, CR, space) or one of ! % ( ) * + , - / =.
bool IsSqlSeparator(char16_t c);

// The position of the last whole-word occurrence of the keyword that begins
// at or before `start` (-1: the last character), compared without regard to
// case; -1 when there is none. A match counts only with a separator (or the
// text's edge) on both sides. String literals ('...', with '' and \'
// inside) and identifiers between the connection's quotes are skipped.
// An empty text or keyword, or a start of 0 or less other than -1, gives -1.
int64_t FindKeywordBackward(const CSqlConnection& connection, const char16_t* text, const char16_t* keyword,
                            int64_t start);

// True for a SELECT (the first six characters, any case) whose last LIMIT
// word stands at a position above 0 outside quotes, or that begins with
// SELECT, blanks, TOP and a blank. False for every other text.
bool HasRowLimit(const CSqlConnection& connection, const char16_t* text);

// "SET", blanks, a name (up to a blank or '='), blanks, then one run of
// non-blank characters that reaches the end of the text; leading blanks
// are skipped. "SET NAMES utf8" and "SET a=1" are; "SET a = 1" is not.
bool IsSetStatement(const char16_t* text);

// True when the text ends with a separator, "LIMIT 0" (any case) and
// nothing but separators after it.
bool EndsWithLimitZero(const char16_t* text);
