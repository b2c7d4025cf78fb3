// Host filters: the range of a key between two bounds, the host condition
// ANDed to it, copies and comparisons of filters, and the holder a cursor
// keeps its filter in.
#include "sql/SqlFilter.h"

#include <new>
#include <string_view>
#include <utility>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/interfaces/ItemDescription.h"
#include "sql/FilterCondition.h"
#include "sql/ParsedStatement.h"

CSqlFilter::~CSqlFilter() = default;

CKeyNavigation* CSqlFilter::Create() {
    CSqlFilter* filter = new (std::nothrow) CSqlFilter(nullptr, nullptr);
    if (filter) filter->AddInternalReference();
    return filter;
}

CKeyNavigation* CSqlFilter::Clone() {
    CKeyNavigation* copy = CKeyNavigation::Clone();
    if (copy) static_cast<CSqlFilter*>(copy)->SetTextSource(m_textSource.Get());
    return copy;
}

void CSqlFilter::SetTextSource(IFilterTextSource* source) {
    if (source == m_textSource.Get()) return;
    m_textSource = CHostRef<IFilterTextSource>::Retain(source);
}

int32_t CSqlFilter::BuildRange(CRuntimeFile* file, IItemDescription* keyItem, const CHostValue* low,
                               bool lowInclusive, const CHostValue* high, bool highInclusive,
                               IHostStatementAnalysis* hostCondition, int32_t mode) {
    // Nothing asked leaves the filter as it was.
    if (!low && !high && !hostCondition && !(mode & KEY_NAVIGATION_FROM_RECORD)) return 1;
    m_equalTree.Reset();
    m_current.Reset();
    // The bounds are given in the key's order (along a descending key the
    // first bound holds the greater value); its leaves compare in that
    // order (CKeyNavigation::RunsAgainstValues).
    SetKeyItem(keyItem);

    CSharedRef<CFilterCondition> lowPart;
    CSharedRef<CFilterCondition> highPart;
    bool asked = false;
    if (low || (mode & KEY_NAVIGATION_FROM_RECORD)) {
        asked = true;
        int32_t op;
        if (mode & KEY_NAVIGATION_FROM_RECORD) {
            op = high ? (lowInclusive ? FILTER_OP_GREATER_EQUAL : FILTER_OP_GREATER) : FILTER_OP_EQUAL;
        } else {
            int32_t equal = 0;
            // Equal bounds hold their value only when both hold it; else
            // the range is empty, as its two parts write it.
            if (high && lowInclusive && highInclusive && low->Equals(*high, &equal) == HOSTSTATUS_OK && equal) {
                op = FILTER_OP_EQUAL;
                high = nullptr;
            } else {
                op = lowInclusive ? FILTER_OP_GREATER_EQUAL : FILTER_OP_GREATER;
            }
        }
        lowPart = CSharedRef<CFilterCondition>::Adopt(
            BuildCondition(file, keyItem, op, low, mode | kKeyNavigationLowBound | KEY_NAVIGATION_PARTIAL));
    }
    if (high) {
        asked = true;
        highPart = CSharedRef<CFilterCondition>::Adopt(
            BuildCondition(file, keyItem, highInclusive ? FILTER_OP_LESS_EQUAL : FILTER_OP_LESS, high,
                           mode | kKeyNavigationHighBound | KEY_NAVIGATION_PARTIAL));
    }
    CSharedRef<CFilterCondition> tree;
    if (lowPart && highPart)
        tree = CSharedRef<CFilterCondition>::Adopt(
            lowPart->NewCombination(FILTER_OP_AND, lowPart.Get(), highPart.Get(), 0));
    else
        tree = lowPart ? std::move(lowPart) : std::move(highPart);

    if (hostCondition) {
        asked = true;
        auto host = CSharedRef<CFilterCondition>::Adopt(NewConditionNode());
        const auto statement = CSharedRef<CParsedStatement>::Retain(
            host ? new (std::nothrow) CParsedStatement(m_errorContext.Get(), hostCondition, nullptr, true) : nullptr);
        if (!statement) {
            if (host && m_errorContext) m_errorContext->ReportOutOfMemory();
            return 0;
        }
        // The condition's names are the file's columns.
        statement->SetLinkedObject(file);
        host->InitParsedCondition(statement.Get());
        if (tree)
            tree = CSharedRef<CFilterCondition>::Adopt(tree->NewCombination(FILTER_OP_AND, tree.Get(), host.Get(), 0));
        else
            tree = std::move(host);
    }
    if (!asked) return 1;
    m_mode = mode;
    m_equalTree = tree;
    m_current = std::move(tree);
    m_state = m_current ? kNavigationFirst : kNavigationNone;
    // Bounds that hold for every row leave no condition: the filter passes
    // every row. Only a part that could not be built fails.
    if (!m_current && m_errorContext && m_errorContext->GetErrorId() == 0) return 1;
    return m_current ? 1 : 0;
}

bool CSqlFilter::Equals(const CSqlFilter* other) const {
    if (other == this) return true;
    if (!other) return false;
    if (!m_textSource != !other->m_textSource) return false;
    if (m_textSource) {
        const char16_t* a = m_textSource->GetText();
        const char16_t* b = other->m_textSource->GetText();
        if (std::u16string_view(a ? a : u"") != std::u16string_view(b ? b : u"")) return false;
    }
    // The rows a filter lets through are decided by its equal tree (the
    // bounds of a range and the host's condition live there, not in the
    // navigation's search value; a cursor writes that tree into its WHERE),
    // so the trees are compared too.
    return CKeyNavigation::Equals(other) &&
           CFilterCondition::SameCondition(m_equalTree.Get(), other->m_equalTree.Get());
}

bool FiltersEqual(const CSqlFilter* a, const CSqlFilter* b) {
    if (a && b) return a->Equals(b);
    if (a) return !a->HasCondition();
    if (b) return !b->HasCondition();
    return true;
}

void stFilterRef::Set(CSqlFilter* newFilter) {
    filter = CSharedRef<CSqlFilter>::Retain(newFilter);
    hasCondition = newFilter && newFilter->HasCondition() ? 1 : 0;
}

void stFilterRef::Release() {
    filter.Reset();
    hasCondition = 0;
}

bool stFilterRef::Matches(const CSqlFilter* other) const {
    const bool otherHas = other && other->HasCondition();
    if ((hasCondition != 0) != otherHas) return false;
    if (!hasCondition) return true;
    return FiltersEqual(filter.Get(), other);
}
