// Light scans of statement text that need no parse: whether a statement
// already limits its rows (a LIMIT word outside quotes, or SELECT TOP),
// the backward search for a keyword as a whole word that steps over string
// literals and quoted identifiers, whether a text is a one-assignment SET
// statement, and whether it ends in "LIMIT 0". The SQL rewriter
// (sql/SqlRewriter.h) uses them when it finalises a statement and when it
// takes a host query nearly as written; the query rebuilding uses them to
// decide whether a row limit may be added.
//
// The scans of MySQL text are operations of the connection in the design:
// the connection gives the identifier quotes that the keyword search steps
// over. A host's statement text is read in the host's own syntax, piece by
// piece (HostTextPieceAt): its texts, quoted names and comments are never
// taken for keywords, and the rebuilding of host queries copies it piece by
// piece. All positions and lengths are in UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>

class CSqlConnection;

// A blank (tab, LF, CR, space) or one of ! % ( ) * + , - / =.
bool IsSqlSeparator(char16_t c);

// The position of the last whole-word occurrence of the keyword that begins
// at or before `start` (-1: the last character), compared without regard to
// case; -1 when there is none. A match counts only with a separator (or the
// text's edge) on both sides. String literals ('...', with '' and \'
// inside), identifiers between the connection's quotes and text in
// parentheses that close before the start (a sub-query's LIMIT is not the
// statement's) are skipped.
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

// ---- Host statement text.
//
// The host writes texts in single quotes with the quote doubled inside (a
// backslash is a character like any other), names in double quotes, square
// brackets or grave accents, and comments from "--" to the end of the line
// (the line end is not part of the comment) or between "/*" and "*/". A
// piece left open runs to the end of the text.
enum class EHostTextPiece {
    Blank,       // a run of blanks
    Comment,
    Text,        // '...'
    QuotedName,  // "...", [...] or `...`
    Word,        // a name or keyword: a letter, "_", "$", "#" or a non-ASCII character, then those or digits
    Number,      // a digit (or "." and a digit), then digits, letters and "."
    Symbol,      // any other single character
};

struct stHostTextPiece {
    EHostTextPiece kind;
    int64_t start;
    int64_t end;  // just after the piece
};

// The piece that starts at `at` (0 <= at < length).
stHostTextPiece HostTextPieceAt(const char16_t* text, int64_t length, int64_t at);

// The value of a text piece: its characters between the quotes, a doubled
// quote taken once.
std::u16string HostTextValue(const char16_t* text, const stHostTextPiece& piece);

// The first position at or after `from` that is neither blank nor inside a
// comment; `length` when there is none.
int64_t SkipHostBlanksAndComments(const char16_t* text, int64_t length, int64_t from);

// Whether the piece at `at` is a word equal to the keyword, an upper-case
// ASCII word (ASCII case ignored).
bool IsHostWordAt(const char16_t* text, int64_t length, int64_t at, const char16_t* keyword);

// The start of the last word of the host text that equals the keyword (ASCII
// case ignored) and starts before `before`; -1 when there is none.
int64_t FindHostKeyword(const char16_t* text, int64_t length, const char16_t* keyword, int64_t before);

// Whether a host statement text limits its rows: it begins with the word
// SELECT and either the next word is TOP or a LIMIT word stands outside
// parentheses (a sub-query's own LIMIT limits only the sub-query).
bool HostTextHasRowLimit(const char16_t* text);
