// The generic catalog listings (server/CatalogQueries.h).
#include "server/CatalogQueries.h"

#include <new>
#include <utility>
#include <vector>

#include "access/FileDescription.h"
#include "core/DualTextBuffer.h"
#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "core/StringArray.h"
#include "core/TextBuilder.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "server/CatalogText.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"

namespace {

// The cell's text (empty for NULL); false when it cannot be read.
bool ReadCellText(CSqlResultReader& reader, CHostValue& cell, int32_t column, const char16_t** text) {
    *text = u"";
    // The text handed back belongs to `cell`, so callers must use it up before they read another
    // column into the same cell.
    if (!reader.GetColumnText(cell, column, 0)) return false;
    const char16_t* value = nullptr;
    // A cell that was read but yields no text counts as empty, not as a failure.
    if (!cell.IsNull() && cell.GetWideText(&value) == HOSTSTATUS_OK && value) *text = value;
    return true;
}

// Sorts the CR LF lines of the text in place without regard to case.
void SortLines(CTString& text) {
    CTString sorted;
    // A false answer is treated as lack of memory and thrown; `text` is still unsorted then.
    if (!SortTextLines(text.GetText(), sorted)) throw std::bad_alloc();
    text = static_cast<CTString&&>(sorted);
}

// The name of the key of the description made of exactly these components
// (joined by ",", compared without regard to case) into `columns`.
void NameColumnsFromDescription(IFileDescription& description, CTString& columns, int32_t count) {
    const int32_t keys = description.GetKeyCount();
    for (int32_t k = 0; k < keys; ++k) {
        // Adopt takes over the reference that GetKey hands out, so each key is released at the end
        // of its round.
        const CHostRef<IItemDescription> key = CHostRef<IItemDescription>::Adopt(description.GetKey(k));
        if (!key) continue;
        bool matches = false;
        // Comparing the number of components first saves building the joined text for keys that
        // cannot match.
        if (key->IsCompositeKey() && key->GetComponentCount() == count) {
            CTString joined;
            bool complete = true;
            // Components are counted from 1, keys from 0. The order matters: for the columns "a,b"
            // a key made of A and B matches, one made of B and A does not.
            for (int32_t j = 1; j <= count && complete; ++j) {
                const CHostRef<IItemDescription> component = CHostRef<IItemDescription>::Adopt(key->GetComponent(j));
                if (!component) {
                    complete = false;
                    break;
                }
                if (j > 1) joined.AppendChar(u',');
                joined.Append(component->GetName());
            }
            matches = complete && joined.EqualsNoCase(columns.GetText());
        }
        if (matches) {
            // The first match wins. Without one, `columns` keeps its list, which the caller then
            // shows as it is.
            columns = key->GetName();
            return;
        }
    }
}

// The descriptions the foreign-key parse names composite keys from: the
// table's own (given by the host, else loaded on first need) and one per
// referenced table, loaded on first need. What was loaded is released at
// the end. A table that cannot be described keeps its column list.
class CForeignKeyKeyNames final : public IForeignKeyKeyNames {
public:
    // The three pointers are borrowed and must outlive this object; the SQL name is copied.
    CForeignKeyKeyNames(CDriverModule* root, CSqlConnection* connection, IFileDescription* given,
                        const char16_t* sqlName)
        : m_root(root), m_connection(connection), m_given(given), m_sqlName(sqlName) {}
    CForeignKeyKeyNames(const CForeignKeyKeyNames&) = delete;
    CForeignKeyKeyNames& operator=(const CForeignKeyKeyNames&) = delete;

    void NameColumns(const CTString& table, bool referencedTable, CTString& columns, int32_t count) override {
        IFileDescription* description = nullptr;
        // The given description stands only for the table itself. A key that refers back to its
        // own table counts as a referenced table and is loaded by name.
        if (!referencedTable && m_given)
            description = m_given;
        else
            description = Load(referencedTable ? table.GetText() : m_sqlName.GetText());
        if (description) NameColumnsFromDescription(*description, columns, count);
    }

private:
    struct Loaded {
        CTString name;
        CSharedRef<CFileDescription> description;  // null: could not be loaded
    };

    // Failed loads are remembered as null, so a table that cannot be described is tried only once.
    // Names are compared exactly; two spellings of one table are loaded separately.
    IFileDescription* Load(const char16_t* name) {
        for (const Loaded& loaded : m_loaded)
            if (loaded.name.Equals(name)) return loaded.description.Get();
        auto description = CSharedRef<CFileDescription>::Adopt(m_root ? m_root->LoadTableDescription(name, m_connection)
                                                                      : nullptr);
        // Taken before the move below empties `description`. The object itself does not move when
        // the vector grows, so the pointer stays good as long as m_loaded holds its reference.
        CFileDescription* made = description.Get();
        m_loaded.push_back(Loaded{CTString(name), std::move(description)});
        return made;
    }

