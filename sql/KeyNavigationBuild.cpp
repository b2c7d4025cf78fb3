// Building the key navigation's trees: simple keys (one leaf, or two around
// a prefix test for generic searches), composite keys (equality of the
// components, or the lexicographic condition S OR (E AND R) component by
// component), keys completed by other items until they identify the current
// record, and partial composite values split from the key's byte buffer,
// whose missing components stand for the type minimum or maximum.
#include <cstring>
#include <new>
#include <string>

#include "core/DateTimeValue.h"
#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostDateTime.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "sql/FilterCondition.h"
#include "sql/ItemFlagList.h"
#include "sql/KeyNavigation.h"

namespace {

// The bytes a component takes in its composite key's buffer (UTF-16 texts
// counted in bytes), as the runtime item lays them.
int64_t ComponentWidth(CRuntimeItem* component) {
    // A component without a description counts as 0, and a text of 20 UTF-16 units as 40 bytes.
    // SplitKeyValue steps through the buffer by these widths, so they must agree with the key's
    // layout.
    IItemDescription* description = component->GetDescription();
    if (!description) return 0;
    int64_t width = description->GetMaxLength(-1);
    if (IsWideTextHostType(component->GetValueType())) width *= 2;
    return width < 0 ? 0 : width;
}

// The text of a text value and its length in units; false for other values.
bool WideTextOf(const CHostValue& value, const char16_t** text, int64_t* length) {
    // The text pointer is borrowed from the value, so a caller that changes the value must copy
    // the text first, as CutText does. Without a usable length the text is measured up to its
    // terminator.
    if (value.IsNull() || !IsWideTextHostType(value.GetTypeCode())) return false;
    if (value.GetWideText(text) >= HOSTSTATUS_OUT_OF_MEMORY || !*text) return false;
    if (value.GetTextLength(length) >= HOSTSTATUS_OUT_OF_MEMORY || *length < 0)
        *length = int64_t(std::char_traits<char16_t>::length(*text));
    return true;
}

bool NarrowTextOf(const CHostValue& value, const char** text, int64_t* length) {
    if (value.IsNull() || !IsNarrowTextHostType(value.GetTypeCode())) return false;
    if (value.GetAnsiText(text) >= HOSTSTATUS_OUT_OF_MEMORY || !*text) return false;
    if (value.GetTextLength(length) >= HOSTSTATUS_OUT_OF_MEMORY || *length < 0) *length = int64_t(std::strlen(*text));
    return true;
}

// Replaces a text value by its first `length` units, keeping its type.
void CutText(CHostValue& value, int64_t length) {
    // The type is read before the value is reset, because it is set again afterwards. The units
    // are copied first since the pointer is borrowed from the value. A length beyond the end keeps
    // the whole text, and a value that is not text stays as it is.
    const uint32_t type = value.GetTypeCode();
    if (IsWideTextHostType(type)) {
        const char16_t* text = nullptr;
        int64_t n = 0;
        if (!WideTextOf(value, &text, &n)) return;
        std::u16string copy(text, size_t(length < n ? length : n));
        value.SetType(HOSTTYPE_EMPTY);
        value.SetType(type);
        value.SetFromWide(copy.data(), int64_t(copy.size() * sizeof(char16_t)));
    } else if (IsNarrowTextHostType(type)) {
        const char* text = nullptr;
        int64_t n = 0;
        if (!NarrowTextOf(value, &text, &n)) return;
        std::string copy(text, size_t(length < n ? length : n));
        value.SetType(HOSTTYPE_EMPTY);
        value.SetType(type);
        value.SetFromAnsi(copy.data(), int64_t(copy.size()));
    }
}

// The truth of a boolean value; false when it cannot be read.
bool BooleanOf(const CHostValue& value, bool* truth) {
    CHostValue copy(value);
    if (copy.ConvertTo(HOSTTYPE_INT32) >= HOSTSTATUS_OUT_OF_MEMORY) return false;
    int32_t number = 0;
    std::memcpy(&number, copy.GetStorageBytes(), sizeof number);
    *truth = number != 0;
    return true;
}

// The high bound of a partial date, date-time or time value in the item's
// host type: the first value after every one that starts with its digits.
bool PartialHighBoundFor(uint32_t itemHostType, const CHostValue& value, CHostValue& high) {
    CTString digits;
    if (!ReadValueAsWideText(value, digits)) return false;
    if (itemHostType == HOSTTYPE_ANSI_TIME_TEXT) {
        CDateTimeValue next;
        if (!next.ParseNextTimePrefix(digits.GetText())) return false;
        CTString text;
        next.FormatTime(text);
        high.SetType(HOSTTYPE_EMPTY);
        high.SetType(HOSTTYPE_TIME_TEXT);
        return high.SetFromWideZ(text.GetText()) < HOSTSTATUS_OUT_OF_MEMORY;
    }
    return PartialValueHighBound(digits.GetText(), itemHostType == HOSTTYPE_DATETIME, high) != 0;
}

// The flag test of CRuntimeFile::CoversCompositeKey over an item flag list:
// a component is known to hold a value when the list excludes NULL for it.
bool ExcludedByFlags(const void* flags, CRuntimeItem* component) {
    // An item that is not in the list counts as 1, so a component that no leaf has compared yet is
    // not taken to hold a value.
    return static_cast<const CItemFlagList*>(flags)->FlagOf(component) == 0;
}

}  // namespace

