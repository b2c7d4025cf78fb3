// The message-notation formatter: walks a message text, copies its literal
// characters, expands its escapes and writes each insert through the printf
// format given with it (or its natural form without one). Numbers go through
// the C library's narrow printf on a small stack buffer, texts are copied
// with their width and precision applied by hand.
#include "host/MessageFormat.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/TString.h"
#include "core/TextBuilder.h"
#include "host/MessagePacking.h"
#include "platform/CodePage.h"

CMessageInsert::CMessageInsert(const CTString& v) : m_kind(Kind::WideText) { m_value.w = v.GetText(); }

namespace {

// The parts of one printf conversion written between exclamation marks.
struct InsertFormat {
    char flags[8] = {};
    int width = -1;          // -1: none
    int precision = -1;      // -1: none
    bool widthFromInsert = false;
    bool precisionFromInsert = false;
    bool wide64 = false;     // I64, ll, j, z, t, I: 64-bit numbers
    bool half = false;       // h: 16-bit numbers (hh: 8-bit)
    bool byte = false;
    char conversion = 's';
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads a decimal width or precision, capped so that it cannot overflow.
const char16_t* ReadCount(const char16_t* p, const char16_t* end, int& value) {
    value = 0;
    for (; p < end && IsDigit(*p); ++p) {
        if (value < 100000) value = value * 10 + (*p - u'0');
    }
    return p;
}

// Parses the format between the exclamation marks; answers false when it is
// not a format (the text is then copied as it stands).
bool ParseInsertFormat(const char16_t* p, const char16_t* end, InsertFormat& f) {
    size_t nflags = 0;
    while (p < end && (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')) {
        if (nflags + 1 < sizeof f.flags) f.flags[nflags++] = char(*p);
        ++p;
    }
    if (p < end && *p == u'*') {
        f.widthFromInsert = true;
        ++p;
    } else if (p < end && IsDigit(*p)) {
        p = ReadCount(p, end, f.width);
    }
    if (p < end && *p == u'.') {
        ++p;
        if (p < end && *p == u'*') {
            f.precisionFromInsert = true;
            ++p;
        } else {
            p = ReadCount(p, end, f.precision);
        }
    }
    // Length modifiers.
    while (p < end) {
        if (*p == u'I' && p + 2 < end && p[1] == u'6' && p[2] == u'4') {
            f.wide64 = true;
            p += 3;
        } else if (*p == u'I' && p + 2 < end && p[1] == u'3' && p[2] == u'2') {
            p += 3;
        } else if (*p == u'l' || *p == u'L' || *p == u'w' || *p == u'F' || *p == u'N') {
            if (*p == u'l' && p + 1 < end && p[1] == u'l') {
                f.wide64 = true;
                ++p;
            }
            ++p;
        } else if (*p == u'h') {
            if (p + 1 < end && p[1] == u'h') {
                f.byte = true;
                ++p;
            }
            f.half = true;
            ++p;
        } else if (*p == u'I' || *p == u'j' || *p == u'z' || *p == u't') {
            f.wide64 = true;
            ++p;
        } else {
            break;
        }
    }
    if (p + 1 != end) return false;
    char16_t c = *p;
    if (c == 0 || c >= 128 || !std::strchr("diouxXcCsSeEfFgGaAp", int(c))) return false;
    f.conversion = char(c);
    return true;
}

void AppendAscii(CWideTextBuilder& out, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) out.AppendChar(char16_t(static_cast<unsigned char>(text[i])));
}

// The builder grows by a fixed step: a wide padding or a long text is
// reserved at once, or appending unit by unit would copy it over and over.
void AppendPadding(CWideTextBuilder& out, int64_t n) {
    if (n <= 0) return;
    out.Reserve(out.GetLength() + n);
    for (int64_t i = 0; i < n; ++i) out.AppendChar(u' ');
}

// A narrow UTF-8 text as UTF-16, a byte that is not UTF-8 taken as Latin-1.
void AppendNarrowAsWide(CWideTextBuilder& out, const char* text, int64_t maxUnits) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t n = std::strlen(text);
    // At most one unit per byte.
    out.Reserve(out.GetLength() + (maxUnits >= 0 && size_t(maxUnits) < n ? maxUnits : int64_t(n)));
    int64_t written = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t length = messagepack::DecodeUtf8(bytes, n, i, &cp);
        if (length == 0) {
            cp = bytes[i];
            length = 1;
        }
        int units = cp >= 0x10000 ? 2 : 1;
        if (maxUnits >= 0 && written + units > maxUnits) break;
        if (units == 2) {
            out.AppendChar(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.AppendChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.AppendChar(char16_t(cp));
        }
        written += units;
        i += length;
    }
}

int64_t NarrowUnitCount(const char* text) {
    CWideTextBuilder scratch(64);
    AppendNarrowAsWide(scratch, text, -1);
    return scratch.GetLength();
}

// Writes a text insert with the width and precision of the format.
void AppendTextInsert(CWideTextBuilder& out, const CMessageInsert& insert, const InsertFormat& f) {
    bool leftAlign = std::strchr(f.flags, '-') != nullptr;
    if (insert.GetKind() == CMessageInsert::Kind::NarrowText) {
        const char* text = insert.GetNarrow() ? insert.GetNarrow() : "";
        int64_t length = NarrowUnitCount(text);
        if (f.precision >= 0 && length > f.precision) length = f.precision;
        if (!leftAlign) AppendPadding(out, f.width - length);
        AppendNarrowAsWide(out, text, length);
        if (leftAlign) AppendPadding(out, f.width - length);
        return;
    }
    const char16_t* text = insert.GetWide() ? insert.GetWide() : u"";
    int64_t length = int64_t(WideLength(text));
    if (f.precision >= 0 && length > f.precision) {
        length = f.precision;
        // A precision never leaves half a surrogate pair behind.
        if (length > 0 && platform::IsHighSurrogate(text[length - 1])) --length;
    }
    if (!leftAlign) AppendPadding(out, f.width - length);
    out.Append(text, length);
    if (leftAlign) AppendPadding(out, f.width - length);
}

// A real as a 64-bit integer: truncated toward zero, NaN read as 0 and the
// rest clamped to the range first (converting a double outside it is
// undefined).
int64_t RealAsInteger(double value) {
    if (value != value) return 0;
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return int64_t(value);
}

// The insert's value as a 64-bit integer for a numeric conversion; a text
// insert has none.
bool InsertAsInteger(const CMessageInsert& insert, uint64_t& bits) {
    switch (insert.GetKind()) {
    case CMessageInsert::Kind::Signed: bits = uint64_t(insert.GetSigned()); return true;
    case CMessageInsert::Kind::Unsigned: bits = insert.GetUnsigned(); return true;
    case CMessageInsert::Kind::Real: bits = uint64_t(RealAsInteger(insert.GetReal())); return true;
    case CMessageInsert::Kind::Pointer: bits = uint64_t(reinterpret_cast<uintptr_t>(insert.GetPointer())); return true;
    default: return false;
    }
}

void AppendNumberInsert(CWideTextBuilder& out, const CMessageInsert& insert, const InsertFormat& f) {
    char printfFormat[40];
    char buffer[512];
    int n = 0;
    char conversion = f.conversion;
    if (conversion == 'c' || conversion == 'C') {
        uint64_t bits = 0;
        InsertAsInteger(insert, bits);
        char16_t c = char16_t(bits);
        InsertFormat padded = f;
        padded.precision = -1;
        char16_t one[2] = {c, 0};
        AppendTextInsert(out, CMessageInsert(static_cast<const char16_t*>(one)), padded);
        return;
    }
    // Printf-safe parts only: flags, width and precision come from the parse.
    int width = f.width < 0 ? -1 : (f.width > 400 ? 400 : f.width);
    int precision = f.precision < 0 ? -1 : (f.precision > 400 ? 400 : f.precision);
    auto BuildFormat = [&](const char* length, char conv) {
        int at = std::snprintf(printfFormat, sizeof printfFormat, "%%%s", f.flags);
        if (width >= 0) at += std::snprintf(printfFormat + at, sizeof printfFormat - size_t(at), "%d", width);
        if (precision >= 0) at += std::snprintf(printfFormat + at, sizeof printfFormat - size_t(at), ".%d", precision);
        std::snprintf(printfFormat + at, sizeof printfFormat - size_t(at), "%s%c", length, conv);
    };
    if (std::strchr("eEfFgGaA", conversion)) {
        double value = insert.GetKind() == CMessageInsert::Kind::Real ? insert.GetReal()
                       : insert.GetKind() == CMessageInsert::Kind::Signed ? double(insert.GetSigned())
                                                                           : double(insert.GetUnsigned());
        BuildFormat("", conversion);
        n = std::snprintf(buffer, sizeof buffer, printfFormat, value);
    } else if (conversion == 'p') {
        uint64_t bits = 0;
        InsertAsInteger(insert, bits);
        n = std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(bits));
    } else {
        uint64_t bits = 0;
        InsertAsInteger(insert, bits);
        // Without a 64-bit modifier the number is read at 32 bits, as the
        // notation's numeric conversions do (-1 with !x! is ffffffff).
        if (!f.wide64) bits = f.byte ? (bits & 0xFFu) : f.half ? (bits & 0xFFFFu) : (bits & 0xFFFFFFFFu);
        bool isSigned = conversion == 'd' || conversion == 'i';
        BuildFormat("ll", conversion);
        if (isSigned) {
            int64_t value = f.wide64 ? int64_t(bits)
                            : f.byte ? int64_t(int8_t(bits))
                            : f.half ? int64_t(int16_t(bits))
                                     : int64_t(int32_t(bits));
            n = std::snprintf(buffer, sizeof buffer, printfFormat, static_cast<long long>(value));
        } else {
            n = std::snprintf(buffer, sizeof buffer, printfFormat, static_cast<unsigned long long>(bits));
        }
    }
    if (n > 0) AppendAscii(out, buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

void AppendInsert(CWideTextBuilder& out, const CMessageInsert* insert, const InsertFormat& f) {
    if (insert == nullptr) return;  // named by the text, not given by the caller
    bool textConversion = f.conversion == 's' || f.conversion == 'S';
    bool isText = insert->GetKind() == CMessageInsert::Kind::WideText ||
                  insert->GetKind() == CMessageInsert::Kind::NarrowText;
    if (isText) {
        // A numeric format on a text prints the text itself.
        InsertFormat asText = f;
        if (!textConversion) asText.precision = -1;
        AppendTextInsert(out, *insert, asText);
    } else if (textConversion) {
        // A text format on a number prints the number in its natural form.
        InsertFormat natural = f;
        natural.precision = -1;
        natural.wide64 = true;
        natural.conversion = insert->GetKind() == CMessageInsert::Kind::Signed   ? 'd'
                             : insert->GetKind() == CMessageInsert::Kind::Real   ? 'g'
                             : insert->GetKind() == CMessageInsert::Kind::Pointer ? 'p'
                                                                                 : 'u';
        AppendNumberInsert(out, *insert, natural);
    } else {
        AppendNumberInsert(out, *insert, f);
    }
}

// An insert's value as a width or precision ('*'); 0 when it has none.
int InsertAsCount(const CMessageInsert* insert) {
    uint64_t bits = 0;
    if (insert == nullptr || !InsertAsInteger(*insert, bits)) return 0;
    int64_t v = int64_t(bits);
    return v < 0 ? 0 : v > 400 ? 400 : int(v);
}

}  // namespace

int64_t FormatMessageFromText(const char16_t* text, CTString& out, const CMessageInsertList& inserts) {
    CWideTextBuilder result(256);
    const char16_t* p = text ? text : u"";
    while (*p) {
        if (*p != u'%') {
            const char16_t* run = p;
            while (*p && *p != u'%') ++p;
            result.Append(run, p - run);
            continue;
        }
        ++p;  // behind the '%'
        char16_t c = *p;
        if (c == 0) break;  // a lone '%' at the end prints nothing
        if (c == u'0') break;
        if (IsDigit(c)) {
            size_t number = size_t(c - u'0');
            ++p;
            if (IsDigit(*p)) number = number * 10 + size_t(*p++ - u'0');
            InsertFormat f;
            if (*p == u'!') {
                const char16_t* close = p + 1;
                while (*close && *close != u'!') ++close;
                if (*close == u'!' && ParseInsertFormat(p + 1, close, f)) p = close + 1;
            }
            size_t index = number - 1;  // %0 was handled above, so number >= 1
            if (f.widthFromInsert) f.width = InsertAsCount(inserts.At(index++));
            if (f.precisionFromInsert) f.precision = InsertAsCount(inserts.At(index++));
            AppendInsert(result, inserts.At(index), f);
            continue;
        }
        ++p;
        switch (c) {
        case u'n': result.Append(u"\r\n", 2); break;
        case u'r': result.AppendChar(u'\r'); break;
        case u't': result.AppendChar(u'\t'); break;
        case u'b': result.AppendChar(u' '); break;
        default: result.AppendChar(c); break;  // %% %. %! "% " and any other character
        }
    }
    out.AssignChars(result.GetText(), size_t(result.GetLength()));
    return result.GetLength();
}
