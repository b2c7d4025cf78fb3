// The key navigation's life: construction and copies, preparation of the
// equal, after and before trees, the state machine that hands them out, the
// markers of the condition last written, and the writing of the current
// condition into a rewriter. The trees are built in KeyNavigationBuild.cpp.
#include "sql/KeyNavigation.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "sql/FilterCondition.h"
#include "sql/ItemFlagList.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

// Both objects are retained here, so the caller keeps its own references, and either may be null.
CKeyNavigation::CKeyNavigation(CErrorContext* context, CSqlConnection* connection)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)),
      m_connection(CSharedRef<CSqlConnection>::Retain(connection)) {}

CKeyNavigation::~CKeyNavigation() {
    // In this order: the trees, the key item, the connection, the error
    // context, the parameters.
    ReleaseTrees();
    m_keyItem.Reset();
    m_connection.Reset();
    m_errorContext.Reset();
    m_parameters.RemoveAll();
}

// The current condition is one of the other three trees held a second time, so a node goes only
// when its last holder lets go; a clone that shares the trees keeps them alive.
void CKeyNavigation::ReleaseTrees() {
    for (CSharedRef<CFilterCondition>* tree : {&m_equalTree, &m_afterTree, &m_beforeTree, &m_current}) tree->Reset();
}

CKeyNavigation* CKeyNavigation::Create() {
    CKeyNavigation* navigation = new (std::nothrow) CKeyNavigation(nullptr, nullptr);
    if (navigation) navigation->AddInternalReference();
    return navigation;
}

// Trees and markers are shared, not duplicated: the copy takes references of its own. m_orderKey
// is left out because it is set only during a build.
void CKeyNavigation::CopyInto(CKeyNavigation& copy) const {
    copy.m_errorContext = m_errorContext;
    copy.m_connection = m_connection;
    copy.m_state = m_state;
    copy.m_direction = m_direction;
    copy.m_started = m_started;
    copy.m_mode = m_mode;
    copy.ReleaseTrees();
    copy.m_equalTree = m_equalTree;
    copy.m_afterTree = m_afterTree;
    copy.m_beforeTree = m_beforeTree;
    copy.m_current = m_current;
    copy.m_parameters.RemoveAll();
    for (int32_t i = 0; i < m_parameters.GetCount(); ++i) copy.KeepParameter(GetParameter(i));
    copy.m_searchValue = m_searchValue;
    copy.SetKeyItem(m_keyItem.Get());
    copy.m_fileHasCompositeKeys = m_fileHasCompositeKeys;
}

// Create is virtual, so a derived class gets an object of its own kind, but CopyInto handles only
// the fields of this class; further fields need copying in the derived override.
CKeyNavigation* CKeyNavigation::Clone() {
    CKeyNavigation* copy = Create();
    if (!copy) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    CopyInto(*copy);
    return copy;
}

CFilterCondition* CKeyNavigation::NewConditionNode() {
    CFilterCondition* node = new (std::nothrow) CFilterCondition(m_errorContext.Get());
    if (!node) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    node->AddInternalReference();
    return node;
}

void CKeyNavigation::SetKeyItem(IItemDescription* item) {
    if (item == m_keyItem.Get()) return;
    m_keyItem = CHostRef<IItemDescription>::Retain(item);
}

bool CKeyNavigation::IsCompositeKeyOrder() const {
    // An identifying condition may compare items from outside the key, so the key's composite
    // order does not apply. BuildComponentLeaf asks this for each leaf it makes, which is why
    // Prepare sets the mode and the key item before it builds.
    if (m_mode & KEY_NAVIGATION_IDENTIFY) return false;
    return m_keyItem && m_keyItem->IsCompositeKey();
}

// ---- Preparation.

int32_t CKeyNavigation::PrepareWithValue(CRuntimeFile* file, IItemDescription* keyItem,
                                         const CHostValue* searchValue, int32_t direction, bool exact) {
    return Prepare(file, keyItem, searchValue, direction, exact ? 0 : KEY_NAVIGATION_GENERIC);
}

int32_t CKeyNavigation::PrepareFromRecord(CRuntimeFile* file, IItemDescription* keyItem, bool equalityOnly) {
    return Prepare(file, keyItem, nullptr, 0,
                   equalityOnly ? KEY_NAVIGATION_EQUAL_ONLY | KEY_NAVIGATION_FROM_RECORD | KEY_NAVIGATION_IDENTIFY
                                : KEY_NAVIGATION_FROM_RECORD | KEY_NAVIGATION_IDENTIFY);
}

