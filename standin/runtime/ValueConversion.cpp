// The stand-in runtime's value conversions: decoding and encoding host value
// storage, and the exports "nConversionDepassementExt" (mode 3 converts a
// storage between types, mode 1 parses a UTF-16 text, given as type 110, into
// a storage), "FinConversion" (frees what a conversion left in its target)
// and "TkValueControl" (the tests' switches). Host strings made here come from
// the runtime's own string allocator.
#include "standin/runtime/ValueConversion.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "host/interfaces/HostStringAllocator.h"
#include "platform/CodePage.h"
#include "standin/runtime/RuntimeControl.h"
#include "standin/runtime/RuntimeExport.h"

// Converts a value between host storage layouts in two steps: DecodeHostStorage reads the source
// into a neutral stRuntimeValue, and EncodeHostStorage writes that value in the target type's
// layout. A text bound for a number type first tries ParseNumberText, which skips the neutral
// value; when that answers false, nothing has been stored and the two steps run. A status from 100
// up ends the conversion without writing the target, while kOverflow comes with a stored, limited
// result. Strings, C texts and decimals left in a target belong to the caller until FinConversion.
// The decimal separator and the fast-path switch are process-wide.
TK_RUNTIME_EXPORT const standin::stRuntimeControl* TkRuntimeControl();