// ---- Value tests.

bool StripMaximumMarker(CHostValue& value) {
    const char16_t* wide = nullptr;
    const char* narrow = nullptr;
    int64_t length = 0;
    if (WideTextOf(value, &wide, &length)) {
        // One mark is removed per call: "ab" plus U+FFFF becomes "ab", and a text that is only the
        // mark becomes empty.
        if (length == 0 || wide[length - 1] != 0xFFFF) return false;
        CutText(value, length - 1);
        return true;
    }
    if (NarrowTextOf(value, &narrow, &length)) {
        if (length == 0 || uint8_t(narrow[length - 1]) != 0xFF) return false;
        CutText(value, length - 1);
        return true;
    }
    return false;
}

bool IsAlwaysTrueComparison(int32_t op, const CHostValue& value, CSqlConnection* connection) {
    const uint32_t type = value.GetTypeCode();
    if (type == HOSTTYPE_BOOLEAN) {
        bool truth = false;
        if (value.IsNull() || !BooleanOf(value, &truth)) return false;
        // Of the two boolean values true is the greater, so "<= true" and ">= false" hold for
        // both. A NULL or unreadable boolean is treated as constraining.
        return (op == FILTER_OP_LESS_EQUAL && truth) || (op == FILTER_OP_GREATER_EQUAL && !truth);
    }
    if (!IsTextLikeHostType(type)) return false;
    const bool nullLowest = !connection || connection->NullSortsLowest();
    // Where NULL sorts lowest, every row is at or past it, so ">=" constrains nothing; where it
    // sorts highest the same is true of "<=". Without a connection NULL is taken as lowest.
    if (value.IsNull()) return nullLowest ? op == FILTER_OP_GREATER_EQUAL : op == FILTER_OP_LESS_EQUAL;
    return IsAlwaysTrueExtreme(op, value);
}

int32_t IsTypeMinimumOrMaximum(const CHostValue& value) {
    const uint32_t type = value.GetTypeCode();
    // A NULL duration counts as the minimum, so it has to be caught before the general NULL test
    // answers 0.
    if (type == HOSTTYPE_DURATION && value.IsNull()) return 1;
    if (value.IsNull() || value.IsEmpty()) return 0;
    const uint8_t* storage = value.GetStorageBytes();
    auto load = [storage](auto zero) {
        decltype(zero) v;
        std::memcpy(&v, storage, sizeof v);
        return v;
    };
    auto answer = [](bool minimum, bool maximum) { return minimum ? 1 : maximum ? 2 : 0; };
    switch (type) {
    case HOSTTYPE_UINT8: { auto v = load(uint8_t()); return answer(v == 0, v == 0xFF); }
    case HOSTTYPE_UINT16: { auto v = load(uint16_t()); return answer(v == 0, v == 0xFFFF); }
    case HOSTTYPE_UINT32: { auto v = load(uint32_t()); return answer(v == 0, v == 0xFFFFFFFFu); }
    case HOSTTYPE_UINT64:
    case HOSTTYPE_UINT64_UNCHECKED: { auto v = load(uint64_t()); return answer(v == 0, v == ~uint64_t(0)); }
    case HOSTTYPE_INT8: { auto v = load(int8_t()); return answer(v == INT8_MIN, v == INT8_MAX); }
    case HOSTTYPE_INT16: { auto v = load(int16_t()); return answer(v == INT16_MIN, v == INT16_MAX); }
    case HOSTTYPE_INT32: { auto v = load(int32_t()); return answer(v == INT32_MIN, v == INT32_MAX); }
    case HOSTTYPE_INT64: { auto v = load(int64_t()); return answer(v == INT64_MIN, v == INT64_MAX); }
    // The comparisons are not equalities, so the infinities count as extremes too; NaN fails both
    // and answers 0.
    case HOSTTYPE_FLOAT: { auto v = load(float()); return answer(v <= -3.4028235e38f, v >= 3.4028235e38f); }
    case HOSTTYPE_DOUBLE: {
        auto v = load(double());
        return answer(v <= -1.7976931348623157e308, v >= 1.7976931348623157e308);
    }
    case HOSTTYPE_DATETIME: {
        // The host's date-time: the date as year x 65536 + month x 256 + day,
        // then the milliseconds. The maximum is 31 December 3000 or later.
        int32_t date = 0, milliseconds = 0;
        std::memcpy(&date, storage, sizeof date);
        std::memcpy(&milliseconds, storage + 4, sizeof milliseconds);
        // The year stands in the high bits, so later dates are larger numbers: 3000 x 65536 + 12 x
        // 256 + 31 = 196611103, and 1 January 3001 is past it.
        return answer(date == 0 && milliseconds == 0, date >= 3000 * 65536 + 12 * 256 + 31);
    }
    case HOSTTYPE_DURATION: {
        auto v = load(int64_t());
        return answer(v == 0, v >= 371085170734730270LL);
    }
    case HOSTTYPE_ANSI_CHAR: return answer(false, storage[0] == 0xFF);
    case HOSTTYPE_WIDE_CHAR: { auto v = load(uint16_t()); return answer(false, v == 0xFFFF); }
    case HOSTTYPE_ANSI_CSTRING:
    case HOSTTYPE_ANSI_STRING:
    case HOSTTYPE_ANSI_DATE_TEXT:
    case HOSTTYPE_ANSI_TIME_TEXT: {
        const char* text = nullptr;
        int64_t length = 0;
        // Only the last character is looked at, so a text with other characters before the mark
        // answers 2 as well; ClassifyPartialValue therefore sorts those out before it asks here.
        return answer(false, NarrowTextOf(value, &text, &length) && length > 0 && uint8_t(text[length - 1]) == 0xFF);
    }
    case HOSTTYPE_STRING:
    case HOSTTYPE_DATE_TEXT:
    case HOSTTYPE_TIME_TEXT:
    case HOSTTYPE_WIDE_CSTRING: {
        const char16_t* text = nullptr;
        int64_t length = 0;
        return answer(false, WideTextOf(value, &text, &length) && length > 0 && text[length - 1] == 0xFFFF);
    }
    default: return 0;
    }
}

