// Conditions of key navigations and filters run on the throwaway server: each
// tree is written into a rewriter, finalised into a SELECT of a table whose
// rows hold NULLs, empty texts, wildcard characters, quotes and dates, and
// the rows the server returns are compared with the rows that the condition
// means, computed here from the same data. So the NULL alternatives, the
// LIKE escaping of prefix searches, the lexicographic order of composite
// keys and the ranges of partial dates are checked by what MySQL does with
// them.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DualTextBuffer.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "sql/FilterCondition.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostSchema.h"
#include "standin/StatementParser.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

// The fixture creates the table nav from kRows on one connection and describes the same columns as
// items of a runtime file, and the navigations and filters are built from that file. A test
// prepares a navigation or a filter, then Select turns its current condition into a statement,
// sends it on that connection and returns the ids in ascending order. Expected runs a predicate
// over kRows and gives the ids to compare with. A navigation keeps its position between selects,
// so ExpectWalk has to start from a freshly prepared one and check its conditions in a fixed
// order.
std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

// Makes UTF-16 text fit for a gtest message: a null pointer gives an empty string, and a character
// outside ASCII becomes '?'.
std::string Printable(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// The length is passed along with the data, so an empty text arrives as a value of length 0.
CHostValue Text(const std::u16string& text) {
    CHostValue v;
    v.SetWideText(text.data(), int64_t(text.size()));
    return v;
}
CHostValue Int(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}

// One row of the table; a missing value is NULL.
struct Row {
    int id;
    std::optional<std::string> name;
    std::optional<std::string> day;  // YYYYMMDD
    std::optional<int> a;
    std::optional<int> b;
};

// The ids must ascend: Select orders by id, Expected keeps the order of this array, and the two
// lists are compared element by element. Several rows depend on each other, such as "a_b" beside
// "axb" for the wildcards and rows 2 and 10, which share a=1, b=2. Changing one can empty a case
// of its meaning.
const Row kRows[] = {
    {1, "ab", "20240115", 1, 1},      {2, "abc", "20231231", 1, 2},   {3, "a_b", "20240301", 1, 3},
    {4, "axb", "20250101", 2, 1},     {5, "a%c", std::nullopt, 2, 2}, {6, std::nullopt, "20240229", 0, 5},
    {7, "", "20241231", std::nullopt, 1}, {8, "O'Brien", "20240601", 1, std::nullopt},
    {9, "b", "20240101", 3, 0},       {10, "a\\b", "20230101", 1, 2}, {11, "aa", "20220615", 0, 9},
};

// The time column of a row (HHMMSS), NULL for every third row.
std::optional<std::string> TimeOf(const Row& row) {
    if (row.id % 3 == 0) return std::nullopt;
    char text[16];
    // Row 1 gives hour 7 and minute 13, so "071300"; row 4 gives 28 % 24 = 4 and 52, so "045200".
    // The remainders keep the hour below 24 and the minute below 60, so the text is a valid time
    // of six digits.
    std::snprintf(text, sizeof text, "%02d%02d00", (row.id * 7) % 24, (row.id * 13) % 60);
    return std::string(text);
}

// Orders as the server's default collation does for these texts: NULL
// lowest, then byte order (the texts here are lower case ASCII).
int CompareNullable(const std::optional<std::string>& a, const std::string& b) {
    // A NULL counts as less than any sought value, the empty text included, so such a row belongs
    // to the rows before the key and is not equal to it.
    if (!a) return -1;
    return a->compare(b) < 0 ? -1 : a->compare(b) > 0 ? 1 : 0;
}
int CompareNullable(const std::optional<int>& a, int b) {
    if (!a) return -1;
    return *a < b ? -1 : *a > b ? 1 : 0;
}


class KeyNavigationServerTest : public tk::test::ConvertingHostTest {
protected:
    void SetUp() override {
        tk::test::ConvertingHostTest::SetUp();
        // A fatal failure in the base SetUp ends just that function, so it has to be asked for
        // here before the context is used.
        if (HasFatalFailure()) return;
        mDescription = tk::test::SocketServerDescriptionWithOptions(u"TK Unicode Support=1");
        mConnection = new CMySqlConnection(u"navigation", mDescription.Get());
        // This reference is the fixture's own; TearDown gives it back. The file and the navigation
        // below are held in the same way.
        mConnection->AddInternalReference();
        ASSERT_EQ(mConnection->Open(mContext), 1) << Printable(mContext->GetErrorText());

        // A table left behind by a run that was cut short would make the CREATE fail.
        ASSERT_EQ(Send("DROP TABLE IF EXISTS nav"), "");
        // The binary collation makes the server compare names by their bytes, as
        // std::string::compare does in CompareNullable. With a collation that ignores case,
        // "O'Brien" would sort among the lower case names and the expected sets would no longer
        // match.
        ASSERT_EQ(Send("CREATE TABLE nav (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NULL, day DATE NULL, "
                       "a INT NULL, b INT NULL, at TIME NULL) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"),
                  "");
        for (const Row& row : kRows) {
            auto text = [](const std::optional<std::string>& s) {
                if (!s) return std::string("NULL");
                std::string out = "'";
                // Quotes and backslashes get a backslash in front, so O'Brien is sent as
                // 'O\'Brien'. The characters % and _ stay as they are, because they are wildcards
                // in a LIKE pattern and not in a plain literal.
                for (char c : *s) out += (c == '\'' || c == '\\') ? std::string(1, '\\') + c : std::string(1, c);
                return out + "'";
            };
            auto number = [](const std::optional<int>& n) { return n ? std::to_string(*n) : std::string("NULL"); };
            // The values follow the column order of the CREATE above. Dates and times go in as
            // digit texts, which MySQL reads as YYYYMMDD and HHMMSS.
            ASSERT_EQ(Send("INSERT INTO nav VALUES (" + std::to_string(row.id) + "," + text(row.name) + "," +
                           text(row.day) + "," + number(row.a) + "," + number(row.b) + "," + text(TimeOf(row)) + ")"),
                      "");
        }

        mId = mItems.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
        mName = mItems.Add(u"name", ITEM_TEXT, 20, ITEM_FLAG_DUPLICATE_KEY);
        mDay = mItems.Add(u"day", ITEM_DATE, 8, ITEM_FLAG_DUPLICATE_KEY);
        mA = mItems.Add(u"a", ITEM_INT32, 4);
        mB = mItems.Add(u"b", ITEM_INT32, 4);
        mAt = mItems.Add(u"at", ITEM_TIME, 7, ITEM_FLAG_DUPLICATE_KEY);
        // The parts are given as positions counted from 0 in the order of the Add calls: 3 is a
        // and 4 is b. An item inserted before them would shift these numbers.
        mAB = mItems.AddComposite(u"ab", ITEM_FLAG_DUPLICATE_KEY, {3, 4});
        mFile = new CRuntimeFile(mContext, &mOwner);
        mFile->AddInternalReference();
        // The items must all have been added by now, since the file is built from them.
        ASSERT_TRUE(mFile->BuildFromDefinition(&mItems, nullptr, mConnection));
        mNavigation = new CKeyNavigation(mContext, mConnection);
        mNavigation->AddInternalReference();
    }
    void TearDown() override {
        // Objects go in the reverse order of their creation, and the table is dropped while the
        // connection is still open. If SetUp stopped before creating the connection, the pointer
        // is still null and the server part is skipped.
        ReleaseSharedObject(mNavigation);
        ReleaseSharedObject(mFile);
        if (mConnection) {
            Send("DROP TABLE IF EXISTS nav");
            mConnection->Close(mContext);
        }
        ReleaseSharedObject(mConnection);
        mDescription.Reset();
        tk::test::ConvertingHostTest::TearDown();
    }

    // Returns an empty string on success and the server's message otherwise, so that comparing the
    // result with "" prints the reason of a failure.
    std::string Send(const std::string& sql) {
        MYSQL* handle = mConnection->GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
            return std::string("error ") + gMySqlEntryPoints.mysql_error(handle);
        // A result set has to be fetched and freed before the connection takes the next statement.
        // Statements such as CREATE or INSERT have none and give null here.
        if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle)) gMySqlEntryPoints.mysql_free_result(result);
        return "";
    }

    // The ids the server returns for the navigation's current condition.
    std::vector<int> Select(CKeyNavigation* navigation, CSqlFilter* other = nullptr) {
        std::vector<int> ids;
        // The condition gets a rewriter of its own, so that its template can be tested for being
        // empty before the word WHERE is written.
        CSqlRewriter* where = new CSqlRewriter(mContext, mConnection);
        where->AddInternalReference();
        CSqlRewriter* statement = new CSqlRewriter(mContext, mConnection);
        statement->AddInternalReference();
        // Failures are recorded without leaving the function: gtest's fatal assertions need a void
        // function, and both rewriters must still be released below.
        EXPECT_TRUE(navigation->ApplyToStatement(where, other)) << Printable(mContext->GetErrorText());
        statement->AppendText(u"SELECT `id` FROM `nav`");
        if (!where->IsTemplateEmpty()) {
            statement->AppendText(u" WHERE ");
            statement->AppendRewriter(where, false);
        }
        statement->AppendText(u" ORDER BY `id`");
        CDualTextBuffer* out = statement->GetOutputBuffer();
        if (!out) {
            ADD_FAILURE() << "finalisation failed: " << Printable(mContext->GetErrorText());
        } else {
            // The copy outlives the rewriter, so a failed comparison after Select can still print
            // the SQL that was sent.
            mLastSql.assign(out->GetNarrow(), size_t(out->GetNarrowLength()));
            MYSQL* handle = mConnection->GetHandle();
            if (gMySqlEntryPoints.mysql_real_query(handle, mLastSql.data(), mLastSql.size()) != 0) {
                ADD_FAILURE() << mLastSql << ": " << gMySqlEntryPoints.mysql_error(handle);
            } else if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle)) {
                while (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) ids.push_back(std::stoi(row[0]));
                gMySqlEntryPoints.mysql_free_result(result);
            }
        }
        ReleaseSharedObject(statement);
        ReleaseSharedObject(where);
        return ids;
    }
    static std::vector<int> Expected(const std::function<bool(const Row&)>& keep) {
        std::vector<int> ids;
        for (const Row& row : kRows)
            if (keep(row)) ids.push_back(row.id);
        return ids;
    }
    // The equal tree, then the after or the before tree.
    void ExpectWalk(const std::function<bool(const Row&)>& equal, const std::function<bool(const Row&)>& after,
                    const std::function<bool(const Row&)>& before) {
        // For the exact name "ab" the three sets are row 1, then rows 2, 4 and 9, then the other
        // seven, among them the NULL and the empty name. Together they cover the table once, so a
        // row lost or returned twice by neighbouring conditions shows up.
        EXPECT_EQ(Select(mNavigation), Expected(equal)) << mLastSql;
        mNavigation->NextCondition(0);
        EXPECT_EQ(Select(mNavigation), Expected(after)) << mLastSql;
        mNavigation->NextCondition(0);
        // The argument 1 takes the walk to the lower side; the select that follows expects the
        // rows before the key.
        mNavigation->NextCondition(1);
        EXPECT_EQ(Select(mNavigation), Expected(before)) << mLastSql;
    }
    // Lays the two parts side by side as 32-bit integers, a first, which makes a binary value of 8
    // bytes for the composite key.
    static CHostValue KeyBuffer(int32_t a, int32_t b) {
        int32_t parts[2] = {a, b};
        CHostValue value;
        value.SetType(HOSTTYPE_BINARY);
        value.SetData(parts, sizeof parts);
        return value;
    }

    tk::test::ServerDescriptionPtr mDescription;
    CMySqlConnection* mConnection = nullptr;
    tk::test::CTestFileItems mItems;
    tk::test::CTestRuntimeFileOwner mOwner;
    CItemDescription *mId = nullptr, *mName = nullptr, *mDay = nullptr, *mA = nullptr, *mB = nullptr, *mAt = nullptr,
                     *mAB = nullptr;
    CRuntimeFile* mFile = nullptr;
    CKeyNavigation* mNavigation = nullptr;
    // The statement of the latest Select, kept for failure messages.
    std::string mLastSql;
};

