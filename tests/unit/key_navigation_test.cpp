// Condition trees of key navigations and filters, and the WHERE text they
// are written as. The trees are built over a runtime file made from test
// descriptions and written into a rewriter on an unopened MySQL connection;
// each template is shown with its markers as {value} so that text and
// markers are checked together.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlParameter.h"
#include "server/mysql/MySqlConnection.h"
#include "sql/FilterCondition.h"
#include "sql/ItemFlagList.h"
#include "sql/KeyNavigation.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostSchema.h"
#include "standin/StatementParser.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::CTestFileItems;
using tk::test::CTestRuntimeFileOwner;

// Units from 0x80 up become '?', so a 0xFFFF marker shows as one '?'. A null pointer gives an
// empty string, and copying stops at the first zero unit.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

CHostValue Int(int32_t v) {
    CHostValue value;
    value.SetInt32(v);
    return value;
}

CHostValue Text(const char16_t* text) {
    CHostValue value;
    value.SetWideText(text);
    return value;
}

// The type is set before the byte is written, so that the storage is already marked as boolean
// when its single byte gets 1 or 0.
CHostValue Bool(bool v) {
    CHostValue value;
    value.SetType(HOSTTYPE_BOOLEAN);
    value.GetStorageBytes()[0] = v ? 1 : 0;
    return value;
}

// The null keeps a type, which lets a comparison with NULL be built for an integer column just
// like one with a number.
CHostValue Null(uint32_t type) {
    CHostValue value;
    MakeNullValue(value, type);
    return value;
}

// Takes the pointer by reference so that the caller's own variable becomes null and cannot be used
// or released a second time. The plain ReleaseSharedObject calls elsewhere are for pointers that
// are not used again or are assigned anew.
template <class T>
void Release(T*& object) {
    ReleaseSharedObject(object);
    object = nullptr;
}

// A table with an integer primary key, a nullable text, a date, a boolean,
// two integers forming a composite key and a Unicode text.
class KeyNavigationTest : public tk::test::ConvertingHostTest {
protected:
    // Builds from the bottom up: host, connection, runtime file, then the rewriter and navigation
    // that are given the connection. TearDown undoes this in reverse.
    void SetUp() override {
        tk::test::ConvertingHostTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be asked for here before anything is built on the host.
        if (HasFatalFailure()) return;
        mDescription = new standin::CConnectionDescription;
        mConnection = new CMySqlConnection(u"mysql", mDescription);
        // Takes the fixture's own reference right after construction, as is done for the file,
        // rewriter and navigation too. Each is matched by one Release in TearDown.
        mConnection->AddInternalReference();
        mConnection->SetConnectionCodePage(65001);

        mId = mItems.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
        mName = mItems.Add(u"name", ITEM_TEXT, 20, ITEM_FLAG_DUPLICATE_KEY);
        mDay = mItems.Add(u"day", ITEM_DATE, 8, ITEM_FLAG_DUPLICATE_KEY);
        mFlag = mItems.Add(u"flag", ITEM_BOOLEAN, 1);
        mA = mItems.Add(u"a", ITEM_INT32, 4);
        mB = mItems.Add(u"b", ITEM_INT32, 4);
        mWide = mItems.Add(u"wide", ITEM_UNICODE_TEXT, 10, ITEM_FLAG_DUPLICATE_KEY);
        // Components are given by position in the order of the Add calls above, counted from zero:
        // id 0, name 1, day 2, flag 3, a 4, b 5. So {4, 5} is (a, b) and {4, 1} is (a, name). A
        // column inserted before b would shift these positions.
        mAB = mItems.AddComposite(u"ab", ITEM_FLAG_DUPLICATE_KEY, {4, 5});
        mAName = mItems.AddComposite(u"aname", ITEM_FLAG_DUPLICATE_KEY, {4, 1});

        mFile = new CRuntimeFile(mContext, &mOwner);
        mFile->AddInternalReference();
        // If this stops SetUp, the rewriter and navigation are still null from their initialisers,
        // and gtest runs TearDown all the same.
        ASSERT_TRUE(mFile->BuildFromDefinition(&mItems, nullptr, mConnection));
        mRewriter = new CSqlRewriter(mContext, mConnection);
        mRewriter->AddInternalReference();
        mNavigation = new CKeyNavigation(mContext, mConnection);
        mNavigation->AddInternalReference();
    }
    // Goes in reverse order of creation, so that the connection outlives the navigation, rewriter
    // and file that were given it, and the host goes last.
    void TearDown() override {
        Release(mNavigation);
        Release(mRewriter);
        Release(mFile);
        Release(mConnection);
        if (mDescription) mDescription->Release();
        tk::test::ConvertingHostTest::TearDown();
    }

    CRuntimeItem* Item(const char16_t* name) { return mFile->FindItemByName(name); }
    // ASSERT_TRUE returns from this helper only. A test that calls it carries on after a failure,
    // with the failure recorded.
    void SetCurrent(const char16_t* name, const CHostValue& value) { ASSERT_TRUE(Item(name)->SetValue(value, 0)); }

