// The driver called from several host threads at once, through the stand-in
// host and the built library's exports, as a multi-threaded host calls it:
// each thread with its own SQL connection and its own record file, failing
// and succeeding calls side by side, each thread reading the error of its own
// call; references taken and given back on the shared root and SQL-function
// object; and the root's last release while a worker still calls the
// SQL-function object that outlives it.
//
// The counts are small: the faults these catch show in a few hundred
// interleaved calls, and the ThreadSanitizer build runs this program too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/HostValue.h"
#include "host/interfaces/RecordAccess.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RowBuffer.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostErrorView.h"
#include "standin/HostFileHandle.h"
#include "standin/HostTable.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/StandInHostSuite.h"
#include "tests/support/ServerConnection.h"

namespace {

using standin::CHostErrorContextView;
using standin::CHostFileHandle;
using standin::CSqlClient;

using Description = tk::test::ServerDescriptionPtr;

constexpr int kThreads = 8;
constexpr int kStatementsPerThread = 100;
// Count every record of the file.
constexpr uint32_t kCountAll = 0x10;

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string ErrorTextOf(IErrorContext* context) { return CHostErrorContextView(context).ErrorText(); }

// Runs `body(t)` on kThreads threads at once and waits for all of them.
template <class Body>
void RunThreads(int count, Body body) {
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
    for (std::thread& thread : threads) thread.join();
}

// One thread's record file: a table of an identifier and a code, opened
// through the root's record-access object on a connection of the thread's
// own, with a file handle of its own host context.
class CThreadFile {
public:
    CThreadFile(IDriverModule* root, int thread)
        : mName(u"mt_file_" + Wide(std::to_string(thread))),
          mDescription(tk::test::NamedServerDescription(u"mt_records_" + Wide(std::to_string(thread)))),
          mTable(mName),
          mHandle(7100 + thread, 71000 + thread) {
        mId = mTable.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        mCode = mTable.Add(u"code", ITEM_TEXT, 11);
        mObject = static_cast<IRecordAccess*>(root->OpenRecordAccess(mDescription.Get(), mTable.Description()));
    }
    ~CThreadFile() {
        if (!mObject) return;
        mObject->DropTable(&mHandle);
        mObject->Release();
    }
    CThreadFile(const CThreadFile&) = delete;
    CThreadFile& operator=(const CThreadFile&) = delete;

    bool Create() { return mObject && mObject->Create(&mHandle, 0) == 1; }
    // Adds the record (id, "c<id>"); false when the driver refused it.
    bool Add(int32_t id) {
        CRowBuffer* values = nullptr;
        if (!mObject->GetCurrentRecord(&mHandle, &values) || !values) return false;
        CHostValue idValue, codeValue;
        idValue.SetInt32(id);
        codeValue.SetWideCText((u"c" + Wide(std::to_string(id))).c_str());
        bool filled = values->SetColumnValue(mId, idValue, 0) && values->SetColumnValue(mCode, codeValue, 0);
        if (!mObject->SetCurrentRecord(&mHandle, values)) filled = false;
        return filled && mObject->AddRecord(&mHandle, 0, 0) == 1;
    }
    int64_t Count() {
        int64_t count = -1;
        return mObject->Count(&mHandle, &count, kCountAll, 0) ? count : -1;
    }
    std::u16string ErrorText() { return ErrorTextOf(mObject->GetErrorContext(&mHandle)); }
    const std::u16string& Name() const { return mName; }

private:
    std::u16string mName;
    Description mDescription;
    standin::CHostTable mTable;
    CHostFileHandle mHandle;
    standin::CHostItem* mId = nullptr;
    standin::CHostItem* mCode = nullptr;
    IRecordAccess* mObject = nullptr;
};

class ManyThreadsTest : public tk::test::StandInHostSuite {
protected:

};


// What the threads found wrong: how often, and the first fault of each.
struct stThreadFaults {
    explicit stThreadFaults(int threads) : first(size_t(threads)) {}
    std::atomic<int> wrongErrors{0}, foreignErrors{0}, wrongResults{0};
    std::vector<std::string> first;

