// Dates and times as texts: the server's temporal texts, the host's compact
// digit texts (UTF-16 and ANSI), the date-time value's digit parsers, its
// "next after every date with this prefix" bounds, and its directive
// formatter. Input: the text, then a format of directives.
#include <cstring>

#include "core/DateTimeValue.h"
#include "core/TString.h"
#include "host/HostDateTime.h"
#include "records/TemporalText.h"
#include "tests/fuzz/FuzzInput.h"

// Runs the input through three groups of readers: free functions, one zeroed stHostDateTime, and
// one CDateTimeValue that is cleared and reused over four passes. Only the field ranges of an
// accepted server text and the length of the formatted text are checked; the other calls have
// their results dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::fuzz::BindHost();
    const auto fields = tk::fuzz::Fields(data, size, 2);
    const std::string& narrow = fields[0];
    const std::u16string wide = tk::fuzz::Wide(narrow);
    const std::u16string format = fields.size() > 1 ? tk::fuzz::Wide(fields[1]) : std::u16string(u"%Y-%m-%d %H:%M:%S");

    for (bool yearForFourDigits : {false, true}) {
        stServerTemporal temporal;
        if (ParseServerTemporalText(narrow.data(), narrow.size(), yearForFourDigits, &temporal)) {
            // Zero passes for month and day, and hours have no upper limit below, so 0 and 31 pass
            // as a day but 32 does not.
            TK_FUZZ_CHECK(temporal.month >= 0 && temporal.month <= 12 && temporal.day >= 0 && temporal.day <= 31);
            TK_FUZZ_CHECK(temporal.minutes >= 0 && temporal.minutes <= 59);
            TK_FUZZ_CHECK(temporal.seconds >= 0 && temporal.seconds <= 59);
            TK_FUZZ_CHECK(temporal.milliseconds >= 0 && temporal.milliseconds <= 999);
            TK_FUZZ_CHECK(temporal.hours >= 0);
        }
    }
    int32_t dateWord = 0, milliseconds = 0;
    ParseCompactDate(wide.data(), wide.size(), &dateWord);
    ParseCompactTime(wide.data(), wide.size(), &milliseconds);
    ParseCompactDateTime(wide.data(), wide.size(), &dateWord, &milliseconds);
    TextToBoolean(narrow.data(), int64_t(narrow.size()));
    WideTextToBoolean(wide.data(), int64_t(wide.size()));

    // The ANSI digit texts of the host's date-time storage.
    const std::string terminated(narrow.c_str());
    // The three parses write to this one object in turn, so the formatters below run on whatever
    // they leave, even after a refused text.
    stHostDateTime stored{};
    stored.ParseDigits(terminated.c_str());
    stored.ParseDate(terminated.c_str());
    stored.ParseTime(terminated.c_str());
    char16_t digits[32];
    // The size goes in as UTF-16 units, not bytes: 64 / 2 = 32. FormatTimeAnsi gets no size, so
    // its whole output has to fit the 16 bytes.
    stored.FormatDateWide(digits, sizeof digits / sizeof digits[0]);
    stored.FormatTimeWide(digits, sizeof digits / sizeof digits[0]);
    char ansi[16];
    stored.FormatTimeAnsi(ansi);
    // Positions are not matched to the text's length: in "2024", 4 is the terminator and 8 lies
    // beyond it.
    for (int position : {0, 4, 8}) {
        ParseAnsiDigits(terminated.c_str(), position, 3, true);
        ParseWideDigits(wide.c_str(), position, 4, false);
    }

    CDateTimeValue value;
    CTString out;
    for (int pass = 0; pass < 4; ++pass) {
        value.Clear();
        const int parsed = pass == 0   ? value.ParseDate(wide.c_str())
                           : pass == 1 ? value.ParseTime(wide.c_str())
                           : pass == 2 ? value.ParseNextDatePrefix(wide.c_str())
                                       : value.ParseNextTimePrefix(wide.c_str());
        // Zero means the text was refused, so only parsed values reach the formatters and
        // conversions.
        if (!parsed) continue;
        value.FormatDateTime(out);
        value.FormatWith(format.c_str(), out);
        TK_FUZZ_CHECK(out.GetLength() < int64_t(CDateTimeValue::kFormatBufferSize));
        platform::SYSTEMTIME system;
        value.ToSystemTime(system);
        stHostDateTime host{};
        value.StoreIntoHostDateTime(host);
    }
    CDateTimeValue::DaysInMonthOfText(wide.c_str());
    return 0;
}
