// The record functions against a model of the file (tests/support/
// RecordModel.h): seeded random sequences of reads, moves, searches, writes,
// positions, counts, key switches and filters, sent to a table context as
// the record-access object sends them, each answer compared with a sorted
// in-memory copy of the table. The table has a primary key, a text key with
// duplicates and NULLs, a composite key of a number and a text, each
// ascending or descending as the seed draws, and a memo column; the
// connection reads in fetch blocks of 1, 2, 3 or 100 rows.
//
// A divergence prints the seed and the shortest sequence that still shows
// it. The fixed seeds below run in CI; TK_MODEL_SEEDS runs others ("500":
// seeds 1 to 500, "7-90", or "3,17,40").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "access/SqlTableAccess.h"
#include "access/TableContext.h"
#include "access/mysql/MySqlTableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "records/Record.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "records/ValueHolder.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlRewriter.h"
#include "tests/support/RecordModel.h"
#include "tests/support/RecordModelValues.h"
#include "tests/support/TableContextFixture.h"

namespace {

namespace model = tk::test::model;
using model::Op;
using standin::CHostItem;
using tk::test::AsciiOf;
using tk::test::Utf16Of;

constexpr uint32_t kCountFlag = 0x10;
constexpr uint32_t kReadFlagWholeResult = 0x4000;
// Size of the text item (its characters and a NUL); in a composite key's
// value the text takes its characters only.
constexpr int32_t kCodeSize = 11;
constexpr size_t kCodeInKey = kCodeSize - 1;

enum Columns { kId, kCode, kQty, kNote };

// The table of a seed: which keys are descending and the order of the
// composite key's components.
model::Schema SchemaFor(uint64_t seed) {
    std::mt19937_64 random(seed * 7919 + 1);
    model::Schema schema;
    schema.columns = {{"id", model::ColumnKind::Number},
                      {"code", model::ColumnKind::Text},
                      {"qty", model::ColumnKind::Number},
                      {"note", model::ColumnKind::Memo}};
    const bool numberFirst = random() % 2 == 0;
    schema.keys = {{"id", {kId}, random() % 4 == 0},
                   {"code", {kCode}, random() % 2 == 0},
                   {numberFirst ? "qty_code" : "code_qty",
                    numberFirst ? std::vector<int>{kQty, kCode} : std::vector<int>{kCode, kQty},
                    random() % 2 == 0}};
    // The text item is the code key; when that is descending, its values
    // run the other way inside the composite key too.
    model::Key& composite = schema.keys[2];
    composite.reversedParts = {composite.parts[0] == kCode && schema.keys[1].descending,
                               composite.parts[1] == kCode && schema.keys[1].descending};
    schema.identity = kId;
    return schema;
}

model::Case CaseFor(uint64_t seed, int steps) {
    model::Case c;
    c.seed = seed;
    c.schema = SchemaFor(seed);
    model::StepGenerator generator(c.schema, seed);
    c.rows = generator.InitialRows(12 + generator.Below(20));
    model::ModelRunner runner(c.schema, c.rows);
    c.steps = model::DrawSteps(generator, runner, steps);
    return c;
}

using model::SqlOf;

// A search or bound value as the host gives it: a number, a text, or for a
// composite key its components laid one after the other.
void HostValueOf(const model::Schema& schema, int key, const model::KeyValue& value, CHostValue& out) {
    const model::Key& k = schema.keys[size_t(key)];
    if (k.parts.size() == 1) {
        model::HostValueOfCell(value.parts[0], k.parts[0] == kCode ? HOSTTYPE_STRING : HOSTTYPE_INT32, out);
        return;
    }
    std::vector<uint8_t> bytes;
    for (size_t p = 0; p < value.parts.size(); ++p) {
        const model::Value& v = value.parts[p];
        if (k.parts[p] == kQty) {
            const int32_t n = int32_t(std::get<int64_t>(v));
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&n);
            bytes.insert(bytes.end(), b, b + sizeof n);
        } else {
            const std::string& text = std::get<std::string>(v);
            bytes.insert(bytes.end(), text.begin(), text.end());
            // A prefix that ends the value is given as far as it goes.
            const bool last = p + 1 == value.parts.size();
            if (!(last && value.generic)) bytes.resize(bytes.size() + (kCodeInKey - text.size()), 0);
        }
    }
    out.SetType(HOSTTYPE_BINARY);
    out.SetData(bytes.data(), int64_t(bytes.size()));
}