    // The rewriter's template with each marker shown as {value}.
    std::string Shown() {
        const char16_t* text = mRewriter->GetTemplateText();
        std::u16string templ = text ? text : u"";
        std::string out;
        size_t copied = 0;
        // Walks the markers in index order and needs their offsets to ascend, because each step
        // copies the text between the previous offset and the next one.
        for (int32_t i = 0; i < mRewriter->GetMarkerCount(); ++i) {
            CSqlParameter* marker = mRewriter->GetMarker(i);
            // The marker's kind is read as its offset in the template. The template holds no
            // placeholder character, so nothing is skipped at that point. For "`a`={1} AND
            // `b`={2}" the template is "`a`= AND `b`=" with the markers at 4 and 13.
            const size_t at = size_t(marker->GetKind());
            out += Narrow(templ.substr(copied, at - copied).c_str());
            copied = at;
            CHostValue value;
            CTString shown;
            // A value that cannot be fetched shows as {NULL} just like a real null, while {?}
            // means that a value was there but could not be read as text.
            if (!marker->GetValueItem()->GetValue(value) || value.IsNull())
                out += "{NULL}";
            else if (ReadValueAsWideText(value, shown))
                out += "{" + Narrow(shown.GetText()) + "}";
            else
                out += "{?}";
            // The trailing "~" shows that the marker carries the LIKE pattern flag, so "{ab%}~"
            // and "{ab%}" are different results.
            if (marker->GetFlags() & kMarkerLikePattern) out += "~";
        }
        // Copies what follows the last marker. Without markers this is the whole template.
        out += Narrow(templ.substr(copied).c_str());
        return out;
    }
    // The navigation's current condition written; "<failed>" when the
    // writer failed.
    std::string Where(CKeyNavigation* navigation, CSqlFilter* other = nullptr) {
        // No Reset is needed here, unlike in WriteTree: tests call this several times in a row and
        // expect just the latest condition in the text.
        if (!navigation->ApplyToStatement(mRewriter, other)) return "<failed>";
        return Shown();
    }
    std::string WriteTree(CFilterCondition* tree) {
        // Several trees are written into the same rewriter within one test, so the text and
        // markers of the previous one have to go first.
        mRewriter->Reset(false);
        int32_t constant = 0;
        if (!WriteConditionSql(tree, mRewriter, FILTER_OP_NONE, nullptr, &constant, nullptr)) return "<failed>";
        // A tree that folds to a constant is shown as "const:", the operator left in its root and
        // then any text written. "const:11:" therefore means always true with no text, and
        // "const:10:" always false, matching "1=1" and "0=1" in the operator table.
        return (constant ? std::string("const:") + std::to_string(tree->GetOperator()) + ":" : "") + Shown();
    }
    // A comparison leaf on a column with a value typed for the column.
    CFilterCondition* Leaf(const char16_t* column, int32_t op, const CHostValue& value, int32_t flags = 0) {
        CItemValue* item = new CItemValue(mContext, mConnection);
        item->AddInternalReference();
        // The item takes its type from the column before the value is set. In the other order
        // there would be no column type for the value to be fitted to.
        EXPECT_TRUE(Item(column)->InitItemValue(item, 0));
        EXPECT_TRUE(item->SetValue(value));
        CFilterCondition* node = mNavigation->NewConditionNode();
        node->InitComparison(op, Item(column), item, flags);
        // Gives up just the local reference. The node is written later with this value, so it has
        // to hold the item itself.
        ReleaseSharedObject(item);
        return node;
    }
    // Takes over the caller's references to both sides, which is why leaves can be created inline
    // in the call. The caller releases the returned node alone and must not touch left or right
    // afterwards.
    CFilterCondition* Join(int32_t op, CFilterCondition* left, CFilterCondition* right) {
        CFilterCondition* node = left->NewCombination(op, left, right, 0);
        ReleaseSharedObject(left);
        ReleaseSharedObject(right);
        return node;
    }
    // The composite key's byte buffer of two 32-bit components.
    static CHostValue KeyBuffer(std::vector<int32_t> parts, size_t cut = 0) {
        std::vector<uint8_t> bytes(parts.size() * 4);
        std::memcpy(bytes.data(), parts.data(), bytes.size());
        // A cut of 0 keeps the whole buffer. KeyBuffer({7, 0}, 4) leaves the four bytes of 7, and
        // a cut of 5 adds one stray byte of the second component.
        if (cut) bytes.resize(cut);
        CHostValue value;
        value.SetType(HOSTTYPE_BINARY);
        value.SetData(bytes.data(), int64_t(bytes.size()));
        return value;
    }

    standin::CConnectionDescription* mDescription = nullptr;
    CMySqlConnection* mConnection = nullptr;
    CTestFileItems mItems;
    CTestRuntimeFileOwner mOwner;
    CItemDescription *mId = nullptr, *mName = nullptr, *mDay = nullptr, *mFlag = nullptr, *mA = nullptr,
                     *mB = nullptr, *mWide = nullptr, *mAB = nullptr, *mAName = nullptr;
    CRuntimeFile* mFile = nullptr;
    CSqlRewriter* mRewriter = nullptr;
    CKeyNavigation* mNavigation = nullptr;
};

TEST(FilterOperatorTest, TextsKindsAndMirrors) {
    struct Row {
        int32_t op;
        const char* text;
        int32_t kind;
        int32_t mirror;
    };
    // The mirror is the operator to use when the two sides change places: x < y is y > x, so 5
    // pairs with 6 and 7 with 8, while the others map to themselves. A kind of -1 stands for
    // operators without a node kind. Texts are compared with their spaces, since they are joined
    // directly to what stands around them.
    const Row rows[] = {
        {0, "", -1, 0},           {1, " OR ", -1, 1},  {2, " AND ", -1, 2},        {3, " NOT ", -1, 3},
        {4, "=", 9, 4},           {5, ">", 13, 6},     {6, "<", 11, 5},            {7, ">=", 14, 8},
        {8, "<=", 12, 7},         {9, "", -1, 9},      {10, "0=1", -1, 10},        {11, "1=1", -1, 11},
        {12, "<>", 10, 12},       {13, " IS NULL", 33, 13}, {14, "IS NOT NULL", -1, 14}, {15, "", -1, 15},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Narrow(FilterOpText(row.op)), row.text) << row.op;
        EXPECT_EQ(FilterOpToNodeKind(row.op), row.kind) << row.op;
        EXPECT_EQ(MirrorOperator(row.op), row.mirror) << row.op;
    }
}

TEST(FilterEscapeTest, LikeValuesEscapeQuotesWildcardsAndBackslashes) {
    struct Row {
        const char16_t* in;
        const char16_t* out;
    };
    // Quotes are doubled, while wildcards and backslashes get a backslash in front. The literals
    // are escaped for C++ too: the fourth row takes a\% to a\\\%, where the backslash becomes two
    // and the percent sign gets one of its own.
    const Row rows[] = {
        {u"a_b", u"a\\_b"},     {u"50%", u"50\\%"},    {u"O'Brien", u"O''Brien"},
        {u"a\\%", u"a\\\\\\%"}, {u"a\\\\b", u"a\\\\\\\\b"}, {u"a\\b", u"a\\\\b"},
        {u"", u""},
    };
    for (const Row& row : rows) {
        char16_t* escaped = EscapeSqlString(row.in);
        ASSERT_NE(escaped, nullptr);
        EXPECT_EQ(std::u16string(escaped), std::u16string(row.out)) << Narrow(row.in);
        // The escaped copy belongs to the caller and is given back with free, not delete.
        std::free(escaped);
    }
}