int32_t CKeyNavigation::Prepare(CRuntimeFile* file, IItemDescription* keyItem, const CHostValue* searchValue,
                                int32_t direction, int32_t mode) {
    ReleaseTrees();
    // The value may be this navigation's own, as GetSearchValue hands it out; copying it onto
    // itself is skipped. Keeping a copy frees the caller from keeping its value alive.
    if (searchValue && searchValue != &m_searchValue) m_searchValue = *searchValue;
    m_started = 0;
    m_direction = direction;
    m_mode = mode;
    m_state = kNavigationFirst;
    SetKeyItem(keyItem);
    // Turns on the NULL tracking of BuildCompositeRecursive, so it must be set before the first
    // tree is built.
    m_fileHasCompositeKeys = file && file->GetCompositeKeys().GetCount() > 0;
    // Null when no search value came in, so that a value kept from an earlier preparation does not
    // reach the builders.
    const CHostValue* value = searchValue ? &m_searchValue : nullptr;

    CRuntimeItem* unique = nullptr;
    // For example, reading along a name that is not unique, in a record whose unique Id holds 7:
    // the equal tree becomes Id = 7. The after and before trees below still follow the key item.
    if ((mode & KEY_NAVIGATION_IDENTIFY) && file && !(keyItem && keyItem->IsUniqueKey()))
        unique = file->FindUniqueItemWithValue();
    // Each tree built comes with its reference.
    if (unique)
        m_equalTree = CSharedRef<CFilterCondition>::Adopt(
            BuildCondition(file, unique->GetDescription(), FILTER_OP_EQUAL, nullptr, mode));
    else
        m_equalTree = CSharedRef<CFilterCondition>::Adopt(BuildCondition(file, keyItem, FILTER_OP_EQUAL, value, mode));
    // Without an equal tree the after and before trees are not tried and stay null; the answer is
    // still 1, so a caller has to look at the state.
    if (!m_equalTree) {
        m_state = kNavigationNone;
        return 1;
    }

    if (!(mode & KEY_NAVIGATION_EQUAL_ONLY)) {
        // A tree of one comparison on the key itself can be turned into the other two by changing
        // its operator. Composite keys need the lexicographic form, and an identifying condition
        // on a key that does not identify compares other items, so these are built anew.
        const bool fresh = !keyItem || keyItem->IsCompositeKey() ||
                           ((mode & KEY_NAVIGATION_IDENTIFY) && !CItemDescription::IsIdentifyingKey(keyItem));
        if (fresh) {
            m_afterTree =
                CSharedRef<CFilterCondition>::Adopt(BuildCondition(file, keyItem, FILTER_OP_GREATER, value, mode));
            m_beforeTree =
                CSharedRef<CFilterCondition>::Adopt(BuildCondition(file, keyItem, FILTER_OP_LESS, value, mode));
        } else {
            // A descending table key is past a value where its item is less
            // (a query's items turn themselves round as they are rebuilt).
            CRuntimeItem* key = file ? file->FindItemForDescription(keyItem) : nullptr;
            // BuildCondition has cleared m_orderKey by now; RunsAgainstValues needs it for this
            // one answer, and it is cleared again because the pointer is not counted.
            m_orderKey = key;
            const bool against = key && !key->IsQueryItem() && RunsAgainstValues(key);
            m_orderKey = nullptr;
            // Each pass rebuilds a clone because the equal tree itself stays in use. With a
            // descending table key and the value 5, the after tree asks for less than 5 and the
            // before tree for more.
            for (int32_t op : {FILTER_OP_GREATER, FILTER_OP_LESS}) {
                const auto copy = CSharedRef<CFilterCondition>::Adopt(m_equalTree->CloneTree());
                (op == FILTER_OP_GREATER ? m_afterTree : m_beforeTree) = CSharedRef<CFilterCondition>::Adopt(
                    copy ? copy->RebuildForOperator(file, nullptr, against ? MirrorOperator(op) : op) : nullptr);
            }
        }
    }
    // The state is still kNavigationFirst here, so ApplyToStatement writes the equal tree until
    // NextCondition moves on.
    m_current = m_equalTree;
    return 1;
}

// ---- The state machine.

CFilterCondition* CKeyNavigation::NextCondition(int32_t direction) {
    m_current.Reset();
    // Calls alternate: after Prepare the first call gives the after or before tree, the second the
    // equal tree, the third an after or before tree again. After Reset the equal tree comes first.
    // The state moves on even when the tree handed out is null.
    if (m_state == kNavigationFirst) {
        m_state = kNavigationNext;
        m_current = direction != 0 ? m_beforeTree : m_afterTree;
    } else {
        m_current = m_equalTree;
        m_state = kNavigationFirst;
    }
    m_direction = direction;
    return m_current.Get();
}

void CKeyNavigation::Reset() {
    m_state = kNavigationNone;
    m_current.Reset();
}

namespace {

bool SearchValuesEqual(const CHostValue& a, const CHostValue& b) {
    if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull() && a.GetTypeCode() == b.GetTypeCode();
    int32_t equal = 0;
    if (a.Equals(b, &equal) == HOSTSTATUS_OK) return equal != 0;
    // Without the host's comparison: the same type and the same bytes.
    int64_t sizeA = 0, sizeB = 0;
    const void* dataA = nullptr;
    const void* dataB = nullptr;
    if (a.GetTypeCode() != b.GetTypeCode() || a.GetDataSize(&sizeA) >= HOSTSTATUS_OUT_OF_MEMORY ||
        b.GetDataSize(&sizeB) >= HOSTSTATUS_OUT_OF_MEMORY || sizeA != sizeB ||
        a.GetDataAddress(&dataA) >= HOSTSTATUS_OUT_OF_MEMORY || b.GetDataAddress(&dataB) >= HOSTSTATUS_OUT_OF_MEMORY)
        return false;
    return sizeA == 0 || (dataA && dataB && std::char_traits<char>::compare(static_cast<const char*>(dataA),
                                                                          static_cast<const char*>(dataB),
                                                                          size_t(sizeA)) == 0);
}

}  // namespace

