// The SELECT writers of the table cursor (access/SqlTableAccess.h): the
// SELECT of a table or a query along a key, its ORDER BY completed by the
// runtime file's identifying items so that rows come in one order the key
// navigation can continue from, and the SELECT COUNT. Conditions arrive as a
// separate statement filled by ApplyConditions (SqlTableAccess.cpp).
#include <vector>

#include "access/SqlTableAccess.h"
#include "core/HostLocale.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "sql/ItemFlagList.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlKeywordScan.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteQueryCondition = 6;
constexpr uint32_t kSiteUnknownKey = 9;
constexpr uint32_t kSiteQueryRebuild = 15;
constexpr uint32_t kSiteLimitWithMarkers = 16;
constexpr uint32_t kSiteQueryCount = 17;

// One term of an ORDER BY: the item and its sense (1 ascending).
struct stOrderTerm {
    CRuntimeItem* item;
    int32_t sense;
};

bool SameColumn(CRuntimeItem* a, CRuntimeItem* b) {
    if (a == b) return true;
    return CompareNamesNoCase(a->GetSqlTableName(), b->GetSqlTableName()) == 0 &&
           CompareNamesNoCase(a->GetSqlColumnName(), b->GetSqlColumnName()) == 0;
}

bool IsSqlBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The statement's item set knows that the component holds a value (its
// condition lets no NULL of it through).
bool ExcludedByCondition(const void* statement, CRuntimeItem* component) {
    return static_cast<const CSqlRewriter*>(statement)->ItemFlag(component) == 0;
}

// The ORDER BY terms under construction. Adding stops once the terms order
// every row uniquely.
class COrderTermList {
public:
    COrderTermList(CRuntimeFile* file, CSqlRewriter* statement) : m_file(file), m_statement(statement) {}

    bool IsComplete() const { return m_complete; }
    const std::vector<stOrderTerm>& Terms() const { return m_terms; }

    void Add(CRuntimeItem* item, int32_t sense) {
        if (!item || m_complete) return;
        for (const stOrderTerm& term : m_terms)
            if (SameColumn(term.item, item)) return;
        m_terms.push_back({item, sense});
        Cover(item);
    }
    // An item the query's own ORDER BY names: not written again, but it
    // orders rows as a term does.
    void Cover(CRuntimeItem* item) {
        if (!item || m_complete) return;
        m_items.push_back(item);
        if (item->IsIdentifyingKey() || (item->HasUniqueDescription() && m_statement->ItemFlag(item) == 0) ||
            (m_file && m_file->CoversCompositeKey(m_items.data(), int32_t(m_items.size()), ExcludedByCondition,
                                                  m_statement)))
            m_complete = true;
    }

private:
    CRuntimeFile* m_file;
    CSqlRewriter* m_statement;
    std::vector<stOrderTerm> m_terms;
    std::vector<CRuntimeItem*> m_items;
    bool m_complete = false;
};

}  // namespace

int32_t CSqlTableAccess::BuildSelect(CSqlRewriter* statement, uint32_t readFlags, const char16_t* keyName,
                                     int32_t direction, CSqlRewriter* condition) {
    if (!statement || !m_runtimeFile || !m_tableContext) return 0;
    AttachStatement(statement);
    if (m_tableContext->IsQueryFile()) {
        for (int32_t i = 0; i < m_runtimeFile->GetItemCount(); ++i)
            if (!statement->RegisterColumn(m_runtimeFile->GetItem(i))) return 0;
        return BuildSelectOnQuery(statement, m_tableContext->GetQueryStatement(), readFlags, keyName, direction,
                                  condition);
    }
    // Memo columns are selected too.
    statement->SetColumnSelectionFlags(RUNTIME_ITEM_SELECT_MEMOS);
    statement->AppendText(u"SELECT ");
    if ((readFlags & kReadFlagDistinct) && m_description) {
        // Rows can repeat only when the default key does not identify them.
        const auto key = CHostRef<IItemDescription>::Adopt(m_description->GetDefaultKey());
        if (key && !CItemDescription::IsIdentifyingKey(key.Get())) statement->AppendText(u"DISTINCT ");
    }
    if (!statement->AppendColumns(m_runtimeFile.Get(), 0)) return 0;
    return AppendFromWhereOrder(statement, readFlags, keyName, direction, condition, true);
}

int32_t CSqlTableAccess::AppendFromWhereOrder(CSqlRewriter* statement, uint32_t readFlags, const char16_t* keyName,
                                              int32_t direction, CSqlRewriter* condition, bool order) {
    statement->SetStatementKind(SQL_STATEMENT_SELECT);
    statement->AppendText(u" FROM ");
    statement->AppendText(m_tableContext->GetQuotedTableName().GetText());
    statement->AppendRecordLockHint();
    if (condition && !condition->IsTemplateEmpty()) {
        statement->AppendText(u" WHERE ");
        // A copy of the markers: the condition statement keeps its own.
        if (!statement->AppendRewriter(condition, true)) return 0;
        if (!statement->MergeItemSet(condition->GetItemSet())) return 0;
    }
    if (!order) return 1;
    return AppendOrderByKey(statement, nullptr, readFlags, keyName, direction);
}