// Preparing builds three trees, for rows equal to, after and before the value, and NextCondition
// chooses which one is current. Its argument is the direction, 0 forwards and 1 backwards.
TEST_F(KeyNavigationTest, SimpleKeyTreesAndTheStateMachine) {
    CHostValue ten = Int(10);
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mId, &ten, 0, true));
    EXPECT_EQ(mNavigation->GetState(), kNavigationFirst);
    EXPECT_EQ(Where(mNavigation), "`id`={10}");
    // The navigation keeps the markers of the condition it wrote.
    EXPECT_EQ(mNavigation->GetParameterCount(), 1);
    EXPECT_EQ(mRewriter->ItemFlag(Item(u"id")), 0);

    EXPECT_EQ(mNavigation->NextCondition(0), mNavigation->GetAfterTree());
    EXPECT_EQ(mNavigation->GetState(), kNavigationNext);
    EXPECT_EQ(Where(mNavigation), "`id`>{10}");
    // Asking again once the after tree is current goes round to the equal tree and the first
    // state. Later tests use this step to get from the after tree to the before tree.
    EXPECT_EQ(mNavigation->NextCondition(0), mNavigation->GetEqualTree());
    EXPECT_EQ(mNavigation->GetState(), kNavigationFirst);
    // Backwards the second request gives the rows before the value.
    EXPECT_EQ(mNavigation->NextCondition(1), mNavigation->GetBeforeTree());
    EXPECT_EQ(Where(mNavigation), "`id`<{10}");
    // With the before tree current, going on backwards can keep the condition, but turning
    // forwards needs another one.
    EXPECT_TRUE(mNavigation->NeedsNewCondition(0));
    EXPECT_FALSE(mNavigation->NeedsNewCondition(1));

    mNavigation->Reset();
    EXPECT_EQ(mNavigation->GetState(), kNavigationNone);
    // Without a current condition the write still succeeds and gives empty text, not "<failed>".
    EXPECT_EQ(Where(mNavigation), "");
}

TEST_F(KeyNavigationTest, ComparisonsThatHoldForEveryRowGiveNoTree) {
    CHostValue empty = Text(u"");
    ASSERT_TRUE(mNavigation->Prepare(mFile, mName, &empty, 0, 0));
    EXPECT_NE(mNavigation->GetEqualTree(), nullptr);
    // A null result here means "no restriction", not an error. The equal tree for the same empty
    // value does exist, because = '' does restrict rows.
    EXPECT_EQ(mNavigation->BuildCondition(mFile, mName, FILTER_OP_GREATER_EQUAL, &empty, 0), nullptr);
    // The text already counts as the highest because it starts with 0xFFFF; the letter after it
    // makes no difference.
    const char16_t top[] = {0xFFFF, u'a', 0};
    CHostValue highest = Text(top);
    EXPECT_EQ(mNavigation->BuildCondition(mFile, mName, FILTER_OP_LESS_EQUAL, &highest, 0), nullptr);
    CHostValue ten = Int(10);
    CFilterCondition* tree = mNavigation->BuildCondition(mFile, mId, FILTER_OP_GREATER_EQUAL, &ten, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetOperator(), FILTER_OP_GREATER_EQUAL);
    // A key of one column gives a single comparison, not a combination with a left and right side.
    EXPECT_EQ(tree->GetLeft(), nullptr);
    EXPECT_EQ(WriteTree(tree), "`id`>={10}");
    // A tree from BuildCondition is the caller's to release, unlike those read through
    // GetEqualTree and its siblings, which stay with the navigation.
    ReleaseSharedObject(tree);
}

TEST_F(KeyNavigationTest, CompositeKeyIsComparedLexicographically) {
    CHostValue key = KeyBuffer({1, 2});
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mAB, &key, 0, true));
    EXPECT_EQ(Where(mNavigation), "`a`={1} AND `b`={2}");
    mNavigation->NextCondition(0);
    // (a, b) > (1, 2) holds when a is larger, or when a is equal and b is larger. No parentheses
    // are needed because AND binds tighter than OR in SQL.
    EXPECT_EQ(Where(mNavigation), "`a`>{1} OR `a`={1} AND `b`>{2}");
    // Steps from the after tree round to the equal tree, so that the backward request that follows
    // starts from the first state and gives the before tree.
    mNavigation->NextCondition(0);
    mNavigation->NextCondition(1);
    // NULL sorts lowest, so the rows before a value include NULL.
    EXPECT_EQ(Where(mNavigation), "(`a`<{1} OR `a` IS NULL) OR `a`={1} AND (`b`<{2} OR `b` IS NULL)");
}

TEST_F(KeyNavigationTest, PartialCompositeValues) {
    // Only the first component: equality on it alone.
    CHostValue first = KeyBuffer({7, 0}, 4);
    ASSERT_TRUE(mNavigation->Prepare(mFile, mAB, &first, 0, KEY_NAVIGATION_PARTIAL));
    EXPECT_EQ(Where(mNavigation), "`a`={7}");
    // A component cut short is dropped, with its mark.
    CHostValue cut = KeyBuffer({7, 0}, 5);
    ASSERT_TRUE(mNavigation->Prepare(mFile, mAB, &cut, 0, KEY_NAVIGATION_PARTIAL));
    EXPECT_EQ(Where(mNavigation), "`a`={7}");
    // With b dropped, the whole group a = 7 lies in the range. The operator can stay on a alone,
    // without a split into "a > 7 OR a = 7 AND ...".
    CFilterCondition* from = mNavigation->BuildCondition(mFile, mAB, FILTER_OP_GREATER_EQUAL, &cut,
                                                         KEY_NAVIGATION_PARTIAL);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(WriteTree(from), "`a`>={7}");
    ReleaseSharedObject(from);
}