    CDriverModule* m_root;
    CSqlConnection* m_connection;
    // Borrowed from the caller, so it is never released here; null when the host gave none.
    IFileDescription* m_given;
    // The name to load the table's own description by, used only when m_given is null.
    CTString m_sqlName;
    // Owns what Load returns: those pointers are valid until this object goes.
    std::vector<Loaded> m_loaded;
};

}  // namespace

void SetHostValueToText(CHostValue* out, const char16_t* text) {
    if (!out) return;
    // Only statuses from out of memory upwards are thrown; lower ones pass without notice.
    if (out->SetWideText(text ? text : u"") >= HOSTSTATUS_OUT_OF_MEMORY) throw std::bad_alloc();
}

int32_t CatalogListTablesByType(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                                const char16_t* extraClause, int32_t flags) {
    // With no table type asked for, the answer is an empty list and no query runs.
    if ((flags & kCatalogTableTypes) == 0) {
        SetHostValueToText(out, u"");
        return 1;
    }
    CTString filter;
    functions.BuildTableTypeFilter(filter, extraClause, flags);
    const int32_t result = functions.ListTablesOfCurrentSchema(out, connection, filter.GetText(), flags);
    if (result && (flags & kCatalogSorted) && out) {
        const char16_t* text = nullptr;
        CTString lines;
        // The text is copied before `out` is written again below. A NULL or unreadable result
        // becomes an empty text.
        if (!out->IsNull() && out->GetWideText(&text) == HOSTSTATUS_OK) lines = text;
        SortLines(lines);
        SetHostValueToText(out, lines.GetText());
    }
    return result;
}

int32_t CatalogListTablesOfCurrentSchema(CSqlFunctionInterface& functions, CHostValue* out,
                                         CSqlConnection* connection, const char16_t* filter, int32_t flags) {
    CTString sql(u"SELECT TABLE_NAME, TABLE_SCHEMA, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES");
    sql.Append(u" WHERE ");
    // The filter must be a complete, non-empty condition, because the next piece starts with AND.
    // CatalogListTablesByType gets here only with at least one table type set.
    sql.Append(filter);
    sql.Append(u" AND TABLE_SCHEMA = SCHEMA()");
    sql.Append(u" ORDER BY TABLE_SCHEMA, TABLE_NAME");
    CSqlResultReader* made = nullptr;
    const int32_t ran = functions.ExecuteSql(functions.GetContext(), &made, connection, sql.GetText(), nullptr, 0);
    // Adopted before the result is tested, so a reader handed out by a failed call is released
    // too.
    const CSharedRef<CSqlResultReader> held = CSharedRef<CSqlResultReader>::Adopt(made);
    if (!ran) return 0;
    CWideTextBuilder text;
    int32_t result = 1;
    // A statement that ran without giving a reader leaves the list empty, and result stays 1.
    if (CSqlResultReader* reader = held.Get()) {
        CHostValue cell;
        // FetchNext answers 0 for a failure. The end of the rows is a nonzero answer together with
        // IsAtEnd, so result is still a success after a normal end.
        while ((result = reader->FetchNext(0)) != 0 && !reader->IsAtEnd()) {
            const char16_t* field = nullptr;
            if (!(result = ReadCellText(*reader, cell, 0, &field) ? 1 : 0)) break;
            if (!text.IsEmpty()) text.Append(u"\r\n");
            text.Append(field);
            if ((flags & kCatalogDetailed) == 0) continue;
            if (!(result = ReadCellText(*reader, cell, 1, &field) ? 1 : 0)) break;
            text.AppendChar(u'\t');
            text.Append(field);
            // The two tabs leave an empty field between schema and type: the table orders in the
            // schema shop reads "orders", tab, "shop", tab, tab, "TABLE".
            text.Append(u"\t\t");
            if (!(result = ReadCellText(*reader, cell, 2, &field) ? 1 : 0)) break;
            // Both spellings of a stored table are shown as TABLE; other types, such as VIEW, pass
            // through as the server names them.
            const bool baseTable =
                CompareNamesNoCase(field, u"BASE TABLE") == 0 || CompareNamesNoCase(field, u"SYSTEM VERSIONED") == 0;
            text.Append(baseTable ? u"TABLE" : field);
        }
    }
    // A list cut short by a failed fetch or cell is not handed out.
    if (result) SetHostValueToText(out, text.GetText());
    return result;
}