    void Check() {
        for (size_t t = 0; t < first.size(); ++t)
            if (!first[t].empty()) ADD_FAILURE() << "thread " << t << ": " << first[t];
        EXPECT_EQ(wrongErrors.load(), 0);
        EXPECT_EQ(foreignErrors.load(), 0);
        EXPECT_EQ(wrongResults.load(), 0);
    }
};

// One thread's calls: on a connection of its own (made from the shared
// description, on which it holds a reference meanwhile), an even thread runs
// failing statements and reads their errors through the root's and the
// SQL-function object's context, an odd one runs statements that succeed,
// which clear that context; each adds records to its own file, one of them
// refused as a duplicate. A failing call's error is always its own, and a
// call that succeeded shows none.
void RunOwnCalls(IDriverModule* root, ISqlFunctionInterface* functions, IHostConnectionDescription* shared, int t,
                 stThreadFaults& faults) {
    shared->AddRef();
    const bool failing = t % 2 == 0;
    auto fault = [&](std::atomic<int>& counter, const std::string& what) {
        ++counter;
        if (faults.first[size_t(t)].empty()) faults.first[size_t(t)] = what;
    };
    CThreadFile file(root, t);
    if (!file.Create()) fault(faults.wrongResults, "the file was not created: " + Narrow(file.ErrorText()));
    int32_t connection = 0;
    if (!functions->SqlConnect(&connection, shared) || connection == 0)
        fault(faults.wrongResults, "connect: " + Narrow(ErrorTextOf(functions->GetErrorContext())));
    int32_t added = 0;
    for (int i = 0; i < kStatementsPerThread && connection != 0; ++i) {
        const std::string tag = std::to_string(t) + "_" + std::to_string(i);
        if (failing) {
            const std::u16string table = u"mt_missing_" + Wide(tag);
            int32_t query = -1;
            if (functions->SqlExec(&query, connection, (u"SELECT * FROM " + table).c_str(), nullptr, 0)) {
                fault(faults.wrongResults, "a statement on a missing table succeeded");
                continue;
            }
            const std::u16string rootText = ErrorTextOf(root->GetErrorContext());
            const std::u16string functionsText = ErrorTextOf(functions->GetErrorContext());
            if (rootText.find(table) == std::u16string::npos || functionsText.find(table) == std::u16string::npos)
                fault(faults.wrongErrors, "the error of " + Narrow(table) + " read as: " + Narrow(functionsText));
        } else {
            const std::u16string value = Wide(std::to_string(1000 * t + i));
            int32_t query = 0;
            std::u16string text;
            CHostValue cell;
            if (!functions->SqlExec(&query, connection, (u"SELECT " + value).c_str(), nullptr, 0) || query == 0 ||
                !functions->SqlFetch(nullptr, query, 0) || !functions->GetColumnText(&cell, nullptr, query, 1, 0) ||
                !CSqlClient::TextOf(cell, text) || text != value)
                fault(faults.wrongResults, "SELECT " + Narrow(value) + " read " + Narrow(text));
            if (CHostErrorContextView(functions->GetErrorContext()).ErrorId() != 0)
                fault(faults.foreignErrors, "after a success: " + Narrow(ErrorTextOf(functions->GetErrorContext())));
            functions->SqlClose(nullptr, query);
        }
        if (i % 5 == 0) {
            if (file.Add(i))
                ++added;
            else
                fault(faults.wrongResults, "record " + tag + " refused: " + Narrow(file.ErrorText()));
            // The same identifier again is refused, and the file's error says so.
            if (i % 25 == 0 && (file.Add(i) || file.ErrorText().find(file.Name()) == std::u16string::npos))
                fault(faults.wrongErrors, "duplicate " + tag + " read as: " + Narrow(file.ErrorText()));
        }
    }
    if (file.Count() != added) fault(faults.wrongResults, "the file counts " + std::to_string(file.Count()));
    functions->SqlDisconnect(connection);
    shared->Release();
}

// Every thread calls the one root and SQL-function object the host holds.
TEST_F(ManyThreadsTest, EachThreadReadsTheErrorOfItsOwnCall) {
    CSqlClient client(Host());
    ASSERT_TRUE(client.IsReady());
    // One description for every thread's SQL connect: the host hands it to
    // its workers.
    Description shared = tk::test::NamedServerDescription(u"mt_sql");
    stThreadFaults faults(kThreads);
    RunThreads(kThreads, [&](int t) { RunOwnCalls(client.Root(), client.Functions(), shared.Get(), t, faults); });
    faults.Check();
    EXPECT_EQ(shared->RefCount(), 1);
}

// Every thread takes a root of its own (and its SQL-function object) and
// gives it back when it is done, while the others still work with theirs.
TEST_F(ManyThreadsTest, EachThreadWithARootOfItsOwnReadsTheErrorOfItsOwnCall) {
    Description shared = tk::test::NamedServerDescription(u"mt_sql");
    stThreadFaults faults(kThreads);
    RunThreads(kThreads, [&](int t) {
        CSqlClient client(Host());
        if (!client.IsReady()) {
            faults.first[size_t(t)] = "no root";
            ++faults.wrongResults;
            return;
        }
        RunOwnCalls(client.Root(), client.Functions(), shared.Get(), t, faults);
    });
    faults.Check();
    EXPECT_EQ(shared->RefCount(), 1);
}

// Threads take and give back references on the shared root and SQL-function
// object, as host threads handing them around do: every count ends where it
// started, and both objects still work.
TEST_F(ManyThreadsTest, ReferencesTakenAndGivenBackByManyThreadsBalance) {
    CSqlClient client(Host());
    ASSERT_TRUE(client.IsReady());
    IDriverModule* root = client.Root();
    ISqlFunctionInterface* functions = client.Functions();
    constexpr int kRounds = 20000;
    RunThreads(4, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            root->AddRef();
            if (t % 2 == 0) {
                functions->AddRef();
                functions->Release();
            } else if (auto* again = static_cast<ISqlFunctionInterface*>(
                           root->QueryInterface(kRootInterfaceSqlFunctions))) {
                again->Release();
            }
            root->Release();
        }
    });
    // The client holds one reference on each.
    EXPECT_EQ(root->AddRef(), 2);
    EXPECT_EQ(root->Release(), 1);
    EXPECT_EQ(functions->AddRef(), 2);
    EXPECT_EQ(functions->Release(), 1);
    Description description = tk::test::NamedServerDescription(u"mt_counts");
    const int32_t connection = client.Connect(description.Get());
    EXPECT_NE(connection, 0) << Narrow(client.ErrorText());
    client.Disconnect(connection);
}

