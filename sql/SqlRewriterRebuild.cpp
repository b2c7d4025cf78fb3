// The rebuilding of a host query (sql/SqlRewriter.h): the statement text of
// the host's analysis (sql/ParsedStatement.h) is cut into regions
// (sql/RewriteRegion.h) that the rewriter rewrites in text order, the text
// between them copied as written. A filter's condition is ANDed into the
// WHERE clause (one is made where it belongs when there is none), the ORDER
// BY clause is kept, reversed for reading backwards, cut to the
// connection's term limit or dropped for the cursor's own, and the tail
// after the last clause (LIMIT, FOR UPDATE, ...) is written once, in its
// place after whatever ORDER BY the statement ends up with.
#include <algorithm>
#include <new>
#include <vector>

#include "core/HostLocale.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "server/SqlConnection.h"
#include "sql/ItemFlagList.h"
#include "sql/ParsedStatement.h"
#include "sql/RewriteRegion.h"
#include "sql/SqlKeywordScan.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteFilterNotPlaced = 20;

// Query flags that send the statement nearly as written.
bool IsDirectMode(int32_t queryFlags) { return queryFlags == 1 || (queryFlags & 0x4) != 0; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Where the tail of a SELECT or DELETE (LIMIT, FOR UPDATE, ";" ...)
// begins: the first piece of text after its last clause (the select list,
// the tables and their join conditions, WHERE, GROUP BY, HAVING, ORDER BY)
// that is no blank or comment; -1 when nothing follows, and for the other
// statements, whose last clause the analysis does not bound.
int64_t FindTailStart(CParsedStatement* statement) {
    IHostStatementAnalysis* analysis = statement->GetAnalysis();
    const int32_t type = statement->GetStatementType();
    if (!analysis || (type != HOSTSTATEMENT_SELECT && type != HOSTSTATEMENT_SELECT_DISTINCT &&
                      type != HOSTSTATEMENT_DELETE))
        return -1;
    int64_t after = analysis->GetSelectListEnd();
    for (int32_t i = 0; i < statement->GetTableCount(); ++i)
        after = std::max(after, statement->TableAt(i)->GetRange().end + 1);
    if (IHostClauseStructure* clauses = analysis->GetClauseStructure()) {
        for (IHostConditionItem* c = clauses->NextConditionItem(1); c; c = clauses->NextConditionItem(0))
            after = std::max(after, c->GetRange().end + 1);
    }
    for (const int64_t end : {analysis->GetWhereEnd(), analysis->GetSecondClauseEnd(), analysis->GetHavingEnd(),
                              analysis->GetFirstClauseEnd()})
        after = std::max(after, end + 1);
    const char16_t* text = statement->GetText();
    const int64_t length = int64_t(WideLength(text));
    const int64_t tail = SkipHostBlanksAndComments(text, length, after > 0 ? after : 0);
    return tail < length ? tail : -1;
}

}  // namespace

int32_t CSqlRewriter::AddRegion(int32_t kind, int64_t start, int64_t end) {
    auto* region = new CRewriteRegion(kind, start, end);
    m_regions.AddRetained(region);
    return 1;
}

// ---- WHERE positions

void CSqlRewriter::ComputeWherePositions(CParsedStatement* statement, int64_t* start, int64_t* end) {
    const char16_t* text = statement ? statement->GetText() : u"";
    const int64_t length = int64_t(WideLength(text));
    IHostStatementAnalysis* analysis = statement ? statement->GetAnalysis() : nullptr;
    *start = *end = length;
    if (!analysis) return;
    if (analysis->GetWhereStart() > 0) {
        *start = analysis->GetWhereStart();
        *end = analysis->GetWhereEnd();
        return;
    }
    int64_t next = -1;
    if (CGroupItemSnapshot* group = statement->GroupItemAt(0)) {
        if (group->GetRange().start > 0) next = FindHostKeyword(text, length, u"GROUP", group->GetRange().start);
    }
    if (next <= 0 && analysis->GetHavingStart() > 0) next = analysis->GetHavingStart();
    if (next <= 0 && analysis->GetOrderByStart() > 0) next = analysis->GetOrderByStart();
    // With no clause after FROM, the WHERE still goes before the tail
    // (LIMIT, FOR UPDATE, ";"), never after it.
    if (next <= 0) next = FindTailStart(statement);
    if (next <= 0) return;
    // The new WHERE takes the blank before the next clause; without one
    // (";" right after the text) it goes in between, an empty stretch.
    if (IsBlank(text[next - 1])) {
        *start = *end = next - 1;
    } else {
        *start = next;
        *end = next - 1;
    }
}

