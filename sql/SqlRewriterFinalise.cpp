// Finalisation of a rewriter's statement (sql/SqlRewriter.h): the template
// copied into the output text with each value marker written as a SQL
// literal by the connection, LIKE values escaped for the pattern and given
// an ESCAPE clause that names their escape character, a
// blank kept between a literal and the text that follows it, and the
// MySQL row limit added at the end of a SELECT.
#include <cstdint>
#include <cstdlib>

#include "core/LikeEscape.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostString.h"
#include "host/HostTypeFamilies.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "platform/CodePage.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "sql/SqlKeywordScan.h"
#include "sql/SqlRewriter.h"

namespace {

// Raise sites of this file.
constexpr uint32_t kSiteFileValue = 11;
constexpr uint32_t kSiteLikeConversion = 12;

struct FreeBlock {
    void* block;
    ~FreeBlock() { std::free(block); }
};

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c >= 0x80;
}

// The escape character as one byte of the code page the narrow value is in.
bool NarrowEscapeOf(char16_t escape, int codePage, char* out) {
    if (escape < 0x80) {
        *out = char(escape);
        return true;
    }
    char bytes[8];
    bool replaced = false;
    const int n = platform::WideToMultiByte(codePage, 0, &escape, 1, bytes, int(sizeof bytes), nullptr, &replaced);
    if (n != 1 || replaced) return false;
    *out = bytes[0];
    return true;
}

}  // namespace

void CSqlRewriter::PrepareLiteralBuffer(CDualTextBuffer& buffer) const {
    const int codePage = m_connection ? m_connection->GetConnectionCodePage() : -1;
    buffer.Clear();
    buffer.SetCodePages(codePage, codePage);
}

void CSqlRewriter::SeparateTokens(char16_t next) {
    const int64_t length = m_output.GetLength();
    if (length == 0 || m_output.IsBlankAt(length - 1) || next == u' ') return;
    m_output.AppendWide(u" ", 1);
}

int32_t CSqlRewriter::Finalise() {
    if (!m_connection) {
        m_finaliseFailed = 1;
        return 0;
    }
    // The connection's code page may have changed since construction (a
    // UTF-8 character set is chosen when the connection opens).
    PrepareLiteralBuffer(m_output);
    PrepareLiteralBuffer(m_literal);
    m_finaliseFailed = 0;
    const char16_t* text = m_template.GetWide();
    const int64_t length = m_template.GetWideLength();
    int64_t copy = 0;
    int32_t result = 1;
    for (int32_t i = 0; result == 1 && i < m_markers.GetCount(); ++i) {
        CSqlParameter* marker = GetMarker(i);
        // Positions are ascending and inside the template; a marker moved
        // past its template's end is written at the end.
        int64_t position = marker->GetKind();
        if (position < copy) position = copy;
        if (position > length) position = length;
        SeparateTokens(copy < length ? text[copy] : 0);
        m_output.AppendWide(text + copy, position - copy);
        result = AppendMarkerValue(marker);
        copy = position;
    }
    if (copy < length) {
        SeparateTokens(text[copy]);
        m_output.AppendWide(text + copy, length - copy);
    }
    if (m_connection->GetDialectKind() == SQL_DIALECT_MYSQL) ApplyLimitClause();
    if (result != 1) m_finaliseFailed = 1;
    return result;
}

int32_t CSqlRewriter::LoadFileValue(CSqlParameter* marker) {
    CItemValue* item = marker->GetValueItem();
    if (!item) return 0;
    // A value item typed for a column takes the file converted to the
    // column's type (the marker's own operation). An untyped one holds only
    // the file's name: it takes the content as it is, bytes as bytes, since
    // converting them to the name's text type would decode them as text.
    if (item->GetPrimaryDescription()) return marker->LoadValueFromFile(m_errorContext.Get());
    CHostValue name;
    if (!item->GetValue(name) || name.IsNull()) return 0;
    CHostValue path(name);
    const char16_t* text = nullptr;
    if (path.ConvertTo(HOSTTYPE_STRING) >= HOSTSTATUS_OUT_OF_MEMORY || path.GetWideText(&text) >= 100 || !text ||
        !*text)
        return 0;
    const int32_t flags = marker->GetFlags();
    const bool asText = (flags & kMarkerFileAsText) != 0;
    item->InitAsValue(asText ? HOSTTYPE_ANSI_STRING : HOSTTYPE_BINARY, 0);
    if (!item->LoadFromFile(text, m_errorContext.Get(), !asText)) {
        // The name stays, so a later finalisation can try the file again.
        item->InitAsValue(name.GetTypeCode(), 0);
        item->SetValue(name);
        return 0;
    }
    marker->SetFlags(flags & ~kMarkerFromFile);
    return 1;
}