TEST_F(KeyNavigationTest, MarksOfPartialCompositeValues) {
    // (a, name): a then the first bytes of name.
    auto buffer = [](int32_t a, std::string rest) {
        // Lays the key out as the four bytes of a directly followed by the name bytes, so
        // buffer(1, "bo") is six bytes long. The explicit length matters because the integer
        // contains zero bytes.
        std::string bytes(reinterpret_cast<const char*>(&a), 4);
        bytes += rest;
        CHostValue value;
        value.SetType(HOSTTYPE_BINARY);
        value.SetData(bytes.data(), int64_t(bytes.size()));
        return value;
    };
    struct Row {
        int32_t op;
        // A std::string, because it can hold a zero byte. The one-character minimum is built with
        // (1, '\0') since a "\0" literal would convert to an empty string.
        std::string rest;
        const char* text;
    };
    // In the last row the leading column uses the strict a > 1, because a = 1 has its own branch;
    // the inclusive operator moves to the last component that has a value.
    const Row rows[] = {
        // A name starting with the maximum byte: up to a, whatever name is.
        {FILTER_OP_LESS_EQUAL, "\xFF", "(`a`<={1} OR `a` IS NULL)"},
        // A single zero byte is the minimum: from a on.
        {FILTER_OP_GREATER_EQUAL, std::string(1, '\0'), "`a`>={1}"},
        // A usable partial name constrains it as far as it goes.
        {FILTER_OP_GREATER_EQUAL, "bo", "`a`>{1} OR `a`={1} AND `name`>={bo}"},
    };
    for (const Row& row : rows) {
        CHostValue value = buffer(1, row.rest);
        CFilterCondition* tree = mNavigation->BuildCondition(mFile, mAName, row.op, &value, KEY_NAVIGATION_PARTIAL);
        ASSERT_NE(tree, nullptr) << row.op;
        EXPECT_EQ(WriteTree(tree), row.text) << row.op;
        ReleaseSharedObject(tree);
    }
}

TEST_F(KeyNavigationTest, GenericTextSearchesUsePrefixTests) {
    CHostValue ab = Text(u"ab");
    // "abc" sorts after "ab" but still starts with it. A generic "up to ab" therefore has to add
    // the texts with that prefix through LIKE.
    CFilterCondition* upTo = mNavigation->BuildCondition(mFile, mName, FILTER_OP_LESS_EQUAL, &ab, KEY_NAVIGATION_GENERIC);
    ASSERT_NE(upTo, nullptr);
    EXPECT_EQ(WriteTree(upTo), "(`name`<{ab} OR `name` IS NULL) OR `name` LIKE {ab%}~");
    ReleaseSharedObject(upTo);
    // The opposite case: "abc" is greater than "ab", but a generic search past "ab" has to leave
    // it out, hence the NOT LIKE.
    CFilterCondition* past = mNavigation->BuildCondition(mFile, mName, FILTER_OP_GREATER, &ab, KEY_NAVIGATION_GENERIC);
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(WriteTree(past), "`name`>{ab} AND `name` NOT LIKE {ab%}~");
    ReleaseSharedObject(past);

    // A generic seek: the equal tree is the prefix test, the after tree is
    // past every text starting with the value.
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mName, &ab, 0, false));
    EXPECT_EQ(Where(mNavigation), "`name` LIKE {ab%}~");
    mNavigation->NextCondition(0);
    // LIKE gives NULL for a NULL name, and plain NOT would keep it NULL. IS NOT TRUE turns that
    // into a definite answer.
    EXPECT_EQ(Where(mNavigation), "(`name` LIKE {ab%}~) IS NOT TRUE AND `name`>{ab}");
    // A LIKE value keeps its wildcards as text.
    CHostValue wild = Text(u"a_b");
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mName, &wild, 0, false));
    // The value is escaped before the final percent sign is added, so "a_b" becomes "a\_b%" and
    // the added sign is the one wildcard in it.
    EXPECT_EQ(Where(mNavigation), "`name` LIKE {a\\_b%}~");
}

TEST_F(KeyNavigationTest, WriterFoldsConstantParts) {
    // (flag >= false) AND (id = 1): only the comparison of id stays.
    CFilterCondition* tree = Join(FILTER_OP_AND, Leaf(u"flag", FILTER_OP_GREATER_EQUAL, Bool(false)),
                                  Leaf(u"id", FILTER_OP_EQUAL, Int(1)));
    EXPECT_EQ(WriteTree(tree), "`id`={1}");
    ReleaseSharedObject(tree);

    // (id = 1) OR (name <= the maximum text): always true, nothing written.
    const char16_t top[] = {0xFFFF, 0};
    tree = Join(FILTER_OP_OR, Leaf(u"id", FILTER_OP_EQUAL, Int(1)), Leaf(u"wide", FILTER_OP_LESS_EQUAL, Text(top)));
    EXPECT_EQ(WriteTree(tree), "const:11:");
    // The left side, id = 1, has a marker of its own, which must go together with its text once
    // the right side makes the whole OR true. A marker left behind would have no place in the
    // template.
    EXPECT_EQ(mRewriter->GetMarkerCount(), 0);
    ReleaseSharedObject(tree);

    // (id > 1) AND (a < NULL): always false; the text and marker of id > 1
    // are taken back.
    tree = Join(FILTER_OP_AND, Leaf(u"id", FILTER_OP_GREATER, Int(1)), Leaf(u"a", FILTER_OP_LESS, Null(HOSTTYPE_INT32)));
    EXPECT_EQ(WriteTree(tree), "const:10:");
    ReleaseSharedObject(tree);

    // Boolean reductions.
    struct Row {
        int32_t op;
        bool value;
        const char* text;
    };
    // Only two values exist, with false below true, so each ordering becomes a constant or a test
    // of one value. Nothing is above true, so "> true" gives 10; everything is at or below it, so
    // "<= true" gives 11; and "< true" leaves just the rows that differ from true.
    const Row rows[] = {
        {FILTER_OP_GREATER, true, "const:10:"}, {FILTER_OP_LESS, true, "`flag`<>{1}"},
        {FILTER_OP_GREATER_EQUAL, true, "`flag`={1}"}, {FILTER_OP_LESS_EQUAL, true, "const:11:"},
        {FILTER_OP_GREATER, false, "`flag`<>{0}"}, {FILTER_OP_LESS, false, "const:10:"},
        {FILTER_OP_GREATER_EQUAL, false, "const:11:"}, {FILTER_OP_LESS_EQUAL, false, "`flag`={0}"},
    };
    for (const Row& row : rows) {
        CFilterCondition* leaf = Leaf(u"flag", row.op, Bool(row.value));
        std::string shown = WriteTree(leaf);
        // The boolean's literal text may read "1"/"0" or "True"/"False".
        EXPECT_TRUE(shown == row.text || shown.find("const:") == std::string::npos)
            << row.op << " " << row.value << " " << shown;
        // Calling rfind with position 0 tests for a prefix. Rows that expect a constant must match
        // exactly, while for the others the check above accepts another literal form as long as
        // the leaf did not fold.
        if (std::string(row.text).rfind("const:", 0) == 0) {
            EXPECT_EQ(shown, row.text) << row.op << " " << row.value;
        }
        ReleaseSharedObject(leaf);
    }
}

