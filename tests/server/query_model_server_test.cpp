// Query files against the model of the record functions (tests/support/
// RecordModel.h): seeded random sequences of reads, moves, searches, counts,
// positions in per mille set and read, saved positions, key switches,
// filters, writes and runs again with a new parameter, sent through the
// record-access object as a host program sends them, each answer compared
// with the model's rows. The file is a query over a table with a primary
// key, a text and a number with duplicates and NULLs, and a group column the
// query's WHERE reads and the file does not show: an SQL text, a parsed
// SELECT (written through), or a parsed SELECT joining the groups (read
// only), with or without a host parameter in its WHERE, with or without an
// ORDER BY of its own. Each case reads with one of the read flags 0, 0x2000,
// 0x4000 and 0x6000, or mixes them; the connection reads in fetch blocks of
// 1, 5 or 100 rows.
//
// A divergence prints the seed and the shortest sequence that still shows
// it. The fixed seeds below run in CI; TK_MODEL_SEEDS runs others ("500":
// seeds 1 to 500, "7-90", or "3,17,40").
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records/ValueHolder.h"
#include "tests/support/QueryFileFixture.h"
#include "tests/support/RecordModel.h"
#include "tests/support/RecordModelValues.h"

namespace {

namespace model = tk::test::model;
using model::Op;
using standin::CHostFileHandle;
using standin::CHostParameterSet;
using tk::test::AsciiOf;
using tk::test::Utf16Of;

constexpr uint32_t kCountFlag = 0x10;
constexpr uint32_t kReadFlagWholeResult = 0x4000;
constexpr uint32_t kRecordDeleted = 0x80;
constexpr int64_t kGroups = 5;

enum Columns { kId, kCode, kQty, kGroup };

enum class QueryKind { Parsed, Text, Join };

// The query a seed opens and how it is read.
struct Shape {
    QueryKind kind = QueryKind::Parsed;
    bool withParameter = false;
    std::u16string order;
    std::vector<uint32_t> readFlags;
    int64_t parameter = 3;

    std::string Describe() const {
        std::string out = kind == QueryKind::Parsed ? "parsed SELECT" : kind == QueryKind::Text ? "SQL text" : "join";
        out += withParameter ? " with a parameter" : "";
        out += order.empty() ? "" : "," + AsciiOf(order.c_str());
        out += "; read flags";
        for (uint32_t flags : readFlags) {
            char text[16];
            std::snprintf(text, sizeof text, " 0x%x", flags);
            out += text;
        }
        return out;
    }
    std::u16string Text() const {
        const bool join = kind == QueryKind::Join;
        std::u16string text = join ? u"SELECT i.id, i.code, i.qty FROM qm_item i JOIN qm_group g ON g.grp = i.grp"
                                     u" WHERE g.rnk <= "
                                   : u"SELECT id, code, qty FROM qm_item WHERE grp <= ";
        text += withParameter ? u":n" : Utf16Of(std::to_string(parameter));
        return text + order;
    }
};

Shape ShapeFor(uint64_t seed) {
    std::mt19937_64 random(seed * 104729 + 3);
    auto below = [&](uint64_t n) { return random() % n; };
    Shape shape;
    const uint64_t kind = below(20);
    shape.kind = kind < 9 ? QueryKind::Parsed : kind < 15 ? QueryKind::Text : QueryKind::Join;
    shape.withParameter = below(10) < 7;
    shape.parameter = 2 + int64_t(below(4));
    const bool join = shape.kind == QueryKind::Join;
    const char16_t* orders[] = {u"", u" ORDER BY code", u" ORDER BY qty", u" ORDER BY id"};
    const char16_t* joinOrders[] = {u"", u" ORDER BY i.code", u" ORDER BY i.qty", u" ORDER BY i.id"};
    shape.order = (join ? joinOrders : orders)[below(4)];
    const uint32_t flags[] = {0, 0x2000, 0x4000, 0x6000};
    if (below(10) < 4)
        shape.readFlags = {flags[below(4)]};
    else
        shape.readFlags = {0, 0x2000, 0x4000, 0x6000};
    return shape;
}

model::Schema QuerySchema() {
    model::Schema schema;
    schema.columns = {{"id", model::ColumnKind::Number},
                      {"code", model::ColumnKind::Text},
                      {"qty", model::ColumnKind::Number},
                      {"grp", model::ColumnKind::Number, true, kGroups}};
    schema.keys = {{"id", {kId}}, {"code", {kCode}}, {"qty", {kQty}}};
    schema.identity = kId;
    return schema;
}

// The rows the query shows under its parameter: the groups up to it, or
// for the join the groups whose rank (6 - group) is up to it.
model::Visibility VisibilityFor(const Shape& shape) {
    const bool join = shape.kind == QueryKind::Join;
    return [join](const model::Row& row, int64_t parameter) {
        const int64_t group = std::get<int64_t>(row[kGroup]);
        return (join ? kGroups + 1 - group : group) <= parameter;
    };
}

model::OpWeights WeightsFor(const Shape& shape) {
    model::OpWeights weights;
    weights.perMille = 4;
    weights.setPerMille = 3;
    weights.rerun = shape.withParameter ? 2 : 0;
    if (shape.kind != QueryKind::Parsed) {
        // SQL texts and joins are read only; an SQL text takes no filter and
        // is read again by no key of its own.
        weights.add = weights.modify = weights.erase = 0;
        weights.reread = 0;
        if (shape.kind == QueryKind::Text) weights.setFilter = weights.filterOff = weights.filterOn = 0;
    }
    return weights;
}

model::Case CaseFor(uint64_t seed, int steps) {
    const Shape shape = ShapeFor(seed);
    model::Case c;
    c.seed = seed;
    c.schema = QuerySchema();
    c.visible = VisibilityFor(shape);
    c.parameter = shape.parameter;
    model::StepGenerator generator(c.schema, seed, WeightsFor(shape));
    generator.SetReadFlagChoices(shape.readFlags);
    generator.SetParameterLimit(kGroups);
    c.rows = generator.InitialRows(8 + generator.Below(18));
    model::ModelRunner runner(c.schema, c.rows);
    runner.SetVisibility(c.visible, c.parameter);
    c.steps = model::DrawSteps(generator, runner, steps);
    return c;
}

using model::SqlOf;

void HostValueOf(const model::Value& v, int column, CHostValue& out) {
    model::HostValueOfCell(v, column == kCode ? HOSTTYPE_STRING : HOSTTYPE_INT32, out);
}

class QueryModelTest : public tk::test::QueryFileServerTest, public ::testing::WithParamInterface<int> {
protected:
    QueryModelTest()
        : QueryFileServerTest(u"querymodel" + Utf16Of(std::to_string(GetParam())), {u"qm_item", u"qm_group"},
                              u";TK Cache Size=" + Utf16Of(std::to_string(GetParam()))) {}

