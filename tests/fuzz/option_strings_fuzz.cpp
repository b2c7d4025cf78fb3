// The extended-information option strings of connection descriptions
// through the option locator and the reader that removes what it read.
// Input: the option string, then the key.
#include "core/OptionString.h"
#include "core/TString.h"
#include "tests/fuzz/FuzzInput.h"

// Locates the key first, then uses that answer to judge ExtractOption, which runs on a fresh copy
// of the text, once keeping the option and once removing it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::fuzz::BindHost();
    const auto fields = tk::fuzz::Fields(data, size, 2);
    const std::u16string text = tk::fuzz::Wide(fields[0]);
    const std::u16string key = fields.size() > 1 ? tk::fuzz::Wide(fields[1]) : std::u16string(u"Server Port");

    const CTString options(text.c_str());
    // The bounds use this length rather than text.size(), as the copy ends at the first NUL.
    const int64_t n = options.GetLength();
    int64_t keyPosition = -1, valueStart = -1, valueEnd = -1;
    const bool located = LocateOption(options, key.c_str(), &keyPosition, &valueStart, &valueEnd);
    if (located) {
        TK_FUZZ_CHECK(keyPosition >= 0 && keyPosition + int64_t(key.size()) <= n);
        TK_FUZZ_CHECK(valueStart > keyPosition && valueStart <= n);
        // valueEnd is inclusive, so an empty value ends one before its start: "Server Port=" with
        // start 12 and end 11 passes for n = 12.
        TK_FUZZ_CHECK(valueEnd >= valueStart - 1 && valueEnd < n);
    }

    for (bool remove : {false, true}) {
        CTString rest(text.c_str());
        CTString value(u"left over");
        // Starts as the opposite of the expected answer, so a call that leaves it unset fails the
        // check.
        bool found = !located;
        TK_FUZZ_CHECK(ExtractOption(value, found, rest, key.c_str(), remove) == 1);
        TK_FUZZ_CHECK(found == located);
        TK_FUZZ_CHECK(value.GetLength() <= n);
        if (!found) TK_FUZZ_CHECK(value.IsEmpty());
        if (remove && found) TK_FUZZ_CHECK(rest.GetLength() < n);
        if (!remove || !found) TK_FUZZ_CHECK(rest.GetLength() == n);
    }
    return 0;
}
