// Host contexts and the root's pool of them, without a server: one table
// context per pair of host context and file whichever handle object asks,
// the release rule that drops a host context once it holds no table
// context, the host's end of a host context (its open tables closed), the
// host context's name, the file flag by file name without regard to case,
// allocation failures, and the references given back when the root goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access/RecordAccessInterface.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/XError.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostFileHandle.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CHostFileDescription;
using standin::CHostFileHandle;

int gTableContextDeletions = 0;

// Whether the context holds the out-of-memory error (message 25193).
bool HoldsOutOfMemory(CErrorContext* context) {
    CXError& error = context->GetHeldError();
    return context->HasReport() && error.GetMessageIdCount() > 0 && error.GetMessageIdAt(0) == 25193;
}

// A table context the test can mark open, counting what is asked of it.
class CTestTableContext final : public CTableContext {
public:
    using CTableContext::CTableContext;
    ~CTestTableContext() override { ++gTableContextDeletions; }
    int32_t Close() override {
        ++closes;
        return CTableContext::Close();
    }
    int32_t SetFileFlag(int32_t flag) override {
        lastFlag = flag;
        return CTableContext::SetFileFlag(flag);
    }
    void MarkOpen() { SetOpen(true); }
    int closes = 0;
    int32_t lastFlag = 0;
};

// A root whose factories make test table contexts and can fail.
class CTestRoot final : public CDriverModule {
public:
    CSqlTableAccess* NewTableAccess(CTableContext*, CErrorContext*) override { return nullptr; }
    CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) override {
        return new CMySqlConnection(key, description);
    }
    CTableContext* NewTableContext(IFileDescription* file, CSqlConnection* connection,
                                   CErrorContext* context) override {
        if (failTableContexts) return nullptr;
        return new CTestTableContext(file, connection, context);
    }
    CHostContext* NewHostContext(IHostFileHandle* handle) override {
        return failHostContexts ? nullptr : CDriverModule::NewHostContext(handle);
    }
    bool failTableContexts = false;
    bool failHostContexts = false;
};

class HostContextTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        gTableContextDeletions = 0;
        mPrevious = gDriverModule;
        mRoot = new CTestRoot;
        gDriverModule = mRoot;
        mRoot->AddRef();
        mRoot->AttachNewErrorContext();
    }
    void TearDown() override {
        if (mRoot) mRoot->Release();
        gDriverModule = mPrevious;
    }

    // The table context of the handle, made through its host context; the
    // test gives both references back with Give.
    CTestTableContext* Open(CHostFileHandle& handle, CHostFileDescription* file, int32_t* created = nullptr,
                            CHostContext** hostContext = nullptr) {
        CHostContext* context = mRoot->FindOrCreateHostContext(&handle, nullptr);
        if (!context) return nullptr;
        auto* table = static_cast<CTestTableContext*>(context->FindOrCreateTableContext(&handle, nullptr, file,
                                                                                         created));
        if (hostContext)
            *hostContext = context;
        else
            mRoot->ReleaseHostContext(&handle, context);
        return table;
    }
    CErrorContext* RootContext() { return mRoot->GetRootErrorContext(); }

    CTestRoot* mRoot = nullptr;
    CDriverModule* mPrevious = nullptr;
    // The host's descriptions outlive the root, whose table contexts hold them.
    CHostFileDescription orders{u"Orders"};
    CHostFileDescription lines{u"Lines"};
    CHostFileDescription customers{u"Customers"};
};

TEST_F(HostContextTest, OneTableContextPerHostContextAndFile) {
    CHostFileHandle first(1, 10), sameKeys(1, 10), otherFile(1, 11), otherHost(2, 10);
    int32_t created = -1;
    CHostContext* hostContext = nullptr;
    CTestTableContext* a = Open(first, &orders, &created, &hostContext);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(a->GetRegistry(), hostContext);
    EXPECT_EQ(a->GetErrorContext(), hostContext->GetErrorContext());
    EXPECT_NE(hostContext->GetErrorContext(), RootContext());
    EXPECT_EQ(hostContext->GetKey(), 1);

    // Another handle object with the same keys reaches the same table context.
    CTestTableContext* b = Open(sameKeys, &orders, &created);
    EXPECT_EQ(b, a);
    EXPECT_EQ(created, 0);
    CTestTableContext* c = Open(otherFile, &orders, &created);
    EXPECT_NE(c, a);
    EXPECT_EQ(created, 1);
    CHostContext* secondHost = nullptr;
    CTestTableContext* d = Open(otherHost, &orders, &created, &secondHost);
    EXPECT_NE(d, a);
    EXPECT_EQ(created, 1);
    EXPECT_NE(secondHost, hostContext);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 2);
    EXPECT_EQ(hostContext->GetTableContextCount(), 2);
    EXPECT_EQ(orders.References(), 3);

    for (CTableContext* t : {a, b, c, d}) ReleaseSharedObject(t);
    // The maps still hold them.
    EXPECT_EQ(gTableContextDeletions, 0);
    mRoot->ReleaseHostContext(&first, hostContext);
    mRoot->ReleaseHostContext(&otherHost, secondHost);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 2);
}

