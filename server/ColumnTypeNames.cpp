// Column type names (server/ColumnTypeNames.h): the type-name map with its
// generic entries, the connection's ColumnSqlType that writes the column type
// of CREATE TABLE, the parser of the server's column type texts and the
// dialect answers of the long-type retry. The MySQL entries of the map are in
// server/mysql/MySqlColumnTypeNames.cpp.
#include "server/ColumnTypeNames.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/SqlConnection.h"

namespace {

// The largest size a type text may give: the UTF-16 form of a text column
// (twice the number plus 2) still fits a signed 32-bit slot size.
constexpr int64_t kMaxTypeSizeNumber = (std::numeric_limits<int32_t>::max() - 2) / 2;

void* TypeKey(int32_t itemType) { return reinterpret_cast<void*>(intptr_t(itemType)); }

bool StartsWith(const char16_t* text, const char16_t* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (*text != *prefix) return false;
    return true;
}

const char16_t* SkipBlanks(const char16_t* p) {
    while (IsBlankChar(*p)) ++p;
    return p;
}

// Reads decimal digits at p into `number`; false when there is none or the
// number is beyond the largest type size. p moves past the digits.
bool ReadSizeNumber(const char16_t*& p, int64_t& number) {
    if (*p < u'0' || *p > u'9') return false;
    number = 0;
    bool tooLarge = false;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        if (!tooLarge) number = number * 10 + (*p - u'0');
        if (number > kMaxTypeSizeNumber) tooLarge = true;
    }
    return !tooLarge;
}

// The numbers of "(p)" or "(p,s)" after a keyword, 0 for each one missing or
// unreadable. Serves the CHAR, VARBINARY and decimal rows, whose sizes the
// server always writes right after the keyword.
void ReadParenthesizedNumbers(const char16_t* p, int32_t* first, int32_t* second) {
    *first = 0;
    if (second) *second = 0;
    p = SkipBlanks(p);
    if (*p != u'(') return;
    p = SkipBlanks(p + 1);
    int64_t number = 0;
    if (!ReadSizeNumber(p, number)) return;
    *first = int32_t(number);
    p = SkipBlanks(p);
    if (!second || *p != u',') return;
    p = SkipBlanks(p + 1);
    if (ReadSizeNumber(p, number)) *second = int32_t(number);
}

// "UNSIGNED" with a blank before it and a blank or the end after it,
// anywhere in the upper-case text.
bool HasUnsignedWord(const char16_t* upper) {
    static constexpr char16_t kWord[] = u"UNSIGNED";
    constexpr size_t kWordLength = 8;
    // The scan looks behind each unit from the second on: an empty text (a
    // type that was only a leading "UNSIGNED" and blanks) has none.
    if (*upper == 0) return false;
    for (const char16_t* p = upper + 1; *p; ++p) {
        if (!IsBlankChar(p[-1]) || !StartsWith(p, kWord)) continue;
        const char16_t after = p[kWordLength];
        if (after == 0 || IsBlankChar(after)) return true;
    }
    return false;
}

// The rows of the keyword table, compared by prefix in this order; the
// first match decides.
enum TYPE_ROW : int32_t {
    ROW_YEAR,
    ROW_VARCHAR,
    ROW_NCHAR,
    ROW_TINYTEXT,
    ROW_TINYINT,
    ROW_TINYBLOB,
    ROW_TIMESTAMP,
    ROW_TIME,
    ROW_TEXT,
    ROW_NTEXT,
    ROW_SMALLINT,
    ROW_SET,
    ROW_REAL,
    ROW_MEDIUMTEXT,
    ROW_INT,
    ROW_MEDIUMBLOB,
    ROW_LONGTEXT,
    ROW_LONGBLOB,
    ROW_FLOAT,
    ROW_ENUM,
    ROW_DOUBLE,
    ROW_DECIMAL,
    ROW_DATETIME,
    ROW_DATE,
    ROW_CHAR,
    ROW_BOOL,
    ROW_BLOB,
    ROW_BIGINT,
    ROW_BIT,
    ROW_VARBINARY,
    ROW_BINARY,
    ROW_GEOMETRY,
    ROW_OTHER,
};

struct stTypeKeyword {
    const char16_t* keyword;
    TYPE_ROW row;
};