namespace standin {

namespace {

// Type codes (the host's; the same numbers as the driver's HOSTTYPE_ names).
enum : uint32_t {
    kEmpty = 0, kBoolean = 1, kUInt8 = 2, kUInt16 = 3, kUInt32 = 4, kUInt64 = 5, kInt8 = 6, kInt16 = 7,
    kInt32 = 8, kInt64 = 9, kCurrency = 10, kFloat = 11, kDouble = 12, kNumeric = 13, kUInt64Unchecked = 14,
    kInt64Alias = 15, kString = 16, kAnsiChar = 17, kAnsiCString = 18, kAnsiString = 19, kDateText = 24,
    kTimeText = 25, kDateTime = 26, kDuration = 27, kBinary = 28, kWideChar = 81, kWideCString = 110,
    kAnsiDateText = 128, kAnsiTimeText = 129,
};

// The numeric order matters: Worse keeps the larger code, and callers test `>= 100` to tell an
// error, with nothing stored, from kOverflow, where a value is still stored.
enum : int32_t {
    kOk = 0, kOverflow = 1, kNoMemory = 100, kInvalidText = 101, kOutOfRange = 104, kUnsupported = 105,
    kEmptySource = 107,
};

// Both directions of ANSI conversion in this file use this page, not the settable one of the
// locale service.
constexpr int kAnsiCodePage = 1252;

std::atomic<int32_t> gDecimalComma{0};

using Kind = stRuntimeValue::Kind;

// Merges the statuses of two steps, so a kOverflow from reading a value survives a kOk from
// storing it.
int32_t Worse(int32_t a, int32_t b) { return a > b ? a : b; }

// Copies bytes instead of dereferencing a cast pointer, so the storage needs no alignment. T must
// be trivially copyable.
template <class T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Writes exactly sizeof(T) bytes, so callers cast to the width of the target type first.
template <class T>
void Store(void* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

// Host strings of the runtime's allocator.
IHostStringAllocator* Allocator() { return TkRuntimeControl()->stringAllocator(); }

// `n` counts bytes, not characters, and becomes the header's length without the NUL. The new
// string starts with one reference, which passes to the caller. Null stands for a text that is too
// long as well as for a failed allocation; callers report both as kNoMemory.
void* NewHostString(const void* bytes, size_t n, bool terminate) {
    if (n > kHostStringMaxCount) return nullptr;
    void* text = nullptr;
    if (Allocator()->Allocate(&text, uint32_t(n), uint32_t(n)) != 0 || !text) return nullptr;
    if (n) std::memcpy(text, bytes, n);
    HostStringHeaderOf(text)->length = uint32_t(n);
    // This NUL lies beyond the capacity asked for, in the two spare bytes the allocator adds to
    // its blocks.
    if (terminate) std::memset(static_cast<char*>(text) + n, 0, 2);
    return text;
}

void ReleaseHostString(void* text) {
    if (!text) return;
    // The reference count is reached by a fixed offset of 12 bytes before the text, so a change to
    // the header's layout must be matched here.
    auto* count = reinterpret_cast<int32_t*>(static_cast<char*>(text) - 12);
    // The subtraction answers the new count, so just the caller that brings it to 0 frees the
    // block.
    if (__atomic_sub_fetch(count, 1, __ATOMIC_ACQ_REL) == 0) Allocator()->Free(text);
}

// The length is in bytes: readers of wide strings halve it. A null string has length 0.
uint32_t HostStringLength(const void* text) {
    return text ? HostStringHeaderOf(const_cast<void*>(text))->length : 0;
}

std::u16string AnsiToWide(const char* text, size_t n) {
    if (!text || n == 0) return {};
    // The first call, without a buffer, asks for the size and the second fills the text. A size of
    // 0 or less gives an empty text, not an error.
    int units = platform::MultiByteToWide(kAnsiCodePage, 0, text, int(n), nullptr, 0);
    std::u16string out(size_t(units > 0 ? units : 0), u'\0');
    if (units > 0) platform::MultiByteToWide(kAnsiCodePage, 0, text, int(n), out.data(), units);
    return out;
}

std::string WideToAnsi(const std::u16string& text) {
    if (text.empty()) return {};
    // Asks for the size first and then converts, as AnsiToWide does; a failure likewise gives an
    // empty text.
    int bytes = platform::WideToMultiByte(kAnsiCodePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                          nullptr);
    std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        platform::WideToMultiByte(kAnsiCodePage, 0, text.data(), int(text.size()), out.data(), bytes, nullptr,
                                  nullptr);
    return out;
}

std::u16string Int128ToText(__int128 v) {
    const bool negative = v < 0;
    stUInt256 m;
    // The negation is done in unsigned arithmetic, because the lowest value, -2^127, has no
    // positive signed counterpart. Its 39 digits and the sign fit in the 48 characters below.
    m.SetLow128(negative ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v);
    char text[48];
    int n = 0;
    if (negative) text[n++] = '-';
    const int digits = MagnitudeDigits(m, text + n);
    // MagnitudeDigits writes nothing for zero, so the single digit is added here.
    if (digits == 0) text[n++] = '0';
    n += digits;
    return std::u16string(text, text + n);
}

std::u16string RealToText(double d, bool single) {
    char buffer[64];
    // Without a format, to_chars gives the shortest text that reads back as the same number. A
    // value that came from a float must be printed as one: 0.1f gives "0.1", but widened to double
    // it would give "0.10000000149011612".
    auto r = single ? std::to_chars(buffer, buffer + sizeof buffer, float(d))
                    : std::to_chars(buffer, buffer + sizeof buffer, d);
    std::u16string s(buffer, r.ptr);
    for (char16_t& c : s)
        if (c == u'.') c = RuntimeDecimalSeparator();
    return s;
}

std::u16string Trim(const std::u16string& t) {
    size_t b = 0, e = t.size();
    while (b < e && (t[b] == u' ' || t[b] == u'\t')) ++b;
    while (e > b && (t[e - 1] == u' ' || t[e - 1] == u'\t')) --e;
    return t.substr(b, e - b);
}

// A whole text read as a double; 101 when it is not a number.
template <class CharT>
int32_t ParseReal(const CharT* text, size_t length, double* out) {
    size_t b = 0, e = length;
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    char small[128];
    std::string large;
    char* narrow = small;
    // Texts of up to 128 characters after trimming are rewritten on the stack; longer ones need
    // the heap.
    if (e - b > sizeof small) {
        large.resize(e - b);
        narrow = large.data();
    }
    const char16_t separator = RuntimeDecimalSeparator();
    size_t n = 0;
    for (size_t i = b; i < e; ++i) {
        const uint32_t c = uint32_t(std::make_unsigned_t<CharT>(text[i]));
        // from_chars knows only '.', so the runtime's separator is rewritten to it. Under a
        // decimal comma "1,5" becomes "1.5", while "1.5" itself is refused.
        if (c == separator) narrow[n++] = '.';
        else if (c == '.' || c > 127) return kInvalidText;  // '.' is no separator under a decimal comma
        else narrow[n++] = char(c);
    }
    const char* first = narrow;
    const char* last = narrow + n;
    // from_chars accepts a leading minus but no plus.
    if (first != last && *first == '+') ++first;
    if (first == last) return kInvalidText;
    auto r = std::from_chars(first, last, *out);
    if (r.ec == std::errc::result_out_of_range) {
        *out = (narrow[0] == '-') ? -HUGE_VAL : HUGE_VAL;
        return kOverflow;
    }
    // The whole text must be used up: "12x" parses as 12 but stops before the end and is refused.
    if (r.ec != std::errc() || r.ptr != last) return kInvalidText;
    return kOk;
}

int32_t ParseReal(const std::u16string& text, double* out) { return ParseReal(text.data(), text.size(), out); }

template <class CharT>
int32_t ParseDecimal(const CharT* text, size_t length, CStandInDecimal* out) {
    const char16_t separator = RuntimeDecimalSeparator();
    // Matches ParseReal: under a decimal comma a text with a dot is refused rather than read with
    // another meaning.
    if (separator != u'.' && std::find(text, text + length, CharT('.')) != text + length) return kInvalidText;
    return out->ParseText(text, length, separator);
}

int32_t ParseDecimal(const std::u16string& text, CStandInDecimal* out) {
    return ParseDecimal(text.data(), text.size(), out);
}

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 0 for an impossible month makes DateOf refuse it, since no day from 1 up is within the
    // limit.
    if (month < 1 || month > 12) return 0;
    if (month != 2) return days[month - 1];
    // The century exception applies from 1583 on; before that, every fourth year is leap. So 1500
    // has a 29 February and 1900 has none.
    bool leap = year % 4 == 0 && (year < 1583 || year % 100 != 0 || year % 400 == 0);
    return leap ? 29 : 28;
}

// The digits of a date or time text, separators dropped; 101 on any other
// character.
int32_t DigitsOf(const std::u16string& text, std::string* digits) {
    // Appends to `digits`, so callers pass an empty string. Separators are dropped wherever they
    // stand and fields are not padded: "2024-03-05" gives "20240305", but "2024-3-5" leaves just
    // six digits, too few for a date.
    for (char16_t c : Trim(text)) {
        if (c >= u'0' && c <= u'9') digits->push_back(char(c));
        else if (c == u'-' || c == u':' || c == u'.' || c == u'/' || c == u' ' || c == u'T') continue;
        else return kInvalidText;
    }
    return kOk;
}

// Positions past the end count as 0 on the right, so a short text such as "0930" reads as 09:30
// with 0 seconds. The string must hold digits alone, as DigitsOf leaves it.
int Number(const std::string& d, size_t at, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (at + i < d.size() ? d[at + i] - '0' : 0);
    return v;
}

// Reads HHMMSS and a fraction from position `at`. The fraction is scaled by its digit count and
// cut after three: "1230455" is 12:30:45 and 500 ms, which gives 45045500. `ms` is left alone when
// a field is out of range.
int32_t MillisecondsOf(const std::string& d, size_t at, int32_t* ms) {
    int h = Number(d, at, 2), m = Number(d, at + 2, 2), s = Number(d, at + 4, 2);
    size_t fractionDigits = d.size() > at + 6 ? d.size() - at - 6 : 0;
    int f = Number(d, at + 6, 3);
    if (fractionDigits == 1) f = Number(d, at + 6, 1) * 100;
    if (fractionDigits == 2) f = Number(d, at + 6, 2) * 10;
    if (h > 23 || m > 59 || s > 59) return kOutOfRange;
    *ms = ((h * 60 + m) * 60 + s) * 1000 + f;
    return kOk;
}

// Packs a date as year * 65536 + month * 256 + day, so 2024-03-05 becomes 132645637 and packed
// dates compare in calendar order. Eight zeros are the empty date, stored as 0, and must be let
// through before the range check would refuse them.
int32_t DateOf(const std::string& d, int32_t* date) {
    int y = Number(d, 0, 4), mo = Number(d, 4, 2), day = Number(d, 6, 2);
    if (y == 0 && mo == 0 && day == 0) {
        *date = 0;
        return kOk;
    }
    if (y < 1 || y > 9999 || day < 1 || day > DaysInMonth(y, mo)) return kOutOfRange;
    *date = y * 65536 + mo * 256 + day;
    return kOk;
}

// A text as a date-time: "YYYYMMDD[HHMMSS[mmm]]" with or without separators,
// or a time alone when it comes from a time type.
int32_t ParseDateTime(const stRuntimeValue& v, int32_t* date, int32_t* ms) {
    std::string d;
    int32_t s = DigitsOf(v.text, &d);
    if (s != kOk) return s;
    *date = 0;
    *ms = 0;
    // A blank text is an empty date-time, not an error: both parts stay 0.
    if (d.empty()) return kOk;
    // The source type decides here, because the digits alone can't tell a time with milliseconds
    // from a date.
    if (v.sourceType == kTimeText || v.sourceType == kAnsiTimeText) return MillisecondsOf(d, 0, ms);
    if (d.size() < 8) return kInvalidText;
    s = DateOf(d, date);
    if (s != kOk) return s;
    // The time starts at the ninth digit and may be cut short: "2024030512" is noon, as the
    // missing minutes and seconds read as 0.
    return d.size() > 8 ? MillisecondsOf(d, 8, ms) : kOk;
}

std::u16string DateDigits(int32_t date) {
    if (date == 0) return {};
    char b[16];
    // Unpacks what DateOf packs. The copy below takes exactly eight characters, which relies on a
    // year of at most four digits.
    std::snprintf(b, sizeof b, "%04d%02d%02d", (date >> 16) & 0xFFFF, (date >> 8) & 0xFF, date & 0xFF);
    return std::u16string(b, b + 8);
}

std::u16string TimeDigits(int32_t ms) {
    char b[16];
    // Splits the milliseconds since midnight into HHMMSSmmm: 45045500 gives "123045500".
    int h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    std::snprintf(b, sizeof b, "%02d%02d%02d%03d", h % 100, m, s, f);
    return std::u16string(b, b + 9);
}

// Reals, decimals and texts are rounded to a whole number, and the result may exceed the target
// type: limiting it is left to StoreInteger. Bytes and date-times have no integer reading.
int32_t ValueAsInteger(const stRuntimeValue& v, __int128* out) {
    switch (v.kind) {
    case Kind::Integer: *out = v.integer; return kOk;
    case Kind::Real: {
        if (std::isnan(v.real)) return kUnsupported;
        double r = std::round(v.real);
        // The bound lies just below 2^127, about 1.7014e38, so the cast further down can't
        // overflow. Larger values are pinned to the widest magnitude, which StoreInteger then
        // limits to the target's range.
        if (r >= 1.7e38) { *out = (__int128)(((unsigned __int128)1 << 127) - 1); return kOverflow; }
        if (r <= -1.7e38) { *out = -(__int128)(((unsigned __int128)1 << 127) - 1); return kOverflow; }
        *out = (__int128)r;
        return kOk;
    }
    case Kind::Decimal: return v.decimal.GetUnits(out, 0);
    case Kind::Text: {
        CStandInDecimal d;
        int32_t s = ParseDecimal(v.text, &d);
        // A parse error leaves `out` unset. A mere kOverflow goes on, and is merged with the
        // status of the rounding.
        if (s >= 100) return s;
        return Worse(s, d.GetUnits(out, 0));
    }
    case Kind::Empty: return kEmptySource;
    default: return kUnsupported;
    }
}

int32_t ValueAsReal(const stRuntimeValue& v, double* out) {
    switch (v.kind) {
    case Kind::Integer: *out = double(v.integer); return kOk;
    case Kind::Real: *out = v.real; return kOk;
    // The cast is needed because GetDouble is not a const method.
    case Kind::Decimal: *out = const_cast<CStandInDecimal&>(v.decimal).GetDouble(); return kOk;
    case Kind::Text: return ParseReal(v.text, out);
    case Kind::Empty: return kEmptySource;
    default: return kUnsupported;
    }
}

std::u16string ValueAsText(const stRuntimeValue& v) {
    switch (v.kind) {
    case Kind::Integer: return Int128ToText(v.integer);
    case Kind::Real: return RealToText(v.real, v.single);
    case Kind::Decimal: {
        std::u16string t = v.decimal.ToText(RuntimeDecimalSeparator());
        // Zeros are dropped only behind a separator; without that test "100" would shrink to "1".
        // With it, "12.500000" becomes "12.5" and "12.000000" becomes "12".
        if (v.trimZeros && t.find(RuntimeDecimalSeparator()) != std::u16string::npos) {
            while (t.back() == u'0') t.pop_back();
            if (t.back() == RuntimeDecimalSeparator()) t.pop_back();
        }
        return t;
    }
    case Kind::Text: return v.text;
    case Kind::Bytes: return AnsiToWide(v.bytes.data(), v.bytes.size());
    case Kind::DateTime:
        // The empty date-time gives an empty text. A time without a date keeps eight zeros in
        // front, so the time still starts at the ninth digit, where ParseDateTime looks for it.
        if (v.date == 0 && v.milliseconds == 0) return {};
        return (v.date ? DateDigits(v.date) : u"00000000") + TimeDigits(v.milliseconds);
    default: return {};
    }
}

// Limits the value to the target's range and raises `status` to kOverflow when that changed it:
// 300 into kUInt8 stores 255, and -5 stores 0. The `default` case writes eight bytes, so callers
// must pass integer types alone.
int32_t StoreInteger(__int128 i, uint32_t type, void* target, int32_t status) {
    auto clamp = [&](__int128 lo, __int128 hi) {
        if (i < lo) { i = lo; status = Worse(status, kOverflow); }
        if (i > hi) { i = hi; status = Worse(status, kOverflow); }
    };
    switch (type) {
    // A boolean takes four bytes; any nonzero value becomes 1 and is no overflow.
    case kBoolean: Store(target, int32_t(i != 0)); return status;
    case kUInt8: clamp(0, UINT8_MAX); Store(target, uint8_t(i)); return status;
    case kUInt16: clamp(0, UINT16_MAX); Store(target, uint16_t(i)); return status;
    case kUInt32: clamp(0, UINT32_MAX); Store(target, uint32_t(i)); return status;
    case kUInt64: case kUInt64Unchecked: clamp(0, UINT64_MAX); Store(target, uint64_t(i)); return status;
    case kInt8: clamp(INT8_MIN, INT8_MAX); Store(target, int8_t(i)); return status;
    case kInt16: clamp(INT16_MIN, INT16_MAX); Store(target, int16_t(i)); return status;
    case kInt32: clamp(INT32_MIN, INT32_MAX); Store(target, int32_t(i)); return status;
    default: clamp(INT64_MIN, INT64_MAX); Store(target, int64_t(i)); return status;
    }
}

int32_t StoreReal(double d, uint32_t type, void* target, int32_t status) {
    if (type == kDouble) {
        Store(target, d);
        return status;
    }
    // Only finite values are limited; infinities and NaN pass into the float as they are.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        d = d < 0 ? -FLT_MAX : FLT_MAX;
        status = Worse(status, kOverflow);
    }
    Store(target, float(d));
    return status;
}

// Must list the same types as the integer cases of EncodeHostStorage, since StoreInteger treats a
// type it doesn't name as 64 bits wide.
bool IsIntegerType(uint32_t type) {
    switch (type) {
    case kBoolean: case kUInt8: case kUInt16: case kUInt32: case kUInt64: case kUInt64Unchecked:
    case kInt8: case kInt16: case kInt32: case kInt64: case kInt64Alias: case kDuration: return true;
    default: return false;
    }
}

// A plain decimal text as an integer: blanks, a sign, at most 35 integer
// digits, the separator and at most 30 fraction digits, blanks; rounded half
// away from zero on the first fraction digit, as the decimal road (65 digits,
// 30 places, then rounded to 0 places) gives it. False for any other text:
// exponents, more digits, other characters or no digit at all go the
// decimal road.
template <class CharT>
bool PlainTextToInteger(const CharT* text, size_t length, __int128* out) {
    size_t i = 0, n = length;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    while (i < n && text[i] == '0' && i + 1 < n && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
    // Leading zeros were skipped above, keeping the last one of a run, so they don't count towards
    // the 35 digits.
    const size_t digitsStart = i;
    uint64_t high = 0, low = 0;  // the integer digits as high * 10^18 + low
    int lowDigits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Numbers of 35 digits stay below 10^35, well within a signed 128-bit integer, so neither
        // the rounding nor the sign can overflow.
        if (i - digitsStart == 35) return false;
        // `low` is moved to `high` when it holds 18 digits, which happens at most once within 35
        // digits. Both parts stay in 64 bits, and the single 128-bit multiplication is left for
        // the end.
        if (lowDigits == 18) {
            high = high * 1000000000000000000ull + low;
            low = 0;
            lowDigits = 0;
        }
        low = low * 10 + uint64_t(text[i] - '0');
        ++lowDigits;
    }
    size_t digits = i - digitsStart;
    bool roundUp = false;
    if (i < n && char16_t(text[i]) == RuntimeDecimalSeparator()) {
        const size_t fractionStart = ++i;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            if (i - fractionStart == 30) return false;
        // The first fraction digit alone decides, and it acts on the magnitude before the sign is
        // applied: "2.5" gives 3, "-2.5" gives -3 and "2.49" gives 2.
        if (i > fractionStart) roundUp = text[fractionStart] >= '5';
        digits += i - fractionStart;
    }
    // A fraction without integer digits is enough, so ".5" gives 1, but a lone sign or separator
    // is not. Anything left unread sends the text to the general road.
    if (digits == 0 || i != n) return false;
    unsigned __int128 u = high;
    static constexpr uint64_t kPower[19] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                            1000000000, 10000000000, 100000000000, 1000000000000,
                                            10000000000000, 100000000000000, 1000000000000000,
                                            10000000000000000, 100000000000000000, 1000000000000000000};
    // `low` may hold fewer than 18 digits, so `high` is shifted by just as many as it has. For
    // "12345678901234567890" `high` is 123456789012345678, `low` is 90 and the power is 100.
    u = u * kPower[lowDigits] + low + (roundUp ? 1 : 0);
    *out = negative ? -__int128(u) : __int128(u);
    return true;
}