// Table contexts over the model's table (rm_rows) on the server.
class ModelTableTest : public tk::test::TableContextServerTest {
protected:
    using TableContextServerTest::TableContextServerTest;

    // The host's description of the table and a table context opened on it.
    struct OpenTable {
        std::unique_ptr<tk::test::HostTable> host;
        CTableContext* table = nullptr;
        OpenTable() = default;
        OpenTable(const OpenTable&) = delete;
        OpenTable& operator=(const OpenTable&) = delete;
        ~OpenTable() { ReleaseSharedObject(table); }
    };

    // Makes the table afresh with the rows and opens it as the schema says.
    bool OpenModelTable(OpenTable& out, const model::Schema& schema, const std::vector<model::Row>& rows) {
        DropAll();
        if (!Run(u"CREATE TABLE rm_rows (id INT PRIMARY KEY, code VARCHAR(10) NULL, qty INT NULL,"
                 u" note TEXT NULL, KEY (code), KEY (qty, code))"))
            return false;
        if (!rows.empty()) {
            std::u16string insert = u"INSERT INTO rm_rows VALUES ";
            for (size_t i = 0; i < rows.size(); ++i) {
                insert += i ? u",(" : u"(";
                for (size_t c = 0; c < rows[i].size(); ++c) insert += (c ? u"," : u"") + SqlOf(rows[i][c]);
                insert += u")";
            }
            if (!Run(insert)) return false;
        }
        out.host = std::make_unique<tk::test::HostTable>(u"rm_rows");
        auto flags = [](uint16_t flag, bool descending) {
            return uint16_t(flag | (descending ? ITEM_FLAG_DESCENDING : 0));
        };
        const auto& keys = schema.keys;
        out.host->Add(u"id", ITEM_INT32, 4, flags(ITEM_FLAG_PRIMARY_KEY, keys[0].descending));
        CHostItem* code = out.host->Add(u"code", ITEM_TEXT, kCodeSize, flags(ITEM_FLAG_DUPLICATE_KEY, keys[1].descending));
        CHostItem* qty = out.host->Add(u"qty", ITEM_INT32, 4);
        out.host->Add(u"note", ITEM_TEXT_MEMO, 8);
        const bool numberFirst = keys[2].parts[0] == kQty;
        out.host->AddComposite(Utf16Of(keys[2].name).c_str(), flags(ITEM_FLAG_DUPLICATE_KEY, keys[2].descending),
                               numberFirst ? std::vector<CHostItem*>{qty, code} : std::vector<CHostItem*>{code, qty});
        mContext->Clear();
        out.table = new CMySqlTableContext(out.host->Description(), mConnection, mContext);
        out.table->AddInternalReference();
        if (out.table->Open() != 1) {
            ADD_FAILURE() << "open: " << Error();
            return false;
        }
        return true;
    }
    // An item of the current record set to a model value.
    void SetItem(CTableContext* table, const model::Schema& schema, int column, const model::Value& v) {
        if (column == kNote) {
            CHostValue memo;
            if (model::IsNull(v))
                MakeNullValue(memo, HOSTTYPE_STRING);
            else
                memo.SetWideText(Utf16Of(std::get<std::string>(v)).c_str());
            EXPECT_EQ(table->SetMemoValue(0, &memo, 0), 1) << Error();
            return;
        }
        CRuntimeItem* item = table->GetRuntimeFile()->FindItemByName(Utf16Of(schema.columns[size_t(column)].name).c_str());
        ASSERT_NE(item, nullptr);
        if (model::IsNull(v)) {
            EXPECT_EQ(item->StoreNull(), 1);
            return;
        }
        CHostValue value;
        if (const int64_t* n = std::get_if<int64_t>(&v))
            value.SetInt32(int32_t(*n));
        else
            value.SetWideText(Utf16Of(std::get<std::string>(v)).c_str());
        EXPECT_EQ(item->SetValue(value, 0), 1) << Error();
    }
};