// "INT" comes before "INT8", so INT8 reads as a 32-bit integer.
constexpr stTypeKeyword kTypeKeywords[] = {
    {u"YEAR", ROW_YEAR},
    {u"VARCHAR", ROW_VARCHAR},
    {u"VARYING CHARACTER", ROW_VARCHAR},
    {u"CHARACTER", ROW_VARCHAR},
    {u"NCHAR", ROW_NCHAR},
    {u"NATIVE CHARACTER", ROW_NCHAR},
    {u"NVARCHAR", ROW_NCHAR},
    {u"TINYTEXT", ROW_TINYTEXT},
    {u"TINYINT", ROW_TINYINT},
    {u"TINYBLOB", ROW_TINYBLOB},
    {u"TIMESTAMP", ROW_TIMESTAMP},
    {u"TIME", ROW_TIME},
    {u"TEXT", ROW_TEXT},
    {u"NTEXT", ROW_NTEXT},
    {u"CLOB", ROW_TEXT},
    {u"SMALLINT", ROW_SMALLINT},
    {u"INT2", ROW_SMALLINT},
    {u"SET", ROW_SET},
    {u"REAL", ROW_REAL},
    {u"MEDIUMTEXT", ROW_MEDIUMTEXT},
    {u"MEDIUMINT", ROW_INT},
    {u"INTEGER", ROW_INT},
    {u"INT", ROW_INT},
    {u"MEDIUMBLOB", ROW_MEDIUMBLOB},
    {u"LONGTEXT", ROW_LONGTEXT},
    {u"LONGBLOB", ROW_LONGBLOB},
    {u"FLOAT", ROW_FLOAT},
    {u"ENUM", ROW_ENUM},
    {u"DOUBLE", ROW_DOUBLE},
    {u"DOUBLE PRECISION", ROW_DOUBLE},
    {u"DECIMAL", ROW_DECIMAL},
    {u"DEC", ROW_DECIMAL},
    {u"NUMERIC", ROW_DECIMAL},
    {u"DATETIME", ROW_DATETIME},
    {u"DATE", ROW_DATE},
    {u"CHAR", ROW_CHAR},
    {u"BOOL", ROW_BOOL},
    {u"BOOLEAN", ROW_BOOL},
    {u"BLOB", ROW_BLOB},
    {u"BIGINT", ROW_BIGINT},
    {u"BIG INT", ROW_BIGINT},
    {u"INT8", ROW_BIGINT},
    {u"BIT", ROW_BIT},
    {u"VARBINARY", ROW_VARBINARY},
    {u"BINARY", ROW_BINARY},
    {u"GEOMETRY", ROW_GEOMETRY},
    {u"GEOMCOLLECTION", ROW_GEOMETRY},
    {u"POINT", ROW_GEOMETRY},
    {u"LINESTRING", ROW_GEOMETRY},
    {u"POLYGON", ROW_GEOMETRY},
    {u"MULTIPOINT", ROW_GEOMETRY},
    {u"MULTILINESTRING", ROW_GEOMETRY},
    {u"MULTIPOLYGON", ROW_GEOMETRY},
};

// The collations whose character set is Unicode: their text columns hold
// UTF-16 items, whatever the host's code page lacks.
bool IsUnicodeCollation(const char16_t* collation) {
    for (const char16_t* prefix : {u"ucs2", u"utf8", u"utf16", u"utf32"}) {
        const size_t n = WideLength(prefix);
        CTString head(collation, n);
        if (head.GetLength() == int64_t(n) && head.EqualsNoCase(prefix)) return true;
    }
    return false;
}

// What a server type name stands for: the item type, its slot size and, for
// a decimal, its digits before and after the point.
struct stParsedTypeName {
    int32_t type = ITEM_TEXT_MEMO;
    int32_t slot = 8;
    int32_t integers = 0;
    int32_t scale = 0;
};

// The length of a leading "UNSIGNED" of the folded type name with the blanks
// after it; 0 without one.
size_t UnsignedPrefixLength(const char16_t* upper) {
    if (!StartsWith(upper, u"UNSIGNED") || !IsBlankChar(upper[8])) return 0;
    size_t start = 8;
    while (IsBlankChar(upper[start])) ++start;
    return start;
}

// The row of the keyword the folded type name starts with, and that keyword;
// ROW_OTHER and "" when none matches.
TYPE_ROW FindTypeKeyword(const char16_t* upper, const char16_t** keyword) {
    for (const stTypeKeyword& entry : kTypeKeywords) {
        if (StartsWith(upper, entry.keyword)) {
            *keyword = entry.keyword;
            return entry.row;
        }
    }
    *keyword = u"";
    return ROW_OTHER;
}

