// The statement-text scans of sql/SqlKeywordScan.h.
#include "sql/SqlKeywordScan.h"

#include <string>

#include "core/HostLocale.h"
#include "core/TString.h"
#include "server/SqlConnection.h"

namespace {

// Folds a to z and leaves other characters as they are, so the match does not depend on the
// locale.
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Whether `text` holds the upper-case ASCII `word` at `at`, in any case.
bool HasWordAt(const char16_t* text, int64_t length, int64_t at, const char16_t* word) {
    // Only the text is folded, so a lower-case letter in the word could never match. The end of
    // the word is not a boundary check: "SELECTED" also holds "SELECT" here, and a caller that
    // needs a whole word tests the neighbours itself.
    for (int64_t i = 0; word[i]; ++i) {
        if (at + i >= length || AsciiUpper(text[at + i]) != word[i]) return false;
    }
    return true;
}

int64_t SkipBlanks(const char16_t* text, int64_t length, int64_t i) {
    while (i < length && IsBlankChar(text[i])) ++i;
    return i;
}

}  // namespace

bool IsSqlSeparator(char16_t c) {
    switch (c) {
    case u'\t': case u'\n': case u'\r': case u' ':
    case u'!': case u'%': case u'(': case u')': case u'*': case u'+': case u',': case u'-': case u'/': case u'=':
        return true;
    default:
        return false;
    }
}

int64_t FindKeywordBackward(const CSqlConnection& connection, const char16_t* text, const char16_t* keyword,
                            int64_t start) {
    const int64_t n = int64_t(WideLength(text));
    const int64_t k = int64_t(WideLength(keyword));
    if (n == 0 || k == 0) return -1;
    if (start == -1) start = n - 1;
    if (start <= 0) return -1;
    // A start past the end is pulled back to the last character, so the reads of t[i] below stay
    // inside the text.
    if (start >= n) start = n - 1;

    // Copies are folded and the caller's text stays untouched. Folding in place keeps the length,
    // so a position in the copy is also the position in the text.
    std::u16string folded(text, size_t(n));
    std::u16string word(keyword, size_t(k));
    FoldCaseInPlace(folded.data(), folded.size());
    FoldCaseInPlace(word.data(), word.size());
    const char16_t* t = folded.data();
    const char16_t open = connection.GetOpenQuote().GetAt(0);
    const char16_t close = connection.GetCloseQuote().GetAt(0);
    auto separatorAt = [&](int64_t i) { return i < 0 || i >= n || IsSqlSeparator(t[i]); };

    // Parentheses closed before the start hold a sub-query or a call, whose
    // words are not the statement's.
    int32_t depth = 0;
    int64_t i = start;
    while (i >= 0) {
        const char16_t c = t[i];
        // Read backwards, ")" enters a group and "(" leaves it. A "(" at depth 0 opens a group
        // that still encloses the start, so it is passed over and the depth never goes negative.
        if (c == u')') ++depth;
        else if (c == u'(' && depth > 0) --depth;
        if (c == u'\'') {
            // Backwards the closing quote comes first; a quote preceded by a
            // quote or a backslash is escaped and does not end the literal.
            int64_t j = i - 1;
            while (j >= 0) {
                if (t[j] == u'\'') {
                    if (j > 0 && (t[j - 1] == u'\'' || t[j - 1] == u'\\')) {
                        j -= 2;
                        continue;
                    }
                    break;
                }
                --j;
            }
            // Resumes before the opening quote. For 'it''s' at 0 to 6, the scan starts at 6, meets
            // the pair at 4 and 3, jumps to 2 and stops at 0. A literal with no opening quote
            // takes j to -1, which ends the search.
            i = j - 1;
            continue;
        }
        // A closing quote counts only before a separator or the edge, an opening one only after
        // one. As "." is no separator, `db`.`t` is stepped over in one go, from the last quote to
        // the first.
        if (close != 0 && c == close && separatorAt(i + 1)) {
            int64_t j = i - 1;
            while (j >= 0 && !(t[j] == open && separatorAt(j - 1))) --j;
            i = j - 1;
            continue;
        }
        // The length test comes first because a keyword may begin at the start and run past the
        // end of the text. The separators on both sides reject LIMIT inside a name such as
        // a_LIMIT.
        if (depth == 0 && i + k <= n && folded.compare(size_t(i), size_t(k), word) == 0 && separatorAt(i - 1) &&
            separatorAt(i + k))
            return i;
        --i;
    }
    return -1;
}