class RecordModelTest : public ModelTableTest, public ::testing::WithParamInterface<int> {
protected:
    RecordModelTest()
        : ModelTableTest(u"model" + Utf16Of(std::to_string(GetParam())), {u"rm_rows"},
                                 u";TK Cache Size=" + Utf16Of(std::to_string(GetParam()))) {}

    // A host program's view of one table context over the case's table.
    class Driver : public model::IRecordDriver {
    public:
        Driver(RecordModelTest& test, const model::Schema& schema) : mTest(test), mSchema(schema) {}

        bool Open(const std::vector<model::Row>& rows) {
            if (!mTest.OpenModelTable(mOpen, mSchema, rows)) return false;
            mTable = mOpen.table;
            return true;
        }

        model::Observed Run(const model::Step& step) override {
            model::Observed seen;
            CErrorContext* context = mTest.mContext;
            context->Clear();
            const std::u16string key = Utf16Of(mSchema.keys[size_t(step.key)].name);
            int64_t remaining = 0;
            bool states = false;
            switch (step.op) {
            case Op::Read:
                seen.result = mTable->ReadOnKey(key.c_str(), step.kind, 1, 0, &remaining, 0);
                states = true;
                break;
            case Op::Move:
                seen.result = mTable->MoveOnKey(key.c_str(), step.kind, step.count, 1, 0, &remaining, 0);
                states = true;
                break;
            case Op::Search: {
                CHostValue value;
                HostValueOf(mSchema, step.key, step.value, value);
                seen.result =
                    mTable->Search(key.c_str(), &value, step.flag ? 1 : 0, 1, 0, &remaining, step.forward ? 1 : 0, 0);
                states = true;
                break;
            }
            case Op::Add:
                for (size_t c = 0; c < step.row.size(); ++c) Set(int(c), step.row[c]);
                seen.result = mTable->AddRecord(0, 0);
                break;
            case Op::Modify:
                for (const auto& [column, value] : step.changes) Set(column, value);
                seen.result = mTable->ModifyRecord(0, 0, 0);
                break;
            case Op::Delete: seen.result = mTable->DeleteRecord(0, 0, nullptr); break;
            case Op::Save: {
                int64_t id = 0;
                seen.result = mTable->SavePosition(&id, key.c_str(), 0);
                if (seen.result) mSlots[step.slot] = id;
                break;
            }
            case Op::Restore: {
                char16_t name[256] = {};
                auto at = mSlots.find(step.slot);
                const int64_t id = at == mSlots.end() ? -1 : at->second;
                seen.result = mTable->RestorePosition(name, id, step.flag ? 1 : 0, 0);
                if (!step.flag && at != mSlots.end()) mSlots.erase(at);
                if (seen.result) {
                    int32_t out = 1, found = 0, inRange = 0;
                    mTable->GetOutOfRange(name, &out);
                    mTable->GetFoundState(name, &found, &inRange);
                    seen.outOfRange = out;
                    seen.found = found;
                }
                break;
            }
            case Op::Free: {
                auto at = mSlots.find(step.slot);
                seen.result = mTable->FreePosition(at == mSlots.end() ? -1 : at->second);
                if (at != mSlots.end()) mSlots.erase(at);
                break;
            }
            case Op::Count:
                seen.result =
                    mTable->CountOnCurrentCursor(&seen.count, kCountFlag, step.flag ? kReadFlagWholeResult : 0);
                break;
            case Op::Switch: seen.result = mTable->SwitchKey(key.c_str(), 0); break;
            case Op::SetFilter: {
                CHostValue first, second;
                if (step.range.first) HostValueOf(mSchema, step.key, *step.range.first, first);
                if (step.range.second) HostValueOf(mSchema, step.key, *step.range.second, second);
                seen.result = mTable->SetFilter(key.c_str(), step.range.first ? &first : nullptr,
                                                step.range.firstInclusive ? 1 : 0,
                                                step.range.second ? &second : nullptr,
                                                step.range.secondInclusive ? 1 : 0, nullptr);
                break;
            }
            case Op::FilterOff: seen.result = mTable->DeactivateFilter(key.c_str()); break;
            case Op::FilterOn: seen.result = mTable->ActivateFilter(key.c_str()); break;
            case Op::Reread: seen.result = mTable->RereadRecord(0, 1, nullptr); break;
            case Op::PerMille: {
                int32_t perMille = -1;
                seen.result = mTable->GetPositionPerMille(&perMille, key.c_str(), 0);
                seen.count = perMille;
                break;
            }
            case Op::SetPerMille:
                seen.result = mTable->SetPositionPerMille(key.c_str(), int32_t(step.count), 0, 0);
                states = true;
                break;
            case Op::Rerun: break;  // a table is no query
            }
            if (!seen.result) {
                seen.level = context->GetReportLevel();
                seen.error = mTest.Error();
            }
            if (states && seen.result) {
                int32_t out = 1, found = 0, inRange = 0;
                mTable->GetOutOfRange(key.c_str(), &out);
                mTable->GetFoundState(key.c_str(), &found, &inRange);
                seen.outOfRange = out;
                seen.found = found;
            }
            seen.record = Current();
            int32_t state = 0;
            if (mTable->GetRecordState(0, &state))
                seen.deleted = (state & uint32_t(RECORD_STATE_DELETED)) ? 1 : 0;
            return seen;
        }