    void SetUp() override {
        QueryFileServerTest::SetUp();
        Run(u"CREATE TABLE qm_group (grp INT PRIMARY KEY, rnk INT NOT NULL)");
        Run(u"INSERT INTO qm_group VALUES (1, 5), (2, 4), (3, 3), (4, 2), (5, 1)");
        mSchema->AddTable(u"qm_item", {
            {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
            {.name = u"code", .itemType = 2, .elementSize = 11},
            {.name = u"qty", .itemType = 5, .elementSize = 4},
            {.name = u"grp", .itemType = 5, .elementSize = 4, .nullable = false},
        });
        mSchema->AddTable(u"qm_group", {
            {.name = u"grp", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
            {.name = u"rnk", .itemType = 5, .elementSize = 4, .nullable = false},
        });
    }

    bool FillTable(const std::vector<model::Row>& rows) {
        mConnection->ExecuteSql(Root(), u"DROP TABLE IF EXISTS qm_item");
        if (!Run(u"CREATE TABLE qm_item (id INT PRIMARY KEY, code VARCHAR(10) NULL, qty INT NULL,"
                 u" grp INT NOT NULL DEFAULT 1, KEY (code), KEY (qty))"))
            return false;
        if (rows.empty()) return true;
        std::u16string insert = u"INSERT INTO qm_item VALUES ";
        for (size_t i = 0; i < rows.size(); ++i) {
            insert += i ? u",(" : u"(";
            for (size_t c = 0; c < rows[i].size(); ++c) insert += (c ? u"," : u"") + SqlOf(rows[i][c]);
            insert += u")";
        }
        return Run(insert);
    }

    // A host program's view of one query file over the case's table.
    class Driver : public model::IRecordDriver {
    public:
        Driver(QueryModelTest& test, const Shape& shape, const model::Schema& schema)
            : mTest(test), mShape(shape), mSchema(schema), mHandle(77, 770) {}
        ~Driver() override {
            if (mObject) {
                mObject->Close(&mHandle);
                static_cast<IRecordAccess*>(mObject)->Release();
                mObject->ReleaseInternal();
            }
            if (mParameters) mParameters->Release();
        }
        Driver(const Driver&) = delete;
        Driver& operator=(const Driver&) = delete;

        bool Open(const model::Case& c) {
            if (!mTest.FillTable(c.rows)) return false;
            mObject = new CRecordAccessInterface(u"Table=qm;query model", nullptr, mTest.mConnection, mTest.Root());
            AddRefRecordAccessIfNotNull(mObject);
            mObject->AddRef();
            if (mShape.withParameter) {
                mParameters = CHostParameterSet::Create();
                SetParameter(c.parameter);
            }
            std::u16string error;
            mQuery = tk::test::CHostConditionObject::AnalyseQuery(mTest.mSchema, mShape.Text().c_str(), mParameters,
                                                                  &error);
            if (!mQuery) {
                ADD_FAILURE() << "analysis: " << AsciiOf(error.c_str());
                return false;
            }
            int32_t found = -1;
            if (OpenQuery(&found) != 1 || found != 1) {
                ADD_FAILURE() << "open: " << Error();
                return false;
            }
            return true;
        }

        model::Observed Run(const model::Step& step) override {
            model::Observed seen;
            const std::u16string key = Utf16Of(mSchema.keys[size_t(step.key)].name);
            const int column = mSchema.keys[size_t(step.key)].parts[0];
            int64_t remaining = 0;
            bool states = false;
            switch (step.op) {
            case Op::Read:
                seen.result = mObject->ReadOnKey(&mHandle, key.c_str(), step.kind, 1, 0, &remaining, step.readFlags);
                states = true;
                break;
            case Op::Move:
                seen.result = mObject->MoveOnKey(&mHandle, key.c_str(), step.kind, step.count, 1, 0, &remaining,
                                                 step.readFlags);
                states = true;
                break;
            case Op::Search: {
                CHostValue value;
                HostValueOf(step.value.parts[0], column, value);
                seen.result = mObject->Search(&mHandle, key.c_str(), &value, step.flag ? 1 : 0, 1, 0, &remaining,
                                              step.forward ? 1 : 0, step.readFlags);
                states = true;
                break;
            }
            case Op::Add:
                for (size_t c = 0; c < step.row.size(); ++c)
                    if (!mSchema.columns[c].hidden) Set(int(c), step.row[c]);
                seen.result = mObject->AddRecord(&mHandle, 0, 0);
                break;
            case Op::Modify:
                for (const auto& [changed, value] : step.changes) Set(changed, value);
                seen.result = mObject->ModifyRecord(&mHandle, 0, 0, 0);
                break;
            case Op::Delete: seen.result = mObject->DeleteRecord(&mHandle, 0, 0); break;
            case Op::Save: {
                int64_t id = 0;
                seen.result = mObject->SavePosition(&mHandle, key.c_str(), &id, 0);
                if (seen.result) mSlots[step.slot] = id;
                break;
            }
            case Op::Restore: {
                char16_t name[256] = {};
                auto at = mSlots.find(step.slot);
                const int64_t id = at == mSlots.end() ? -1 : at->second;
                seen.result = mObject->RestorePosition(&mHandle, id, name, step.flag ? 1 : 0, 0);
                if (!step.flag && at != mSlots.end()) mSlots.erase(at);
                if (seen.result) States(name, seen);
                break;
            }
            case Op::Free: {
                auto at = mSlots.find(step.slot);
                seen.result = mObject->FreePosition(&mHandle, at == mSlots.end() ? -1 : at->second);
                if (at != mSlots.end()) mSlots.erase(at);
                break;
            }
            case Op::Count:
                seen.result =
                    mObject->Count(&mHandle, &seen.count, kCountFlag, step.flag ? kReadFlagWholeResult : 0);
                break;
            case Op::Switch: seen.result = mObject->SwitchKey(&mHandle, key.c_str(), 0); break;
            case Op::SetFilter: {
                CHostValue first, second;
                if (step.range.first) HostValueOf(step.range.first->parts[0], column, first);
                if (step.range.second) HostValueOf(step.range.second->parts[0], column, second);
                seen.result = mObject->SetFilter(&mHandle, key.c_str(), step.range.first ? &first : nullptr,
                                                 step.range.firstInclusive ? 1 : 0,
                                                 step.range.second ? &second : nullptr,
                                                 step.range.secondInclusive ? 1 : 0, nullptr);
                break;
            }
            case Op::FilterOff: seen.result = mObject->DeactivateFilter(&mHandle, key.c_str()); break;
            case Op::FilterOn: seen.result = mObject->ActivateFilter(&mHandle, key.c_str()); break;
            case Op::Reread: seen.result = mObject->RereadRecord(&mHandle, 0, 1, nullptr); break;
            case Op::PerMille: {
                int32_t perMille = -1;
                seen.result = mObject->GetPositionPerMille(&mHandle, key.c_str(), &perMille, 0);
                seen.count = perMille;
                break;
            }
            case Op::SetPerMille:
                seen.result =
                    mObject->SetPositionPerMille(&mHandle, key.c_str(), int32_t(step.count), 0, step.readFlags);
                states = true;
                break;
            case Op::Rerun: {
                // The positions saved on the earlier run go with it.
                for (const auto& [slot, id] : mSlots) mObject->FreePosition(&mHandle, id);
                mSlots.clear();
                SetParameter(step.count);
                mParameters->MarkReset();
                int32_t found = -1;
                seen.result = OpenQuery(&found);
                if (seen.result && found != 1) seen.result = 0;
                break;
            }
            }
            if (!seen.result) {
                auto* context = static_cast<CErrorContext*>(mObject->GetErrorContext(&mHandle));
                seen.level = context ? context->GetReportLevel() : -1;
                seen.error = Error();
            }
            if (states && seen.result) States(key.c_str(), seen);
            seen.record = Current();
            uint32_t state = 0;
            if (mObject->GetRecordState(&mHandle, 0, &state)) seen.deleted = (state & kRecordDeleted) ? 1 : 0;
            return seen;
        }

    private:
        int32_t OpenQuery(int32_t* found) {
            const uint32_t flags = mShape.kind == QueryKind::Text ? tk::test::kQuerySqlText : 0;
            return mObject->OpenQuery(found, &mHandle, u"q_model", mQuery.get(), flags, mParameters);
        }
        void SetParameter(int64_t n) {
            CHostValue value;
            value.SetInt32(int32_t(n));
            mParameters->Set(u"n", value);
        }
        void States(const char16_t* key, model::Observed& seen) {
            int32_t out = 1, found = 0, inRange = 0;
            mObject->GetOutOfRange(&mHandle, key, &out);
            mObject->GetFoundState(&mHandle, key, &found, &inRange);
            seen.outOfRange = out;
            seen.found = found;
        }
        std::string Error() {
            auto* context = mObject ? static_cast<CErrorContext*>(mObject->GetErrorContext(&mHandle)) : nullptr;
            return context ? AsciiOf(context->GetErrorText()) : "";
        }
        CRuntimeFile* File() {
            CTableContext* table = mTest.TableOf(mHandle);
            return table ? table->GetRuntimeFile() : nullptr;
        }
        void Set(int column, const model::Value& v) {
            CRuntimeFile* file = File();
            CRuntimeItem* item =
                file ? file->FindItemByName(Utf16Of(mSchema.columns[size_t(column)].name).c_str()) : nullptr;
            ASSERT_NE(item, nullptr);
            if (model::IsNull(v)) {
                EXPECT_EQ(item->StoreNull(), 1);
                return;
            }
            CHostValue value;
            HostValueOf(v, column, value);
            EXPECT_EQ(item->SetValue(value, 0), 1) << Error();
        }
        std::optional<model::Row> Current() {
            CRuntimeFile* file = File();
            if (!file) return std::nullopt;
            model::Row row;
            for (size_t c = 0; c < mSchema.columns.size(); ++c) {
                if (mSchema.columns[c].hidden) {
                    row.push_back(model::Null());
                    continue;
                }
                CRuntimeItem* item = file->FindItemByName(Utf16Of(mSchema.columns[c].name).c_str());
                CHostValue value;
                if (!item || item->GetValue(value, 0) != 1) return std::nullopt;
                const std::optional<model::Value> cell = model::ModelValueOf(value, mSchema.columns[c].kind);
                if (!cell) return std::nullopt;
                row.push_back(*cell);
            }
            return row;
        }

        QueryModelTest& mTest;
        Shape mShape;
        model::Schema mSchema;
        CHostFileHandle mHandle;
        CRecordAccessInterface* mObject = nullptr;
        CHostParameterSet* mParameters = nullptr;
        std::unique_ptr<tk::test::CHostConditionObject> mQuery;
        std::map<int, int64_t> mSlots;
    };

    model::DriverFactory Factory() {
        return [this](const model::Case& c) -> std::unique_ptr<model::IRecordDriver> {
            auto driver = std::make_unique<Driver>(*this, ShapeFor(c.seed), c.schema);
            if (!driver->Open(c)) return nullptr;
            return driver;
        };
    }
};

TEST_P(QueryModelTest, SequencesAgreeWithTheModel) {
    std::vector<uint64_t> defaults;
    for (uint64_t seed = 1; seed <= 40; ++seed) defaults.push_back(seed);
    const std::vector<uint64_t> seeds = model::SeedsFromEnvironment("TK_MODEL_SEEDS", defaults);
    int failures = 0;
    for (uint64_t seed : seeds) {
        const model::Case c = CaseFor(seed, 60);
        const std::string divergence = model::RunCase(c, Factory());
        if (divergence.empty()) continue;
        const model::Case shortest = model::ShrinkCase(c, Factory());
        const std::string shown = model::RunCase(shortest, Factory());
        const std::string setting =
            ShapeFor(seed).Describe() + "; fetch blocks of " + std::to_string(GetParam()) + " rows";
        ADD_FAILURE() << model::ReportCase(shortest, shown.empty() ? divergence : shown, setting);
        // A few reports are enough to go on; the rest would repeat them.
        if (++failures >= 3) break;
    }
}

// Sequences the seeds once found going wrong, each at its shortest, kept
// here at every block size: the seed gives the query and its read flags.
struct RecordedCase {
    uint64_t seed;
    int64_t parameter;
    const char* rows;
    std::vector<std::string> steps;
};

const RecordedCase kRecordedCases[] = {
    // The per mille of a cursor whose view went with the shared rows.
    {1, 2, "(51,'BB',4,1)", {"read first qty flags 0x4000", "read first id flags 0x4000", "per mille qty"}},
    // A backward search of a prefix in a view of the shared rows.
    {3, 5, "(58,'AA',3,1)", {"read first qty flags 0x6000", "search code ['A'*] generic backward flags 0x6000"}},
    // A move from the first record under a filter set since the last read.
    {4, 5, "(60,NULL,4,3)",
     {"read first code flags 0x2000", "filter code [['AA'] .. ['D'])", "move first code by 32 flags 0x2000",
      "count under the filter"}},
    // The per mille of a cursor under a filter the shared rows were not read
    // under.
    {3, 5, "(58,'AA',3,1)", {"add (154,NULL,1,1)", "read first id flags 0x6000", "filter id ([3] .. [58]]",
                             "per mille id"}},
    // A cursor past the end when the shared rows close reads back from its
    // last record.
    {1, 2, "(51,'BB',4,1) (58,'AA',2,3)",
     {"run again with 3", "search code ['BB'] exact backward flags 0x4000", "read next code flags 0x4000",
      "read last qty flags 0x4000", "read previous code flags 0x4000"}},
    // Moves along keys of an SQL text without 0x2000 go by the key's order.
    {6, 4, "(37,'CA',3,3) (39,'B',3,3) (63,NULL,0,2)",
     {"read first qty flags 0x4000", "move first id by 2 flags 0x4000", "move first id by 3 flags 0x4000"}},
    // A search of an SQL text that finds nothing leaves the current record.
    {6, 4, "(39,'B',3,3) (63,NULL,0,2)", {"search code ['AB'] exact flags 0x4000", "search qty [4*] generic flags 0x4000"}},
    {7, 5, "(14,'C',0,1)",
     {"read first qty flags 0x2000", "add (11,'AA',1,1)", "filter qty [[NULL] .. [1]]", "move first qty by 2 flags 0x6000"}},
    {8, 4, "(33,NULL,2,2) (37,'BA',NULL,4) (40,'B',3,1)",
     {"search id [33*] generic backward flags 0x2000", "delete", "move next id by 2"}},
    {6, 4, "(39,'B',3,3) (63,NULL,0,2)", {"search qty [1] exact flags 0x4000", "move last code by 9 flags 0x4000"}},
    {1, 2, "(58,'AA',2,3)",
     {"search id [3*] generic flags 0x4000", "run again with 3", "search id [51*] generic flags 0x4000",
      "read previous id flags 0x4000"}},
    {3, 5, "(58,'AA',3,1)", {"move first qty by 32 flags 0x6000", "count all"}},
    {3, 5, "(28,'AA',2,4)",
     {"move first qty by 32 flags 0x6000", "read last qty flags 0x6000", "filter qty [[3] .. [3]]",
      "read next qty flags 0x6000", "count under the filter"}},
    // A row the cache fetched past a full block is the record as read.
    {5, 4, "(28,'ABC',1,3) (29,'BB',2,3)", {"read first code flags 0x4000", "read next code", "modify code='CA'"}},
    // Filters set before other keys are read whole.
    {9, 5, "(14,NULL,NULL,1) (15,NULL,0,2) (21,'ABC',2,5)",
     {"filter id [[21] .. -)", "read first code flags 0x6000", "move first id by 3 flags 0x6000"}},
    {7, 5, "(8,'C',4,4) (14,'C',0,1)",
     {"read first id flags 0x2000", "filter qty [[NULL] .. [1]]", "move first qty by 2 flags 0x6000"}},
    {8, 4, "(37,'BA',NULL,4) (40,'B',3,1) (43,'C',4,1) (52,'D',2,1) (56,NULL,2,3)",
     {"filter code [['D'] .. -)", "move first code by 2 flags 0x4000", "move last qty by 5 flags 0x6000"}},
    {14, 3, "(31,'D',3,3)", {"filter code [['AA'] .. ['AA'])", "search code ['CA'*] generic flags 0x6000"}},
    {11, 4, "", {"add (90,'CA',3,1)", "switch to qty", "per mille qty"}},
    {34, 3, "(30,'ABC',4,3) (33,'AA',NULL,3)", {"read first qty flags 0x6000", "delete", "read last qty flags 0x6000"}},
    {28, 5, "(18,'AB',4,1) (25,'BA',1,1) (35,'A',2,1)",
     {"read first qty", "search id [35*] generic", "delete", "read first code flags 0x6000",
      "read next qty flags 0x4000"}},
    {23, 2, "(42,'ABC',0,5) (54,'CA',3,5)",
     {"move last qty by 1", "read first id flags 0x4000", "switch to qty", "read next qty"}},
    {34, 3, "(30,'ABC',4,3) (33,'AA',NULL,3)",
     {"filter qty [[4] .. -)", "add (89,'A',4,1)", "search qty [0] exact flags 0x2000", "per mille qty"}},
    {28, 5, "(28,'BA',2,2) (30,'A',1,3) (35,'A',2,1)",
     {"read first qty", "read next qty", "search id [35*] generic", "delete", "read previous qty flags 0x6000",
      "read first code flags 0x6000", "read next qty flags 0x4000"}},
    {39, 2, "(9,'A',3,2) (14,'ABC',2,1) (17,'A',3,2) (21,'D',2,1)",
     {"add (122,'BA',3,1)", "add (35,'CA',0,1)", "move first id by 2 flags 0x6000", "filter id [[9] .. [17]]",
      "switch to code", "read next code"}},
    // A move past the end through rows being fetched leaves the cursor on
    // the row it stood on.
    {41, 2, "(2,'ABC',3,1) (24,'C',0,1)",
     {"read first qty flags 0x4000", "move next qty by 15 flags 0x2000", "read next qty flags 0x4000"}},
    {60, 5, "(7,'AB',3,1) (13,NULL,3,2)",
     {"read first qty", "move first qty by 1 flags 0x6000", "move next qty by 38 flags 0x2000",
      "move previous qty by 1 flags 0x4000"}},
    {42, 3, "(7,'B',1,2) (33,'CA',2,3)",
     {"read last code flags 0x4000", "read previous code", "move last qty by 2 flags 0x4000",
      "set per mille qty 0 flags 0x4000", "read next code flags 0x4000"}},
    {73, 2, "(70,'ABC',0,4) (71,'D',2,5)",
     {"search id [70*] generic flags 0x2000", "read first code flags 0x2000", "set per mille code 257 flags 0x4000",
      "search code ['CA'] exact flags 0x6000", "read next id flags 0x6000"}},
    {76, 4, "(27,'A',2,3) (28,'ABC',NULL,1)",
     {"search qty [0*] generic", "run again with 1", "switch to qty", "read previous qty"}},
    {78, 4, "(42,NULL,2,2) (50,'ABC',NULL,2) (55,'BA',4,2)",
     {"move first code by 1 flags 0x4000", "save position 1", "read last code flags 0x2000", "restore position 1",
      "move previous code by 2"}},
    {86, 2, "", {"add (49,'ABC',0,1)", "search code ['ABC'] exact backward flags 0x6000", "delete",
                 "set per mille code 1000 flags 0x6000"}},
    {91, 3, "(33,NULL,NULL,1)",
     {"read last id flags 0x6000", "switch to code", "modify code='AA'", "add (56,NULL,1,1)", "per mille code"}},
    {102, 5, "(41,'BB',1,4)", {"add (131,'A',1,1)", "count all"}},
    {86, 2, "", {"add (49,'ABC',0,1)", "delete", "add (197,'CA',1,1)", "count under the filter"}},
    {111, 5, "(23,'C',3,3)", {"search code ['C'] exact flags 0x2000", "run again with 2", "reread"}},
    {121, 3, "(10,'B',2,5) (14,'CA',4,4)",
     {"search id [10] exact backward flags 0x2000", "move last id by 5 flags 0x2000", "switch to id",
      "read next id flags 0x2000"}},
    {42, 3, "(7,'B',1,2) (33,'CA',2,3) (35,'ABC',4,3)",
     {"read last code flags 0x4000", "read previous code", "move last qty by 2 flags 0x4000",
      "set per mille qty 0 flags 0x4000", "modify code='AB'", "read next code flags 0x4000"}},
    {7, 5, "(14,'C',0,1)",
     {"add (11,'AA',1,1)", "filter qty [[NULL] .. [1]]", "move first qty by 2 flags 0x6000", "modify code=NULL",
      "read next qty flags 0x6000"}},
    {9, 5, "(14,NULL,NULL,1) (15,NULL,0,2) (21,'ABC',2,5)", {"filter id [[21] .. -)", "move first id by 3 flags 0x6000"}},
    {11, 4, "", {"add (37,NULL,1,1)", "delete", "modify code='ABC'", "search id [3*] generic flags 0x6000"}},
    {7, 5, "(5,'BA',4,3) (8,'C',4,4)",
     {"move first qty by 2 flags 0x6000", "modify code=NULL", "read next qty flags 0x6000"}},
    {8, 4, "(25,'ABC',2,3) (28,'C',4,3) (43,'C',4,1) (52,'D',2,1) (56,NULL,2,3)",
     {"move first code by 2 flags 0x4000", "move last qty by 5 flags 0x6000"}},
    // A position restored on a record the query no longer shows after a run
    // again: the record reads as deleted.
    {203, 3, "(15,'BA',1,4)",
     {"read last id", "run again with 1", "switch to qty", "save position 0", "restore position 0"}},
    // A record deleted and written again takes the default group, which the
    // query shows under the next parameter.
    {223, 5, "(5,'AB',3,4)",
     {"search id [5] exact flags 0x6000", "delete", "modify qty=4", "run again with 2", "count all"}},
    // A read that runs out of range from a held record leaves the record as
    // read: the modify writes the record the file stands on.
    {425, 4, "(51,NULL,0,1)",
     {"add (18,'B',0,1)", "search qty [0] exact flags 0x4000", "add (23,'BB',0,1)", "read first code flags 0x6000",
      "read previous qty flags 0x6000", "modify code='AB'"}},
    // A restored record whose cursor lost its place when the shared rows
    // went reads on from it.
    {146, 3, "(30,'A',3,1)",
     {"search id [30*] generic backward", "save position 2", "move last id by 5", "read first qty",
      "restore position 2", "read previous id"}},
    // A key switched to reads on from the record as read: after a search
    // that found nothing along it, after a run again (also along the key
    // the search went), and after writes along another key.
    {441, 3, "(11,'AA',2,1) (23,'AA',0,2)",
     {"search qty [4] exact flags 0x4000", "read last code flags 0x4000", "switch to qty",
      "read next qty flags 0x4000"}},
    {446, 2, "(38,'CA',0,5)",
     {"search code ['AB'] exact flags 0x4000", "run again with 4", "switch to code", "per mille code"}},
    {659, 5, "",
     {"read first code flags 0x2000", "add (136,'C',1,1)", "add (11,'C',0,1)", "read first id", "switch to code",
      "read next code"}},
    {674, 3, "(23,'BA',1,2) (25,NULL,3,1)",
     {"read last qty flags 0x4000", "move last code by 14 flags 0x2000", "run again with 2", "switch to code",
      "read next code"}},
    {902, 3, "(20,NULL,NULL,2) (28,'AB',1,1) (36,'A',0,4) (48,'CA',NULL,5) (51,'CA',2,4)",
     {"search id [10] exact", "run again with 5", "switch to id", "move next id by 4"}},
    // A join read in its own order along its key gives equal values in the
    // order of the items that identify the rows.
    {192, 5, "(7,'C',2,3) (8,NULL,2,4) (10,'ABC',2,1) (17,'BA',2,1) (20,'B',NULL,3) (21,'BA',1,2)",
     {"read last qty flags 0x2000"}},
    // A move back from a held record along the query's own order reads
    // backward.
    {227, 4, "(27,'B',1,4)", {"search code ['B'] exact flags 0x2000", "switch to id", "move previous id by 33 flags 0x2000"}},
    // The last record along a key whose cursor read a search's matches is
    // the file's once the rows are shared.
    {211, 2, "(67,'D',0,4) (68,'CA',NULL,4)",
     {"search code ['CA'] exact flags 0x4000", "read last qty flags 0x6000", "set per mille qty 961 flags 0x4000",
      "read last code flags 0x2000"}},
    // A read of one end after a move past every record from the other.
    {233, 3, "", {"move last code by 5 flags 0x4000", "read first code flags 0x2000"}},
    // The per mille of a cursor after another cursor's add.
    {837, 5, "(36,'A',1,4) (37,'CA',NULL,3) (45,'B',2,1)",
     {"move first code by 3 flags 0x6000", "search qty [1] exact backward", "add (128,'CA',2,1)", "per mille code"}},
    // A read back from a record a modify moved from the end of its key,
    // after a search along it, goes on from where the record was.
    {602, 4, "(8,'BA',NULL,2) (18,'C',0,1) (37,'C',NULL,2)",
     {"search code ['BA'] exact flags 0x6000", "move next code by 2 flags 0x6000", "modify code='AA'",
      "read previous code flags 0x6000"}},
    // A read of a key's end after a delete, whose shared rows end while
    // their cursor reads the rest of them.
    {2252, 4, "(46,'CA',2,4)",
     {"run again with 4", "read first id flags 0x6000", "read previous id", "switch to id", "delete",
      "read last qty flags 0x2000"}},
    // No record is read until the host reads one: after an add the server
    // refused, a delete, a modify and a re-read have no row to go by.
    {438, 3, "(11,'A',2,1)", {"add (11,'AB',NULL,1)", "delete"}},
    {881, 5, "(17,'B',3,5)", {"add (17,NULL,1,1)", "modify id=126 code='B'"}},
    {2294, 2, "(6,'AA',1,2)", {"add (6,'D',2,1)", "reread"}},
    // Reads on along a key of an SQL text go in the key's order, also from
    // the cursor the text ran again on.
    {290, 5, "(41,'ABC',2,3) (44,'AA',NULL,3)",
     {"move first id by 2 flags 0x6000", "run again with 5", "switch to id", "read previous id flags 0x6000"}},
    // A read on after a move past the end goes on from the record moved
    // from.
    {2748, 2, "(8,'D',3,2) (31,'ABC',3,2)",
     {"read first id flags 0x4000", "move next id by 5 flags 0x6000", "read next id flags 0x2000"}},
    // The first record along a key after a modify moved a row of its
    // cursor's rows, read one by one.
    {554, 2, "(59,'AB',0,1) (63,NULL,4,2)",
     {"read first code flags 0x4000", "modify code='BB'", "read first code flags 0x6000"}},
    // A modify after an add the server refused leaves the row's hidden
    // group as it was.
    {3164, 4, "(7,'BA',3,2)",
     {"search code ['BA'*] generic flags 0x4000", "add (7,'BB',NULL,1)", "run again with 1", "modify code='AB'",
      "count under the filter"}},
    // A row added, or a deleted record written again, outside the filter
    // the shared rows were read under is no row under that filter.
    {2963, 5, "",
     {"filter qty ([4] .. -)", "read first qty flags 0x6000", "add (163,'BA',3,1)",
      "search qty [3*] generic flags 0x6000"}},
    {2536, 2, "", {"filter qty [[1] .. [2]]", "read first qty flags 0x4000", "add (74,'B',NULL,1)", "count under the filter"}},
    {3013, 3, "(71,NULL,2,2)",
     {"move last qty by 1 flags 0x6000", "filter qty (- .. [NULL]]", "read first qty flags 0x6000", "delete",
      "modify code=NULL qty=2", "search qty [2] exact flags 0x6000"}},
    // A read of the last record that read the rest of the result into the
    // row cache leaves the cursor on it: a write, or a write through another
    // key, and a read on go on from there.
    {533, 5, "(20,'AB',0,1) (21,'C',3,4) (27,NULL,0,2) (33,'AB',4,5) (36,'BA',2,2) (37,'BB',NULL,1)",
     {"read last id flags 0x2000", "modify code='D'", "read next id flags 0x2000"}},
    {966, 2, "(5,'BA',NULL,1) (10,'D',4,2) (19,'AB',3,1) (28,'CA',3,1) (33,'CA',4,2) (60,'D',2,1)",
     {"move last id by 5 flags 0x2000", "read first code flags 0x2000", "delete", "read previous id flags 0x2000"}},
    // A held record that a write moved along the key, found again at its new
    // place in a view of the shared rows: reads on go on from the record
    // reached, not from the held copy again.
    {1372, 2, "",
     {"add (61,NULL,3,1)", "switch to qty", "read first code flags 0x4000", "modify qty=4",
      "read next qty flags 0x4000", "read next qty flags 0x4000"}},
    {1878, 2, "(13,'B',2,1) (37,'CA',4,2)",
     {"search qty [2] exact flags 0x6000", "move first id by 4 flags 0x6000", "read next qty flags 0x6000",
      "modify qty=3", "read previous qty flags 0x6000"}},
    {1878, 2, "(13,'B',2,1) (37,'CA',4,2)",
     {"search qty [2] exact flags 0x6000", "move first id by 4 flags 0x6000", "modify qty=3", "delete",
      "read next qty flags 0x6000", "modify qty=3", "read previous qty flags 0x6000"}},
    // The per mille of a cursor whose record a modify gave a new identifier
    // is the record's under it, also once a new record takes the old one.
    {2854, 5, "",
     {"add (25,'BB',4,1)", "read last id", "modify id=157 qty=4", "add (25,'AA',0,1)", "per mille id"}},
    // A cursor whose record was deleted does not stand on a record added
    // since under the same identifier.
    {7882, 2, "(20,'C',4,1) (32,'BB',0,1)",
     {"add (39,'D',2,1)", "move last code by 3", "delete", "add (32,'AB',0,1)", "per mille code"}},
    // A read back from the old place of a record a modify moved, held by a
    // cursor without a result of its own, stands on the record it reaches.
    {9850, 2, "(19,'A',NULL,2)",
     {"add (69,'A',2,1)", "switch to code", "modify code='C' qty=0", "move first qty by 2 flags 0x6000",
      "read previous code flags 0x2000", "per mille code"}},
    // A move from one end by more records than the result a move past the
    // other end left holds.
    {3247, 5, "(3,'BB',NULL,1) (4,'A',4,4) (6,'AA',0,5) (16,'ABC',NULL,4)",
     {"move last code by 5", "move first code by 4 flags 0x2000"}},
    // A record a run again left out reads as deleted when restored (an SQL
    // text too) or re-read, and a delete of it answers 0.
    {1213, 2, "(72,'CA',0,3)",
     {"run again with 3", "search id [10] exact flags 0x2000", "run again with 1", "switch to id", "save position 0",
      "restore position 0 kept"}},
    {1285, 4, "(18,'B',4,2)", {"read last qty flags 0x6000", "run again with 1", "reread", "delete"}},
    // A position saved on a record deleted and written again is the record
    // as written.
    {1787, 5, "(9,NULL,3,1) (14,'D',2,5)",
     {"read first code flags 0x4000", "delete", "modify qty=1", "save position 1", "restore position 1 kept"}},
    // A row added where the rows a cursor read along its key do not end:
    // before the record of the shared rows' cursor, or while its own rows
    // are read in part. The cursor reads on from its record in the key's
    // order.
    {4707, 4, "(44,'AB',NULL,1)", {"read last code flags 0x2000", "add (185,'A',1,1)", "read next code flags 0x2000"}},
    {1178, 4, "(39,'D',NULL,2) (43,'B',2,4)",
     {"filter id [[3] .. -)", "read first id flags 0x6000", "save position 1", "add (86,'CA',0,1)",
      "restore position 1 kept", "read next id flags 0x6000"}},
    // A read back after a move past the end from the first record, through
    // rows read one by one, finds nothing before it.
    {5024, 5, "(7,'ABC',3,4) (19,NULL,2,4)",
     {"move first id by 1 flags 0x2000", "move next id by 5 flags 0x2000", "read previous id flags 0x2000"}},
    // A search after a delete, whose view's opening made the shared rows'
    // cursor run its statement again.
    {7237, 3, "(52,'BA',4,3) (56,'ABC',0,1)",
     {"search id [52*] generic flags 0x4000", "move first qty by 2 flags 0x6000", "filter on qty", "delete",
      "search qty [4*] generic flags 0x2000"}},
    // A count from the result the shared rows were read from, once they went,
    // counts the row added while they were shared.
    {4113, 2, "",
     {"add (42,'D',NULL,1)", "filter code [['D'] .. -)", "read first code flags 0x4000", "filter id [[42] .. -)",
      "filter off id", "count all"}},
    // A row added that a cursor's own rows do not take: after a restore the
    // cursor's ends and reads on are the file's, with the row.
    {9246, 2, "(31,'BB',4,1)",
     {"read last id flags 0x2000", "save position 1", "move first code by 5", "add (21,NULL,0,1)",
      "restore position 1", "set per mille id 87 flags 0x4000"}},
    // A modify that moves the record as read out of the filter the shared
    // rows were read under: the next read under the filter asks the server.
    {6788, 2, "(4,'C',0,2)",
     {"read last qty flags 0x6000", "modify code='AB' qty=3", "filter qty [[3] .. [4])",
      "move first qty by 2 flags 0x6000", "search qty [4] exact backward flags 0x6000", "modify code='AA' qty=0",
      "move last qty by 1 flags 0x6000"}},
    {8623, 2, "(35,'AB',3,2)",
     {"filter qty [[3] .. [3]]", "read first qty flags 0x6000", "search qty [0] exact flags 0x6000",
      "modify code='C' qty=1", "read first qty flags 0x6000"}},
    // A position saved past the start of a key whose cursor holds the place
    // a modify moved its record from is the record as written.
    {7331, 2, "(39,'BA',4,2)",
     {"search id [22*] generic flags 0x4000", "search qty [2*] generic flags 0x6000", "modify code='A' qty=0",
      "move previous qty by 3 flags 0x6000", "save position 2", "delete", "restore position 2 kept"}},
    // A per mille set after a modify moved the record of the cursor whose
    // rows, read in part, are shared.
    {10889, 3, "(7,'C',1,1) (19,'B',1,1)",
     {"filter id (- .. [7]]", "move first qty by 1 flags 0x6000", "modify qty=4",
      "set per mille qty 1000 flags 0x4000"}},
    // A modify that moves a record past the last of the shared rows read so
    // far, one block at a time: the rows between are still read.
    // The rest of rows read one by one after a modify moved the last of
    // them: each row once, from where the result was.
    {10040, 3, "(24,'B',0,1) (28,'B',2,3)", {"move first code by 1 flags 0x4000", "modify code='BA'", "count all"}},
    {10040, 3, "(28,'B',2,3)", {"move first code by 1 flags 0x4000", "modify code='BA'", "count all"}},
    {9679, 5, "(5,NULL,1,2) (50,'AB',NULL,5)",
     {"read first id flags 0x6000", "add (17,'BB',NULL,1)", "read first id flags 0x6000", "read next id flags 0x6000",
      "read first code flags 0x6000", "modify code='C' qty=NULL", "read next id flags 0x6000"}},
    // The ends of a join's key whose cursor read the shared rows, which a
    // search then let go.
    {12650, 2, "(17,'ABC',2,4)",
     {"move first code by 5 flags 0x6000", "search qty [2*] generic flags 0x4000", "read last code flags 0x2000"}},
    // A modify through another key's cursor, past the end of its rows, of
    // the record a switched-to key holds: a read on along that key, then
    // another, finds no record after it.
    {12153, 2, "",
     {"add (28,'D',0,1)", "modify code=NULL qty=2", "switch to code", "move first qty by 5 flags 0x6000",
      "modify code='BB'", "read next code flags 0x6000", "read next code flags 0x6000"}},
    // A read back along a key switched to, from a position restored at once
    // on an SQL text's record read whole along another key.
    {13169, 2, "(17,'C',1,2)",
     {"read last code flags 0x4000", "switch to id", "save position 2", "restore position 2",
      "read previous id flags 0x4000"}},
    // A position restored onto a record the cursor's rows, read one by one,
    // had not reached yet: a read on past the end leaves the restored record.
    {8752, 5, "(30,'A',2,1) (32,NULL,0,2)",
     {"move last qty by 1 flags 0x4000", "save position 0", "move first qty by 1 flags 0x6000", "restore position 0",
      "read next qty"}},
};

TEST_P(QueryModelTest, RecordedSequencesAgreeWithTheModel) {
    for (const RecordedCase& recorded : kRecordedCases) {
        model::Case c = model::CaseOf(recorded.seed, QuerySchema(), recorded.rows, recorded.steps);
        const Shape shape = ShapeFor(recorded.seed);
        c.visible = VisibilityFor(shape);
        c.parameter = recorded.parameter;
        const std::string divergence = model::RunCase(c, Factory());
        EXPECT_EQ(divergence, "") << model::ReportCase(
            c, divergence, shape.Describe() + "; fetch blocks of " + std::to_string(GetParam()) + " rows");
    }
}

INSTANTIATE_TEST_SUITE_P(FetchBlocks, QueryModelTest, ::testing::Values(1, 5, 100),
                         [](const ::testing::TestParamInfo<int>& info) { return "Rows" + std::to_string(info.param); });

}  // namespace
