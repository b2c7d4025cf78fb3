// Condition nodes: construction, the operator tables, deep copies, the
// rebuilding of "=" trees into ">" and "<" trees for the key navigation, and
// the per-column NULL flags of a node. The writer is in
// FilterConditionWrite.cpp.
#include "sql/FilterCondition.h"

#include <new>
#include <string_view>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "sql/ItemFlagList.h"
#include "sql/ParsedStatement.h"

// Builds and reshapes the condition trees that WriteConditionSql later turns into WHERE text. New
// nodes come from an existing node, whose owner they take over, and are filled by the Init
// methods; children, columns and values are shared by reference. RebuildForOperator changes a tree
// in place, so a caller that still needs the "=" form has to take a CloneTree first. The item flag
// lists are filled during writing, and ItemFlag then answers from them instead of from the
// operator.
const char16_t* FilterOpText(int32_t op) {
    switch (op) {
    case FILTER_OP_OR: return u" OR ";
    case FILTER_OP_AND: return u" AND ";
    case FILTER_OP_NOT: return u" NOT ";
    case FILTER_OP_EQUAL: return u"=";
    case FILTER_OP_GREATER: return u">";
    case FILTER_OP_LESS: return u"<";
    case FILTER_OP_GREATER_EQUAL: return u">=";
    case FILTER_OP_LESS_EQUAL: return u"<=";
    case FILTER_OP_ALWAYS_FALSE: return u"0=1";
    case FILTER_OP_ALWAYS_TRUE: return u"1=1";
    case FILTER_OP_DIFFERENT: return u"<>";
    case FILTER_OP_IS_NULL: return u" IS NULL";
    case FILTER_OP_IS_NOT_NULL: return u"IS NOT NULL";
    default: return u"";
    }
}

// The writer passes this kind to WhereNeedsDateTimeConversion: 33 leaves a time column as it is,
// while another kind makes it compare through its text.
int32_t FilterOpToNodeKind(int32_t op) {
    switch (op) {
    case FILTER_OP_EQUAL: return 9;
    case FILTER_OP_GREATER: return 13;
    case FILTER_OP_LESS: return 11;
    case FILTER_OP_GREATER_EQUAL: return 14;
    case FILTER_OP_LESS_EQUAL: return 12;
    case FILTER_OP_DIFFERENT: return 10;
    case FILTER_OP_IS_NULL: return 33;
    default: return -1;
    }
}

// Applying it twice gives the first operator back. It serves descending columns in
// RebuildLeafForOperator and, in WriteNullTest, servers where NULL sorts highest.
int32_t MirrorOperator(int32_t op) {
    switch (op) {
    case FILTER_OP_GREATER: return FILTER_OP_LESS;
    case FILTER_OP_LESS: return FILTER_OP_GREATER;
    case FILTER_OP_GREATER_EQUAL: return FILTER_OP_LESS_EQUAL;
    case FILTER_OP_LESS_EQUAL: return FILTER_OP_GREATER_EQUAL;
    default: return op;
    }
}

bool IsComparisonOperator(int32_t op) {
    // The test relies on the numbering of FILTER_OP: the gap from 9 to 11 holds the host condition
    // and the two constants, which have no column to compare.
    return (op >= FILTER_OP_EQUAL && op <= FILTER_OP_LESS_EQUAL) || (op >= FILTER_OP_DIFFERENT && op <= FILTER_OP_IS_NOT_NULL);
}

// ---- Nodes.

CFilterCondition::CFilterCondition(CErrorContext* owner) : m_owner(CHostRef<CErrorContext>::Retain(owner)) {}

// The fields go first, then the owner (the first member).
CFilterCondition::~CFilterCondition() { ReleaseFields(); }

// Leaves the owner in place, because InitParsedCondition goes on using the node afterwards.
void CFilterCondition::ReleaseFields() {
    m_left.Reset();
    m_right.Reset();
    m_column.Reset();
    m_value.Reset();
    m_parsedStatement.Reset();
    delete m_itemFlags;
    // The destructor runs this method again on a node that InitParsedCondition has already
    // emptied; a stale pointer would then be deleted twice.
    m_itemFlags = nullptr;
}

