// The SQL rewriter without a server: templates with value markers finalised
// into statement text (literals in place, the blank between a literal and
// what follows it), LIKE values escaped with their ESCAPE clause, the MySQL
// row limit and TOP, failures that withhold the statement, cutting the
// template back, appending one rewriter to another, statement kinds,
// binding markers by name from a host parameter set, the item set and the
// count column. Literals are the generic connection's (apostrophes
// doubled); the MySQL literal is exercised against the server.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "sql/ItemFlagList.h"
#include "sql/ParsedStatement.h"
#include "sql/SelectColumn.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/TempDir.h"

namespace {

using standin::CConnectionDescription;

// A null pointer gives an empty string. Each UTF-16 unit from 0x80 up becomes one '?', so a
// surrogate pair shows as two; the result is for comparing and printing, not for converting back.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// A connection with the MySQL dialect and the generic literals.
class CDialectConnection final : public CSqlConnection {
public:
    // The setters run in the constructor because a rewriter may ask for the dialect and quotes as
    // soon as it is built on the connection. The backticks are what AppendColumns puts around
    // column names in the expected select lists.
    CDialectConnection(IHostConnectionDescription* d, int32_t dialect) : CSqlConnection(u"rewriter", d) {
        SetDialectKind(dialect);
        SetQuotes(u"`", u"`");
        SetConnectionCodePage(1252);
    }
    // Open and ExecuteSql report 0 and do no work, so a test can pass only on text the rewriter
    // makes by itself.
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
};

// The host's parameter set: values by name, counted.
class CParameterSet final : public IHostParameterSet {
public:
    // The count starts at 1 for the test itself and Release does not delete at zero, so the set
    // can live on the stack and a test can read mCount to see who still holds it.
    int32_t AddRef() override { return ++mCount; }
    int32_t Release() override { return --mCount; }
    // Two outcomes must stay apart: an unknown name gives nullptr, while a name stored with an
    // empty CHostValue gives a pointer to that empty value. The pointer leads into the map, so it
    // follows later assignments to the same name.
    CHostValue* GetValueByName(const char16_t* name) override {
        auto found = mValues.find(std::u16string(name));
        return found == mValues.end() ? nullptr : &found->second;
    }
    int32_t GetState() override { return 1; }
    int32_t GetReadFlags() override { return 0; }
    const char16_t* GetKeyName() override { return u""; }
    std::map<std::u16string, CHostValue> mValues;
    int32_t mCount = 1;
};

// The host's analysis of a statement: its text and type, nothing else.
class CAnalysis final : public IHostStatementAnalysis {
public:
    CAnalysis(const char16_t* text, int32_t type) : mText(text), mType(type) {}
    int32_t AddRef() override { return ++mCount; }
    // The count is copied to a local before the delete, since mCount is gone once the object has
    // destroyed itself.
    int32_t Release() override {
        const int32_t left = --mCount;
        if (left == 0) delete this;
        return left;
    }
    const char16_t* GetStatementText() override { return mText.c_str(); }
    int64_t GetWhereStart() override { return 0; }
    int64_t GetWhereEnd() override { return -1; }
    int64_t GetOrderByStart() override { return 0; }
    int64_t Reserved6() override { return 0; }
    int64_t Reserved7() override { return 0; }
    int64_t Reserved8() override { return 0; }
    int64_t Reserved9() override { return 0; }
    int64_t Reserved10() override { return 0; }
    IHostClauseStructure* GetClauseStructure() override { return nullptr; }
    int64_t GetHavingStart() override { return 0; }
    int64_t GetHavingEnd() override { return -1; }
    IHostExpressionNode* GetWhereCondition() override { return nullptr; }
    IHostNameList* GetNamesAndParameters() override { return nullptr; }
    IItemDescription* GetItemKeyInfo(IHostSelectItem*) override { return nullptr; }
    IHostSelectItem* FindItemByName(const char16_t*) override { return nullptr; }
    IHostTableObject* GetTableObject(IHostTableItem*) override { return nullptr; }
    int32_t GetStatementType() override { return mType; }
    IHostExpressionNode* GetHavingCondition() override { return nullptr; }
    int64_t GetFirstClauseEnd() override { return -1; }
    int64_t GetSecondClauseEnd() override { return -1; }
    int64_t GetSelectListEnd() override { return 0; }
    int32_t EvaluateText(const char16_t*, char16_t*, int32_t) override { return 0; }
    IItemDescription* FindColumn(const char16_t*, const char16_t*) override { return nullptr; }
    const char16_t* GetTableNameFor(const char16_t*) override { return nullptr; }

private:
    // Private, so that the object can be made only with new and ended only by Release, which
    // matches the delete in there.
    ~CAnalysis() = default;
    std::u16string mText;
    int32_t mType;
    int32_t mCount = 1;
};

// A parsed statement of a text and type (the analysis's own reference is
// handed to the statement).
CParsedStatement* Statement(CErrorContext* context, const char16_t* text, int32_t type,
                            IHostParameterSet* parameters = nullptr) {
    auto* analysis = new CAnalysis(text, type);
    auto* statement = new CParsedStatement(context, analysis, parameters);
    // This has to come after the constructor above. The count begins at 1, so releasing first
    // would delete the analysis before the statement could take its reference.
    analysis->Release();
    return statement;
}

CHostValue Text(const char16_t* text) {
    CHostValue v;
    v.SetWideText(text);
    return v;
}
// The length is passed on its own and leaves out the terminating zero. Backslashes in the bytes
// reach the value unchanged, which the UPDATE and LIKE cases rely on.
CHostValue Ansi(const char* text) {
    CHostValue v;
    v.SetType(HOSTTYPE_ANSI_STRING);
    v.SetFromAnsi(text, int64_t(std::strlen(text)));
    return v;
}
CHostValue Int(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}
// Starts from an empty text so that the value has a type as well as the null flag. This differs
// from a bare CHostValue(), which stands for no value at all in the name binding test.
CHostValue Null() {
    CHostValue v = Text(u"");
    v.SetNullFlag();
    return v;
}

class SqlRewriterTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        // The count of live host strings is taken before the context, description and connection
        // exist, so that TearDown can demand the same number once they are all released.
        mStrings = tk::test::Runtime().liveStrings();
        mContext = new CErrorContext;
        mContext->AddRef();
        mDescription = new CConnectionDescription;
        // This text is the source of the hint that AppendRecordLockHint writes: what follows the
        // equals sign turns up at the end of the statement in the count column test.
        mDescription->SetExtendedInformation(u"TK RECORD LOCK=LOCK IN SHARE MODE");
        mConnection = new CDialectConnection(mDescription, SQL_DIALECT_MYSQL);
        mConnection->AddInternalReference();
    }
    void TearDown() override {
        // Rewriters go first because they were built on the context and the connection. The string
        // count is compared last, when nothing made by the fixture should still hold a host
        // string.
        for (CSqlRewriter* r : mRewriters) r->ReleaseInternalReference();
        mRewriters.clear();
        ReleaseSharedObject(mConnection);
        mDescription->Release();
        mContext->Release();
        EXPECT_EQ(tk::test::Runtime().liveStrings(), mStrings) << "host strings leaked";
    }
    // The fixture keeps the one reference taken here and gives it back in TearDown, so callers use
    // the pointer without releasing it. Without an argument the rewriter gets the MySQL
    // connection.
    CSqlRewriter* NewRewriter(CSqlConnection* connection = nullptr) {
        auto* r = new CSqlRewriter(mContext, connection ? connection : mConnection);
        r->AddInternalReference();
        mRewriters.push_back(r);
        return r;
    }
    // Template pieces: text, then a marker for each value in turn.
    static void Write(CSqlRewriter& r, std::initializer_list<const char16_t*> texts,
                      std::initializer_list<CHostValue> values) {
        // A null among the texts takes the next value. For example {"a=", null, ")"} with {1}
        // appends "a=", adds a marker for 1 at position 2, then appends ")". Values beyond the
        // number of nulls are not used.
        auto value = values.begin();
        for (const char16_t* text : texts) {
            if (text) {
                r.AppendText(text);
            } else {
                // A fatal assertion leaves this helper but not the test that called it, so the
                // caller goes on to compare a shorter statement and reports a second failure.
                ASSERT_NE(value, values.end());
                ASSERT_EQ(r.AddValueMarker(*value++, -1, 0, nullptr, 0), 1);
            }
        }
    }
    std::string Sql(CSqlRewriter& r) {
        // Asking for the text also finalises the rewriter if that has not happened yet, so the
        // first call fixes the output. A withheld statement shows as "<null>", which no expected
        // text can match by accident.
        const char16_t* text = r.GetSqlText();
        return text ? Ascii(text) : "<null>";
    }

    CErrorContext* mContext = nullptr;
    CConnectionDescription* mDescription = nullptr;
    CDialectConnection* mConnection = nullptr;
    std::vector<CSqlRewriter*> mRewriters;
    int64_t mStrings = 0;
};