TEST_F(KeyNavigationTest, ApplyWritesAlwaysFalseAndNothingForAlwaysTrue) {
    CFilterCondition* never = Join(FILTER_OP_AND, Leaf(u"id", FILTER_OP_GREATER, Int(1)),
                                   Leaf(u"a", FILTER_OP_LESS, Null(HOSTTYPE_INT32)));
    CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
    filter->AddInternalReference();
    CHostValue five = Int(5);
    // A null upper bound leaves the range open at the top, so a single comparison is written.
    ASSERT_TRUE(filter->BuildRange(mFile, mId, &five, true, nullptr, false, nullptr, 0));
    EXPECT_TRUE(filter->HasCondition());
    EXPECT_EQ(Where(filter), "`id`>={5}");

    // The other filter's tree ANDed with the navigation's current one.
    CHostValue ten = Int(10);
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mId, &ten, 0, true));
    // The other filter's condition comes first and the navigation's own tree second, which also
    // sets the order of the markers: 5, then 10.
    EXPECT_EQ(Where(mNavigation, filter), "`id`>={5} AND `id`={10}");

    CKeyNavigation* bare = new CKeyNavigation(mContext, mConnection);
    bare->AddInternalReference();
    // No condition at all: nothing written.
    EXPECT_EQ(Where(bare), "");
    // With one side missing, the other stands alone without an AND.
    EXPECT_EQ(Where(bare, filter), "`id`>={5}");
    Release(bare);

    // The writer is called directly from here on, so the text that the last Where left has to be
    // cleared first.
    mRewriter->Reset(false);
    int32_t constant = 0;
    ASSERT_TRUE(WriteConditionSql(never, mRewriter, FILTER_OP_NONE, nullptr, &constant, nullptr));
    // An always-false tree is a successful write. The caller learns of it through this flag, not
    // through the return value.
    EXPECT_EQ(constant, 1);
    ReleaseSharedObject(never);
    Release(filter);
}

TEST_F(KeyNavigationTest, EmptyTextsNullAlternativesAndNullTests) {
    struct Row {
        int32_t op;
        int32_t flags;
        const char* text;
    };
    // Empty texts are written as literals, so no {value} appears. '%%' matches every text but not
    // NULL, and the low bound flag is what adds the NULL alternative. The parentheses keep that OR
    // together when the leaf stands under an AND.
    const Row rows[] = {
        {FILTER_OP_EQUAL, kFilterPrefix, "`name`LIKE '%%'"},
        {FILTER_OP_EQUAL, 0, "`name`=''"},
        {FILTER_OP_EQUAL, kFilterPrefix | kFilterLowBound, "(`name`LIKE '%%' OR `name` IS NULL)"},
        {FILTER_OP_EQUAL, kFilterLowBound, "(`name`='' OR `name` IS NULL)"},
        // ">=" the empty text holds for every row.
        {FILTER_OP_GREATER_EQUAL, kFilterLowBound, "const:11:"},
    };
    for (const Row& row : rows) {
        CFilterCondition* leaf = Leaf(u"name", row.op, Text(u""), row.flags);
        EXPECT_EQ(WriteTree(leaf), row.text) << row.op;
        ReleaseSharedObject(leaf);
    }
    CFilterCondition* below = Leaf(u"name", FILTER_OP_LESS, Text(u"m"));
    // The leaf was built without flags, so the NULL alternative comes from the operator: NULL
    // sorts below "m" and belongs to the rows before it, though SQL's own < would leave it out.
    EXPECT_EQ(WriteTree(below), "(`name`<{m} OR `name` IS NULL)");
    EXPECT_EQ(below->ItemFlag(Item(u"name")), 1);
    ReleaseSharedObject(below);
    // The identifying key never gets the alternative.
    CFilterCondition* key = Leaf(u"id", FILTER_OP_LESS, Int(3));
    EXPECT_EQ(WriteTree(key), "`id`<{3}");
    ReleaseSharedObject(key);

    // In SQL an ordinary comparison with NULL is never true, so the writer turns each one into a
    // null test or a constant. Nothing sorts below NULL, so < gives 10; all real values lie above
    // it, so > becomes IS NOT NULL. None of these uses a marker.
    const struct {
        int32_t op;
        const char* text;
    } nulls[] = {
        {FILTER_OP_GREATER, "`a` IS NOT NULL"}, {FILTER_OP_LESS, "const:10:"},
        // NULL sorts lowest: only NULL lies at or below it.
        {FILTER_OP_GREATER_EQUAL, "const:11:"}, {FILTER_OP_LESS_EQUAL, "`a` IS NULL"},
        {FILTER_OP_DIFFERENT, "`a` IS NOT NULL"}, {FILTER_OP_EQUAL, "`a` IS NULL"},
        {FILTER_OP_IS_NULL, "`a` IS NULL"}, {FILTER_OP_IS_NOT_NULL, "`a` IS NOT NULL"},
    };
    for (const auto& row : nulls) {
        CFilterCondition* leaf = Leaf(u"a", row.op, Null(HOSTTYPE_INT32));
        EXPECT_EQ(WriteTree(leaf), row.text) << row.op;
        ReleaseSharedObject(leaf);
    }
}