template <class CharT>
bool IsAscii(const CharT* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (uint32_t(std::make_unsigned_t<CharT>(text[i])) > 127) return false;
    return true;
}

// The fast road of a text parsed into a number type: without the neutral
// value and its copies of the text, and for plain texts into integer types
// without the decimal. False, with nothing stored, for the types it does not
// take and the texts it leaves to the general road.
template <class CharT>
bool ParseNumberText(const CharT* text, size_t length, uint32_t type, void* target, int32_t* status) {
    // With the fast paths switched off the caller takes the general road, which lets tests compare
    // the two.
    if (!text || !NumberFastPaths()) return false;
    if (IsIntegerType(type)) {
        __int128 i = 0;
        // A text that is not plain may still be valid, such as one with an exponent, so this is no
        // error yet.
        if (!PlainTextToInteger(text, length, &i)) return false;
        *status = StoreInteger(i, type, target, kOk);
        return true;
    }
    if (type == kFloat || type == kDouble) {
        // Unlike the integer case, the answer for a real is final: true is returned for an invalid
        // text too, with the error in `status` and the target untouched.
        double d = 0;
        int32_t s = ParseReal(text, length, &d);
        *status = s >= 100 ? s : StoreReal(d, type, target, s);
        return true;
    }
    if (type == kNumeric) {
        IHostNumeric* n = RuntimeValueProxy()->NewNumeric(0);
        if (!n) {
            *status = kNoMemory;
            return true;
        }
        // The cast relies on the runtime's proxy making CStandInDecimal objects.
        int32_t s = ParseDecimal(text, length, static_cast<CStandInDecimal*>(n));
        // On an error the new decimal is deleted and the target never sees it. Otherwise its
        // pointer goes into the target, and the caller owns it until FinConversion.
        if (s >= 100) {
            RuntimeValueProxy()->DeleteNumeric(n);
        } else {
            Store(target, n);
        }
        *status = s;
        return true;
    }
    return false;
}

