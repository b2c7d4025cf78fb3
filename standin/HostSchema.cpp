// The stand-in host's schema (standin/HostSchema.h).
#include "standin/HostSchema.h"

#include <algorithm>

#include "standin/SqlTokenizer.h"

namespace standin {

CHostItem* CHostSchemaTable::FindColumn(std::u16string_view name) const {
    for (const auto& column : mColumns)
        if (EqualsNoCaseAscii(column->Definition().name, name)) return column.get();
    return nullptr;
}

CHostItem& CHostSchemaTable::AddColumn(stHostItemDefinition definition) {
    if (definition.sqlColumnName.empty()) definition.sqlColumnName = definition.name;
    if (definition.sqlTableName.empty()) definition.sqlTableName = mName;
    // Taken before the append, so the first column gets number 0. A number set in the definition
    // is overwritten.
    definition.columnNumber = int32_t(mColumns.size());
    // Columns are held by pointer, so the returned reference survives later additions.
    mColumns.push_back(std::make_unique<CHostItem>(std::move(definition)));
    return *mColumns.back();
}

CHostSchemaTable& CHostSchema::AddTable(std::u16string name, std::vector<stHostItemDefinition> columns) {
    mTables.push_back(std::make_unique<CHostSchemaTable>(std::move(name)));
    CHostSchemaTable& table = *mTables.back();
    for (auto& column : columns) table.AddColumn(std::move(column));
    return table;
}

// The full name is tried against every table first, so a table stored as "db.t" wins over one
// stored as "t".
CHostSchemaTable* CHostSchema::FindTable(std::u16string_view name) const {
    for (const auto& table : mTables)
        if (EqualsNoCaseAscii(table->Name(), name)) return table.get();
    size_t dot = name.rfind(u'.');
    // The last dot is used, so "a.b.t" is looked up next as "t", which has no dot and ends the
    // recursion.
    if (dot != std::u16string_view::npos) return FindTable(name.substr(dot + 1));
    return nullptr;
}

void CHostSchema::AddEvaluation(std::u16string text, std::u16string result) {
    mEvaluations.emplace_back(std::move(text), std::move(result));
}

void CHostSchema::AddEvaluationFault(std::u16string text) { mEvaluationFaults.push_back(std::move(text)); }

void CHostSchema::AddKeyInfoFault(std::u16string table, std::u16string column) {
    mKeyInfoFaults.emplace_back(std::move(table), std::move(column));
}

int32_t CHostSchema::Evaluate(std::u16string_view text, char16_t* buffer, int32_t capacity) const {
    // Faults are checked first, so a text with both a fault and an evaluation raises.
    for (const auto& fault : mEvaluationFaults)
        if (EqualsNoCaseAscii(fault, text)) throw CHostAnalysisFault("the host cannot evaluate the text");
    // The first match in order of addition wins; a later duplicate is never reached.
    for (const auto& [from, to] : mEvaluations) {
        if (!EqualsNoCaseAscii(from, text)) continue;
        const int32_t length = int32_t(to.size());
        // The strict comparison leaves room for the NUL: 5 characters need a capacity of 6.
        // Otherwise the buffer stays untouched, yet the length is still returned.
        if (buffer && length < capacity) {
            std::copy(to.begin(), to.end(), buffer);
            buffer[length] = 0;
        }
        return length;
    }
    return 0;
}

// Only reports the planted fault; raising it is left to the caller.
bool CHostSchema::IsKeyInfoFault(std::u16string_view table, std::u16string_view column) const {
    for (const auto& [faultTable, faultColumn] : mKeyInfoFaults)
        if (EqualsNoCaseAscii(faultTable, table) && EqualsNoCaseAscii(faultColumn, column)) return true;
    return false;
}

}  // namespace standin
