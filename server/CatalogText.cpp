// The catalog listings' texts (server/CatalogText.h): the table-type filter,
// the foreign-key reader over CREATE TABLE text, rule codes and the native
// type list.
#include "server/CatalogText.h"

#include <cstddef>
#include <cstring>

#include "core/TString.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// A reader over the definition text: a position and the end.
class CDefinitionReader {
public:
    CDefinitionReader(const char16_t* text, size_t length) : m_text(text), m_length(length) {}

    size_t Position() const { return m_position; }
    void SetPosition(size_t position) { m_position = position < m_length ? position : m_length; }
    bool AtEnd() const { return m_position >= m_length; }
    char16_t Peek() const { return AtEnd() ? 0 : m_text[m_position]; }

    void SkipBlanks() {
        while (!AtEnd() && IsBlank(m_text[m_position])) ++m_position;
    }

    // Whether `word` (upper-case ASCII) stands here without regard to case
    // and no letter or digit goes on after it; taken when it does.
    bool TakeWord(const char16_t* word) {
        size_t p = m_position;
        for (; *word; ++word, ++p)
            if (p >= m_length || FoldAscii(m_text[p]) != *word) return false;
        if (p < m_length && IsWordChar(m_text[p])) return false;
        m_position = p;
        return true;
    }

    // Two words with blanks between them ("ON DELETE", "SET NULL").
    bool TakeWords(const char16_t* first, const char16_t* second) {
        const size_t start = m_position;
        if (TakeWord(first)) {
            const size_t afterFirst = m_position;
            SkipBlanks();
            if (m_position > afterFirst && TakeWord(second)) return true;
        }
        m_position = start;
        return false;
    }

    bool TakeChar(char16_t c) {
        if (Peek() != c) return false;
        ++m_position;
        return true;
    }

    // A name between grave accents, a doubled one standing for one inside
    // the name; false (position unchanged) when none starts here or it does
    // not end.
    bool TakeQuotedName(CTString& name) {
        if (Peek() != u'`') return false;
        CTString out;
        size_t p = m_position + 1;
        size_t runStart = p;
        while (p < m_length) {
            if (m_text[p] != u'`') {
                ++p;
                continue;
            }
            out.AppendN(m_text + runStart, int64_t(p - runStart));
            if (p + 1 < m_length && m_text[p + 1] == u'`') {
                out.AppendChar(u'`');
                p += 2;
                runStart = p;
                continue;
            }
            name = static_cast<CTString&&>(out);
            m_position = p + 1;
            return true;
        }
        return false;
    }

    // "(" quoted names separated by "," ")": the names joined by "," into
    // `columns` and their count.
    bool TakeColumnList(CTString& columns, int32_t& count) {
        columns.Assign(nullptr);
        count = 0;
        if (!TakeChar(u'(')) return false;
        for (;;) {
            SkipBlanks();
            CTString name;
            if (!TakeQuotedName(name)) return false;
            if (count++ > 0) columns.AppendChar(u',');
            columns.Append(name);
            SkipBlanks();
            if (TakeChar(u',')) continue;
            return TakeChar(u')');
        }
    }

    // The next "CONSTRAINT" that stands as a keyword: not inside a quoted
    // name or a string literal, not part of a longer word. Answers whether
    // one was found; the position is then just after it.
    bool FindConstraintKeyword() {
        static constexpr char16_t kKeyword[] = u"CONSTRAINT";
        constexpr size_t kKeywordLength = sizeof(kKeyword) / sizeof(kKeyword[0]) - 1;
        while (!AtEnd()) {
            const char16_t c = m_text[m_position];
            if (c == u'`') {
                CTString skipped;
                if (!TakeQuotedName(skipped)) return false;
                continue;
            }
            if (c == u'\'' || c == u'"') {
                SkipStringLiteral(c);
                continue;
            }
            if (!IsWordChar(c)) {
                ++m_position;
                continue;
            }
            const size_t start = m_position;
            while (!AtEnd() && IsWordChar(m_text[m_position])) ++m_position;
            if (m_position - start == kKeywordLength &&
                std::memcmp(m_text + start, kKeyword, kKeywordLength * sizeof(char16_t)) == 0)
                return true;
        }
        return false;
    }

private:
    // A literal between `quote`s: a doubled quote or a backslash escape
    // stands inside it.
    void SkipStringLiteral(char16_t quote) {
        ++m_position;
        while (!AtEnd()) {
            const char16_t c = m_text[m_position++];
            if (c == u'\\') {
                if (!AtEnd()) ++m_position;
            } else if (c == quote) {
                if (Peek() != quote) return;
                ++m_position;
            }
        }
    }