int32_t StoreCurrency(const stRuntimeValue& v, void* target) {
    __int128 units = 0;
    int32_t s;
    switch (v.kind) {
    case Kind::Integer:
        units = v.integer;
        // Below 2^100 the multiplication by 10^6 stays around 1.27 * 10^36 and fits. A larger
        // value is left unscaled, but it is still far beyond 2^79, so the limits below pin it to
        // the right end.
        s = (units > (__int128(1) << 100) || units < -(__int128(1) << 100)) ? kOverflow : kOk;
        if (s == kOk) units *= 1000000;
        break;
    default: {
        // Reals too go through the decimal, rounded to 6 places from their
        // exact binary value.
        CStandInDecimal d;
        if (v.kind == Kind::Real) {
            if (!std::isfinite(v.real)) return kUnsupported;
            d.SetPrecisionScale(kHostNumericMaxPrecision, 6);
        }
        s = ValueAsDecimal(v, &d);
        if (s >= 100) return s;
        // The storage counts millionths: 12.5 becomes 12500000 units.
        s = Worse(s, d.GetUnits(&units, 6));
    }
    }
    // The range of a signed 80-bit integer, the ten bytes copied below.
    __int128 max = (__int128(1) << 79) - 1, min = -(__int128(1) << 79);
    if (units > max) units = max, s = Worse(s, kOverflow);
    if (units < min) units = min, s = Worse(s, kOverflow);
    std::memcpy(target, &units, 10);  // little-endian: the low 80 bits
    return s;
}