int32_t CSqlRewriter::AppendMarkerValue(CSqlParameter* marker) {
    const int32_t flags = marker->GetFlags();
    if (flags & kMarkerFromFile) {
        // A value that cannot be read from its file fails the statement: the
        // file name must never be written in place of the content.
        if (!LoadFileValue(marker)) {
            if (m_errorContext && !m_errorContext->HasReport()) {
                RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorNotCompleted,
                           kRewriterLocationFile, kSiteFileValue, nullptr, nullptr);
                m_errorContext->AppendDebugLineToLast(u"The value of a statement marker names no readable file.");
            }
            return 0;
        }
    }
    int32_t columnType = 0;
    int32_t itemType = 0;
    marker->GetItemTypes(&columnType, &itemType);
    if (itemType == 0 && (flags & kMarkerFromFile))
        itemType = (flags & kMarkerFileAsText) ? ITEM_TEXT_MEMO : ITEM_BINARY_MEMO;
    if (flags & kMarkerLikePattern) return AppendLikeValue(marker, columnType, itemType);
    return AppendMarkerLiteral(marker, columnType, itemType);
}

int32_t CSqlRewriter::AppendMarkerLiteral(CSqlParameter* marker, int32_t columnType, int32_t itemType) {
    if ((marker->GetFlags() & kMarkerBindByName) && !BindMarkerFromStatement(marker)) return 0;
    CItemValue* item = marker->GetValueItem();
    if (!item) return 0;
    CHostValue value;
    item->GetValue(value);  // an unset value stays empty and is written NULL
    if (itemType == 0) itemType = item->GetItemType();
    if (!m_connection->ValueToSqlLiteral(m_errorContext.Get(), m_literal, value, columnType, itemType)) return 0;
    m_output.AppendBuffer(m_literal);
    return 1;
}

int32_t CSqlRewriter::NarrowTextAsWide(const CHostValue& value, int32_t codePage, CHostValue& out) {
    const char* bytes = nullptr;
    int64_t length = 0;
    if (value.GetAnsiText(&bytes) >= HOSTSTATUS_OUT_OF_MEMORY || value.GetTextLength(&length) >= 100) bytes = nullptr;
    CHostString converted;
    int32_t status = bytes ? converted.AssignAnsiAsWide(bytes, length, codePage) : HOSTSTATUS_OK;
    if (status == HOSTSTATUS_OK) {
        out.SetType(HOSTTYPE_STRING);
        status = out.SetStorage(&converted);
    }
    if (status == HOSTSTATUS_OK) return 1;
    if (m_errorContext)
        m_errorContext->ReportHostStatus(status, int(value.GetTypeCode()), int(HOSTTYPE_STRING), kRewriterLocationFile,
                                         kSiteLikeConversion, m_connection.Get(), nullptr, nullptr);
    return 0;
}

int32_t CSqlRewriter::EscapeLikeWide(const CHostValue& value, char16_t escape, CHostValue& pattern) {
    CHostValue text(value);
    const uint32_t type = text.GetTypeCode();
    if (type != HOSTTYPE_STRING && type != HOSTTYPE_WIDE_CSTRING) {
        const int32_t status = text.ConvertTo(HOSTTYPE_STRING);
        if (status >= HOSTSTATUS_OUT_OF_MEMORY) {
            if (m_errorContext)
                m_errorContext->ReportHostStatus(status, int(type), int(HOSTTYPE_STRING), kRewriterLocationFile,
                                                 kSiteLikeConversion, m_connection.Get(), nullptr, nullptr);
            return 0;
        }
    }
    const char16_t* characters = nullptr;
    int64_t count = 0;
    if (text.GetWideText(&characters) >= HOSTSTATUS_OUT_OF_MEMORY || text.GetTextLength(&count) >= 100)
        characters = nullptr;
    if (!characters || count <= 0) {
        pattern = text;
        return 1;
    }
    FreeBlock copy{DuplicateWideN(characters, size_t(count))};
    if (!copy.block) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    UndoubleQuotesWide(static_cast<char16_t*>(copy.block));
    FreeBlock escaped{EscapeLikePatternWideAlloc(static_cast<char16_t*>(copy.block), escape)};
    if (!escaped.block || pattern.SetWideText(static_cast<char16_t*>(escaped.block)) >= HOSTSTATUS_OUT_OF_MEMORY) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    return 1;
}