TEST_F(HostContextTest, AHostContextLeavesThePoolWhenGivenBackWithoutTables) {
    CHostFileHandle handle(7, 1);
    CHostContext* hostContext = nullptr;
    CTestTableContext* table = Open(handle, &orders, nullptr, &hostContext);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(hostContext->GetInternalCount(), 2);  // the pool's and ours

    // Given back while it holds a table context: it stays pooled.
    EXPECT_EQ(mRoot->ReleaseHostContext(&handle, hostContext), 1);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 1);

    hostContext = mRoot->FindHostContext(&handle);
    ASSERT_NE(hostContext, nullptr);
    hostContext->RemoveTableContext(&handle);
    EXPECT_EQ(hostContext->FindTableContext(&handle), nullptr);
    EXPECT_EQ(table->GetRegistry(), nullptr);
    EXPECT_EQ(gTableContextDeletions, 0);  // the test still holds it
    ReleaseSharedObject(table);
    EXPECT_EQ(gTableContextDeletions, 1);
    EXPECT_EQ(orders.References(), 0);

    EXPECT_EQ(mRoot->ReleaseHostContext(&handle, hostContext), 0);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);
    EXPECT_EQ(mRoot->FindHostContext(&handle), nullptr);
}

TEST_F(HostContextTest, EndingAHostContextClosesItsOpenTablesAndDropsIt) {
    IDriverModule* host = mRoot;  // the host's view, by slot
    CHostFileHandle never(99, 1);
    RootContext()->Clear();
    EXPECT_EQ(host->CloseHostContext(&never), 0);
    EXPECT_FALSE(RootContext()->HasReport());
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);

    CHostFileHandle first(5, 1), second(5, 2);
    CTestTableContext* open = Open(first, &orders);
    CTestTableContext* closed = Open(second, &lines);
    ASSERT_NE(open, nullptr);
    ASSERT_NE(closed, nullptr);
    open->MarkOpen();
    EXPECT_EQ(host->SetHostContextText(&first, u"session A"), 1);

    EXPECT_EQ(host->CloseHostContext(&second), 1);
    EXPECT_EQ(open->closes, 1);
    EXPECT_FALSE(open->IsOpen());
    EXPECT_EQ(closed->closes, 0);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);
    // Only the test's references keep them now.
    ReleaseSharedObject(open);
    ReleaseSharedObject(closed);
    EXPECT_EQ(gTableContextDeletions, 2);
    EXPECT_EQ(orders.References() + lines.References(), 0);

    // The next record operation on the key starts afresh, without the name.
    CHostContext* fresh = mRoot->FindOrCreateHostContext(&first, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->GetName().IsEmpty());
    EXPECT_EQ(fresh->GetTableContextCount(), 0);
    EXPECT_EQ(mRoot->ReleaseHostContext(&first, fresh), 0);
}

TEST_F(HostContextTest, ANamedHostContextStaysPooledUntilItsTablesGoOrItEnds) {
    IDriverModule* host = mRoot;
    CHostFileHandle handle(3, 1);
    EXPECT_EQ(host->SetHostContextText(&handle, u"first"), 1);
    EXPECT_EQ(host->SetHostContextText(&handle, u"second"), 1);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 1);
    CHostContext* hostContext = mRoot->FindHostContext(&handle);
    ASSERT_NE(hostContext, nullptr);
    EXPECT_EQ(std::u16string(hostContext->GetName().GetText()), u"second");
    EXPECT_EQ(hostContext->GetInternalCount(), 2);

    // A table context added and taken away: the give-back drops the context.
    CTableContext* table = hostContext->FindOrCreateTableContext(&handle, nullptr, &orders, nullptr);
    ASSERT_NE(table, nullptr);
    hostContext->RemoveTableContext(&handle);
    ReleaseSharedObject(table);
    EXPECT_EQ(mRoot->ReleaseHostContext(&handle, hostContext), 0);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);

    EXPECT_EQ(host->SetHostContextText(&handle, u"third"), 1);
    EXPECT_EQ(host->CloseHostContext(&handle), 1);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);
}

