// The result reader without a server: how much of a statement an error
// shows, query identifiers, and a reader on a connection that was never
// opened (every operation fails with a report, nothing reaches the library).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "server/mysql/MySqlConnection.h"
#include "server/mysql/MySqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"

namespace {

class SqlResultReaderTest : public tk::test::BoundHostTest {};

TEST_F(SqlResultReaderTest, ShownStatementsAreCutBeforeHalfAPair) {
    std::u16string text(6000, u'x');
    struct Case {
        int64_t length;
        size_t highSurrogateAt;  // npos: none
        int64_t expected;
    };
    const size_t none = std::u16string::npos;
    // At most 5000 units are shown. With a pair at 4999 and 5000 the cut would fall between its
    // halves, so 4999 are shown; a pair at 4998 and 4999 fits whole. A statement of exactly 5000
    // units is not cut, so its last unit stays even when it is a high surrogate.
    for (const Case& k : {Case{0, none, 0}, Case{10, none, 10}, Case{5000, none, 5000}, Case{5001, none, 5000},
                          Case{6000, 4999, 4999}, Case{6000, 4998, 5000}, Case{5000, 4999, 5000}}) {
        SCOPED_TRACE(std::to_string(k.length) + " " + std::to_string(k.highSurrogateAt));
        std::u16string s = text;
        if (k.highSurrogateAt != none) {
            // The two halves of U+1F600, high unit first.
            s[k.highSurrogateAt] = 0xD83D;
            s[k.highSurrogateAt + 1] = 0xDE00;
        }
        EXPECT_EQ(CSqlResultReader::ShownStatementLength(s.c_str(), k.length), k.expected);
    }
    EXPECT_EQ(CSqlResultReader::ShownStatementLength(nullptr, 10), 0);
}

TEST_F(SqlResultReaderTest, AReaderOnAConnectionNeverOpenedFailsWithReports) {
    auto* description = new standin::CConnectionDescription;
    description->SetDataSource(u"nowhere");
    auto* connection = new CMySqlConnection(u"key", description);
    connection->AddInternalReference();
    auto* context = new CErrorContext;
    context->AddRef();

    auto* reader = new CMySqlResultReader(connection, context);
    reader->AddInternalReference();
    auto* next = new CMySqlResultReader(connection, context);
    next->AddInternalReference();
    // Identifiers are handed out in sequence as readers are constructed, and QueryIdCount equals
    // the latest one. The check relies on no other reader being made in between.
    EXPECT_EQ(next->GetQueryId(), reader->GetQueryId() + 1);
    EXPECT_EQ(CSqlResultReader::QueryIdCount(), next->GetQueryId());
    ReleaseSharedObject(next);
    // The test's reference and the one held by the remaining reader; the released one has given
    // its own back.
    EXPECT_EQ(connection->GetInternalCount(), 2);

    EXPECT_EQ(reader->ExecuteWithParameters(u"SELECT 1", nullptr, 0), 0);
    EXPECT_TRUE(context->HasReport());
    EXPECT_TRUE(reader->IsAtEnd());
    int32_t count = -1;
    // The column count can still be asked for after the failed execution, and is 0.
    EXPECT_EQ(reader->GetColumnCount(&count), 1);
    EXPECT_EQ(count, 0);
    // Cleared between the calls so that the report examined next can only come from the call just
    // made.
    context->Clear();
    EXPECT_EQ(reader->GetColumn(0), nullptr);
    EXPECT_EQ(context->GetErrorId(), 50u);
    context->Clear();
    CTString row;
    EXPECT_EQ(reader->GetRowText(row, u",", 0, 0), 0);
    EXPECT_EQ(context->GetErrorId(), 7u);
    EXPECT_EQ(reader->FetchNext(0), 1);  // nothing to fetch: no row, no error
    EXPECT_TRUE(reader->IsAtEnd());
    context->Clear();
    int64_t affected = 0;
    EXPECT_EQ(reader->GetAffectedRowCount(&affected), 0);
    EXPECT_TRUE(context->HasReport());

    ReleaseSharedObject(reader);
    // The reader held both the connection and the context. After its release each is back to the
    // test's single reference.
    EXPECT_EQ(connection->GetInternalCount(), 1);
    EXPECT_EQ(context->GetRefCount(), 1);
    ReleaseSharedObject(connection);
    context->Release();
    description->Release();
}

}  // namespace