CFilterCondition* CFilterCondition::NewNode() const {
    CFilterCondition* node = new (std::nothrow) CFilterCondition(m_owner.Get());
    if (!node) {
        if (m_owner) m_owner->ReportOutOfMemory();
        return nullptr;
    }
    // This is the caller's reference. Callers here either return it or hand it to
    // CSharedRef::Adopt, which must not be replaced by Retain, or the node would never be freed.
    node->AddInternalReference();
    return node;
}

void CFilterCondition::InitComparison(int32_t op, CRuntimeItem* column, CItemValue* value, int32_t flags) {
    m_operator = op;
    // Both new references are taken before the old ones go.
    auto newColumn = CSharedRef<CRuntimeItem>::Retain(column);
    auto newValue = CSharedRef<CItemValue>::Retain(value);
    m_column = std::move(newColumn);
    m_value = std::move(newValue);
    m_parsedStatement = CSharedRef<CParsedStatement>::Retain(column ? column->GetParsedStatement() : nullptr);
    // Has to come last: SetFlags looks at the column and value just stored to decide whether the
    // prefix flag stays.
    SetFlags(flags);
}

void CFilterCondition::InitCombination(int32_t op, CFilterCondition* left, CFilterCondition* right, int32_t flags) {
    m_operator = op;
    // Both new references are taken before the old ones go.
    auto newLeft = CSharedRef<CFilterCondition>::Retain(left);
    auto newRight = CSharedRef<CFilterCondition>::Retain(right);
    m_left = std::move(newLeft);
    m_right = std::move(newRight);
    SetFlags(flags);
}

void CFilterCondition::InitParsedCondition(CParsedStatement* statement) {
    // The old statement is released before the new one is retained, so the caller must hold its
    // own reference to the statement passed in.
    ReleaseFields();
    m_operator = FILTER_OP_HOST_CONDITION;
    m_flags = 0;
    m_parsedStatement = CSharedRef<CParsedStatement>::Retain(statement);
}

// This node serves only as the source of the owner; its own column, value and flags do not enter
// the new node.
CFilterCondition* CFilterCondition::NewComparison(int32_t op, CRuntimeItem* column, CItemValue* value,
                                                  int32_t flags) const {
    CFilterCondition* node = NewNode();
    if (node) node->InitComparison(op, column, value, flags);
    return node;
}

CFilterCondition* CFilterCondition::NewCombination(int32_t op, CFilterCondition* left, CFilterCondition* right,
                                                   int32_t flags) const {
    CFilterCondition* node = NewNode();
    if (node) node->InitCombination(op, left, right, flags);
    return node;
}

// The new node takes its own references to both sides, so the caller still has to release the ones
// it holds.
CFilterCondition* CFilterCondition::Combine(int32_t op, CFilterCondition* other) {
    return NewCombination(op, this, other, m_flags);
}

// For example, flags 0x101 (prefix and composite order) on a text column with an empty value are
// stored as 0x100, and the leaf is then written as a plain comparison instead of a LIKE.
void CFilterCondition::SetFlags(int32_t flags) {
    m_flags = flags;
    // Inside a composite key's order an empty text component constrains
    // nothing: "starts with ''" would only exclude NULL.
    if ((flags & kFilterPrefix) && (flags & kFilterCompositeOrder) && m_column &&
        IsTextItemType(m_column->GetItemType()) && (!m_value || m_value->IsEmptyText()))
        m_flags &= ~kFilterPrefix;
}

// ---- Tree operations.

CFilterCondition* CFilterCondition::CloneTree() const {
    auto copy = CSharedRef<CFilterCondition>::Adopt(NewNode());
    if (!copy) return nullptr;
    // Fields are copied directly and not through the Init methods, so the flags arrive exactly as
    // they stand here. The item flag list is not copied; the clone makes its own when it is
    // written.
    copy->m_operator = m_operator;
    copy->m_flags = m_flags;
    copy->m_column = m_column;
    copy->m_value = m_value;
    copy->m_parsedStatement = m_parsedStatement;
    for (int side = 0; side < 2; ++side) {
        const CFilterCondition* child = side == 0 ? m_left.Get() : m_right.Get();
        if (!child) continue;
        CFilterCondition* childCopy = child->CloneTree();
        // Leaving here drops the only reference to the copy, which frees it together with a left
        // side already cloned.
        if (!childCopy) return nullptr;
        // Its reference moves to the copy.
        (side == 0 ? copy->m_left : copy->m_right) = CSharedRef<CFilterCondition>::Adopt(childCopy);
    }
    return copy.Detach();
}