int64_t CSqlRewriter::GetWhereInsertPosition(CParsedStatement* statement) {
    int64_t start = 0, end = 0;
    ComputeWherePositions(statement, &start, &end);
    return start;
}

int64_t CSqlRewriter::GetWhereEndPosition(CParsedStatement* statement) {
    int64_t start = 0, end = 0;
    ComputeWherePositions(statement, &start, &end);
    return end;
}

// ---- Rebuilding

int32_t CSqlRewriter::RebuildFromParsedStatement(CParsedStatement* statement, CSqlRewriter* filter,
                                                 int32_t keepOrderBy, int32_t queryFlags) {
    if (!statement) return 0;
    const bool direct = IsDirectMode(queryFlags);
    if (direct) {
        m_directMode = 1;
        m_columnSelectionFlags = 3;
    }
    SetParsedStatement(statement);
    CRewriteWalk walk(statement, statement->GetText(), 0);
    IHostStatementAnalysis* analysis = statement->GetAnalysis();
    const bool filtered = filter && !filter->IsTemplateEmpty();

    struct RegionsHold {
        CSharedObjectArray& regions;
        ~RegionsHold() { regions.RemoveAll(); }
    } hold{m_regions};
    m_regions.RemoveAll();
    MarkRebuildRegions(statement, analysis, direct, filtered, walk.length);

    m_sourceWrittenEnd = 0;
    int64_t droppedFrom = -1;
    int32_t result = RewriteRegionsInTextOrder(walk, filtered ? filter : nullptr, keepOrderBy, &droppedFrom);
    if (result && droppedFrom >= 0 && direct) {
        SkipPastDroppedOrderBy(walk, analysis, droppedFrom);
        droppedFrom = -1;
    }
    if (result && !direct && !keepOrderBy && droppedFrom < 0 && walk.copy < walk.length) {
        const int64_t tail = TailLeftToAppendTail(walk, statement);
        if (tail >= walk.copy) {
            result = CopyText(walk, tail);
            droppedFrom = tail;
            walk.copy = walk.length;
        }
    }
    if (result && walk.copy < walk.length) result = CopyRestOfText(walk, analysis, direct && !keepOrderBy);
    m_sourceWrittenEnd = droppedFrom >= 0 ? droppedFrom : walk.copy;
    return result;
}

void CSqlRewriter::MarkRebuildRegions(CParsedStatement* statement, IHostStatementAnalysis* analysis, bool direct,
                                      bool filtered, int64_t length) {
    if (analysis) {
        if (!direct) MarkClauseRegions(statement, analysis);
        // The WHERE region; a filter is never left out, direct mode or not.
        if (!direct && analysis->GetWhereStart() > 0) {
            AddRegion(REWRITE_REGION_WHERE, analysis->GetWhereStart(), analysis->GetWhereEnd());
        } else if (filtered) {
            const int64_t at = GetWhereInsertPosition(statement);
            AddRegion(REWRITE_REGION_WHERE, at, at);
        }
        if (analysis->GetOrderByStart() > 0) AddRegion(REWRITE_REGION_ORDER_BY, analysis->GetOrderByStart(), length - 1);
        // The names and parameters of the text outside these regions are
        // written by the copy of the text between them.
    } else if (filtered) {
        AddRegion(REWRITE_REGION_WHERE, length, length);
    }
}