TEST_F(KeyNavigationServerTest, ExactTextSeeksWalkTheKeyWithNullsLowest) {
    // Each of these equals the name of exactly one row, so the first condition must find it
    // despite the quote, backslash or percent sign.
    const std::string values[] = {"ab", "O'Brien", "a\\b", "a%c"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        CHostValue search = Text(U16(value));
        ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mName, &search, 0, true));
        ExpectWalk([&](const Row& r) { return CompareNullable(r.name, value) == 0; },
                   [&](const Row& r) { return CompareNullable(r.name, value) > 0; },
                   [&](const Row& r) { return CompareNullable(r.name, value) < 0; });
    }
}

TEST_F(KeyNavigationServerTest, GenericTextSeeksMatchPrefixesLiterally) {
    // Wildcards, quotes and backslashes of the value are plain characters.
    const std::string values[] = {"a", "ab", "a_", "a%", "O'", "a\\", ""};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // The comparison covers at most the length of the sought value, and a shorter name such as
        // "a" does not match "ab". An empty value matches every name that is not NULL, which
        // leaves nothing after it and just row 6 before it.
        auto starts = [&](const Row& r) { return r.name && r.name->compare(0, value.size(), value) == 0; };
        CHostValue search = Text(U16(value));
        ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mName, &search, 0, false));
        // A longer name with the sought prefix also sorts after the value, as "abc" does after
        // "ab". It already belongs to the first set, so it is taken out here. For "a_" the first
        // set is row 3 alone, while an unescaped underscore would also let in "ab" and "axb".
        ExpectWalk(starts, [&](const Row& r) { return CompareNullable(r.name, value) > 0 && !starts(r); },
                   [&](const Row& r) { return CompareNullable(r.name, value) < 0 && !starts(r); });
    }
}

