// What the table cursor (access/SqlTableAccess.h) asks of its table context
// to place itself by per mille: the context's count of records under its
// filter (kind -1 all of them, kind 3 those before the cursor's current
// record along its key) and its move along a key from the first record.
// The table context implements it beside ITableAccessContext and
// ITableCursorOwner (access/TableCursorOwner.h); the cursor finds it with a
// dynamic_cast of its context, and without it has no per-mille position.
#pragma once

#include <cstdint>

class CSqlTableAccess;

class ITableCursorCounting {
public:
    // The count of records (see above) into `count`. 1, or 0 after a
    // reported failure.
    virtual int32_t CountForCursor(int64_t* count, uint32_t flags, CSqlTableAccess* cursor, int32_t kind) = 0;
    // Reads `count` records from the first (READ_FIRST) along the item's key
    // on the cursor. 1, or 0 after a reported failure.
    virtual int32_t MoveOnKey(CSqlTableAccess* cursor, const char16_t* itemName, int32_t kind, int64_t count,
                              uint32_t readFlags) = 0;

protected:
    ~ITableCursorCounting() = default;
};