TEST_F(HostContextTest, TheFileFlagReachesTheTablesOfTheFileWhateverTheLetterCase) {
    CHostFileHandle first(4, 1), second(4, 2);
    CHostContext* hostContext = nullptr;
    CTestTableContext* a = Open(first, &orders, nullptr, &hostContext);
    CTestTableContext* b = Open(second, &customers);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hostContext->GetFileFlag(), 1);
    EXPECT_EQ(hostContext->SetFileFlag(u"ORDERS", 5), 1);
    EXPECT_EQ(a->lastFlag, 5);
    EXPECT_EQ(b->lastFlag, 0);
    EXPECT_EQ(hostContext->GetFileFlag(), 5);
    // A name of no table still becomes the host context's flag.
    EXPECT_EQ(hostContext->SetFileFlag(u"nothing", 9), 1);
    EXPECT_EQ(hostContext->GetFileFlag(), 9);
    EXPECT_EQ(a->lastFlag, 5);
    ReleaseSharedObject(a);
    ReleaseSharedObject(b);
    mRoot->ReleaseHostContext(&first, hostContext);
}

TEST_F(HostContextTest, FileFlagBroadcastsLeaveNoHostContextBehind) {
    // A pooled record-access object of the Orders file, on a connection
    // that is never opened.
    auto* description = new standin::CConnectionDescription;
    CSqlConnection* connection = mRoot->FindOrCreateConnection(description);
    ASSERT_NE(connection, nullptr);
    CRecordAccessInterface* object = mRoot->FindOrCreateRecordAccess(&orders, connection);
    ASSERT_NE(object, nullptr);
    mRoot->ReleaseConnection(connection);

    // Handles of no host context: nothing to flag, nothing pooled.
    for (int64_t key = 100; key < 150; ++key) {
        CHostFileHandle handle(key, 1);
        EXPECT_EQ(mRoot->BroadcastFileFlag(&handle, 3), 1);
    }
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);

    // A host context with the file's table, and a named one without tables:
    // both are flagged and stay.
    CHostFileHandle open(7, 1), named(8, 1);
    CHostContext* hostContext = nullptr;
    CTestTableContext* table = Open(open, &orders, nullptr, &hostContext);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(static_cast<IDriverModule*>(mRoot)->SetHostContextText(&named, u"named"), 1);
    EXPECT_EQ(mRoot->BroadcastFileFlag(&open, 4), 1);
    EXPECT_EQ(mRoot->BroadcastFileFlag(&named, 5), 1);
    EXPECT_EQ(table->lastFlag, 4);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 2);
    ReleaseSharedObject(table);
    mRoot->ReleaseHostContext(&open, hostContext);
    ReleaseRecordAccessIfNotNull(object);
    description->Release();
}

TEST_F(HostContextTest, ObjectsThatCannotBeMadeAreReportedAsOutOfMemory) {
    CHostFileHandle handle(6, 1);

    mRoot->failHostContexts = true;
    int32_t created = -1;
    EXPECT_EQ(mRoot->FindOrCreateHostContext(&handle, &created), nullptr);
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(HoldsOutOfMemory(RootContext()));
    EXPECT_EQ(static_cast<IDriverModule*>(mRoot)->SetHostContextText(&handle, u"x"), 0);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);

    mRoot->failHostContexts = false;
    mRoot->failTableContexts = true;
    CHostContext* hostContext = mRoot->FindOrCreateHostContext(&handle, &created);
    ASSERT_NE(hostContext, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(hostContext->FindOrCreateTableContext(&handle, nullptr, &orders, &created), nullptr);
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(HoldsOutOfMemory(hostContext->GetErrorContext()));
    EXPECT_EQ(hostContext->GetTableContextCount(), 0);
    EXPECT_EQ(mRoot->ReleaseHostContext(&handle, hostContext), 0);
}

TEST_F(HostContextTest, TheRootGivesBackEveryHostAndTableContextItHolds) {
    CHostFileHandle a(1, 1), b(1, 2), c(2, 1);
    for (CHostFileHandle* handle : {&a, &b, &c}) {
        CTestTableContext* table = Open(*handle, &orders);
        ASSERT_NE(table, nullptr);
        ReleaseSharedObject(table);
    }
    EXPECT_EQ(orders.References(), 3);
    mRoot->Release();
    mRoot = nullptr;
    EXPECT_EQ(gTableContextDeletions, 3);
    EXPECT_EQ(orders.References(), 0);
}

}  // namespace
