// The statement-text scans: the backward keyword search over string
// literals and quoted identifiers, the row-limit test of SELECT texts, the
// recognition of one-assignment SET statements and of a trailing LIMIT 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/SqlConnection.h"
#include "sql/SqlKeywordScan.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CConnectionDescription;

// A connection that needs no server: its overrides return fixed numbers and do no work. What the
// scans use is the backtick, set here as both the opening and the closing quote, so a case such as
// `a LIMIT b` counts as one quoted name.
class CQuotingConnection final : public CSqlConnection {
public:
    CQuotingConnection(IHostConnectionDescription* d) : CSqlConnection(u"scan", d) { SetQuotes(u"`", u"`"); }
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
};

class SqlTextScanTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mDescription = new CConnectionDescription;
        mConnection = std::make_unique<CQuotingConnection>(mDescription);
    }
    void TearDown() override {
        // The connection was built on the description, so it is destroyed before the fixture gives
        // up its own reference to that description.
        mConnection.reset();
        mDescription->Release();
    }
    CConnectionDescription* mDescription = nullptr;
    std::unique_ptr<CQuotingConnection> mConnection;
};

TEST_F(SqlTextScanTest, KeywordsAreFoundAsWholeWordsOutsideQuotes) {
    struct Case {
        const char16_t* text;
        int64_t start;
        // The zero-based offset of the keyword's first character, or -1 when there is none. A
        // LIMIT inside a parenthesised subquery is passed over: in the IN (...) case the one at 44
        // is ignored and the one at 53, after the closing parenthesis, is found.
        int64_t expected;
    } cases[] = {
        {u"SELECT a FROM t LIMIT 5", -1, 16},
        {u"select a from t limit 5", -1, 16},
        {u"SELECT a FROM t Limit 5", -1, 16},
        {u"SELECT limited FROM t", -1, -1},
        {u"SELECT a FROM t WHERE b='x LIMIT 1'", -1, -1},
        {u"SELECT a FROM t WHERE b='it''s LIMIT' AND c=1", -1, -1},
        {u"SELECT a FROM t WHERE b='it\\'s LIMIT' AND c=1", -1, -1},
        {u"SELECT a FROM t WHERE b='' LIMIT 2", -1, 27},
        {u"SELECT `a LIMIT b` FROM t", -1, -1},
        {u"SELECT a FROM `x`.`LIMIT` WHERE 1", -1, -1},
        {u"SELECT a FROM t LIMIT 5 UNION SELECT b FROM u LIMIT 6", -1, 46},
        {u"SELECT a FROM t LIMIT 5 UNION SELECT b FROM u LIMIT 6", 40, 16},
        {u"SELECT a FROM t,LIMIT(2)", -1, 16},
        {u"SELECT a FROM t WHERE b = (SELECT c FROM u LIMIT 1)", -1, -1},
        {u"SELECT a FROM t WHERE b IN (SELECT c FROM u LIMIT 1) LIMIT 3", -1, 53},
        {u"LIMIT", -1, 0},
        {u"", -1, -1},
        {u"SELECT a FROM t LIMIT 5", 0, -1},
        {u"SELECT a FROM t LIMIT 5", -5, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindKeywordBackward(*mConnection, c.text, u"LIMIT", c.start), c.expected)
            << std::string(c.text, c.text + WideLength(c.text)) << " from " << c.start;
    }
    // An empty keyword is reported as not found rather than as matching at the end of the text.
    EXPECT_EQ(FindKeywordBackward(*mConnection, u"SELECT 1", u"", -1), -1);
}

