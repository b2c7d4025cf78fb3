// CRecord, one row of the record model: its values in a row buffer
// (records/RowBuffer.h), its memo values in a memo list (records/MemoList.h),
// its record identifier (records/RecordId.h) and a state word. The runtime
// file keeps the current and the saved record of an open table, the record
// cache and pool store and restore records, and the table context gives them
// their identifiers.
//
// Parts (RECORD_PART_ flags) name what copies and clones take: 1 values, 2
// memo list, 4 identifier, 255 all; the state is always copied.
//
// Invariants: every part is null or holds one reference; a kind-1 identifier
// always refers to this record's current block and memo list: whatever
// replaces or drops the values or the list re-points it, and the identifier
// is released before the values.
// Allocation failures are reported to the owner's error context as the
// out-of-memory error and answered with 0 or null; the record keeps the
// parts it had.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"

class CErrorContext;
class CHostValue;
class CItemValue;
class CMemoList;
class CRecordId;
class CRowBuffer;
class IItemDescription;

enum : int32_t {
    RECORD_PART_VALUES = 1,
    RECORD_PART_MEMO_LIST = 2,
    RECORD_PART_RECORD_ID = 4,
    RECORD_PART_ALL = 255,
};

constexpr int32_t RECORD_STATE_DELETED = 128;

class CRecord : public CSharedObject {
public:
    // No parts, state 0; one reference on the owner, which is the root's
    // error context when none is given (and none without a root).
    explicit CRecord(CErrorContext* owner);
    ~CRecord() override;
    CRecord(const CRecord&) = delete;
    CRecord& operator=(const CRecord&) = delete;

    CErrorContext* GetOwner() const { return m_owner; }
    CRowBuffer* GetValues() const { return m_values; }
    CMemoList* GetMemoList() const { return m_memoList; }
    CRecordId* GetRecordId() const { return m_recordId; }
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    bool IsDeleted() const { return (m_state & RECORD_STATE_DELETED) != 0; }

    // Copies the other's block into the own values, or takes a clone of the
    // other when there are none yet or the layouts differ; a null other drops
    // the own values (the identifier stays, re-pointed). 1, or 0.
    int32_t SetValues(const CRowBuffer* values);
    // Puts the item value itself at the index of the memo list (created when
    // missing, padded with null entries). 1, or 0.
    int32_t SetMemoValue(int32_t index, CItemValue* value);
    // When either list has entries, the own list (created when missing)
    // copies the other; when both are empty the own list is dropped. 1, or 0.
    int32_t SetMemoList(const CMemoList* list);
    // An own identifier is re-pointed at this record from the other; without
    // one, the other's clone for this record becomes it. A null other changes
    // nothing. 1, or 0.
    int32_t SetRecordIdFrom(const CRecordId* identifier);
    // Replaces the own identifier by the given one (a reference taken).
    void SetRecordId(CRecordId* identifier);

    // The state, then the requested parts in the order values, memo list,
    // identifier (skipped when the other has none). 1, or 0 at the first
    // failure.
    int32_t CopyPartsFrom(const CRecord& other, int32_t parts);
    // A new record with the same owner and the requested parts, with one
    // internal reference for the caller; null on failure.
    CRecord* Clone(int32_t parts) const;
    // Equal values (CRowBuffer::Equals) and, when asked, equal memo lists.
    bool Equals(const CRecord* other, bool withMemos) const;

    // Element 0 of the item when present; otherwise the value's NULL flag is
    // set. Answers 1, or 0 when the slot could not be read.
    int32_t GetItemValue(CHostValue& value, IItemDescription* description) const;
    // The memo value at the index; an absent list, an index beyond it or a
    // null entry set the value's NULL flag. Answers 1, or 0 when the memo
    // value could not be read out.
    int32_t GetMemoValue(CHostValue& value, int32_t index) const;

    // The memo list, created empty when missing; null when memory runs out.
    CMemoList* CreateMemoList();
    void ReleaseMemoList();
    void ReleaseRecordId();
    // Releases the identifier, then the values.
    void ReleaseValues();

private:
    // Re-points a kind-1 identifier at the current block and memo list.
    void RepointRecordId();
    void ReportOutOfMemory() const;

    CErrorContext* m_owner = nullptr;
    CRowBuffer* m_values = nullptr;
    CMemoList* m_memoList = nullptr;
    CRecordId* m_recordId = nullptr;
    int32_t m_state = 0;
};