    const char16_t* m_text;
    size_t m_length;
    size_t m_position = 0;
};

// A name as one field of a listing: a TAB, CR or LF inside it (a quoted
// name may hold them) would start another field or line, so it becomes a
// blank.
void AppendListingField(CTString& out, const char16_t* field) {
    const char16_t* run = field;
    for (const char16_t* p = field;; ++p) {
        if (*p != 0 && *p != u'\t' && *p != u'\r' && *p != u'\n') continue;
        out.AppendN(run, int64_t(p - run));
        if (*p == 0) return;
        out.AppendBlank();
        run = p + 1;
    }
}

// The referenced table: a quoted name, or a quoted database name, "." and
// a quoted table name (written "database.table").
bool TakeReferencedTable(CDefinitionReader& reader, CTString& table) {
    if (!reader.TakeQuotedName(table)) return false;
    const size_t afterName = reader.Position();
    CTString name;
    if (reader.TakeChar(u'.') && reader.TakeQuotedName(name)) {
        table.AppendChar(u'.');
        table.Append(name);
        return true;
    }
    reader.SetPosition(afterName);
    return true;
}

// The rule word after ON DELETE / ON UPDATE; an unknown word is left
// unread and answers the default code.
const char16_t* TakeRule(CDefinitionReader& reader) {
    if (reader.TakeWord(u"CASCADE")) return kRuleCascade;
    if (reader.TakeWords(u"SET", u"NULL")) return kRuleSetNull;
    if (reader.TakeWords(u"NO", u"ACTION")) return kRuleNoAction;
    if (reader.TakeWord(u"RESTRICT")) return kRuleRestrict;
    if (reader.TakeWords(u"SET", u"DEFAULT")) return kRuleRestrict;
    return kRuleRestrict;
}

// One foreign key after its CONSTRAINT keyword; false when the text does
// not have the expected shape.
bool ParseOneForeignKey(CDefinitionReader& reader, CTString& out, const char16_t* tableName, int32_t flags,
                        IForeignKeyKeyNames* keyNames) {
    CTString constraint;
    reader.SkipBlanks();
    if (!reader.TakeQuotedName(constraint)) return false;
    reader.SkipBlanks();
    if (!reader.TakeWords(u"FOREIGN", u"KEY")) return false;
    reader.SkipBlanks();
    CTString columns;
    int32_t columnCount = 0;
    if (!reader.TakeColumnList(columns, columnCount)) return false;
    const CTString table(tableName);
    if (columnCount > 1 && keyNames) keyNames->NameColumns(table, false, columns, columnCount);

    reader.SkipBlanks();
    if (!reader.TakeWord(u"REFERENCES")) return false;
    reader.SkipBlanks();
    CTString referencedTable;
    if (!TakeReferencedTable(reader, referencedTable)) return false;
    reader.SkipBlanks();
    CTString referencedColumns;
    int32_t referencedCount = 0;
    if (!reader.TakeColumnList(referencedColumns, referencedCount)) return false;
    if (referencedCount > 1 && keyNames) keyNames->NameColumns(referencedTable, true, referencedColumns, referencedCount);

    if ((flags & kCatalogDetailed) == 0) return true;
    const char16_t* deleteRule = kRuleRestrict;
    const char16_t* updateRule = kRuleRestrict;
    // The server writes ON DELETE before ON UPDATE; either order is read.
    for (int i = 0; i < 2; ++i) {
        reader.SkipBlanks();
        if (reader.TakeWords(u"ON", u"DELETE")) {
            reader.SkipBlanks();
            deleteRule = TakeRule(reader);
        } else if (reader.TakeWords(u"ON", u"UPDATE")) {
            reader.SkipBlanks();
            updateRule = TakeRule(reader);
        } else {
            break;
        }
    }

    if (!out.IsEmpty()) out.Append(u"\r\n");
    const char16_t* fields[] = {constraint.GetText(), referencedTable.GetText(), referencedColumns.GetText(),
                                u"0,N",               table.GetText(),           columns.GetText(),
                                u"0,1",               updateRule,                deleteRule};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
        if (i > 0) out.AppendChar(u'\t');
        AppendListingField(out, fields[i]);
    }
    return true;
}

}  // namespace