// The item type of a row of the keyword table, with the sizes the type name
// (`text`, in its own case, starting with `keyword`) gives.
stParsedTypeName ItemTypeOfRow(TYPE_ROW row, const char16_t* text, const char16_t* keyword, bool isUnsigned) {
    stParsedTypeName parsed;
    int32_t& type = parsed.type;
    int32_t& slot = parsed.slot;
    const char16_t* afterKeyword = text + WideLength(keyword);
    switch (row) {
    // A year is a number: as a date it could not be written back.
    case ROW_YEAR: type = ITEM_UINT16; slot = 2; break;
    case ROW_VARCHAR: type = ITEM_TEXT; slot = ParseTypeSize(text, keyword) + 1; break;
    case ROW_NCHAR: type = ITEM_UNICODE_TEXT; slot = 2 * ParseTypeSize(text, keyword) + 2; break;
    case ROW_TINYTEXT: case ROW_TEXT: case ROW_SET: case ROW_MEDIUMTEXT: case ROW_LONGTEXT: case ROW_ENUM:
    case ROW_OTHER:
        type = ITEM_TEXT_MEMO; slot = 8; break;
    case ROW_NTEXT: type = ITEM_UNICODE_MEMO; slot = 8; break;
    case ROW_TINYINT: type = isUnsigned ? ITEM_UINT8 : ITEM_INT8; slot = 1; break;
    case ROW_TINYBLOB: case ROW_MEDIUMBLOB: case ROW_LONGBLOB: case ROW_BLOB:
        type = ITEM_BINARY_MEMO; slot = 8; break;
    case ROW_TIMESTAMP: case ROW_DATETIME: type = ITEM_DATETIME; slot = 8; break;
    case ROW_TIME: {
        // HHMMSS, the fraction digits the column keeps (the slot holds up to
        // milliseconds) and the terminator.
        int32_t fraction = 0;
        ReadParenthesizedNumbers(afterKeyword, &fraction, nullptr);
        type = ITEM_TIME;
        slot = 7 + std::min(fraction, 3);
        break;
    }
    case ROW_SMALLINT: type = isUnsigned ? ITEM_UINT16 : ITEM_INT16; slot = 2; break;
    case ROW_REAL: case ROW_FLOAT: type = ITEM_REAL32; slot = 4; break;
    case ROW_INT: type = isUnsigned ? ITEM_UINT32 : ITEM_INT32; slot = 4; break;
    case ROW_DOUBLE: type = ITEM_REAL64; slot = 8; break;
    case ROW_DECIMAL: {
        int32_t precision = 0;
        ReadParenthesizedNumbers(afterKeyword, &precision, &parsed.scale);
        parsed.integers = std::max(precision - parsed.scale, 0);
        DigitsToItemType(parsed.integers, parsed.scale, &type, &slot);
        break;
    }
    case ROW_DATE: type = ITEM_DATE; slot = 9; break;
    case ROW_CHAR:
        if (WideLength(text) == 4) {
            type = ITEM_CHARACTER;
            slot = 1;
        } else {
            int32_t length = 0;
            ReadParenthesizedNumbers(afterKeyword, &length, nullptr);
            type = ITEM_TEXT;
            slot = length + 1;
        }
        break;
    case ROW_BOOL: type = ITEM_INT8; slot = 1; break;
    case ROW_BIT: {
        int32_t bits = 0;
        ReadParenthesizedNumbers(afterKeyword, &bits, nullptr);
        BitsToItemType(bits > 0 ? bits : 1, &type, &slot);
        break;
    }
    case ROW_BIGINT: type = isUnsigned ? ITEM_UINT64 : ITEM_INT64; slot = 8; break;
    case ROW_VARBINARY: case ROW_BINARY: {
        int32_t length = 0;
        ReadParenthesizedNumbers(afterKeyword, &length, nullptr);
        if (row == ROW_BINARY && length == 0) length = 1;
        type = ITEM_BINARY;
        slot = length + 2;
        break;
    }
    case ROW_GEOMETRY: type = ITEM_BINARY_MEMO; slot = 8; break;
    }
    return parsed;
}

