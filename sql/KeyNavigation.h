// CKeyNavigation, the conditions of positioned reads along one key. Reading
// a table along a key never uses a server cursor: every positioned read is a
// new SELECT whose WHERE says where along the key the rows start. For one key
// and one search value the navigation builds three trees of condition nodes
// (sql/FilterCondition.h): the equal tree (the key equals the value), the
// after tree (past it) and the before tree (before it). The table cursor
// takes the equal tree first and then the after or before tree as it moves
// on (NextCondition), and writes the current one into a rewriter
// (sql/SqlRewriter.h) as WHERE text (ApplyToStatement).
//
// Keys may be simple, composite (components compared lexicographically),
// searched generically (text compared by prefix) or searched with a partial
// composite value (missing components stand for the type's minimum or
// maximum). CSqlFilter (sql/SqlFilter.h) derives from it for host filters.
//
// KeyNavigation.cpp holds the state, the preparation and the writing;
// KeyNavigationBuild.cpp the building of the trees.
//
// Invariants: the four trees and the connection are held with one internal
// reference each, the error context with its AddRef, the key item with its
// host AddRef; the parameters are the markers made for the condition last
// written, one internal reference each. State 0 has no current condition.
// Used under gDriverLock by the cursor that owns the navigation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/PtrArray.h"
#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "host/HostRef.h"
#include "host/HostValue.h"

class CErrorContext;
class CFilterCondition;
class CItemFlagList;
class CItemValue;
class CRuntimeFile;
class CRuntimeItem;
class CSqlConnection;
class CSqlFilter;
class CSqlParameter;
class CSqlRewriter;
class IItemDescription;

// Modes of a navigation.
enum KEY_NAVIGATION_MODE : int32_t {
    KEY_NAVIGATION_GENERIC = 0x01,       // text components compared by prefix
    KEY_NAVIGATION_IDENTIFY = 0x02,      // complete the key until it identifies the current record
    KEY_NAVIGATION_PARTIAL = 0x04,       // the search value may stop inside a component or carry marks
    KEY_NAVIGATION_FROM_RECORD = 0x08,   // values from the current record
    KEY_NAVIGATION_EQUAL_ONLY = 0x10,    // no after and before trees
};
// Bits a range filter adds for its bounds (they become node flags).
inline constexpr int32_t kKeyNavigationLowBound = 0x40;
inline constexpr int32_t kKeyNavigationHighBound = 0x80;

// States.
inline constexpr int32_t kNavigationNone = 0;
inline constexpr int32_t kNavigationFirst = 1;
inline constexpr int32_t kNavigationNext = 2;

// Marks of a partial composite value.
inline constexpr int32_t kPartialUsable = 0;
inline constexpr int32_t kPartialMinimum = 1;
inline constexpr int32_t kPartialMaximum = 2;

// 1 when the value is its type's minimum, 2 its maximum, 0 otherwise (NULL is
// neither).
int32_t IsTypeMinimumOrMaximum(const CHostValue& value);
// The comparison holds for every row, so it constrains nothing.
bool IsAlwaysTrueComparison(int32_t op, const CHostValue& value, CSqlConnection* connection);
// Removes a trailing maximum mark (U+FFFF, or byte 0xFF) from a text value;
// true when one was removed.
bool StripMaximumMarker(CHostValue& value);

class CKeyNavigation : public CSharedObject {
public:
    // Both counted; either may be null.
    CKeyNavigation(CErrorContext* context, CSqlConnection* connection);
    ~CKeyNavigation() override;
    CKeyNavigation(const CKeyNavigation&) = delete;
    CKeyNavigation& operator=(const CKeyNavigation&) = delete;

    // ---- Virtual operations, in slot order after the destructor and
    // CSharedObject's reserved operation.
    // Writes the current condition (ANDed with the other filter's equal tree
    // when that holds a condition) into the rewriter. 1, or 0 when the
    // writer failed (the rewriter then holds partial text).
    virtual int32_t ApplyToStatement(CSqlRewriter* rewriter, CSqlFilter* other);
    // A copy sharing the trees and parameters; one reference for the caller.
    virtual CKeyNavigation* Clone();
    // A new condition node owned by the error context (one reference).
    virtual CFilterCondition* NewConditionNode();
    // A new empty navigation of the same class (one reference), or null.
    virtual CKeyNavigation* Create();

    // ---- Preparation.
    int32_t PrepareWithValue(CRuntimeFile* file, IItemDescription* keyItem, const CHostValue* searchValue,
                             int32_t direction, bool exact);
    int32_t PrepareFromRecord(CRuntimeFile* file, IItemDescription* keyItem, bool equalityOnly);
    // Builds the trees; answers 1, also when no condition results (state 0).
    int32_t Prepare(CRuntimeFile* file, IItemDescription* keyItem, const CHostValue* searchValue, int32_t direction,
                    int32_t mode);

    // ---- The state machine.
    // The next condition to use (no reference added), or null.
    CFilterCondition* NextCondition(int32_t direction);
    int32_t Step(int32_t direction) {
        NextCondition(direction);
        return 1;
    }
    void Rewind() { m_state = kNavigationFirst; }
    void Reset();
    void RewindOrReset(bool rewind) { rewind ? Rewind() : Reset(); }
    void MarkStarted() { m_started = 1; }
    bool IsStarted() const { return m_state == kNavigationFirst || m_started != 0; }
    bool NeedsNewCondition(int32_t direction) const {
        return m_state == kNavigationFirst || (m_state == kNavigationNext && direction != m_direction);
    }
    // Used to decide whether a prepared navigation can be reused.
    bool Equals(const CKeyNavigation* other) const;