TEST_F(SqlRewriterTest, MarkersBecomeLiteralsWithABlankBeforeTheTextThatFollows) {
    struct Case {
        std::initializer_list<const char16_t*> texts;  // null: the next marker
        std::initializer_list<CHostValue> values;
        const char* expected;
    };
    // The arrays behind the initializer_list members live as long as this array because the cases
    // are brace-initialised in place. A Case built elsewhere and copied in would point at arrays
    // that are gone. In the rows, a blank follows a literal when text or another literal comes
    // next, as in (1 'b' ), but none is added before text that brings its own blank, nor at the
    // end.
    const Case cases[] = {
        {{u"SELECT * FROM t WHERE a=", nullptr}, {Text(u"O'Brien")}, "SELECT * FROM t WHERE a='O''Brien'"},
        {{u"SELECT * FROM t WHERE (a=", nullptr, u")"}, {Text(u"x")}, "SELECT * FROM t WHERE (a='x' )"},
        {{u"INSERT INTO t VALUES (", nullptr, nullptr, u")"}, {Int(1), Text(u"b")}, "INSERT INTO t VALUES (1 'b' )"},
        {{u"INSERT INTO t VALUES (", nullptr, u",", nullptr, u")"},
         {Int(-7), Null()},
         "INSERT INTO t VALUES (-7 ,NULL )"},
        {{u"UPDATE t SET a=", nullptr, u" WHERE b=", nullptr}, {Ansi("x\\y"), Int(2)}, "UPDATE t SET a='x\\y' WHERE b=2"},
        {{nullptr, u" AND 1"}, {Int(3)}, "3 AND 1"},
        {{u"DELETE FROM t"}, {}, "DELETE FROM t"},
    };
    for (const Case& c : cases) {
        CSqlRewriter* r = NewRewriter();
        Write(*r, c.texts, c.values);
        EXPECT_EQ(Sql(*r), c.expected);
        // The context is shared by all cases, so a report left by one would also fail those after
        // it; the text printed tells which error it was.
        EXPECT_EQ(mContext->HasReport(), false) << Ascii(mContext->GetErrorText());
    }
}

