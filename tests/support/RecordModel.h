// A model of a data file for randomized tests of the record functions: the
// rows kept sorted in memory along each key as the server orders them (NULL
// lowest, the identifying column completing every key, descending keys read
// the other way round), with the host's view of the file beside them: the
// current record and the record as read, one cursor per key with its place,
// out-of-range state and last search, the filter, and saved positions. A
// file opened as a query shows the rows a visibility rule admits under a
// parameter (the query's WHERE); the columns that rule reads may be hidden
// from the file, and a run of the query with a new parameter changes which
// rows it shows.
//
// The pieces stand apart so that other kinds of files can use them:
// - TableModel: rows, keys and their order, searches and ranges on them;
// - Step and StepGenerator: the operations a host program sends, drawn
//   from a seeded generator that looks at the model's state;
// - IRecordDriver: what runs a step on the system under test and reports
//   what it saw (Observed);
// - ModelRunner: applies each step to the model and the driver and says how
//   they differ;
// - RunCase, ShrinkCase and ReportCase: one seeded case run from fresh, cut
//   down to the shortest sequence (and the fewest rows) that still fails,
//   and printed with its seed;
// - SeedsFromEnvironment: the fixed seeds of CI, or more from a variable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tk::test::model {

// ---- Values, rows and keys.

// NULL, a number or a text.
using Value = std::variant<std::monostate, int64_t, std::string>;

inline bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }
inline Value Null() { return Value{}; }
inline Value Number(int64_t n) { return Value{n}; }
inline Value Text(std::string s) { return Value{std::move(s)}; }