    private:
        void Set(int column, const model::Value& v) { mTest.SetItem(mTable, mSchema, column, v); }
        std::optional<model::Row> Current() {
            CRuntimeFile* file = mTable->GetRuntimeFile();
            if (!file) return std::nullopt;
            model::Row row;
            for (size_t c = 0; c < mSchema.columns.size(); ++c) {
                CHostValue value;
                if (int(c) == kNote) {
                    if (mTable->GetMemoValue(0, &value, 0) != 1) return std::nullopt;
                } else {
                    CRuntimeItem* item = file->FindItemByName(Utf16Of(mSchema.columns[c].name).c_str());
                    if (!item || item->GetValue(value, 0) != 1) return std::nullopt;
                }
                const std::optional<model::Value> cell = model::ModelValueOf(value, mSchema.columns[c].kind);
                if (!cell) return std::nullopt;
                row.push_back(*cell);
            }
            return row;
        }

        RecordModelTest& mTest;
        model::Schema mSchema;
        OpenTable mOpen;
        CTableContext* mTable = nullptr;
        std::map<int, int64_t> mSlots;
    };

    model::DriverFactory Factory() {
        return [this](const model::Case& c) -> std::unique_ptr<model::IRecordDriver> {
            auto driver = std::make_unique<Driver>(*this, c.schema);
            if (!driver->Open(c.rows)) return nullptr;
            return driver;
        };
    }
};

TEST_P(RecordModelTest, SequencesAgreeWithTheModel) {
    std::vector<uint64_t> defaults;
    for (uint64_t seed = 1; seed <= 40; ++seed) defaults.push_back(seed);
    const std::vector<uint64_t> seeds = model::SeedsFromEnvironment("TK_MODEL_SEEDS", defaults);
    const std::string setting = "fetch blocks of " + std::to_string(GetParam()) + " rows";
    int failures = 0;
    for (uint64_t seed : seeds) {
        const model::Case c = CaseFor(seed, 60);
        const std::string divergence = model::RunCase(c, Factory());
        if (divergence.empty()) continue;
        const model::Case shortest = model::ShrinkCase(c, Factory());
        const std::string shown = model::RunCase(shortest, Factory());
        ADD_FAILURE() << model::ReportCase(shortest, shown.empty() ? divergence : shown, setting);
        // A few reports are enough to go on; the rest would repeat them.
        if (++failures >= 3) break;
    }
}

// Sequences the seeds once found going wrong, each at its shortest, kept
// here at every block size: the seed gives the table's keys.
struct RecordedCase {
    uint64_t seed;
    const char* rows;
    std::vector<std::string> steps;
};

