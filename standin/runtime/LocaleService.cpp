// The stand-in locale service's operations.
#include "standin/runtime/LocaleService.h"

#include <string>

#include "standin/runtime/CaseFold.h"

namespace standin {

// Compares and case-maps UTF-16 text one code unit at a time, taking no notice of the locale
// argument. Both mappings pass each unit through FoldCase and keep the length, and the code page
// answered is the settable member whatever text is given.
int32_t CStandInLocaleService::GetAnsiTextCodePage(const char*, int32_t) { return mAnsiCodePage; }

int32_t CStandInLocaleService::CompareText(uint32_t, uint32_t flags, const char16_t* first, int32_t firstLength,
                                           const char16_t* second, int32_t secondLength) {
    static const char16_t kEmpty[] = u"";
    // A null text compares as an empty one: its zero length ends it before a unit is read.
    if (first == nullptr) first = kEmpty, firstLength = 0;
    if (second == nullptr) second = kEmpty, secondLength = 0;
    if ((flags & kHostCompareIgnoreCase) != 0) return CompareFolded(first, firstLength, second, secondLength);
    // A negative length means the text ends at its NUL, judged for each side on its own. The end
    // is tested before the units are compared, so "ab" against "abc" answers -1 at i = 2.
    for (int i = 0;; ++i) {
        bool firstEnd = firstLength < 0 ? first[i] == 0 : i >= firstLength;
        bool secondEnd = secondLength < 0 ? second[i] == 0 : i >= secondLength;
        if (firstEnd || secondEnd) return firstEnd == secondEnd ? 0 : (firstEnd ? -1 : 1);
        if (first[i] != second[i]) return first[i] < second[i] ? -1 : 1;
    }
}

int32_t CStandInLocaleService::MapCharacters(uint32_t, char16_t* output, int32_t outputSize, const char16_t* input,
                                             int32_t inputLength) {
    if (input == nullptr || output == nullptr || inputLength < 0 || inputLength > outputSize) return 0;
    for (int32_t i = 0; i < inputLength; ++i) output[i] = FoldCase(input[i]);
    return inputLength;
}

int32_t CStandInLocaleService::MapText(uint32_t, uint32_t, const char16_t* input, int32_t inputLength,
                                       char16_t* output, int32_t outputSize) {
    if (input == nullptr) return 0;
    int32_t count = inputLength;
    // The NUL is part of the mapped text.
    if (count < 0) count = int32_t(std::char_traits<char16_t>::length(input)) + 1;
    // Size 0 asks for the size needed.
    if (outputSize == 0) return count;
    if (output == nullptr || count > outputSize) return 0;
    for (int32_t i = 0; i < count; ++i) output[i] = FoldCase(input[i]);
    return count;
}

}  // namespace standin
