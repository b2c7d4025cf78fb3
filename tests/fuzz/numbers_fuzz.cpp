// Number texts: the locale-free decimal readers of option values and
// conversions, the currency reader and writer, and the digit writers. A
// currency read back from its own text is the same amount; an integer read
// back from its digits is the same number. Input: the text.
#include <cmath>
#include <cstring>

#include "core/NumberText.h"
#include "host/HostCurrency.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto fields = tk::fuzz::Fields(data, size, 1);
    const std::u16string text = tk::fuzz::Wide(fields[0]);

    const double real = WideTextToDouble(text.c_str());
    const int64_t integer = WideTextToInt(text.c_str());

    char16_t digits[kInt64TextSize];
    const int n = Int64ToWideText(integer, digits, sizeof digits / sizeof digits[0]);
    TK_FUZZ_CHECK(n > 0 && n < int(kInt64TextSize));
    TK_FUZZ_CHECK(WideTextToInt(digits) == integer);
    char narrow[kInt64TextSize];
    TK_FUZZ_CHECK(UInt64ToNarrowText(uint64_t(integer), narrow, sizeof narrow) > 0);
    // A buffer too small gets an empty text, never more than it holds.
    char16_t small[4] = {u'#', u'#', u'#', u'#'};
    Int64ToWideText(integer, small, 3);
    TK_FUZZ_CHECK(small[3] == u'#');

    stHostCurrency currency{};
    if (ParseCurrencyText(&currency, text.c_str())) {
        char16_t written[kCurrencyTextSize];
        const size_t length = CurrencyToText(written, kCurrencyTextSize, currency);
        TK_FUZZ_CHECK(length > 0 && length < kCurrencyTextSize);
        stHostCurrency again{};
        TK_FUZZ_CHECK(ParseCurrencyText(&again, written) != nullptr);
        TK_FUZZ_CHECK(std::memcmp(again.bytes, currency.bytes, sizeof currency.bytes) == 0);
        CurrencyToDouble(currency);
    }
    stHostCurrency fromReal{};
    if (CurrencyFromDouble(&fromReal, real)) TK_FUZZ_CHECK(std::isfinite(real));
    return 0;
}
