// Records (records/Record.h): their parts, copies and clones, comparison and
// the reading of item and memo values.
#include "records/Record.h"

#include <new>

#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemValue.h"
#include "records/MemoList.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"
#include "server/DriverModule.h"

// The owner, given or taken from the driver module, gets one reference here, which the destructor
// gives back. With neither at hand the record works without an owner and its allocation failures
// go unreported.
CRecord::CRecord(CErrorContext* owner) : m_owner(owner) {
    if (!m_owner && gDriverModule) m_owner = gDriverModule->GetRootErrorContext();
    if (m_owner) m_owner->AddRef();
}

CRecord::~CRecord() {
    // ReleaseValues drops the identifier before the block, so ReleaseMemoList afterwards finds no
    // identifier left to re-point.
    ReleaseValues();
    ReleaseMemoList();
    if (m_owner) m_owner->Release();
}

void CRecord::ReportOutOfMemory() const {
    if (m_owner) m_owner->ReportOutOfMemory();
}

// The identifier is passed as its own source: AssignFor binds it again to what this record holds
// now. Identifiers of other kinds are left alone.
void CRecord::RepointRecordId() {
    if (m_recordId && m_recordId->GetKind() == RECORD_ID_VALUES) m_recordId->AssignFor(this, m_recordId);
}

int32_t CRecord::SetValues(const CRowBuffer* values) {
    if (values == m_values) return 1;
    if (!values) {
        ReleaseSharedObject(m_values);
        m_values = nullptr;
        RepointRecordId();
        return 1;
    }
    // Copying into the existing block keeps its address, so the identifier needs no re-pointing on
    // this path.
    if (m_values && m_values->CopyFrom(*values)) return 1;
    CRowBuffer* copy = values->Clone();
    if (!copy) {
        ReportOutOfMemory();
        return 0;
    }
    // The old block goes only after the clone exists, so that a failed clone leaves the record
    // with the values it had.
    ReleaseSharedObject(m_values);
    m_values = copy;
    RepointRecordId();
    return 1;
}

CMemoList* CRecord::CreateMemoList() {
    if (m_memoList) return m_memoList;
    m_memoList = new (std::nothrow) CMemoList;
    if (!m_memoList) {
        ReportOutOfMemory();
        return nullptr;
    }
    m_memoList->AddRef();
    // The identifier was bound while there was no list and has to learn of the new one.
    RepointRecordId();
    return m_memoList;
}

void CRecord::ReleaseMemoList() {
    if (!m_memoList) return;
    CMemoList* list = m_memoList;
    // The field is cleared and the identifier re-pointed before the release, so the identifier
    // does not refer to a list that may just have been destroyed.
    m_memoList = nullptr;
    RepointRecordId();
    list->Release();
}

void CRecord::ReleaseRecordId() {
    CRecordId* id = m_recordId;
    m_recordId = nullptr;
    ReleaseIfNotNull(id);
}

void CRecord::ReleaseValues() {
    ReleaseRecordId();
    CRowBuffer* values = m_values;
    m_values = nullptr;
    ReleaseSharedObject(values);
}

int32_t CRecord::SetMemoValue(int32_t index, CItemValue* value) {
    if (index < 0) return 0;
    if (!CreateMemoList()) return 0;
    // PutAt may have to pad the list and can throw; the exception is turned into the reported
    // error and 0 that callers of a record expect.
    try {
        return m_memoList->PutAt(index, value);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return 0;
    }
}

int32_t CRecord::SetMemoList(const CMemoList* list) {
    if (list == m_memoList) return 1;
    // Null entries count too. An own list of three entries set from an empty one is therefore
    // kept, and its values become NULL in place rather than the list being dropped.
    const bool ownEntries = m_memoList && m_memoList->HasEntries();
    const bool otherEntries = list && list->HasEntries();
    if (!ownEntries && !otherEntries) {
        ReleaseMemoList();
        return 1;
    }
    if (!CreateMemoList()) return 0;
    try {
        return m_memoList->CopyFrom(list);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return 0;
    }
}

int32_t CRecord::SetRecordIdFrom(const CRecordId* identifier) {
    if (!identifier) return 1;
    if (m_recordId && m_recordId->GetKind() == identifier->GetKind()) {
        return m_recordId->AssignFor(this, identifier);
    }
    // Without an own identifier (or with one of another kind) the other's
    // clone for this record takes its place.
    CRecordId* copy = identifier->CloneForRecord(this);
    if (!copy) {
        ReportOutOfMemory();
        return 0;
    }
    ReleaseRecordId();
    m_recordId = copy;
    return 1;
}

void CRecord::SetRecordId(CRecordId* identifier) {
    if (identifier == m_recordId) return;
    // The new reference is taken before the old identifier is released. A null identifier simply
    // leaves the record without one.
    AddRefIfNotNull(identifier);
    ReleaseRecordId();
    m_recordId = identifier;
}

int32_t CRecord::CopyPartsFrom(const CRecord& other, int32_t parts) {
    // The state is taken over first, so it has changed even when a later part fails and the answer
    // is 0.
    m_state = other.m_state;
    if (&other == this) return 1;
    if ((parts & RECORD_PART_VALUES) && !SetValues(other.m_values)) return 0;
    if ((parts & RECORD_PART_MEMO_LIST) && !SetMemoList(other.m_memoList)) return 0;
    // The identifier comes last because it is bound to this record's block and memo list, which
    // the two steps above may have replaced.
    if ((parts & RECORD_PART_RECORD_ID) && other.m_recordId && !SetRecordIdFrom(other.m_recordId)) return 0;
    return 1;
}

CRecord* CRecord::Clone(int32_t parts) const {
    CRecord* copy = new (std::nothrow) CRecord(m_owner);
    if (!copy) {
        ReportOutOfMemory();
        return nullptr;
    }
    copy->AddInternalReference();
    // A part that fails makes the whole clone fail: the caller's reference is given back and null
    // is returned instead of a partly filled record.
    if (!copy->CopyPartsFrom(*this, parts)) {
        copy->ReleaseInternalReference();
        return nullptr;
    }
    return copy;
}

bool CRecord::Equals(const CRecord* other, bool withMemos) const {
    if (!other) return false;
    if (other != this) {
        if (m_values || other->m_values) {
            // Reached when at least one side has values, so a missing own block means a
            // difference; two records without values pass as equal.
            if (!m_values || !m_values->Equals(other->m_values)) return false;
        }
    }
    return !withMemos || MemoListsEqual(m_memoList, other->m_memoList);
}

int32_t CRecord::GetItemValue(CHostValue& value, IItemDescription* description) const {
    if (m_values && m_values->IsPresent(description, 0)) return m_values->GetColumnValue(value, description, 0);
    value.SetNullFlag();
    return 1;
}

int32_t CRecord::GetMemoValue(CHostValue& value, int32_t index) const {
    const CItemValue* memo = m_memoList ? m_memoList->GetAt(index) : nullptr;
    if (!memo) {
        value.SetNullFlag();
        return 1;
    }
    return memo->GetValue(value);
}
