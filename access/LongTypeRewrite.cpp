// The long-type rewrite of a refused CREATE TABLE (access/LongTypeRewrite.h).
#include "access/LongTypeRewrite.h"

#include <string>

namespace {

// Units from 0x80 up count as part of a word, so a type name that directly follows a non-ASCII
// letter is not matched.
bool IsWordUnit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

}  // namespace

int32_t WidenLongTextTypes(const char16_t* text, const char16_t* typeName, int32_t limit, const char16_t* longName,
                           CTString& out) {
    std::u16string result;
    const size_t length = WideLength(text);
    const size_t nameLength = WideLength(typeName);
    int32_t replaced = 0;
    char16_t quote = 0;
    size_t i = 0;
    while (i < length) {
        const char16_t c = text[i];
        if (quote) {
            result.push_back(c);
            ++i;
            // A doubled quote stays inside the quoted part.
            if (c == quote) {
                if (i < length && text[i] == quote) {
                    result.push_back(text[i]);
                    ++i;
                } else {
                    quote = 0;
                }
            } else if (c == u'\\' && quote != u'`' && i < length) {
                // The unit after a backslash is copied unexamined, so \' does not end the text;
                // within backquotes a backslash is an ordinary character.
                result.push_back(text[i]);
                ++i;
            }
            continue;
        }
        if (c == u'`' || c == u'\'' || c == u'"') {
            quote = c;
            result.push_back(c);
            ++i;
            continue;
        }
        // The strict bound keeps the index of the parenthesis inside the text. The comparison is
        // exact, letter case included.
        if (nameLength && i + nameLength < length && (i == 0 || !IsWordUnit(text[i - 1])) &&
            std::char_traits<char16_t>::compare(text + i, typeName, nameLength) == 0 && text[i + nameLength] == u'(') {
            size_t j = i + nameLength + 1;
            int64_t number = 0;
            const size_t digitsStart = j;
            while (j < length && text[j] >= u'0' && text[j] <= u'9') {
                // Accumulation stops once the number passes INT32_MAX: further digits cannot
                // overflow it, and it still exceeds any limit.
                if (number <= INT32_MAX) number = number * 10 + (text[j] - u'0');
                ++j;
            }
            // With limit 255, VARCHAR(300) is replaced and VARCHAR(255) is kept. Without digits or
            // an immediate closing parenthesis, the text is copied unchanged.
            if (j > digitsStart && j < length && text[j] == u')' && number > limit) {
                result.append(longName ? longName : u"");
                i = j + 1;
                ++replaced;
                continue;
            }
        }
        result.push_back(c);
        ++i;
    }
    // Assigned only after the last read of the input, which may therefore point into this string's
    // own buffer.
    out = result.c_str();
    return replaced;
}