int32_t CKeyNavigation::ClassifyPartialValue(CHostValue& value, bool* usable) const {
    *usable = true;
    const char16_t* wide = nullptr;
    const char* narrow = nullptr;
    int64_t length = 0;
    const bool isWide = WideTextOf(value, &wide, &length);
    const bool isNarrow = !isWide && NarrowTextOf(value, &narrow, &length);
    // "Sm" plus the mark loses the mark and stays usable as a prefix. The mark alone has length 1,
    // goes on to the extreme test below and comes back unusable, as does an INT32_MIN, which
    // answers kPartialMinimum.
    if ((isWide || isNarrow) && length > 1 &&
        (isWide ? wide[length - 1] == 0xFFFF : uint8_t(narrow[length - 1]) == 0xFF)) {
        // Characters before the mark: a usable prefix of the maximum.
        StripMaximumMarker(value);
        return kPartialMaximum;
    }
    const int32_t mark = IsTypeMinimumOrMaximum(value);
    if (mark) *usable = false;
    return mark == 1 ? kPartialMinimum : mark == 2 ? kPartialMaximum : kPartialUsable;
}

// ---- Trees.

CFilterCondition* CKeyNavigation::BuildCondition(CRuntimeFile* file, IItemDescription* key, int32_t op,
                                                 const CHostValue* value, int32_t mode) {
    // A null answer has several causes the caller cannot tell apart: nothing to build from, a
    // comparison that holds for all rows, or a failure further down.
    if (!file || !key) return nullptr;
    CRuntimeItem* item = file->FindItemForDescription(key);
    if (!item) return nullptr;
    // Every leaf of the tree compares in the order its item has in reads
    // along this key (RunsAgainstValues).
    m_orderKey = item;
    // The test is on the comparison as the item will make it.
    const int32_t valueOp = !item->IsCompositeKey() && RunsAgainstValues(item) ? MirrorOperator(op) : op;
    // Values from the record are read further down, so only a given search value is tested here.
    // For a descending item ">=" is tested as "<=", the comparison that its leaf will make.
    if (!(mode & (KEY_NAVIGATION_FROM_RECORD | KEY_NAVIGATION_IDENTIFY)) && value &&
        IsAlwaysTrueComparison(valueOp, *value, m_connection.Get())) {
        m_orderKey = nullptr;
        return nullptr;
    }
    bool composite = item->IsCompositeKey();
    if (mode & KEY_NAVIGATION_IDENTIFY) {
        // One comparison identifies the record only when the key is a simple unique item that
        // holds a value. Otherwise more items are needed, unless an equality can use another
        // simple unique item with a value. The after and before conditions may not switch items,
        // since they have to follow the key's order.
        if (!key->IsUniqueKey() || item->IsCompositeKey() || !item->HasValue()) {
            composite = true;
            CRuntimeItem* unique = op == FILTER_OP_EQUAL ? file->FindUniqueItemWithValue() : nullptr;
            if (unique && !unique->IsCompositeKey()) {
                item = unique;
                composite = false;
            }
        }
    }
    CFilterCondition* tree = composite ? BuildCompositeCondition(file, item, op, value, mode)
                                       : BuildSimpleCondition(file, item, op, value, mode);
    // The pointer is not counted, so it must not outlive the build; the early return above clears
    // it too.
    m_orderKey = nullptr;
    return tree;
}

// For a table item the answer depends on m_orderKey, which BuildCondition and Prepare set around
// their calls; without it a table item is taken as ascending.
bool CKeyNavigation::RunsAgainstValues(CRuntimeItem* item) const {
    // A query's items follow the directions of its own ORDER BY.
    if (item->IsQueryItem()) return CFilterCondition::AreOperandsSwapped(item);
    // As the cursor writes the ORDER BY of a table: a descending key turns
    // every term round, a descending component of a composite key its own
    // once more.
    bool against = m_orderKey && !m_orderKey->IsQueryItem() && m_orderKey->IsDescending(0);
    // Two descending directions cancel out: in a descending key a descending component runs with
    // its values, and an ascending one against them. An item that is not a component follows the
    // key's direction alone.
    if (m_orderKey && m_orderKey != item && m_orderKey->IsCompositeKey() && m_orderKey->HasComponent(item) &&
        item->IsDescending(0))
        against = !against;
    return against;
}