namespace {

// Two item objects count as the same column when their descriptions carry the same name, compared
// exactly, case included. A missing description on either side means different, while a missing
// name reads as empty.
bool SameColumn(const CRuntimeItem* a, const CRuntimeItem* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    IItemDescription* da = a->GetDescription();
    IItemDescription* db = b->GetDescription();
    if (!da || !db) return false;
    const char16_t* na = da->GetName();
    const char16_t* nb = db->GetName();
    return std::u16string_view(na ? na : u"") == std::u16string_view(nb ? nb : u"");
}

bool SameValue(const CItemValue* a, const CItemValue* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // Values of other types may convert differently when they are written.
    return a->GetHeldType() == b->GetHeldType() && a->Equals(*b);
}

bool SameHostCondition(const CParsedStatement* a, const CParsedStatement* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // A shared analysis settles the matter without comparing the texts.
    if (a->GetAnalysis() == b->GetAnalysis()) return true;
    return std::u16string_view(a->GetText()) == std::u16string_view(b->GetText());
}

}  // namespace

// The recursion ends where both sides are null, which the first test accepts. Children are
// compared by position, so "a AND b" differs from "b AND a".
bool CFilterCondition::SameCondition(const CFilterCondition* a, const CFilterCondition* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->m_operator != b->m_operator || a->m_flags != b->m_flags) return false;
    // Only host conditions compare their statements; in a comparison the statement merely follows
    // from the column.
    if (a->m_operator == FILTER_OP_HOST_CONDITION &&
        !SameHostCondition(a->m_parsedStatement.Get(), b->m_parsedStatement.Get()))
        return false;
    return SameColumn(a->m_column.Get(), b->m_column.Get()) && SameValue(a->m_value.Get(), b->m_value.Get()) &&
           SameCondition(a->m_left.Get(), b->m_left.Get()) && SameCondition(a->m_right.Get(), b->m_right.Get());
}

// Does nothing when `from` is not a child of this node. Dropping the slot's reference may destroy
// `from`, so a caller that still uses it must hold another one.
void CFilterCondition::ReplaceChild(CFilterCondition* from, CFilterCondition* to) {
    if (!from || from == to) return;
    CSharedRef<CFilterCondition>* slot =
        m_left.Get() == from ? &m_left : m_right.Get() == from ? &m_right : nullptr;
    if (!slot) return;
    *slot = CSharedRef<CFilterCondition>::Retain(to);  // the old child, `from`, goes
}

// An "=" leaf may be replaced by a new subtree, so the caller must go on with the answered node,
// above all at the root, where no parent slot is updated.
CFilterCondition* CFilterCondition::RebuildForOperator(CRuntimeFile* file, CFilterCondition* parent, int32_t op) {
    switch (m_operator) {
    case FILTER_OP_AND:
    case FILTER_OP_OR:
    case FILTER_OP_NOT: {
        // The children may replace themselves in this node.
        CFilterCondition* children[2] = {m_left.Get(), m_right.Get()};
        for (CFilterCondition* child : children) {
            if (!child) continue;
            // The answered reference is dropped at once, since the slot in this node holds its
            // own.
            const auto placed = CSharedRef<CFilterCondition>::Adopt(child->RebuildForOperator(file, this, op));
            // A failure on the right side leaves the left one already rebuilt, so the tree should
            // be discarded after a null answer.
            if (!placed) return nullptr;
        }
        AddInternalReference();
        return this;
    }
    case FILTER_OP_EQUAL: return RebuildLeafForOperator(file, parent, op);
    default: AddInternalReference(); return this;
    }
}

