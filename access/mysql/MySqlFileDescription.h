// CMySqlFileDescription, the file description (access/FileDescription.h)
// that the MySQL root makes: it supplies the column and index queries of a
// table ("SHOW FULL COLUMNS FROM " from server 4.1 on, else "SHOW COLUMNS
// FROM "; "SHOW INDEX FROM ") and the readers that turn their rows into
// items and keys. CFileDescription::LoadFromServer runs the queries through
// the SQL-function object and hands each result reader
// (server/SqlResultReader.h) to the reader here. Cells are read as UTF-16
// text through one item value (records/ItemValue.h); column types come from
// the connection's type-name parser (server/ColumnTypeNames.h).
//
// Key flags from the column rows survive only on automatic-identifier
// primary keys; every other key comes from the index rows, where one row per
// indexed column arrives in index order: a one-column index gives its column
// the key flags, an index of several columns becomes a composite key item
// (item type 23) whose components are the columns, added after the columns.
//
// No fields of its own. Readers run under gDriverLock, inside a load.
#pragma once

#include <cstdint>

#include "access/FileDescription.h"
#include "core/SharedRef.h"

// The key flags of a column row's Key text: "PRI" primary, "UNI" unique
// (first three characters, any case; both ascending), anything else 0.
uint16_t KeyFlagsFromColumnKey(const char16_t* key);

class CMySqlFileDescription : public CFileDescription {
public:
    CMySqlFileDescription(CSqlConnection* connection, CErrorContext* context)
        : CFileDescription(connection, context) {}

    void DeletingDestructor(uint32_t flags) override;

    // The column query of the SQL name, quoted part by part; 0 when the
    // quoting fails, else 1.
    int32_t BuildColumnsQuery(CWideTextBuilder& query) override;
    // One item per column row; 1 after all rows, 0 when a cell, the fetch
    // or an item definition failed.
    int32_t ReadColumns(CSqlResultReader* reader) override;
    // The index query of the SQL name.
    int32_t BuildIndexQuery(CWideTextBuilder& query) override;
    // Keys from the index rows, read one row behind so that each row tells
    // whether the row before ended its index. An index with a part that is
    // an expression (a row without a column) makes no key. 1 after all rows
    // (also without any); 0 when a cell or the fetch failed, or a composite
    // index names a column that is not an item (error 26); a reading that
    // stops early leaves its last index unfinished.
    int32_t ReadIndexes(CSqlResultReader* reader) override;
    // One step of the walk: the row before this one (its column and flags)
    // ended its index when the key name changed, else it belongs to the
    // composite key under construction (made here when there is none yet).
    int32_t AddKeyColumn(CSharedRef<CItemDescription>& composite, const char16_t* keyName, bool keyNameChanged,
                         const char16_t* previousColumn, uint16_t previousFlags);
    // Closes the index that ended with this column: the composite under
    // construction takes it and joins the items (the construction is then
    // cleared), or the one column takes the index's key flags.
    int32_t FinishKey(CSharedRef<CItemDescription>& composite, const char16_t* column, uint16_t flags);

protected:
    ~CMySqlFileDescription() = default;

private:
    // The prefix and the SQL name quoted part by part.
    int32_t BuildQuery(CWideTextBuilder& query, const char16_t* prefix);
    // A composite primary key's columns are not primary keys on their own
    // (an automatic identifier that is part of one is not unique alone):
    // they stay keys that may repeat.
    void DemoteComponentsOfPrimary(CItemDescription* composite);
};