const RecordedCase kRecordedCases[] = {
    // A key switch, and an add, on a record deleted before.
    {1, "", {"add (28,'AB',4,'note 436')", "add (32,'AA',0,'note 738')", "delete", "switch to code"}},
    {6, "(22,'AB',3,'note 881')", {"search id [3*] generic", "delete", "add (77,'D',0,'note 387')"}},
    // A write leaves the key the file is read along (and its filter) current.
    {6, "", {"filter id [[22] .. [22]]", "add (77,'D',0,'note 387')", "count under the filter"}},
    // Past a search's last match into nothing, the cursor stays on the match.
    {11, "(57,NULL,1,'note 620')", {"search id [20] exact", "move previous id by 2", "read next id"}},
    {14, "(43,'AA',2,'note 613') (46,'A',1,'note 547')",
     {"search code ['A'*] generic backward", "read next code", "read previous code"}},
    {11, "(57,NULL,1,'note 620')",
     {"search id [20] exact", "move previous id by 2", "delete", "modify id=128 code='AA' qty=2", "read next id"}},
    // A key switch goes on from the record the file stands on.
    {16, "(5,NULL,4,NULL) (51,'BB',NULL,'note 282')",
     {"search code_qty ['ABC',4] exact", "search id [51] exact", "read next code_qty", "switch to code"}},
    {84, "(91,'BB',3,'note 126')",
     {"search id [17] exact", "search id [2] exact backward", "switch to id", "read next id"}},
    {57, "(33,NULL,NULL,'note 281') (37,'ABC',NULL,NULL)",
     {"read last id", "search code ['AA'] exact", "read next id", "switch to id", "read next id"}},
    // A write that moves the record along the key's completion.
    {63, "(50,NULL,2,'note 873') (69,NULL,NULL,'note 452')", {"read first code", "modify id=132", "read next code"}},
    {1, "(58,'ABC',3,'note 290')", {"search id [49*] generic", "modify id=33", "read previous id"}},
    // What changed is told against the record just added.
    {103, "(60,'AA',3,NULL)",
     {"read first code", "add (116,'C',1,'note 948')", "modify code='D' note=NULL", "search id [116*] generic"}},
    {104, "(11,'C',3,'note 267')",
     {"search code ['B'*] generic", "add (177,'A',0,NULL)", "add (11,NULL,0,'note 629')", "reread"}},
    // Ranges: equal ends not both inclusive, ends that hold every row, no
    // ends at all, a range changed before a move, empty low ends.
    {32, "(52,'CA',2,'note 227') (78,NULL,4,'note 902')",
     {"read last id", "filter id ([52] .. [52]]", "read previous id"}},
    {39, "(37,'AA',1,NULL)", {"filter code [['AA'] .. ['AA'])", "read last code"}},
    {35, "", {"filter code (- .. [NULL]]"}},
    {307, "(82,'D',0,'note 869')",
     {"filter qty_code ([1,'B'] .. [3,'BB'])", "filter code (- .. ['CA']]", "filter qty_code (- .. -)",
      "read first qty_code"}},
    {89, "(65,'D',4,'note 921') (69,'B',NULL,'note 993') (75,'BB',4,NULL)",
     {"search code ['C'*] generic", "modify code='B' qty=4 note='note 419'", "read next code",
      "filter code ([NULL] .. ['ABC']]", "move next code by 1"}},
    {80, "(81,'BB',NULL,'note 604')", {"filter qty_code [[0,'BA'] .. [0,'CA']]", "count under the filter"}},
    {71, "(88,'AA',2,'note 985')",
     {"filter id ([3] .. [1]]", "filter off id", "filter on qty_code", "search id [57] exact backward"}},
    // Composite values: the found state of a NULL component, exact searches,
    // a component running the other way.
    {21, "", {"add (19,'CA',NULL,'note 101')", "add (158,'AB',1,'note 413')", "search qty_code [0*] generic",
              "read previous qty_code"}},
    {4, "(5,'ABC',3,NULL)", {"search code_qty ['ABC',3] exact"}},
    {7, "(79,NULL,NULL,'note 261')", {"search code_qty ['CA',1] exact backward"}},
    // Positions on records deleted, written again, or written since.
    {22, "(38,'A',2,'note 889')", {"read first qty_code", "save position 1", "delete", "restore position 1"}},
    {65, "(64,'A',NULL,'note 74')",
     {"search code_qty ['ABC',2] exact", "delete", "save position 0", "restore position 0 kept"}},
    {112, "", {"add (157,'D',4,NULL)", "delete", "switch to code", "save position 0", "restore position 0"}},
    {534, "(32,'B',NULL,'note 706')",
     {"search code ['A'*] generic", "delete", "search code ['A'*] generic backward", "switch to code",
      "save position 0", "restore position 0 kept"}},
    {183, "(62,NULL,3,'note 818')",
     {"read last id", "save position 1", "delete", "modify note='note 524'", "delete", "save position 1",
      "restore position 1 kept"}},
    {829, "(53,'B',1,NULL)",
     {"search code ['B'*] generic", "delete", "modify qty=0", "save position 0", "restore position 0"}},
    {327, "(49,'C',2,'note 880')",
     {"read last code", "read next code", "modify qty=0 note='note 810'", "save position 0", "restore position 0 kept"}},
    {439, "", {"add (42,NULL,0,'note 747')", "read last id", "read next id", "modify qty=1 note='note 516'",
               "save position 2", "restore position 2"}},
    {1, "(3,'A',1,'note 1') (5,'B',2,'note 2')",
     {"read first code", "modify code='D'", "save position 0", "read first id", "restore position 0",
      "read previous code"}},
    {304, "(54,'B',0,'note 37')",
     {"search code_qty ['B',0] exact", "modify qty=3", "save position 1", "restore position 1"}},
    {489, "(52,'D',0,'note 639')",
     {"read first qty_code", "modify qty=1", "save position 2", "modify id=32 qty=0 note='note 269'",
      "restore position 2"}},
    {938, "(66,'B',2,'note 893')",
     {"read first qty_code", "modify qty=1 note='note 608'", "save position 2", "modify note='note 964'", "delete",
      "restore position 2"}},
    {110, "(80,'BB',2,'note 367')",
     {"read first code", "modify code='BA'", "save position 2", "delete", "restore position 2 kept"}},
    {2426, "(29,'AB',NULL,'note 354') (74,'C',0,NULL) (86,'ABC',3,'note 749')",
     {"move first code_qty by 2", "filter code_qty [['AB',0] .. ['AB',0]]", "read next code_qty"}},
    {762, "(2,'AB',2,'note 193') (4,NULL,NULL,'note 760') (9,'BB',1,NULL) (23,'C',2,'note 180') (25,'A',2,'note 305')",
     {"search id [4] exact", "save position 0", "move first id by 3", "restore position 0", "move last id by 5"}},
    // A cursor keeps its place when its record moves, also when it held it
    // already; a count after the first read of an empty file.
    {12, "(22,'B',3,'note 678')",
     {"search qty_code [3,'ABC'] exact", "modify note='note 689'", "modify qty=2 note='note 668'",
      "read next qty_code"}},
    {5, "(26,'BA',4,'note 289')",
     {"search code ['BA'] exact", "add (158,'ABC',1,NULL)", "read last id", "modify code='B' qty=3 note='note 579'",
      "read next code"}},
    {5, "(26,'BA',4,'note 289')",
     {"search code ['BA'] exact", "delete", "modify code='B' qty=3 note='note 579'", "read next code"}},
    {286, "(79,NULL,4,'note 717')",
     {"read first id", "delete", "read first id", "modify qty=3", "count under the filter"}},
    // Moves by counts across writes and continuations.
    {7, "(59,'C',1,'note 430') (61,'BB',3,'note 664') (62,'AB',4,'note 556') (73,'AA',0,'note 259') (78,'C',0,'note 823')",
     {"read first code_qty", "modify code='B' qty=3 note=NULL", "read next code_qty", "read next code_qty",
      "move previous code_qty by 5"}},
    {18, "(24,'C',2,'note 306') (30,NULL,3,'note 838')",
     {"read first code", "search code_qty ['A',2] exact", "modify code='D'", "read previous code",
      "move next code by 5"}},
    {6, "(22,'AB',3,'note 881')",
     {"move first qty_code by 1", "modify id=156 code='AA' qty=3 note=NULL", "add (60,NULL,0,'note 531')",
      "search id [156] exact", "read previous id", "move next id by 4"}},
};