int32_t CatalogListSchemas(CSqlFunctionInterface&, CTString& statement, CSqlConnection*) {
    // Only the statement is made here; CatalogListSchemasAndTables runs it.
    statement = u"SELECT SCHEMA_NAME FROM INFORMATION_SCHEMA.SCHEMATA ORDER BY SCHEMA_NAME";
    return 1;
}

int32_t CatalogListTablesOfSchema(CSqlFunctionInterface& functions, CTString& statement, const char16_t* schema,
                                  CSqlConnection* connection, int32_t flags) {
    if (!connection) return 0;
    const char16_t* name = schema ? schema : u"";
    CDualTextBuffer literal;
    // The size is in bytes, not characters: "shop" is passed as 8.
    if (!connection->StringLiteral(functions.GetContext(), literal, HOSTTYPE_STRING, name,
                                   int64_t(WideLength(name)) * int64_t(sizeof(char16_t))))
        return 0;
    CTString filter;
    functions.BuildTableTypeFilter(filter, nullptr, flags);
    statement = u"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE ";
    // An empty filter means no limit by type, so the condition and its AND are both left out.
    if (!filter.IsEmpty()) {
        statement.Append(filter);
        statement.Append(u" AND ");
    }
    statement.Append(u"TABLE_SCHEMA = ");
    statement.Append(literal.GetWide());
    statement.Append(u" ORDER BY TABLE_NAME");
    return 1;
}

int32_t CatalogListSchemasAndTables(CSqlFunctionInterface& functions, CTString& out, CSqlConnection* connection,
                                    int32_t flags) {
    CTString statement;
    if (!functions.ListSchemas(statement, connection)) return 0;
    // `out` serves as the working copy of the schema list until the end. A failure in the loop
    // below returns 0 with that list still in it.
    if (!functions.ExecuteToText(out, connection, statement.GetText(), 0)) return 0;
    // Without table types the schema names alone are the answer, one per line.
    if ((flags & kCatalogTableTypes) == 0) {
        if (flags & kCatalogSorted) SortLines(out);
        return 1;
    }
    CStringArray schemas;
    schemas.Split(out, u"\r\n");
    // Only the schemas need sorting here; the tables of each arrive in the order of their
    // statement.
    if (flags & kCatalogSorted) schemas.SortNoCase();
    CWideTextBuilder text;
    CTString tables;
    for (int32_t i = 0; i < schemas.GetCount(); ++i) {
        const char16_t* schema = schemas.GetTextAt(i);
        if (!functions.ListTablesOfSchema(statement, schema, connection, flags)) return 0;
        if (!functions.ExecuteToText(tables, connection, statement.GetText(), 0)) return 0;
        // Puts the tables on the line of their schema: shop with the tables items and orders gives
        // "shop", tab, "items", tab, "orders". A schema without tables keeps its name and one tab.
        ReplaceLineBreaksWithTabs(tables);
        if (i > 0) text.Append(u"\r\n");
        text.Append(schema);
        text.AppendChar(u'\t');
        text.Append(tables.GetText());
    }
    out = text.GetText();
    return 1;
}

int32_t CatalogListTableColumns(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                                const char16_t* table, int32_t) {
    CDriverModule* root = functions.GetRoot();
    const auto description =
        CSharedRef<CFileDescription>::Adopt(root ? root->LoadTableDescription(table, connection) : nullptr);
    // A table that cannot be described gives NULL and 0, which sets it apart from a described
    // table without columns, whose text is empty.
    if (!description) {
        if (out) out->SetNullFlag();
        return 0;
    }
    CWideTextBuilder text;
    int32_t written = 0;
    const int32_t items = description->GetItemCount();
    for (int32_t i = 0; i < items; ++i) {
        const CHostRef<IItemDescription> item = CHostRef<IItemDescription>::Adopt(description->GetItem(i));
        if (!item) continue;
        // Stops at the first composite key, so this relies on the plain columns standing before
        // the composite keys in the description.
        if (item->IsCompositeKey() != 0) break;
        // Counts the names written rather than using i, so a skipped item leaves no blank line.
        if (written++ > 0) text.Append(u"\r\n");
        text.Append(item->GetName());
    }
    SetHostValueToText(out, text.GetText());
    return 1;
}