void CSqlRewriter::MarkClauseRegions(CParsedStatement* statement, IHostStatementAnalysis* analysis) {
    const int32_t type = statement->GetStatementType();
    if (type == HOSTSTATEMENT_INSERT) {
        // One region from the column list (when there is one) through
        // the values: the columns are rewritten first, then the values.
        if (IHostAssignment* pair = statement->NextInsertPair(1)) {
            stHostTextRange range = pair->GetRange();
            if (pair->GetColumn() && NodeTextRange(pair->GetColumn()).start >= 0)
                range.start = NodeTextRange(pair->GetColumn()).start;
            if (range.start >= 0) AddRegion(REWRITE_REGION_ASSIGNMENTS, range.start, range.end);
        }
    } else if (type == HOSTSTATEMENT_UPDATE) {
        // The region starts at the first SET item's column, which is
        // rewritten in place with the value.
        if (IHostAssignment* set = statement->NextAssignment(1)) {
            const stHostTextRange range = set->GetRange();
            if (range.start >= 0) AddRegion(REWRITE_REGION_ASSIGNMENTS, range.start, range.end);
        }
    } else if (IHostSelectItem* first = statement->SelectItemAt(0)) {
        // The items "*" stands for have no text: the list starts
        // the statement.
        const stHostTextRange range = first->GetRange();
        AddRegion(REWRITE_REGION_SELECT_LIST, range.start < 0 ? 0 : range.start, range.end);
    }
    for (int32_t i = 0; i < statement->GetTableCount(); ++i) {
        const stHostTextRange range = statement->TableAt(i)->GetRange();
        if (range.start >= 0) AddRegion(REWRITE_REGION_TABLE, range.start, range.end);
    }
    if (IHostClauseStructure* clauses = analysis->GetClauseStructure()) {
        for (IHostConditionItem* c = clauses->NextConditionItem(1); c; c = clauses->NextConditionItem(0)) {
            const stHostTextRange range = c->GetRange();
            if (range.start >= 0) AddRegion(REWRITE_REGION_CONDITION_ITEM, range.start, range.end);
        }
    }
    if (CGroupItemSnapshot* group = statement->GroupItemAt(0))
        AddRegion(REWRITE_REGION_GROUP_BY, group->GetRange().start, group->GetRange().end);
    if (analysis->GetHavingStart() > 0)
        AddRegion(REWRITE_REGION_HAVING, analysis->GetHavingStart(), analysis->GetHavingEnd());
}

int32_t CSqlRewriter::RewriteRegionsInTextOrder(CRewriteWalk& walk, CSqlRewriter* filter, int32_t keepOrderBy,
                                                int64_t* droppedFrom) {
    std::vector<CRewriteRegion*> order;
    for (int32_t i = 0; i < m_regions.GetCount(); ++i) order.push_back(m_regions.GetAs<CRewriteRegion>(i));
    std::stable_sort(order.begin(), order.end(),
                     [](const CRewriteRegion* a, const CRewriteRegion* b) { return a->GetStart() < b->GetStart(); });

    int32_t result = 1;
    for (CRewriteRegion* region : order) {
        if (region->GetStart() < walk.copy) {
            // Text another region already wrote; the filter's place must
            // not be lost with it.
            if (region->GetKind() == REWRITE_REGION_WHERE && filter) {
                RaiseError(m_errorContext.Get(), m_connection.Get(), kReportNotSupported, kErrorNotSupported,
                           kRewriterLocationFile, kSiteFilterNotPlaced, nullptr, nullptr);
                result = 0;
                break;
            }
            continue;
        }
        CopyText(walk, region->GetStart());
        walk.region = region->GetKind();
        walk.Forget();
        const int64_t before = walk.copy;
        result = RewriteRegionAt(walk, region->GetKind(), region->GetStart(), region->GetEnd(), filter, keepOrderBy);
        if (walk.failed) result = 0;
        if (!result) break;
        if (region->GetKind() == REWRITE_REGION_ORDER_BY && !keepOrderBy && walk.copy == walk.length &&
            before < walk.length)
            *droppedFrom = before;
    }
    return result;
}

