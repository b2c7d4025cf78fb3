// CSqlFilter, a host filter as a key navigation (sql/KeyNavigation.h): a
// range of values of one key, optionally ANDed with a condition written in
// the host's query language, held as the navigation's equal tree and written
// into a statement's WHERE the same way. The record-access engine keeps the
// filter of each table cursor in an stFilterRef and compares filters to
// decide whether a prepared statement still applies.
//
// The text source is the host object whose text identifies the filter; it
// is counted through its own AddRef and Release.
//
// Invariants: those of CKeyNavigation; the text source, when set, holds one
// reference. Used under gDriverLock.
#pragma once

#include <cstdint>

#include "core/SharedRef.h"
#include "host/HostRef.h"
#include "sql/KeyNavigation.h"

class IHostStatementAnalysis;

// The host object whose text identifies a filter.
class IFilterTextSource {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual const char16_t* GetText() = 0;

protected:
    ~IFilterTextSource() = default;
};

class CSqlFilter : public CKeyNavigation {
public:
    CSqlFilter(CErrorContext* context, CSqlConnection* connection) : CKeyNavigation(context, connection) {}
    ~CSqlFilter() override;

    // A new empty filter (one reference), or null.
    CKeyNavigation* Create() override;
    // The navigation's copy plus the same text source.
    CKeyNavigation* Clone() override;

    // The filter of the key between the bounds (either may be null), ANDed
    // with the host's condition when one is given. 1 when there is a
    // condition, and when nothing at all was asked (the state then stays as
    // it was); 0 when a condition was asked and none could be built.
    int32_t BuildRange(CRuntimeFile* file, IItemDescription* keyItem, const CHostValue* low, bool lowInclusive,
                       const CHostValue* high, bool highInclusive, IHostStatementAnalysis* hostCondition,
                       int32_t mode);
    bool HasCondition() const { return m_state != kNavigationNone; }
    // The same object; else the same text sources (both absent, or equal
    // texts), equal navigations and the same equal tree (the range's bounds
    // and the host's condition).
    bool Equals(const CSqlFilter* other) const;

    void SetTextSource(IFilterTextSource* source);
    IFilterTextSource* GetTextSource() const { return m_textSource.Get(); }

private:
    CHostRef<IFilterTextSource> m_textSource;
};

// Both present: CSqlFilter::Equals; only one: it has no condition; neither:
// true.
bool FiltersEqual(const CSqlFilter* a, const CSqlFilter* b);

// A cursor's hold on its filter: the filter (one internal reference, given
// back when the hold goes) and whether it held a condition when it was set.
struct stFilterRef {
    CSharedRef<CSqlFilter> filter;
    int32_t hasCondition = 0;

    // Takes one reference to the new filter and gives back the held one.
    void Set(CSqlFilter* newFilter);
    // Gives back the held filter now; the hold is empty after.
    void Release();
    // False when the presence of a condition differs (a missing filter has
    // none); true when neither has one; otherwise FiltersEqual.
    bool Matches(const CSqlFilter* other) const;
};