TEST_F(SqlRewriterTest, OutputIsMadeOnceAndResetStartsAgain) {
    CSqlRewriter* r = NewRewriter();
    EXPECT_TRUE(r->IsTemplateEmpty());
    Write(*r, {u"SELECT a FROM t WHERE a=", nullptr}, {Int(5)});
    EXPECT_FALSE(r->IsTemplateEmpty());
    EXPECT_EQ(r->GetMarkerCount(), 1);
    // "SELECT a FROM t WHERE a=" has 24 characters and the marker was added right after it.
    // GetKind returns this position, whatever its name suggests.
    EXPECT_EQ(r->GetMarker(0)->GetKind(), 24) << "a marker stands at the template's length";
    EXPECT_EQ(Sql(*r), "SELECT a FROM t WHERE a=5");
    // The text goes into the template but not into the output, which was fixed by the Sql call
    // before it.
    r->AppendText(u" AND b=1");
    EXPECT_EQ(Sql(*r), "SELECT a FROM t WHERE a=5") << "a finalised statement is not written again";
    EXPECT_EQ(std::string(r->GetSqlTextNarrow()), "SELECT a FROM t WHERE a=5");

    // With true the template is emptied and the marker stays, so the count is still 1. The second
    // Reset, with false, drops the marker too and lets a new statement be written.
    r->Reset(true);
    EXPECT_TRUE(r->IsTemplateEmpty());
    EXPECT_EQ(r->GetMarkerCount(), 1) << "markers kept on request";
    r->Reset(false);
    EXPECT_EQ(r->GetMarkerCount(), 0);
    r->AppendText(u"SELECT 2");
    EXPECT_EQ(Sql(*r), "SELECT 2");

    // In direct mode text appended after finalisation reaches the output too.
    CSqlRewriter* direct = NewRewriter();
    direct->SetDirectMode(1);
    direct->AppendText(u"SELECT 1");
    EXPECT_EQ(Sql(*direct), "SELECT 1");
    // No Reset is needed here: the same append that had no effect on the output above now
    // lengthens both the output and the template.
    direct->AppendText(u" UNION SELECT 2");
    EXPECT_EQ(Sql(*direct), "SELECT 1 UNION SELECT 2");
    EXPECT_EQ(Ascii(direct->GetTemplateText()), "SELECT 1 UNION SELECT 2");
}

TEST_F(SqlRewriterTest, LikeValuesAreEscapedAndGetTheirEscapeClause) {
    struct Case {
        CHostValue value;
        char16_t escape;  // 0: the server's backslash
        const char16_t* after;
        const char* expected;
    };
    // An escape character before a wildcard is kept (50!%), before another character it is doubled
    // (a!b gives a!!b), and in both cases the clause is added. Wildcards alone need no clause. A
    // doubled apostrophe inside a text counts as one already escaped, so O''Brien% is not doubled
    // again, yet a value of just two apostrophes has both doubled. Backslash and apostrophe become
    // a doubled apostrophe. A number is quoted as text, and a null becomes NULL with no clause.
    const Case cases[] = {
        {Text(u"50!%"), u'!', u"", "a LIKE '50!%' ESCAPE '!'"},
        {Text(u"a!b"), u'!', u"", "a LIKE 'a!!b' ESCAPE '!'"},
        {Text(u"ab%_"), u'!', u"", "a LIKE 'ab%_'"},
        {Text(u"a!b"), u'!', u" ESCAPE '!'", "a LIKE 'a!!b' ESCAPE '!'"},
        {Text(u"a!b"), u'!', u"  escape '!'", "a LIKE 'a!!b'  escape '!'"},
        {Text(u"a\\x"), 0, u"", "a LIKE 'a\\\\x' ESCAPE '\\'"},
        {Text(u"a\\%"), 0, u"", "a LIKE 'a\\%' ESCAPE '\\'"},
        {Text(u"O''Brien%"), 0, u"", "a LIKE 'O''Brien%'"},
        {Text(u"''"), 0, u"", "a LIKE ''''''"},
        {Ansi("x!y%"), u'!', u"", "a LIKE 'x!!y%' ESCAPE '!'"},
        {Ansi("it\\'s"), 0, u"", "a LIKE 'it''s'"},
        {Int(12), u'!', u"", "a LIKE '12'"},
        {Text(u""), u'!', u"", "a LIKE ''"},
        {Null(), u'!', u"", "a LIKE NULL"},
    };
    for (const Case& c : cases) {
        CSqlRewriter* r = NewRewriter();
        r->AppendText(u"a LIKE ");
        ASSERT_EQ(r->AddValueMarker(c.value, 32, kMarkerLikePattern, nullptr, c.escape), 1);
        // The following text is appended after the marker, so whether it already starts with an
        // ESCAPE clause can be judged only when the statement is finalised. Blanks before the word
        // and its case make no difference.
        r->AppendText(c.after);
        EXPECT_EQ(Sql(*r), c.expected);
        EXPECT_FALSE(mContext->HasReport()) << Ascii(mContext->GetErrorText());
    }
}

