// The text side of the catalog listings (server/CatalogQueries.h,
// server/mysql/MySqlCatalogQueries.h): the flags the host gives to the
// table listings, the table-type filter of INFORMATION_SCHEMA.TABLES, the
// reading of the foreign keys out of a table's CREATE TABLE text, the rule
// codes the host knows foreign-key rules by, and the server's native type
// list. Nothing here talks to a server; the listings run the statements and
// hand these functions the texts they read.
//
// Every listing is one text: lines separated by CR LF (none after the last,
// except in the native type list) and fields separated by TAB.
#pragma once

#include <cstdint>

#include "core/TString.h"

// Flags of the table listings.
inline constexpr int32_t kCatalogBaseTables = 0x1;
inline constexpr int32_t kCatalogSystemTables = 0x2;
inline constexpr int32_t kCatalogViews = 0x4;
inline constexpr int32_t kCatalogTableTypes = kCatalogBaseTables | kCatalogSystemTables | kCatalogViews;
inline constexpr int32_t kCatalogSorted = 0x10;
// Table listings: schema, owner and type fields; foreign keys: the lines at all.
inline constexpr int32_t kCatalogDetailed = 0x20;

// The rule codes of a foreign key's ON UPDATE and ON DELETE rules.
inline constexpr const char16_t* kRuleNoAction = u"2020";
inline constexpr const char16_t* kRuleRestrict = u"2021";  // also no rule, or a rule not listed
inline constexpr const char16_t* kRuleCascade = u"2022";
inline constexpr const char16_t* kRuleSetNull = u"2023";

// The conditions on TABLE_TYPE for the type bits into `out` (emptied first):
// one condition plain, several joined by " OR " inside one pair of
// parentheses so that a condition that follows applies to each; then the
// extra clause after a blank when it is not empty. Nothing for no type bit.
void BuildTableTypeFilterText(CTString& out, const char16_t* extraClause, int32_t flags);

// Gives a composite foreign key's column list the name of the table's key
// made of those very columns. The parse asks for it only for lists of more
// than one column.
class IForeignKeyKeyNames {
public:
    // `columns` holds the names joined by ","; replaced by the key's name
    // when the table has a composite key of exactly those components (in
    // order, compared without regard to case), else left as it is.
    virtual void NameColumns(const CTString& table, bool referencedTable, CTString& columns, int32_t count) = 0;

protected:
    IForeignKeyKeyNames() = default;
    IForeignKeyKeyNames(const IForeignKeyKeyNames&) = default;
    IForeignKeyKeyNames& operator=(const IForeignKeyKeyNames&) = default;
    ~IForeignKeyKeyNames() = default;
};

// Appends to `out` one line per FOREIGN KEY constraint of the definition
// (the text the server gives for SHOW CREATE TABLE): constraint name,
// referenced table, referenced columns, "0,N", the table name, the columns,
// "0,1", the update rule code and the delete rule code, TAB-separated, each
// line after a CR LF when `out` is not empty. Without kCatalogDetailed
// nothing is written. Names are read as the server quotes them (grave
// accents, a doubled one inside a name); a referenced table of another
// database reads "database.table"; a TAB, CR or LF inside a name (or inside
// the table name given) is written as a blank, so that every line keeps its
// nine fields. Quoted names and string literals (column
// comments, defaults) are never taken for keywords; a constraint that does
// not have the expected shape is passed over. `keyNames` may be null.
void ParseForeignKeyLines(CTString& out, const char16_t* definition, const char16_t* tableName, int32_t flags,
                          IForeignKeyKeyNames* keyNames);

// The code of a rule word as the server writes it after ON DELETE or ON
// UPDATE ("CASCADE", "SET NULL", ...).
const char16_t* ForeignKeyRuleCode(const char16_t* rule);

// The server's native types: one line "name TAB code" per type, every line
// (the last included) ending with CR LF.
const char16_t* MySqlNativeTypeListText();

// Every CR LF of the text replaced by a TAB.
void ReplaceLineBreaksWithTabs(CTString& text);