// Compares what the preparation was asked for, how far the navigation has moved and the markers,
// not the trees. The connection, the started mark and the composite key flag take no part.
bool CKeyNavigation::Equals(const CKeyNavigation* other) const {
    if (other == this) return true;
    if (!other) return false;
    if (m_state != other->m_state || m_direction != other->m_direction || m_mode != other->m_mode) return false;
    if (!m_keyItem != !other->m_keyItem) return false;
    if (m_keyItem) {
        const char16_t* a = m_keyItem->GetName();
        const char16_t* b = other->m_keyItem->GetName();
        if (std::u16string_view(a ? a : u"") != std::u16string_view(b ? b : u"")) return false;
    }
    if (!SearchValuesEqual(m_searchValue, other->m_searchValue)) return false;
    if (m_parameters.GetCount() != other->m_parameters.GetCount()) return false;
    for (int32_t i = 0; i < m_parameters.GetCount(); ++i)
        if (!GetParameter(i)->Equals(*other->GetParameter(i))) return false;
    return true;
}

// ---- Markers.

CSqlParameter* CKeyNavigation::GetParameter(int32_t index) const { return m_parameters.GetAs<CSqlParameter>(index); }

CSqlParameter* CKeyNavigation::AddParameter(CSqlRewriter* rewriter, CRuntimeItem* column, CItemValue* valueItem,
                                            int32_t flags) {
    if (!rewriter || !rewriter->AddMarker(valueItem, -1, flags, column, nullptr, 0, 0)) return nullptr;
    // The new marker is taken to be the last in the rewriter, so this has to follow AddMarker
    // directly.
    CSqlParameter* marker = rewriter->GetMarker(rewriter->GetMarkerCount() - 1);
    KeepParameter(marker);
    return marker;
}

void CKeyNavigation::KeepParameter(CSqlParameter* parameter) {
    if (!parameter) return;
    m_parameters.AddRetained(parameter);
}

void CKeyNavigation::TakeParametersFrom(CSqlRewriter* rewriter, int32_t firstIndex) {
    if (!rewriter) return;
    for (int32_t i = firstIndex < 0 ? 0 : firstIndex; i < rewriter->GetMarkerCount(); ++i)
        KeepParameter(rewriter->GetMarker(i));
}

void CKeyNavigation::DropParametersFrom(int64_t position) {
    for (int32_t i = m_parameters.GetCount() - 1; i >= 0; --i) {
        // Stopping at the first smaller number relies on the parameters standing in ascending
        // order: with 3, 8 and 12 and a position of 8, the last two go and 3 stays.
        if (GetParameter(i)->GetKind() < position) break;
        m_parameters.RemoveAt(i);
    }
}

void CKeyNavigation::DropParametersAfter(int32_t count) {
    for (int32_t i = m_parameters.GetCount() - 1; i >= count && i >= 0; --i) m_parameters.RemoveAt(i);
}

void CKeyNavigation::DropParameters() { m_parameters.RemoveAll(); }

// ---- Writing.

int32_t CKeyNavigation::ApplyToStatement(CSqlRewriter* rewriter, CSqlFilter* other) {
    if (!rewriter) return 0;
    rewriter->Reset(false);
    DropParameters();

    // A local reference: combining with the other filter below must not change m_current, which
    // the next write uses again.
    CSharedRef<CFilterCondition> condition = m_current;
    if (other && other != this && other->GetState() != kNavigationNone && other->GetEqualTree()) {
        if (condition) {
            CSharedRef<CFilterCondition> both = CSharedRef<CFilterCondition>::Adopt(NewConditionNode());
            if (!both) return 0;
            both->InitCombination(FILTER_OP_AND, other->GetEqualTree(), condition.Get(),
                                  IsCompositeKeyOrder() ? kFilterCompositeOrder : 0);
            condition = std::move(both);
        } else {
            condition = CSharedRef<CFilterCondition>::Retain(other->GetEqualTree());
        }
    }
    if (!condition) return 1;

    int32_t constant = 0;
    const int64_t start = rewriter->GetTemplateLength();
    int32_t result = WriteConditionSql(condition.Get(), rewriter, FILTER_OP_NONE, this, &constant, nullptr);
    // An always-false condition that left no text would look like no condition and let every row
    // through; 0=1 keeps them all out.
    if (result && constant && condition->GetOperator() == FILTER_OP_ALWAYS_FALSE &&
        rewriter->GetTemplateLength() == start)
        rewriter->AppendText(u"0=1");
    // The rewriter learns which columns exclude NULL only from a condition that is not constant; a
    // failed merge makes the whole write fail.
    if (result && !constant) result = rewriter->MergeItemSet(condition->GetItemFlags()) ? 1 : 0;
    return result;
}
