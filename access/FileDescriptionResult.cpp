// The file description of a statement's result (access/FileDescription.h):
// one item per column record of a result reader (server/SqlResultReader.h).
// The SQL-function object describes a query's result for the host this way,
// and a table cursor the result it reads. The description of an analysed
// query is access/FileDescriptionQuery.cpp.
#include "access/FileDescription.h"

#include <cstdint>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "records/ItemDescription.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"

int32_t CFileDescription::BuildFromResult(CSqlResultReader* reader) {
    m_sourceKind = kSourceResultOrQuery;
    if (!reader) return 0;
    if (m_name.IsEmpty()) {
        // The reader's identity: distinct among the readers alive together.
        CTString name;
        name.Format(u"%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(reader)));
        m_name = name;
        m_sqlName = name;
    }
    const int32_t result = AddItemsFromResult(reader);
    ComputeLayout();
    return result;
}

int32_t CFileDescription::AddItemsFromResult(CSqlResultReader* reader) {
    int32_t count = 0;
    reader->GetColumnCount(&count);
    int32_t keyed = 0;
    for (int32_t position = 0; position < count; ++position) {
        // A missing column record has been reported by the reader.
        const CResultColumn* column = reader->GetColumn(position);
        if (!column) return 0;
        CItemDescription* item = NewItemDescription();
        if (!item) {
            if (m_errorContext) m_errorContext->ReportOutOfMemory(m_connection.Get());
            return 0;
        }
        const CSharedRef<CItemDescription> held = CSharedRef<CItemDescription>::Retain(item);
        const uint16_t keyFlag = uint16_t(column->keyFlag);
        const char16_t* sqlTable = column->tableName.IsEmpty() ? m_name.GetText() : column->tableName.GetText();
        const char16_t* sqlColumn = column->sqlName.IsEmpty() ? column->name.GetText() : column->sqlName.GetText();
        const int32_t defined =
            item->InitFromDefinition(column->name.GetText(), sqlTable, sqlColumn, 1, column->itemSize,
                                     column->itemType, position, keyFlag != 0 ? keyed : -1, keyFlag,
                                     column->integerDigits, column->decimals);
        if (defined) {
            item->SetExtraText3(column->furtherText.GetText());
            item->SetNativeType(column->serverType);
            AddItem(item);
            if (keyFlag != 0) ++keyed;
        }
        if (!defined) return 0;
    }
    return 1;
}
