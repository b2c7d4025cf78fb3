// CDateTimeValue: parsing of the compact digit texts, the next-prefix search
// behind the filters' starts-with bounds, the time formatting and the
// hand-over to SYSTEMTIME records and host date-times.
#include "core/DateTimeValue.h"

#include "core/TString.h"
#include "core/WideFormat.h"
#include "host/HostDateTime.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The field of `count` digits at `position` of a text of `length` units;
// units past the end read as '0'. False when a present unit is no digit.
bool ReadField(const char16_t* text, int length, int position, int count, int& value) {
    value = 0;
    for (int i = position; i < position + count; ++i) {
        int digit = 0;
        if (i < length) {
            if (!IsDigit(text[i])) return false;
            digit = text[i] - u'0';
        }
        value = value * 10 + digit;
    }
    return true;
}

// The compact date-time layout: YYYYMMDDHHMMSSmmm.
constexpr int kDateDigits = 8;
constexpr int kDateTimeDigits = 17;
constexpr int kTimeDigits = 9;

// The highest digit allowed at index i of a compact text; `offset` is 0 for
// a date-time text and 8 for a time text (whose first digit is the hour's
// tens, position 9 of the date-time layout).
int DigitLimit(const char16_t* text, int i, int offset) {
    switch (i + 1 + offset) {
    case 5: return 1;                                 // month tens
    case 6: return text[i - 1] == u'0' ? 9 : 2;       // month units
    case 7: return CDateTimeValue::DaysInMonthOfText(text) / 10;
    case 8: {
        int days = CDateTimeValue::DaysInMonthOfText(text);
        return text[i - 1] - u'0' >= days / 10 ? days % 10 : 9;
    }
    case 9: return 2;                                 // hour tens
    case 10: return text[i - 1] < u'2' ? 9 : 3;       // hour units
    case 11:
    case 13: return 5;                                // minute and second tens
    default: return 9;
    }
}

// Turns the n digits of text into the smallest text greater than every text
// that starts with them: the last digit is raised when below its limit,
// otherwise it is dropped and the carry goes to the digit before. False when
// the first digit would have to carry.
bool RaiseToNextPrefix(char16_t* text, int n, int offset) {
    for (int i = n - 1;; --i) {
        if (text[i] - u'0' < DigitLimit(text, i, offset)) {
            ++text[i];
            text[i + 1] = 0;
            return true;
        }
        if (i == 0) return false;
        text[i] = 0;
    }
}

bool AllDigits(const char16_t* text, int n) {
    for (int i = 0; i < n; ++i)
        if (!IsDigit(text[i])) return false;
    return true;
}

// Appends the value with at least `width` digits; false when it does not fit.
bool PutNumber(char16_t* buffer, size_t& n, size_t size, int value, int width) {
    if (value < 0) return false;
    char16_t digits[12];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < width) digits[count++] = u'0';
    if (n + size_t(count) >= size) return false;
    while (count > 0) buffer[n++] = digits[--count];
    return true;
}

}  // namespace

CDateTimeValue::CDateTimeValue() : m_daylight(-1) { Clear(); }

void CDateTimeValue::Clear() {
    m_second = 0;
    m_minute = 0;
    m_hour = 0;
    m_day = 1;
    m_month = 0;
    m_year = -1900;
    m_weekDay = -1;
    m_yearDay = -1;
    m_milliseconds = 0;
}

int CDateTimeValue::ParseDate(const char16_t* text) {
    CDateTimeValue parsed(*this);
    parsed.Clear();
    int length = int(TextLengthBounded(text, kDateDigits + 1));
    if (length > 0) {
        int year, month = 1, day = 1;
        if (!ReadField(text, length, 0, 4, year)) return 0;
        if (length > 4 && !ReadField(text, length, 4, 2, month)) return 0;
        if (length > 6 && !ReadField(text, length, 6, 2, day)) return 0;
        parsed.m_year = year - 1900;
        parsed.m_month = (month < 1 ? 1 : month) - 1;
        parsed.m_day = day < 1 ? 1 : day;
        if (length > kDateDigits) {
            const char16_t* time = text + kDateDigits;
            if (*time == u' ') ++time;
            if (!parsed.ParseTime(time)) return 0;
        }
    }
    *this = parsed;
    return 1;
}

int CDateTimeValue::ParseTime(const char16_t* text) {
    int length = int(TextLengthBounded(text, kTimeDigits));
    int hour, minute = 0, second = 0, ms = 0;
    if (!ReadField(text, length, 0, 2, hour)) return 0;
    if (length > 2 && !ReadField(text, length, 2, 2, minute)) return 0;
    if (length > 4 && !ReadField(text, length, 4, 2, second)) return 0;
    if (length > 6 && !ReadField(text, length, 6, 3, ms)) return 0;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_milliseconds = ms;
    m_daylight = -1;
    return 1;
}