TEST_F(SqlTextScanTest, RowLimitsOfSelectTexts) {
    struct Case {
        const char16_t* text;
        // True for a SELECT with a LIMIT outside quotes or with TOP as its next word, whatever
        // blanks stand between the two. The text has to begin with SELECT at its very first
        // character: two leading blanks already give false, even with a LIMIT at the end.
        bool limited;
    } cases[] = {
        {u"SELECT a FROM t LIMIT 10", true},
        {u"select * from t limit 1, 2", true},
        {u"SELECT TOP 5 a FROM t", true},
        {u"SELECT   top\t5 a FROM t", true},
        {u"SELECT TOPS FROM t", false},
        {u"SELECT a FROM t WHERE b='LIMIT 1'", false},
        {u"SELECT `LIMIT` FROM t", false},
        {u"UPDATE t SET a=1 LIMIT 1", false},
        {u"  SELECT a FROM t LIMIT 1", false},
        {u"SELECT a FROM t", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasRowLimit(*mConnection, c.text), c.limited) << std::string(c.text, c.text + WideLength(c.text));
    // A null text is accepted and counts as having no limit.
    EXPECT_FALSE(HasRowLimit(*mConnection, nullptr));
}

TEST(SqlTextScan, SetStatementsHaveOneAssignmentWithoutBlanksAroundTheValue) {
    struct Case {
        const char16_t* text;
        // Leading blanks and a tab after SET are allowed, and so is a blank before the equals
        // sign, as in "SET a =1". A blank between the sign and the value, or after the value,
        // makes the answer false.
        bool isSet;
    } cases[] = {
        {u"SET NAMES utf8mb4", true},
        {u"  set names 'latin1'", true},
        {u"SET a=1", true},
        {u"SET @x=5", true},
        {u"SET\tautocommit=0", true},
        {u"SET a = 1", false},
        {u"SET a =1", true},
        {u"SET a= 1", false},
        {u"SET NAMES utf8 ", false},
        {u"SET a=1, b=2", false},
        {u"SETa=1", false},
        {u"SET", false},
        {u"SET ", false},
        {u"SELECT 1", false},
        {u"UPDATE t SET a=1", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSetStatement(c.text), c.isSet) << std::string(c.text, c.text + WideLength(c.text));
}

TEST(SqlTextScan, TrailingLimitZero) {
    struct Case {
        const char16_t* text;
        // Blanks, line breaks and a closing parenthesis after the zero are ignored. The zero must
        // be the number directly after LIMIT, so "LIMIT 10" and "LIMIT 5, 0" fail, and something
        // must precede the keyword, so a bare "LIMIT 0" fails too.
        bool endsWithZero;
    } cases[] = {
        {u"SELECT a FROM t LIMIT 0", true},
        {u"SELECT a FROM t limit 0  \r\n", true},
        {u"SELECT a FROM t LIMIT 0)", true},
        {u"SELECT a FROM t LIMIT 10", false},
        {u"SELECT a FROM t LIMIT 5, 0", false},
        {u"SELECT a FROM tLIMIT 0", false},
        {u"LIMIT 0", false},
        {u"SELECT a FROM t", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndsWithLimitZero(c.text), c.endsWithZero) << std::string(c.text, c.text + WideLength(c.text));
}

// Host texts are read in the host's syntax: its texts (a backslash is no
// escape there), quoted names and comments hold no keywords.
TEST(SqlTextScan, HostTextsHideKeywordsInTextsNamesAndComments) {
    struct Case {
        const char16_t* text;
        // A limit within a subquery does not count, and neither does one in a text that opens with
        // a comment, because the SELECT is then not at the start.
        bool limited;
        int64_t lastOrder;  // FindHostKeyword of ORDER over the whole text
    } cases[] = {
        {u"SELECT a FROM t ORDER BY a LIMIT 2", true, 16},
        {u"select top 3 a from t", true, -1},
        {u"SELECT a FROM t -- limit 1\nORDER BY a", false, 27},
        {u"SELECT a FROM t /* order by, limit */", false, -1},
        {u"SELECT a FROM t WHERE b = 'x\\' OR c = 'limit' ORDER BY a", false, 46},
        {u"SELECT \"limit\", [order] FROM t", false, -1},
        {u"SELECT a FROM t WHERE b IN (SELECT c FROM u ORDER BY c LIMIT 1)", false, 44},
        {u"SELECT a FROM t WHERE b = 'it''s' LIMIT 1", true, -1},
        {u"SELECT a FROM t WHERE b = 'open", false, -1},
        {u"/* c */ SELECT a FROM t LIMIT 1", false, -1},
        {u"UPDATE t SET a = 1 LIMIT 1", false, -1},
    };
    for (const Case& c : cases) {
        const std::string shown(c.text, c.text + WideLength(c.text));
        const int64_t n = int64_t(WideLength(c.text));
        EXPECT_EQ(HostTextHasRowLimit(c.text), c.limited) << shown;
        // Unlike FindKeywordBackward, this search also looks inside parentheses: the ORDER of the
        // subquery is found at 44.
        EXPECT_EQ(FindHostKeyword(c.text, n, u"ORDER", n), c.lastOrder) << shown;
    }
    const std::u16string text = u"a  -- x\n /* y */ 'b''c' \"d\" e";
    const int64_t n = int64_t(text.size());
    // From offset 1 the skip crosses two blanks, the line comment with its line break, and the
    // block comment with the blanks around it, and stops at the quote at 17.
    EXPECT_EQ(SkipHostBlanksAndComments(text.c_str(), n, 1), 17);
    const stHostTextPiece literal = HostTextPieceAt(text.c_str(), n, 17);
    EXPECT_EQ(literal.kind, EHostTextPiece::Text);
    // The value comes without its outer quotes, and the doubled quote inside becomes a single one.
    EXPECT_EQ(HostTextValue(text.c_str(), literal), u"b'c");
    EXPECT_EQ(HostTextPieceAt(text.c_str(), n, 24).kind, EHostTextPiece::QuotedName);
    // Starting at the end of the text is allowed and returns that same position.
    EXPECT_EQ(SkipHostBlanksAndComments(text.c_str(), n, n), n);
}

TEST(SqlTextScan, Separators) {
    // Comma and parenthesis being separators is what lets the LIMIT in "t,LIMIT(2)" count as a
    // whole word.
    for (char16_t c : std::u16string(u"\t\n\r !%()*+,-/=")) EXPECT_TRUE(IsSqlSeparator(c)) << int(c);
    for (char16_t c : std::u16string(u"aZ09_.;'`\"<>")) EXPECT_FALSE(IsSqlSeparator(c)) << int(c);
}

}  // namespace