void CSqlRewriter::SkipPastDroppedOrderBy(CRewriteWalk& walk, IHostStatementAnalysis* analysis, int64_t droppedFrom) {
    // Direct mode has no AppendTail: what follows the dropped clause
    // (a LIMIT) stays in place.
    const int64_t clauseEnd = analysis ? analysis->GetFirstClauseEnd() : -1;
    if (clauseEnd + 1 > droppedFrom && clauseEnd + 1 < walk.length) walk.copy = clauseEnd + 1;
}

int64_t CSqlRewriter::TailLeftToAppendTail(const CRewriteWalk& walk, CParsedStatement* statement) {
    // The cursor writes its own ORDER BY after the rebuilt text: without
    // an ORDER BY of the statement's, its tail too is left to AppendTail.
    int64_t tail = FindTailStart(statement);
    // The blanks before the tail go with it, to stand after that order.
    while (tail > walk.copy && IsBlank(walk.text[tail - 1])) --tail;
    return tail;
}

int32_t CSqlRewriter::CopyRestOfText(CRewriteWalk& walk, IHostStatementAnalysis* analysis, bool dropOrderBy) {
    const int64_t length = walk.length;
    int32_t result = 1;
    if (dropOrderBy) {
        // The rest up to the statement's ORDER BY, then whatever follows
        // that clause (a LIMIT must not go with it).
        int64_t orderBy = analysis && analysis->GetOrderByStart() > 0 ? analysis->GetOrderByStart() : -1;
        if (orderBy < 0) {
            const int64_t word = FindHostKeyword(walk.text, length, u"ORDER", length);
            const int64_t by = word >= 0 ? SkipHostBlanksAndComments(walk.text, length, word + 5) : -1;
            if (word >= walk.copy && by > word + 5 && IsHostWordAt(walk.text, length, by, u"BY")) orderBy = word;
        }
        if (orderBy >= walk.copy) {
            result = CopyText(walk, orderBy);
            const int64_t clauseEnd = analysis ? analysis->GetFirstClauseEnd() : -1;
            const int64_t tail =
                clauseEnd > orderBy ? clauseEnd + 1 : FindHostKeyword(walk.text, length, u"LIMIT", length);
            walk.copy = tail > orderBy ? tail : length;
        }
    }
    if (result) result = CopyText(walk, length);
    return result;
}

int32_t CSqlRewriter::RewriteRegionAt(CRewriteWalk& walk, int32_t kind, int64_t start, int64_t end,
                                      CSqlRewriter* filter, int32_t keepOrderBy) {
    CParsedStatement* statement = walk.statement;
    switch (kind) {
    case REWRITE_REGION_SELECT_LIST: return RewriteSelectList(walk);
    case REWRITE_REGION_TABLE: return RewriteTableReference(walk, start, end);
    case REWRITE_REGION_WHERE: return RewriteCondition(walk, statement->GetWhereCondition(), filter);
    case REWRITE_REGION_GROUP_BY: return RewriteGroupBy(walk);
    case REWRITE_REGION_HAVING: return RewriteCondition(walk, statement->GetHavingCondition(), nullptr);
    case REWRITE_REGION_ORDER_BY: return RewriteOrderBy(walk, keepOrderBy, 1, nullptr);
    case REWRITE_REGION_CONDITION_ITEM: return RewriteConditionItem(walk, start, end);
    case REWRITE_REGION_ASSIGNMENTS: return RewriteAssignments(walk);
    default: return 1;
    }
}

int32_t CSqlRewriter::RewriteConditionItem(CRewriteWalk& walk, int64_t start, int64_t end) {
    IHostStatementAnalysis* analysis = walk.statement ? walk.statement->GetAnalysis() : nullptr;
    IHostClauseStructure* clauses = analysis ? analysis->GetClauseStructure() : nullptr;
    if (!clauses) return 1;
    for (IHostConditionItem* c = clauses->NextConditionItem(1); c; c = clauses->NextConditionItem(0)) {
        const stHostTextRange range = c->GetRange();
        if (range.start != start || range.end != end) continue;
        if (!RewriteCondition(walk, c->GetCondition(), nullptr)) return 0;
        CopyText(walk, end + 1);
        return 1;
    }
    return 1;
}