int32_t CatalogListTableForeignKeys(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                                    const char16_t* table, void* tableDescription, int32_t flags) {
    if (!connection) return 0;
    // The cast is unchecked: the caller must have passed a pointer converted to IFileDescription,
    // since the address of a derived object can differ from that of its base.
    auto* given = static_cast<IFileDescription*>(tableDescription);
    // The description's own SQL name goes before `table`, which may then be null.
    const char16_t* sqlName = given ? given->GetSqlName() : table;
    if (!sqlName) sqlName = u"";
    CTString quoted;
    if (!connection->QuoteDottedName(functions.GetContext(), sqlName, quoted)) return 0;
    CTString sql(u"SHOW CREATE TABLE ");
    sql.Append(quoted);
    CSqlResultReader* made = nullptr;
    const int32_t ran = functions.ExecuteSql(functions.GetContext(), &made, connection, sql.GetText(), nullptr, 0);
    const CSharedRef<CSqlResultReader> held = CSharedRef<CSqlResultReader>::Adopt(made);
    // Unlike in the table list, a missing reader is a failure here, as there is no definition to
    // parse.
    if (!ran || !held) return 0;
    CSqlResultReader& reader = *held;
    if (!reader.FetchNext(0)) return 0;
    // No row means nothing to list: the answer is 1 and `out` stays as it was, which also holds
    // for the view below.
    if (reader.IsAtEnd()) return 1;
    const char16_t* secondName = reader.GetColumnName(1);
    // A view answers "Create View": it has no foreign keys to list.
    if (!secondName || CompareNamesNoCase(secondName, u"Create Table") != 0) return 1;
    CHostValue cell;
    const char16_t* definition = nullptr;
    // `definition` points to the text of `cell`, so the cell must not be read into again before
    // the parse is done.
    if (!ReadCellText(reader, cell, 1, &definition)) return 0;
    // The lines carry the caller's spelling of the table when there is one, though the query went
    // by sqlName.
    const char16_t* lineTable = table && *table ? table : sqlName;
    // Costs nothing until a key's columns have to be named; the descriptions it loads last for
    // this one parse.
    CForeignKeyKeyNames keyNames(functions.GetRoot(), connection, given, sqlName);
    CTString lines;
    ParseForeignKeyLines(lines, definition, lineTable, flags, &keyNames);
    SetHostValueToText(out, lines.GetText());
    return 1;
}

// ---- The SQL-function object's listing operations (server/SqlFunctionInterface.h).

int32_t CSqlFunctionInterface::ListTablesByType(CHostValue* out, CSqlConnection* connection,
                                                const char16_t* extraClause, int32_t flags) {
    // Passing *this lets the function come back for the filter and for ListTablesOfCurrentSchema,
    // which runs the query.
    return CatalogListTablesByType(*this, out, connection, extraClause, flags);
}

int32_t CSqlFunctionInterface::ListTableColumns(CHostValue* out, CSqlConnection* connection, const char16_t* table,
                                                int32_t flags) {
    return CatalogListTableColumns(*this, out, connection, table, flags);
}

int32_t CSqlFunctionInterface::ListTableForeignKeys(CHostValue* out, CSqlConnection* connection,
                                                    const char16_t* table, void* tableDescription, int32_t flags) {
    return CatalogListTableForeignKeys(*this, out, connection, table, tableDescription, flags);
}

int32_t CSqlFunctionInterface::BuildTableTypeFilter(CTString& out, const char16_t* extraCondition, int32_t flags) {
    // The builder's outcome is not examined and the answer is 1; the calls in the listings above
    // ignore it.
    BuildTableTypeFilterText(out, extraCondition, flags);
    return 1;
}

int32_t CSqlFunctionInterface::ListSchemasAndTables(CTString& out, CSqlConnection* connection, int32_t flags) {
    // Comes back to this object for ListSchemas and, once per schema, for ListTablesOfSchema, and
    // runs both statements through ExecuteToText.
    return CatalogListSchemasAndTables(*this, out, connection, flags);
}

int32_t CSqlFunctionInterface::ListSchemas(CTString& statement, CSqlConnection* connection) {
    return CatalogListSchemas(*this, statement, connection);
}

int32_t CSqlFunctionInterface::ListTablesOfSchema(CTString& statement, const char16_t* schema,
                                                  CSqlConnection* connection, int32_t flags) {
    // Gives back a statement, not a list. The answer is 0 without a connection or when the schema
    // name cannot be made a literal.
    return CatalogListTablesOfSchema(*this, statement, schema, connection, flags);
}

int32_t CSqlFunctionInterface::ListTablesOfCurrentSchema(CHostValue* out, CSqlConnection* connection,
                                                         const char16_t* filter, int32_t flags) {
    // Runs its query and fills `out` itself, unlike ListTablesOfSchema, which leaves the running
    // to its caller.
    return CatalogListTablesOfCurrentSchema(*this, out, connection, filter, flags);
}