TEST_F(SqlRewriterTest, RowLimitsAndTop) {
    struct Case {
        const char16_t* text;
        int64_t limit;
        int64_t offset;
        const char* expected;
        // The limit is read again after finalisation, because a TOP found in the text replaces it
        // and leaves -1 behind.
        int64_t limitAfter;
    };
    // LIMIT takes the offset first, so limit 10 with offset 20 gives "LIMIT 20, 10"; an offset of
    // 0 or -1 is left out. A set limit of 0 or -1 adds nothing, but TOP 0 does become LIMIT 0. TOP
    // with a number is cut out and beats the set limit, and the blanks on both sides of it remain,
    // hence the double blank. TOP without a number is taken as a column name. 5000000000 shows
    // that limits are not cut to 32 bits.
    const Case cases[] = {
        {u"SELECT a FROM t", 10, -1, "SELECT a FROM t LIMIT 10", 10},
        {u"SELECT a FROM t", 10, 0, "SELECT a FROM t LIMIT 10", 10},
        {u"SELECT a FROM t", 10, 20, "SELECT a FROM t LIMIT 20, 10", 10},
        {u"select a from t", 3, -1, "select a from t LIMIT 3", 3},
        {u"SELECT a FROM t", 5000000000LL, -1, "SELECT a FROM t LIMIT 5000000000", 5000000000LL},
        {u"SELECT a FROM t", -1, 20, "SELECT a FROM t", -1},
        {u"SELECT a FROM t", 0, -1, "SELECT a FROM t", 0},
        {u"SELECT TOP 5 a FROM t", 10, -1, "SELECT  a FROM t LIMIT 5", -1},
        {u"SELECT top  7 a FROM t", -1, 3, "SELECT  a FROM t LIMIT 3, 7", -1},
        {u"SELECT TOP 0 a FROM t", 10, -1, "SELECT  a FROM t LIMIT 0", -1},
        {u"SELECT TOP a FROM t", 4, -1, "SELECT TOP a FROM t LIMIT 4", 4},
        {u"SELECT a FROM t LIMIT 0", 10, -1, "SELECT a FROM t LIMIT 0", 10},
        {u"SELECT a FROM t LIMIT 0  ", 10, -1, "SELECT a FROM t LIMIT 0  ", 10},
        {u"UPDATE t SET a=1", 10, -1, "UPDATE t SET a=1", 10},
        {u" SELECT a FROM t", 10, -1, " SELECT a FROM t", 10},
    };
    for (const Case& c : cases) {
        CSqlRewriter* r = NewRewriter();
        r->AppendText(c.text);
        r->SetRowLimit(c.limit);
        r->SetRowOffset(c.offset);
        // The text must be asked for before the limit, since it is finalisation that takes TOP out
        // of the template and changes the stored limit.
        EXPECT_EQ(Sql(*r), c.expected);
        EXPECT_EQ(r->GetRowLimit(), c.limitAfter) << c.expected;
    }

    CSqlRewriter* direct = NewRewriter();
    direct->SetDirectMode(1);
    direct->AppendText(u"SELECT a FROM t");
    direct->SetRowLimit(10);
    EXPECT_EQ(Sql(*direct), "SELECT a FROM t") << "direct mode adds no limit";

    CConnectionDescription* d = new CConnectionDescription;
    // The same statement and limit as for MySQL, so any difference in the output comes from the
    // dialect kind alone.
    CDialectConnection* generic = new CDialectConnection(d, SQL_DIALECT_GENERIC);
    generic->AddInternalReference();
    CSqlRewriter* other = NewRewriter(generic);
    other->AppendText(u"SELECT a FROM t");
    other->SetRowLimit(10);
    EXPECT_EQ(Sql(*other), "SELECT a FROM t") << "only the MySQL dialect writes LIMIT";
    EXPECT_EQ(other->GetDialectOptions(), 0);
    EXPECT_EQ(NewRewriter()->GetDialectOptions(), kDialectHavingKeepsNames);
    // Gives back the references the test itself took. The rewriter built on this connection stays
    // in mRewriters and is released later, in TearDown.
    ReleaseSharedObject(generic);
    d->Release();
}

TEST_F(SqlRewriterTest, AFailedMarkerWithholdsTheStatementUntilReset) {
    tk::test::TempDir dir;
    CSqlRewriter* r = NewRewriter();
    r->AppendText(u"UPDATE t SET memo=");
    const std::string missingPath = (dir.Path() / "missing.bin").string();
    // Widens byte by byte, which yields a correct UTF-16 path only while the temporary directory's
    // path is plain ASCII.
    const std::u16string missing(missingPath.begin(), missingPath.end());
    // Adding the marker succeeds although the file does not exist; the failure comes out at
    // Finalise, when the content is needed.
    ASSERT_EQ(r->AddValueMarker(Text(missing.c_str()), -1, kMarkerFromFile, nullptr, 0), 1);
    r->AppendText(u" WHERE id=");
    // This second marker is good, which shows that one failed value is enough to withhold the
    // whole statement.
    ASSERT_EQ(r->AddValueMarker(Int(1), -1, 0, nullptr, 0), 1);
    EXPECT_EQ(r->Finalise(), 0);
    EXPECT_TRUE(mContext->HasReport());
    EXPECT_EQ(r->GetSqlText(), nullptr) << "a statement without its value is never handed out";
    EXPECT_EQ(r->GetSqlTextNarrow(), nullptr);
    EXPECT_EQ(r->GetOutputBuffer(), nullptr);
    // The error is held in two places: Clear empties the report in the shared context, and Reset
    // lets the rewriter produce output again.
    mContext->Clear();
    r->Reset(false);
    r->AppendText(u"SELECT 1");
    EXPECT_EQ(Sql(*r), "SELECT 1");
}