TEST_P(RecordModelTest, RecordedSequencesAgreeWithTheModel) {
    const std::string setting = "fetch blocks of " + std::to_string(GetParam()) + " rows";
    for (const RecordedCase& recorded : kRecordedCases) {
        const model::Case c = model::CaseOf(recorded.seed, SchemaFor(recorded.seed), recorded.rows, recorded.steps);
        const std::string divergence = model::RunCase(c, Factory());
        EXPECT_EQ(divergence, "") << model::ReportCase(c, divergence, setting);
    }
}

// The WHERE texts of key navigations and range filters, run on the server
// in a table cursor's SELECT along the key (its own ORDER BY) and compared,
// rows and their order, with the model: random rows with duplicates and
// NULLs, keys ascending and descending, a composite key with a text part.
class KeyConditionTest : public ModelTableTest {
protected:
    KeyConditionTest() : ModelTableTest(u"conditions", {u"rm_rows"}) {}

    // The ids of the cursor's SELECT along the key under its current
    // condition and filter, in the order read: from the first row on, or
    // from the last row back.
    std::vector<int64_t> ReadAll(CTableContext* table, CSqlTableAccess* cursor, const char16_t* key, bool forward) {
        std::vector<int64_t> ids;
        CSqlRewriter* condition = cursor->NewStatement();
        CSqlRewriter* select = cursor->NewStatement();
        bool ok = cursor->ApplyConditions(condition) == 1;
        select->SetStatementKind(SQL_STATEMENT_SELECT);
        ok = ok && cursor->BuildSelect(select, 0, key, forward ? kReadForward : kReadBackward, condition) == 1;
        mLastSql = ok && select->GetSqlText() ? AsciiOf(select->GetSqlText()) : "<not built: " + Error() + ">";
        ReleaseSharedObject(condition);
        ReleaseSharedObject(select);
        ok = ok && cursor->Execute(0, 0) == 1;
        int64_t remaining = 0;
        for (int32_t kind = forward ? READ_FIRST : READ_LAST; ok && ids.size() < 200;
             kind = forward ? READ_NEXT : READ_PREVIOUS) {
            if (cursor->Read(kind, 1, 1, &remaining) != 1) {
                ok = false;
                break;
            }
            if (cursor->GetOutOfRange()) break;
            ids.push_back(IntItem(table, u"id"));
        }
        if (!ok) ADD_FAILURE() << mLastSql << ": " << Error();
        return ids;
    }
    static std::vector<int64_t> IdsOf(const model::TableModel& model, const std::vector<model::Row>& rows) {
        std::vector<int64_t> ids;
        for (const model::Row& row : rows) ids.push_back(model.IdOf(row));
        return ids;
    }
    // The rows along the key (inside the range when given) that `keep`
    // takes, nearest first: in the key's order, or backward.
    static std::vector<int64_t> Expected(const model::TableModel& model, int key, const model::Range* range,
                                         bool forward, const std::function<bool(const model::Row&)>& keep) {
        std::vector<model::Row> rows;
        for (const model::Row& row : model.Along(key, range))
            if (keep(row)) rows.push_back(row);
        if (!forward) std::reverse(rows.begin(), rows.end());
        return IdsOf(model, rows);
    }