// The host gives back its last reference on the root while workers are
// still running statements through the SQL-function object, which holds a
// reference of its own: the root ends between two calls, never inside one,
// the workers' connections go with it, and their later calls answer 0.
TEST_F(ManyThreadsTest, TheRootEndsBetweenTheCallsOfWorkersThatStillCall) {
    auto* root = static_cast<IDriverModule*>(Host().Driver().QueryInterface());
    ASSERT_NE(root, nullptr);
    auto* functions = static_cast<ISqlFunctionInterface*>(root->QueryInterface(kRootInterfaceSqlFunctions));
    ASSERT_NE(functions, nullptr);
    Description description = tk::test::NamedServerDescription(u"mt_end");

    constexpr int kWorkers = 3;
    std::atomic<int> calls{0}, connected{0};
    std::atomic<bool> released{false};
    std::atomic<int> answeredAfterRelease{0}, callsAfterRelease{0};
    std::thread releaser([&] {
        while (connected.load() < kWorkers || calls.load() < 30 * kWorkers) std::this_thread::yield();
        EXPECT_EQ(root->Release(), 0);
        released = true;
    });
    RunThreads(kWorkers, [&](int t) {
        int32_t connection = 0;
        if (functions->SqlConnect(&connection, description.Get())) ++connected;
        for (int after = 0; after < 20;) {
            const bool wasReleased = released.load();
            int32_t query = 0;
            const int32_t ran = functions->SqlExec(&query, connection,
                                                   (u"SELECT " + Wide(std::to_string(t))).c_str(), nullptr, 0);
            if (query != 0) {
                functions->SqlFetch(nullptr, query, 0);
                functions->SqlClose(nullptr, query);
            }
            ++calls;
            if (wasReleased) {
                ++after;
                ++callsAfterRelease;
                if (ran) ++answeredAfterRelease;
            }
        }
        functions->SqlDisconnect(connection);
    });
    releaser.join();

    EXPECT_EQ(connected.load(), kWorkers);
    EXPECT_EQ(callsAfterRelease.load(), 20 * kWorkers);
    EXPECT_EQ(answeredAfterRelease.load(), 0);
    EXPECT_EQ(CHostErrorContextView(functions->GetErrorContext()).ErrorId(), 0u);
    EXPECT_EQ(functions->Release(), 0);
    EXPECT_EQ(description->RefCount(), 1);
}

}  // namespace
