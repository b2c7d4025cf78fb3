// Quote undoubling and LIKE-pattern rewriting, written once for narrow and
// UTF-16 text. The allocating forms measure the result in a first pass, so
// they allocate exactly once.
#include "core/LikeEscape.h"

#include "core/TString.h"

#include <cstdlib>

namespace {

// Rewrites quotes and LIKE patterns. Quote undoubling works in place from the end of the text,
// while the two pattern rewriters, EscapeLike and Translate, read forward and send their output
// through a Sink that either stores units or just counts them. The allocating callers run the same
// rewriter twice, first with a null destination to learn the length and then into a malloc block
// of that size, so both runs must be given the same arguments.
template <typename Char>
void UndoubleQuotes(Char* text) {
    if (!text) return;
    size_t n = size_t(TextLength(text));
    // A text of just two quotes stays as it is; the loop below would otherwise collapse it to a
    // single quote.
    if (n == 2 && text[0] == '\'' && text[1] == '\'') return;
    // Written from the end backwards; the write position never passes the
    // read position, so the text can be rewritten in place.
    size_t w = n;
    size_t i = n;
    while (i > 0) {
        --i;
        Char c = text[i];
        // A quote swallows the quote or backslash before it, so it''s becomes it's and \' becomes
        // '. Pairing runs from the right: three quotes in a row give two, the last two collapsing
        // and the first standing alone.
        if (c == '\'' && i > 0 && (text[i - 1] == '\'' || text[i - 1] == '\\')) --i;
        text[--w] = c;
    }
    // The result now sits at the tail, from w to n. The copy to the front must ascend, because the
    // two ranges can overlap.
    size_t kept = n - w;
    for (size_t k = 0; k < kept; ++k) text[k] = text[w + k];
    text[kept] = 0;
}

// Writes into a destination of known room, or only counts when it is null.
template <typename Char>
struct Sink {
    Char* out;
    size_t capacity;  // units, the NUL not included
    size_t length = 0;
    bool overflow = false;
    void Put(Char c) {
        if (out) {
            // A full destination drops this unit and every later one. Length then stays at
            // capacity, so out[length] is still the place left for the NUL. Counting mode ignores
            // capacity and leaves overflow false.
            if (length >= capacity) {
                overflow = true;
                return;
            }
            out[length] = c;
        }
        ++length;
    }
    void Put(const Char* s) {
        if (s)
            for (; *s; ++s) Put(*s);
    }
};

template <typename Char>
void EscapeLike(const Char* s, Sink<Char>& out, bool doubleQuotes, bool doubleBackslashes, bool escapeLiteralPercent,
                bool escapeLiteralUnderscore, bool expandPercentPair, bool expandUnderscorePair, bool expandEscapePair,
                Char e) {
    if (!s) return;
    for (size_t i = 0; s[i]; ++i) {
        Char c = s[i];
        if (c == '\'') {
            out.Put(c);
            if (doubleQuotes) out.Put(c);
        } else if (c == e) {
            // On the last unit this reads the NUL, which matches no pair, so a trailing escape is
            // doubled.
            Char n = s[i + 1];
            if (n == '%' || n == '_') {
                bool expand = n == '%' ? expandPercentPair : expandUnderscorePair;
                bool literal = n == '%' ? escapeLiteralPercent : escapeLiteralUnderscore;
                out.Put(e);
                // For e = \, the pair \% becomes \\% with expand alone, an escaped escape before a
                // bare wildcard, and \\\% when literal is also set, which keeps the percent
                // escaped.
                if (expand) {
                    out.Put(e);
                    if (literal) out.Put(e);
                }
                out.Put(n);
                ++i;
            } else if (n == e) {
                out.Put(e);
                out.Put(e);
                if (expandEscapePair) {
                    out.Put(e);
                    out.Put(e);
                }
                ++i;
            } else {
                // Only the escape is consumed here; the unit after it gets its own turn in the
                // loop.
                out.Put(e);
                out.Put(e);
            }
        } else if (c == '\\' && doubleBackslashes) {
            out.Put(c);
            out.Put(c);
        } else if ((c == '%' && escapeLiteralPercent) || (c == '_' && escapeLiteralUnderscore)) {
            out.Put(e);
            out.Put(c);
        } else {
            out.Put(c);
        }
    }
}

template <typename Char>
int EscapeLikeInto(const Char* source, Char* destination, bool doubleQuotes, bool doubleBackslashes,
                   bool escapeLiteralPercent, bool escapeLiteralUnderscore, bool expandPercentPair,
                   bool expandUnderscorePair, bool expandEscapePair, Char escape) {
    if (!destination) return 0;
    // The destination holds three units per source unit; no unit expands by more.
    Sink<Char> sink{destination, 3 * size_t(TextLength(source))};
    EscapeLike(source, sink, doubleQuotes, doubleBackslashes, escapeLiteralPercent, escapeLiteralUnderscore,
               expandPercentPair, expandUnderscorePair, expandEscapePair, escape);
    destination[sink.length] = 0;
    // The length leaves out the NUL, so 0 can mean an empty result as well as a null destination.
    return static_cast<int>(sink.length);
}

// The block comes from malloc and passes to the caller, who must release it with free. A null text
// still yields an allocated empty string, so a null answer means the allocation failed.
template <typename Char>
Char* EscapeLikeAlloc(const Char* text, Char escape) {
    Sink<Char> count{nullptr, 0};
    EscapeLike(text, count, false, false, false, false, false, false, false, escape);
    auto* result = static_cast<Char*>(std::malloc(sizeof(Char) * (count.length + 1)));
    if (!result) return nullptr;
    Sink<Char> sink{result, count.length};
    EscapeLike(text, sink, false, false, false, false, false, false, false, escape);
    result[sink.length] = 0;
    return result;
}

// Borrowed pointers, read only during the call. Any of them may be null, which Put treats as empty
// text.
struct WildcardTexts {
    const char16_t* percentText;
    const char16_t* percentPrefix;
    const char16_t* percentSuffix;
    const char16_t* underscoreText;
    const char16_t* underscorePrefix;
    const char16_t* underscoreSuffix;
};

// Replaces escaped wildcards and copies bare % and _ unchanged. With e = \, percent text % and the
// affixes [ and ], the source 5\% becomes 5[%].
void Translate(const char16_t* s, Sink<char16_t>& out, const WildcardTexts& t, char16_t e) {
    if (!s) return;
    for (size_t i = 0; s[i]; ++i) {
        char16_t c = s[i];
        if (c != e) {
            out.Put(c);
            continue;
        }
        char16_t n = s[i + 1];
        if (n == u'%') {
            out.Put(t.percentPrefix);
            out.Put(t.percentText);
            out.Put(t.percentSuffix);
            ++i;
        } else if (n == u'_') {
            out.Put(t.underscorePrefix);
            out.Put(t.underscoreText);
            out.Put(t.underscoreSuffix);
            ++i;
        } else {
            out.Put(e);
            // An escaped escape comes out once. Before any other unit the escape is kept and that
            // unit is handled on the next turn.
            if (n == e) ++i;
        }
    }
}

}  // namespace

