// The table-context operations that the record-access object
// (access/RecordAccessInterface.h) hands its record operations to, as one
// table of calls. The record-access object calls the table context
// (access/TableContext.h) directly for what the table context offers in
// every build (close, file flag, open state, cursor detaching); every other
// operation goes through gTableContextCalls, each entry bound to the table
// context's own operation in TableContextCalls.cpp (tests put their own
// entries in its place). Called under gDriverLock.
#pragma once

#include <cstdint>

class CHostValue;
class CRowBuffer;
class CTableContext;
class IFileDescription;
class IHostSqlLayerObject;

struct stTableContextCalls {
    int32_t (*GetQueryFlag)(CTableContext* table, int32_t* isQuery, int64_t unused);
    int32_t (*Open)(CTableContext* table, int32_t valueA, int32_t valueB);
    int32_t (*OpenOrCreate)(CTableContext* table, int32_t valueA, int32_t valueB);
    int32_t (*CreateTable)(CTableContext* table, int32_t value, int32_t dropFirst);
    int32_t (*DropTable)(CTableContext* table);
    int32_t (*DeleteAllRecords)(CTableContext* table);
    int32_t (*AddRecord)(CTableContext* table, uint32_t writeFlags, int32_t lockMode);
    int32_t (*ModifyRecord)(CTableContext* table, int64_t record, uint32_t writeFlags, int32_t lockMode);
    int32_t (*DeleteRecord)(CTableContext* table, int64_t record, int32_t lockMode);
    int32_t (*Search)(CTableContext* table, const char16_t* itemName, CHostValue* value, int32_t searchFlag,
                      int32_t takeFlag, int32_t option, int64_t* remaining, int32_t direction, uint32_t readFlags);
    int32_t (*RereadRecord)(CTableContext* table, int64_t record, int32_t takeFlag, void* buffer);
    int32_t (*ReadOnKey)(CTableContext* table, const char16_t* keyName, int32_t readKind, int32_t takeFlag,
                         int32_t option, int64_t* remaining, uint32_t readFlags);
    int32_t (*MoveOnKey)(CTableContext* table, const char16_t* keyName, int32_t readKind, int64_t count,
                         int32_t takeFlag, int32_t option, int64_t* remaining, uint32_t readFlags);
    int32_t (*GetOutOfRange)(CTableContext* table, const char16_t* keyName, int32_t* outOfRange);
    int32_t (*GetFoundState)(CTableContext* table, const char16_t* keyName, int32_t* found, int32_t* inRange);
    int32_t (*SetLockMode)(CTableContext* table, int32_t mode);
    int32_t (*GetRecordState)(CTableContext* table, int64_t record, uint32_t* state);
    int32_t (*SetFilter)(CTableContext* table, const char16_t* keyName, CHostValue* first, int32_t firstFlag,
                         CHostValue* second, int32_t secondFlag, IHostSqlLayerObject* condition);
    int32_t (*SetConditionFilter)(CTableContext* table, IHostSqlLayerObject* condition, const char16_t** keyName);
    int32_t (*ActivateFilter)(CTableContext* table, const char16_t* keyName);
    int32_t (*DeactivateFilter)(CTableContext* table, const char16_t* keyName);
    // The table context's order: the key-name buffer before the identifier.
    int32_t (*RestorePosition)(CTableContext* table, char16_t* keyName, int64_t position, int32_t keep,
                               uint32_t readFlags);
    int32_t (*FreePosition)(CTableContext* table, int64_t position);
    // The table context's order: the out identifier before the key name.
    int32_t (*SavePosition)(CTableContext* table, int64_t* position, const char16_t* keyName, uint32_t flags);
    int32_t (*CountOnCurrentCursor)(CTableContext* table, int64_t* count, uint32_t flags, uint32_t readFlags);
    // The table context's order: the out position before the key name.
    int32_t (*GetPositionPerMille)(CTableContext* table, int32_t* position, const char16_t* keyName, uint32_t flags);
    int32_t (*SetPositionPerMille)(CTableContext* table, const char16_t* keyName, int32_t position, int64_t unused,
                                   uint32_t flags);
    int32_t (*GetMemoValue)(CTableContext* table, int32_t memo, CHostValue* value);
    int32_t (*SetMemoValue)(CTableContext* table, int32_t memo, CHostValue* value);
    // The current record's values with a reference for the caller, or null.
    CRowBuffer* (*GetCurrentRecord)(CTableContext* table);
    int32_t (*SetCurrentRecord)(CTableContext* table, CRowBuffer* values);
    int32_t (*SetMemoValueFromFile)(CTableContext* table, int32_t memo, const char16_t* path);
    int32_t (*SaveMemoToFile)(CTableContext* table, int32_t memo, const char16_t* path);
    int32_t (*MarkSearchStarted)(CTableContext* table, const char16_t* keyName);
    int32_t (*SwitchKey)(CTableContext* table, const char16_t* keyName, uint32_t readFlags);
    int32_t (*CloseMemoryView)(CTableContext* table);
    int32_t (*CompareSavedPositions)(CTableContext* table, int64_t first, int64_t second, int32_t* equal);
    // The operations the table context refuses (error 8 at level 7 into its
    // error context), reached from the record-access slots 20, 24, 28, 30
    // and 56.
    int32_t (*Unsupported15)(CTableContext* table);
    int32_t (*Unsupported16)(CTableContext* table);
    int32_t (*Unsupported23)(CTableContext* table);
    int32_t (*Unsupported25)(CTableContext* table);
    int32_t (*Unsupported37)(CTableContext* table);
    int32_t (*OpenQuery)(CTableContext* table, int32_t* found, const char16_t* queryName,
                         IHostSqlLayerObject* queryObject, uint32_t flags, void* parameters);
    // Non-zero while a parameterised query waits for its next execution.
    int32_t (*QueryParameterState)(CTableContext* table);
    // The description of an opened query's result with a host reference, or null.
    IFileDescription* (*GetResultDescription)(CTableContext* table);
};

extern stTableContextCalls gTableContextCalls;
