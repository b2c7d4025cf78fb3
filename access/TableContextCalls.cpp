// The table of table-context calls that the record-access object makes
// (access/TableContextCalls.h): every entry answers through the table
// context's own operation.
#include "access/TableContextCalls.h"

#include "access/TableContext.h"

// Gives each slot a lambda that captures nothing, so it converts to a plain function pointer, and
// hands the call to the context passed as first argument without testing it for null. The
// operation's result comes back unchanged. A few entries adapt the call: Open and GetQueryFlag
// drop arguments, DeleteRecord and the memo calls add fixed ones, OpenQuery reorders them, and
// GetRecordState converts its output. The entries keep no state, but the context does: a
// successful DropTable or DeleteAllRecords marks it closed, so a later Open does its work again.
// Designated initializers must follow the member order of the struct.
stTableContextCalls gTableContextCalls = {
    .GetQueryFlag = [](CTableContext* t, int32_t* isQuery, int64_t) { return t->GetQueryFlag(isQuery); },
    .Open = [](CTableContext* t, int32_t, int32_t) { return t->Open(); },
    .OpenOrCreate = [](CTableContext* t, int32_t a, int32_t b) { return t->OpenOrCreate(a, b); },
    .CreateTable = [](CTableContext* t, int32_t value, int32_t dropFirst) { return t->CreateTable(value, dropFirst); },
    .DropTable = [](CTableContext* t) { return t->DropTable(); },
    .DeleteAllRecords = [](CTableContext* t) { return t->DeleteAllRecords(); },
    .AddRecord = [](CTableContext* t, uint32_t writeFlags, int32_t lockMode) { return t->AddRecord(writeFlags, lockMode); },
    .ModifyRecord = [](CTableContext* t, int64_t record, uint32_t writeFlags, int32_t lockMode) {
        return t->ModifyRecord(record, writeFlags, lockMode);
    },
    .DeleteRecord = [](CTableContext* t, int64_t record, int32_t lockMode) {
        // The slot has no place for the operation's last pointer argument, so null is fixed here,
        // just as DeleteAllRows passes it when deleting a query's rows.
        return t->DeleteRecord(record, lockMode, nullptr);
    },
    .Search = [](CTableContext* t, const char16_t* item, CHostValue* value, int32_t searchFlag, int32_t take,
                 int32_t option, int64_t* remaining, int32_t direction, uint32_t readFlags) {
        // Search flag, take and option are neighbours of the same type, so the compiler would not
        // notice two of them swapped.
        return t->Search(item, value, searchFlag, take, option, remaining, direction, readFlags);
    },
    .RereadRecord = [](CTableContext* t, int64_t record, int32_t take, void* buffer) {
        return t->RereadRecord(record, take, buffer);
    },
    .ReadOnKey = [](CTableContext* t, const char16_t* key, int32_t kind, int32_t take, int32_t option,
                    int64_t* remaining, uint32_t readFlags) {
        // Success alone does not prove that a row was read: DeleteAllRows asks GetOutOfRange after
        // each successful read and stops once that is non-zero.
        return t->ReadOnKey(key, kind, take, option, remaining, readFlags);
    },
    .MoveOnKey = [](CTableContext* t, const char16_t* key, int32_t kind, int64_t count, int32_t take, int32_t option,
                    int64_t* remaining, uint32_t readFlags) {
        // The 64-bit count stands between 32-bit arguments, and a swap with one of them would
        // convert silently.
        return t->MoveOnKey(key, kind, count, take, option, remaining, readFlags);
    },
    .GetOutOfRange = [](CTableContext* t, const char16_t* key, int32_t* out) { return t->GetOutOfRange(key, out); },
    .GetFoundState = [](CTableContext* t, const char16_t* key, int32_t* found, int32_t* inRange) {
        return t->GetFoundState(key, found, inRange);
    },
    .SetLockMode = [](CTableContext* t, int32_t mode) { return t->SetLockMode(mode); },
    .GetRecordState = [](CTableContext* t, int64_t record, uint32_t* state) {
        // The operation writes a signed word while the slot promises an unsigned one, so a local
        // of the matching type receives it.
        int32_t word = 0;
        const int32_t result = t->GetRecordState(record, &word);
        // On failure the caller's state stays untouched, and a null state merely discards the
        // word. The cast keeps the bits: -1 arrives as 0xFFFFFFFF.
        if (result && state) *state = uint32_t(word);
        return result;
    },
    .SetFilter = [](CTableContext* t, const char16_t* keyName, CHostValue* low, int32_t lowFlag, CHostValue* high,
                    int32_t highFlag, IHostSqlLayerObject* condition) {
        // A null condition filters by the bounds alone; one that cannot be analysed raises an
        // error and returns 0 before any filter changes.
        return t->SetFilter(keyName, low, lowFlag, high, highFlag, condition);
    },
    .SetConditionFilter = [](CTableContext* t, IHostSqlLayerObject* condition, const char16_t** keyName) {
        // The returned name points into the context's own m_conditionKeyName, so the next call can
        // replace it. It is set before the filter is applied, hence possibly even when the result
        // is 0.
        return t->SetConditionFilter(condition, keyName);
    },
    .ActivateFilter = [](CTableContext* t, const char16_t* keyName) { return t->ActivateFilter(keyName); },
    .DeactivateFilter = [](CTableContext* t, const char16_t* keyName) { return t->DeactivateFilter(keyName); },
    .RestorePosition = [](CTableContext* t, char16_t* keyName, int64_t id, int32_t keep, uint32_t flags) {
        return t->RestorePosition(keyName, id, keep, flags);
    },
    .FreePosition = [](CTableContext* t, int64_t id) { return t->FreePosition(id); },
    .SavePosition = [](CTableContext* t, int64_t* id, const char16_t* keyName, uint32_t flags) {
        return t->SavePosition(id, keyName, flags);
    },
    .CountOnCurrentCursor = [](CTableContext* t, int64_t* count, uint32_t flags, uint32_t readFlags) {
        return t->CountOnCurrentCursor(count, flags, readFlags);
    },
    .GetPositionPerMille = [](CTableContext* t, int32_t* perMille, const char16_t* keyName, uint32_t flags) {
        return t->GetPositionPerMille(perMille, keyName, flags);
    },
    .SetPositionPerMille = [](CTableContext* t, const char16_t* keyName, int32_t perMille, int64_t ignored,
                              uint32_t flags) { return t->SetPositionPerMille(keyName, perMille, ignored, flags); },
    .GetMemoValue = [](CTableContext* t, int32_t memo, CHostValue* value) { return t->GetMemoValue(memo, value, 0); },
    .SetMemoValue = [](CTableContext* t, int32_t memo, CHostValue* value) { return t->SetMemoValue(memo, value, 0); },
    .GetCurrentRecord = [](CTableContext* t) { return t->GetCurrentRecord(); },
    .SetCurrentRecord = [](CTableContext* t, CRowBuffer* values) { return t->SetCurrentRecord(values); },
    .SetMemoValueFromFile = [](CTableContext* t, int32_t memo, const char16_t* path) {
        return t->SetMemoValueFromFile(memo, path);
    },
    .SaveMemoToFile = [](CTableContext* t, int32_t memo, const char16_t* path) {
        // The trailing zero is fixed here, as in the two memo value entries above.
        return t->SaveMemoToFile(memo, path, 0);
    },
    .MarkSearchStarted = [](CTableContext* t, const char16_t* key) { return t->MarkSearchStarted(key); },
    .SwitchKey = [](CTableContext* t, const char16_t* key, uint32_t readFlags) { return t->SwitchKey(key, readFlags); },
    .CloseMemoryView = [](CTableContext* t) { return t->CloseMemoryView(); },
    .CompareSavedPositions = [](CTableContext* t, int64_t first, int64_t second, int32_t* equal) {
        return t->CompareSavedPositions(first, second, equal);
    },
    .Unsupported15 = [](CTableContext* t) { return t->Unsupported15(); },
    .Unsupported16 = [](CTableContext* t) { return t->Unsupported16(); },
    .Unsupported23 = [](CTableContext* t) { return t->Unsupported23(); },
    .Unsupported25 = [](CTableContext* t) { return t->Unsupported25(); },
    .Unsupported37 = [](CTableContext* t) { return t->Unsupported37(); },
    .OpenQuery = [](CTableContext* t, int32_t* found, const char16_t* queryName, IHostSqlLayerObject* queryObject,
                    uint32_t flags, void* parameters) {
        // Flags and query object change places: the slot takes the object first, the operation the
        // flags.
        return t->OpenQuery(found, queryName, flags, queryObject, parameters);
    },
    .QueryParameterState = [](CTableContext* t) { return t->QueryParameterState(); },
    .GetResultDescription = [](CTableContext* t) { return t->GetResultDescription(); },
};