int32_t StoreText(const std::u16string& text, uint32_t type, void* target) {
    switch (type) {
    case kString: {
        // The size is passed in bytes, two for each UTF-16 unit.
        void* s = NewHostString(text.data(), text.size() * 2, true);
        if (!s) return kNoMemory;
        Store(target, s);
        return kOk;
    }
    case kAnsiString: {
        std::string a = WideToAnsi(text);
        void* s = NewHostString(a.data(), a.size(), true);
        if (!s) return kNoMemory;
        Store(target, s);
        return kOk;
    }
    case kWideCString: {
        // C texts come from malloc, not from the string allocator, because FinConversion gives
        // them to std::free.
        auto* p = static_cast<char16_t*>(std::malloc((text.size() + 1) * 2));
        if (!p) return kNoMemory;
        std::memcpy(p, text.data(), text.size() * 2);
        p[text.size()] = 0;
        Store(target, p);
        return kOk;
    }
    case kAnsiCString: {
        std::string a = WideToAnsi(text);
        auto* p = static_cast<char*>(std::malloc(a.size() + 1));
        if (!p) return kNoMemory;
        // The extra byte is the NUL that std::string keeps behind its text.
        std::memcpy(p, a.data(), a.size() + 1);
        Store(target, p);
        return kOk;
    }
    case kAnsiChar: {
        // Just the first UTF-16 unit is converted. The target gets two bytes, the character and a
        // NUL, and an empty text stores two zeros.
        std::string a = WideToAnsi(text.substr(0, 1));
        uint8_t c[2] = {uint8_t(a.empty() ? 0 : a[0]), 0};
        std::memcpy(target, c, 2);
        return kOk;
    }
    case kWideChar: {
        // Four bytes are written: the first unit and a NUL unit behind it.
        char16_t c[2] = {text.empty() ? u'\0' : text[0], 0};
        std::memcpy(target, c, 4);
        return kOk;
    }
    default: return kUnsupported;
    }
}