bool HasRowLimit(const CSqlConnection& connection, const char16_t* text) {
    const int64_t n = int64_t(WideLength(text));
    if (n == 0 || !HasWordAt(text, n, 0, u"SELECT")) return false;
    if (FindKeywordBackward(connection, text, u"LIMIT", -1) > 0) return true;
    // "SELECT TOP 1" has 12 characters, so a shorter text cannot hold a complete TOP clause.
    if (n < 12) return false;
    const int64_t i = SkipBlanks(text, n, 6);
    return HasWordAt(text, n, i, u"TOP") && i + 3 < n && IsBlankChar(text[i + 3]);
}

bool IsSetStatement(const char16_t* text) {
    const int64_t n = int64_t(WideLength(text));
    int64_t i = SkipBlanks(text, n, 0);
    if (!HasWordAt(text, n, i, u"SET")) return false;
    i += 3;
    if (i >= n || !IsBlankChar(text[i])) return false;
    i = SkipBlanks(text, n, i);
    const int64_t name = i;
    while (i < n && !IsBlankChar(text[i]) && text[i] != u'=') ++i;
    if (i == name) return false;
    i = SkipBlanks(text, n, i);
    // The run begins at the "=" when the name stopped there: "SET a=1" leaves "=1", which reaches
    // the end. In "SET a = 1" the run is just "=", and the blank after it makes the answer false.
    // Trailing blanks fail the same way.
    const int64_t run = i;
    while (i < n && !IsBlankChar(text[i])) ++i;
    return i > run && i == n;
}

bool EndsWithLimitZero(const char16_t* text) {
    int64_t end = int64_t(WideLength(text));
    while (end > 0 && IsSqlSeparator(text[end - 1])) --end;
    // "SELECT 1 LIMIT 0 " is trimmed to 16 characters, so the word would start at 9, with a blank
    // at 8. For "LIMIT 10" the seven characters are "IMIT 10" after an "L", which is no separator.
    // The match wants exactly one blank before the 0.
    const int64_t word = end - 7;  // "LIMIT 0"
    if (word < 1 || !IsSqlSeparator(text[word - 1])) return false;
    return HasWordAt(text, end, word, u"LIMIT 0");
}

// ---- Host statement text

namespace {

bool IsHostNameStart(char16_t c) {
    // The range from 0x80 up takes in both halves of a surrogate pair, so a character outside the
    // basic plane does not split a word.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' || c == u'#' || c >= 0x80;
}
bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsWordPiece(const char16_t* text, const stHostTextPiece& piece, const char16_t* keyword) {
    if (piece.kind != EHostTextPiece::Word) return false;
    // Equal lengths make this a whole-word test, since the piece already ends where the name ends.
    return int64_t(WideLength(keyword)) == piece.end - piece.start &&
           HasWordAt(text, piece.end, piece.start, keyword);
}

}  // namespace

bool IsHostWordAt(const char16_t* text, int64_t length, int64_t at, const char16_t* keyword) {
    // The bounds are tested first because callers pass the result of SkipHostBlanksAndComments,
    // which may equal the length.
    return at >= 0 && at < length && IsWordPiece(text, HostTextPieceAt(text, length, at), keyword);
}