int32_t CSqlRewriter::EscapeLikeNarrow(const CHostValue& value, char escape, CHostValue& pattern) {
    CHostValue text(value);
    const uint32_t type = text.GetTypeCode();
    if (type != HOSTTYPE_ANSI_CSTRING && type != HOSTTYPE_ANSI_STRING) {
        const int32_t status = text.ConvertTo(HOSTTYPE_ANSI_STRING);
        if (status >= HOSTSTATUS_OUT_OF_MEMORY) {
            if (m_errorContext)
                m_errorContext->ReportHostStatus(status, int(type), int(HOSTTYPE_ANSI_STRING), kRewriterLocationFile,
                                                 kSiteLikeConversion, m_connection.Get(), nullptr, nullptr);
            return 0;
        }
    }
    const char* bytes = nullptr;
    int64_t count = 0;
    if (text.GetAnsiText(&bytes) >= HOSTSTATUS_OUT_OF_MEMORY || text.GetTextLength(&count) >= 100) bytes = nullptr;
    if (!bytes || count <= 0) {
        pattern = text;
        return 1;
    }
    FreeBlock copy{DuplicateNarrowN(bytes, size_t(count))};
    if (!copy.block) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    UndoubleQuotesNarrow(static_cast<char*>(copy.block));
    FreeBlock escaped{EscapeLikePatternNarrowAlloc(static_cast<char*>(copy.block), escape)};
    pattern.SetType(HOSTTYPE_ANSI_CSTRING);
    if (!escaped.block || pattern.SetFromAnsiZ(static_cast<char*>(escaped.block)) >= HOSTSTATUS_OUT_OF_MEMORY) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    return 1;
}

int32_t CSqlRewriter::AppendLikeValue(CSqlParameter* marker, int32_t columnType, int32_t itemType) {
    const char16_t escape = marker->GetValue16() ? char16_t(marker->GetValue16()) : u'\\';
    if ((marker->GetFlags() & kMarkerBindByName) && !BindMarkerFromStatement(marker)) return 0;
    CItemValue* item = marker->GetValueItem();
    if (!item) return 0;
    CHostValue value;
    item->GetValue(value);
    // A pattern stays text whatever the column compared: its wildcards would
    // not survive a conversion to the column's type.
    (void)columnType;
    if (value.IsNull() || value.IsEmpty()) return AppendLikeLiteral(marker, value, 0, itemType);

    CHostValue pattern;
    const uint32_t type = value.GetTypeCode();
    const int32_t hostCodePage = item->HostCodePage();
    char narrowEscape = 0;
    // Plain UTF-16 texts are escaped as UTF-16; every other value as narrow
    // text unless its code page or escape forbids it.
    if (IsPlainWideTextHostType(type) || platform::IsDoubleByteCodePage(hostCodePage) ||
        !NarrowEscapeOf(escape, hostCodePage, &narrowEscape)) {
        // An escape character that is no single byte of the value's code page
        // cannot mark a narrow pattern, and the second byte of a double-byte
        // character can look like a quote or an escape: such a value is
        // escaped as UTF-16, converted from the host's code page here.
        CHostValue wide;
        if (IsNarrowTextHostType(type) && !NarrowTextAsWide(value, hostCodePage, wide)) return 0;
        if (!EscapeLikeWide(IsNarrowTextHostType(type) ? wide : value, escape, pattern)) return 0;
        return AppendLikeLiteral(marker, pattern, 0, itemType ? itemType : ITEM_UNICODE_TEXT);
    }
    if (!EscapeLikeNarrow(value, narrowEscape, pattern)) return 0;
    return AppendLikeLiteral(marker, pattern, 0, itemType ? itemType : ITEM_TEXT);
}

int32_t CSqlRewriter::AppendLikeLiteral(CSqlParameter* marker, const CHostValue& value, int32_t columnType,
                                        int32_t itemType) {
    if (!m_connection->ValueToSqlLiteral(m_errorContext.Get(), m_literal, value, columnType, itemType)) return 0;
    m_output.AppendBuffer(m_literal);
    return AppendEscapeClause(m_literal, marker);
}