// Writes count + 1 characters whatever the number of digits, so a short or empty text is filled up
// with NULs and always terminated. `count` must be at most 9 to fit the buffer.
template <class CharT>
void StoreDigits(const std::u16string& digits, size_t count, void* target) {
    CharT out[10] = {};
    for (size_t i = 0; i < count && i < digits.size(); ++i) out[i] = CharT(digits[i]);
    std::memcpy(target, out, (count + 1) * sizeof(CharT));
}

int32_t StoreDateTimeDigits(const stRuntimeValue& v, uint32_t type, void* target) {
    bool time = type == kTimeText || type == kAnsiTimeText;
    std::u16string digits;
    if (v.kind == Kind::DateTime) {
        digits = time ? TimeDigits(v.milliseconds) : DateDigits(v.date);
    } else if (v.kind == Kind::Text) {
        int32_t date = 0, ms = 0;
        std::string d;
        // Run here for the number of digits, which tells a time alone (up to nine digits) from a
        // date with a time; ParseDateTime collects them again for itself.
        int32_t s = DigitsOf(v.text, &d);
        if (s != kOk) return s;
        // A short text read into a time is a time of day alone.
        s = time && d.size() <= 9 ? MillisecondsOf(d, 0, &ms) : ParseDateTime(v, &date, &ms);
        if (s != kOk) return s;
        bool empty = Trim(v.text).empty();
        // A blank text gives an empty date but midnight, "000000000", as a time.
        digits = time ? TimeDigits(ms) : (empty ? u"" : DateDigits(date));
    } else {
        return v.kind == Kind::Empty ? kEmptySource : kUnsupported;
    }
    // The target needs room for the NUL as well: 9 or 10 characters, of two bytes each in the wide
    // types.
    switch (type) {
    case kDateText: StoreDigits<char16_t>(digits, 8, target); break;
    case kTimeText: StoreDigits<char16_t>(digits, 9, target); break;
    case kAnsiDateText: StoreDigits<char>(digits, 8, target); break;
    default: StoreDigits<char>(digits, 9, target); break;
    }
    return kOk;
}

}  // namespace

// Reads the switch anew at each call, so a change affects the next conversion without further
// steps.
char16_t RuntimeDecimalSeparator() { return gDecimalComma.load() ? u',' : u'.'; }

int32_t ValueAsDecimal(const stRuntimeValue& v, CStandInDecimal* out) {
    switch (v.kind) {
    case Kind::Integer: return out->SetUnits(v.integer, 0);
    case Kind::Real: return out->SetFromDouble(v.real);
    case Kind::Decimal: return out->Assign(&v.decimal);
    case Kind::Text: return ParseDecimal(v.text, out);
    case Kind::Empty: return kEmptySource;
    default: return kUnsupported;
    }
}