int CDateTimeValue::ParseNextDatePrefix(const char16_t* text) {
    char16_t compact[kDateTimeDigits + 3];
    int length = int(TextLengthBounded(text, kDateTimeDigits + 2));
    if (length == 0) return 0;
    int n = 0;
    for (int i = 0; i < length; ++i)
        if (!(i == kDateDigits && text[i] == u' ')) compact[n++] = text[i];
    compact[n] = 0;
    if (n > kDateTimeDigits || !AllDigits(compact, n)) return 0;
    if (!RaiseToNextPrefix(compact, n, 0)) return 0;
    return ParseDate(compact);
}

int CDateTimeValue::ParseNextTimePrefix(const char16_t* text) {
    char16_t compact[kTimeDigits + 2];
    int n = int(TextLengthBounded(text, kTimeDigits + 1));
    if (n == 0 || n > kTimeDigits) return 0;
    for (int i = 0; i < n; ++i) compact[i] = text[i];
    compact[n] = 0;
    if (!AllDigits(compact, n)) return 0;
    if (!RaiseToNextPrefix(compact, n, kDateDigits)) return 0;
    return ParseTime(compact);
}

bool CDateTimeValue::FormatToBuffer(const char16_t* format, char16_t* buffer) const {
    const size_t size = kFormatBufferSize;
    size_t n = 0;
    bool ok = format != nullptr;
    for (const char16_t* p = format; ok && *p; ++p) {
        if (*p != u'%') {
            ok = n + 1 < size;
            if (ok) buffer[n++] = *p;
            continue;
        }
        switch (*++p) {
        case u'Y': ok = PutNumber(buffer, n, size, m_year + 1900, 4); break;
        case u'y': ok = m_year + 1900 >= 0 && PutNumber(buffer, n, size, (m_year + 1900) % 100, 2); break;
        case u'm': ok = PutNumber(buffer, n, size, m_month + 1, 2); break;
        case u'd': ok = PutNumber(buffer, n, size, m_day, 2); break;
        case u'H': ok = PutNumber(buffer, n, size, m_hour, 2); break;
        case u'I': ok = m_hour >= 0 && PutNumber(buffer, n, size, m_hour % 12 == 0 ? 12 : m_hour % 12, 2); break;
        case u'M': ok = PutNumber(buffer, n, size, m_minute, 2); break;
        case u'S': ok = PutNumber(buffer, n, size, m_second, 2); break;
        case u'j': ok = PutNumber(buffer, n, size, m_yearDay + 1, 3); break;
        case u'p':
            ok = m_hour >= 0 && n + 2 < size;
            if (ok) {
                buffer[n++] = m_hour < 12 ? u'A' : u'P';
                buffer[n++] = u'M';
            }
            break;
        case u'%':
            ok = n + 1 < size;
            if (ok) buffer[n++] = u'%';
            break;
        default: ok = false; break;  // an unknown directive, or a lone '%' at the end
        }
    }
    buffer[ok ? n : 0] = 0;
    return ok;
}

void CDateTimeValue::FormatWith(const char16_t* format, CTString& out) const {
    char16_t buffer[kFormatBufferSize];
    FormatToBuffer(format, buffer);
    out.Assign(buffer);
}

void CDateTimeValue::FormatDate(CTString& out) const { FormatWith(u"%Y%m%d", out); }

void CDateTimeValue::FormatDateTime(CTString& out) const {
    char16_t buffer[kFormatBufferSize + 16];
    if (FormatToBuffer(u"%Y%m%d%H%M%S", buffer)) {
        size_t n = WideLength(buffer);
        FormatWideToBuffer(buffer + n, sizeof buffer / sizeof buffer[0] - n, u"%03d", m_milliseconds);
    }
    out.Assign(buffer);
}

void CDateTimeValue::FormatTime(CTString& out) const {
    char16_t buffer[kFormatBufferSize + 16];
    if (FormatToBuffer(u"%H%M%S", buffer)) {
        size_t n = WideLength(buffer);
        FormatWideToBuffer(buffer + n, sizeof buffer / sizeof buffer[0] - n, u"%03d", m_milliseconds);
    }
    out.Assign(buffer);
}

void CDateTimeValue::ToSystemTime(platform::SYSTEMTIME& out) const {
    out.wYear = uint16_t(m_year + 1900);
    out.wMonth = uint16_t(m_month + 1);
    out.wDayOfWeek = uint16_t(m_weekDay);
    out.wDay = uint16_t(m_day);
    out.wHour = uint16_t(m_hour);
    out.wMinute = uint16_t(m_minute);
    out.wSecond = uint16_t(m_second);
    out.wMilliseconds = uint16_t(m_milliseconds);
}

int CDateTimeValue::StoreIntoHostDateTime(stHostDateTime& out) const {
    platform::SYSTEMTIME time;
    ToSystemTime(time);
    return out.SetFromSystemTime(time);
}

bool CDateTimeValue::IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int CDateTimeValue::DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return -1;
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

int CDateTimeValue::DaysInMonthOfText(const char16_t* text) {
    int length = int(TextLengthBounded(text, 6));
    int year = 0, month = 1;
    // A unit that is no digit reads as 0 here; the parsers refuse such texts.
    if (!ReadField(text, length, 0, 4, year)) year = 0;
    if (length >= 4 && (!ReadField(text, length, 4, 2, month) || month == 0)) month = 1;
    return DaysInMonth(year, month);
}