void BuildTableTypeFilterText(CTString& out, const char16_t* extraClause, int32_t flags) {
    out.Assign(nullptr);
    static constexpr struct {
        int32_t bit;
        const char16_t* condition;
    } kConditions[] = {
        // A system-versioned table is a base table that keeps its history.
        {kCatalogBaseTables, u"TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')"},
        {kCatalogSystemTables, u"TABLE_TYPE='SYSTEM TABLE'"},
        {kCatalogViews, u"TABLE_TYPE='VIEW'"},
    };
    int count = 0;
    for (const auto& c : kConditions) {
        if ((flags & c.bit) == 0) continue;
        if (count++ > 0) out.Append(u" OR ");
        out.Append(c.condition);
    }
    if (count > 1) {
        CTString enclosed(u"(");
        enclosed.Append(out);
        enclosed.AppendChar(u')');
        out = static_cast<CTString&&>(enclosed);
    }
    if (extraClause && *extraClause) {
        out.AppendBlank();
        out.Append(extraClause);
    }
}

void ParseForeignKeyLines(CTString& out, const char16_t* definition, const char16_t* tableName, int32_t flags,
                          IForeignKeyKeyNames* keyNames) {
    if (!definition) return;
    CDefinitionReader reader(definition, WideLength(definition));
    while (reader.FindConstraintKeyword()) {
        const size_t afterKeyword = reader.Position();
        // A constraint of another kind (CHECK) or of another shape is passed
        // over; the search goes on after its keyword.
        if (!ParseOneForeignKey(reader, out, tableName, flags, keyNames)) reader.SetPosition(afterKeyword);
    }
}

const char16_t* ForeignKeyRuleCode(const char16_t* rule) {
    if (!rule) return kRuleRestrict;
    CDefinitionReader reader(rule, WideLength(rule));
    reader.SkipBlanks();
    return TakeRule(reader);
}

const char16_t* MySqlNativeTypeListText() {
    return u"bit\t1\r\n"
           u"tinyint\t2\r\n"
           u"tinyint unsigned\t2\r\n"
           u"smallint\t13\r\n"
           u"smallint unsigned\t13\r\n"
           u"mediumint\t12\r\n"
           u"mediumint unsigned\t12\r\n"
           u"integer\t12\r\n"
           u"integer unsigned\t12\r\n"
           u"int\t12\r\n"
           u"int unsigned\t12\r\n"
           u"bigint\t3\r\n"
           u"bigint unsigned\t3\r\n"
           u"numeric\t10\r\n"
           u"decimal\t11\r\n"
           u"real\t15\r\n"
           u"float\t15\r\n"
           u"double\t16\r\n"
           u"char\t9\r\n"
           u"varchar\t20\r\n"
           u"long varchar\t7\r\n"
           u"text\t7\r\n"
           u"mediumtext\t7\r\n"
           u"tinyblob\t4\r\n"
           u"mediumblob\t4\r\n"
           u"blob\t4\r\n"
           u"longblob\t4\r\n"
           u"long varbinary\t4\r\n"
           u"enum\t20\r\n"
           u"set\t20\r\n"
           u"year\t13\r\n"
           u"date\t17\r\n"
           u"time\t18\r\n"
           u"datetime\t19\r\n"
           u"timestamp\t19\r\n";
}

void ReplaceLineBreaksWithTabs(CTString& text) {
    // The text only shrinks: rewritten in place.
    char16_t* units = text.GetBuffer();
    if (!units) return;
    size_t to = 0;
    for (size_t from = 0; units[from]; ++from) {
        if (units[from] == u'\r' && units[from + 1] == u'\n') {
            units[to++] = u'\t';
            ++from;
        } else {
            units[to++] = units[from];
        }
    }
    units[to] = 0;
}