stHostTextPiece HostTextPieceAt(const char16_t* text, int64_t length, int64_t at) {
    const char16_t c = text[at];
    const char16_t next = at + 1 < length ? text[at + 1] : 0;
    int64_t i = at + 1;
    if (IsBlankChar(c)) {
        while (i < length && IsBlankChar(text[i])) ++i;
        return {EHostTextPiece::Blank, at, i};
    }
    if (c == u'-' && next == u'-') {
        while (i < length && text[i] != u'\n') ++i;
        return {EHostTextPiece::Comment, at, i};
    }
    if (c == u'/' && next == u'*') {
        for (i = at + 2; i + 1 < length; ++i)
            if (text[i] == u'*' && text[i + 1] == u'/') return {EHostTextPiece::Comment, at, i + 2};
        return {EHostTextPiece::Comment, at, length};
    }
    if (c == u'\'') {
        for (; i < length; ++i) {
            if (text[i] != u'\'') continue;
            if (i + 1 < length && text[i + 1] == u'\'') {
                ++i;
                continue;
            }
            return {EHostTextPiece::Text, at, i + 1};
        }
        return {EHostTextPiece::Text, at, length};
    }
    if (c == u'"' || c == u'[' || c == u'`') {
        const char16_t close = c == u'[' ? u']' : c;
        while (i < length && text[i] != close) ++i;
        return {EHostTextPiece::QuotedName, at, i < length ? i + 1 : length};
    }
    if (IsHostNameStart(c)) {
        while (i < length && (IsHostNameStart(text[i]) || IsDigitChar(text[i]))) ++i;
        return {EHostTextPiece::Word, at, i};
    }
    // Letters and points belong to the number, so 1e5 and 0x1F are one piece each and no keyword
    // is found inside them; a sign ends it, as in 1e+5.
    if (IsDigitChar(c) || (c == u'.' && IsDigitChar(next))) {
        while (i < length && (IsDigitChar(text[i]) || IsHostNameStart(text[i]) || text[i] == u'.')) ++i;
        return {EHostTextPiece::Number, at, i};
    }
    return {EHostTextPiece::Symbol, at, i};
}

std::u16string HostTextValue(const char16_t* text, const stHostTextPiece& piece) {
    // The length test keeps a lone opening quote from being taken for its own closing quote.
    const bool closed = piece.end - piece.start >= 2 && text[piece.end - 1] == u'\'';
    std::u16string value;
    for (int64_t i = piece.start + 1; i < piece.end - (closed ? 1 : 0); ++i) {
        value += text[i];
        if (text[i] == u'\'' && i + 1 < piece.end) ++i;  // a doubled quote
    }
    return value;
}

int64_t SkipHostBlanksAndComments(const char16_t* text, int64_t length, int64_t from) {
    // The position must be the start of a piece. Inside a literal or comment, the rest would be
    // read as ordinary text.
    int64_t i = from < 0 ? 0 : from;
    while (i < length) {
        const stHostTextPiece piece = HostTextPieceAt(text, length, i);
        if (piece.kind != EHostTextPiece::Blank && piece.kind != EHostTextPiece::Comment) return i;
        i = piece.end;
    }
    return length;
}

int64_t FindHostKeyword(const char16_t* text, int64_t length, const char16_t* keyword, int64_t before) {
    int64_t found = -1;
    // The walk starts at 0 even though the last match is wanted, because only reading forward
    // tells whether a word lies inside a text, quoted name or comment.
    for (int64_t i = 0; i < length && i < before;) {
        const stHostTextPiece piece = HostTextPieceAt(text, length, i);
        if (IsWordPiece(text, piece, keyword)) found = piece.start;
        i = piece.end;
    }
    return found;
}

bool HostTextHasRowLimit(const char16_t* text) {
    const int64_t n = int64_t(WideLength(text));
    if (n == 0) return false;
    stHostTextPiece piece = HostTextPieceAt(text, n, 0);
    // The first piece must be the word itself, so a text with leading blanks or a leading comment
    // answers false.
    if (!IsWordPiece(text, piece, u"SELECT")) return false;
    int64_t i = SkipHostBlanksAndComments(text, n, piece.end);
    if (IsHostWordAt(text, n, i, u"TOP")) return true;
    int32_t depth = 0;
    // The step uses the piece read in the body, so quoted names and literals are passed whole and
    // a parenthesis inside them does not change the depth.
    for (; i < n; i = piece.end) {
        piece = HostTextPieceAt(text, n, i);
        if (piece.kind == EHostTextPiece::Symbol) {
            if (text[i] == u'(') ++depth;
            else if (text[i] == u')' && depth > 0) --depth;
        } else if (depth == 0 && IsWordPiece(text, piece, u"LIMIT")) {
            return true;
        }
    }
    return false;
}