// A text column of a Unicode collation holds UTF-16 text.
void ApplyCollation(stParsedTypeName& parsed, const char16_t* collation) {
    if (!collation || !*collation || (parsed.type != ITEM_TEXT && parsed.type != ITEM_TEXT_MEMO)) return;
    if (!IsUnicodeCollation(collation)) return;
    if (parsed.type == ITEM_TEXT) {
        parsed.type = ITEM_UNICODE_TEXT;
        parsed.slot *= 2;
    } else {
        parsed.type = ITEM_UNICODE_MEMO;
    }
}


}  // namespace

bool ServerHasUtf8mb4(int32_t major, int32_t minor, int32_t patch) {
    return major > 5 || (major == 5 && (minor > 5 || (minor == 5 && patch >= 3)));
}

// ---- Type names and the map.

void CSqlTypeName::Format(IItemDescription* item, CTString& out) const {
    if (!m_takesParameter) {
        out = m_text;
        return;
    }
    const int64_t length = item ? item->GetMaxLength(0) : 0;
    const int32_t shown = int32_t(std::clamp<int64_t>(length, 0, std::numeric_limits<int32_t>::max()));
    // The decimals follow for a format with two numbers.
    out.Format(m_text.GetText(), shown, item ? item->GetDecimalDigits() : 0);
}

