// Automatic identifiers added by two processes at once, against the
// throwaway server: this process and a child it forks each add records
// through a table context of their own, with a host automatic identifier.
// Where the driver computes the identifiers (a column the server does not
// fill, a primary key or a key that allows duplicates), no two records may
// get the same one and every add that answered success has its row with the
// identifier it was given; where the server fills the column (AUTO_INCREMENT,
// whatever its key), the identifiers are the server's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "access/TableContext.h"
#include "access/mysql/MySqlTableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "standin/HostTable.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"

namespace {

using tk::test::AsciiOf;

constexpr int kAddsPerProcess = 300;

// What one process's adds came to.
struct stWriterResult {
    int added = 0;
    int failed = 0;
    // Successful adds whose row is missing or holds another identifier.
    int unmatched = 0;
    int32_t smallestId = INT32_MAX;
    std::string firstError;
};

// The first column of every row of a query on the connection, keyed by the
// second column.
std::map<std::string, std::string> RowsByLabel(CSqlConnection* connection, CErrorContext* context,
                                               const std::u16string& sql) {
    std::map<std::string, std::string> rows;
    CSqlResultReader* reader = gDriverModule->GetSqlFunctionInterface()->NewResultReader(connection, context);
    if (reader && reader->ExecuteWithParameters(sql.c_str(), nullptr, 0)) {
        while (reader->FetchNext(0) && !reader->IsAtEnd()) {
            CTString row;
            reader->GetRowText(row, u"|", 2, 0);
            const std::string text = AsciiOf(row.GetText());
            const size_t bar = text.find('|');
            if (bar != std::string::npos) rows[text.substr(bar + 1)] = text.substr(0, bar);
        }
    }
    ReleaseSharedObject(reader);
    return rows;
}

// Adds `count` records labelled prefix-N through a root, a connection and a
// table context of this process's own, then checks every success against
// the server's rows.
stWriterResult AddRecords(const std::u16string& table, uint16_t keyFlags, const std::u16string& prefix, int count,
                          int perTransaction) {
    stWriterResult out;
    auto root = tk::test::RootObjectRef::Adopt(CreateDriverModule());
    tk::test::ServerDescriptionPtr description = tk::test::NamedServerDescription(u"race_" + prefix);
    CSqlConnection* connection = gDriverModule->FindOrCreateConnection(description.Get());
    CErrorContext* context = new CErrorContext;
    context->AddRef();
    standin::CHostTable host(table.c_str());
    host.Add(u"id", ITEM_AUTO_ID32, 4, keyFlags);
    host.Add(u"label", ITEM_TEXT, 21);
    CTableContext* file = nullptr;
    std::map<std::string, int32_t> given;
    if (connection && connection->Open(context)) {
        file = new CMySqlTableContext(host.Description(), connection, context);
        file->AddInternalReference();
        if (file->Open() != 1) out.firstError = AsciiOf(context->GetErrorText());
    } else {
        out.firstError = AsciiOf(context->GetErrorText());
    }
    for (int i = 0; file && file->IsOpen() && i < count; ++i) {
        // With transactions, each holds a run of adds, committed together,
        // and reads the table first: its snapshot is older than the other
        // process's adds that follow.
        if (perTransaction > 0 && i % perTransaction == 0) {
            if (connection->BeginTransaction(context, u"adds") != 1) out.firstError = AsciiOf(context->GetErrorText());
            RowsByLabel(connection, context, u"SELECT COUNT(*), 'count' FROM " + table);
        }
        const std::u16string label = prefix + u"-" + tk::test::Utf16Of(std::to_string(i));
        CHostValue text;
        text.SetWideText(label.c_str());
        CRuntimeFile* runtime = file->GetRuntimeFile();
        runtime->FindItemByName(u"label")->SetValue(text, 0);
        context->Clear();
        const bool added = file->AddRecord(0, 0) == 1;
        if (!added && out.failed++ == 0) out.firstError = AsciiOf(context->GetErrorText());
        if (added) {
            CHostValue id;
            int32_t n = -1;
            if (runtime->FindItemByName(u"id")->GetValue(id, 0) == 1 && !id.IsNull()) id.GetStorage(&n);
            given[AsciiOf(label.c_str())] = n;
            if (n < out.smallestId) out.smallestId = n;
            ++out.added;
        }
        if (perTransaction > 0 && (i % perTransaction == perTransaction - 1 || i == count - 1) &&
            connection->CommitTransaction(context, u"adds") != 1)
            out.firstError = AsciiOf(context->GetErrorText());
    }
    if (file) {
        const std::map<std::string, std::string> rows =
            RowsByLabel(connection, context,
                        u"SELECT id, label FROM " + table + u" WHERE label LIKE '" + prefix + u"-%'");
        for (const auto& [label, id] : given) {
            auto row = rows.find(label);
            if (row == rows.end() || row->second != std::to_string(id)) ++out.unmatched;
        }
        ReleaseSharedObject(file);
    }
    if (connection) {
        connection->Close(context);
        gDriverModule->ReleaseConnection(connection);
    }
    context->Release();
    return out;
}

class MaxAutoIdRaceTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        mAdmin = std::make_unique<tk::test::CServerAdminSession>();
        mAdmin->Run("DROP TABLE IF EXISTS ai_race");
    }
    void TearDown() override {
        mAdmin->Run("DROP TABLE IF EXISTS ai_race");
        mAdmin.reset();
    }

    // The adds of this process and of a forked child, at the same time.
    void Race(uint16_t keyFlags, int perTransaction, stWriterResult& mine, stWriterResult& theirs) {
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            // The child touches none of its parent's sessions and leaves
            // through _exit, sending nothing on them.
            const stWriterResult r = AddRecords(u"ai_race", keyFlags, u"child", kAddsPerProcess, 0);
            const std::string report = std::to_string(r.added) + " " + std::to_string(r.failed) + " " +
                                       std::to_string(r.unmatched) + " " + std::to_string(r.smallestId) + " " +
                                       r.firstError;
            const ssize_t written = write(channel[1], report.data(), report.size());
            _exit(written == ssize_t(report.size()) ? 0 : 1);
        }
        close(channel[1]);
        mine = AddRecords(u"ai_race", keyFlags, u"parent", kAddsPerProcess, perTransaction);
        std::string report;
        char buffer[4096];
        for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            report.append(buffer, size_t(n));
        }
        close(channel[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed";
        size_t at = 0;
        auto next = [&]() {
            const size_t space = report.find(' ', at);
            const std::string field = report.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at = space == std::string::npos ? report.size() : space + 1;
            return std::stoll(field.empty() ? "-1" : field);
        };
        theirs.added = int(next());
        theirs.failed = int(next());
        theirs.unmatched = int(next());
        theirs.smallestId = int32_t(next());
        theirs.firstError = report.substr(at);
    }

    std::unique_ptr<tk::test::CServerAdminSession> mAdmin;
};

