// The conversions of CItemValue (records/ItemValue.h): host values, narrow
// text in a code page and UTF-16 text stored into a value, server cells
// parsed by the held host type (numbers through the host's text parse,
// booleans, binary, and the server's date and time texts recognised by their
// separators, records/TemporalText.h), values read back out as host values,
// re-typing, decimal digits and the conversion error.
//
// Code pages: narrow host values live in the host's ANSI code page; a UTF-8
// text is converted to it unless it is UTF-8 itself, any other code page's
// bytes are stored as they are. In buffer mode every store stays inside the
// capacity, zero-fills the rest, cuts texts at character boundaries and
// keeps UTF-16 byte counts even with room for a terminator.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/HostLocale.h"
#include "core/TString.h"
#include "host/ErrorNumbers.h"
#include "host/HostDateTime.h"
#include "host/HostFunctions.h"
#include "host/HostNumeric.h"
#include "host/HostString.h"
#include "host/RaiseError.h"
#include "host/interfaces/ItemDescription.h"
#include "platform/CodePage.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/ServerNumber.h"
#include "records/TemporalText.h"
#include "server/SqlConnection.h"

namespace {

constexpr uint32_t kFileItemValue = 12;
constexpr uint32_t kSiteConversion = 3;
// What a refused server date or time lacks: the item's range of times, or
// its precision.
constexpr uint32_t kMessageTimeOutOfRange = 25622;
constexpr uint32_t kMessageBelowMilliseconds = 25623;
// The longest value text shown in a conversion error.
constexpr int64_t kShownTextUnits = 256;

// A work buffer on the stack that moves to the heap for long texts, so that
// the cells of a row convert without allocating.
template <class T, size_t N>
class CScratch {
public:
    // Returns memory that is valid until the next call or the end of the scratch object. The local
    // array is not initialised, so callers write before they read and ask for one element more
    // when they need a terminator.
    T* Get(size_t n) {
        if (n <= N) return m_local;
        m_heap.resize(n);
        return m_heap.data();
    }

private:
    T m_local[N];
    std::vector<T> m_heap;
};

// The longest server cell the plain number road looks at: a DECIMAL(65,30)
// has 67 characters, a double's shortest text 24.
constexpr int64_t kPlainNumberLength = 80;

// True when every character of the text has a form in the code page: a
// character stored as the default character would be another text.
bool FitsCodePage(int32_t codePage, const char16_t* text, int64_t characters) {
    // Units below 0x80 are passed without asking the converter, so a plain ASCII text never
    // reaches the conversion below.
    int64_t i = 0;
    while (i < characters && text[i] < 0x80) ++i;
    if (i == characters) return true;
    // With a null output and no size limit the conversion only reports how it would go. For code
    // page 1252 an accented Latin letter passes, while a Chinese character would become the
    // default character and makes the answer false.
    const platform::ConversionResult r =
        platform::WideToMultiBytePrefix(codePage, 0, text + i, size_t(characters - i), nullptr, SIZE_MAX);
    return r.ok && r.complete && !r.usedDefault;
}

// The layout a temporal store writes.
enum class TemporalForm { None, TimeAnsi, DateAnsi, DateTime, TimeWide, DateWide };

TemporalForm FormOfHostType(uint32_t h) {
    switch (h) {
    case HOSTTYPE_ANSI_TIME_TEXT: return TemporalForm::TimeAnsi;
    case HOSTTYPE_ANSI_DATE_TEXT: return TemporalForm::DateAnsi;
    case HOSTTYPE_DATETIME: return TemporalForm::DateTime;
    case HOSTTYPE_TIME_TEXT: return TemporalForm::TimeWide;
    case HOSTTYPE_DATE_TEXT: return TemporalForm::DateWide;
    default: return TemporalForm::None;
    }
}

// A held value is written in the form of its own class; a slot keeps the
// layout of its item (digits for time and date items, whatever the held type).
TemporalForm TargetTemporalForm(int32_t mode, uint32_t heldType, int32_t primaryItemType) {
    if (mode == VALUE_MODE_CALLER_BUFFER) {
        // A slot of a time item gets ANSI digits even when its held type is HOSTTYPE_DATETIME.
        // Items not listed here fall through to the layout of the held type.
        switch (primaryItemType) {
        case ITEM_TIME: return TemporalForm::TimeAnsi;
        case ITEM_DATE: case ITEM_DATE_TEXT: return TemporalForm::DateAnsi;
        case ITEM_DATETIME: return TemporalForm::DateTime;
        default: break;
        }
    }
    return FormOfHostType(heldType);
}

// Fills from the right with leading zeros and writes no terminator: 7 in three places is "007".
// Digits that do not fit are lost on the left, 123 in two places becoming "23", so callers bring
// values into range first. The value must not be negative.
void WriteDigits(char* out, int64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// "HHMMSSmmm" and "YYYYMMDD".
void TimeDigits(const stServerTemporal& t, char out[9]) {
    // 9:05:07.030 becomes "090507030". The array has no room for a terminator, so its length
    // travels separately.
    WriteDigits(out, t.hours, 2);
    WriteDigits(out + 2, t.minutes, 2);
    WriteDigits(out + 4, t.seconds, 2);
    WriteDigits(out + 6, t.milliseconds, 3);
}
void DateDigits(const stServerTemporal& t, char out[8]) {
    WriteDigits(out, t.year, 4);
    WriteDigits(out + 4, t.month, 2);
    WriteDigits(out + 6, t.day, 2);
}

// Digits of a date-time's time of day and date (ANSI).
void TimeDigitsOf(const stHostDateTime& dt, char out[9]) {
    stServerTemporal t;
    int32_t ms = dt.milliseconds;
    // A negative time of day is written as midnight. 45296789 milliseconds split into 12 hours, 34
    // minutes, 56 seconds and 789 milliseconds, giving "123456789".
    if (ms < 0) ms = 0;
    t.hours = ms / 3600000 % 100;
    t.minutes = ms / 60000 % 60;
    t.seconds = ms / 1000 % 60;
    t.milliseconds = ms % 1000;
    TimeDigits(t, out);
}
void DateDigitsOf(const stHostDateTime& dt, char out[8]) {
    stServerTemporal t;
    // The remainders keep each part within the number of digits DateDigits gives it.
    t.year = dt.Year() % 10000;
    t.month = dt.Month() % 100;
    t.day = dt.Day() % 100;
    DateDigits(t, out);
}

}  // namespace

int32_t CItemValue::HostCodePage() const {
    if (m_connection) return m_connection->GetHostCodePage();
    return CharsetToCodePage(GetHostCharset());
}

IErrorDetailSource* CItemValue::ErrorSource() const {
    return m_connection ? static_cast<IErrorDetailSource*>(m_connection) : nullptr;
}

void CItemValue::ReportOutOfMemory() const {
    if (m_errorContext) m_errorContext->ReportOutOfMemory(ErrorSource());
}

// Only reports: the value is not changed, and the caller must still return 0. The names and the
// item type come from the primary description or else the secondary, so they may be missing; a
// null value text is shown as empty.
void CItemValue::RaiseConversionError(uint32_t sourceType, const char16_t* valueText) const {
    RaiseError(m_errorContext.Get(), ErrorSource(), kReportError, kErrorConversion, kFileItemValue, kSiteConversion,
               GetTableName(), GetItemName(), int32_t(sourceType), GetItemType(), valueText ? valueText : u"");
}

namespace {

// Server texts of dates and numbers are ASCII; other bytes show as Latin-1.
void ShowServerText(const char* text, int64_t length, char16_t (&shown)[kShownTextUnits + 1]) {
    const int64_t n = length < 0 ? 0 : length < kShownTextUnits ? length : kShownTextUnits;
    // The cast through unsigned char stops sign extension: byte 0xE9 becomes U+00E9 and not
    // 0xFFE9. At most 256 units are copied, and the array's 257th element takes the terminator.
    for (int64_t i = 0; i < n; ++i) shown[i] = char16_t(static_cast<unsigned char>(text[i]));
    shown[n] = 0;
}

}  // namespace

void CItemValue::RaiseTextConversionError(const char* text, int64_t length) const {
    char16_t shown[kShownTextUnits + 1];
    ShowServerText(text, length, shown);
    RaiseConversionError(HOSTTYPE_ANSI_CSTRING, shown);
}

void CItemValue::RaiseTemporalRangeError(const char* text, int64_t length, const char16_t* highest) const {
    char16_t shown[kShownTextUnits + 1];
    ShowServerText(text, length, shown);
    RaiseConversionError(HOSTTYPE_ANSI_CSTRING, shown);
    // The conversion error has to be raised first, because the explaining message is attached to
    // the last error in the context. The precision error below keeps the same order.
    if (m_errorContext) m_errorContext->PrependMessageToLast(kMessageTimeOutOfRange, shown, highest);
}

void CItemValue::RaiseTemporalPrecisionError(const char* text, int64_t length) const {
    char16_t shown[kShownTextUnits + 1];
    ShowServerText(text, length, shown);
    RaiseConversionError(HOSTTYPE_ANSI_CSTRING, shown);
    if (m_errorContext) m_errorContext->PrependMessageToLast(kMessageBelowMilliseconds, shown);
}

void CItemValue::RaiseWideConversionError(const char16_t* text, int64_t characters) const {
    int64_t n = characters < kShownTextUnits ? characters : kShownTextUnits;
    char16_t shown[kShownTextUnits + 1];
    if (n > 0) std::memcpy(shown, text, size_t(n) * 2);
    shown[n < 0 ? 0 : n] = 0;
    RaiseConversionError(HOSTTYPE_WIDE_CSTRING, shown);
}

void CItemValue::StoreFixedImage(const void* image, int64_t size) {
    if (m_mode == VALUE_MODE_HOST_VALUE) {
        m_value.SetData(image, size);
        m_value.ClearFlags();
    } else if (m_mode == VALUE_MODE_CALLER_BUFFER) {
        // A slot smaller than the image takes only its leading bytes; in a larger one
        // FinishBufferStore zeroes the rest, as with an 8-byte date-time in a slot of 12. An unset
        // value stores nothing.
        int64_t n = size < m_capacity ? size : m_capacity;
        if (n > 0) std::memcpy(m_data, image, size_t(n));
        FinishBufferStore(n);
    }
}

int32_t CItemValue::StoreParsedNumber(const char16_t* text) {
    // Into a temporary first: a text that does not parse, or whose value the
    // type cannot hold, leaves the value as it was.
    uint8_t image[22] = {};
    const uint32_t h = m_value.GetTypeCode();
    int32_t status = ConvertWideTextToStorage(image, text, h);
    double real = 0;
    // The image is zeroed and longer than a double, so this read is defined for every type, though
    // the result is used only for HOSTTYPE_DOUBLE. For that type an OK status is not enough:
    // IsExactReal must also accept the number against its text.
    std::memcpy(&real, image, sizeof real);
    if (status != HOSTSTATUS_OK || (h == HOSTTYPE_DOUBLE && !IsExactReal(real, text, WideLength(text)))) {
        RaiseWideConversionError(text, int64_t(WideLength(text)));
        return 0;
    }
    // The type's own size is stored and not the whole work array, so an INT32 puts 4 bytes into a
    // slot.
    StoreFixedImage(image, FixedStorageCapacity(h));
    return 1;
}

int32_t CItemValue::StoreServerNumber(const char* bytes, int64_t length, stHostPointCache* point) {
    stPlainNumber number;
    // Each -1 in this method is returned before anything is stored, so the caller can hand the
    // same cell to ParseServerNumber without undoing anything.
    if (length > kPlainNumberLength || !SplitPlainNumber(bytes, size_t(length), &number)) return -1;
    // A cell with a decimal point is taken only when the caller passed a point cache and that
    // cache answers true. A whole number needs neither.
    if (number.point && !(point && point->Reads())) return -1;
    const uint32_t h = m_value.GetTypeCode();
    uint8_t image[16] = {};
    if (h == HOSTTYPE_NUMERIC) {
        if (m_mode != VALUE_MODE_CALLER_BUFFER) return -1;
        int32_t precision = 0, scale = 0;
        GetPrecisionScale(&precision, &scale);
        const int32_t count = PlainDecimalBytes(number, precision, scale, image);
        // The decimal is built in the local image and checked against the slot's capacity before
        // the first byte is copied. A result of zero or less, or one too long for the slot, leaves
        // the decision to the general road.
        if (count <= 0 || count > m_capacity) return -1;
        std::memcpy(m_data, image, size_t(count));
        FinishBufferStore(count);
        return 1;
    }
    const bool real = h == HOSTTYPE_DOUBLE || h == HOSTTYPE_FLOAT;
    if (real ? !PlainRealImage(number, bytes, size_t(length), h, image) : !PlainIntegerImage(number, h, image)) return -1;
    StoreFixedImage(image, FixedStorageCapacity(h));
    return 1;
}

int32_t CItemValue::StoreNumericCell(const char* bytes, int64_t length) {
    // What SetValue does with the cell as an ANSI text, done once: the host
    // converts the text into a decimal of its own, which takes the item's
    // precision and scale and writes its bytes into the slot; without the
    // text's host value, its copy and two copies of the decimal.
    char text[80];
    // One of the 80 bytes is kept for the terminator, so cells of up to 79 bytes are taken here;
    // longer ones go through SetValue.
    if (length >= int64_t(sizeof text) || !gHostConversion || !gValueProxy) return -1;
    std::memcpy(text, bytes, size_t(length));
    text[length] = 0;
    const char* pointer = text;
    uint8_t source[22] = {};
    // The storage image of an ANSI C string is the pointer to its characters, so that pointer is
    // what gets copied into `source`. `text` must stay in place while the host converts.
    std::memcpy(source, &pointer, sizeof pointer);
    alignas(16) uint8_t temporary[32] = {};
    const int32_t converted =
        gHostConversion(source, HOSTTYPE_ANSI_CSTRING, temporary, HOSTTYPE_NUMERIC, HOSTCONVERSION_CONVERT, 0);
    // After this return the temporary holds a decimal that has to be released, so every later path
    // runs on to gHostEndConversion at the end.
    if (converted >= 100) return -1;
    IHostNumeric* decimal = nullptr;
    std::memcpy(&decimal, temporary, sizeof decimal);
    int32_t precision = 0, scale = 0;
    GetPrecisionScale(&precision, &scale);
    // The item's digits are applied before the byte count is read, since the size of the decimal
    // depends on its precision. Without known digits, precision 0, the decimal keeps those the
    // host gave it.
    const int32_t status = decimal && precision > 0 ? decimal->SetPrecisionScale(precision, scale) : 0;
    const int64_t count = decimal ? decimal->GetByteCount() : 0;
    int32_t stored = -1;
    // A clamped decimal (status 1) is another value: SetValue refuses it.
    if (converted == HOSTSTATUS_OK && decimal && status == 0 && count <= m_capacity) {
        if (count > 0) std::memcpy(m_data, decimal->GetBytes(), size_t(count));
        FinishBufferStore(count);
        stored = 1;
    }
    // Comes after the copy into the slot, because GetBytes points into the decimal that is
    // released here.
    if (gHostEndConversion) gHostEndConversion(temporary, HOSTTYPE_NUMERIC);
    return stored;
}

// ---- Host values.

int32_t CItemValue::SetValue(const CHostValue& value) {
    // An empty host value is stored as NULL as well, whatever the held type is.
    if (value.IsNull() || value.IsEmpty()) {
        SetNull();
        return 1;
    }
    const uint32_t t = value.GetTypeCode();
    uint32_t h = m_value.GetTypeCode();
    // A host value without a type takes on the type of what is stored. `t` then equals `h`, and
    // the next branch holds the value without a conversion.
    if (h == HOSTTYPE_EMPTY && m_mode == VALUE_MODE_HOST_VALUE) {
        InitAsValue(t, m_capacity);
        h = t;
    }
    if (t == h) {
        if (m_mode == VALUE_MODE_HOST_VALUE) return HoldValueOfHeldType(value);
        // An unset value accepts the store, answers 1 and keeps nothing.
        if (m_mode != VALUE_MODE_CALLER_BUFFER) return 1;
        return StoreValueOfHeldTypeInBuffer(value);
    }
    // A text into a date or time item goes through the host's conversion
    // below, which parses it or refuses it.
    const bool textTarget = IsTextLikeHostType(h) && !IsDigitTextHostType(h);
    if (IsNarrowTextHostType(t) && textTarget) return StoreNarrowTextOf(value);
    if (IsWideTextHostType(t) && textTarget) return StoreWideTextOf(value);
    if (h == HOSTTYPE_DATETIME && (t == HOSTTYPE_ANSI_TIME_TEXT || t == HOSTTYPE_TIME_TEXT))
        return StoreTimeTextAsDateTime(value);
    // StoreConvertedValue calls SetValue again with the converted value. That ends because the
    // second call meets the held type and goes through the branch for equal types above.
    return StoreConvertedValue(value);
}

int32_t CItemValue::HoldValueOfHeldType(const CHostValue& value) {
    const uint32_t h = m_value.GetTypeCode();
    // Decimals take another way because they must first be fitted to the item's precision and
    // scale.
    if (h == HOSTTYPE_NUMERIC && GetPrimaryItemType() == ITEM_NUMERIC) return StoreOwnDecimal(value);
    m_value = value;
    // A value typed for a time item has the item's digits, as its slot
    // would: the column is compared through that many digits.
    const int64_t width = GetPrimaryItemType() == ITEM_TIME ? m_primary->GetElementSize() - 1 : 0;
    // The width leaves out the terminator: an element size of 7 gives width 6 and cuts "123456789"
    // to "123456", so hours, minutes and seconds stay. At a width of 9 there is nothing to cut.
    if (h == HOSTTYPE_ANSI_TIME_TEXT && width > 0 && width < 9) {
        const char* digits = nullptr;
        int64_t length = 0;
        value.GetAnsiText(&digits);
        value.GetTextLength(&length);
        // The digits are read from the argument and not from m_value, since SetData overwrites the
        // storage of m_value.
        if (digits && length > width) m_value.SetData(digits, width);
    }
    return 1;
}

int32_t CItemValue::StoreValueOfHeldTypeInBuffer(const CHostValue& value) {
    const uint32_t h = m_value.GetTypeCode();
    switch (h) {
    case HOSTTYPE_BOOLEAN: {
        int32_t b = 0;
        std::memcpy(&b, value.GetStorageBytes(), sizeof b);
        // Only an image of exactly 1 counts as true. Any other number is stored as 0, so a slot
        // holds one of two images and equal booleans have equal bytes.
        int32_t image = b == 1 ? 1 : 0;
        StoreFixedImage(&image, sizeof image);
        return 1;
    }
    case HOSTTYPE_NUMERIC: return StoreDecimalInBuffer(value);
    case HOSTTYPE_DATETIME: return StoreDateTimeInBuffer(value);
    default: break;
    }
    if (IsWideTextHostType(h)) return StoreWideTextOf(value);
    if (IsNarrowTextHostType(h)) {
        const char* text = nullptr;
        int64_t bytes = 0;
        value.GetAnsiText(&text);
        value.GetDataSizeNoTerminator(&bytes);
        // The length ends at the first NUL inside the data. The bytes are already in the host's
        // code page, so passing that code page has them copied unchanged unless it is UTF-8.
        return SetMultiByteText(text ? text : "", NarrowLengthWithin(text, bytes), HostCodePage());
    }
    const void* data = nullptr;
    int64_t size = 0;
    value.GetDataAddress(&data);
    value.GetDataSize(&size);
    // All remaining types are taken as plain bytes. SetRawBytes limits them to the slot and adds
    // the length prefix for a binary item.
    SetRawBytes(data, size);
    return 1;
}

int32_t CItemValue::StoreDecimalInBuffer(const CHostValue& value) {
    IHostNumeric* source = nullptr;
    std::memcpy(&source, value.GetStorageBytes(), sizeof source);
    if (!source) return 1;
    // The precision and scale are set on a copy, never on the caller's value.
    CHostValue copy(value);
    IHostNumeric* decimal = nullptr;
    std::memcpy(&decimal, copy.GetStorageBytes(), sizeof decimal);
    int32_t precision = 0, scale = 0;
    GetPrecisionScale(&precision, &scale);
    // For an item of 5 integer and 2 decimal digits the copy gets precision 7 and scale 2, so 12.5
    // is written as 12.50. Precision 0 means the digits are unknown, and the decimal keeps its
    // own.
    int32_t status = decimal && precision > 0 ? decimal->SetPrecisionScale(precision, scale) : 0;
    int64_t count = decimal ? decimal->GetByteCount() : 0;
    // All checks come before the copy into the slot, so a refused decimal leaves the old bytes in
    // place. Any status other than 0 refuses it, a clamped value included.
    if (!decimal || status != 0 || count > m_capacity) {
        RaiseValueConversionError(value);
        return 0;
    }
    if (count > 0) std::memcpy(m_data, decimal->GetBytes(), size_t(count));
    FinishBufferStore(count);
    return 1;
}

int32_t CItemValue::StoreDateTimeInBuffer(const CHostValue& value) {
    stHostDateTime dt;
    std::memcpy(&dt, value.GetStorageBytes(), sizeof dt);
    // The slot keeps the layout of its item: digits for times and dates.
    const int32_t itemType = GetPrimaryItemType();
    if (itemType == ITEM_TIME || itemType == ITEM_DATE) {
        char digits[9];
        int count = 9;
        if (itemType == ITEM_TIME) {
            TimeDigitsOf(dt, digits);
        } else {
            DateDigitsOf(dt, digits);
            count = 8;
        }
        // One byte is held back so that the zero fill ends the digits: a time slot of 7 bytes gets
        // "HHMMSS" and a zero, one of 10 bytes all nine digits.
        int64_t n = m_capacity - 1 < count ? m_capacity - 1 : count;
        if (n < 0) n = 0;
        if (n > 0) std::memcpy(m_data, digits, size_t(n));
        FinishBufferStore(n);
        return 1;
    }
    StoreFixedImage(&dt, sizeof dt);
    return 1;
}

int32_t CItemValue::StoreNarrowTextOf(const CHostValue& value) {
    const char* text = nullptr;
    int64_t length = 0;
    value.GetAnsiText(&text);
    value.GetTextLength(&length);
    return SetNarrowText(text ? text : "", length);
}

int32_t CItemValue::StoreWideTextOf(const CHostValue& value) {
    const char16_t* text = nullptr;
    int64_t units = 0;
    value.GetWideText(&text);
    value.GetTextLength(&units);
    return SetWideText(text ? text : u"", units);
}

int32_t CItemValue::StoreTimeTextAsDateTime(const CHostValue& value) {
    stHostDateTime dt{};
    bool parsed;
    if (value.GetTypeCode() == HOSTTYPE_ANSI_TIME_TEXT) {
        char digits[10] = {};
        // The storage holds nine digits, copied into ten zeroed places so that the parser finds an
        // end. The UTF-16 branch does the same with 18 bytes.
        std::memcpy(digits, value.GetStorageBytes(), 9);
        parsed = dt.ParseTime(digits) != 0;
    } else {
        char16_t digits[10] = {};
        std::memcpy(digits, value.GetStorageBytes(), 18);
        int32_t ms = 0;
        parsed = ParseCompactTime(digits, 9, &ms);
        dt.milliseconds = ms;
    }
    // A day has 86400000 milliseconds, so digits that read as 24:00:00.000 are refused although a
    // time text can hold them.
    if (!parsed || dt.milliseconds < 0 || dt.milliseconds >= 86400000) {
        RaiseValueConversionError(value);
        return 0;
    }
    // Date 0 stands for no date, the same value StoreTemporal writes for a server text that has
    // only a time.
    dt.date = 0;
    CHostValue dateTime;
    dateTime.SetType(HOSTTYPE_DATETIME);
    dateTime.SetStorage(&dt);
    return SetValue(dateTime);
}

int32_t CItemValue::StoreConvertedValue(const CHostValue& value) {
    const uint32_t t = value.GetTypeCode();
    const uint32_t h = m_value.GetTypeCode();
    uint32_t target = h;
    // These types reach a duration in two steps: they become a 64-bit integer here, and the
    // SetValue at the end takes that integer into the duration.
    if (h == HOSTTYPE_DURATION &&
        ((t >= 16 && t <= 23) || t == 81 || t == 110 || t == 134 || t == HOSTTYPE_CURRENCY || t == HOSTTYPE_NUMERIC)) {
        target = HOSTTYPE_INT64;
    }
    // Status 1 is a value the host clamped to the target's range: another
    // value, refused like one the host could not convert.
    CHostValue converted(value);
    // The conversion works on a copy, so the error can show the value as the caller gave it. A
    // result of another type than asked is refused too, as SetValue below relies on the type.
    if (converted.ConvertTo(target) != HOSTSTATUS_OK || converted.GetTypeCode() != target) {
        RaiseValueConversionError(value);
        return 0;
    }
    return SetValue(converted);
}

void CItemValue::RaiseValueConversionError(const CHostValue& value) const {
    CTString trace;
    value.DumpToText(trace, false);
    RaiseConversionError(value.GetTypeCode(), trace.GetText());
}

int32_t CItemValue::StoreOwnDecimal(const CHostValue& value) {
    // A decimal held for a numeric item takes the item's precision and scale;
    // one with more integer digits than the item holds is refused.
    CHostValue copy(value);
    IHostNumeric* decimal = nullptr;
    std::memcpy(&decimal, copy.GetStorageBytes(), sizeof decimal);
    int32_t precision = 0, scale = 0;
    GetPrecisionScale(&precision, &scale);
    if (decimal && precision > 0 && decimal->SetPrecisionScale(precision, scale) != 0) {
        RaiseValueConversionError(value);
        return 0;
    }
    // The held value is replaced only after the copy has taken the item's digits, so a refused
    // decimal leaves the old one. Where the digits are unknown the copy is held as it came.
    m_value = copy;
    return 1;
}

int32_t CItemValue::SetBoolean(bool flag) {
    // A boolean value is written directly in either mode. For any other held type a boolean host
    // value is built, and SetValue converts it like any foreign type.
    if (m_value.GetTypeCode() == HOSTTYPE_BOOLEAN) {
        PrepareStore(true);
        int32_t image = flag ? 1 : 0;
        StoreFixedImage(&image, sizeof image);
        return 1;
    }
    CHostValue boolean;
    boolean.SetType(HOSTTYPE_BOOLEAN);
    int32_t image = flag ? 1 : 0;
    boolean.SetStorage(&image);
    return SetValue(boolean);
}

// ---- Texts.

int32_t CItemValue::SetNarrowText(const char* text, int64_t length) {
    if (!text) text = "";
    if (length < 0) length = int64_t(std::strlen(text));
    // Text targets go straight on with the host's code page. Other targets need a host value, so
    // the text is wrapped as an ANSI string and SetValue has the host convert it.
    if (IsTextLikeHostType(m_value.GetTypeCode())) return SetMultiByteText(text, length, HostCodePage());
    CHostValue ansi;
    ansi.SetType(HOSTTYPE_ANSI_STRING);
    if (ansi.SetFromAnsi(text, length) != HOSTSTATUS_OK) {
        ReportOutOfMemory();
        return 0;
    }
    return SetValue(ansi);
}

int32_t CItemValue::SetMultiByteText(const char* bytes, int64_t length, int32_t codePage) {
    if (!bytes) bytes = "";
    if (length < 0) length = int64_t(std::strlen(bytes));
    const uint32_t h = m_value.GetTypeCode();
    // A number or date target needs the host's conversion, which is fed UTF-16. Unset values are
    // kept out of this branch and end two lines below, with answer 1 and nothing stored.
    if (!IsTextLikeHostType(h) && m_mode != VALUE_MODE_NONE) return StoreMultiByteAsWideValue(bytes, length, codePage);
    if (m_mode == VALUE_MODE_HOST_VALUE) return HoldMultiByteText(bytes, length, codePage);
    if (m_mode != VALUE_MODE_CALLER_BUFFER) return 1;
    // Must come before the buffer stores: the one-character case reads bytes[0] without checking
    // the length again.
    if (length == 0) {
        FinishBufferStore(0);
        return 1;
    }
    if (IsNarrowTextHostType(h)) return StoreMultiByteInNarrowBuffer(bytes, length, codePage);
    return StoreMultiByteInWideBuffer(bytes, length, codePage);
}

int32_t CItemValue::StoreMultiByteAsWideValue(const char* bytes, int64_t length, int32_t codePage) {
    CHostValue text;
    text.SetType(HOSTTYPE_STRING);
    CHostString converted;
    int32_t status = converted.AssignAnsiAsWide(bytes, length, codePage);
    if (status == HOSTSTATUS_OUT_OF_MEMORY) {
        ReportOutOfMemory();
        return 0;
    }
    text.SetStorage(&converted);
    return SetValue(text);
}

int32_t CItemValue::HoldMultiByteText(const char* bytes, int64_t length, int32_t codePage) {
    const uint32_t h = m_value.GetTypeCode();
    int32_t status = HOSTSTATUS_OK;
    if (IsNarrowTextHostType(h)) {
        // Only UTF-8 is converted. Bytes in any other code page are held as they are, even when it
        // differs from the host's.
        if (codePage != kCodePageUtf8) {
            status = m_value.SetFromAnsi(bytes, length);
        } else {
            CHostString converted;
            status = converted.AssignUtf8AsAnsi(bytes, length, HostCodePage());
            if (status == HOSTSTATUS_OK) {
                // A held ANSI string takes the converted string object itself, while the other
                // narrow types are filled from its characters.
                status = h == HOSTTYPE_ANSI_STRING
                             ? m_value.SetStorage(&converted)
                             : m_value.SetFromAnsi(converted.GetAnsiText(), converted.GetByteLength());
            }
        }
    } else if (h == HOSTTYPE_STRING && platform::MultiByteToWideMaxUnits(codePage, size_t(length)) >= 0) {
        // A conversion that cannot fail goes once, straight into the held
        // string, reusing its buffer when nobody shares it; a failed
        // allocation leaves the value as it was.
        status = m_value.SetFromAnsiCp(codePage, bytes, length);
    } else {
        CHostString converted;
        status = converted.AssignAnsiAsWide(bytes, length, codePage);
        if (status == HOSTSTATUS_OK) {
            status = h == HOSTTYPE_STRING ? m_value.SetStorage(&converted)
                                          : m_value.SetFromWide(converted.GetWideText(), converted.GetByteLength());
        }
    }
    if (status == HOSTSTATUS_OUT_OF_MEMORY) {
        ReportOutOfMemory();
        return 0;
    }
    if (status >= 100) {
        RaiseTextConversionError(bytes, length);
        return 0;
    }
    // The flags are cleared only after both error checks, so a text that fails leaves a NULL value
    // NULL.
    m_value.ClearFlags();
    return 1;
}

int32_t CItemValue::StoreMultiByteInNarrowBuffer(const char* bytes, int64_t length, int32_t codePage) {
    if (m_value.GetTypeCode() == HOSTTYPE_ANSI_CHAR) {
        // A one-character item takes the first byte without conversion. In a slot without capacity
        // nothing is written.
        if (m_capacity >= 1) m_data[0] = uint8_t(bytes[0]);
        FinishBufferStore(m_capacity >= 1 ? 1 : 0);
        return 1;
    }
    const int32_t hostCodePage = HostCodePage();
    const int64_t room = TextRoom();
    if (codePage == kCodePageUtf8) {
        // The conversion may write `room` bytes at most, so the terminator's byte stays free and
        // is zeroed by FinishBufferStore. A negative answer means that the text was refused, not
        // that it was cut.
        int written = ConvertUtf8RunToCodePage(hostCodePage, bytes, size_t(length), reinterpret_cast<char*>(m_data),
                                               size_t(room));
        if (written < 0) {
            RaiseTextConversionError(bytes, length);
            return 0;
        }
        FinishBufferStore(written);
        return 1;
    }
    // Take a slot of 10 bytes, so room 9, and a UTF-8 text of eight ASCII letters and a two-byte
    // letter. The cut at 9 would split the last letter, so the boundary step lowers n to 8.
    int64_t n = length < room ? length : room;
    // A cut UTF-8 text ends on a character boundary.
    if (n < length && hostCodePage == kCodePageUtf8) n = int64_t(platform::Utf8BoundaryPrefix(bytes, size_t(n)));
    if (n > 0) std::memmove(m_data, bytes, size_t(n));
    FinishBufferStore(n);
    return 1;
}

int32_t CItemValue::StoreMultiByteInWideBuffer(const char* bytes, int64_t length, int32_t codePage) {
    // At most capacity / 2 - 1 units, so a terminator fits.
    const int64_t units = m_capacity / 2 - 1;
    // Capacities below 4 leave no room for one unit and its terminator, so the text is stored as
    // empty; capacity 4 gives exactly one unit.
    if (units <= 0) {
        FinishBufferStore(0);
        return 1;
    }
    CScratch<char16_t, 256> scratch;
    // A row slot may begin at an odd address, where writing through a char16_t pointer is not
    // allowed. The text is then decoded into the scratch buffer and copied over as bytes.
    const bool aligned = (reinterpret_cast<uintptr_t>(m_data) & 1) == 0;
    char16_t* out = aligned ? reinterpret_cast<char16_t*>(m_data) : scratch.Get(size_t(units));
    platform::ConversionResult r =
        platform::MultiByteToWidePrefix(codePage, 0, bytes, size_t(length), out, size_t(units));
    if (!r.ok) {
        RaiseTextConversionError(bytes, length);
        return 0;
    }
    if (!aligned && r.written > 0) std::memcpy(m_data, out, size_t(r.written) * 2);
    FinishBufferStore(int64_t(r.written) * 2);
    return 1;
}

int32_t CItemValue::SetWideText(const char16_t* text, int64_t characters) {
    if (!text) text = u"";
    if (characters < 0) characters = int64_t(WideLength(text));
    const uint32_t h = m_value.GetTypeCode();
    const int32_t hostCodePage = HostCodePage();

    // A one-character item keeps only the first character.
    const int64_t kept = h == HOSTTYPE_ANSI_CHAR && characters > 1 ? 1 : characters;
    // Runs before any store, so a text with a character the host's code page lacks is refused as a
    // whole and the old content stays. UTF-16 targets have no such limit.
    if (IsNarrowTextHostType(h) && m_mode != VALUE_MODE_NONE && !FitsCodePage(hostCodePage, text, kept)) {
        RaiseWideConversionError(text, characters);
        return 0;
    }
    if (m_mode == VALUE_MODE_HOST_VALUE && IsTextLikeHostType(h)) {
        int32_t status;
        if (IsWideTextHostType(h)) {
            // SetFromWide takes its length in bytes, while this method counts units.
            status = m_value.SetFromWide(text, characters * 2);
        } else {
            CHostString converted;
            status = converted.AssignWideAsAnsi(text, characters, hostCodePage);
            if (status == HOSTSTATUS_OK) {
                status = h == HOSTTYPE_ANSI_STRING
                             ? m_value.SetStorage(&converted)
                             : m_value.SetFromAnsi(converted.GetAnsiText(), converted.GetByteLength());
            }
        }
        if (status == HOSTSTATUS_OUT_OF_MEMORY) {
            ReportOutOfMemory();
            return 0;
        }
        if (status >= 100) {
            RaiseWideConversionError(text, characters);
            return 0;
        }
        m_value.ClearFlags();
        return 1;
    }

    if (m_mode == VALUE_MODE_CALLER_BUFFER && IsTextLikeHostType(h)) {
        if (characters == 0) {
            FinishBufferStore(0);
            return 1;
        }
        if (h == 16 || h == 20 || h == 24 || h == 25 || h == 110) {
            // TextRoom answers in bytes and has already left out the terminator: a slot of 11
            // bytes gives 8, which is four units.
            int64_t units = TextRoom() / 2;
            if (units > characters) units = characters;
            // A cut text never ends on the first half of a surrogate pair.
            if (units > 0 && units < characters && platform::IsHighSurrogate(text[units - 1])) --units;
            if (units > 0) std::memcpy(m_data, text, size_t(units) * 2);
            FinishBufferStore(units * 2);
            return 1;
        }
        if (h == HOSTTYPE_ANSI_CHAR) {
            if (m_capacity >= 1) m_data[0] = uint8_t(WideCharToNarrow(text[0], hostCodePage));
            FinishBufferStore(m_capacity >= 1 ? 1 : 0);
            return 1;
        }
        if (h == HOSTTYPE_WIDE_CHAR) {
            // A slot of fewer than two bytes cannot hold a unit, so it is only zeroed and its
            // length becomes 0.
            int64_t n = m_capacity >= 2 ? 2 : 0;
            if (n) std::memcpy(m_data, text, 2);
            FinishBufferStore(n);
            return 1;
        }
        if (IsNarrowTextHostType(h)) {
            // The converter fills the room as far as whole characters go, and a longer text is cut
            // without an error. Characters the code page lacks were already refused above.
            platform::ConversionResult r = platform::WideToMultiBytePrefix(
                hostCodePage, 0, text, size_t(characters), reinterpret_cast<char*>(m_data), size_t(TextRoom()));
            if (!r.ok) {
                RaiseWideConversionError(text, characters);
                return 0;
            }
            FinishBufferStore(r.written);
            return 1;
        }
    }
    if (m_mode == VALUE_MODE_NONE) return 1;
    // Targets that are no text end here: the text becomes a UTF-16 host value, and SetValue lets
    // the host parse or refuse it.
    CHostValue wide;
    if (wide.SetWideText(text, characters) != HOSTSTATUS_OK) {
        ReportOutOfMemory();
        return 0;
    }
    return SetValue(wide);
}

// ---- Server cells.

namespace {

// The host types of number cells: those the host's parse writes into the
// value's storage, and decimals in a slot.
bool IsServerNumberTarget(uint32_t h, int32_t mode) {
    return IsParsedNumberHostType(h) || (h == HOSTTYPE_NUMERIC && mode == VALUE_MODE_CALLER_BUFFER);
}

}  // namespace

int32_t CItemValue::SetServerData(const void* data, int64_t length, int32_t codePage, stHostPointCache* point) {
    if (!m_bound && !BindForStore()) return 0;
    const char* bytes = static_cast<const char*>(data);
    if (!bytes) length = 0;
    if (length < 0) length = int64_t(std::strlen(bytes));
    // An empty cell is an empty value and not NULL: a slot is zero-filled with length 0 and the
    // NULL flag is cleared.
    if (length == 0) {
        SetRawBytes(nullptr, 0);
        return 1;
    }
    // The NULL flag is cleared by the store itself, so that a cell that
    // fails leaves a NULL value NULL.
    const uint32_t h = m_value.GetTypeCode();
    if (IsPlainTextHostType(h)) return SetMultiByteText(bytes, length, codePage);
    if (h == HOSTTYPE_BOOLEAN) {
        int32_t image = TextToBoolean(bytes, length) ? 1 : 0;
        StoreFixedImage(&image, sizeof image);
        return 1;
    }
    if (IsServerNumberTarget(h, m_mode)) {
        // The quick road comes first. Its -1 promises that nothing was stored, so the same cell
        // can then go to the host's parse, which also reports the errors.
        const int32_t stored = StoreServerNumber(bytes, length, point);
        return stored >= 0 ? stored : ParseServerNumber(bytes, length, codePage);
    }
    if (IsTemporalHostType(h)) return SetServerTemporalText(bytes, length);
    return StoreServerCellAsText(bytes, length);
}

int32_t CItemValue::ParseServerNumber(const char* bytes, int64_t length, int32_t codePage) {
    if (!BindForStore()) return 0;
    const uint32_t h = m_value.GetTypeCode();
    // Cells that are no numbers go back to SetServerData. The two methods cannot call each other
    // without end, because SetServerData comes here only with a number target and a length above
    // 0, and both pass this test.
    if (!IsServerNumberTarget(h, m_mode) || !bytes || length <= 0) return SetServerData(bytes, length, codePage);
    if (h == HOSTTYPE_NUMERIC) {
        const int32_t stored = StoreNumericCell(bytes, length);
        // When the direct way gives up, the cell is stored as an ANSI text through SetValue, which
        // decides again and raises the error if it refuses.
        return stored >= 0 ? stored : StoreServerCellAsText(bytes, length);
    }
    CScratch<char16_t, 128> scratch;
    // A byte yields at most one UTF-16 unit, so `length` units are enough, and the extra one takes
    // the terminator the number parse needs.
    char16_t* text = scratch.Get(size_t(length) + 1);
    platform::ConversionResult r =
        platform::MultiByteToWidePrefix(codePage, 0, bytes, size_t(length), text, size_t(length));
    if (!r.ok) {
        RaiseTextConversionError(bytes, length);
        return 0;
    }
    text[r.written] = 0;
    return StoreParsedNumber(text);
}

int32_t CItemValue::StoreServerCellAsText(const char* bytes, int64_t length) {
    if (m_value.GetTypeCode() == HOSTTYPE_BINARY) {
        // In this mode SetData is called here and not through SetRawBytes, because its status is
        // needed to report a lack of memory. A slot takes the raw road, which also writes the
        // prefix of a binary item.
        if (m_mode == VALUE_MODE_HOST_VALUE) {
            if (m_value.SetData(bytes, length) != HOSTSTATUS_OK) {
                ReportOutOfMemory();
                return 0;
            }
            m_value.ClearFlags();
            return 1;
        }
        SetRawBytes(bytes, length);
        return 1;
    }
    CHostValue text;
    text.SetType(HOSTTYPE_ANSI_CSTRING);
    if (text.AssignText(bytes, length) != HOSTSTATUS_OK) {
        ReportOutOfMemory();
        return 0;
    }
    return SetValue(text);
}

int32_t CItemValue::SetWideTextBound(const char16_t* text, int64_t characters) {
    if (!BindForStore()) return 0;
    return ParseWideText(text, characters);
}

int32_t CItemValue::ParseWideText(const char16_t* text, int64_t characters) {
    // A null text means NULL here, whereas SetServerData stores a null cell as an empty value.
    if (!text) {
        SetNull();
        return 1;
    }
    if (characters < 0) characters = int64_t(WideLength(text));
    const uint32_t h = m_value.GetTypeCode();
    if (h == HOSTTYPE_BOOLEAN) {
        int32_t image = WideTextToBoolean(text, characters) ? 1 : 0;
        StoreFixedImage(&image, sizeof image);
        return 1;
    }
    if (IsParsedNumberHostType(h)) {
        CScratch<char16_t, 128> scratch;
        // StoreParsedNumber looks for a terminator and takes no length, so the text is copied and
        // ended. The caller's text need not have a NUL at `characters`.
        char16_t* terminated = scratch.Get(size_t(characters) + 1);
        if (characters > 0) std::memcpy(terminated, text, size_t(characters) * 2);
        terminated[characters] = 0;
        return StoreParsedNumber(terminated);
    }
    if ((h >= 16 && h <= 19) || (h >= 21 && h <= 23) || h == HOSTTYPE_WIDE_CHAR || h == HOSTTYPE_WIDE_CSTRING) {
        return SetWideText(text, characters);
    }
    if (h == HOSTTYPE_BINARY) {
        if (m_mode == VALUE_MODE_HOST_VALUE) {
            // A binary value takes the UTF-16 units as they lie in memory, two bytes each, so "AB"
            // is stored as four bytes.
            if (m_value.SetData(text, characters * 2) != HOSTSTATUS_OK) {
                ReportOutOfMemory();
                return 0;
            }
            m_value.ClearFlags();
            return 1;
        }
        SetRawBytes(text, characters * 2);
        return 1;
    }
    if (IsTemporalHostType(h)) {
        CScratch<char, 64> scratch;
        // Code page 1252 has one byte per character, so as many bytes as there are units are
        // enough. Server dates and times consist of ASCII characters, which it keeps unchanged.
        char* narrow = scratch.Get(size_t(characters) + 1);
        platform::ConversionResult r = platform::WideToMultiBytePrefix(kCodePage1252, 0, text, size_t(characters),
                                                                       narrow, size_t(characters));
        return SetServerTemporalText(narrow, r.ok ? r.written : 0);
    }
    if (m_mode == VALUE_MODE_NONE) return 1;
    CHostValue wide;
    wide.SetType(HOSTTYPE_WIDE_CSTRING);
    if (wide.AssignText(text, characters) != HOSTSTATUS_OK) {
        ReportOutOfMemory();
        return 0;
    }
    return SetValue(wide);
}

int32_t CItemValue::SetServerTemporalText(const char* text, int64_t length) {
    if (!text) length = 0;
    if (length < 0) length = int64_t(std::strlen(text));
    const TemporalForm form = TargetTemporalForm(m_mode, m_value.GetTypeCode(), GetPrimaryItemType());
    if (length == 0 || form == TemporalForm::None) {
        // An empty text is an empty value of the type.
        if (m_mode == VALUE_MODE_CALLER_BUFFER) {
            FinishBufferStore(0);
        } else if (m_mode == VALUE_MODE_HOST_VALUE) {
            const uint32_t h = m_value.GetTypeCode();
            // Going through the empty type throws the content away and keeps the type, so the
            // value is empty but still typed.
            m_value.SetType(HOSTTYPE_EMPTY);
            m_value.SetType(h);
        }
        return 1;
    }
    const bool timeTarget = form == TemporalForm::TimeAnsi || form == TemporalForm::TimeWide;
    stServerTemporal parsed;
    if (!ParseServerTemporalText(text, size_t(length), !timeTarget, &parsed)) {
        RaiseTextConversionError(text, length);
        return 0;
    }
    return StoreTemporal(parsed, text, length);
}

int32_t CItemValue::StoreTemporal(const stServerTemporal& parsed, const char* text, int64_t length) {
    const TemporalForm form = TargetTemporalForm(m_mode, m_value.GetTypeCode(), GetPrimaryItemType());
    const bool wide = form == TemporalForm::TimeWide || form == TemporalForm::DateWide;
    char digits[9];
    int count = 0;
    switch (form) {
    case TemporalForm::TimeAnsi:
    case TemporalForm::TimeWide:
        // Two hour digits: a negative time or one of 100 hours or more does not fit.
        if (parsed.hasTime && (parsed.negative || parsed.hours > 99)) {
            RaiseTemporalRangeError(text, length, u"99:59:59.999");
            return 0;
        }
        if (parsed.hasTime && parsed.belowMilliseconds) {
            RaiseTemporalPrecisionError(text, length);
            return 0;
        }
        // A text with only a date is midnight to a time target, so nine zeros are stored. The
        // reverse does not hold: a date target refuses a text without a date.
        if (parsed.hasTime) {
            TimeDigits(parsed, digits);
        } else {
            std::memset(digits, '0', sizeof digits);
        }
        count = 9;
        break;
    case TemporalForm::DateAnsi:
    case TemporalForm::DateWide:
        if (!parsed.hasDate) {
            RaiseTextConversionError(text, length);
            return 0;
        }
        DateDigits(parsed, digits);
        count = 8;
        break;
    case TemporalForm::DateTime: {
        // A date-time can hold only a time within one day, so its limit is narrower than the 99
        // hours of the digit layouts.
        if (parsed.hasTime && !parsed.IsTimeOfDay()) {
            RaiseTemporalRangeError(text, length, u"23:59:59.999");
            return 0;
        }
        if (parsed.hasTime && parsed.belowMilliseconds) {
            RaiseTemporalPrecisionError(text, length);
            return 0;
        }
        stHostDateTime dt;
        // A missing part becomes 0: "12:00:00" gives date 0 and 43200000 milliseconds, and a date
        // alone gives midnight.
        dt.date = parsed.hasDate ? parsed.DateWord() : 0;
        dt.milliseconds = parsed.hasTime ? parsed.TimeOfDayMilliseconds() : 0;
        StoreFixedImage(&dt, sizeof dt);
        return 1;
    }
    default:
        return 1;
    }

    if (m_mode == VALUE_MODE_HOST_VALUE) {
        int32_t status;
        if (wide) {
            char16_t units[9];
            // The digits are ASCII, so widening each one gives its UTF-16 unit without a code
            // page.
            for (int i = 0; i < count; ++i) units[i] = char16_t(digits[i]);
            status = m_value.SetData(units, count * 2);
        } else {
            status = m_value.SetData(digits, count);
        }
        m_value.ClearFlags();
        return status < 100 ? 1 : 0;
    }
    if (m_mode != VALUE_MODE_CALLER_BUFFER) return 1;
    // The slot is cleared before the digits go in, so whatever they do not reach is already zero.
    // That is why m_length is set directly at the end and FinishBufferStore is not called.
    ZeroFillBuffer();
    m_value.ClearFlags();
    int64_t written = 0;
    if (wide) {
        // A unit is kept back for the terminator: 18 bytes hold the 8 units of a date, 20 bytes
        // the 9 units of a time. The memcpy below allows for a slot at an odd address.
        int64_t units = (m_capacity - 2) / 2;
        if (units > count) units = count;
        for (int64_t i = 0; i < units; ++i) {
            char16_t c = char16_t(digits[i]);
            std::memcpy(m_data + 2 * i, &c, 2);
        }
        written = units > 0 ? units * 2 : 0;
    } else {
        // The first four time digits always, the others only with room for a
        // terminator behind them; a date's digits as far as the slot goes.
        for (int p = 0; p < count; ++p) {
            // A time slot of 7 bytes gets six digits and a zero, while one of 4 bytes gets all
            // four digits of hours and minutes with no terminator. A date slot of 8 bytes is
            // filled to its end.
            bool fits = form == TemporalForm::TimeAnsi ? ((p < 4 && p < m_capacity) || p < m_capacity - 1)
                                                       : p < m_capacity;
            if (!fits) break;
            m_data[p] = uint8_t(digits[p]);
            written = p + 1;
        }
    }
    m_length = written;
    return 1;
}

// ---- Reading out.

int32_t CItemValue::GetValue(CHostValue& out) const {
    if (m_mode == VALUE_MODE_HOST_VALUE) {
        out = m_value;
        return 1;
    }
    if (m_mode != VALUE_MODE_CALLER_BUFFER) return 0;
    const uint32_t h = m_value.GetTypeCode();
    // The result is cleared and given the held type first, so the early returns for NULL and for a
    // slot without bytes still hand back a typed value.
    out.SetType(HOSTTYPE_EMPTY);
    out.SetType(h);
    // NULL is decided by the flag alone, before the slot's bytes are looked at.
    if (m_value.IsNull()) {
        out.SetNullFlag();
        return 1;
    }
    if (!m_data || m_capacity <= 0) return 1;
    const int32_t itemType = GetPrimaryItemType();
    switch (h) {
    case HOSTTYPE_NUMERIC: {
        IHostNumeric* decimal = nullptr;
        // Setting the type has given `out` a decimal of its own. It must get the slot's precision
        // and scale before SetFromBytes, because the number of bytes to read follows from the
        // precision.
        std::memcpy(&decimal, out.GetStorageBytes(), sizeof decimal);
        if (!decimal) return 0;
        int32_t precision = 0, scale = 0;
        GetPrecisionScale(&precision, &scale);
        if (precision > 0 && decimal->SetPrecisionScale(precision, scale) >= 100) return 0;
        int64_t count = HostNumericByteCount(decimal->GetPrecision());
        if (count > m_capacity) count = m_capacity;
        if (decimal->SetFromBytes(m_data, int32_t(count)) >= 100) return 0;
        return 1;
    }
    case HOSTTYPE_STRING:
    case HOSTTYPE_WIDE_CSTRING: {
        // The scan runs over the capacity and not over m_length, and a slot filled to its end
        // without a NUL stops at the capacity. The ANSI case below works the same way.
        const int64_t units = WideLengthWithin(m_data, m_capacity / 2);
        if (units > 0 && out.SetData(m_data, units * 2) == HOSTSTATUS_OUT_OF_MEMORY) return 0;
        break;
    }
    case HOSTTYPE_ANSI_CSTRING:
    case HOSTTYPE_ANSI_STRING: {
        const int64_t bytes = NarrowLengthWithin(m_data, m_capacity);
        if (bytes > 0 && out.SetData(m_data, bytes) == HOSTSTATUS_OUT_OF_MEMORY) return 0;
        break;
    }
    case HOSTTYPE_DATETIME: {
        stHostDateTime dt{};
        if (itemType == ITEM_TIME || itemType == ITEM_DATE) {
            char digits[10] = {};
            // At most nine of the ten zeroed bytes are filled, so the digits are always terminated
            // for the parser, however short the slot is.
            std::memcpy(digits, m_data, size_t(m_capacity < 9 ? m_capacity : 9));
            if (itemType == ITEM_TIME) {
                dt.ParseTime(digits);
                dt.date = 0;
            } else {
                dt.ParseDate(digits);
                dt.milliseconds = 0;
            }
        } else {
            // The slot of any other item holds the 8-byte image itself. From a shorter slot only
            // its bytes are taken, and the rest of the date-time stays zero.
            std::memcpy(&dt, m_data, size_t(m_capacity < 8 ? m_capacity : 8));
        }
        out.SetStorage(&dt);
        break;
    }
    case HOSTTYPE_BINARY: {
        const uint8_t* bytes = m_data;
        int64_t n = m_capacity;
        if (itemType == ITEM_BINARY) {
            uint16_t prefix = 0;
            if (m_capacity >= 2) std::memcpy(&prefix, m_data, 2);
            // The prefix is limited to the bytes that really follow it: in a slot of 12 bytes a
            // prefix of 500 reads 10. A slot too small for a prefix reads as empty.
            n = m_capacity >= 2 ? (prefix < m_capacity - 2 ? prefix : m_capacity - 2) : 0;
            bytes = m_data + 2;
        }
        if (n > 0 && out.SetData(bytes, n) == HOSTSTATUS_OUT_OF_MEMORY) return 0;
        break;
    }
    default:
        out.SetData(m_data, m_capacity);
        break;
    }
    out.ClearFlags();
    return 1;
}

int32_t CItemValue::ChangeType(uint32_t hostType, int32_t noZeroFill) {
    CHostValue value;
    // The value is read out before anything is changed, because InitAsValue below discards both
    // the held value and the link to the slot. An unset value cannot be re-typed and answers 0.
    if (!GetValue(value)) return 0;
    if (!value.IsNull() && IsTextLikeHostType(hostType) && m_primary && m_primary->GetItemType() == ITEM_TIME) {
        // A time item's digits padded with '0' (or cut) to its width.
        if (value.ConvertTo(HOSTTYPE_WIDE_CSTRING) >= 100) return 0;
        const char16_t* text = nullptr;
        value.GetWideText(&text);
        // The element size counts a terminator: size 7 gives width 6, so "1234" becomes "123400".
        // With noZeroFill set it stays "1234", but longer digits are still cut.
        const int64_t width = int64_t(m_primary->GetElementSize()) - 1;
        CTString digits;
        if (width > 0) {
            digits.AssignN(text ? text : u"", size_t(width));
            if (!noZeroFill) {
                while (digits.GetLength() < width) digits.AppendChar(u'0');
            }
        }
        value.SetType(HOSTTYPE_EMPTY);
        value.SetType(HOSTTYPE_WIDE_CSTRING);
        if (value.AssignText(digits.GetText(), digits.GetLength()) != HOSTSTATUS_OK) return 0;
    }
    // A value the new type cannot take leaves the item value as it was.
    struct Saved {
        CItemValue& self;
        int32_t mode;
        uint8_t* data;
        int64_t length, capacity;
        int32_t bound;
        // Declared in this order so that the primary goes first.
        CHostRef<IItemDescription> secondary;
        CHostRef<IItemDescription> primary;
        CHostValue value;
        Saved(CItemValue& v)
            : self(v), mode(v.m_mode), data(v.m_data), length(v.m_length), capacity(v.m_capacity),
              bound(v.m_bound), secondary(v.m_secondary), primary(v.m_primary), value(v.m_value) {}
        void Restore() {
            // The descriptions go back first, because setting the primary may re-type the held
            // value and clear the bound flag. The saved value and the flag are written after that
            // and so survive.
            self.SetDescriptions(primary.Get(), secondary.Get());
            self.m_value = value;
            self.m_mode = mode;
            self.m_data = data;
            self.m_length = length;
            self.m_capacity = capacity;
            self.m_bound = bound;
        }
    } saved(*this);
    // The value leaves a caller's buffer here and becomes a host value without descriptions, so
    // after a success it no longer writes to the slot and no item's digits apply to it.
    InitAsValue(hostType, 0);
    if (SetValue(value)) return 1;
    saved.Restore();
    return 0;
}

int32_t CItemValue::GetPrecisionScale(int32_t* precision, int32_t* scale) const {
    if (m_primary && m_primary->GetItemType() == ITEM_NUMERIC) {
        const int32_t integerDigits = m_primary->GetIntegerDigits();
        const int32_t decimalDigits = m_primary->GetDecimalDigits();
        // An item of 5 integer and 2 decimal digits answers precision 7 and scale 2. The item's
        // digits win over those of any held decimal.
        if (precision) *precision = integerDigits + decimalDigits;
        if (scale) *scale = decimalDigits;
        return 1;
    }
    if (m_mode == VALUE_MODE_CALLER_BUFFER) {
        // The held decimal of a slot carries no value, only its own digits.
        if (precision) *precision = 0;
        if (scale) *scale = 0;
        // Any other held type answers 0 with both outputs at zero. The decimal stores do not look
        // at the answer; they apply the digits only when the precision is above 0.
        if (m_value.GetTypeCode() != HOSTTYPE_NUMERIC) return 0;
        IHostNumeric* decimal = nullptr;
        std::memcpy(&decimal, m_value.GetStorageBytes(), sizeof decimal);
        if (!decimal) return 0;
        if (precision) *precision = decimal->GetPrecision();
        if (scale) *scale = decimal->GetScale();
        return 1;
    }
    return GetNumericDigits(precision, scale);
}