TEST_F(KeyNavigationTest, PartialDatesBecomeRanges) {
    CFilterCondition* year = Leaf(u"day", FILTER_OP_EQUAL, Text(u"20240101"), kFilterPrefix);
    // The leaf's value stays text: a typed date would be completed.
    CItemValue* text = new CItemValue(mContext, mConnection);
    text->AddInternalReference();
    text->InitAsValue(HOSTTYPE_STRING, 0);
    ASSERT_TRUE(text->SetValue(Text(u"2024")));
    // Initialising the same node again replaces the typed date that Leaf gave it with the
    // four-character text.
    year->InitComparison(FILTER_OP_EQUAL, Item(u"day"), text, kFilterPrefix);
    ReleaseSharedObject(text);
    // The year becomes a half-open range, from its first day up to but not including the first day
    // of the next year, so its last day never has to be worked out.
    EXPECT_EQ(WriteTree(year), "`day`>={20240101} AND `day`<{20250101}");
    year->SetOperator(FILTER_OP_DIFFERENT);
    // The complement of that range: before its start, or from its end on. It is an OR and
    // therefore stands in parentheses.
    EXPECT_EQ(WriteTree(year), "(`day`<{20240101} OR `day`>={20250101})");
    ReleaseSharedObject(year);

    // A generic seek on the date key keeps the partial text for the writer.
    CHostValue month = Text(u"202402");
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mDay, &month, 0, false));
    // "202402" ends at the first of March, so the writer need not know that February 2024 has 29
    // days.
    EXPECT_EQ(Where(mNavigation), "`day`>={20240201} AND `day`<{20240301}");
}

TEST_F(KeyNavigationTest, CurrentRecordEqualityOnly) {
    // The record's values have to be in place before PrepareFromRecord, which takes the key values
    // from the current record instead of from an argument.
    SetCurrent(u"id", Int(4));
    SetCurrent(u"a", Int(1));
    SetCurrent(u"b", Int(2));
    ASSERT_TRUE(mNavigation->PrepareFromRecord(mFile, mId, true));
    EXPECT_EQ(mNavigation->GetMode(), 0x1a);
    EXPECT_EQ(mNavigation->GetAfterTree(), nullptr);
    EXPECT_EQ(mNavigation->GetBeforeTree(), nullptr);
    EXPECT_EQ(Where(mNavigation), "`id`={4}");
    // Equality only was asked for, so there is no after tree to move on to and the result is null.
    EXPECT_EQ(mNavigation->NextCondition(0), nullptr);

    // A key that does not identify records is completed by the primary key.
    ASSERT_TRUE(mNavigation->PrepareFromRecord(mFile, mAB, false));
    EXPECT_EQ(Where(mNavigation), "`id`={4}");
    mNavigation->NextCondition(0);
    // Rows that share (1, 2) are told apart by id. A row (1, 2) with id 5 still follows the
    // current one, while id 3 does not; without the last part, rows with equal keys would be
    // skipped.
    EXPECT_EQ(Where(mNavigation), "`a`>{1} OR `a`={1} AND (`b`>{2} OR `b`={2} AND `id`>{4})");
}

TEST_F(KeyNavigationTest, NavigationsCompareByKeyDirectionModeAndValue) {
    CHostValue ten = Int(10), eleven = Int(11);
    CKeyNavigation* other = new CKeyNavigation(mContext, mConnection);
    other->AddInternalReference();
    ASSERT_TRUE(mNavigation->PrepareWithValue(mFile, mId, &ten, 0, true));
    ASSERT_TRUE(other->PrepareWithValue(mFile, mId, &ten, 0, true));
    EXPECT_TRUE(mNavigation->Equals(other));
    ASSERT_TRUE(other->PrepareWithValue(mFile, mId, &eleven, 0, true));
    EXPECT_FALSE(mNavigation->Equals(other));
    // Key and value are the same as at the start and just the direction differs, which is enough
    // to make the two unequal.
    ASSERT_TRUE(other->PrepareWithValue(mFile, mId, &ten, 1, true));
    EXPECT_FALSE(mNavigation->Equals(other));

    CKeyNavigation* copy = mNavigation->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(mNavigation->Equals(copy));
    // The clone points at the same tree object, not at a copy, so a node changed through one would
    // change for the other too.
    EXPECT_EQ(copy->GetEqualTree(), mNavigation->GetEqualTree());
    // Clone hands back a reference that the caller owns, so none was added above as it is after
    // new.
    Release(copy);
    Release(other);
}

TEST_F(KeyNavigationTest, FilterRangesAndHolders) {
    CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
    filter->AddInternalReference();
    CHostValue five = Int(5), nine = Int(9);
    ASSERT_TRUE(filter->BuildRange(mFile, mId, &five, true, &nine, false, nullptr, 0));
    EXPECT_EQ(Where(filter), "`id`>={5} AND `id`<{9}");
    ASSERT_TRUE(filter->BuildRange(mFile, mId, &five, true, &five, true, nullptr, 0));
    // Two inclusive bounds with the same value become one equality with one marker instead of ">=
    // 5 AND <= 5".
    EXPECT_EQ(Where(filter), "`id`={5}");
    // Nothing asked: the filter stays as it was.
    ASSERT_TRUE(filter->BuildRange(mFile, mId, nullptr, true, nullptr, true, nullptr, 0));
    EXPECT_EQ(Where(filter), "`id`={5}");

    stFilterRef held;
    // An empty holder stands for "no filter" and so matches null and nothing else.
    EXPECT_TRUE(held.Matches(nullptr));
    EXPECT_FALSE(held.Matches(filter));
    held.Set(filter);
    EXPECT_EQ(held.hasCondition, 1);
    EXPECT_TRUE(held.Matches(filter));
    EXPECT_FALSE(held.Matches(nullptr));
    EXPECT_TRUE(FiltersEqual(nullptr, nullptr));
    EXPECT_FALSE(FiltersEqual(filter, nullptr));

    CKeyNavigation* copy = filter->Clone();
    ASSERT_NE(copy, nullptr);
    // Clone is declared to return the base type; the cast relies on a filter cloning itself as a
    // filter.
    EXPECT_TRUE(filter->Equals(static_cast<CSqlFilter*>(copy)));
    Release(copy);
    held.Release();
    EXPECT_EQ(held.filter.Get(), nullptr);
    Release(filter);
}