int32_t CSqlRewriter::RewriteWhereOfStatement(CParsedStatement* statement) {
    if (!statement) return 0;
    // A host condition of a filter on a query names the query's columns:
    // the query's own statement answers them.
    CParsedStatement* context = statement->GetLinkedStatement();
    CRewriteWalk walk(context ? context : statement, statement->GetText(), REWRITE_REGION_WHERE);
    if (!RewriteCondition(walk, statement->GetWhereCondition(), nullptr)) return 0;
    return CopyText(walk, walk.length);
}

// ---- GROUP BY

int32_t CSqlRewriter::RewriteGroupBy(CRewriteWalk& walk) {
    CParsedStatement* statement = walk.statement;
    for (int32_t i = 0; i < statement->GetGroupItemCount(); ++i) {
        CGroupItemSnapshot* group = statement->GroupItemAt(i);
        const stHostTextRange range = group->GetRange();
        if (range.start < walk.copy) continue;
        const char16_t* table = group->GetTableName();
        const char16_t* column = group->GetEffectiveColumnName();
        if (!CopyText(walk, range.start)) return 0;
        if (!column || !*column) {
            // An expression that names no column: its own tree.
            if (IHostExpressionNode* expression = group->GetExpression()) {
                walk.Forget();
                if (!RewriteExpression(walk, nullptr, expression, 0)) return 0;
            }
            if (!CopyText(walk, range.end + 1)) return 0;
            continue;
        }
        IHostSelectItem* item = FindSelectItemFor(statement, table, column);
        // A column the host found is that column, not a select item whose
        // alias it happens to be.
        if (item && *group->GetColumnName() && CompareNamesNoCase(item->GetSqlName(), column) != 0) item = nullptr;
        CTString text;
        if (!item) {
            if (!ComposeQuotedName(text, table, column)) return 0;
            AppendText(text.GetText(), text.GetLength());
        } else if (item->GetCalculatedMark() != 0) {
            if (!ExpandCalculatedColumn(statement, item, nullptr, REWRITE_REGION_GROUP_BY, text, GetTemplateLength()))
                return 0;
            AppendText(text.GetText(), text.GetLength());
        } else if (!AppendColumnReference(statement, item, true)) {
            return 0;
        }
        walk.copy = range.end + 1;
    }
    return 1;
}

// ---- ORDER BY

int32_t CSqlRewriter::RewriteOrderBy(CRewriteWalk& walk, int32_t rewriteItems, int32_t keepDirection, bool* unique) {
    if (unique) *unique = false;
    CParsedStatement* statement = walk.statement;
    IHostStatementAnalysis* analysis = statement ? statement->GetAnalysis() : nullptr;
    if (!analysis) return CopyText(walk, walk.length);
    const int64_t orderBy = analysis->GetOrderByStart();
    if (!rewriteItems) {
        // The clause and the rest go; the tail comes back with AppendTail (or,
        // in direct mode, after the rebuild).
        if (!CopyText(walk, orderBy)) return 0;
        walk.copy = walk.length;
        return 1;
    }
    const int32_t count = statement->GetOrderItemCount();
    const int64_t limit = m_connection ? m_connection->MaxOrderByTerms() : count;
    bool isUnique = false;
    int32_t written = 0;
    for (int32_t i = 0; i < count && written < limit && !isUnique; ++i) {
        IHostOrderItem* item = statement->OrderItemAt(i);
        const stHostTextRange range = item->GetRange();
        if (range.start < walk.copy) continue;
        if (!CopyText(walk, range.start)) return 0;
        if (!RewriteOrderByItem(walk, item, &isUnique)) return 0;
        ++written;
        // The rest of the item's range is the direction the host wrote (and
        // whatever stands before it); reversed, the item's own direction is
        // written the other way round in its place.
        if (keepDirection) {
            if (!CopyText(walk, range.end + 1)) return 0;
        } else {
            AppendText(item->GetDirection() != 0 ? u" ASC" : u" DESC");
            if (range.end + 1 > walk.copy) walk.copy = range.end + 1 > walk.length ? walk.length : range.end + 1;
        }
    }
    if (written < count) {
        // The items after one that makes the order unique cannot change it,
        // and those beyond the connection's term limit are left out.
        const int64_t end = analysis->GetFirstClauseEnd();
        if (end + 1 > walk.copy) walk.copy = end + 1 > walk.length ? walk.length : end + 1;
    }
    if (unique) *unique = isUnique;
    return 1;
}