CFilterCondition* CKeyNavigation::BuildSimpleCondition(CRuntimeFile*, CRuntimeItem* item, int32_t op,
                                                       const CHostValue* value, int32_t mode) {
    std::vector<CRuntimeItem*> items{item};
    std::vector<CHostValue> values(1);
    if (mode & (KEY_NAVIGATION_FROM_RECORD | KEY_NAVIGATION_IDENTIFY)) {
        // Without a readable value in the record there is no condition at all, unlike composite
        // keys, where the component is compared with NULL.
        if (!item->GetValue(values[0], 0)) return nullptr;
    } else if (value) {
        values[0] = *value;
    }
    bool generic = (mode & KEY_NAVIGATION_GENERIC) != 0;
    if (mode & KEY_NAVIGATION_PARTIAL) {
        bool usable = true;
        const int32_t mark = ClassifyPartialValue(values[0], &usable);
        if (!usable && op != FILTER_OP_EQUAL) {
            // A bare mark constrains nothing.
            return nullptr;
        }
        // For "<=" on a date item the marked value gives way to an exclusive bound, the first
        // value after all that start with its digits. Elsewhere the prefix test does the work: a
        // text less than "Sm" plus the mark includes "Smith", so "<" becomes "<=" with the prefix
        // flag.
        if (op != FILTER_OP_EQUAL && mark == kPartialMaximum) {
            const uint32_t itemType = item->GetValueType();
            CHostValue high;
            if (op == FILTER_OP_LESS_EQUAL && IsItemTemporalHostType(itemType) &&
                PartialHighBoundFor(itemType, values[0], high)) {
                values[0] = high;
                op = FILTER_OP_LESS;
            } else {
                generic = true;
                if (op == FILTER_OP_LESS && IsPlainTextHostType(itemType)) op = FILTER_OP_LESS_EQUAL;
            }
        }
    } else {
        // A text ending with NUL was given in full: no prefix search.
        const char16_t* wide = nullptr;
        const char* narrow = nullptr;
        int64_t length = 0;
        if ((WideTextOf(values[0], &wide, &length) && length > 0 && wide[length - 1] == 0) ||
            (NarrowTextOf(values[0], &narrow, &length) && length > 0 && narrow[length - 1] == 0))
            generic = false;
    }
    const int32_t flags = (generic ? kFilterPrefix : 0) | (mode & (kKeyNavigationLowBound | kKeyNavigationHighBound));
    return BuildGenericLeaf(items, values, 0, op, flags);
}

CFilterCondition* CKeyNavigation::BuildGenericLeaf(const std::vector<CRuntimeItem*>& items,
                                                   const std::vector<CHostValue>& values, int32_t index, int32_t op,
                                                   int32_t flags) {
    CRuntimeItem* item = items[size_t(index)];
    const uint32_t hostType = item->GetValueType();
    // A number has no prefix form; its leaf drops the flag and compares exactly.
    const bool generic = (flags & kFilterPrefix) && (IsTextLikeHostType(hostType) || hostType == HOSTTYPE_DATETIME);
    const int32_t exact = flags & ~kFilterPrefix;
    if (!generic) return BuildComponentLeaf(items, values, index, index, op, exact, FILTER_OP_AND);
    // The comparison the item makes decides the form of the prefix test:
    // along a descending item "past" is "less", and the texts that start
    // with the value are already past the value itself.
    const int32_t o = RunsAgainstValues(item) ? MirrorOperator(op) : op;
    // The operator has been turned round already, so the leaves are told so with valueOrder;
    // otherwise a descending item would be turned twice. The operators other than "<=" and ">"
    // need one leaf, which keeps the prefix flag.
    if (o != FILTER_OP_LESS_EQUAL && o != FILTER_OP_GREATER)
        return BuildComponentLeaf(items, values, index, index, o, flags, FILTER_OP_AND, true);
    // "<=": before it or starting with it; ">": past it and not starting with it.
    const bool lessEqual = o == FILTER_OP_LESS_EQUAL;
    // "<= Sm" becomes x < Sm OR x starts with Sm, and "> Sm" becomes x > Sm AND x does not start
    // with Sm. Plain "> Sm" would let "Smith" through, which belongs to the searched group.
    const auto strict = CSharedRef<CFilterCondition>::Adopt(BuildComponentLeaf(
        items, values, index, index, lessEqual ? FILTER_OP_LESS : FILTER_OP_GREATER, exact, FILTER_OP_AND, true));
    const auto prefix = CSharedRef<CFilterCondition>::Adopt(
        strict ? BuildComponentLeaf(items, values, index, index, lessEqual ? FILTER_OP_EQUAL : FILTER_OP_DIFFERENT,
                                    flags, FILTER_OP_AND, true)
               : nullptr);
    return prefix ? strict->NewCombination(lessEqual ? FILTER_OP_OR : FILTER_OP_AND, strict.Get(), prefix.Get(), 0)
                  : nullptr;
}