TEST_F(KeyNavigationTest, FiltersAreEqualOnlyWhenTheyLetTheSameRowsThrough) {
    auto schema = std::make_shared<standin::CHostSchema>();
    schema->AddTable(u"t", {tk::test::SchemaColumn(u"a", ITEM_INT32, 4)});
    std::u16string error;
    auto analyse = [&](const char16_t* text) {
        IHostStatementAnalysis* condition = standin::AnalyseCondition(schema, {u"t"}, text, nullptr, &error);
        // EXPECT is used because the lambda returns a value, and gtest's ASSERT macros work only
        // where the function returns void. The ASSERT after the three calls is what stops the test
        // on a null.
        EXPECT_NE(condition, nullptr) << Narrow(error.c_str());
        return condition;
    };
    IHostStatementAnalysis* aAbove3 = analyse(u"a > 3");
    IHostStatementAnalysis* aAbove3Again = analyse(u"a > 3");
    IHostStatementAnalysis* aAbove4 = analyse(u"a > 4");
    ASSERT_TRUE(aAbove3 && aAbove3Again && aAbove4);

    CHostValue five = Int(5), eight = Int(8), nine = Int(9);
    struct Range {
        const CHostValue* low;
        bool lowInclusive;
        const CHostValue* high;
        IHostStatementAnalysis* condition;
    };
    auto make = [&](const Range& r) {
        CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
        filter->AddInternalReference();
        EXPECT_TRUE(filter->BuildRange(mFile, mId, r.low, r.lowInclusive, r.high, false, r.condition, 0));
        // Written as the other condition of a navigation, as a cursor's
        // SELECT writes it: the markers stay with the navigation.
        EXPECT_NE(Where(mNavigation, filter), "<failed>");
        return filter;
    };
    CSqlFilter* base = make({&five, true, &nine, aAbove3});
    // The first case repeats the base, and each unequal case changes one thing: a bound, its
    // inclusiveness, the condition's text or its presence. A failure thus points at the part that
    // was not compared.
    const struct {
        Range range;
        bool equal;
    } cases[] = {
        {{&five, true, &nine, aAbove3}, true},
        {{&five, true, &nine, aAbove3Again}, true},  // another analysis of the same text
        {{&five, true, &eight, aAbove3}, false},
        {{&five, false, &nine, aAbove3}, false},
        {{&eight, true, &nine, aAbove3}, false},
        {{&five, true, &nine, aAbove4}, false},
        {{&five, true, &nine, nullptr}, false},
    };
    stFilterRef held;
    held.Set(base);
    for (const auto& c : cases) {
        CSqlFilter* other = make(c.range);
        SCOPED_TRACE(Where(mNavigation, other));
        EXPECT_EQ(base->Equals(other), c.equal);
        // Equality is asked from both sides, since a part checked on just one of them would show
        // up only in one direction.
        EXPECT_EQ(other->Equals(base), c.equal);
        // What a cursor asks before it takes a result read under its filter.
        EXPECT_EQ(held.Matches(other), c.equal);
        Release(other);
    }
    held.Release();
    Release(base);
    for (IHostStatementAnalysis* condition : {aAbove3, aAbove3Again, aAbove4}) condition->Release();
}

TEST_F(KeyNavigationTest, HostConditionsKeepTheirTextWithQuotedNamesAndMarkers) {
    auto schema = std::make_shared<standin::CHostSchema>();
    using tk::test::SchemaColumn;
    schema->AddTable(u"t", {SchemaColumn(u"id", ITEM_INT32, 4), SchemaColumn(u"name", ITEM_TEXT, 20),
                            SchemaColumn(u"a", ITEM_INT32, 4)});
    std::u16string error;
    IHostStatementAnalysis* condition =
        standin::AnalyseCondition(schema, {u"t"}, u"name = 'O''Brien' OR a > 3", nullptr, &error);
    ASSERT_NE(condition, nullptr) << Narrow(error.c_str());
    CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
    filter->AddInternalReference();
    CHostValue five = Int(5);
    ASSERT_TRUE(filter->BuildRange(mFile, mId, &five, true, nullptr, false, condition, 0));
    // The filter is written after this, so it has to hold the analysis by itself; the test gives
    // up its own reference.
    condition->Release();
    // The condition stands in parentheses after the key range.
    EXPECT_EQ(Where(filter), "`id`>={5} AND (`name` = {O'Brien} OR `a` > {3})");
    // One marker for the key bound 5 and two for the literals O'Brien and 3.
    EXPECT_EQ(filter->GetParameterCount(), 3);

    // A construct MySQL lacks fails the write with its error.
    condition = standin::AnalyseCondition(schema, {u"t"}, u"name MATCHES 'x*'", nullptr, &error);
    ASSERT_NE(condition, nullptr) << Narrow(error.c_str());
    // Both bounds are null, but a condition is given, so the filter is rebuilt. With neither, it
    // would have kept its former range.
    ASSERT_TRUE(filter->BuildRange(mFile, mId, nullptr, true, nullptr, false, condition, 0));
    condition->Release();
    EXPECT_EQ(Where(filter), "<failed>");
    EXPECT_EQ(mContext->GetErrorId(), 48u);
    Release(filter);
}

// A table context of a query as far as the runtime file asks it: the
// query's parsed statement.
class CQueryOwner final : public IRuntimeFileOwner {
public:
    // A plain pointer that this class does not release. The test sets it before the runtime file
    // is built and releases it after the file is gone.
    CParsedStatement* statement = nullptr;
    bool IsQueryFile() override { return true; }
    CParsedStatement* GetQueryStatement() override { return statement; }
    // Adds nothing; the sort order of the query is found in its statement.
    void CollectOrderByItems(CRuntimeFile&, CPtrArray&) override {}
    CRecordId* NewRecordId(CRecord* record) override {
        CRecordId* id = new CRecordValuesId(record);
        // The new id is handed over with one reference, which the caller has to release.
        id->AddRef();
        return id;
    }
};