int32_t CColumnTypeMap::Release() {
    if (m_refCount <= 0) return 0;
    const int32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

CSqlTypeName* CColumnTypeMap::Lookup(int32_t itemType) const {
    return static_cast<CSqlTypeName*>(Find(TypeKey(itemType)));
}

int32_t CColumnTypeMap::FillDefaults() {
    struct stEntry {
        int32_t itemType;
        const char16_t* text;
        int32_t takesParameter;
    };
    static constexpr stEntry kDefaults[] = {
        {ITEM_AUTO_ID64, u"NUMERIC(19,0)", 0},
        {ITEM_TEXT, u"VARCHAR(%d)", 1},
        {ITEM_INT16, u"SMALLINT", 0},
        {ITEM_INT8, u"SMALLINT", 0},
        {ITEM_INT32, u"INTEGER", 0},
        {ITEM_REAL32, u"REAL", 0},
        {ITEM_REAL64, u"FLOAT", 0},
        {ITEM_UINT16, u"SMALLINT", 0},
        {ITEM_DATE_TEXT, u"DATE", 0},
        {ITEM_TIME, u"TIME", 0},
        {ITEM_UINT8, u"SMALLINT", 0},
        {ITEM_REAL64_ALT, u"FLOAT", 0},
        {ITEM_DATE, u"DATE", 0},
        {ITEM_TEXT_MEMO, u"TEXT", 0},
        {ITEM_CURRENCY, u"NUMERIC(24,6)", 0},
        {ITEM_INT64, u"NUMERIC(19,0)", 0},
        {ITEM_UINT64, u"NUMERIC(20,0)", 0},
        {ITEM_FIXED_TEXT, u"CHARACTER(%d)", 1},
        {ITEM_UINT32, u"INTEGER", 0},
        {ITEM_BINARY, u"VARBINARY(%d)", 1},
        {ITEM_DATETIME, u"TIMESTAMP", 0},
        {ITEM_DURATION, u"NUMERIC(19,0)", 0},
        {ITEM_CHARACTER, u"CHARACTER", 0},
        {ITEM_BOOLEAN, u"SMALLINT", 0},
        {ITEM_AUTO_ID32, u"INTEGER", 0},
        {ITEM_UNICODE_TEXT, u"NVARCHAR(%d)", 1},
        {ITEM_UNICODE_MEMO, u"NTEXT", 0},
        {ITEM_NUMERIC, u"NUMERIC(%d,%d)", 1},
    };
    for (const stEntry& entry : kDefaults)
        if (!RegisterSqlTypeName(*this, entry.itemType, entry.text, entry.takesParameter)) return 0;
    return 1;
}

int32_t RegisterSqlTypeName(CColumnTypeMap& map, int32_t itemType, const char16_t* text, int32_t takesParameter) {
    CSqlTypeName* name = new CSqlTypeName(text, takesParameter);
    void* previous = nullptr;
    if (map.Remove(TypeKey(itemType), &previous, nullptr)) ReleaseSharedObject(static_cast<CSqlTypeName*>(previous));
    // A name the map cannot take goes with the map's reference.
    return map.InsertRetained(TypeKey(itemType), name) ? 1 : 0;
}

int32_t FormatColumnType(const CColumnTypeMap& map, IItemDescription* item, CTString& out) {
    if (!item) return 0;
    const CSqlTypeName* name = map.Lookup(item->GetItemType());
    if (!name) return 0;
    name->Format(item, out);
    return 1;
}

int32_t ParseTypeSize(const char16_t* typeText, const char16_t* keyword) {
    if (!typeText || !keyword) return 1;
    const size_t start = WideLength(keyword);
    if (WideLength(typeText) < start + 3) return 1;
    const char16_t* p = SkipBlanks(typeText + start);
    if (*p != u'(') return 1;
    p = SkipBlanks(p + 1);
    int64_t number = 0;
    if (!ReadSizeNumber(p, number)) return 1;
    p = SkipBlanks(p);
    return *p == u')' ? int32_t(number) : 1;
}

// ---- The connection's side.

int32_t CSqlConnection::RegisterColumnTypeNames(CColumnTypeMap&) { return 1; }

void CSqlConnection::ReleaseColumnTypeMap() {
    CColumnTypeMap* map = m_columnTypeMap;
    m_columnTypeMap = nullptr;
    if (map) map->Release();
}

int32_t CSqlConnection::ColumnSqlType(CErrorContext* context, IItemDescription* item, CTString& out) {
    if (!item) return 0;
    if (item->GetItemType() == ITEM_NUMERIC) {
        // MySQL allows 30 decimals and 65 digits; 64 keeps a digit to spare.
        const int32_t decimals = std::clamp(item->GetDecimalDigits(), 0, 30);
        const int32_t integers = std::clamp(item->GetIntegerDigits(), 0, 64);
        out.Format(u"NUMERIC(%d,%d)", std::min(integers + decimals, 64), decimals);
        return 1;
    }
    CColumnTypeMap* map = m_columnTypeMap;
    CSharedRef<CColumnTypeMap> made;
    if (!map) {
        made = CSharedRef<CColumnTypeMap>::Retain(new (std::nothrow) CColumnTypeMap);
        int32_t filled = 0;
        if (made) {
            try {
                filled = made->FillDefaults() && RegisterColumnTypeNames(*made);
            } catch (const std::bad_alloc&) {
                filled = 0;
            }
        }
        if (!filled) {
            if (context) context->ReportOutOfMemory(this);
            return 0;
        }
        // A map built before the server version is known would keep the
        // names of an old server for good; it serves this call only.
        if (m_serverMajor >= 0) m_columnTypeMap = made.Detach();
        map = m_columnTypeMap ? m_columnTypeMap : made.Get();
    }
    return FormatColumnType(*map, item, out);
}

int32_t CSqlConnection::ParseServerTypeName(CErrorContext*, int32_t* itemType, int32_t* size, int32_t* integerDigits,
                                            int32_t* decimals, const char16_t* typeText,
                                            const char16_t* collation) const {
    const char16_t* original = typeText ? typeText : u"";
    CTString folded(original);
    if (char16_t* buffer = folded.GetBuffer()) FoldCaseInPlace(buffer, WideLength(buffer));
    const char16_t* upper = folded.GetText();

    // A leading "UNSIGNED" is skipped; the positions below stay those of the
    // original text, since the case mapping is one unit for one.
    const size_t start = UnsignedPrefixLength(upper);
    upper += start;
    const bool isUnsigned = HasUnsignedWord(upper) || start > 0;
    const char16_t* text = original + start;

    const char16_t* keyword = u"";
    const TYPE_ROW row = FindTypeKeyword(upper, &keyword);
    stParsedTypeName parsed = ItemTypeOfRow(row, text, keyword, isUnsigned);
    ApplyCollation(parsed, collation);

    if (itemType) *itemType = parsed.type;
    if (size) *size = parsed.slot;
    if (integerDigits) *integerDigits = parsed.integers;
    if (decimals) *decimals = parsed.scale;
    return 1;
}

const char16_t* CSqlConnection::LongTextTypeName() const {
    return m_serverMajor < 4 ? u"LONGBLOB" : u"LONGTEXT";
}

const char16_t* CSqlConnection::LongNTextTypeName() const {
    if (m_serverMajor < 4) return u"LONGBLOB";
    return ServerHasUtf8mb4(m_serverMajor, m_serverMinor, m_serverPatch) ? u"LONGTEXT CHARACTER SET utf8mb4"
                                                                         : u"LONGTEXT CHARACTER SET ucs2";
}
