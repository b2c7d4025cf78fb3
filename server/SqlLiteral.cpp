// SQL literals of host values. The driver binds no parameter on the server:
// every value that goes into a statement is written into the statement's
// text by the connection. This file holds the conversion of a value to the
// host type of the column it meets, the choice of literal form by host type,
// numbers and booleans, the generic string literal (apostrophes doubled) and
// the helpers of server/SqlLiteral.h. The MySQL string literal, escaped by
// the client library, is in server/mysql/MySqlStringLiteral.cpp; date and
// time literals are in server/SqlDateTimeLiteral.cpp.
//
// Only numbers are written without quotes, and only when their text really
// has the syntax of a number: every other value goes through StringLiteral,
// so no value's text can ever become SQL of its own.
#include "server/SqlLiteral.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/CodePage.h"
#include "core/DualTextBuffer.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostTypeFamilies.h"
#include "host/HostValue.h"
#include "platform/CodePage.h"
#include "records/ItemTypes.h"
#include "server/SqlConnection.h"

namespace {

// Source file 1 (the generic connection) and its sites used here.
constexpr uint32_t kGenericConnectionFile = 1;
enum : uint32_t {
    kSiteTimeColumnConversion = 14,
    kSiteDateTimeColumnConversion = 15,
    kSiteColumnConversion = 16,
    kSiteValueText = 17,
};


// Types whose value owns its text or bytes: no data there is the empty
// value. For references it means that there is nothing to write.
bool OwnsItsData(uint32_t type) {
    return type == HOSTTYPE_STRING || type == HOSTTYPE_ANSI_CSTRING || type == HOSTTYPE_ANSI_STRING ||
           type == HOSTTYPE_BINARY || type == HOSTTYPE_WIDE_CSTRING;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// [+-] digits [. digits] [(e|E) [+-] digits], with a digit in the mantissa.
bool HasNumericSyntax(const char16_t* text, size_t n) {
    size_t i = 0;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) ++i;
    size_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) ++i;
        size_t exponent = 0;
        while (i < n && IsDigit(text[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == n;
}

// The decimal text of an integer host value, read from its storage, into a
// buffer of at least 24 units; answers its length.
size_t FormatIntegerValue(const CHostValue& value, char16_t* buffer) {
    const uint8_t* storage = value.GetStorageBytes();
    bool negative = false;
    uint64_t magnitude = 0;
    auto take = [&](auto v) {
        std::memcpy(&v, storage, sizeof v);
        if (v < 0) {
            negative = true;
            magnitude = uint64_t(0) - uint64_t(v);
        } else {
            magnitude = uint64_t(v);
        }
    };
    switch (value.GetTypeCode()) {
    case HOSTTYPE_UINT8: take(uint8_t{}); break;
    case HOSTTYPE_UINT16: take(uint16_t{}); break;
    case HOSTTYPE_UINT32: take(uint32_t{}); break;
    case HOSTTYPE_UINT64: case HOSTTYPE_UINT64_UNCHECKED: take(uint64_t{}); break;
    case HOSTTYPE_INT8: take(int8_t{}); break;
    case HOSTTYPE_INT16: take(int16_t{}); break;
    case HOSTTYPE_INT32: take(int32_t{}); break;
    default: take(int64_t{}); break;
    }
    char16_t digits[24];
    size_t n = 0;
    do {
        digits[n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = 0;
    if (negative) buffer[length++] = u'-';
    while (n > 0) buffer[length++] = digits[--n];
    buffer[length] = 0;
    return length;
}

// The value's text through the host's conversion to its UTF-16 string type.
// Answers 0 with the text (isNull set when the conversion gave NULL), or the
// failing status.
int32_t ConvertToValueText(const CHostValue& value, CTString& text, bool* isNull) {
    CHostValue copy(value);
    const int32_t status = copy.ConvertTo(HOSTTYPE_STRING);
    if (status >= HOSTSTATUS_OUT_OF_MEMORY) return status;
    *isNull = copy.IsNull();
    const char16_t* units = nullptr;
    int64_t characters = 0;
    copy.GetWideText(&units);
    copy.GetTextLength(&characters);
    if (units && characters > 0)
        text.AssignChars(units, size_t(characters));
    else
        text = u"";
    return 0;
}

// A failed conversion of a value from one host type to another.
void ReportConversionFailure(CErrorContext* context, IErrorDetailSource* source, int32_t status, uint32_t from,
                             uint32_t to, uint32_t site) {
    if (!context) return;
    context->ReportHostStatus(status, int(from), int(to), kGenericConnectionFile, site, source, nullptr, nullptr);
}

// Numbers the column takes as they are in a comparison (not strict).
bool ColumnTakesNumberAsItIs(const CHostValue& value, uint32_t target) {
    const bool wideInteger = target == HOSTTYPE_INT8 || target == HOSTTYPE_INT16;
    switch (value.GetTypeCode()) {
    case HOSTTYPE_INT16: return wideInteger;
    case HOSTTYPE_INT32: return wideInteger || target == HOSTTYPE_INT32 || target == HOSTTYPE_FLOAT;
    case HOSTTYPE_INT64: {
        if (wideInteger || target == HOSTTYPE_INT64 || target == HOSTTYPE_FLOAT || target == HOSTTYPE_DOUBLE)
            return true;
        if (target != HOSTTYPE_INT32) return false;
        int64_t v;
        std::memcpy(&v, value.GetStorageBytes(), sizeof v);
        return v >= 2147483647 || v <= -2147483647 - 1;
    }
    case HOSTTYPE_FLOAT:
        return target == HOSTTYPE_INT8 || target == HOSTTYPE_INT16 || target == HOSTTYPE_INT32 ||
               target == HOSTTYPE_INT64 || target == HOSTTYPE_FLOAT;
    case HOSTTYPE_DOUBLE:
        return target == HOSTTYPE_INT8 || target == HOSTTYPE_INT16 || target == HOSTTYPE_INT32 ||
               target == HOSTTYPE_INT64 || target == HOSTTYPE_FLOAT || target == HOSTTYPE_DOUBLE;
    default:
        return false;
    }
}

// The value's ANSI text padded on the right with '0' to four characters
// (a time of hours alone, or hours and one digit of minutes).
int32_t PadTimeText(CHostValue& value) {
    const void* data = nullptr;
    int64_t size = 0;
    if (value.GetDataAddress(&data) >= HOSTSTATUS_OUT_OF_MEMORY || !data) data = "";
    value.GetDataSizeNoTerminator(&size);
    const char* text = static_cast<const char*>(data);
    const size_t length = NarrowLengthBounded(text, size_t(size < 0 ? 0 : size));
    if (length >= 4) return HOSTSTATUS_OK;
    char padded[5] = {'0', '0', '0', '0', 0};
    std::memcpy(padded, text, length);
    return value.SetFromAnsiZ(padded);
}

// Writes the literal of a value that needs no further conversion.
int32_t WriteValueLiteral(CSqlConnection& connection, CErrorContext* context, CDualTextBuffer& out,
                          const CHostValue& value, int32_t columnItemType) {
    if (value.IsNull()) {
        ReplaceLiteralText(out, u"NULL");
        return 1;
    }
    const uint32_t type = value.GetTypeCode();
    if (type == HOSTTYPE_EMPTY) {
        ReplaceLiteralText(out, u"NULL");
        return 1;
    }
    if (type == HOSTTYPE_BOOLEAN) {
        int32_t flag = 0;
        std::memcpy(&flag, value.GetStorageBytes(), sizeof flag);
        return connection.BooleanLiteral(context, out, flag);
    }
    if (IsIntegerHostType(type) || type == HOSTTYPE_INT64_ALIAS) {
        char16_t text[24];
        const size_t n = FormatIntegerValue(value, text);
        ReplaceLiteralText(out, text, int64_t(n));
        return 1;
    }
    if (IsStringDataHostType(type)) {
        const void* data = nullptr;
        int64_t size = 0;
        if (value.GetDataAddress(&data) >= HOSTSTATUS_OUT_OF_MEMORY) data = nullptr;
        if (value.GetDataSizeNoTerminator(&size) >= HOSTSTATUS_OUT_OF_MEMORY || size < 0) size = 0;
        if (!data) {
            if (!OwnsItsData(type)) {
                ReplaceLiteralText(out, u"NULL");
                return 1;
            }
            size = 0;
        }
        if (type == HOSTTYPE_ANSI_CHAR && size >= 1 && *static_cast<const char*>(data) == 0) size = 0;
        if (type == HOSTTYPE_WIDE_CHAR && size >= 2) {
            char16_t c;
            std::memcpy(&c, data, sizeof c);
            if (c == 0) size = 0;
        }
        return connection.StringLiteral(context, out, type, data, size);
    }
    if (IsTemporalHostType(type)) return connection.DateTimeLiteral(context, out, value, columnItemType);

    CTString text;
    bool isNull = false;
    // A float's shortest text, which the server reads as a double, can fall
    // beyond the float's range (3.4028235e38); the text of its exact double
    // reads back as the same float.
    CHostValue widened(value);
    if (type == HOSTTYPE_FLOAT && widened.ConvertTo(HOSTTYPE_DOUBLE) != HOSTSTATUS_OK) widened = value;
    const int32_t status = ConvertToValueText(widened, text, &isNull);
    if (status != 0) {
        ReportConversionFailure(context, &connection, status, type, HOSTTYPE_STRING, kSiteValueText);
        return 0;
    }
    if (isNull) {
        ReplaceLiteralText(out, u"NULL");
        return 1;
    }
    if (IsDecimalHostType(type)) {
        // The host may write a decimal comma; the server reads a point.
        char16_t* units = text.GetBuffer();
        for (int64_t i = 0, n = text.GetLength(); i < n; ++i)
            if (units[i] == u',') units[i] = u'.';
        if (HasNumericSyntax(text.GetText(), size_t(text.GetLength()))) {
            ReplaceLiteralText(out, text.GetText(), text.GetLength());
            return 1;
        }
    }
    return connection.StringLiteral(context, out, HOSTTYPE_STRING, text.GetText(), text.GetLength() * 2);
}

}  // namespace

// ---------------------------------------------------------------- helpers

int LiteralCodePage(const CSqlConnection& connection) {
    return connection.GetConnectionCodePage() == kCodePageUtf8 ? kCodePageUtf8 : kCodePage1252;
}

int32_t CLiteralBytes::Convert(const char16_t* text, size_t units, int codePage) {
    m_data = "";
    m_size = 0;
    if (units == 0) return 1;
    // Lengths cross the platform's conversions as int; a UTF-16 unit takes at
    // most three bytes of UTF-8.
    if (units > size_t(INT_MAX) / 3) return 0;
    const int n = int(units);
    const int needed = platform::WideToMultiByte(codePage, 0, text, n, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return 1;
    char* bytes = static_cast<char*>(std::malloc(size_t(needed)));
    if (!bytes) return 0;
    m_owned.reset(bytes);
    const int written = platform::WideToMultiByte(codePage, 0, text, n, bytes, needed, nullptr, nullptr);
    m_data = bytes;
    m_size = written > 0 ? size_t(written) : 0;
    return 1;
}

int32_t CLiteralBytes::Prepare(uint32_t hostType, const void* data, int64_t byteLength, int literalCodePage,
                               int hostCodePage) {
    m_owned.reset();
    m_data = "";
    m_size = 0;
    if (!data || byteLength <= 0) return 1;
    switch (hostType) {
    case HOSTTYPE_STRING: case HOSTTYPE_WIDE_CHAR: case HOSTTYPE_WIDE_CSTRING: {
        // The units of the text, which may stand at an odd address.
        const size_t units = size_t(byteLength / 2);
        const char16_t* text = static_cast<const char16_t*>(data);
        size_t n = units;
        if (hostType == HOSTTYPE_WIDE_CSTRING) {
            n = 0;
            for (char16_t c; n < units; ++n) {
                std::memcpy(&c, static_cast<const char*>(data) + 2 * n, sizeof c);
                if (c == 0) break;
            }
        }
        if (n == 0) return 1;
        if (reinterpret_cast<uintptr_t>(data) % alignof(char16_t) != 0) {
            std::unique_ptr<char16_t[]> aligned(new (std::nothrow) char16_t[n]);
            if (!aligned) return 0;
            std::memcpy(aligned.get(), data, n * sizeof(char16_t));
            return Convert(aligned.get(), n, literalCodePage);
        }
        return Convert(text, n, literalCodePage);
    }
    case HOSTTYPE_ANSI_CHAR: case HOSTTYPE_ANSI_CSTRING: case HOSTTYPE_ANSI_STRING: {
        const char* bytes = static_cast<const char*>(data);
        size_t n = size_t(byteLength);
        if (hostType == HOSTTYPE_ANSI_CSTRING) n = NarrowLengthBounded(bytes, n);
        if (n == 0) return 1;
        const int sourceCodePage = platform::IsValidCodePage(hostCodePage) ? hostCodePage : kCodePage1252;
        if (literalCodePage != kCodePageUtf8 || sourceCodePage == kCodePageUtf8) {
            m_data = bytes;
            m_size = n;
            return 1;
        }
        if (n > size_t(INT_MAX) / 3) return 0;
        const int units = platform::MultiByteToWide(sourceCodePage, 0, bytes, int(n), nullptr, 0);
        if (units <= 0) return 1;
        std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[size_t(units)]);
        if (!wide) return 0;
        platform::MultiByteToWide(sourceCodePage, 0, bytes, int(n), wide.get(), units);
        return Convert(wide.get(), size_t(units), kCodePageUtf8);
    }
    default:
        m_data = static_cast<const char*>(data);
        m_size = size_t(byteLength);
        return 1;
    }
}

bool KeepsBytesOfCodePage(const CDualTextBuffer& out, int codePage) {
    return !out.IsWideMode() && out.GetModeCodePage() == codePage;
}

void WriteHexLiteral(CDualTextBuffer& out, const char* bytes, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.Clear();
    out.AppendWide(u"X'", 2);
    char16_t chunk[256];
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        chunk[used++] = char16_t(kDigits[b >> 4]);
        chunk[used++] = char16_t(kDigits[b & 15]);
        if (used == sizeof chunk / sizeof chunk[0]) {
            out.AppendWide(chunk, int64_t(used));
            used = 0;
        }
    }
    out.AppendWide(chunk, int64_t(used));
    out.AppendWide(u"'", 1);
}

void ReplaceLiteralText(CDualTextBuffer& out, const char16_t* text, int64_t n) {
    out.Clear();
    if (n < 0) n = int64_t(WideLength(text));
    out.AppendWide(text, n);
}

// ---------------------------------------------------------------- CSqlConnection

int32_t CSqlConnection::ValueToSqlLiteral(CErrorContext* context, CDualTextBuffer& out, const CHostValue& value,
                                          int32_t columnItemType, int32_t alternativeItemType) {
    if (value.IsNull()) {
        ReplaceLiteralText(out, u"NULL");
        return 1;
    }
    if (columnItemType == 0) return WriteValueLiteral(*this, context, out, value, columnItemType);
    // A value that does not fit its column is an error, never a literal the
    // server would clip or read as something else.
    CHostValue converted(value);
    if (!ConvertValueForColumn(context, converted, columnItemType, alternativeItemType, 1)) return 0;
    return WriteValueLiteral(*this, context, out, converted, columnItemType);
}

int32_t CSqlConnection::ConvertValueForColumn(CErrorContext* context, CHostValue& value, int32_t columnItemType,
                                              int32_t alternativeItemType, int32_t strict) {
    const uint32_t target = ItemTypeToHostType(columnItemType != 0 ? columnItemType : alternativeItemType);
    const uint32_t type = value.GetTypeCode();
    if (target == 0 || value.IsNull()) return 1;
    if (type == target || (target == HOSTTYPE_ANSI_STRING && type == HOSTTYPE_ANSI_CSTRING) ||
        (target == HOSTTYPE_STRING && type == HOSTTYPE_WIDE_CSTRING))
        return 1;

    if (target == HOSTTYPE_DATETIME || target == HOSTTYPE_ANSI_DATE_TEXT || target == HOSTTYPE_ANSI_TIME_TEXT) {
        if (type == HOSTTYPE_TIME_TEXT || type == HOSTTYPE_ANSI_TIME_TEXT) {
            // A time has no date: for a date column it is no value at all.
            if (target == HOSTTYPE_ANSI_DATE_TEXT) value.SetType(HOSTTYPE_ANSI_DATE_TEXT);
            return 1;
        }
        if (type == HOSTTYPE_DATETIME) return 1;
        const bool timeColumn = alternativeItemType == ITEM_TIME;
        const uint32_t site = timeColumn ? kSiteTimeColumnConversion : kSiteDateTimeColumnConversion;
        CHostValue original(value);
        int32_t status = value.ConvertTo(HOSTTYPE_ANSI_CSTRING);
        uint32_t to = HOSTTYPE_ANSI_CSTRING;
        if (status < HOSTSTATUS_OUT_OF_MEMORY) {
            if (timeColumn) {
                status = PadTimeText(value);
                if (status < HOSTSTATUS_OUT_OF_MEMORY) {
                    to = HOSTTYPE_ANSI_TIME_TEXT;
                    status = value.ConvertTo(HOSTTYPE_ANSI_TIME_TEXT);
                }
            } else {
                to = target;
                status = value.ConvertTo(target);
            }
        }
        if (status >= HOSTSTATUS_OUT_OF_MEMORY) {
            value = original;
            ReportConversionFailure(context, this, status, type, to, site);
            return 0;
        }
        return 1;
    }

    if (type == HOSTTYPE_BINARY || type == HOSTTYPE_BUFFER_REF || type == HOSTTYPE_OBJECT_REF30) return 1;
    if (!strict && ColumnTakesNumberAsItIs(value, target)) return 1;
    // A number that overflows the column's type is clipped by the host's
    // conversion: strict callers get the error, the others keep the exact value.
    const CHostValue original(value);
    const int32_t status = value.ConvertTo(target);
    if (status == HOSTSTATUS_OK) return 1;
    if (status == HOSTSTATUS_OVERFLOW) {
        value = original;
        if (!strict) return 1;
    }
    ReportConversionFailure(context, this, status, type, target, kSiteColumnConversion);
    return 0;
}

int32_t CSqlConnection::StringLiteral(CErrorContext* context, CDualTextBuffer& out, uint32_t hostType,
                                      const void* data, int64_t byteLength) {
    if (byteLength <= 0 || !data) {
        ReplaceLiteralText(out, u"''", 2);
        return 1;
    }
    const int codePage = LiteralCodePage(*this);
    CLiteralBytes bytes;
    if (!bytes.Prepare(hostType, data, byteLength, codePage, m_hostCodePage)) {
        if (context) context->ReportOutOfMemory(this);
        return 0;
    }
    if (!IsCharacterDataHostType(hostType) && !KeepsBytesOfCodePage(out, codePage)) {
        WriteHexLiteral(out, bytes.GetData(), bytes.GetSize());
        return 1;
    }
    // Standard SQL: an apostrophe inside the literal is written twice.
    const char* p = bytes.GetData();
    const size_t n = bytes.GetSize();
    out.Clear();
    out.AppendNarrow("'", 1, codePage);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\'') continue;
        out.AppendNarrow(p + start, int64_t(i + 1 - start), codePage);
        start = i;
    }
    out.AppendNarrow(p + start, int64_t(n - start), codePage);
    out.AppendNarrow("'", 1, codePage);
    return 1;
}

int32_t CSqlConnection::BooleanLiteral(CErrorContext*, CDualTextBuffer& out, int32_t value) {
    ReplaceLiteralText(out, value != 0 ? u"1" : u"0", 1);
    return 1;
}