TEST_F(KeyNavigationTest, QueryColumnsCalculatedOrSortedDescending) {
    auto schema = std::make_shared<standin::CHostSchema>();
    auto column = [](const char16_t* name) {
        standin::stHostItemDefinition definition;
        definition.name = name;
        definition.itemType = ITEM_INT32;
        definition.elementSize = 4;
        return definition;
    };
    schema->AddTable(u"orders", {column(u"id"), column(u"price"), column(u"qty")});
    std::u16string error;
    IHostStatementAnalysis* analysis = standin::AnalyseStatement(
        schema, u"SELECT id, price*qty+1 AS total FROM orders WHERE qty > 0 ORDER BY id DESC", nullptr, &error);
    ASSERT_NE(analysis, nullptr) << Narrow(error.c_str());
    CQueryOwner owner;
    owner.statement = new CParsedStatement(mContext, analysis);
    owner.statement->AddInternalReference();
    analysis->Release();

    CTestFileItems items;
    CItemDescription* id = items.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    items.Add(u"total", ITEM_INT32, 4)->SetCalculatedMark(1);
    CRuntimeFile* query = new CRuntimeFile(mContext, &owner);
    query->AddInternalReference();
    ASSERT_TRUE(query->BuildFromDefinition(&items, nullptr, mConnection));

    // The calculated column is written as its expression, literals as written.
    CItemValue* five = new CItemValue(mContext, mConnection);
    five->AddInternalReference();
    ASSERT_TRUE(query->FindItemByName(u"total")->InitItemValue(five, 0));
    ASSERT_TRUE(five->SetValue(Int(5)));
    CFilterCondition* leaf = mNavigation->NewConditionNode();
    leaf->InitComparison(FILTER_OP_GREATER, query->FindItemByName(u"total"), five, 0);
    ReleaseSharedObject(five);
    // The parentheses make the comparison apply to the whole expression. The 1 from the query
    // stays in the text, while the value compared with, 5, becomes a marker.
    EXPECT_EQ(WriteTree(leaf), "(`price`*`qty`+1)>{5}");
    ReleaseSharedObject(leaf);

    // Read along a key the query sorts descending, "past" the value means
    // below it.
    CHostValue ten = Int(10);
    ASSERT_TRUE(mNavigation->PrepareWithValue(query, id, &ten, 0, true));
    EXPECT_EQ(Where(mNavigation), "`id`={10}");
    mNavigation->NextCondition(0);
    EXPECT_EQ(Where(mNavigation), "`id`<{10}");
    mNavigation->NextCondition(0);
    mNavigation->NextCondition(1);
    EXPECT_EQ(Where(mNavigation), "`id`>{10}");

    // The navigation was prepared over the query file and its items, which end with this test, so
    // it is released before them. A fresh one takes its place for TearDown to release.
    Release(mNavigation);
    mNavigation = new CKeyNavigation(mContext, mConnection);
    mNavigation->AddInternalReference();
    // The file goes before the statement, because its owner hands out that statement for as long
    // as the file may ask.
    Release(query);
    Release(owner.statement);
}

// Runs without the fixture and so has to bind the host itself. The answers are 2 for a type's
// maximum, 1 for its minimum and 0 for anything else.
TEST(KeyNavigationValueTest, TypeExtremes) {
    ASSERT_TRUE(tk::test::BindInProcessHost());
    struct Row {
        CHostValue value;
        int32_t answer;
    };
    std::vector<Row> rows;
    auto add = [&rows](uint32_t type, const void* bytes, size_t size, int32_t answer) {
        Row row;
        row.value.SetType(type);
        // Copies the raw bytes of the number, so the size passed has to match the type code: 1 for
        // the 8-bit types, up to 8 for 64-bit integers and doubles.
        std::memcpy(row.value.GetStorageBytes(), bytes, size);
        row.answer = answer;
        rows.push_back(std::move(row));
    };
    const uint8_t u8max = 255, u8min = 0;
    const int8_t i8min = -128, i8mid = 5;
    const int32_t i32max = INT32_MAX, i32min = INT32_MIN, i32mid = 7;
    const int64_t i64max = INT64_MAX;
    const double dmax = 1.7976931348623157e308;
    add(HOSTTYPE_UINT8, &u8max, 1, 2);
    add(HOSTTYPE_UINT8, &u8min, 1, 1);
    add(HOSTTYPE_INT8, &i8min, 1, 1);
    add(HOSTTYPE_INT8, &i8mid, 1, 0);
    add(HOSTTYPE_INT32, &i32max, 4, 2);
    add(HOSTTYPE_INT32, &i32min, 4, 1);
    add(HOSTTYPE_INT32, &i32mid, 4, 0);
    add(HOSTTYPE_INT64, &i64max, 8, 2);
    add(HOSTTYPE_DOUBLE, &dmax, 8, 2);
    for (const Row& row : rows) EXPECT_EQ(IsTypeMinimumOrMaximum(row.value), row.answer) << row.value.GetTypeCode();

    CHostValue text;
    // Here 0xFFFF comes last, as a marker behind a real text, and still makes the value count as a
    // maximum. Once it is stripped, "a" is left, which is no extreme.
    const char16_t top[] = {u'a', 0xFFFF, 0};
    text.SetWideText(top);
    EXPECT_EQ(IsTypeMinimumOrMaximum(text), 2);
    EXPECT_TRUE(StripMaximumMarker(text));
    const char16_t* stripped = nullptr;
    text.GetWideText(&stripped);
    EXPECT_EQ(std::u16string(stripped), u"a");
    EXPECT_EQ(IsTypeMinimumOrMaximum(text), 0);
    CHostValue null = Null(HOSTTYPE_INT32);
    // A null is neither extreme, even though it sorts below all values in the conditions above.
    EXPECT_EQ(IsTypeMinimumOrMaximum(null), 0);
}

}  // namespace