TEST_F(SqlRewriterTest, FileValuesAreReadIntoTheirMarker) {
    tk::test::TempDir dir;
    const std::string path = (dir.Path() / "memo.txt").string();
    {
        // Binary mode keeps the bytes exactly as given on every platform, and the file is closed
        // before the rewriter opens it, so the whole text has reached it.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("it's in the file", f);
        std::fclose(f);
    }
    const std::u16string path16(path.begin(), path.end());
    CSqlRewriter* r = NewRewriter();
    r->AppendText(u"UPDATE t SET memo=");
    // With both flags the value is a path and the file's content becomes a text literal, so the
    // apostrophe in "it's" is doubled just as for a value passed directly.
    ASSERT_EQ(r->AddValueMarker(Text(path16.c_str()), -1, kMarkerFromFile | kMarkerFileAsText, nullptr, 0), 1);
    EXPECT_EQ(Sql(*r), "UPDATE t SET memo='it''s in the file'") << Ascii(mContext->GetErrorText());
}

TEST_F(SqlRewriterTest, TruncateTemplateTakesBackTextAndItsMarkers) {
    CSqlRewriter* r = NewRewriter();
    Write(*r, {u"SELECT a FROM t WHERE a=", nullptr, u" AND b=", nullptr, u" AND c=", nullptr},
          {Int(1), Int(2), Int(3)});
    // The markers stand at 24, 31 and 38. Cutting at 31 keeps the first 31 characters, which end
    // in "b=", and drops the markers at 31 and 38; the one at 24 stays.
    const int64_t second = r->GetMarker(1)->GetKind();
    r->TruncateTemplate(second);
    EXPECT_EQ(r->GetMarkerCount(), 1) << "a cut at a marker's own position drops it";
    EXPECT_EQ(Ascii(r->GetTemplateText()), "SELECT a FROM t WHERE a= AND b=");
    r->AppendText(u"b");
    EXPECT_EQ(Sql(*r), "SELECT a FROM t WHERE a=1 AND b=b");

    CSqlRewriter* s = NewRewriter();
    Write(*s, {u"x=", nullptr}, {Int(1)});
    // A negative length and one past the end of the two-character template are both ignored. A cut
    // at 0 empties the template and takes the marker at 2 with it.
    s->TruncateTemplate(-1);
    s->TruncateTemplate(100);
    EXPECT_EQ(s->GetMarkerCount(), 1);
    s->TruncateTemplate(0);
    EXPECT_EQ(s->GetMarkerCount(), 0);
    EXPECT_TRUE(s->IsTemplateEmpty());
}

TEST_F(SqlRewriterTest, AppendRewriterMovesOrCopiesMarkers) {
    CSqlRewriter* condition = NewRewriter();
    Write(*condition, {u"a=", nullptr, u" AND b=1"}, {Int(7)});
    auto* count = new CItemValue(mContext, mConnection);
    ASSERT_EQ(condition->RegisterCountColumn(count), 1);

    CSqlRewriter* copy = NewRewriter();
    copy->AppendText(u"SELECT * FROM t WHERE ");
    // The copy is made before the move further down, because moving shifts the position inside the
    // shared marker. Here the copied marker gets its own position, 22 characters of prefix plus 2,
    // and the original stays at 2.
    ASSERT_EQ(copy->AppendRewriter(condition, true), 1);
    EXPECT_EQ(Sql(*copy), "SELECT * FROM t WHERE a=7 AND b=1");
    EXPECT_NE(copy->GetMarker(0), condition->GetMarker(0));
    EXPECT_EQ(condition->GetMarker(0)->GetKind(), 2) << "a copy leaves the original where it stood";
    EXPECT_EQ(copy->GetSelectColumnCount(), 1);
    EXPECT_EQ(copy->GetSelectColumn(0), condition->GetSelectColumn(0)) << "select columns are shared";

    CSqlRewriter* moved = NewRewriter();
    moved->AppendText(u"DELETE FROM t WHERE ");
    // With false both rewriters end up with the same marker object. Its position becomes 22: the
    // 20 characters of "DELETE FROM t WHERE " plus its old position 2.
    ASSERT_EQ(moved->AppendRewriter(condition, false), 1);
    EXPECT_EQ(Sql(*moved), "DELETE FROM t WHERE a=7 AND b=1");
    EXPECT_EQ(moved->GetMarker(0), condition->GetMarker(0));
    EXPECT_EQ(condition->GetMarker(0)->GetKind(), 22) << "the other's marker moved in place";
    // The other rewriter now writes its literal at the moved position, here
    // past its own template's end.
    EXPECT_EQ(Sql(*condition), "a= AND b=17");

    // Appending a rewriter to itself, or appending null, is refused with 0.
    EXPECT_EQ(moved->AppendRewriter(moved, false), 0);
    EXPECT_EQ(moved->AppendRewriter(nullptr, false), 0);
}