int32_t CSqlRewriter::RewriteOrderByItem(CRewriteWalk& walk, IHostOrderItem* item, bool* unique) {
    CParsedStatement* statement = walk.statement;
    IHostSelectItem* selected = statement->SelectItemAt(item->GetSelectIndex());
    IHostExpressionNode* expression = item->GetExpression();
    const stHostTextRange range = expression ? NodeTextRange(expression) : item->GetRange();
    if (range.end + 1 > walk.copy) walk.copy = range.end + 1 > walk.length ? walk.length : range.end + 1;
    if (!selected) {
        // Not in the select list: its own tree, its names resolved.
        if (!expression) return 0;
        walk.copy = range.start;
        walk.Forget();
        if (!RewriteExpression(walk, nullptr, expression, 0)) return 0;
        return CopyText(walk, range.end + 1);
    }
    if (selected->GetCalculatedMark() == 0) {
        if (!AppendColumnReference(statement, selected, true)) return 0;
        if (statement->IsUniqueKeyItem(selected)) {
            *unique = true;
        } else if (statement->IsUniqueItem(selected) && m_itemSet &&
                   m_itemSet->FlagOfName(selected->GetSqlName()) == 0) {
            *unique = true;
        }
        return 1;
    }
    if (!m_connection || m_connection->OrdersBySelectPosition()) {
        CTString position;
        position.Format(u"%d", item->GetSelectIndex() + 1);
        return AppendText(position.GetText(), position.GetLength());
    }
    CTString text;
    if (!ExpandCalculatedColumn(statement, selected, nullptr, REWRITE_REGION_ORDER_BY, text, GetTemplateLength()))
        return 0;
    return AppendText(text.GetText(), text.GetLength());
}

int32_t CSqlRewriter::RewriteOrderByOnly(int32_t keepDirection, bool* unique) {
    if (unique) *unique = false;
    CParsedStatement* statement = m_parsedStatement.Get();
    IHostStatementAnalysis* analysis = statement ? statement->GetAnalysis() : nullptr;
    if (!analysis || analysis->GetOrderByStart() <= 0) return 1;
    CRewriteWalk walk(statement, statement->GetText(), REWRITE_REGION_ORDER_BY);
    walk.copy = analysis->GetOrderByStart();
    if (!RewriteOrderBy(walk, 1, keepDirection, unique)) return 0;
    // The tail comes with AppendTail.
    const int64_t end = analysis->GetFirstClauseEnd();
    if (end >= walk.copy && !CopyText(walk, end + 1)) return 0;
    if (walk.copy > m_sourceWrittenEnd) m_sourceWrittenEnd = walk.copy;
    return 1;
}

int32_t CSqlRewriter::AppendTail() {
    CParsedStatement* statement = m_parsedStatement.Get();
    IHostStatementAnalysis* analysis = statement ? statement->GetAnalysis() : nullptr;
    if (!analysis || m_directMode) return 1;
    const char16_t* text = statement->GetText();
    const int64_t length = int64_t(WideLength(text));
    int64_t end = analysis->GetFirstClauseEnd();
    if (end <= 0) end = analysis->GetHavingEnd();
    if (end <= 0) end = analysis->GetSecondClauseEnd();
    if (end <= 0) end = analysis->GetWhereEnd();
    // The rebuild may have written the tail already (a statement read in its
    // own order keeps it in place), or left it from where it starts; it is
    // written once.
    CRewriteWalk walk(statement, text, 0);
    walk.copy = end > 0 ? end + 1 : 0;
    if (m_sourceWrittenEnd > walk.copy) walk.copy = m_sourceWrittenEnd;
    if (walk.copy <= 0 || walk.copy >= length) return 1;
    m_sourceWrittenEnd = length;
    return CopyText(walk, length);
}