void UndoubleQuotesNarrow(char* text) { UndoubleQuotes(text); }

void UndoubleQuotesWide(char16_t* text) { UndoubleQuotes(text); }

int EscapeLikePatternWide(const char16_t* source, char16_t* destination, bool doubleQuotes, bool doubleBackslashes,
                          bool escapeLiteralPercent, bool escapeLiteralUnderscore, bool expandPercentPair,
                          bool expandUnderscorePair, bool expandEscapePair, char16_t escape) {
    return EscapeLikeInto(source, destination, doubleQuotes, doubleBackslashes, escapeLiteralPercent,
                          escapeLiteralUnderscore, expandPercentPair, expandUnderscorePair, expandEscapePair, escape);
}

int EscapeLikePatternNarrow(const char* source, char* destination, bool doubleQuotes, bool doubleBackslashes,
                            bool escapeLiteralPercent, bool escapeLiteralUnderscore, bool expandPercentPair,
                            bool expandUnderscorePair, bool expandEscapePair, char escape) {
    return EscapeLikeInto(source, destination, doubleQuotes, doubleBackslashes, escapeLiteralPercent,
                          escapeLiteralUnderscore, expandPercentPair, expandUnderscorePair, expandEscapePair, escape);
}

char16_t* EscapeLikePatternWideAlloc(const char16_t* text, char16_t escape) { return EscapeLikeAlloc(text, escape); }

char* EscapeLikePatternNarrowAlloc(const char* text, char escape) { return EscapeLikeAlloc(text, escape); }

int TranslateLikeWildcards(const char16_t* source, char16_t* destination, size_t destinationSize,
                           const char16_t* percentText, const char16_t* percentPrefix, const char16_t* percentSuffix,
                           const char16_t* underscoreText, const char16_t* underscorePrefix,
                           const char16_t* underscoreSuffix, char16_t escape) {
    if (!destination || destinationSize == 0) return -1;
    WildcardTexts t{percentText, percentPrefix, percentSuffix, underscoreText, underscorePrefix, underscoreSuffix};
    // One unit is held back for the NUL: a result of 4 units fits a destinationSize of 5 but
    // overflows one of 4.
    Sink<char16_t> sink{destination, destinationSize - 1};
    Translate(source, sink, t, escape);
    // A cut-off result is replaced by an empty text, so the caller gets either the whole
    // translation or -1.
    if (sink.overflow) {
        destination[0] = 0;
        return -1;
    }
    destination[sink.length] = 0;
    return static_cast<int>(sink.length);
}

char16_t* TranslateLikeWildcardsAlloc(const char16_t* source, const char16_t* percentText,
                                      const char16_t* percentPrefix, const char16_t* percentSuffix,
                                      const char16_t* underscoreText, const char16_t* underscorePrefix,
                                      const char16_t* underscoreSuffix, char16_t escape) {
    WildcardTexts t{percentText, percentPrefix, percentSuffix, underscoreText, underscorePrefix, underscoreSuffix};
    Sink<char16_t> count{nullptr, 0};
    Translate(source, count, t, escape);
    // The caller owns this malloc block; a null source gives an empty text, not null.
    auto* result = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * (count.length + 1)));
    if (!result) return nullptr;
    Sink<char16_t> sink{result, count.length};
    Translate(source, sink, t, escape);
    result[sink.length] = 0;
    return result;
}