TEST_F(SqlRewriterTest, StatementKinds) {
    // Each pair is a type and the kind expected for it. Types 1 and 2 share a kind, and the
    // unknown types 0 and 8 fall to 8.
    const int32_t fromTable[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 6}, {7, 9}, {8, 8}, {0, 8}};
    for (const auto& c : fromTable) {
        CSqlRewriter* r = NewRewriter();
        r->SetStatementKindFromType(c[0]);
        EXPECT_EQ(r->GetStatementKind(), c[1]) << "type " << c[0];
    }
    // The mapping differs from the one above for types 6 and 7: set directly they give 6 and 9,
    // but through an attached statement both give 8.
    const int32_t attached[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 8}, {7, 8}, {9, 8}};
    for (const auto& c : attached) {
        CSqlRewriter* r = NewRewriter();
        auto* statement = Statement(mContext, u"SELECT 1", c[0]);
        // The test does not release the new statement; the rewriter gives it up when another or
        // null is set in its place.
        r->SetParsedStatement(statement);
        EXPECT_EQ(r->GetStatementKind(), c[1]) << "type " << c[0];
    }
    CSqlRewriter* kept = NewRewriter();
    // A kind set beforehand wins: attaching a statement of type 1 would otherwise have made it 1.
    kept->SetStatementKind(SQL_STATEMENT_DELETE_ALL);
    kept->SetParsedStatement(Statement(mContext, u"SELECT 1", 1));
    EXPECT_EQ(kept->GetStatementKind(), SQL_STATEMENT_DELETE_ALL);

    CSqlRewriter* set = NewRewriter();
    set->SetDirectMode(1);
    // Type 9 becomes the SET kind only because direct mode was switched on first; without it the
    // same statement counts as OTHER, as the next rewriter shows.
    set->SetParsedStatement(Statement(mContext, u"SET NAMES utf8", 9));
    EXPECT_EQ(set->GetStatementKind(), SQL_STATEMENT_SET);
    CSqlRewriter* notDirect = NewRewriter();
    notDirect->SetParsedStatement(Statement(mContext, u"SET NAMES utf8", 9));
    EXPECT_EQ(notDirect->GetStatementKind(), SQL_STATEMENT_OTHER);
    notDirect->SetParsedStatement(nullptr);
    EXPECT_EQ(notDirect->GetParsedStatement(), nullptr);
}

TEST_F(SqlRewriterTest, MarkersBoundByNameTakeTheHostParameters) {
    CParameterSet parameters;
    parameters.mValues[u"name"] = Text(u"Zoe");
    parameters.mValues[u"count"] = Int(42);
    parameters.mValues[u"text"] = Ansi("abc");
    parameters.mValues[u"void"] = CHostValue();
    CSqlRewriter* r = NewRewriter();
    r->SetParsedStatement(Statement(mContext, u"SELECT ...", 1, &parameters));
    // One count is the test's own and the other belongs to the attached statement.
    EXPECT_EQ(parameters.mCount, 2) << "the statement holds the set";

    // Each item starts with the text "old", so a literal 'old' in the result means nothing was
    // bound. Binding needs the by-name flag, no kMarkerNoBinding, a name the set knows and a value
    // that is not empty; thus a, b and e change while c, d, f and g keep 'old'.
    struct Marker {
        const char16_t* text;
        const char16_t* name;
        int32_t flags;
    } markers[] = {
        {u"SELECT * FROM t WHERE a=", u"name", kMarkerBindByName},
        {u" AND b=", u"count", kMarkerBindByName},
        {u" AND c=", u"count", kMarkerBindByName | kMarkerNoBinding},
        {u" AND d=", u"unknown", kMarkerBindByName},
        {u" AND e=", u"text", kMarkerBindByName},
        {u" AND f=", u"void", kMarkerBindByName},
        {u" AND g=", u"count", 0},
    };
    std::vector<CItemValue*> values;
    for (const Marker& m : markers) {
        auto* value = new CItemValue(mContext, mConnection);
        // The test takes its own reference so that it can read the item after the rewriter has
        // bound it, and gives it back at the end.
        value->AddInternalReference();
        value->InitAsValue(HOSTTYPE_STRING, 0);
        ASSERT_EQ(value->SetValue(Text(u"old")), 1);
        values.push_back(value);
        r->AppendText(m.text);
        ASSERT_EQ(r->AddMarker(value, -1, m.flags, nullptr, m.name, 0, 1), 1);
    }
    EXPECT_EQ(r->AddMarker(nullptr, -1, 0, nullptr, u"x", 0, 1), 0) << "a marker needs a value";

    // Finalisation binds the named markers first.
    EXPECT_EQ(Sql(*r), "SELECT * FROM t WHERE a='Zoe' AND b=42 AND c='old' AND d='old' AND e='abc' AND f='old' "
                       "AND g='old'");
    EXPECT_EQ(values[1]->GetHeldType(), uint32_t(HOSTTYPE_INT32)) << "another type re-types the value item";
    EXPECT_EQ(values[4]->GetHeldType(), uint32_t(HOSTTYPE_ANSI_STRING));

    // A re-run binds the host's new values.
    parameters.mValues[u"count"] = Int(43);
    // Binding again updates the value items although the statement text is already fixed, so the
    // new 43 is read from the item and not from the SQL.
    ASSERT_EQ(r->BindMarkersByName(), 1);
    CHostValue bound;
    ASSERT_EQ(values[1]->GetValue(bound), 1);
    int32_t n = 0;
    // The bytes are copied out instead of being read through a cast pointer, so neither alignment
    // nor aliasing matters.
    std::memcpy(&n, bound.GetStorageBytes(), sizeof n);
    EXPECT_EQ(n, 43);

    // Texts of one family keep the value item's own type.
    parameters.mValues[u"name"] = Ansi("narrow");
    ASSERT_EQ(r->BindMarkersByName(), 1);
    EXPECT_EQ(values[0]->GetHeldType(), uint32_t(HOSTTYPE_ANSI_STRING)) << "an ANSI text is not UTF-16: re-typed";
    parameters.mValues[u"name"] = Text(u"wide");
    ASSERT_EQ(r->BindMarkersByName(), 1);
    EXPECT_EQ(values[0]->GetHeldType(), uint32_t(HOSTTYPE_STRING)) << "back to UTF-16 re-types it again";
    CHostValue cstring;
    // This sets the other UTF-16 text type, so that the item's held type can show whether binding
    // took over the incoming type or kept its own.
    cstring.SetWideCText(u"zero-terminated");
    CSqlParameter* first = r->GetMarker(0);
    parameters.mValues[u"name"] = cstring;
    ASSERT_EQ(r->BindMarkerByName(first, &parameters), 1);
    EXPECT_EQ(values[0]->GetHeldType(), uint32_t(HOSTTYPE_STRING)) << "two UTF-16 text types: kept";

    // A marker whose bound indicator is set only marks its value as bound.
    CSqlParameter* second = r->GetMarker(1);
    // With the indicator set, binding leaves the value alone: the set now offers 44, yet the item
    // still holds 43 and just reports itself as bound.
    second->SetInteger(kMarkerBoundSlot, 1);
    parameters.mValues[u"count"] = Int(44);
    EXPECT_EQ(r->BindMarkerByName(second, &parameters), 1);
    EXPECT_TRUE(values[1]->IsBound());
    ASSERT_EQ(values[1]->GetValue(bound), 1);
    std::memcpy(&n, bound.GetStorageBytes(), sizeof n);
    EXPECT_EQ(n, 43);

    // Without markers, statement or set there is nothing to do.
    CSqlRewriter* none = NewRewriter();
    EXPECT_EQ(none->BindMarkersByName(), 1);
    // The marker asks to be bound by name but was given no name, and at this point there is no
    // statement either. Both this and the statement without a parameter set added below count as
    // success, and the value 1 is written as it stands.
    ASSERT_EQ(none->AddValueMarker(Int(1), -1, kMarkerBindByName, nullptr, 0), 1);
    EXPECT_EQ(none->BindMarkersByName(), 1);
    none->SetParsedStatement(Statement(mContext, u"SELECT 1", 1));
    EXPECT_EQ(none->BindMarkersByName(), 1);
    EXPECT_EQ(Sql(*none), "1");

    for (CItemValue* v : values) v->ReleaseInternalReference();
    // Needed before the test returns: the set is a local object, but the rewriter lives until
    // TearDown and would otherwise hold a statement pointing to a set that is gone.
    r->SetParsedStatement(nullptr);
    EXPECT_EQ(parameters.mCount, 1) << "every hold of the set was given back";
}