int32_t CSqlTableAccess::BuildSelectOnQuery(CSqlRewriter* statement, CParsedStatement* parsed, uint32_t readFlags,
                                            const char16_t* keyName, int32_t direction, CSqlRewriter* condition) {
    if (statement->GetStatementKind() == SQL_STATEMENT_NONE) statement->SetStatementKind(SQL_STATEMENT_SELECT);
    const uint32_t queryFlags = m_tableContext->GetQueryFlags();
    const bool sqlText = (queryFlags & kQueryFlagSqlText) != 0;
    const bool conditioned = condition && !condition->IsTemplateEmpty();
    if (sqlText && conditioned) {
        // The text would have to be wrapped as a derived table, which the
        // connection does not support.
        RaiseWriterError(kReportError, kErrorQueryCondition, kSiteQueryCondition, nullptr, FileName());
        return 0;
    }
    if (!parsed) {
        RaiseWriterError(kReportNotSupported, kErrorNotSupported, kSiteQueryRebuild, m_keyName.GetText(), nullptr);
        return 0;
    }
    // The query keeps its own ORDER BY when the cursor writes none: an SQL
    // text, or a query read neither along a key nor along its own order.
    const bool queryOrder = (readFlags & kReadFlagQueryOrder) != 0;
    const bool named = keyName && *keyName;
    const bool cursorOrders = !sqlText && (queryOrder || named || !m_orderItemName.IsEmpty());
    if (!statement->RebuildFromParsedStatement(parsed, sqlText ? nullptr : condition, cursorOrders ? 0 : 1,
                                               int32_t(queryFlags)))
        return 0;
    if (!sqlText && !AppendOrderByKey(statement, parsed, readFlags, keyName, direction)) return 0;
    return statement->AppendTail();
}

int32_t CSqlTableAccess::AppendOrderByKey(CSqlRewriter* statement, CParsedStatement* parsed, uint32_t readFlags,
                                          const char16_t* keyName, int32_t direction) {
    const bool query = m_tableContext->IsQueryFile();
    const bool queryOrder = (readFlags & kReadFlagQueryOrder) != 0;
    if (query && (!keyName || !*keyName) && !queryOrder) keyName = m_orderItemName.GetText();
    // A limited result is never read from its end.
    if (direction == kReadBackward && query && parsed && parsed->HasRowLimit(GetConnection()))
        direction = kReadForward;

    bool ordered = false;
    int32_t result = 1;
    // The direction of the read, before a descending key turns its ORDER BY
    // round: the rows of a forward read come in the key's own order, so only
    // a backward read is a reversed statement.
    const int32_t readDirection = direction;
    if (keyName && *keyName && !queryOrder) {
        const auto item =
            CHostRef<IItemDescription>::Adopt(m_description ? m_description->GetItemByName(keyName) : nullptr);
        if (!item) {
            RaiseWriterError(kReportError, kErrorUnknownKey, kSiteUnknownKey, keyName, keyName);
            return 0;
        }
        if (!query && item->IsDescending(0)) direction = direction == kReadForward ? kReadBackward : kReadForward;
        CSqlConnection* connection = GetConnection();
        CRuntimeItem* key = nullptr;
        if (!item->IsMemo() || (connection && connection->ResolvesKeyItems()))
            key = m_runtimeFile->FindItemForDescription(item.Get());
        result = AppendOrderBy(statement, key, direction, parsed, readFlags);
        ordered = true;
    } else if (query && queryOrder && parsed && !(m_tableContext->GetQueryFlags() & kQueryFlagSqlText)) {
        // The query's own ORDER BY in the direction, then its completion,
        // whether or not the read names a key: rows equal by the query's
        // order come in the order of the items that identify them, as every
        // read along a key and every view of the shared rows gives them, and
        // a read backward (a continuation before a record) reads them from
        // the end.
        result = statement->RewriteOrderByOnly(direction == kReadForward ? 1 : 0);
        if (result) result = AppendOrderBy(statement, nullptr, direction, parsed, readFlags);
        ordered = true;
    }
    SetStatementReversed(ordered && readDirection == kReadBackward);
    return result;
}