TEST_F(KeyNavigationServerTest, CompositeKeysWalkLexicographically) {
    // For (1,2) rows 2 and 10 are equal, rows 3, 4, 5 and 9 come after, and the rest before. The
    // pairs (2,0) and (3,9) match no row, so the walk must also work from a key that is absent;
    // nothing lies after (3,9).
    const std::pair<int, int> values[] = {{1, 2}, {0, 5}, {2, 0}, {3, 9}};
    for (const auto& [x, y] : values) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // The init-captures copy x and y, because a C++17 lambda cannot capture structured
        // bindings by name.
        auto order = [x = x, y = y](const Row& r) {
            // The second part counts just when the first is equal: row 8 with (1, NULL) lies
            // before (1,2), and row 7 with (NULL, 1) lies below them all.
            const int first = CompareNullable(r.a, x);
            return first != 0 ? first : CompareNullable(r.b, y);
        };
        CHostValue key = KeyBuffer(x, y);
        ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mAB, &key, 0, true));
        ExpectWalk([&](const Row& r) { return order(r) == 0; }, [&](const Row& r) { return order(r) > 0; },
                   [&](const Row& r) { return order(r) < 0; });
    }
}

TEST_F(KeyNavigationServerTest, CurrentRecordIsFoundAgainAndPassed) {
    // Row 2 (a=1, b=2) and row 10 share the composite key; the primary key
    // tells them apart, so the walk from row 2 visits row 10 next.
    ASSERT_TRUE(mFile->FindItemByName(u"id")->SetValue(Int(2), 0));
    ASSERT_TRUE(mFile->FindItemByName(u"a")->SetValue(Int(1), 0));
    ASSERT_TRUE(mFile->FindItemByName(u"b")->SetValue(Int(2), 0));
    // The key comes from the values set in the file's items above, the id included, so those calls
    // have to precede this one.
    ASSERT_TRUE(mNavigation->PrepareFromRecord(mFile, mAB, false));
    auto order = [](const Row& r) {
        int c = CompareNullable(r.a, 1);
        if (c == 0) c = CompareNullable(r.b, 2);
        // With the id as last part, row 10 moves from the equal rows to those after: the sets are
        // row 2, then 3, 4, 5, 9 and 10, then 1, 6, 7, 8 and 11.
        if (c == 0) c = r.id < 2 ? -1 : r.id > 2 ? 1 : 0;
        return c;
    };
    ExpectWalk([&](const Row& r) { return r.id == 2; }, [&](const Row& r) { return order(r) > 0; },
               [&](const Row& r) { return order(r) < 0; });
}