TEST_F(SqlRewriterTest, ItemSetGathersConditionLists) {
    auto* description = new CItemDescription;
    description->AddRefInternal();
    ASSERT_EQ(description->InitFromDefinition(u"k", u"t", u"k", 1, 4, ITEM_INT32, 0, 0, 0, 0, 0), 1);
    CRuntimeItem* item = NewMemoRuntimeItem(mContext, description);
    item->AddInternalReference();

    CSqlRewriter* r = NewRewriter();
    EXPECT_EQ(r->ItemFlag(item), 1) << "no set: every item counts as 1";
    CItemFlagList excludes, admits;
    excludes.Set(item, 0);
    admits.Set(item, 1);
    // For AndItemSet a null list means no further restriction, so no set is created. MergeItemSet
    // treats null differently: it empties the set, after which the item counts as 1 again.
    EXPECT_EQ(r->AndItemSet(nullptr), 1);
    EXPECT_EQ(r->GetItemSet(), nullptr);
    EXPECT_EQ(r->AndItemSet(&admits), 1);
    ASSERT_NE(r->GetItemSet(), nullptr);
    EXPECT_EQ(r->ItemFlag(item), 1);
    // The flags are combined with AND: the item had 1 from the first list and gets 0 from this
    // one, so the result is 0.
    EXPECT_EQ(r->AndItemSet(&excludes), 1);
    EXPECT_EQ(r->ItemFlag(item), 0);
    EXPECT_EQ(r->MergeItemSet(nullptr), 1);
    EXPECT_EQ(r->ItemFlag(item), 1) << "a null list empties the set";
    EXPECT_EQ(r->MergeItemSet(&excludes), 1);
    EXPECT_EQ(r->ItemFlag(item), 0);

    // The item was built on the description, so it is released before it.
    item->ReleaseInternalReference();
    description->ReleaseInternal();
}

TEST_F(SqlRewriterTest, CountColumnAndRecordLockHint) {
    CSqlRewriter* r = NewRewriter();
    r->AppendText(u"SELECT ");
    // One call does two things: it writes the counting expression with its fixed alias into the
    // template and registers a select column to receive the number.
    ASSERT_EQ(r->AddRecordCountColumn(), 1);
    r->AppendText(u" FROM t");
    ASSERT_EQ(r->AppendRecordLockHint(), 1);
    EXPECT_EQ(Sql(*r), "SELECT COUNT(*) AS ZOZODOVOZUDE_DEDIV FROM t LOCK IN SHARE MODE");
    ASSERT_EQ(r->GetSelectColumnCount(), 1);
    CSelectColumn* column = r->GetSelectColumn(0);
    EXPECT_TRUE(column->IsCountColumn());
    // A count belongs to no column of a file, so there is no item; the select column has a 32-bit
    // integer value of its own instead.
    EXPECT_EQ(column->GetItem(), nullptr);
    EXPECT_EQ(Ascii(column->GetExpression().GetText()), "COUNT(*) AS ZOZODOVOZUDE_DEDIV");
    ASSERT_NE(column->GetValue(), nullptr);
    EXPECT_EQ(column->GetValue()->GetHeldType(), uint32_t(HOSTTYPE_INT32));
    // An index past the last select column gives null, not an error.
    EXPECT_EQ(r->GetSelectColumn(1), nullptr);

    // The comma depends on select columns being registered, not on how the template ends, which is
    // why it follows the lock hint here. The template is checked because the output is already
    // fixed.
    ASSERT_EQ(r->AppendListItem(u"x"), 1);
    EXPECT_EQ(Ascii(r->GetTemplateText()), "SELECT COUNT(*) AS ZOZODOVOZUDE_DEDIV FROM t LOCK IN SHARE MODE,x")
        << "the comma follows the select columns";
    r->Reset(false);
    EXPECT_EQ(r->GetSelectColumnCount(), 0);

    char16_t buffer[4];
    EXPECT_EQ(r->OpenOdbcEscape(buffer, 4), 1);
    EXPECT_EQ(Ascii(buffer), "{");
    // The size counts the terminating zero: "}" needs 2 units, so 2 is just enough and a size of 1
    // is refused with 0.
    EXPECT_EQ(r->CloseOdbcEscape(buffer, 2), 1);
    EXPECT_EQ(Ascii(buffer), "}");
    EXPECT_EQ(r->CloseOdbcEscape(buffer, 1), 0);
}