    // ---- Markers of the condition last written.
    // A marker for the value item at the rewriter's template end (the column
    // as its source when given), added to the rewriter and kept. Null when
    // it cannot be made.
    CSqlParameter* AddParameter(CSqlRewriter* rewriter, CRuntimeItem* column, CItemValue* valueItem, int32_t flags);
    void KeepParameter(CSqlParameter* parameter);
    void TakeParametersFrom(CSqlRewriter* rewriter, int32_t firstIndex);
    // Releases, last first, the parameters at or after the position.
    void DropParametersFrom(int64_t position);
    // Releases the parameters after the first `count`.
    void DropParametersAfter(int32_t count);
    void DropParameters();
    int32_t GetParameterCount() const { return m_parameters.GetCount(); }
    CSqlParameter* GetParameter(int32_t index) const;

    // ---- Building (KeyNavigationBuild.cpp). Trees come with one reference
    // for the caller; null means no condition.
    CFilterCondition* BuildCondition(CRuntimeFile* file, IItemDescription* key, int32_t op,
                                     const CHostValue* value, int32_t mode);
    CFilterCondition* BuildSimpleCondition(CRuntimeFile* file, CRuntimeItem* item, int32_t op,
                                           const CHostValue* value, int32_t mode);
    // The leaf of component `index`; with the prefix flag on a text or
    // date-time item, "<=" and ">" become two leaves around the prefix test.
    CFilterCondition* BuildGenericLeaf(const std::vector<CRuntimeItem*>& items, const std::vector<CHostValue>& values,
                                       int32_t index, int32_t op, int32_t flags);
    // Leaves for components i to j, joined by the combining operator.
    // The operator is in the key's order and turned round for each item
    // that RunsAgainstValues, unless `valueOrder` says it already is.
    CFilterCondition* BuildComponentLeaf(const std::vector<CRuntimeItem*>& items, const std::vector<CHostValue>& values,
                                         int32_t i, int32_t j, int32_t op, int32_t flags, int32_t combineOp,
                                         bool valueOrder = false);
    // Whether reads along the key being built order the item against its
    // values (so that "past" a value means less than it): as the cursor's
    // ORDER BY orders it.
    bool RunsAgainstValues(CRuntimeItem* item) const;
    CFilterCondition* BuildCompositeCondition(CRuntimeFile* file, CRuntimeItem* key, int32_t op,
                                              const CHostValue* value, int32_t mode);
    CFilterCondition* BuildCompositeEquality(CRuntimeFile* file, const std::vector<CRuntimeItem*>& items,
                                             const std::vector<CHostValue>& values, int32_t mode);
    CFilterCondition* BuildCompositeRange(CRuntimeFile* file, const std::vector<CRuntimeItem*>& items,
                                          std::vector<CHostValue>& values, int32_t op, int32_t mode,
                                          int32_t marks);
    CFilterCondition* BuildCompositeRecursive(CRuntimeFile* file, const std::vector<CRuntimeItem*>& items,
                                              std::vector<CHostValue>& values, int32_t d, int32_t n, int32_t op,
                                              int32_t flags, CItemFlagList* itemFlags);
    // The components' values laid one after the other in the search value;
    // *marks gets kPartialMinimum / kPartialMaximum bits for the marks met.
    void SplitKeyValue(CRuntimeItem* key, const CHostValue& searchValue, int32_t mode,
                       std::vector<CHostValue>& values, int32_t* marks) const;
    void ValuesFromCurrentRecord(const std::vector<CRuntimeItem*>& items, std::vector<CHostValue>& values) const;
    void CollectIdentifyingItems(CRuntimeFile* file, CRuntimeItem* key, std::vector<CRuntimeItem*>& items) const;
    // kPartialUsable, kPartialMinimum or kPartialMaximum; a text whose
    // maximum mark follows other characters loses the mark and is usable.
    int32_t ClassifyPartialValue(CHostValue& value, bool* usable) const;
    // Node flag kFilterCompositeOrder applies.
    bool IsCompositeKeyOrder() const;

    // ---- Fields.
    void SetKeyItem(IItemDescription* item);
    IItemDescription* GetKeyItem() const { return m_keyItem.Get(); }
    int32_t GetState() const { return m_state; }
    int32_t GetDirection() const { return m_direction; }
    int32_t GetMode() const { return m_mode; }
    CFilterCondition* GetEqualTree() const { return m_equalTree.Get(); }
    CFilterCondition* GetAfterTree() const { return m_afterTree.Get(); }
    CFilterCondition* GetBeforeTree() const { return m_beforeTree.Get(); }
    CFilterCondition* GetCurrentCondition() const { return m_current.Get(); }
    const CHostValue& GetSearchValue() const { return m_searchValue; }
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }
    CSqlConnection* GetConnection() const { return m_connection.Get(); }

protected:
    // Copies this navigation's fields into a new one of the derived class.
    void CopyInto(CKeyNavigation& copy) const;
    void ReleaseTrees();

    CHostRef<CErrorContext> m_errorContext;
    int32_t m_state = kNavigationNone;
    int32_t m_direction = 4;
    int32_t m_started = 0;
    int32_t m_mode = 0;
    CSharedRef<CFilterCondition> m_equalTree;
    CSharedRef<CFilterCondition> m_afterTree;
    CSharedRef<CFilterCondition> m_beforeTree;
    CSharedRef<CFilterCondition> m_current;
    CSharedObjectArray m_parameters{1};  // CSqlParameter*
    CHostValue m_searchValue;
    CHostRef<IItemDescription> m_keyItem;
    CSharedRef<CSqlConnection> m_connection;
    // Whether the file of the last preparation has composite keys.
    int32_t m_fileHasCompositeKeys = 0;
    // The runtime item of the key whose tree is being built (not counted;
    // only during a build), which orders its items.
    CRuntimeItem* m_orderKey = nullptr;
};