TEST_F(KeyNavigationServerTest, TimeKeysCompareTheirDigits) {
    // A time column is compared through its digit text, NULL lowest.
    const std::string values[] = {"071300", "120000", "000000"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        CHostValue search = Text(U16(value));
        ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mAt, &search, 0, true));
        ExpectWalk([&](const Row& r) { return CompareNullable(TimeOf(r), value) == 0; },
                   [&](const Row& r) { return CompareNullable(TimeOf(r), value) > 0; },
                   [&](const Row& r) { return CompareNullable(TimeOf(r), value) < 0; });
    }
}

TEST_F(KeyNavigationServerTest, PartialDatesSelectTheirPeriod) {
    // The digits may stop inside a part of the date: "2023123" means 30 and 31 December 2023 and
    // finds row 2. "202402" must reach the leap day of row 6, and "2024" must leave out the
    // neighbours 20231231 and 20250101. The last value is a complete date.
    const std::string prefixes[] = {"2024", "202402", "2023123", "20241231"};
    for (const std::string& prefix : prefixes) {
        SCOPED_TRACE(prefix);
        CHostValue search = Text(U16(prefix));
        ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mDay, &search, 0, false));
        EXPECT_EQ(Select(mNavigation),
                  Expected([&](const Row& r) { return r.day && r.day->compare(0, prefix.size(), prefix) == 0; }))
            << mLastSql;
    }
}