TEST_F(SqlRewriterTest, LiteralMarkingAndSelectListLiterals) {
    CSqlRewriter* r = NewRewriter();
    EXPECT_TRUE(r->ShouldMarkLiteral(kRewriteRegionSelectList));
    r->SetStatementKind(SQL_STATEMENT_SELECT);
    // Leaving select list literals unmarked takes both the SELECT kind set above and this option.
    // Other regions, such as 3, are still marked until literal marking is switched off altogether.
    r->SetDialectOptions(kDialectSelectListLiterals);
    EXPECT_FALSE(r->ShouldMarkLiteral(kRewriteRegionSelectList));
    EXPECT_TRUE(r->ShouldMarkLiteral(3));
    r->SetLiteralMarking(0);
    EXPECT_FALSE(r->ShouldMarkLiteral(3));
}

TEST_F(SqlRewriterTest, ColumnsOfAFileBecomeTheSelectListAndItsEntries) {
    tk::test::CTestFileItems items;
    items.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    items.Add(u"name", ITEM_TEXT, 21);
    // The memo column is what tells the selection flags apart: with 1 it is left out of the list,
    // with 2 or 3 it is included.
    items.Add(u"notes", ITEM_TEXT_MEMO, 0);
    items.Add(u"price", ITEM_REAL64, 8);
    auto* file = new CRuntimeFile(mContext, nullptr);
    file->AddInternalReference();
    ASSERT_EQ(file->BuildFromDefinition(&items, nullptr, mConnection), 1) << Ascii(mContext->GetErrorText());

    struct Case {
        int32_t flags;
        const char* list;
        int32_t columns;
    } cases[] = {
        {2, "SELECT `id`,`name`,`notes`,`price` FROM t", 4},
        {1, "SELECT `id`,`name`,`price` FROM t", 3},
        {3, "SELECT `id`,`name`,`notes`,`price` FROM t", 4},
    };
    for (const Case& c : cases) {
        CSqlRewriter* r = NewRewriter();
        r->SetColumnSelectionFlags(c.flags);
        r->AppendText(u"SELECT ");
        ASSERT_EQ(r->AppendColumns(file, 0), 1);
        r->AppendText(u" FROM t");
        EXPECT_EQ(Sql(*r), c.list);
        ASSERT_EQ(r->GetSelectColumnCount(), c.columns);
        for (int32_t i = 0; i < c.columns; ++i) {
            CSelectColumn* column = r->GetSelectColumn(i);
            ASSERT_NE(column->GetItem(), nullptr);
            EXPECT_FALSE(column->IsCountColumn());
            EXPECT_TRUE(column->GetExpression().IsEmpty());
            EXPECT_EQ(column->GetValue(), column->GetItem()->GetItemValue()) << "the item's own value receives it";
        }
        // Called after the checks because it also changes the rewriter: the selection flags return
        // to 3, whichever value the case had set.
        EXPECT_EQ(r->SetRawText(u""), 1);
        EXPECT_EQ(r->GetColumnSelectionFlags(), 3);
    }

    // A count after columns is one more list item.
    CSqlRewriter* count = NewRewriter();
    count->AppendText(u"SELECT ");
    // The first column gets no comma before it, and the count that follows gets one because a
    // select column is already registered.
    ASSERT_EQ(count->AppendColumn(file->GetItem(0), 0), 1);
    ASSERT_EQ(count->AddRecordCountColumn(), 1);
    EXPECT_EQ(Ascii(count->GetTemplateText()), "SELECT `id`,COUNT(*) AS ZOZODOVOZUDE_DEDIV");

    // A value marker for a column takes the column's description.
    CRuntimeItem* name = file->GetItem(1);
    CSqlRewriter* where = NewRewriter();
    where->AppendText(u"SELECT 1 FROM t WHERE `name`=");
    // Passing the column along gives the marker the column's description; the value type 9 is
    // stored in the marker as given.
    ASSERT_EQ(where->AddValueMarker(Text(u"a'b"), 9, 0, name, 0), 1);
    CSqlParameter* marker = where->GetMarker(0);
    EXPECT_EQ(marker->GetItemDescription(), name->GetDescription());
    EXPECT_EQ(marker->GetInteger(kMarkerValueTypeSlot), 9);
    EXPECT_EQ(marker->GetInteger(kMarkerLastIntSlot), 1);
    EXPECT_EQ(Sql(*where), "SELECT 1 FROM t WHERE `name`='a''b'");

    // The select columns refer to items owned by the file, so the rewriters are released before
    // it. Clearing the list keeps TearDown from releasing them a second time.
    for (CSqlRewriter* r : mRewriters) r->ReleaseInternalReference();
    mRewriters.clear();
    file->ReleaseInternalReference();
}

}  // namespace