int32_t CSqlTableAccess::AppendOrderBy(CSqlRewriter* statement, CRuntimeItem* key, int32_t direction,
                                       CParsedStatement* parsed, uint32_t readFlags) {
    const bool query = m_tableContext->IsQueryFile();
    const int32_t ownOrderItems = query && parsed ? parsed->GetOrderItemCount() : 0;
    // A query ordered by its own ORDER BY gets the completion after it.
    const bool afterOwnOrder = query && ownOrderItems > 0 && !key;
    const int32_t sense = direction == kReadForward ? 1 : 0;
    COrderTermList terms(m_runtimeFile.Get(), statement);

    if (!afterOwnOrder && key) {
        if (key->IsCompositeKey()) {
            for (int32_t i = 0; i < key->GetComponentCount(); ++i) {
                CRuntimeItem* component = key->GetComponent(i);
                const bool descending = !query && component && component->IsDescending(0);
                terms.Add(component, descending ? 1 - sense : sense);
            }
        } else {
            terms.Add(key, sense);
        }
    }
    if (afterOwnOrder) {
        for (int32_t i = 0; i < m_runtimeFile->GetItemCount() && !terms.IsComplete(); ++i) {
            CRuntimeItem* item = m_runtimeFile->GetItem(i);
            if (item && !item->IsCompositeKey() && parsed->FindOrderItemFor(item)) terms.Cover(item);
        }
    }
    const int32_t completionBit = direction == kReadForward ? kCompleteForward : kCompleteBackward;
    if (!(readFlags & kReadFlagNoCompletion) && (m_completionMask & completionBit)) {
        for (int32_t i = 0; i < m_runtimeFile->GetIdentifyingItemCount() && !terms.IsComplete(); ++i) {
            CRuntimeItem* item = m_runtimeFile->GetIdentifyingItem(i);
            if (!item || item == key || item->IsCompositeKey()) continue;
            if (afterOwnOrder && parsed->FindOrderItemFor(item)) continue;
            terms.Add(item, sense);
        }
    }

    int64_t limit = int64_t(GetConnection() ? GetConnection()->MaxOrderByTerms() : 2147483647) - ownOrderItems;
    if (limit > int64_t(terms.Terms().size())) limit = int64_t(terms.Terms().size());
    if (limit <= 0) return 1;

    // A query's trailing row limit must follow the ORDER BY.
    CTString limitText;
    if (query) {
        const char16_t* text = statement->GetTemplateText();
        const int64_t at = text && GetConnection() ? FindKeywordBackward(*GetConnection(), text, u"LIMIT", -1) : -1;
        if (at >= 0) {
            int64_t cut = at;
            while (cut > 0 && IsSqlBlank(text[cut - 1])) --cut;
            for (int32_t i = 0; i < statement->GetMarkerCount(); ++i) {
                if (statement->GetMarker(i)->GetKind() >= cut) {
                    // The limit's values would be lost with the text cut.
                    RaiseWriterError(kReportNotSupported, kErrorNotSupported, kSiteLimitWithMarkers,
                                     m_keyName.GetText(), nullptr);
                    return 0;
                }
            }
            limitText.AssignN(text + at, size_t(statement->GetTemplateLength() - at));
            statement->TruncateTemplate(cut);
        }
    }
    statement->AppendText(afterOwnOrder ? u"," : u" ORDER BY ");
    for (int64_t i = 0; i < limit; ++i) {
        const stOrderTerm& term = terms.Terms()[size_t(i)];
        CTString text;
        int32_t termSense = term.sense;
        if (!OrderByTerm(term.item, parsed, 0, text, termSense)) return 0;
        if (i > 0) statement->AppendText(u",");
        statement->AppendText(text.GetText());
        if (termSense == 0) statement->AppendText(u" DESC");
    }
    if (!limitText.IsEmpty()) {
        statement->AppendText(u" ");
        statement->AppendText(limitText.GetText());
    }
    return 1;
}

int32_t CSqlTableAccess::OrderByTerm(CRuntimeItem* item, CParsedStatement* parsed, int32_t nameFlag, CTString& out,
                                     int32_t& sense) {
    if (!item) return 0;
    CSqlConnection* connection = GetConnection();
    const int32_t calculated = item->IsCalculated();
    if ((calculated == 1 || calculated == 2) && connection && connection->OrdersBySelectPosition())
        out.Format(u"%d", item->GetColumnNumber() + 1);
    else
        out = item->GetQualifiedName(nameFlag != 0);
    if (parsed && m_tableContext->IsQueryFile() && !(m_tableContext->GetQueryFlags() & kQueryFlagSqlText)) {
        IHostOrderItem* own = parsed->FindOrderItemFor(item);
        if (own && own->GetDirection() != 0) sense = 1 - sense;
    }
    return 1;
}

int32_t CSqlTableAccess::BuildCount(CSqlRewriter* statement, int32_t, int32_t noCondition) {
    if (!statement || !m_tableContext) return 0;
    CSharedRef<CSqlRewriter> condition;
    if (!noCondition) {
        condition = CSharedRef<CSqlRewriter>::Adopt(NewStatement());
        if (!condition || !ApplyConditions(condition.Get())) return 0;
    }
    statement->Reset(false);
    AttachStatement(statement);
    int32_t result = 0;
    if (m_tableContext->IsQueryFile()) {
        // Counting a query this way would wrap it as a derived table; the
        // cursor counts a query by reading it instead.
        RaiseWriterError(kReportError, kErrorQueryCondition, kSiteQueryCount, nullptr, FileName());
    } else {
        statement->AppendText(u"SELECT ");
        result = statement->AddRecordCountColumn();
        if (result) result = AppendFromWhereOrder(statement, 0, nullptr, kReadForward, condition.Get(), false);
    }
    return result;
}