CFilterCondition* CKeyNavigation::BuildComponentLeaf(const std::vector<CRuntimeItem*>& items,
                                                     const std::vector<CHostValue>& values, int32_t i, int32_t j,
                                                     int32_t op, int32_t flags, int32_t combineOp,
                                                     bool valueOrder) {
    CRuntimeItem* item = items[size_t(i)];
    int32_t o = valueOrder || !RunsAgainstValues(item) ? op : MirrorOperator(op);

    const uint32_t hostType = item->GetValueType();
    CHostValue value;
    // Fewer values than items is allowed: the missing one becomes an empty value of the item's
    // type. For date-time and ANSI date items it becomes NULL, and the test IS NULL whatever
    // operator was asked for.
    if (size_t(i) < values.size()) {
        value = values[size_t(i)];
    } else {
        value.SetType(hostType);
        if (hostType == HOSTTYPE_DATETIME || hostType == HOSTTYPE_ANSI_DATE_TEXT) {
            value.SetNullFlag();
            o = FILTER_OP_IS_NULL;
        }
    }

    const auto valueItem = CSharedRef<CItemValue>::Retain(
        gDriverModule ? gDriverModule->NewItemValue(m_errorContext.Get(), m_connection.Get())
                      : new (std::nothrow) CItemValue(m_errorContext.Get(), m_connection.Get()));
    if (!valueItem) return nullptr;
    int32_t stored = 0;
    if ((flags & kFilterPrefix) && IsItemTemporalHostType(hostType) && IsPlainTextHostType(value.GetTypeCode())) {
        // A partial date stays text: the writer turns it into a range.
        valueItem->InitAsValue(value.GetTypeCode(), 0);
        stored = valueItem->SetValue(value);
    } else {
        stored = item->InitItemValue(valueItem.Get(), 0) && valueItem->SetValue(value);
    }
    auto node = CSharedRef<CFilterCondition>::Adopt(stored ? NewConditionNode() : nullptr);
    if (node)
        node->InitComparison(o, item, valueItem.Get(), flags | (IsCompositeKeyOrder() ? kFilterCompositeOrder : 0));
    if (!node || i >= j) return node.Detach();

    // The operator passed on is the one received, not the turned one, because the next item
    // decides its own direction. Three components joined by AND nest to the right: c0 AND (c1 AND
    // c2).
    const auto rest = CSharedRef<CFilterCondition>::Adopt(
        BuildComponentLeaf(items, values, i + 1, j, op, flags, combineOp, valueOrder));
    return rest ? node->NewCombination(combineOp, node.Get(), rest.Get(), 0) : nullptr;
}

void CKeyNavigation::ValuesFromCurrentRecord(const std::vector<CRuntimeItem*>& items,
                                             std::vector<CHostValue>& values) const {
    values.clear();
    values.resize(items.size());
    // The values stay in step with the items by index, which the leaf builder relies on; an item
    // without a readable value gets a NULL of its type instead of being skipped.
    for (size_t k = 0; k < items.size(); ++k)
        if (!items[k]->GetValue(values[k], 0)) MakeNullValue(values[k], items[k]->GetValueType());
}

void CKeyNavigation::CollectIdentifyingItems(CRuntimeFile* file, CRuntimeItem* key,
                                             std::vector<CRuntimeItem*>& items) const {
    items.clear();
    // An item may appear in several keys; comparing pointers and names keeps it once, at its first
    // place. Composite items never enter the list, only their components.
    auto addOnce = [&items](CRuntimeItem* item) {
        if (!item || item->IsCompositeKey()) return;
        for (CRuntimeItem* present : items)
            if (present == item || CompareNoCaseHost(present->GetName(), item->GetName()) == 0) return;
        items.push_back(item);
    };
    // The key's own items come first, so that the lexicographic condition follows the key and uses
    // the rest only to tell equal keys apart.
    if (key && key->IsCompositeKey()) {
        for (int32_t c = 0; c < key->GetComponentCount(); ++c) addOnce(key->GetComponent(c));
    } else {
        addOnce(key);
    }
    // For key City and the items Name, City, Id (unique, with a value) and Phone, the list becomes
    // City, Name, Id; the walk stops at Id. With no such unique item every simple item of the file
    // is taken.
    for (int32_t k = 0; k < file->GetItemCount(); ++k) {
        CRuntimeItem* item = file->GetItem(k);
        if (!item) continue;
        const bool stop = item->IsUniqueKey() && item->HasValue();
        if (item->IsCompositeKey()) {
            if (stop)
                for (int32_t c = 0; c < item->GetComponentCount(); ++c) addOnce(item->GetComponent(c));
        } else {
            addOnce(item);
        }
        if (stop) break;
    }
    // Past the first unique item that holds a value nothing more is needed.
    for (size_t k = 0; k < items.size(); ++k)
        if (items[k]->IsUniqueKey() && !items[k]->IsNullOrEmpty()) {
            // A key of Id and City whose Id is unique by itself and holds a value ends up as Id
            // alone.
            items.resize(k + 1);
            break;
        }
}

