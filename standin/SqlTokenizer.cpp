// The stand-in host's tokenizer (standin/SqlTokenizer.h).
#include "standin/SqlTokenizer.h"

namespace standin {

namespace {

// Cuts SQL text into tokens in one pass from left to right; the character tests come first and
// TokenizeSql does the work. Each turn of its loop looks at the character at `i`, lets the first
// branch that fits consume a whole lexeme and leaves `i` just past it, so the order of the
// branches decides between lexemes that begin alike. Tokens are added through `push`, and a fault
// leaves through `fail`, which keeps the tokens cut so far in the caller's list. Letters are
// folded and classed by ASCII rules alone, independent of any locale.
char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Units from 0x80 up count as name characters, so accented letters and both halves of a surrogate
// pair stay inside one name. '#' begins a name here, not a comment.
bool IsNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' || c == u'#' || c >= 0x80;
}
bool IsNamePart(char16_t c) { return IsNameStart(c) || IsDigit(c); }

std::u16string PositionText(size_t position) {
    std::string digits = std::to_string(position);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// The kind is tested first, so a quoted name such as `order` does not pass for the keyword ORDER.
bool stToken::IsKeyword(std::u16string_view keyword) const {
    return kind == ETokenKind::Name && EqualsNoCaseAscii(text, keyword);
}

bool TokenizeSql(std::u16string_view text, std::vector<stToken>& tokens, std::u16string& error) {
    // The list is emptied at once, but `error` is written on failure alone; the caller must judge
    // by the answer, not by an empty message.
    tokens.clear();
    const size_t n = text.size();
    size_t i = 0;
    // Answers false so that a caller can return its result directly. Positions count from zero.
    auto fail = [&](const char16_t* what, size_t at) {
        error = std::u16string(what) + u" at position " + PositionText(at);
        return false;
    };
    auto push = [&](ETokenKind kind, std::u16string value, size_t start, size_t endExclusive) {
        stToken token;
        token.kind = kind;
        token.text = std::move(value);
        token.start = int64_t(start);
        // Callers pass the end as one past the token; the token stores its last character. A name
        // at 4 and 5 comes in as 4 and 6 and is stored as 4 and 5.
        token.end = int64_t(endExclusive) - 1;
        tokens.push_back(std::move(token));
    };
    // A text whose token starts at `start` and whose opening quote is at
    // `quote`; `i` moves past it.
    auto lexText = [&](size_t start, size_t quote) {
        std::u16string value;
        size_t j = quote + 1;
        for (;;) {
            if (j >= n) return fail(u"text left open", start);
            if (text[j] == u'\'') {
                // A doubled quote stands for one quote and does not close the text: 'it''s' covers
                // seven characters and yields the four of it's. A backslash is an ordinary
                // character here.
                if (j + 1 < n && text[j + 1] == u'\'') {
                    value += u'\'';
                    j += 2;
                    continue;
                }
                break;
            }
            value += text[j++];
        }
        // The range begins at `start`, not at the quote, so N'x' at 10 gives the text x with the
        // range 10 to 13.
        push(ETokenKind::Text, std::move(value), start, j + 1);
        i = j + 1;
        return true;
    };
    while (i < n) {
        const char16_t c = text[i];
        if (IsBlank(c)) {
            ++i;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n') ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            size_t close = text.find(u"*/", i + 2);
            if (close == std::u16string_view::npos) return fail(u"comment left open", i);
            i = close + 2;
        } else if (c == u'\'') {
            if (!lexText(i, i)) return false;
        } else if (c == u'`' || c == u'"' || c == u'[') {
            const char16_t close = c == u'[' ? u']' : c;
            size_t j = text.find(close, i + 1);
            if (j == std::u16string_view::npos) return fail(u"quoted name left open", i);
            if (j == i + 1) return fail(u"empty quoted name", i);
            push(ETokenKind::QuotedName, std::u16string(text.substr(i + 1, j - i - 1)), i, j + 1);
            i = j + 1;
        } else if (IsDigit(c) || (c == u'.' && i + 1 < n && IsDigit(text[i + 1]))) {
            size_t j = i;
            while (j < n && IsDigit(text[j])) ++j;
            if (j < n && text[j] == u'.') {
                ++j;
                while (j < n && IsDigit(text[j])) ++j;
            }
            // The exponent is looked at with `k` and taken over into `j` only once a digit is
            // found. In "1e+" the number stops before the e, and the name test below then refuses
            // it.
            if (j < n && (text[j] == u'e' || text[j] == u'E')) {
                size_t k = j + 1;
                if (k < n && (text[k] == u'+' || text[k] == u'-')) ++k;
                if (k < n && IsDigit(text[k])) {
                    while (k < n && IsDigit(text[k])) ++k;
                    j = k;
                }
            }
            if (j < n && IsNameStart(text[j])) return fail(u"malformed number", i);
            push(ETokenKind::Number, std::u16string(text.substr(i, j - i)), i, j);
            i = j;
        } else if (IsNameStart(c)) {
            size_t j = i;
            while (j < n && IsNamePart(text[j])) ++j;
            // A character-set introducer (N'x', _utf8'x') is part of its text.
            const bool introducer = j < n && text[j] == u'\'' && (c == u'_' || (j == i + 1 && (c == u'N' || c == u'n')));
            // Any name that begins with an underscore qualifies, but N only as a single letter; in
            // AN'x' the name and the text become two tokens.
            if (introducer) {
                if (!lexText(i, j)) return false;
                continue;
            }
            push(ETokenKind::Name, std::u16string(text.substr(i, j - i)), i, j);
            i = j;
        } else if (c == u':' && i + 1 < n && IsNameStart(text[i + 1])) {
            size_t j = i + 1;
            while (j < n && IsNamePart(text[j])) ++j;
            push(ETokenKind::Parameter, std::u16string(text.substr(i + 1, j - i - 1)), i, j);
            i = j;
        } else if (c == u'?') {
            push(ETokenKind::Parameter, std::u16string(), i, i + 1);
            ++i;
        } else if (c == u'(' && text.substr(i, 3) == u"(+)") {
            // Tested before the single symbols, which would cut it into three tokens, as happens
            // to "( + )" with blanks.
            push(ETokenKind::Symbol, u"(+)", i, i + 3);
            i += 3;
        } else {
            static constexpr std::u16string_view kPairs[] = {u"<=", u">=", u"<>", u"!=", u"||"};
            bool paired = false;
            // Pairs go before singles, or "<=" would come out as "<" and "=".
            for (std::u16string_view pair : kPairs) {
                if (text.substr(i, 2) == pair) {
                    push(ETokenKind::Symbol, std::u16string(pair), i, i + 2);
                    i += 2;
                    paired = true;
                    break;
                }
            }
            if (paired) continue;
            static constexpr std::u16string_view kSingles = u"(),.;*+-/%=<>";
            // A '|' or '!' outside a pair ends up here and is refused.
            if (kSingles.find(c) == std::u16string_view::npos) return fail(u"unexpected character", i);
            push(ETokenKind::Symbol, std::u16string(1, c), i, i + 1);
            ++i;
        }
    }
    stToken end;
    end.kind = ETokenKind::End;
    end.start = int64_t(n);
    // The End token has an empty range: for a text of 10 characters it starts at 10 and ends at 9.
    end.end = int64_t(n) - 1;
    tokens.push_back(std::move(end));
    return true;
}

}  // namespace standin
