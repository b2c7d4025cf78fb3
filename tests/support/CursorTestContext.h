// The table context as far as a reading table cursor asks it, shared by the
// server tests of the table cursor. It builds a runtime file and a record pool
// over a test file description, runs SELECTs along a key on the cursor, and
// continues a read with a new SELECT positioned after (or before) the cursor's
// record copy through the cursor's key navigation, as the table context's
// reads do. A test that also needs counting derives from it.
#pragma once
#include <string>

#include "access/SqlTableAccess.h"
#include "access/TableCursorOwner.h"
#include "host/ErrorContext.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RecordId.h"
#include "records/RuntimeFile.h"
#include "server/SqlResultReader.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlRewriter.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/TableAccessFixture.h"

namespace tk::test {

// The table context as far as a reading cursor asks it.
class CCursorTestContext : public IRuntimeFileOwner, public ITableAccessContext, public ITableCursorOwner {
public:
    CCursorTestContext(CErrorContext* context, CSqlConnection* connection, CTestFileItems& items,
                       const char16_t* name)
        : mContext(context), mConnection(connection), mItems(items), mDescription(items, name) {
        connection->QuoteDottedName(context, name, mQuotedName);
    }
    ~CCursorTestContext() {
        ReleaseSharedObject(mFile);
        ReleaseSharedObject(mPool);
    }

    // Rows per SELECT of the continuation (0: no limit).
    int64_t blockSize = 0;
    int32_t continuations = 0;
    int32_t clears = 0;

    int32_t Build() {
        mFile = new CRuntimeFile(mContext, this);
        mFile->AddInternalReference();
        mPool = new CRecordPool(50);
        mPool->AddInternalReference();
        return mFile->BuildFromDefinition(&mItems, &mItems, mConnection);
    }
    CRuntimeFile* File() const { return mFile; }
    CRecordPool* Pool() const { return mPool; }
    CTestFileDescription& Description() { return mDescription; }

    // A SELECT along the key in the direction, with the cursor's current
    // conditions and the block size as row limit, run on the cursor.
    int32_t Select(CSqlTableAccess* cursor, const char16_t* key, int32_t direction, int64_t limit) {
        CSqlRewriter* condition = cursor->NewStatement();
        CSqlRewriter* select = cursor->NewStatement();
        int32_t result = condition && select && cursor->ApplyConditions(condition) &&
                         cursor->BuildSelect(select, 0, key, direction, condition);
        if (result) {
            if (limit > 0) select->SetRowLimit(limit);
            result = cursor->Execute(0, 1);
        }
        ReleaseSharedObject(condition);
        ReleaseSharedObject(select);
        return result;
    }

    // ---- IRuntimeFileOwner.
    bool IsQueryFile() override { return false; }
    CParsedStatement* GetQueryStatement() override { return nullptr; }
    void CollectOrderByItems(CRuntimeFile&, CPtrArray&) override {}
    CRecordId* NewRecordId(CRecord* record) override {
        CRecordId* id = new CRecordValuesId(record);
        id->AddRef();
        return id;
    }

    // ---- ITableAccessContext.
    const char16_t* GetFileName() override { return mDescription.GetName(); }
    const CTString& GetQuotedTableName() override { return mQuotedName; }
    uint32_t GetQueryFlags() override { return 0; }
    CSqlConnection* GetConnection() override { return mConnection; }
    IFileDescription* GetFileDescription() override { return &mDescription; }
    CRuntimeFile* GetRuntimeFile() override { return mFile; }
    int32_t AssignNextAutoId() override { return 1; }

    // ---- ITableCursorOwner.
    CRecordPool* GetRecordPool() override { return mPool; }
    bool HasServerDescription() override { return true; }
    void AttachServerDescription(CFileDescription*) override {}
    int32_t ClearCurrentRecord(int32_t) override {
        ++clears;
        mFile->GetCurrentRecord()->SetState(0);
        return mFile->SaveCurrentRecord();
    }
    void NoteRowSize(int64_t) override {}
    // The record copy's key values position a new SELECT after (next) or
    // before (previous) it along the cursor's key.
    int32_t ReadFromRecord(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count) override {
        ++continuations;
        CRecord* current = mFile->GetCurrentRecord();
        CRecord* kept = current->Clone(RECORD_PART_ALL);
        if (!kept || !cursor->GetRecordCopy()) return 0;
        current->CopyPartsFrom(*cursor->GetRecordCopy(), RECORD_PART_ALL);
        mFile->RefreshItemNullStates();
        CKeyNavigation* navigation = cursor->GetKeyNavigation();
        if (!navigation) {
            navigation = cursor->NewKeyNavigation(mContext);
            cursor->SetKeyNavigation(navigation);
            ReleaseSharedObject(navigation);
        }
        IItemDescription* key = mDescription.GetItemByName(cursor->GetKeyName().GetText());
        int32_t result = navigation->PrepareFromRecord(mFile, key, false);
        if (key) key->Release();
        current->CopyPartsFrom(*kept, RECORD_PART_ALL);
        mFile->RefreshItemNullStates();
        ReleaseSharedObject(kept);
        if (!result) return 0;
        const bool forward = kind == READ_NEXT;
        navigation->Step(forward ? 0 : 1);
        navigation->MarkStarted();
        if (!Select(cursor, cursor->GetKeyName().GetText(), forward ? kReadForward : kReadBackward, blockSize))
            return 0;
        // A backward statement is reversed: its "last" is the row nearest
        // the record copy.
        int64_t remaining = 0;
        return cursor->Read(forward ? READ_FIRST : READ_LAST, takeFlag, count, &remaining);
    }
    bool HasSharedRowCache() override { return false; }
    bool IsSharedCacheAttachedTo(const CSqlTableAccess*) override { return false; }
    void CloseSharedRowCache() override {}
    int32_t OpenMemoryViewFor(CSqlTableAccess*) override { return 0; }

protected:
    CErrorContext* mContext;
    CSqlConnection* mConnection;
    CTestFileItems& mItems;
    CTestFileDescription mDescription;
    CTString mQuotedName;
    CRuntimeFile* mFile = nullptr;
    CRecordPool* mPool = nullptr;
};

}  // namespace tk::test