void CKeyNavigation::SplitKeyValue(CRuntimeItem* key, const CHostValue& searchValue, int32_t mode,
                                   std::vector<CHostValue>& values, int32_t* marks) const {
    values.clear();
    *marks = 0;
    const void* address = nullptr;
    int64_t size = 0;
    if (searchValue.IsNull() || searchValue.IsEmpty() || searchValue.GetDataAddress(&address) != HOSTSTATUS_OK ||
        searchValue.GetDataSizeNoTerminator(&size) != HOSTSTATUS_OK || !address || size <= 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(address);
    int64_t offset = 0;
    // The walk ends with the bytes, so a short search value yields fewer values than the key has
    // components.
    for (int32_t c = 0; c < key->GetComponentCount() && offset < size; ++c) {
        CRuntimeItem* component = key->GetComponent(c);
        if (!component) break;
        const uint32_t hostType = component->GetValueType();
        int64_t width = ComponentWidth(component);
        const uint8_t* data = bytes + offset;
        int64_t available = size - offset;
        int64_t count = width < available ? width : available;
        // The first two bytes give the length; it is limited to the bytes present after them. The
        // step to the next component still uses the full width.
        if (component->IsLengthPrefixedBinary() && count >= 2) {
            uint16_t length = 0;
            std::memcpy(&length, data, sizeof length);
            data += 2;
            count = int64_t(length) < count - 2 ? int64_t(length) : count - 2;
        }
        // True for the component in which the search value ends. With widths 4 and 40 and 24 bytes
        // given, the second component starts at 4, has 20 bytes available and is partial. It is
        // also true when the bytes end exactly at the component's end.
        const bool partial = offset + width >= size;
        CHostValue value;
        value.SetType(hostType);
        if (IsWideTextHostType(hostType)) {
            std::u16string text;
            // Units are read low byte first, an odd last byte is ignored, and a NUL ends the text,
            // so filler after it does not count.
            for (int64_t k = 0; k + 1 < count; k += 2) {
                char16_t unit = char16_t(data[k] | (data[k + 1] << 8));
                if (!unit) break;
                text.push_back(unit);
            }
            value.SetFromWide(text.data(), int64_t(text.size() * sizeof(char16_t)));
        } else if (IsNarrowTextHostType(hostType)) {
            int64_t n = 0;
            while (n < count && data[n]) ++n;
            value.SetFromAnsi(reinterpret_cast<const char*>(data), n);
        } else if (hostType == HOSTTYPE_NUMERIC) {
            // The component's bytes are its row slot: read them as the item reads its slot.
            CItemValue reader(nullptr, m_connection.Get());
            // The slot starts as zeros, so a value with fewer bytes than the slot leaves the rest
            // zero; the copy is bounded by both lengths.
            std::vector<uint8_t> slot(size_t(component->GetElementSize() > 0 ? component->GetElementSize() : 0), 0);
            std::memcpy(slot.data(), data, size_t(count < int64_t(slot.size()) ? count : int64_t(slot.size())));
            reader.InitOnCallerBuffer(slot.data(), int64_t(slot.size()));
            reader.SetDescriptions(component->GetDescription(), component->GetServerDescription());
            if (!reader.GetValue(value)) MakeNullValue(value, hostType);
        } else {
            value.SetData(data, count);
        }

        bool keep = true;
        if (partial) {
            // One-byte numbers are left out because 0 and 0xFF are ordinary values there and not
            // marks.
            if ((mode & (KEY_NAVIGATION_PARTIAL | KEY_NAVIGATION_GENERIC)) && hostType != HOSTTYPE_UINT8 &&
                hostType != HOSTTYPE_INT8) {
                const int64_t rest = available;
                const uint8_t* restBytes = bytes + offset;
                if (IsWideTextHostType(hostType) && rest == 2) {
                    const uint16_t unit = uint16_t(restBytes[0] | (restBytes[1] << 8));
                    if (unit == 0) *marks |= kPartialMinimum;
                    if (unit == 0xFFFF) *marks |= kPartialMaximum;
                } else if (rest == 1 && restBytes[0] == 0) {
                    *marks |= kPartialMinimum;
                } else if (restBytes[0] == 0xFF) {
                    *marks |= kPartialMaximum;
                }
            }
            // A number cut short has no value; texts, dates, bytes and
            // booleans are read as far as they go.
            if (available < width && !IsTextLikeHostType(hostType) && hostType != HOSTTYPE_BOOLEAN &&
                !(hostType == HOSTTYPE_NUMERIC && width <= 18) && hostType != HOSTTYPE_BINARY) {
                keep = false;
                // Its mark went with it: the components kept are constrained as given.
                *marks = 0;
            }
        }
        if (keep) values.push_back(std::move(value));
        // Components sit at fixed widths, whatever length their content has. A width of 0 uses up
        // the remaining bytes, so the loop ends.
        offset += width > 0 ? width : available;
    }
}

CFilterCondition* CKeyNavigation::BuildCompositeCondition(CRuntimeFile* file, CRuntimeItem* key, int32_t op,
                                                          const CHostValue* value, int32_t mode) {
    std::vector<CRuntimeItem*> items;
    std::vector<CHostValue> values;
    int32_t marks = 0;
    // The key's own components are enough outside identify mode, and also in it when the composite
    // key is unique and holds a value. Otherwise the items may come from elsewhere, and their
    // values come from the record.
    if (!(mode & KEY_NAVIGATION_IDENTIFY) || (key->IsCompositeKey() && key->IsUniqueKey() && key->HasValue())) {
        for (int32_t c = 0; c < key->GetComponentCount(); ++c)
            if (CRuntimeItem* component = key->GetComponent(c)) items.push_back(component);
        if (mode & KEY_NAVIGATION_FROM_RECORD)
            ValuesFromCurrentRecord(items, values);
        else if (value)
            SplitKeyValue(key, *value, mode, values, &marks);
    } else {
        // An equality needs only what identifies the record, so a unique item is enough. An
        // ordered condition must keep the key's items in front and goes through
        // CollectIdentifyingItems.
        CRuntimeItem* unique = op == FILTER_OP_EQUAL ? file->FindUniqueItemWithValue() : nullptr;
        if (unique && unique->IsCompositeKey()) {
            for (int32_t c = 0; c < unique->GetComponentCount(); ++c)
                if (CRuntimeItem* component = unique->GetComponent(c)) items.push_back(component);
        } else if (unique) {
            items.push_back(unique);
        } else {
            CollectIdentifyingItems(file, key, items);
        }
        ValuesFromCurrentRecord(items, values);
    }
    if (items.empty()) return nullptr;

    CFilterCondition* tree = nullptr;
    switch (op) {
    case FILTER_OP_EQUAL: tree = BuildCompositeEquality(file, items, values, mode); break;
    case FILTER_OP_GREATER:
    case FILTER_OP_LESS:
    case FILTER_OP_GREATER_EQUAL:
    case FILTER_OP_LESS_EQUAL:
        if (mode & KEY_NAVIGATION_IDENTIFY) {
            const size_t n = (mode & KEY_NAVIGATION_GENERIC) ? values.size() : items.size();
            const int32_t flags = (mode & KEY_NAVIGATION_GENERIC) ? kFilterPrefix : 0;
            CItemFlagList list;
            if (n > 0 && n <= items.size())
                tree = BuildCompositeRecursive(file, items, values, 0, int32_t(n), op, flags, &list);
        } else {
            tree = BuildCompositeRange(file, items, values, op, mode, marks);
        }
        break;
    default: break;
    }
    return tree;
}

CFilterCondition* CKeyNavigation::BuildCompositeEquality(CRuntimeFile*, const std::vector<CRuntimeItem*>& items,
                                                         const std::vector<CHostValue>& values, int32_t mode) {
    // In partial or generic mode the components without a given value are left unconstrained; in
    // the other modes all components are compared, the missing ones with an empty value or NULL.
    size_t n = (mode & (KEY_NAVIGATION_PARTIAL | KEY_NAVIGATION_GENERIC)) ? values.size() : items.size();
    if (n > items.size()) n = items.size();
    if (n == 0) return nullptr;
    const bool generic = (mode & KEY_NAVIGATION_GENERIC) != 0;
    const int32_t bounds = mode & (kKeyNavigationLowBound | kKeyNavigationHighBound);
    if (!(mode & KEY_NAVIGATION_IDENTIFY)) {
        for (size_t k = 0; k < n; ++k) {
            CRuntimeItem* item = items[k];
            // A unique item counts only with a real value, since several rows may hold NULL or an
            // empty value there.
            const bool given = k < values.size() && !values[k].IsNull() && !item->IsValueNullOrEmpty(values[k]);
            // A single component that identifies the row makes the others superfluous. The last
            // one in generic mode does not qualify, because a prefix can match several rows.
            if ((item->IsIdentifyingKey() || (item->IsUniqueKey() && given)) && !(generic && k == n - 1))
                return BuildComponentLeaf(items, values, int32_t(k), int32_t(k), FILTER_OP_EQUAL, bounds, FILTER_OP_AND);
        }
    }
    if (!generic) return BuildComponentLeaf(items, values, 0, int32_t(n - 1), FILTER_OP_EQUAL, bounds, FILTER_OP_AND);
    // Only the last component is compared by prefix. With three values the tree is (c0 = v0 AND c1
    // = v1) AND c2 starts with v2.
    auto last = CSharedRef<CFilterCondition>::Adopt(BuildComponentLeaf(
        items, values, int32_t(n - 1), int32_t(n - 1), FILTER_OP_EQUAL, bounds | kFilterPrefix, FILTER_OP_AND));
    if (!last || n == 1) return last.Detach();
    const auto first = CSharedRef<CFilterCondition>::Adopt(
        BuildComponentLeaf(items, values, 0, int32_t(n - 2), FILTER_OP_EQUAL, bounds, FILTER_OP_AND));
    return first ? first->NewCombination(FILTER_OP_AND, first.Get(), last.Get(), 0) : nullptr;
}

CFilterCondition* CKeyNavigation::BuildCompositeRange(CRuntimeFile* file, const std::vector<CRuntimeItem*>& items,
                                                      std::vector<CHostValue>& values, int32_t op, int32_t mode,
                                                      int32_t marks) {
    size_t n = values.size();
    // For the values 5 and a minimum mark, ">=" comes down to c0 >= 5: every row with c0 = 5 is at
    // or past the minimum of the next component. A maximum mark does the same for "<=".
    if ((mode & KEY_NAVIGATION_PARTIAL) && n >= 1) {
        // The marked component and the ones after it do not constrain.
        if ((op == FILTER_OP_GREATER_EQUAL && (marks & kPartialMinimum)) ||
            (op == FILTER_OP_LESS_EQUAL && (marks & kPartialMaximum)))
            --n;
    }
    if (n > items.size()) n = items.size();
    if (n == 0) return nullptr;
    const int32_t flags = ((mode & KEY_NAVIGATION_GENERIC) ? kFilterPrefix : 0) |
                          (mode & (kKeyNavigationLowBound | kKeyNavigationHighBound));
    CItemFlagList list;
    return BuildCompositeRecursive(file, items, values, 0, int32_t(n), op, flags, &list);
}

// For two ascending components and the values 1 and 2, ">" gives a > 1 OR (a = 1 AND b > 2); ">="
// differs only in the last leaf, b >= 2. Each level handles component d and leaves the rest to the
// next; a failure at a deeper level makes the whole tree null. The caller must ensure 0 <= d < n
// and n no larger than the item count.
CFilterCondition* CKeyNavigation::BuildCompositeRecursive(CRuntimeFile* file, const std::vector<CRuntimeItem*>& items,
                                                          std::vector<CHostValue>& values, int32_t d, int32_t n,
                                                          int32_t op, int32_t flags, CItemFlagList* itemFlags) {
    if (size_t(d) >= values.size()) {
        // A component without a value: the comparison of the empty value.
        values.resize(size_t(d) + 1);
        values[size_t(d)].SetType(items[size_t(d)]->GetValueType());
    }
    if (d == n - 1) {
        int32_t leafFlags = flags;
        // A last text value such as "Sm" plus the maximum mark loses the mark here, and the prefix
        // form of "<=" then takes in all texts that start with "Sm".
        if (!(leafFlags & kFilterPrefix) && op == FILTER_OP_LESS_EQUAL && StripMaximumMarker(values[size_t(d)]))
            leafFlags |= kFilterPrefix;
        return BuildGenericLeaf(items, values, d, op, leafFlags);
    }
    const int32_t exact = flags & ~kFilterPrefix;
    // Before the last component equality is handled by the other branch, so the strict operator is
    // used; keeping ">=" here would let in rows with an equal first component and a smaller second
    // one.
    const int32_t strictOp = op == FILTER_OP_LESS_EQUAL    ? FILTER_OP_LESS
                             : op == FILTER_OP_GREATER_EQUAL ? FILTER_OP_GREATER
                                                             : op;
    CRuntimeItem* item = items[size_t(d)];
    auto strict =
        CSharedRef<CFilterCondition>::Adopt(BuildComponentLeaf(items, values, d, d, strictOp, exact, FILTER_OP_AND));
    if (!strict) return nullptr;
    const bool tracked = m_fileHasCompositeKeys && file && itemFlags;
    if (tracked) {
        // The strict leaf's flag is entered before the coverage test, which counts an item only
        // when NULL is excluded for it.
        itemFlags->MergeItem(kItemFlagRuleAnd, item, strict->ItemFlag(item));
        // When the file reports that the items up to d cover a composite key, rows equal in all of
        // them need no further telling apart, so the strict leaf ends the tree. For ">=" and "<="
        // the equal row itself must stay included, so the branch with the equality is still built.
        if ((op == FILTER_OP_GREATER || op == FILTER_OP_LESS) &&
            file->CoversCompositeKey(items.data(), d + 1, ExcludedByFlags, itemFlags))
            return strict.Detach();
    }
    const auto equal = CSharedRef<CFilterCondition>::Adopt(
        BuildComponentLeaf(items, values, d, d, FILTER_OP_EQUAL, exact, FILTER_OP_AND));
    // Both branches can now supply rows, so the item stays excluded only if both leaves exclude
    // NULL: 0 from the strict leaf and 1 from the equality give 1. The next level's coverage test
    // reads this result.
    if (equal && tracked) itemFlags->MergeItem(kItemFlagRuleOr, item, equal->ItemFlag(item));
    const auto rest = CSharedRef<CFilterCondition>::Adopt(
        equal ? BuildCompositeRecursive(file, items, values, d + 1, n, op, flags, itemFlags) : nullptr);
    // The rest counts only among rows equal in component d; without this AND, rows on the wrong
    // side in d could pass on a later component.
    const auto both = CSharedRef<CFilterCondition>::Adopt(
        rest ? strict->NewCombination(FILTER_OP_AND, equal.Get(), rest.Get(), 0) : nullptr);
    return both ? strict->NewCombination(FILTER_OP_OR, strict.Get(), both.Get(), 0) : nullptr;
}