    std::string mLastSql;
};

TEST_F(KeyConditionTest, SearchesRecordsAndRangesSelectTheModelsRowsInTheKeysOrder) {
    std::vector<uint64_t> defaults;
    for (uint64_t seed = 1; seed <= 30; ++seed) defaults.push_back(seed);
    for (uint64_t seed : model::SeedsFromEnvironment("TK_MODEL_SEEDS", defaults)) {
        const model::Schema schema = SchemaFor(seed);
        model::StepGenerator generator(schema, seed * 31 + 7);
        const std::vector<model::Row> rows = generator.InitialRows(30);
        const model::ModelRunner state(schema, rows);
        const model::TableModel& model = state.Table();
        OpenTable open;
        ASSERT_TRUE(OpenModelTable(open, schema, rows));
        CTableContext* table = open.table;
        std::string rowsText;
        for (const model::Row& row : rows) rowsText += model::ShowRow(row);
        for (int key = 0; key < int(schema.keys.size()); ++key) {
            const std::u16string keyName = Utf16Of(schema.keys[size_t(key)].name);
            CSqlTableAccess* cursor = table->SelectCursor(keyName.c_str(), 0, 0);
            ASSERT_NE(cursor, nullptr);
            CKeyNavigation* navigation = cursor->NewKeyNavigation(mContext);
            cursor->SetKeyNavigation(navigation);
            ReleaseSharedObject(navigation);
            IItemDescription* keyItem = table->GetFileDescription()->GetItemByName(keyName.c_str());
            ASSERT_NE(keyItem, nullptr);
            CRuntimeFile* file = table->GetRuntimeFile();
            const std::string where = "seed " + std::to_string(seed) + ", keys " + schema.Describe() + ", along " +
                                      schema.keys[size_t(key)].name + ", rows " + rowsText;
            // The equal, after and before trees of a navigation, read along
            // the key (the before tree backward), within the filter.
            auto walk = [&](const std::string& what, const model::Range* range,
                            const std::function<int(const model::Row&)>& order) {
                SCOPED_TRACE(where + ": " + what);
                EXPECT_EQ(ReadAll(table, cursor, keyName.c_str(), true),
                          Expected(model, key, range, true, [&](const model::Row& r) { return order(r) == 0; }))
                    << mLastSql;
                navigation->NextCondition(0);
                EXPECT_EQ(ReadAll(table, cursor, keyName.c_str(), true),
                          Expected(model, key, range, true, [&](const model::Row& r) { return order(r) > 0; }))
                    << mLastSql;
                navigation->NextCondition(0);
                navigation->NextCondition(1);
                EXPECT_EQ(ReadAll(table, cursor, keyName.c_str(), false),
                          Expected(model, key, range, false, [&](const model::Row& r) { return order(r) < 0; }))
                    << mLastSql;
            };
            for (int trial = 0; trial < 8; ++trial) {
                // Within a range of the key now and then.
                model::Range range;
                const bool filtered = trial % 3 == 2;
                if (filtered) {
                    range = generator.RangeFor(state, key);
                    CHostValue first, second;
                    if (range.first) HostValueOf(schema, key, *range.first, first);
                    if (range.second) HostValueOf(schema, key, *range.second, second);
                    ASSERT_EQ(cursor->SetFilterRange(keyName.c_str(), range.first ? &first : nullptr,
                                                     range.firstInclusive, range.second ? &second : nullptr,
                                                     range.secondInclusive, nullptr),
                              1)
                        << Error();
                    navigation->Reset();
                    SCOPED_TRACE(where + ": range " + range.Describe());
                    EXPECT_EQ(ReadAll(table, cursor, keyName.c_str(), true),
                              Expected(model, key, &range, true, [](const model::Row&) { return true; }))
                        << mLastSql;
                }
                const model::Range* within = filtered ? &range : nullptr;
                const std::string in = filtered ? " within " + range.Describe() : "";
                // A search value, exact or by prefix.
                const bool exact = generator.Chance(50);
                const model::KeyValue value = generator.KeyValueFor(state, key, !exact);
                CHostValue sought;
                HostValueOf(schema, key, value, sought);
                ASSERT_EQ(navigation->PrepareWithValue(file, keyItem, &sought, 0, exact), 1) << Error();
                navigation->MarkStarted();
                walk("search " + value.Describe() + in, within,
                     [&](const model::Row& r) { return model.CompareToValue(key, r, value); });
                // From a record of the file, told apart from its equals.
                if (!rows.empty()) {
                    const model::Row& record = rows[size_t(generator.Below(int(rows.size())))];
                    for (int column : {kId, kCode, kQty}) SetItem(table, schema, column, record[size_t(column)]);
                    ASSERT_EQ(navigation->PrepareFromRecord(file, keyItem, false), 1) << Error();
                    navigation->MarkStarted();
                    walk("from record " + model::ShowRow(record) + in, within,
                         [&](const model::Row& r) { return model.CompareRows(key, r, record); });
                }
                if (filtered) {
                    ASSERT_EQ(cursor->SetFilterRange(keyName.c_str(), nullptr, 0, nullptr, 0, nullptr), 1);
                }
            }
            keyItem->Release();
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FetchBlocks, RecordModelTest, ::testing::Values(1, 2, 3, 100),
                         [](const ::testing::TestParamInfo<int>& info) { return "Rows" + std::to_string(info.param); });

}  // namespace