inline std::string Show(const Value& v) {
    if (IsNull(v)) return "NULL";
    if (const int64_t* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
    return "'" + std::get<std::string>(v) + "'";
}

// NULL sorts lowest; texts compare by their bytes (the tests keep to
// characters that the server's collation orders the same way).
inline int CompareValues(const Value& a, const Value& b) {
    if (IsNull(a) || IsNull(b)) return IsNull(a) == IsNull(b) ? 0 : IsNull(a) ? -1 : 1;
    if (const int64_t* x = std::get_if<int64_t>(&a)) {
        const int64_t y = std::get<int64_t>(b);
        return *x < y ? -1 : *x > y ? 1 : 0;
    }
    const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The empty value of the host: 0, or the empty text.
inline bool IsEmptyValue(const Value& v) {
    if (const int64_t* n = std::get_if<int64_t>(&v)) return *n == 0;
    const std::string* text = std::get_if<std::string>(&v);
    return text && text->empty();
}

inline bool StartsWith(const Value& cell, const Value& prefix) {
    const std::string* text = std::get_if<std::string>(&cell);
    const std::string* start = std::get_if<std::string>(&prefix);
    return text && start && text->compare(0, start->size(), *start) == 0;
}

enum class ColumnKind { Number, Text, Memo };

struct Column {
    std::string name;
    ColumnKind kind;
    // A hidden column is not part of the file the host reads: it is not
    // compared, nor written through the file. Its rows hold numbers from 1
    // to `hiddenLimit`; a row added through the file gets 1 (the table's
    // default).
    bool hidden = false;
    int64_t hiddenLimit = 0;
};

// A key the host reads along: one column, or the components of a composite
// key in order. A descending key turns its whole order round; a component
// of a composite key may run the other way on its own (`reversedParts`).
struct Key {
    std::string name;
    std::vector<int> parts;
    bool descending = false;
    std::vector<bool> reversedParts;

    // -1 when the part's values run against the key's order.
    int PartSense(size_t part) const {
        const bool reversed = part < reversedParts.size() && reversedParts[part];
        return descending != reversed ? -1 : 1;
    }
    int Sense() const { return descending ? -1 : 1; }
};

struct Schema {
    std::vector<Column> columns;
    std::vector<Key> keys;
    int identity = 0;  // the column that identifies a row (never NULL)

    std::string Describe() const {
        std::string out;
        for (const Key& key : keys) {
            out += out.empty() ? "" : ", ";
            out += key.name + "(";
            for (size_t p = 0; p < key.parts.size(); ++p)
                out += (p ? "," : "") + columns[size_t(key.parts[p])].name +
                       (p < key.reversedParts.size() && key.reversedParts[p] ? " reversed" : "");
            out += key.descending ? ") desc" : ")";
        }
        return out;
    }
};

using Row = std::vector<Value>;

inline std::string ShowRow(const Row& row) {
    std::string out = "(";
    for (size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + Show(row[i]);
    return out + ")";
}

// A value sought or bounding along a key: the components given, in order
// (fewer than the key's parts for a partial value), and whether the last
// text component matches by prefix.
struct KeyValue {
    std::vector<Value> parts;
    bool generic = false;

    std::string Describe() const {
        std::string out = "[";
        for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + Show(parts[i]);
        return out + (generic ? "*]" : "]");
    }
};

// A range along a key, its ends given in the key's order (for a descending
// key the first end holds the greater value); a missing end is open.
struct Range {
    std::optional<KeyValue> first;
    bool firstInclusive = true;
    std::optional<KeyValue> second;
    bool secondInclusive = true;

    std::string Describe() const {
        return std::string(first ? (firstInclusive ? "[" : "(") + first->Describe() : "(-") + " .. " +
               (second ? second->Describe() + (secondInclusive ? "]" : ")") : "-)");
    }
};

class TableModel {
public:
    explicit TableModel(Schema schema) : mSchema(std::move(schema)) {}

    const Schema& GetSchema() const { return mSchema; }
    const Key& KeyAt(int key) const { return mSchema.keys[size_t(key)]; }
    int64_t IdOf(const Row& row) const { return std::get<int64_t>(row[size_t(mSchema.identity)]); }

    std::map<int64_t, Row>& Rows() { return mRows; }
    const std::map<int64_t, Row>& Rows() const { return mRows; }
    const Row* Find(int64_t id) const {
        auto at = mRows.find(id);
        return at == mRows.end() ? nullptr : &at->second;
    }

    // <0 when a comes before b along the key, 0 for the same place.
    int CompareRows(int key, const Row& a, const Row& b) const {
        const Key& k = KeyAt(key);
        for (size_t p = 0; p < k.parts.size(); ++p)
            if (const int c = CompareValues(a[size_t(k.parts[p])], b[size_t(k.parts[p])])) return c * k.PartSense(p);
        return CompareValues(a[size_t(mSchema.identity)], b[size_t(mSchema.identity)]) * k.Sense();
    }
    // <0 when the row comes before the value along the key, 0 when it
    // matches it (the components given; a generic last text by prefix).
    // How a NULL cell compares with an empty value (0, or the empty text):
    // as NULL does (lowest), or as the empty value's equal where the value
    // starts a range along an ascending part, or in any part of a range that
    // holds one value.
    enum EmptyRule { kNullLowest, kEmptyStartsRange, kEmptyEquals };
    int CompareToValue(int key, const Row& row, const KeyValue& value, EmptyRule rule = kNullLowest) const {
        const Key& k = KeyAt(key);
        for (size_t i = 0; i < value.parts.size() && i < k.parts.size(); ++i) {
            const Value& cell = row[size_t(k.parts[i])];
            const bool last = i + 1 == value.parts.size();
            if (last && value.generic && std::holds_alternative<std::string>(value.parts[i]) &&
                StartsWith(cell, value.parts[i]))
                continue;
            if (IsNull(cell) && IsEmptyValue(value.parts[i]) &&
                (rule == kEmptyEquals || (rule == kEmptyStartsRange && k.PartSense(i) > 0)))
                continue;
            if (const int c = CompareValues(cell, value.parts[i])) return c * k.PartSense(i);
        }
        return 0;
    }
    bool InRange(int key, const Row& row, const Range& range) const {
        // Equal ends that both hold their value: the rows equal to it.
        if (range.first && range.second && range.firstInclusive && range.secondInclusive &&
            range.first->parts == range.second->parts)
            return CompareToValue(key, row, *range.first, kEmptyEquals) == 0;
        if (range.first) {
            const int c = CompareToValue(key, row, *range.first, kEmptyStartsRange);
            if (c < 0 || (c == 0 && !range.firstInclusive)) return false;
        }
        if (range.second) {
            const int c = CompareToValue(key, row, *range.second);
            if (c > 0 || (c == 0 && !range.secondInclusive)) return false;
        }
        return true;
    }
    // The rows along the key (within the range when one is given).
    std::vector<Row> Along(int key, const Range* range) const {
        std::vector<Row> out;
        for (const auto& [id, row] : mRows)
            if (!range || InRange(key, row, *range)) out.push_back(row);
        std::sort(out.begin(), out.end(), [&](const Row& a, const Row& b) { return CompareRows(key, a, b) < 0; });
        return out;
    }

private:
    Schema mSchema;
    std::map<int64_t, Row> mRows;
};

// ---- Steps.

enum READ { kFirst = 0, kLast = 1, kNext = 2, kPrevious = 3 };

inline const char* KindName(int kind) {
    switch (kind) {
    case kFirst: return "first";
    case kLast: return "last";
    case kNext: return "next";
    default: return "previous";
    }
}

enum class Op { Read, Move, Search, Add, Modify, Delete, Save, Restore, Free, Count, Switch, SetFilter, FilterOff,
                FilterOn, Reread, PerMille, SetPerMille, Rerun };

struct Step {
    Op op = Op::Read;
    int key = 0;                                  // the key read, searched, switched to or filtered
    int kind = kFirst;                            // Read, Move
    int64_t count = 1;                            // Move; SetPerMille: the per mille; Rerun: the parameter
    bool flag = false;                            // Search: exact; Restore: keep; Count: under the filter
    bool forward = true;                          // Search
    KeyValue value;                               // Search
    Range range;                                  // SetFilter
    Row row;                                      // Add: every column
    std::vector<std::pair<int, Value>> changes;   // Modify: columns set (none: nothing changed)
    int slot = 0;                                 // Save, Restore, Free
    uint32_t readFlags = 0;                       // Read, Move, Search, SetPerMille

    std::string Describe(const Schema& schema) const {
        const std::string key = schema.keys.empty() ? "" : schema.keys[size_t(this->key)].name;
        std::ostringstream out;
        switch (op) {
        case Op::Read: out << "read " << KindName(kind) << " " << key; break;
        case Op::Move: out << "move " << KindName(kind) << " " << key << " by " << count; break;
        case Op::Search:
            out << "search " << key << " " << value.Describe() << (flag ? " exact" : " generic")
                << (forward ? "" : " backward");
            break;
        case Op::Add: out << "add " << ShowRow(row); break;
        case Op::Modify:
            out << "modify";
            for (const auto& [column, v] : changes) out << " " << schema.columns[size_t(column)].name << "=" << Show(v);
            if (changes.empty()) out << " (nothing changed)";
            break;
        case Op::Delete: out << "delete"; break;
        case Op::Save: out << "save position " << slot; break;
        case Op::Restore: out << "restore position " << slot << (flag ? " kept" : ""); break;
        case Op::Free: out << "free position " << slot; break;
        case Op::Count: out << (flag ? "count under the filter" : "count all"); break;
        case Op::Switch: out << "switch to " << key; break;
        case Op::SetFilter: out << "filter " << key << " " << range.Describe(); break;
        case Op::FilterOff: out << "filter off " << key; break;
        case Op::FilterOn: out << "filter on " << key; break;
        case Op::Reread: out << "reread"; break;
        case Op::PerMille: out << "per mille " << key; break;
        case Op::SetPerMille: out << "set per mille " << key << " " << count; break;
        case Op::Rerun: out << "run again with " << count; break;
        }
        if (readFlags) out << " flags 0x" << std::hex << readFlags;
        return out.str();
    }
};

// What the system under test answered and showed after a step.
struct Observed {
    int32_t result = 0;
    std::optional<Row> record;  // the current record (none: the file has none)
    int32_t outOfRange = -1;    // of the step's key; -1 when not asked
    int32_t found = -1;
    int64_t count = -1;         // Count; PerMille: the per mille
    int32_t deleted = -1;       // the current record is marked deleted; -1 when not asked
    int32_t level = -1;         // report level after a failure
    std::string error;          // the error text, for messages
};

class IRecordDriver {
public:
    virtual ~IRecordDriver() = default;
    virtual Observed Run(const Step& step) = 0;
};

// ---- The host's view of the file, kept beside the rows.

struct CursorModel {
    bool placed = false;  // the model knows the record it stands on
    Row place;            // that record, as it was reached or written since
    // The record's identifier as written since: a write that moves the
    // record along the key leaves `place` where it was (reads go on from
    // there), and its place now is the record's under this identifier.
    int64_t id = 0;
    // The record was deleted since: another record added under its
    // identifier is not the cursor's (writing the record again is).
    bool gone = false;
    bool outOfRange = true;
    std::optional<KeyValue> search;  // replayed for the found state
};

struct FilterModel {
    int key = -1;
    Range range;
    bool active = false;
};

struct SavedModel {
    int key = 0;
    Row place;
    std::optional<KeyValue> search;
};

// Which rows a query shows under its parameter.
using Visibility = std::function<bool(const Row&, int64_t parameter)>;

class ModelRunner {
public:
    ModelRunner(Schema schema, const std::vector<Row>& rows) : mTable(std::move(schema)) {
        for (const Row& row : rows) mTable.Rows()[mTable.IdOf(row)] = row;
        mCursors.resize(mTable.GetSchema().keys.size());
    }
    // The file is a query: it shows the rows `visible` admits under the
    // parameter; the others stay in the table.
    void SetVisibility(Visibility visible, int64_t parameter) {
        mAll = mTable.Rows();
        mVisible = std::move(visible);
        mParameter = parameter;
        ShowVisibleRows();
    }
    int64_t Parameter() const { return mParameter; }

    const TableModel& Table() const { return mTable; }
    const std::vector<CursorModel>& Cursors() const { return mCursors; }
    int CurrentKey() const { return mCurrentKey; }
    bool HasRecord() const { return mHasRecord; }
    const Row& Current() const { return mCurrent; }
    const Row& AsRead() const { return mAsRead; }
    bool IsDeleted() const { return mDeleted; }
    const FilterModel& Filter() const { return mFilter; }
    const std::map<int, SavedModel>& Saved() const { return mSaved; }
    // The host has not changed the current record since it was read.
    bool Settled() const { return mHasAsRead && mCurrent == mAsRead; }
    // The row of the file (within the key's filter) that the key's cursor
    // stands on as it is now: its place in `rows`, or -1.
    int64_t PlaceNow(int key, const std::vector<Row>& rows) const {
        const CursorModel& cursor = mCursors[size_t(key)];
        if (!cursor.placed || cursor.outOfRange || cursor.gone) return -1;
        for (size_t i = 0; i < rows.size(); ++i)
            if (mTable.IdOf(rows[i]) == cursor.id) return int64_t(i);
        return -1;
    }

    // Whether the step means something in this state (a shrunk sequence
    // may hold steps whose setting was removed; they are passed over).
    bool CanRun(const Step& step) const {
        const size_t keys = mCursors.size();
        const bool keyed = step.op == Op::Read || step.op == Op::Move || step.op == Op::Search ||
                           step.op == Op::Switch || step.op == Op::SetFilter || step.op == Op::FilterOff ||
                           step.op == Op::FilterOn || step.op == Op::PerMille || step.op == Op::SetPerMille;
        if (keyed && (step.key < 0 || size_t(step.key) >= keys)) return false;
        switch (step.op) {
        case Op::Read:
        case Op::Move:
            return step.kind == kFirst || step.kind == kLast || mCursors[size_t(step.key)].placed;
        case Op::Modify:
        case Op::Delete:
        case Op::Reread: return mHasRecord;
        case Op::Save: {
            // On the record the file stands on, as read or written since.
            if (!Settled() || mCurrentKey < 0) return false;
            const CursorModel& cursor = mCursors[size_t(mCurrentKey)];
            return cursor.placed && mTable.IdOf(cursor.place) == mTable.IdOf(mAsRead);
        }
        case Op::Switch: return Settled();
        case Op::PerMille: return PlaceNow(step.key, mTable.Along(step.key, FilterOf(step.key))) >= 0;
        case Op::SetPerMille: return mCursors[size_t(step.key)].placed;
        case Op::Rerun: return bool(mVisible);
        default: return true;
        }
    }

    // Runs the step on the driver and the model; "" when they agree, else
    // what differs.
    std::string Apply(const Step& step, IRecordDriver& driver) {
        if (!CanRun(step)) return "";
        // A position is saved along the key the file is read along.
        Step actual = step;
        if (step.op == Op::Save) actual.key = mCurrentKey;
        const Observed seen = driver.Run(actual);
        mDiff.clear();
        switch (step.op) {
        case Op::Read: ExpectMove(step, seen, step.kind, 1); break;
        case Op::Move: ExpectMove(step, seen, step.kind, step.count); break;
        case Op::Search: ExpectSearch(step, seen); break;
        case Op::Add: ExpectAdd(step, seen); break;
        case Op::Modify: ExpectModify(step, seen); break;
        case Op::Delete: ExpectDelete(seen); break;
        case Op::Save:
            // The position stands on the record as read (the cursor's place
            // may hold the values the record had before a write).
            Expect("result", seen.result, 1);
            mSaved[step.slot] = SavedModel{mCurrentKey, mAsRead, mCursors[size_t(mCurrentKey)].search};
            break;
        case Op::Restore: ExpectRestore(step, seen); break;
        case Op::Free:
            Expect("result", seen.result, 1);
            mSaved.erase(step.slot);
            break;
        case Op::Count: ExpectCount(step, seen); break;
        case Op::Switch: ExpectSwitch(step, seen); break;
        case Op::SetFilter:
            Expect("result", seen.result, 1);
            mFilter = FilterModel{step.key, step.range, true};
            mCurrentKey = step.key;
            break;
        case Op::FilterOff:
            Expect("result", seen.result, 1);
            if (mFilter.key == step.key) mFilter.active = false;
            break;
        case Op::FilterOn:
            // The filter set last comes back, along whichever key it was set.
            Expect("result", seen.result, 1);
            if (mFilter.key >= 0) mFilter.active = true;
            break;
        case Op::Reread: ExpectReread(seen); break;
        case Op::PerMille: ExpectPerMille(step, seen); break;
        case Op::SetPerMille: ExpectSetPerMille(step, seen); break;
        case Op::Rerun: ExpectRerun(step, seen); break;
        }
        ExpectRecord(seen);
        if (!mDiff.empty() && !seen.error.empty()) mDiff += " [error: " + seen.error + "]";
        return mDiff;
    }

private:
    const Range* FilterOf(int key) const { return mFilter.active && mFilter.key == key ? &mFilter.range : nullptr; }
    bool Matches(int key, const std::optional<KeyValue>& search, const Row& row) const {
        return !search || mTable.CompareToValue(key, row, *search) == 0;
    }
    void Expect(const char* what, int64_t seen, int64_t expected) {
        if (seen == expected) return;
        mDiff += (mDiff.empty() ? "" : "; ") + std::string(what) + " " + std::to_string(seen) + ", expected " +
                 std::to_string(expected);
    }
    void ExpectStates(const Observed& seen, const CursorModel& cursor, int key) {
        if (seen.outOfRange >= 0) Expect("out of range", seen.outOfRange, cursor.outOfRange ? 1 : 0);
        if (seen.found >= 0)
            Expect("found", seen.found, !cursor.outOfRange && Matches(key, cursor.search, mCurrent) ? 1 : 0);
    }
    // The row as the file shows it: hidden columns NULL.
    Row Shown(const Row& row) const {
        Row shown = row;
        for (size_t c = 0; c < shown.size() && c < mTable.GetSchema().columns.size(); ++c)
            if (mTable.GetSchema().columns[c].hidden) shown[c] = Null();
        return shown;
    }
    void ExpectRecord(const Observed& seen) {
        if (!mHasRecord) return;
        if (!seen.record) {
            mDiff += (mDiff.empty() ? "" : "; ") + std::string("no current record, expected ") +
                     ShowRow(Shown(mCurrent));
        } else if (Shown(*seen.record) != Shown(mCurrent)) {
            mDiff += (mDiff.empty() ? "" : "; ") + std::string("record ") + ShowRow(Shown(*seen.record)) +
                     ", expected " + ShowRow(Shown(mCurrent));
        }
        if (seen.deleted >= 0) Expect("deleted", seen.deleted, mDeleted ? 1 : 0);
    }
    // The record reached by a read or a move becomes the current record.
    void Reach(int key, const Row& row) {
        CursorModel& cursor = mCursors[size_t(key)];
        cursor.placed = true;
        cursor.place = row;
        cursor.id = mTable.IdOf(row);
        cursor.gone = false;
        cursor.outOfRange = false;
        mHasRecord = mHasAsRead = true;
        mCurrent = mAsRead = row;
        mDeleted = false;
    }

    void ExpectMove(const Step& step, const Observed& seen, int kind, int64_t count) {
        const int key = step.key;
        CursorModel& cursor = mCursors[size_t(key)];
        const std::vector<Row> rows = mTable.Along(key, FilterOf(key));
        int64_t target = -1;
        const int64_t n = int64_t(rows.size());
        if (kind == kFirst) {
            target = count - 1;
        } else if (kind == kLast) {
            target = n - count;
        } else {
            // From the cursor's place: the first row after it (or the last
            // before it), then on by the rest of the count.
            int64_t after = 0;
            while (after < n && mTable.CompareRows(key, rows[size_t(after)], cursor.place) <= 0) ++after;
            if (kind == kNext) {
                target = after + count - 1;
            } else {
                int64_t before = n - 1;
                while (before >= 0 && mTable.CompareRows(key, rows[size_t(before)], cursor.place) >= 0) --before;
                target = before - (count - 1);
            }
        }
        mCurrentKey = key;
        if (kind == kFirst || kind == kLast) cursor.search.reset();
        Expect("result", seen.result, 1);
        if (target >= 0 && target < n) {
            Reach(key, rows[size_t(target)]);
        } else {
            cursor.outOfRange = true;
            // A first or last read that reaches nothing leaves no place.
            if (kind == kFirst || kind == kLast) cursor.placed = false;
        }
        ExpectStates(seen, cursor, key);
    }

    void ExpectSearch(const Step& step, const Observed& seen) {
        const int key = step.key;
        CursorModel& cursor = mCursors[size_t(key)];
        const std::vector<Row> rows = mTable.Along(key, FilterOf(key));
        const Row* reached = nullptr;
        if (step.forward) {
            for (const Row& row : rows)
                if (mTable.CompareToValue(key, row, step.value) >= 0) {
                    reached = &row;
                    break;
                }
        } else {
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                if (mTable.CompareToValue(key, *it, step.value) <= 0) {
                    reached = &*it;
                    break;
                }
        }
        mCurrentKey = key;
        cursor.search = step.value;
        Expect("result", seen.result, 1);
        if (reached) {
            Reach(key, *reached);
        } else {
            cursor.outOfRange = true;
            cursor.placed = false;
        }
        ExpectStates(seen, cursor, key);
    }

    // A row of the table, shown by the file or not.
    const Row* FindAny(int64_t id) const {
        if (!mVisible) return mTable.Find(id);
        auto at = mAll.find(id);
        return at == mAll.end() ? nullptr : &at->second;
    }
    void Put(const Row& row) {
        const int64_t id = mTable.IdOf(row);
        if (mVisible) mAll[id] = row;
        if (!mVisible || mVisible(row, mParameter))
            mTable.Rows()[id] = row;
        else
            mTable.Rows().erase(id);
    }
    void Erase(int64_t id) {
        mAll.erase(id);
        mTable.Rows().erase(id);
    }
    void ShowVisibleRows() {
        mTable.Rows().clear();
        for (const auto& [id, row] : mAll)
            if (mVisible(row, mParameter)) mTable.Rows()[id] = row;
    }

    void ExpectAdd(const Step& step, const Observed& seen) {
        const int64_t id = mTable.IdOf(step.row);
        const bool duplicate = FindAny(id) != nullptr;
        Expect("result", seen.result, duplicate ? 0 : 1);
        if (duplicate && !seen.result) Expect("report level", seen.level, 3);
        mHasRecord = true;
        mCurrent = step.row;
        if (!duplicate) {
            Put(step.row);
            mAsRead = step.row;
            mHasAsRead = true;
            mDeleted = false;
        }
    }

    // A successful write of the record as read. A cursor standing on it
    // keeps its place along its key: it shows the new values when the
    // record's place is the same, and else goes on from where the record
    // was. Saved positions go to the record as it is now.
    void Rewritten(const Row& before, const Row& after) {
        for (size_t key = 0; key < mCursors.size(); ++key) {
            CursorModel& cursor = mCursors[key];
            // A deleted record is the cursor's again when it is written again,
            // not when another record added under its identifier (with other
            // values) is written.
            if (!cursor.placed || cursor.id != mTable.IdOf(before) ||
                (cursor.gone && !mDeleted && cursor.place != before))
                continue;
            if (cursor.place == before && mTable.CompareRows(int(key), before, after) == 0) cursor.place = after;
            cursor.id = mTable.IdOf(after);
            cursor.gone = false;
        }
        for (auto& [slot, saved] : mSaved)
            if (mTable.IdOf(saved.place) == mTable.IdOf(before)) saved.place = after;
    }

    void ExpectModify(const Step& step, const Observed& seen) {
        Row next = mCurrent;
        for (const auto& [column, v] : step.changes) next[size_t(column)] = v;
        if (!mHasAsRead) {
            // No record was read: there is none to write.
            Expect("result", seen.result, 0);
            mCurrent = next;
            return;
        }
        // The file writes no hidden column: an UPDATE leaves the row's own
        // (whatever an add the server refused left in the current record),
        // and a deleted record written again by an INSERT takes the table's
        // default.
        for (size_t c = 0; c < next.size() && c < mTable.GetSchema().columns.size(); ++c)
            if (mTable.GetSchema().columns[c].hidden) next[c] = mDeleted ? Number(1) : mAsRead[c];
        const int64_t oldId = mTable.IdOf(mAsRead);
        const int64_t newId = mTable.IdOf(next);
        int32_t expected = 1;
        int32_t level = -1;
        if (mDeleted) {
            // A record deleted through this file is written again.
            if (FindAny(newId)) expected = 0, level = 3;
        } else if (next == mAsRead) {
            // Nothing to write: nothing is sent.
        } else if (!FindAny(oldId)) {
            expected = 0, level = 9;
        } else if (newId != oldId && FindAny(newId)) {
            expected = 0, level = 3;
        }
        Expect("result", seen.result, expected);
        if (!expected && !seen.result) Expect("report level", seen.level, level);
        mCurrent = next;
        if (!expected) return;
        if (mDeleted || next != mAsRead) {
            if (!mDeleted) Erase(oldId);
            Put(next);
            Rewritten(mAsRead, next);
        }
        mAsRead = next;
        mDeleted = false;
    }

    void ExpectDelete(const Observed& seen) {
        if (!mHasAsRead) {
            Expect("result", seen.result, 0);
            return;
        }
        const bool gone = mDeleted || !FindAny(mTable.IdOf(mAsRead));
        Expect("result", seen.result, gone ? 0 : 1);
        if (gone && !seen.result) Expect("report level", seen.level, 9);
        if (gone) return;
        const int64_t id = mTable.IdOf(mAsRead);
        Erase(id);
        mDeleted = true;
        for (CursorModel& cursor : mCursors)
            if (cursor.placed && cursor.id == id) cursor.gone = true;
    }

    void ExpectRestore(const Step& step, const Observed& seen) {
        auto at = mSaved.find(step.slot);
        if (at == mSaved.end()) {
            Expect("result", seen.result, 0);
            return;
        }
        const SavedModel saved = at->second;
        if (!step.flag) mSaved.erase(at);
        Expect("result", seen.result, 1);
        // The record as it is now when the file still shows it, else as it
        // was (a query run again without it shows it no more).
        const Row* now = mTable.Find(mTable.IdOf(saved.place));
        const Row row = now ? *now : saved.place;
        mCurrentKey = saved.key;
        CursorModel& cursor = mCursors[size_t(saved.key)];
        cursor.search = saved.search;
        Reach(saved.key, row);
        // A record gone since shows as deleted, so that a modify writes it
        // again.
        mDeleted = now == nullptr;
        cursor.gone = mDeleted;
        ExpectStates(seen, cursor, saved.key);
    }

    void ExpectCount(const Step& step, const Observed& seen) {
        Expect("result", seen.result, 1);
        const Range* range = step.flag && mCurrentKey >= 0 ? FilterOf(mCurrentKey) : nullptr;
        const int64_t expected =
            range ? int64_t(mTable.Along(mCurrentKey, range).size()) : int64_t(mTable.Rows().size());
        Expect("count", seen.count, expected);
    }

    void ExpectSwitch(const Step& step, const Observed& seen) {
        Expect("result", seen.result, 1);
        CursorModel& cursor = mCursors[size_t(step.key)];
        mCurrentKey = step.key;
        cursor.placed = true;
        cursor.place = mAsRead;
        cursor.id = mTable.IdOf(mAsRead);
        cursor.gone = mDeleted;
        cursor.outOfRange = false;
    }

    void ExpectReread(const Observed& seen) {
        Expect("result", seen.result, mHasAsRead ? 1 : 0);
        if (!mHasAsRead) return;
        // The record as the file shows it now; one the file no longer shows
        // (a query run again without it) reads as deleted.
        if (const Row* now = mTable.Find(mTable.IdOf(mAsRead))) {
            mCurrent = mAsRead = *now;
            mDeleted = false;
        } else {
            mCurrent = mAsRead;
            mDeleted = true;
        }
    }

    // The place in per mille of the cursor's record along its key (within
    // its filter): ceil(place x 1000 / rows), where the record is now.
    void ExpectPerMille(const Step& step, const Observed& seen) {
        const std::vector<Row> rows = mTable.Along(step.key, FilterOf(step.key));
        const int64_t place = PlaceNow(step.key, rows) + 1;
        const int64_t n = int64_t(rows.size());
        Expect("result", seen.result, 1);
        Expect("per mille", seen.count, (place * 1000 + n - 1) / n);
    }
    // The record at max(1, per mille x rows / 1000) from the first.
    void ExpectSetPerMille(const Step& step, const Observed& seen) {
        const std::vector<Row> rows = mTable.Along(step.key, FilterOf(step.key));
        const int64_t n = int64_t(rows.size());
        CursorModel& cursor = mCursors[size_t(step.key)];
        cursor.search.reset();
        mCurrentKey = step.key;
        Expect("result", seen.result, 1);
        const int64_t steps = std::max<int64_t>(1, step.count * n / 1000);
        if (steps <= n) {
            Reach(step.key, rows[size_t(steps - 1)]);
        } else {
            cursor.outOfRange = true;
            cursor.placed = false;
        }
        ExpectStates(seen, cursor, step.key);
    }
    // The query runs again with a new parameter: its rows are the ones the
    // parameter admits, and every cursor starts afresh. Positions saved
    // before are let go.
    void ExpectRerun(const Step& step, const Observed& seen) {
        Expect("result", seen.result, 1);
        mParameter = step.count;
        ShowVisibleRows();
        for (CursorModel& cursor : mCursors) cursor = CursorModel{};
        mSaved.clear();
    }

    TableModel mTable;
    // A query's visibility rule and parameter, and every row of the table
    // (mTable holds the rows the file shows).
    Visibility mVisible;
    int64_t mParameter = 0;
    std::map<int64_t, Row> mAll;
    std::vector<CursorModel> mCursors;
    int mCurrentKey = -1;
    bool mHasRecord = false;
    bool mHasAsRead = false;  // a record was read or written (else writes of it fail)
    Row mCurrent;
    Row mAsRead;
    bool mDeleted = false;
    FilterModel mFilter;
    std::map<int, SavedModel> mSaved;
    std::string mDiff;
};

// ---- Generating steps.

// How often each operation is drawn (0: never).
struct OpWeights {
    int read = 30, move = 8, search = 12, add = 5, modify = 7, erase = 4, save = 4, restore = 4, free = 1,
        count = 4, switchKey = 4, setFilter = 4, filterOff = 2, filterOn = 1, reread = 2, perMille = 0,
        setPerMille = 0, rerun = 0;
};

// Texts of the generated rows: upper-case letters only, so that the byte
// order is the server's order and prefixes group.
inline const std::vector<std::string>& ModelTexts() {
    static const std::vector<std::string> texts = {"A", "AA", "AB", "ABC", "B", "BA", "BB", "C", "CA", "D"};
    return texts;
}

class StepGenerator {
public:
    StepGenerator(const Schema& schema, uint64_t seed, OpWeights weights = {})
        : mSchema(schema), mRandom(seed), mWeights(weights) {}

    // The read flags reads, moves, searches and per-mille moves draw from
    // (each step one of them; 0 alone by default).
    void SetReadFlagChoices(std::vector<uint32_t> choices) { mFlagChoices = std::move(choices); }
    // A query's runs again take parameters from 1 to `limit`.
    void SetParameterLimit(int64_t limit) { mParameterLimit = limit; }

    std::mt19937_64& Random() { return mRandom; }
    int Below(int n) { return n <= 1 ? 0 : int(mRandom() % uint64_t(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

    Value RandomCell(ColumnKind kind) {
        if (Chance(kind == ColumnKind::Memo ? 25 : 15)) return Null();
        if (kind == ColumnKind::Number) return Number(Below(5));
        if (kind == ColumnKind::Memo) return Text("note " + std::to_string(Below(1000)));
        return Text(ModelTexts()[size_t(Below(int(ModelTexts().size())))]);
    }
    // A row of the table; one added through the file has the default (1)
    // in its hidden columns.
    Row RandomRow(int64_t id, bool added = false) {
        Row row;
        for (size_t c = 0; c < mSchema.columns.size(); ++c) {
            const Column& column = mSchema.columns[c];
            if (int(c) == mSchema.identity)
                row.push_back(Number(id));
            else if (column.hidden)
                row.push_back(Number(added ? 1 : 1 + Below(int(column.hiddenLimit))));
            else
                row.push_back(RandomCell(column.kind));
        }
        return row;
    }
    // Between 0 and `most` rows with identifiers from 1 to 3 x `most`.
    std::vector<Row> InitialRows(int most) {
        std::vector<Row> rows;
        const int count = Below(most + 1);
        std::vector<int64_t> ids;
        for (int64_t id = 1; id <= 3 * most; ++id) ids.push_back(id);
        std::shuffle(ids.begin(), ids.end(), mRandom);
        ids.resize(size_t(count));
        std::sort(ids.begin(), ids.end());
        for (int64_t id : ids) rows.push_back(RandomRow(id));
        return rows;
    }

    // A value along the key: mostly one of a row's, sometimes made up; a
    // generic one ends in a text cut to a prefix, or stops after its first
    // component.
    KeyValue KeyValueFor(const ModelRunner& state, int key, bool generic) {
        const Key& k = mSchema.keys[size_t(key)];
        const auto& rows = state.Table().Rows();
        KeyValue value;
        value.generic = generic;
        const Row* row = nullptr;
        if (!rows.empty() && Chance(75)) {
            auto it = rows.begin();
            std::advance(it, Below(int(rows.size())));
            row = &it->second;
        }
        for (size_t p = 0; p < k.parts.size(); ++p) {
            const Column& column = mSchema.columns[size_t(k.parts[p])];
            Value v = row ? (*row)[size_t(k.parts[p])] : RandomCell(column.kind);
            // A search value holds no NULL: a made-up value stands in.
            while (IsNull(v)) v = int(p) == 0 && k.parts[0] == mSchema.identity ? Number(Below(40)) : RandomCell(column.kind);
            value.parts.push_back(v);
            if (generic && column.kind == ColumnKind::Text) {
                std::string& text = std::get<std::string>(value.parts.back());
                if (text.size() > 1 && Chance(60)) text.resize(size_t(1 + Below(int(text.size()) - 1)));
                break;
            }
            if (generic && k.parts.size() > 1 && p + 1 < k.parts.size() && Chance(30)) break;
        }
        return value;
    }

    // A range along the key: either end open now and then, a single
    // column's end NULL now and then, ends inclusive or not.
    Range RangeFor(const ModelRunner& state, int key) {
        Range range;
        if (Chance(80)) range.first = KeyValueFor(state, key, false);
        if (Chance(80)) range.second = KeyValueFor(state, key, false);
        // A bound of a single column may be NULL, the lowest value.
        const Key& k = mSchema.keys[size_t(key)];
        if (k.parts.size() == 1 && k.parts[0] != mSchema.identity && Chance(20))
            (Chance(50) ? range.first : range.second) = KeyValue{{Null()}, false};
        if (range.first && range.second && CompareKeyValues(key, *range.first, *range.second) > 0)
            std::swap(range.first, range.second);
        range.firstInclusive = Chance(70);
        range.secondInclusive = Chance(70);
        return range;
    }

    Step Next(const ModelRunner& state) {
        const OpWeights& w = mWeights;
        const std::vector<std::pair<Op, int>> ops = {
            {Op::Read, w.read},       {Op::Move, w.move},          {Op::Search, w.search},   {Op::Add, w.add},
            {Op::Modify, w.modify},   {Op::Delete, w.erase},       {Op::Save, w.save},       {Op::Restore, w.restore},
            {Op::Free, w.free},       {Op::Count, w.count},        {Op::Switch, w.switchKey}, {Op::SetFilter, w.setFilter},
            {Op::FilterOff, w.filterOff}, {Op::FilterOn, w.filterOn}, {Op::Reread, w.reread},
            {Op::PerMille, w.perMille}, {Op::SetPerMille, w.setPerMille}, {Op::Rerun, w.rerun}};
        for (int attempt = 0;; ++attempt) {
            int total = 0;
            for (const auto& [op, weight] : ops) total += weight;
            int pick = Below(total);
            Op op = Op::Read;
            for (const auto& [o, weight] : ops) {
                if (pick < weight) {
                    op = o;
                    break;
                }
                pick -= weight;
            }
            Step step = Make(state, op);
            if (state.CanRun(step) || attempt > 50) return step;
        }
    }

private:
    Step Make(const ModelRunner& state, Op op) {
        Step step;
        step.op = op;
        const int keys = int(mSchema.keys.size());
        step.key = Below(keys);
        // Mostly along the key last used.
        if (state.CurrentKey() >= 0 && Chance(60)) step.key = state.CurrentKey();
        step.slot = Below(3);
        switch (op) {
        case Op::Read: step.kind = Chance(70) ? (Chance(60) ? kNext : kPrevious) : (Chance(50) ? kFirst : kLast); break;
        case Op::Move:
            step.kind = Below(4);
            step.count = 1 + Below(Chance(80) ? 5 : 40);
            break;
        case Op::Search:
            step.flag = Chance(60);
            step.forward = Chance(75);
            step.value = KeyValueFor(state, step.key, !step.flag);
            break;
        case Op::Add: {
            // Mostly a new identifier, sometimes one in use.
            int64_t id = 0;
            const auto& rows = state.Table().Rows();
            if (!rows.empty() && Chance(10)) {
                auto it = rows.begin();
                std::advance(it, Below(int(rows.size())));
                id = it->first;
            } else {
                do id = 1 + Below(200); while (rows.count(id));
            }
            step.row = RandomRow(id, true);
            break;
        }
        case Op::Modify: {
            if (Chance(10)) break;  // nothing changed
            for (size_t c = 0; c < mSchema.columns.size(); ++c) {
                if (mSchema.columns[c].hidden) continue;
                const bool identity = int(c) == mSchema.identity;
                if (!Chance(identity ? 5 : 45)) continue;
                step.changes.emplace_back(int(c), identity ? Number(1 + Below(200)) : RandomCell(mSchema.columns[c].kind));
            }
            if (step.changes.empty() && state.HasRecord()) {
                const int c = mSchema.identity == 0 ? 1 : 0;
                step.changes.emplace_back(c, RandomCell(mSchema.columns[size_t(c)].kind));
            }
            break;
        }
        case Op::Restore: step.flag = Chance(50); break;
        case Op::SetPerMille: step.count = Chance(20) ? (Chance(50) ? 0 : 1000) : Below(1001); break;
        case Op::Rerun: step.count = 1 + Below(int(std::max<int64_t>(mParameterLimit, 1))); break;
        case Op::Count: step.flag = Chance(60); break;
        case Op::SetFilter: step.range = RangeFor(state, step.key); break;
        default: break;
        }
        // Below(1) draws nothing: a single choice leaves the sequence as it was.
        if (op == Op::Read || op == Op::Move || op == Op::Search || op == Op::SetPerMille)
            step.readFlags = mFlagChoices[size_t(Below(int(mFlagChoices.size())))];
        return step;
    }
    // The order of two bound values along the key.
    int CompareKeyValues(int key, const KeyValue& a, const KeyValue& b) const {
        const Key& k = mSchema.keys[size_t(key)];
        for (size_t i = 0; i < a.parts.size() && i < b.parts.size(); ++i)
            if (const int c = CompareValues(a.parts[i], b.parts[i])) return c * k.PartSense(i);
        return 0;
    }

    Schema mSchema;
    std::mt19937_64 mRandom;
    OpWeights mWeights;
    std::vector<uint32_t> mFlagChoices{0};
    int64_t mParameterLimit = 0;
};

// ---- Reading steps back from their descriptions, so that a sequence a
// failure printed can be kept as a case of its own.

class StepReader {
public:
    StepReader(const Schema& schema, std::string text) : mSchema(schema), mText(std::move(text)) {}

    // A step as Step::Describe writes it; throws std::invalid_argument on
    // text it cannot read.
    Step ReadStep() {
        Step step;
        const std::string word = Word();
        if (word == "read") {
            step.op = Op::Read;
            step.kind = Kind(Word());
            step.key = KeyIndex(Word());
        } else if (word == "move") {
            step.op = Op::Move;
            step.kind = Kind(Word());
            step.key = KeyIndex(Word());
            Expect("by");
            step.count = std::get<int64_t>(ReadValue());
        } else if (word == "search") {
            step.op = Op::Search;
            step.key = KeyIndex(Word());
            step.value = ReadKeyValue();
            step.flag = Word() == "exact";
            step.forward = !Skip("backward");
        } else if (word == "add") {
            step.op = Op::Add;
            step.row = ReadRow();
        } else if (word == "modify") {
            step.op = Op::Modify;
            if (!Skip("(nothing changed)")) {
                while (!AtEnd()) {
                    const std::string name = Until('=');
                    ++mAt;
                    step.changes.emplace_back(ColumnIndex(name), ReadValue());
                }
            }
        } else if (word == "delete") {
            step.op = Op::Delete;
        } else if (word == "save" || word == "free") {
            step.op = word == "save" ? Op::Save : Op::Free;
            Expect("position");
            step.slot = int(std::get<int64_t>(ReadValue()));
        } else if (word == "restore") {
            step.op = Op::Restore;
            Expect("position");
            step.slot = int(std::get<int64_t>(ReadValue()));
            step.flag = Skip("kept");
        } else if (word == "count") {
            step.op = Op::Count;
            step.flag = Skip("under the filter");
            if (!step.flag) Expect("all");
        } else if (word == "switch") {
            step.op = Op::Switch;
            Expect("to");
            step.key = KeyIndex(Word());
        } else if (word == "filter") {
            const std::string next = Word();
            if (next == "off" || next == "on") {
                step.op = next == "off" ? Op::FilterOff : Op::FilterOn;
                step.key = KeyIndex(Word());
            } else {
                step.op = Op::SetFilter;
                step.key = KeyIndex(next);
                step.range = ReadRange();
            }
        } else if (word == "reread") {
            step.op = Op::Reread;
        } else if (word == "per") {
            step.op = Op::PerMille;
            Expect("mille");
            step.key = KeyIndex(Word());
        } else if (word == "set") {
            step.op = Op::SetPerMille;
            Expect("per mille");
            step.key = KeyIndex(Word());
            step.count = std::get<int64_t>(ReadValue());
        } else if (word == "run") {
            step.op = Op::Rerun;
            Expect("again with");
            step.count = std::get<int64_t>(ReadValue());
        } else {
            Fail("an operation");
        }
        if (Skip("flags")) {
            const std::string flags = Word();
            try {
                step.readFlags = uint32_t(std::stoul(flags, nullptr, 16));
            } catch (const std::exception&) {
                Fail("read flags");
            }
        }
        if (!AtEnd()) Fail("the end of the step");
        return step;
    }
    // Rows as ReportCase writes them: "(1,'A',NULL) (2,...)".
    std::vector<Row> ReadRows() {
        std::vector<Row> rows;
        while (!AtEnd()) rows.push_back(ReadRow());
        return rows;
    }

private:
    void Blanks() {
        while (mAt < mText.size() && mText[mAt] == ' ') ++mAt;
    }
    bool AtEnd() {
        Blanks();
        return mAt >= mText.size();
    }
    [[noreturn]] void Fail(const char* what) const {
        throw std::invalid_argument("expected " + std::string(what) + " at " + std::to_string(mAt) + " of \"" +
                                    mText + "\"");
    }
    std::string Word() {
        Blanks();
        const size_t start = mAt;
        while (mAt < mText.size() && mText[mAt] != ' ') ++mAt;
        return mText.substr(start, mAt - start);
    }
    std::string Until(char stop) {
        Blanks();
        const size_t start = mAt;
        while (mAt < mText.size() && mText[mAt] != stop) ++mAt;
        if (mAt >= mText.size()) Fail("a separator");
        return mText.substr(start, mAt - start);
    }
    bool Skip(const std::string& words) {
        Blanks();
        if (mText.compare(mAt, words.size(), words) != 0) return false;
        mAt += words.size();
        return true;
    }
    void Expect(const std::string& words) {
        if (!Skip(words)) Fail(words.c_str());
    }
    int Kind(const std::string& word) const {
        for (int kind : {kFirst, kLast, kNext, kPrevious})
            if (word == KindName(kind)) return kind;
        Fail("a read kind");
    }
    int KeyIndex(const std::string& name) const {
        for (size_t k = 0; k < mSchema.keys.size(); ++k)
            if (mSchema.keys[k].name == name) return int(k);
        Fail("a key name");
    }
    int ColumnIndex(const std::string& name) const {
        for (size_t c = 0; c < mSchema.columns.size(); ++c)
            if (mSchema.columns[c].name == name) return int(c);
        Fail("a column name");
    }
    Value ReadValue() {
        Blanks();
        if (Skip("NULL")) return Null();
        if (mAt < mText.size() && mText[mAt] == '\'') {
            const size_t end = mText.find('\'', mAt + 1);
            if (end == std::string::npos) Fail("the end of a text");
            std::string text = mText.substr(mAt + 1, end - mAt - 1);
            mAt = end + 1;
            return Text(std::move(text));
        }
        size_t used = 0;
        int64_t n = 0;
        try {
            n = std::stoll(mText.substr(mAt), &used);
        } catch (const std::exception&) {
            Fail("a value");
        }
        mAt += used;
        return Number(n);
    }
    Row ReadRow() {
        Expect("(");
        Row row;
        for (;;) {
            row.push_back(ReadValue());
            if (Skip(")")) return row;
            Expect(",");
        }
    }
    KeyValue ReadKeyValue() {
        Expect("[");
        KeyValue value;
        for (;;) {
            value.parts.push_back(ReadValue());
            if (Skip("*]")) {
                value.generic = true;
                return value;
            }
            if (Skip("]")) return value;
            Expect(",");
        }
    }
    Range ReadRange() {
        Range range;
        if (!Skip("(-")) {
            Blanks();
            range.firstInclusive = mAt < mText.size() && mText[mAt] == '[';
            ++mAt;
            range.first = ReadKeyValue();
        }
        Expect("..");
        if (!Skip("-)")) {
            range.second = ReadKeyValue();
            range.secondInclusive = Skip("]");
            if (!range.secondInclusive) Expect(")");
        }
        return range;
    }

    const Schema& mSchema;
    std::string mText;
    size_t mAt = 0;
};

// ---- Cases: run, shrink, report.

struct Case {
    uint64_t seed = 0;
    Schema schema;
    std::vector<Row> rows;
    std::vector<Step> steps;
    // A query file: the rows it shows under its first parameter.
    Visibility visible;
    int64_t parameter = 0;
};

// `count` steps drawn one after the other, each from the state the model
// reaches by the steps before it (the model answers for the driver).
inline std::vector<Step> DrawSteps(StepGenerator& generator, ModelRunner& runner, int count) {
    struct Echo : IRecordDriver {
        Observed Run(const Step&) override { return {}; }
    } echo;
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back(generator.Next(runner));
        runner.Apply(steps.back(), echo);
    }
    return steps;
}

// A case from a failure's report: its seed's table, the rows and the steps
// (each as Step::Describe writes it, without its number).
inline Case CaseOf(uint64_t seed, Schema schema, const std::string& rows, const std::vector<std::string>& steps) {
    Case c;
    c.seed = seed;
    c.schema = std::move(schema);
    c.rows = StepReader(c.schema, rows).ReadRows();
    for (const std::string& text : steps) c.steps.push_back(StepReader(c.schema, text).ReadStep());
    return c;
}

// Makes a fresh driver over the case's table and rows; null when the table
// cannot be set up (the reason goes to the test's output).
using DriverFactory = std::function<std::unique_ptr<IRecordDriver>(const Case&)>;

// Runs every step from fresh; "" when the driver agrees with the model
// throughout, else the first divergence with its step.
inline std::string RunCase(const Case& c, const DriverFactory& factory, size_t* failedStep = nullptr) {
    std::unique_ptr<IRecordDriver> driver = factory(c);
    if (!driver) return "the table could not be set up";
    ModelRunner runner(c.schema, c.rows);
    if (c.visible) runner.SetVisibility(c.visible, c.parameter);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const std::string diff = runner.Apply(c.steps[i], *driver);
        if (!diff.empty()) {
            if (failedStep) *failedStep = i;
            return "step " + std::to_string(i + 1) + " (" + c.steps[i].Describe(c.schema) + "): " + diff;
        }
    }
    return "";
}

// Removes what the failure does not need: steps after the failing one,
// then runs of steps and single steps, then rows, as long as some
// divergence remains; at most `budget` runs.
inline Case ShrinkCase(const Case& failing, const DriverFactory& factory, int budget = 300) {
    Case best = failing;
    size_t failedStep = best.steps.size();
    if (RunCase(best, factory, &failedStep).empty()) return best;
    best.steps.resize(failedStep + 1);
    auto fails = [&](const Case& c) {
        if (budget-- <= 0) return false;
        size_t at = c.steps.size();
        if (RunCase(c, factory, &at).empty()) return false;
        return true;
    };
    auto shrinkList = [&](auto member) {
        for (size_t chunk = std::max<size_t>((best.*member).size() / 2, 1); chunk >= 1 && budget > 0; chunk /= 2) {
            for (size_t start = 0; start < (best.*member).size() && budget > 0;) {
                Case trial = best;
                auto& list = trial.*member;
                list.erase(list.begin() + long(start), list.begin() + long(std::min(start + chunk, list.size())));
                if (fails(trial)) {
                    best = trial;
                } else {
                    start += chunk;
                }
            }
            if (chunk == 1) break;
        }
    };
    for (int round = 0; round < 3 && budget > 0; ++round) {
        const size_t steps = best.steps.size(), rows = best.rows.size();
        shrinkList(&Case::steps);
        shrinkList(&Case::rows);
        if (best.steps.size() == steps && best.rows.size() == rows) break;
    }
    return best;
}

inline std::string ReportCase(const Case& c, const std::string& divergence, const std::string& setting) {
    std::ostringstream out;
    out << "seed " << c.seed << " (" << setting << "; keys " << c.schema.Describe();
    if (c.visible) out << "; parameter " << c.parameter;
    out << ")\n";
    out << "rows:";
    for (const Row& row : c.rows) out << " " << ShowRow(row);
    out << "\nsteps:\n";
    for (size_t i = 0; i < c.steps.size(); ++i) out << "  " << (i + 1) << ". " << c.steps[i].Describe(c.schema) << "\n";
    out << divergence << "\n";
    return out.str();
}

// The seeds to run: `defaults`, or what the variable names: "N" (seeds 1
// to N), "A-B" (A to B), or a list "a,b,c".
inline std::vector<uint64_t> SeedsFromEnvironment(const char* name, std::vector<uint64_t> defaults) {
    const char* text = std::getenv(name);
    if (!text || !*text) return defaults;
    std::vector<uint64_t> seeds;
    const std::string spec = text;
    if (spec.find(',') != std::string::npos) {
        std::stringstream in(spec);
        for (std::string part; std::getline(in, part, ',');)
            if (!part.empty()) seeds.push_back(std::stoull(part));
        return seeds;
    }
    const size_t dash = spec.find('-');
    const uint64_t from = dash == std::string::npos ? 1 : std::stoull(spec.substr(0, dash));
    const uint64_t to = std::stoull(dash == std::string::npos ? spec : spec.substr(dash + 1));
    for (uint64_t s = from; s <= to; ++s) seeds.push_back(s);
    return seeds;
}

}  // namespace tk::test::model