CFilterCondition* CFilterCondition::RebuildLeafForOperator(CRuntimeFile*, CFilterCondition* parent, int32_t op) {
    const int32_t itemType = m_column ? m_column->GetItemType() : 0;
    const bool textColumn = IsStringItemType(itemType);
    // A prefix search cannot just change its operator. With "AB" and ">", the text "ABC" is
    // greater than "AB" yet still belongs to the prefix group; the NOT part removes it, while "AC"
    // passes both parts.
    if (IsStartsWith() && textColumn && m_value && !m_value->IsNull()) {
        // Past (or before) every text that starts with the value, and none
        // that does: (NOT starts-with) AND (column op value).
        const auto negated = CSharedRef<CFilterCondition>::Adopt(NewCombination(FILTER_OP_NOT, this, nullptr, 0));
        const auto compared = CSharedRef<CFilterCondition>::Adopt(
            negated ? NewComparison(op, m_column.Get(), m_value.Get(), m_flags) : nullptr);
        CFilterCondition* both =
            compared ? NewCombination(FILTER_OP_AND, negated.Get(), compared.Get(), 0) : nullptr;
        // The parent lets go of this leaf here, but the NOT node inside the new subtree still
        // holds it.
        if (both && parent) parent->ReplaceChild(this, both);
        return both;
    }
    // On a column sorted descending, the rows after a value in key order have smaller values, so
    // ">" is stored as "<".
    m_operator = AreOperandsSwapped(m_column.Get()) ? MirrorOperator(op) : op;
    AddInternalReference();
    return this;
}

// ---- Item flags.

int32_t CFilterCondition::ItemFlag(CRuntimeItem* item) const {
    if (m_itemFlags) return m_itemFlags->FlagOf(item);
    // A null item, another column or a composite key is not judged here and counts as admitted. A
    // node without a column also ends here, before m_column is used.
    if (!item || item != m_column.Get() || m_column->IsCompositeKey()) return 1;
    // 1 when the comparison value itself is absent, NULL or empty; the cases below derive their
    // answer from it.
    const int32_t nullOrEmpty = (!m_value || m_column->IsItemValueNullOrEmpty(m_value.Get())) ? 1 : 0;
    CSqlConnection* connection = m_column->GetConnection();
    // Without a connection NULL is taken to sort lowest.
    const bool nullLowest = !connection || connection->NullSortsLowest();
    switch (m_operator) {
    case FILTER_OP_EQUAL: return nullOrEmpty;
    // With a value such as "M", nullOrEmpty is 0: the answer is 0 where NULL sorts lowest and 1
    // where it sorts highest, because NULL then lies past "M".
    case FILTER_OP_GREATER: return nullLowest ? nullOrEmpty : 1 - nullOrEmpty;
    // NULL lies before every value, the empty one included.
    case FILTER_OP_LESS: return nullLowest ? 1 : nullOrEmpty;
    case FILTER_OP_DIFFERENT: return 1 - nullOrEmpty;
    default: return 1;
    }
}

CItemFlagList* CFilterCondition::CreateItemFlags() {
    if (m_itemFlags) return m_itemFlags;
    m_itemFlags = new (std::nothrow) CItemFlagList;
    if (!m_itemFlags)
        RaiseError(m_owner.Get(), nullptr, 0, kErrorOutOfMemory, kFilterLocationFile, kFilterSiteItemFlags, nullptr,
                   nullptr);
    return m_itemFlags;
}

// When the list cannot be made, the flag is dropped and the writer carries on; CreateItemFlags has
// already raised the error.
void CFilterCondition::NoteItemFlag(int32_t flag) {
    if (CItemFlagList* list = CreateItemFlags()) list->Set(m_column.Get(), flag);
}

// `invert` is set by the writer for NOT, where the child's flags count the other way round.
void CFilterCondition::NoteChildFlags(const CFilterCondition* child, bool invert) {
    if (!child) return;
    if (CItemFlagList* list = CreateItemFlags()) list->Append(child->m_itemFlags, invert);
}

void CFilterCondition::CombineChildFlags(const CFilterCondition* left, const CFilterCondition* right) {
    if (CItemFlagList* list = CreateItemFlags())
        list->Combine(m_operator == FILTER_OP_AND ? kItemFlagRuleAnd : kItemFlagRuleOr,
                      left ? left->m_itemFlags : nullptr, right ? right->m_itemFlags : nullptr);
}

// The list is emptied but kept, so a second write does not add to the flags of the first, and
// ItemFlag goes on asking the list.
void CFilterCondition::ClearItemFlags() {
    if (m_itemFlags) m_itemFlags->Clear();
}