TEST_F(KeyNavigationServerTest, FilterRangesAreAndedWithTheNavigation) {
    CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
    filter->AddInternalReference();
    CHostValue three = Int(3), eight = Int(8);
    // The flag after each bound says whether the bound itself belongs to the range: 3 does and 8
    // does not, so ids 3 to 7 remain.
    ASSERT_TRUE(filter->BuildRange(mFile, mId, &three, true, &eight, false, nullptr, 0));
    // This navigation is not prepared with a key, so the filter alone decides which rows come
    // back.
    CKeyNavigation* none = new CKeyNavigation(mContext, mConnection);
    none->AddInternalReference();
    EXPECT_EQ(Select(none, filter), Expected([](const Row& r) { return r.id >= 3 && r.id < 8; })) << mLastSql;

    // A text range from "a" up to "ab" inclusive; NULL and the empty text
    // lie below it.
    CHostValue low = Text(u"a"), high = Text(u"ab");
    // Building again replaces the id range; the expected rows depend on the name alone. They are
    // 1, 3, 5, 10 and 11, since '%', '_' and the backslash sort below 'b'.
    ASSERT_TRUE(filter->BuildRange(mFile, mName, &low, true, &high, true, nullptr, 0));
    EXPECT_EQ(Select(none, filter), Expected([](const Row& r) {
                  return CompareNullable(r.name, "a") >= 0 && CompareNullable(r.name, "ab") <= 0;
              }))
        << mLastSql;

    // With a navigation: the filter's rows past the sought name.
    CHostValue search = Text(u"aa");
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mName, &search, 0, true));
    // Moves from the rows equal to "aa" to those after it. Within the filter's range that leaves
    // row 1, "ab".
    mNavigation->NextCondition(0);
    EXPECT_EQ(Select(mNavigation, filter), Expected([](const Row& r) {
                  return CompareNullable(r.name, "a") >= 0 && CompareNullable(r.name, "ab") <= 0 &&
                         CompareNullable(r.name, "aa") > 0;
              }))
        << mLastSql;
    ReleaseSharedObject(none);
    ReleaseSharedObject(filter);
}

TEST_F(KeyNavigationServerTest, HostConditionsSelectTheirRowsWithinTheRange) {
    // The analyser resolves the column names of the conditions against this schema, so a column
    // used in a case below has to be listed here.
    auto schema = std::make_shared<standin::CHostSchema>();
    using tk::test::SchemaColumn;
    schema->AddTable(u"nav", {SchemaColumn(u"id", ITEM_INT32, 4), SchemaColumn(u"name", ITEM_TEXT, 20),
                              SchemaColumn(u"day", ITEM_DATE, 8), SchemaColumn(u"a", ITEM_INT32, 4),
                              SchemaColumn(u"b", ITEM_INT32, 4)});
    struct Case {
        const char16_t* text;
        std::function<bool(const Row&)> keep;
    };
    // The doubled quote in the second text stands for a single one, so it means O'Brien. The
    // predicates follow SQL on NULL: a comparison with a missing value does not hold, and IS NULL
    // is what finds rows 6 and 8.
    const Case cases[] = {
        {u"name LIKE 'a%' AND b >= 2", [](const Row& r) { return r.name && r.name->rfind("a", 0) == 0 && r.b && *r.b >= 2; }},
        {u"name = 'O''Brien' OR a = 3", [](const Row& r) { return r.name == std::string("O'Brien") || r.a == 3; }},
        {u"b IS NULL OR name IS NULL", [](const Row& r) { return !r.b || !r.name; }},
    };
    CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
    filter->AddInternalReference();
    CKeyNavigation* none = new CKeyNavigation(mContext, mConnection);
    none->AddInternalReference();
    // The lower bound of the range; the upper one is passed as null, which leaves the range open
    // above.
    CHostValue two = Int(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(c.text));
        std::u16string error;
        IHostStatementAnalysis* condition = standin::AnalyseCondition(schema, {u"nav"}, c.text, nullptr, &error);
        ASSERT_NE(condition, nullptr) << Printable(error.c_str());
        // Within the key range id >= 2: an OR of the host's text stays inside
        // its parentheses.
        ASSERT_TRUE(filter->BuildRange(mFile, mId, &two, true, nullptr, false, condition, 0));
        // The test gives back its reference before the select runs, so the filter has to manage
        // without it.
        condition->Release();
        EXPECT_EQ(Select(none, filter), Expected([&](const Row& r) { return r.id >= 2 && c.keep(r); })) << mLastSql;
    }
    ReleaseSharedObject(none);
    ReleaseSharedObject(filter);
}

}  // namespace