// `out` must be a fresh value: `single` and `trimZeros` are set to true where they apply but never
// reset. Only the fields that belong to the chosen kind are filled. Null string pointers read as
// empty texts, while a null decimal is kEmptySource and stops the conversion.
int32_t DecodeHostStorage(const void* storage, uint32_t type, stRuntimeValue* out) {
    const uint8_t* p = static_cast<const uint8_t*>(storage);
    out->sourceType = type;
    auto integer = [&](__int128 v) {
        out->kind = Kind::Integer;
        out->integer = v;
        return kOk;
    };
    auto text = [&](std::u16string t) {
        out->kind = Kind::Text;
        out->text = std::move(t);
        return kOk;
    };
    switch (type) {
    case kEmpty: out->kind = Kind::Empty; return kOk;
    case kBoolean: return integer(Load<int32_t>(p) != 0);
    case kUInt8: return integer(Load<uint8_t>(p));
    case kUInt16: return integer(Load<uint16_t>(p));
    case kUInt32: return integer(Load<uint32_t>(p));
    case kUInt64: case kUInt64Unchecked: return integer(Load<uint64_t>(p));
    case kInt8: return integer(Load<int8_t>(p));
    case kInt16: return integer(Load<int16_t>(p));
    case kInt32: return integer(Load<int32_t>(p));
    case kInt64: case kInt64Alias: case kDuration: return integer(Load<int64_t>(p));
    case kFloat: out->kind = Kind::Real; out->real = Load<float>(p); out->single = true; return kOk;
    case kDouble: out->kind = Kind::Real; out->real = Load<double>(p); return kOk;
    case kCurrency: {
        unsigned __int128 u = 0;
        std::memcpy(&u, p, 10);
        // Bit 79 is the sign and is spread over the upper 48 bits. Ten bytes of 0xFF thus become
        // -1 unit, which is -0.000001.
        if (p[9] & 0x80) u |= ~(unsigned __int128)0 << 80;
        out->kind = Kind::Decimal;
        // Makes ValueAsText drop the zeros that the fixed six places would leave.
        out->trimZeros = true;
        out->decimal.SetPrecisionScale(kHostNumericMaxPrecision, 6);
        return out->decimal.SetUnits((__int128)u, 6);
    }
    case kNumeric: {
        auto* n = Load<IHostNumeric*>(p);
        if (!n) return kEmptySource;
        out->kind = Kind::Decimal;
        return out->decimal.Assign(n);
    }
    case kString: {
        auto* t = Load<const char16_t*>(p);
        // The header's length is used instead of a search for a NUL, so NULs inside the string are
        // kept.
        return text(t ? std::u16string(t, HostStringLength(t) / 2) : std::u16string());
    }
    case kAnsiString: {
        auto* t = Load<const char*>(p);
        return text(AnsiToWide(t, HostStringLength(t)));
    }
    case kBinary: {
        auto* t = Load<const char*>(p);
        out->kind = Kind::Bytes;
        out->bytes.assign(t ? t : "", HostStringLength(t));
        return kOk;
    }
    case kAnsiChar: {
        const char c = Load<char>(p);
        // A NUL character stands for an empty text, not for a text of one NUL.
        return text(AnsiToWide(&c, c ? 1 : 0));
    }
    case kWideChar: {
        char16_t c = Load<char16_t>(p);
        return text(c ? std::u16string(1, c) : std::u16string());
    }
    case kAnsiCString: {
        auto* t = Load<const char*>(p);
        return text(t ? AnsiToWide(t, std::strlen(t)) : std::u16string());
    }
    case kWideCString: {
        auto* t = Load<const char16_t*>(p);
        return text(t ? std::u16string(t) : std::u16string());
    }
    case kDateText: case kTimeText: {
        // The digits end at a NUL or at the value's 8 or 9 units; the rest of
        // the buffer stays 0.
        char16_t t[10] = {};
        // Eight units for a date and nine for a time, in bytes. The tenth unit of `t` is never
        // overwritten and ends the text.
        std::memcpy(t, p, type == kDateText ? 16 : 18);
        return text(std::u16string(t));
    }
    case kAnsiDateText: case kAnsiTimeText: {
        char t[10] = {};
        std::memcpy(t, p, type == kAnsiDateText ? 8 : 9);
        return text(AnsiToWide(t, std::strlen(t)));
    }
    case kDateTime:
        out->kind = Kind::DateTime;
        // The packed date comes first and the milliseconds since midnight follow at byte 4.
        out->date = Load<int32_t>(p);
        out->milliseconds = Load<int32_t>(p + 4);
        return kOk;
    default: return kUnsupported;
    }
}