TEST_F(MaxAutoIdRaceTest, IdentifiersComputedByTwoProcessesAtOnceAreNeverDuplicated) {
    constexpr const char* kPrimary =
        "CREATE TABLE ai_race (id INT NOT NULL PRIMARY KEY, label VARCHAR(20)) ENGINE=InnoDB";
    constexpr const char* kDuplicates =
        "CREATE TABLE ai_race (id INT NOT NULL, label VARCHAR(20), KEY (id)) ENGINE=InnoDB";
    struct Case {
        const char* what;
        const char* create;
        uint16_t keyFlags;
        int perTransaction;  // this process's adds per transaction, 0 for none
    };
    const Case cases[] = {
        {"a primary key", kPrimary, ITEM_FLAG_PRIMARY_KEY, 0},
        {"a key with duplicates", kDuplicates, ITEM_FLAG_DUPLICATE_KEY, 0},
        // Rows of an open transaction are seen by the other process's next
        // identifier once they are committed, never passed over.
        {"a key with duplicates, one process in transactions", kDuplicates, ITEM_FLAG_DUPLICATE_KEY, 25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        mAdmin->Run("DROP TABLE IF EXISTS ai_race");
        ASSERT_TRUE(mAdmin->Run(k.create));
        stWriterResult mine, theirs;
        Race(k.keyFlags, k.perTransaction, mine, theirs);
        // Every add succeeds: the second process waits for the first one's
        // identifier to be stored instead of computing the same.
        EXPECT_EQ(mine.failed, 0) << mine.firstError;
        EXPECT_EQ(theirs.failed, 0) << theirs.firstError;
        EXPECT_EQ(mine.unmatched, 0);
        EXPECT_EQ(theirs.unmatched, 0);
        const int total = mine.added + theirs.added;
        EXPECT_EQ(mAdmin->Value("SELECT COUNT(*) FROM ai_race"), std::to_string(total));
        EXPECT_EQ(mAdmin->Value("SELECT COUNT(DISTINCT id) FROM ai_race"), std::to_string(total));
        EXPECT_EQ(mAdmin->Value("SELECT MAX(id) FROM ai_race"), std::to_string(total));
    }
}

TEST_F(MaxAutoIdRaceTest, AColumnTheServerFillsTakesTheServersIdentifiersWhateverItsKey) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE ai_race (id INT NOT NULL AUTO_INCREMENT, label VARCHAR(20), KEY (id)) "
                            "ENGINE=InnoDB AUTO_INCREMENT=1000"));
    stWriterResult mine, theirs;
    Race(ITEM_FLAG_DUPLICATE_KEY, 0, mine, theirs);
    EXPECT_EQ(mine.failed, 0) << mine.firstError;
    EXPECT_EQ(theirs.failed, 0) << theirs.firstError;
    EXPECT_EQ(mine.unmatched, 0);
    EXPECT_EQ(theirs.unmatched, 0);
    // The server's counter, not the largest identifier plus one.
    EXPECT_GE(mine.smallestId, 1000);
    EXPECT_GE(theirs.smallestId, 1000);
    const int total = mine.added + theirs.added;
    EXPECT_EQ(mAdmin->Value("SELECT COUNT(DISTINCT id) FROM ai_race"), std::to_string(total));
}

}  // namespace
