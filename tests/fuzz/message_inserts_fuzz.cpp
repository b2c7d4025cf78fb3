// Message texts in the message-formatting notation (inserts %1 to %99 with
// printf formats between exclamation marks, and the escapes) through the
// message formatter, with typed inserts of every kind: integers, reals
// (NaN, infinities and huge values among them), texts of both widths,
// addresses. Input: the message text, then the inserts as words (a kind
// letter and its value: i-5 u7 r2.5 rnan p4096, or w, n and z for a UTF-16
// text, a narrow text and a null text), then the texts that the text inserts
// take in turn.
#include <vector>

#include "core/TString.h"
#include "host/MessageFormat.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto fields = tk::fuzz::Fields(data, size, 12);
    const std::u16string text = tk::fuzz::Wide(fields[0]);
    const auto words = tk::fuzz::Words(fields.size() > 1 ? fields[1] : std::string());

    std::vector<std::u16string> wideTexts;
    std::vector<std::string> narrowTexts;
    for (size_t i = 2; i < fields.size(); ++i) {
        wideTexts.push_back(tk::fuzz::Wide(fields[i]));
        narrowTexts.push_back(fields[i]);
    }
    std::vector<CMessageInsert> inserts;
    size_t nextText = 0;
    for (size_t i = 0; i < words.size() && inserts.size() < 16; ++i) {
        const std::vector<std::string> value{words[i].substr(1)};
        const bool haveText = nextText < wideTexts.size();
        switch (words[i][0]) {
        case 'i': inserts.emplace_back(static_cast<long long>(tk::fuzz::Number(value, 0))); break;
        case 'u': inserts.emplace_back(static_cast<unsigned long long>(tk::fuzz::Number(value, 0))); break;
        case 'r': inserts.emplace_back(tk::fuzz::Real(value, 0)); break;
        case 'w': inserts.emplace_back(haveText ? wideTexts[nextText++].c_str() : u"w"); break;
        case 'n': inserts.emplace_back(haveText ? narrowTexts[nextText++].c_str() : "n"); break;
        case 'p': inserts.emplace_back(reinterpret_cast<const void*>(uintptr_t(tk::fuzz::Number(value, 0)))); break;
        default: inserts.emplace_back(nullptr); break;
        }
    }

    CTString out(u"left over");
    const int64_t length = FormatMessageFromText(text.c_str(), out, CMessageInsertList(inserts.data(), inserts.size()));
    TK_FUZZ_CHECK(length == out.GetLength());
    return 0;
}