int32_t EncodeHostStorage(const stRuntimeValue& v, uint32_t type, void* target) {
    // Refused before the target type is looked at, so an empty source leaves the target as it was.
    if (v.kind == Kind::Empty) return kEmptySource;
    switch (type) {
    case kBoolean: case kUInt8: case kUInt16: case kUInt32: case kUInt64: case kUInt64Unchecked:
    case kInt8: case kInt16: case kInt32: case kInt64: case kInt64Alias: case kDuration: {
        __int128 i = 0;
        int32_t s = ValueAsInteger(v, &i);
        if (s >= 100) return s;
        return StoreInteger(i, type, target, s);
    }
    case kFloat: case kDouble: {
        double d = 0;
        int32_t s = ValueAsReal(v, &d);
        if (s >= 100) return s;
        return StoreReal(d, type, target, s);
    }
    case kCurrency: return StoreCurrency(v, target);
    case kNumeric: {
        IHostNumeric* n = RuntimeValueProxy()->NewNumeric(0);
        if (!n) return kNoMemory;
        int32_t s = ValueAsDecimal(v, static_cast<CStandInDecimal*>(n));
        // As in ParseNumberText, a decimal that got no value is deleted instead of being handed
        // out.
        if (s >= 100) {
            RuntimeValueProxy()->DeleteNumeric(n);
            return s;
        }
        Store(target, n);
        return s;
    }
    case kString: case kAnsiString: case kWideCString: case kAnsiCString: case kAnsiChar: case kWideChar:
        return StoreText(ValueAsText(v), type, target);
    case kBinary: {
        std::string bytes = v.kind == Kind::Bytes ? v.bytes
                            : v.kind == Kind::Text ? WideToAnsi(v.text)
                                                   : std::string();
        if (v.kind != Kind::Bytes && v.kind != Kind::Text) return kUnsupported;
        // Binary data gets no NUL; its length in the header is the sole mark of its end.
        void* s = NewHostString(bytes.data(), bytes.size(), false);
        if (!s) return kNoMemory;
        Store(target, s);
        return kOk;
    }
    case kDateText: case kTimeText: case kAnsiDateText: case kAnsiTimeText:
        return StoreDateTimeDigits(v, type, target);
    case kDateTime: {
        int32_t date = 0, ms = 0;
        if (v.kind == Kind::DateTime) {
            date = v.date;
            ms = v.milliseconds;
        } else if (v.kind == Kind::Text) {
            int32_t s = ParseDateTime(v, &date, &ms);
            if (s != kOk) return s;
        } else {
            return kUnsupported;
        }
        Store(target, date);
        Store(static_cast<uint8_t*>(target) + 4, ms);
        return kOk;
    }
    default: return kUnsupported;
    }
}

namespace {

void SetDecimalComma(int32_t on) { gDecimalComma.store(on ? 1 : 0); }
void SetFastPaths(int32_t on) { SetNumberFastPaths(on != 0); }

// The entries are matched by position, so their order must follow the fields of stValueControl.
const stValueControl kValueControl = {&SetDecimalComma, &LiveDecimals, &SetFastPaths};

}  // namespace

}  // namespace standin

// (source storage, source type, target storage, target type, mode, 0).
TK_RUNTIME_EXPORT int32_t nConversionDepassementExt(const void* source, int32_t sourceType, void* target,
                                                    int32_t targetType, int32_t mode, int64_t) {
    using namespace standin;
    if (!source || !target) return kUnsupported;
    if (mode != 1 && mode != 3) return kUnsupported;
    // Mode 1 parses a wide C text and takes no other source; apart from this check both modes run
    // the same code.
    if (mode == 1 && sourceType != kWideCString) return kUnsupported;
    // Only the low byte of each type code counts; higher bits are dropped, so 0x110 is read as 16,
    // kString.
    const uint32_t from = uint32_t(sourceType) & 0xFF, to = uint32_t(targetType) & 0xFF;
    int32_t status = kOk;
    if (from == kWideCString) {
        auto* text = Load<const char16_t*>(source);
        if (text && ParseNumberText(text, std::char_traits<char16_t>::length(text), to, target, &status))
            return status;
    } else if (from == kAnsiCString || from == kAnsiString) {
        // Code page 1252 keeps ASCII as it is: an ASCII text needs no widening.
        auto* text = Load<const char*>(source);
        // A C text ends at its NUL, while a host string brings its length in its header.
        const size_t length = !text ? 0 : from == kAnsiCString ? std::strlen(text) : HostStringLength(text);
        if (text && IsAscii(text, length) && ParseNumberText(text, length, to, target, &status)) return status;
    }
    stRuntimeValue value;
    int32_t s = DecodeHostStorage(source, from, &value);
    if (s >= 100) return s;
    // An overflow while reading the source is still reported when the store itself succeeds.
    return Worse(s, EncodeHostStorage(value, to, target));
}

TK_RUNTIME_EXPORT void FinConversion(void* temporary, int32_t type) {
    using namespace standin;
    if (!temporary) return;
    void* p = Load<void*>(temporary);
    // Undoes what the conversion allocated, by the way each type was made. A host string just
    // loses one reference, so it lives on while others hold it. For types whose value lies in the
    // storage itself there is nothing to free, and the storage is left unchanged.
    switch (uint32_t(type) & 0xFF) {
    case kString: case kAnsiString: case kBinary: ReleaseHostString(p); break;
    case kAnsiCString: case kWideCString: std::free(p); break;
    case kNumeric: RuntimeValueProxy()->DeleteNumeric(static_cast<IHostNumeric*>(p)); break;
    default: return;
    }
    // Clearing the pointer keeps a second call from finding the freed address.
    Store(temporary, static_cast<void*>(nullptr));
}

TK_RUNTIME_EXPORT const standin::stValueControl* TkValueControl() { return &standin::kValueControl; }
