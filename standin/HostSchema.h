// What the stand-in host knows of the database when it analyses a query:
// its tables with their columns (host item objects, standin/HostItem.h,
// carrying types, sizes and key flags), the evaluated forms of texts (a
// logical table name the host maps to the server's name), and faults a test
// can plant so that the host raises where the driver must survive it. The
// statement analyser (standin/StatementParser.h) reads a schema; analyses
// share it and keep it alive.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "standin/HostItem.h"

namespace standin {

// The exception the stand-in host raises from the operations that may raise.
class CHostAnalysisFault : public std::runtime_error {
public:
    explicit CHostAnalysisFault(const char* what) : std::runtime_error(what) {}
};

class CHostSchemaTable {
public:
    explicit CHostSchemaTable(std::u16string name) : mName(std::move(name)) {}

    const std::u16string& Name() const { return mName; }
    int32_t ColumnCount() const { return int32_t(mColumns.size()); }
    CHostItem* ColumnAt(int32_t index) const { return mColumns[size_t(index)].get(); }
    // The column of that name (ASCII case ignored), or null.
    CHostItem* FindColumn(std::u16string_view name) const;
    // Appends a column: its SQL names default to the column's and the
    // table's names, its column number to its position.
    CHostItem& AddColumn(stHostItemDefinition definition);

private:
    std::u16string mName;
    std::vector<std::unique_ptr<CHostItem>> mColumns;
};

class CHostSchema {
public:
    CHostSchemaTable& AddTable(std::u16string name, std::vector<stHostItemDefinition> columns = {});
    // The table of that name (ASCII case ignored); a qualified name
    // ("db.t") also finds the table named by its last part.
    CHostSchemaTable* FindTable(std::u16string_view name) const;

    // The evaluated form of a text (ASCII case ignored when looked up).
    void AddEvaluation(std::u16string text, std::u16string result);
    // Evaluating this text raises CHostAnalysisFault.
    void AddEvaluationFault(std::u16string text);
    // Asking the key information of this column raises CHostAnalysisFault.
    void AddKeyInfoFault(std::u16string table, std::u16string column);

    // The host's evaluation: writes the evaluated form with a NUL when it
    // fits and answers its length; 0 when the text has none. Raises for a
    // planted fault.
    int32_t Evaluate(std::u16string_view text, char16_t* buffer, int32_t capacity) const;
    bool IsKeyInfoFault(std::u16string_view table, std::u16string_view column) const;

private:
    std::vector<std::unique_ptr<CHostSchemaTable>> mTables;
    std::vector<std::pair<std::u16string, std::u16string>> mEvaluations;
    std::vector<std::u16string> mEvaluationFaults;
    std::vector<std::pair<std::u16string, std::u16string>> mKeyInfoFaults;
};

}  // namespace standin