int32_t CSqlRewriter::AppendEscapeClause(CDualTextBuffer& literal, const CSqlParameter* marker) {
    const char16_t escape = marker->GetValue16() ? char16_t(marker->GetValue16()) : u'\\';
    if (!WideFindChar(literal.GetWide(), escape)) return 1;
    // The statement may name its own escape right after the pattern.
    const char16_t* text = m_template.GetWide();
    const int64_t length = m_template.GetWideLength();
    int64_t i = marker->GetKind();
    if (i < 0) i = 0;
    while (i < length && IsBlankChar(text[i])) ++i;
    static const char16_t kEscapeWord[] = u"ESCAPE";
    int64_t k = 0;
    while (kEscapeWord[k] && i + k < length && AsciiUpper(text[i + k]) == kEscapeWord[k]) ++k;
    if (kEscapeWord[k] == 0 && (i + k >= length || !IsWordChar(text[i + k]))) return 1;

    // The backslash is named too: under NO_BACKSLASH_ESCAPES the server has
    // no LIKE escape of its own. The character goes in as a literal of the
    // connection, so a quote or a backslash is written as the server reads it.
    CHostValue character;
    if (character.SetWideText(&escape, 1) >= HOSTSTATUS_OUT_OF_MEMORY) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    if (!m_connection->ValueToSqlLiteral(m_errorContext.Get(), literal, character, 0, 0)) return 0;
    m_output.AppendWide(u" ESCAPE ");
    m_output.AppendBuffer(literal);
    return 1;
}

void CSqlRewriter::ApplyLimitClause() {
    if (m_directMode) return;
    // Only ASCII is looked at here, so the narrow form is read byte by byte
    // (no byte of a UTF-8 sequence is ASCII) and nothing is converted.
    const bool wide = m_output.IsWideMode();
    int64_t length = 0;
    const char16_t* wideText = nullptr;
    const char* narrowText = nullptr;
    auto refresh = [&] {
        length = m_output.GetLength();
        if (wide)
            wideText = m_output.GetWide();
        else
            narrowText = m_output.GetNarrow();
    };
    auto at = [&](int64_t i) -> char16_t {
        if (i < 0 || i >= length) return 0;
        return wide ? wideText[i] : char16_t(static_cast<unsigned char>(narrowText[i]));
    };
    auto wordAt = [&](int64_t i, const char16_t* word) {
        for (int64_t k = 0; word[k]; ++k)
            if (AsciiUpper(at(i + k)) != word[k]) return false;
        return true;
    };
    refresh();
    if (!wordAt(0, u"SELECT")) return;

    int64_t limit = m_rowLimit;
    bool topGiven = false;
    if (length >= 12 && IsBlankChar(at(6))) {
        int64_t i = 6;
        while (IsBlankChar(at(i))) ++i;
        if (wordAt(i, u"TOP") && IsBlankChar(at(i + 3))) {
            int64_t j = i + 3;
            while (IsBlankChar(at(j))) ++j;
            if (at(j) >= u'0' && at(j) <= u'9') {
                int64_t number = 0;
                while (at(j) >= u'0' && at(j) <= u'9') {
                    const int digit = at(j) - u'0';
                    number = number > (INT64_MAX - digit) / 10 ? INT64_MAX : number * 10 + digit;
                    ++j;
                }
                m_output.Delete(i, j - i);
                refresh();
                limit = number;
                topGiven = true;
                m_rowLimit = -1;
            }
        }
    }
    // TOP 0 asks for no rows at all; a rewriter's own limit of 0 means none.
    if (limit < 0 || (limit == 0 && !topGiven)) return;

    // A text that already ends in a separator, "LIMIT 0" and separators.
    int64_t end = length;
    while (end > 0 && IsSqlSeparator(at(end - 1))) --end;
    const int64_t zero = end - 7;
    if (zero >= 1 && IsSqlSeparator(at(zero - 1)) && wordAt(zero, u"LIMIT 0")) return;

    m_output.AppendWide(u" LIMIT ");
    if (m_rowOffset > 0) {
        m_output.AppendInt64(m_rowOffset);
        m_output.AppendWide(u", ");
    }
    m_output.AppendInt64(limit);
}
