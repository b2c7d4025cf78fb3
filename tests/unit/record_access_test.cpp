// The record-access object called by slot as the host calls it, without a
// server: handle resolution through the root's host contexts and the cache
// of the last resolved handle, the common frame and the operations that
// answer otherwise when the handle resolves to nothing, the argument orders
// handed to the table context, the open family's clean-up of the table
// contexts it made, the error contexts the host is given, the two counts,
// the SQL layer's version check and the unsupported operations. The root
// makes test doubles of the table context: an operation a test watches
// answers through the stand-in the test sets, else as the table context does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "access/RecordAccessInterface.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/Library.h"
#include "host/RaiseError.h"
#include "host/XError.h"
#include "host/interfaces/RecordAccess.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/HostFileDescription.h"
#include "standin/HostFileHandle.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/TableContextOf.h"

namespace {

using standin::CHostFileDescription;
using standin::CHostFileHandle;

int gTableContextDeletions = 0;
// Counted in an override that does not go on to the base class, so it says that a close was asked
// for, not that a server table was closed.
int gCloses = 0;
int gDetaches = 0;
// -1 stands for no flag passed on since SetUp; the tests pass 5 and 6, so neither can be mistaken
// for the initial value.
int32_t gLastFileFlag = -1;

// The stand-ins of the operations the tests watch, each given the table
// context it stands in for; an empty one leaves the table context's own.
struct stStandIns {
    // The table context comes first in each signature because the tests assign lambdas without
    // captures, which could not otherwise tell which table was called.
    std::function<int32_t(CTableContext*)> Open;
    std::function<int32_t(CTableContext*)> DropTable;
    std::function<int32_t(CTableContext*, int32_t)> SetLockMode;
    std::function<int32_t(CTableContext*, IHostSqlLayerObject*, const char16_t**)> SetConditionFilter;
    std::function<int32_t(CTableContext*, int64_t*, const char16_t*, uint32_t)> SavePosition;
    std::function<int32_t(CTableContext*, int32_t*, const char16_t*, uint32_t)> GetPositionPerMille;
    std::function<int32_t(CTableContext*, char16_t*, int64_t, int32_t, uint32_t)> RestorePosition;
    std::function<int32_t(CTableContext*, int32_t*, const char16_t*, uint32_t, IHostSqlLayerObject*, void*)>
        OpenQuery;
    std::function<int32_t(CTableContext*)> QueryParameterState;
    std::function<IFileDescription*(CTableContext*)> GetResultDescription;
};
// Read at each call and never copied into a table context, so setting a member also affects tables
// that already exist. Assigning stStandIns{} empties every member and brings the base class's
// behaviour back.
stStandIns gStandIns;

// Two groups of overrides: those that ask gStandIns first and fall back to the base class, and
// Close, DetachAllCursors and SetFileFlag, which never call the base class and just record the
// call.
class CTestTableContext final : public CTableContext {
public:
    using CTableContext::CTableContext;
    // Counts the real end of the object. A table context that left the record-access object's
    // count but is still referenced elsewhere does not show up here.
    ~CTestTableContext() override { ++gTableContextDeletions; }
    int32_t Open() override { return gStandIns.Open ? gStandIns.Open(this) : CTableContext::Open(); }
    int32_t DropTable() override {
        return gStandIns.DropTable ? gStandIns.DropTable(this) : CTableContext::DropTable();
    }
    int32_t SetLockMode(int32_t mode) override {
        return gStandIns.SetLockMode ? gStandIns.SetLockMode(this, mode) : CTableContext::SetLockMode(mode);
    }
    int32_t SetConditionFilter(IHostSqlLayerObject* condition, const char16_t** keyName) override {
        return gStandIns.SetConditionFilter ? gStandIns.SetConditionFilter(this, condition, keyName)
                                            : CTableContext::SetConditionFilter(condition, keyName);
    }
    int32_t SavePosition(int64_t* id, const char16_t* keyName, uint32_t flags) override {
        return gStandIns.SavePosition ? gStandIns.SavePosition(this, id, keyName, flags)
                                      : CTableContext::SavePosition(id, keyName, flags);
    }
    int32_t GetPositionPerMille(int32_t* perMille, const char16_t* keyName, uint32_t flags) override {
        return gStandIns.GetPositionPerMille ? gStandIns.GetPositionPerMille(this, perMille, keyName, flags)
                                             : CTableContext::GetPositionPerMille(perMille, keyName, flags);
    }
    int32_t RestorePosition(char16_t* keyName, int64_t id, int32_t keep, uint32_t flags) override {
        return gStandIns.RestorePosition ? gStandIns.RestorePosition(this, keyName, id, keep, flags)
                                         : CTableContext::RestorePosition(keyName, id, keep, flags);
    }
    int32_t OpenQuery(int32_t* found, const char16_t* queryName, uint32_t flags, IHostSqlLayerObject* hostQuery,
                      void* hostParameters) override {
        return gStandIns.OpenQuery ? gStandIns.OpenQuery(this, found, queryName, flags, hostQuery, hostParameters)
                                   : CTableContext::OpenQuery(found, queryName, flags, hostQuery, hostParameters);
    }
    int32_t QueryParameterState() override {
        return gStandIns.QueryParameterState ? gStandIns.QueryParameterState(this)
                                             : CTableContext::QueryParameterState();
    }
    IFileDescription* GetResultDescription() override {
        return gStandIns.GetResultDescription ? gStandIns.GetResultDescription(this)
                                              : CTableContext::GetResultDescription();
    }
    // Answers a value held per table, so one table can be made to fail its close while the others
    // succeed. The count rises for a failing close too.
    int32_t Close() override {
        ++gCloses;
        return closeResult;
    }
    // One increment for each table context reached, so the total after a call on the record-access
    // object tells how many tables it passed the call to.
    void DetachAllCursors() override { ++gDetaches; }
    int32_t SetFileFlag(int32_t flag) override {
        gLastFileFlag = flag;
        return 1;
    }
    int32_t closeResult = 1;
};

// The factory behind all objects of these tests. Since its table contexts are CTestTableContext, a
// test may static_cast what TableOf returns to that class.
class CTestRoot final : public CDriverModule {
public:
    CSqlTableAccess* NewTableAccess(CTableContext*, CErrorContext*) override { return nullptr; }
    CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) override {
        return new CMySqlConnection(key, description);
    }
    // Returns the new object without adding a reference; taking one is left to the caller.
    CTableContext* NewTableContext(IFileDescription* file, CSqlConnection* connection,
                                   CErrorContext* context) override {
        return new CTestTableContext(file, connection, context);
    }
};

// What the stand-ins saw.
struct stSeen {
    // Kept for comparison with TableOf only. It holds no reference, so it must not be followed
    // once the table may have been closed.
    CTableContext* table = nullptr;
    std::u16string keyName;
    int64_t number = 0;
    int32_t calls = 0;
};
stSeen gSeen;
int32_t gOpenResult = 1;

// A host object answering the SQL layer's version check.
class CTestSqlLayer final : public tk::test::CSqlLayerSide {
public:
    CTestSqlLayer(int32_t answer, uint32_t version) : mAnswer(answer), mVersion(version) {}
    int32_t CheckDriverVersion(int32_t module, int32_t driver, uint32_t* sqlLayerVersion) override {
        ++calls;
        // Packs both arguments into one number so that a single comparison checks them: 32 and 30
        // become 32 * 100 + 30 = 3230.
        told = module * 100 + driver;
        // A refusal leaves the caller's version as it was, so a caller has to look at the answer
        // before it looks at the version.
        if (mAnswer) *sqlLayerVersion = mVersion;
        return mAnswer;
    }
    int calls = 0;
    int32_t told = 0;

private:
    int32_t mAnswer;
    uint32_t mVersion;
};

// Answers 0 both without a report and for a report without message ids. The count is tested before
// index 0 is read, so an empty list is never indexed.
uint32_t MessageOf(CErrorContext* context) {
    CXError& error = context->GetHeldError();
    return context->HasReport() && error.GetMessageIdCount() > 0 ? error.GetMessageIdAt(0) : 0;
}

// -1 means that the held error has no such item, which keeps a missing code apart from a code of
// 0.
int32_t NativeCodeOf(CErrorContext* context) {
    uXErrorItemValue value{};
    return context->GetHeldError().GetItem(EIT_NATIVECODE, &value) ? value.int32 : -1;
}

// Whether the held error was raised at the location "file.site".
bool RaisedAt(CErrorContext* context, const char16_t* location) {
    const std::u16string debug = context->GetHeldError().GetDebugInfo();
    // The line break closes the match on the right. Without it, a search for 6.1 would also
    // succeed on a text that names 6.10.
    return debug.find(std::u16string(u"IETKMSQL=") + location + u"\r\n") != std::u16string::npos;
}

class RecordAccessTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        gTableContextDeletions = 0;
        gCloses = 0;
        gDetaches = 0;
        gLastFileFlag = -1;
        gSeen = stSeen{};
        gOpenResult = 1;
        gStandIns = stStandIns{};
        // Kept so that TearDown can put the former root back; until then, code that goes through
        // gDriverModule gets the test root.
        mPrevious = gDriverModule;
        mRoot = new CTestRoot;
        gDriverModule = mRoot;
        // The fixture's own reference, given back in TearDown. A test that releases the root
        // itself has to set mRoot to null.
        mRoot->AddRef();
        // Has to precede MakeObject, which passes the root's error context to the constructor.
        mRoot->AttachNewErrorContext();
        mObject = MakeObject(&orders);
    }
    void TearDown() override {
        // The object goes first, while the root and the error context it was given still exist. A
        // test that has already ended mObject leaves it null, which ReleaseObject accepts.
        ReleaseObject(mObject);
        // The last resolved handle is remembered outside the object, so releasing the object alone
        // is not relied on to forget it. It is cleared before the root goes, so that the next test
        // starts without an entry from this one.
        ClearLastResolvedHandle();
        if (mRoot) mRoot->Release();
        // Comes after the release, so whatever runs while the root ends still finds it in
        // gDriverModule.
        gDriverModule = mPrevious;
        gStandIns = stStandIns{};
    }

    // An object as the root makes it: the pool's internal reference and the
    // host's reference.
    CRecordAccessInterface* MakeObject(CHostFileDescription* file) {
        // The file may be null, which gives an object that answers a null file description. The
        // two references added below are the ones ReleaseObject takes back, so each call here
        // needs one call there.
        auto* object = new CRecordAccessInterface(u"Table=Orders;key", file, nullptr, mRoot->GetRootErrorContext());
        AddRefRecordAccessIfNotNull(object);
        object->AddRef();
        return object;
    }
    // Takes the pointer by reference and sets it to null, so a second call on the same variable
    // does nothing.
    void ReleaseObject(CRecordAccessInterface*& object) {
        if (!object) return;
        object->AddInternalReference();  // keeps it past the host's release
        static_cast<IRecordAccess*>(object)->Release();
        // The internal count goes 2, 1, 0 over these two lines: the extra reference first, then
        // the one from MakeObject. The second call can destroy the object, so nothing may use it
        // afterwards.
        object->ReleaseInternal();
        object->ReleaseInternal();
        object = nullptr;
    }
    IRecordAccess* Host() { return mObject; }
    CErrorContext* Own() { return mObject->GetOwnErrorContext(); }
    // Asks through the host's slot, so the choice of context is itself under test: the host
    // context's when the handle has a host context, otherwise the object's own.
    CErrorContext* HostErrors(CHostFileHandle& handle) {
        return static_cast<CErrorContext*>(Host()->GetErrorContext(&handle));
    }
    // Stands in for SetLockMode with a call that records the table context.
    void WatchTables() {
        // Replaces the base operation altogether: no lock mode is set anywhere, and the answer 1
        // stands for success.
        gStandIns.SetLockMode = [](CTableContext* t, int32_t mode) -> int32_t {
            gSeen.table = t;
            gSeen.number = mode;
            ++gSeen.calls;
            return 1;
        };
    }
    // Asks the root instead of the object under test, which gives the tests a second opinion on
    // where a handle leads. Null means that the handle has no table context.
    CTableContext* TableOf(CHostFileHandle& handle) { return tk::test::TableContextOf(mRoot, &handle); }

    CTestRoot* mRoot = nullptr;
    CDriverModule* mPrevious = nullptr;
    // A member and not a local, because objects and tables hold counted references to it until
    // TearDown has run.
    CHostFileDescription orders{u"Orders"};
    CRecordAccessInterface* mObject = nullptr;
};

TEST_F(RecordAccessTest, VersionsAndReservedSlotsAnswerTheHostsValues) {
    EXPECT_EQ(Host()->GetInterfaceVersion(), 11);
    EXPECT_EQ(Host()->GetSecondVersion(), 8);
    EXPECT_EQ(Host()->Reserved2(), -1);
    EXPECT_EQ(Host()->Reserved3(), -1);
    EXPECT_EQ(Host()->Reserved62(), 0);
    EXPECT_EQ(Host()->Reserved63(), 0);
    IFileDescription* file = Host()->GetFileDescription();
    EXPECT_EQ(file, static_cast<IFileDescription*>(&orders));
    // GetFileDescription hands out a counted reference, which the caller has to give back.
    file->Release();
}

// The host calls by position: a slot that moved would call another
// operation. A few landmarks across the table, reached through the raw
// table of the object.
TEST_F(RecordAccessTest, LandmarkOperationsSitAtTheHostsPositions) {
    // Reads the table pointer from the start of the object, where the common C++ ABIs put it. It
    // must start from the IRecordAccess pointer, because another base of the same object could
    // have a different table. The object is then passed by hand as the first argument.
    void** slots = *reinterpret_cast<void***>(Host());
    IRecordAccess* self = Host();
    EXPECT_EQ(reinterpret_cast<int32_t (*)(IRecordAccess*)>(slots[0])(self), 11);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(IRecordAccess*)>(slots[1])(self), 8);
    EXPECT_EQ(reinterpret_cast<int64_t (*)(IRecordAccess*)>(slots[3])(self), -1);
    IFileDescription* file = reinterpret_cast<IFileDescription* (*)(IRecordAccess*)>(slots[9])(self);
    EXPECT_EQ(file, static_cast<IFileDescription*>(&orders));
    file->Release();
    CHostFileHandle a(1, 10);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(IRecordAccess*, IHostFileHandle*, int64_t, int64_t)>(slots[12])(self, &a,
                                                                                                          0, 0),
              1);
    // Starts at a value other than 0, so that reading 0 afterwards proves that the slot wrote to
    // it.
    int64_t zero = 5;
    EXPECT_EQ(reinterpret_cast<int32_t (*)(IRecordAccess*, IHostFileHandle*, int64_t*)>(slots[44])(self, &a, &zero), 1);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(IRecordAccess*)>(slots[63])(self), 0);
    gStandIns.OpenQuery = [](CTableContext*, int32_t* found, const char16_t* name, uint32_t,
                             IHostSqlLayerObject*, void*) -> int32_t {
        gSeen.keyName = name;
        *found = 0;
        return 1;
    };
    int32_t found = -1;
    using OpenQueryCall = int32_t (*)(IRecordAccess*, int32_t*, IHostFileHandle*, const char16_t*,
                                      IHostSqlLayerObject*, uint32_t, void*);
    // The host passes found, handle, name, query object, flags and parameters, while the table
    // context takes found, name, flags, query object and parameters. The name arrives intact only
    // if the slot and the reordering are both right.
    EXPECT_EQ(reinterpret_cast<OpenQueryCall>(slots[81])(self, &found, &a, u"Q", nullptr, 0, nullptr), 1);
    EXPECT_EQ(gSeen.keyName, u"Q");
    // Slot 17 closes: the table context goes.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(IRecordAccess*, IHostFileHandle*)>(slots[17])(self, &a), 1);
    EXPECT_EQ(TableOf(a), nullptr);
}

TEST_F(RecordAccessTest, AlternatingFilesOfOneHostContextEachReachTheirOwnTable) {
    WatchTables();
    // Both handles have the host context key 1 and differ in the file key alone. A cache that
    // compared only the first key would give b the table of a.
    CHostFileHandle a(1, 10), b(1, 11);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    ASSERT_EQ(Host()->EnsureTableContext(&b, 0, 0), 1);
    CTableContext* tableA = TableOf(a);
    CTableContext* tableB = TableOf(b);
    ASSERT_NE(tableA, nullptr);
    ASSERT_NE(tableA, tableB);
    EXPECT_EQ(mObject->GetTableContextCount(), 2);
    // Each call names the other file than the call before it, so the remembered handle is wrong
    // six times in a row and has to be replaced each time.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Host()->SetLockMode(&a, round), 1);
        EXPECT_EQ(gSeen.table, tableA);
        EXPECT_EQ(Host()->SetLockMode(&b, round), 1);
        EXPECT_EQ(gSeen.table, tableB);
    }
    // A run on one file resolves from the cache: one call of each key.
    EXPECT_EQ(Host()->SetLockMode(&b, 7), 1);
    // Sampled once b is in the cache, and compared as differences because earlier calls asked for
    // the keys too. A hit still costs one call of each key, needed to compare the handle with the
    // remembered one.
    const int32_t hostKeyCalls = b.HostContextKeyCalls(), fileKeyCalls = b.FileKeyCalls();
    EXPECT_EQ(Host()->SetLockMode(&b, 8), 1);
    EXPECT_EQ(b.HostContextKeyCalls(), hostKeyCalls + 1);
    EXPECT_EQ(b.FileKeyCalls(), fileKeyCalls + 1);
    EXPECT_EQ(gSeen.table, tableB);
    EXPECT_EQ(gSeen.number, 8);
    EXPECT_FALSE(Own()->HasReport());
}

TEST_F(RecordAccessTest, AClosedTableIsNotReachedThroughTheCache) {
    WatchTables();
    CHostFileHandle a(1, 10);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    auto* table = static_cast<CTestTableContext*>(TableOf(a));
    EXPECT_EQ(Host()->SetLockMode(&a, 1), 1);  // now cached
    EXPECT_EQ(Host()->Close(&a), 1);
    EXPECT_EQ(gTableContextDeletions, 1);
    EXPECT_EQ(mObject->GetTableContextCount(), 0);
    // This table was the only one in its host context, and the host context leaves the pool
    // together with it.
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);
    gSeen.calls = 0;
    EXPECT_EQ(Host()->SetLockMode(&a, 2), 0);
    EXPECT_EQ(gSeen.calls, 0);
    EXPECT_EQ(MessageOf(HostErrors(a)), 28417u);
    (void)table;
}

TEST_F(RecordAccessTest, ATableEndedByAnotherRoadIsNotReachedThroughTheCache) {
    WatchTables();
    CHostFileHandle a(1, 10);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    EXPECT_EQ(Host()->SetLockMode(&a, 1), 1);  // now cached
    // The host ends the host context: the table context leaves it.
    EXPECT_EQ(mRoot->CloseHostContext(&a), 1);
    gSeen.calls = 0;
    EXPECT_EQ(Host()->SetLockMode(&a, 2), 0);
    EXPECT_EQ(gSeen.calls, 0);
    EXPECT_EQ(MessageOf(Own()), 28417u);
    // A new host context and table for the same keys is the one reached.
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    EXPECT_EQ(Host()->SetLockMode(&a, 3), 1);
    // Compared with a new lookup and not with a pointer saved earlier, as the new table context
    // may have been allocated at the old address.
    EXPECT_EQ(gSeen.table, TableOf(a));
}

TEST_F(RecordAccessTest, AnUnresolvedHandleReportsError19WithTheFileName) {
    WatchTables();
    CHostFileHandle nowhere(5, 50);
    EXPECT_EQ(Host()->SetLockMode(&nowhere, 1), 0);
    CErrorContext* errors = HostErrors(nowhere);
    // No host context exists for key 5, so the host is handed the object's own context, the one
    // the frame reported into.
    EXPECT_EQ(errors, Own());
    EXPECT_EQ(MessageOf(errors), 28417u);
    EXPECT_EQ(NativeCodeOf(errors), 19);
    EXPECT_EQ(std::u16string(errors->GetHeldError().GetItemText(EIT_LOGICALTABLENAME)), u"Orders");
    EXPECT_NE(std::u16string(errors->GetHeldError().GetUserMessage()).find(u"Orders"), std::u16string::npos);
    EXPECT_EQ(errors->GetReportLevel(), 0);
    // The location of the common frame. NoOp35 gives the same message from 6.8, so only the
    // location tells the two apart.
    EXPECT_TRUE(RaisedAt(errors, u"6.7"));

    // Without a file description the file name is empty.
    CRecordAccessInterface* bare = MakeObject(nullptr);
    EXPECT_EQ(static_cast<IRecordAccess*>(bare)->SetLockMode(&nowhere, 1), 0);
    EXPECT_EQ(MessageOf(bare->GetOwnErrorContext()), 28417u);
    const char16_t* table = bare->GetOwnErrorContext()->GetHeldError().GetItemText(EIT_LOGICALTABLENAME);
    // A missing item and an empty one both count as no name. The null test comes first because a
    // string must not be built from a null pointer.
    EXPECT_TRUE(table == nullptr || std::u16string(table).empty());
    EXPECT_EQ(static_cast<IRecordAccess*>(bare)->GetFileDescription(), nullptr);
    ReleaseObject(bare);
}

TEST_F(RecordAccessTest, AHandleWhoseHostContextHasNoTableGetsTheHostContextsErrors) {
    // The handle named other shares host context key 1 with a but asks for file 99: the host
    // context is found, the table is not.
    CHostFileHandle a(1, 10), other(1, 99);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    CHostContext* hostContext = mRoot->FindHostContext(&a);
    ASSERT_NE(hostContext, nullptr);
    EXPECT_EQ(Host()->SetLockMode(&other, 1), 0);
    // The frame's error is in the object's context; the host is handed the
    // host context's, which this operation did not touch.
    EXPECT_EQ(MessageOf(Own()), 28417u);
    EXPECT_EQ(HostErrors(other), hostContext->GetErrorContext());
    EXPECT_FALSE(hostContext->GetErrorContext()->HasReport());
    // Gives back the reference that FindHostContext handed out, so the test does not keep the host
    // context alive.
    ReleaseSharedObject(hostContext);
}

TEST_F(RecordAccessTest, OperationsThatAnswerOtherwiseForAnUnresolvedHandle) {
    CHostFileHandle nowhere(5, 50);
    struct stCase {
        const char* name;
        int32_t (*call)(IRecordAccess*, IHostFileHandle*);
        int32_t expected;
        bool reports;
    };
    // The result and the report are independent. Close, DeactivateFilter and FreePosition succeed
    // silently, IsOpen answers 0 silently, AddRecord and Count fail with a report, and
    // MarkSearchStarted answers 1 and reports all the same.
    const stCase cases[] = {
        {"Close", [](IRecordAccess* o, IHostFileHandle* h) { return o->Close(h); }, 1, false},
        {"DeactivateFilter", [](IRecordAccess* o, IHostFileHandle* h) { return o->DeactivateFilter(h, u"k"); }, 1,
         false},
        {"FreePosition", [](IRecordAccess* o, IHostFileHandle* h) { return o->FreePosition(h, 3); }, 1, false},
        {"MarkSearchStarted", [](IRecordAccess* o, IHostFileHandle* h) { return o->MarkSearchStarted(h, u"k"); }, 1,
         true},
        {"IsOpen", [](IRecordAccess* o, IHostFileHandle* h) { return o->IsOpen(h); }, 0, false},
        {"AddRecord", [](IRecordAccess* o, IHostFileHandle* h) { return o->AddRecord(h, 0, 0); }, 0, true},
        {"Count", [](IRecordAccess* o, IHostFileHandle* h) {
             int64_t n = -1;
             return o->Count(h, &n, 0, 0);
         }, 0, true},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Some of these operations leave the object's context alone, so a report from the case
        // before would otherwise be taken for their own.
        Own()->Clear();
        EXPECT_EQ(c.call(Host(), &nowhere), c.expected);
        EXPECT_EQ(Own()->HasReport(), c.reports);
        if (c.reports) {
            EXPECT_EQ(MessageOf(Own()), 28417u);
        }
    }
    // Set to 7 so that the 0 read below proves that the out value is written even when the call
    // fails.
    int32_t equal = 7;
    EXPECT_EQ(Host()->CompareSavedPositions(&nowhere, 1, 2, &equal), 0);
    EXPECT_EQ(equal, 0);
    Own()->Clear();
    EXPECT_EQ(Host()->NoOp35(&nowhere), nullptr);
    EXPECT_EQ(MessageOf(Own()), 28417u);
    EXPECT_TRUE(RaisedAt(Own(), u"6.8"));
}

TEST_F(RecordAccessTest, KeyNamesAndOutValuesReachTheTableContextInItsOrder) {
    CHostFileHandle a(1, 10);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    // The table context takes the out value before the key name, the host's slot the key name
    // before the out value. Receiving both ByName and 42 shows that the arguments were put in the
    // right order.
    gStandIns.SavePosition = [](CTableContext*, int64_t* position, const char16_t* key, uint32_t) {
        gSeen.keyName = key;
        *position = 42;
        return 1;
    };
    gStandIns.GetPositionPerMille = [](CTableContext*, int32_t* position, const char16_t* key, uint32_t) {
        gSeen.keyName = key;
        *position = 500;
        return 1;
    };
    gStandIns.RestorePosition = [](CTableContext*, char16_t* key, int64_t position, int32_t, uint32_t) {
        gSeen.number = position;
        key[0] = u'K';
        key[1] = 0;
        return 1;
    };
    int64_t saved = 0;
    EXPECT_EQ(Host()->SavePosition(&a, u"ByName", &saved, 0), 1);
    EXPECT_EQ(saved, 42);
    EXPECT_EQ(gSeen.keyName, u"ByName");
    int32_t perMille = 0;
    EXPECT_EQ(Host()->GetPositionPerMille(&a, u"ByDate", &perMille, 0), 1);
    EXPECT_EQ(perMille, 500);
    EXPECT_EQ(gSeen.keyName, u"ByDate");
    char16_t key[256] = {};
    EXPECT_EQ(Host()->RestorePosition(&a, 42, key, 0, 0), 1);
    EXPECT_EQ(gSeen.number, 42);
    EXPECT_EQ(std::u16string(key), u"K");
    int64_t zero = 9;
    EXPECT_EQ(Host()->GetZero44(&a, &zero), 1);
    EXPECT_EQ(zero, 0);
}

TEST_F(RecordAccessTest, TheFrameClearsBothErrorContextsAndTablesReportTheirOwn) {
    CHostFileHandle a(1, 10);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    CTableContext* table = TableOf(a);
    // Planted reports, one in each context. NoOp29 raises nothing itself, so finding both empty
    // afterwards is the work of the frame.
    RaiseError(Own(), nullptr, kReportError, 19, 6, 7, u"x", nullptr, u"x");
    RaiseError(table->GetErrorContext(), nullptr, kReportError, 19, 6, 7, u"x", nullptr, u"x");
    EXPECT_EQ(Host()->NoOp29(&a), 1);
    EXPECT_FALSE(Own()->HasReport());
    EXPECT_FALSE(table->GetErrorContext()->HasReport());
    // A refused table operation reports into the host context's context.
    EXPECT_EQ(Host()->Unsupported24(&a), 0);
    EXPECT_EQ(MessageOf(HostErrors(a)), 28437u);
    EXPECT_EQ(HostErrors(a)->GetReportLevel(), kReportNotSupported);
    EXPECT_FALSE(Own()->HasReport());
}

TEST_F(RecordAccessTest, AFailedOpenDropsOnlyATableContextItMade) {
    CHostFileHandle a(1, 10);
    gStandIns.Open = [](CTableContext* t) -> int32_t {
        ++gSeen.calls;
        if (gOpenResult) return 1;
        // Raised into the table's context, which a failed open may take down with the table
        // context. The report therefore has to be copied to the object before that happens.
        RaiseError(t->GetErrorContext(), nullptr, kReportError, 15, 3, 1, t->GetFileName(), nullptr);
        return 0;
    };
    gOpenResult = 0;
    EXPECT_EQ(Host()->Open(&a, 0, 0), 0);
    EXPECT_EQ(gTableContextDeletions, 1);
    EXPECT_EQ(mObject->GetTableContextCount(), 0);
    EXPECT_EQ(mRoot->GetPooledHostContextCount(), 0);
    EXPECT_TRUE(Own()->HasReport());  // the table context's error, copied
    // With the host context gone, the host reads the object's own context, where the copied report
    // is.
    EXPECT_EQ(HostErrors(a), Own());

    // A table context that existed before the failing open stays.
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    CTableContext* existing = TableOf(a);
    EXPECT_EQ(Host()->Open(&a, 0, 0), 0);
    EXPECT_EQ(TableOf(a), existing);
    EXPECT_EQ(gTableContextDeletions, 1);
    EXPECT_TRUE(HostErrors(a)->HasReport());

    gOpenResult = 1;
    EXPECT_EQ(Host()->Open(&a, 0, 0), 1);
    EXPECT_EQ(TableOf(a), existing);
}

TEST_F(RecordAccessTest, DropAndFailingCloseRemoveTheTableContext) {
    CHostFileHandle a(1, 10), b(1, 11);
    // Answers success without the base operation, so what is tested is only the removal of the
    // table context after the drop.
    gStandIns.DropTable = [](CTableContext*) -> int32_t { return 1; };
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    EXPECT_EQ(Host()->DropTable(&a), 1);
    EXPECT_EQ(TableOf(a), nullptr);
    EXPECT_EQ(gTableContextDeletions, 1);

    ASSERT_EQ(Host()->EnsureTableContext(&b, 0, 0), 1);
    auto* table = static_cast<CTestTableContext*>(TableOf(b));
    table->closeResult = 0;
    RaiseError(table->GetErrorContext(), nullptr, kReportError, 15, 3, 1, u"Orders", nullptr);
    // Close clears the table's context first, so the failure's copy is
    // whatever Close left: here nothing was raised during Close.
    EXPECT_EQ(Host()->Close(&b), 0);
    EXPECT_EQ(gCloses, 1);
    // One from the drop of a and one from the failed close of b: an answer of 0 from the table's
    // close does not keep the table context.
    EXPECT_EQ(gTableContextDeletions, 2);
    EXPECT_EQ(mObject->GetTableContextCount(), 0);
}

TEST_F(RecordAccessTest, CountsReleaseThroughThePoolRuleAndDestructionKeepsHeldTables) {
    // A separate object, because the test destroys it; mObject stays intact for TearDown.
    CRecordAccessInterface* object = MakeObject(&orders);
    auto* host = static_cast<IRecordAccess*>(object);
    // Another internal reference held: the host's release only lowers its count.
    object->AddInternalReference();
    // Both counts are now 2. The two releases that follow take the host count to 1 and 0 while the
    // internal count stays at 2.
    host->AddRef();
    EXPECT_EQ(host->Release(), 1);
    EXPECT_EQ(host->Release(), 0);
    EXPECT_EQ(object->GetHostCount(), 0);
    EXPECT_EQ(object->GetInternalCount(), 2);
    EXPECT_EQ(host->Release(), 0);  // nothing more to release
    EXPECT_EQ(object->GetHostCount(), 0);

    CHostFileHandle a(1, 10);
    ASSERT_EQ(host->EnsureTableContext(&a, 0, 0), 1);
    CTableContext* table = TableOf(a);
    // The internal count goes from 2 to 1 here and to 0 on the next line, which destroys the
    // object; neither object nor host may be used after that.
    EXPECT_EQ(object->ReleaseInternal(), 1);
    EXPECT_EQ(object->ReleaseInternal(), 0);  // destroyed
    // The host context still holds the table context it made.
    EXPECT_EQ(gTableContextDeletions, 0);
    EXPECT_EQ(TableOf(a), table);
    // The single reference is the host context's. What the object held was given back when it was
    // destroyed.
    EXPECT_EQ(table->GetInternalCount(), 1);
}

TEST_F(RecordAccessTest, TheSqlLayerIsCheckedOnceItAnsweredARecentVersion) {
    CHostFileHandle a(1, 10);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    gStandIns.SetConditionFilter = [](CTableContext*, IHostSqlLayerObject*, const char16_t**) -> int32_t {
        ++gSeen.calls;
        return 1;
    };
    // Global to the process, so it is put back at the end; otherwise later tests would run with
    // what this one left in it.
    const uint32_t savedVersion = gHostSqlLayerVersion;
    const char16_t* key = nullptr;

    // A null object is not checked and leaves the flag.
    EXPECT_EQ(Host()->SetConditionFilter(&a, nullptr, &key), 1);
    EXPECT_EQ(mRoot->IsSqlLayerChecked(), 0);

    // Refuses outright. The version 0 given here never reaches the caller, since it is written
    // only with an answer other than 0.
    CTestSqlLayer refusing(0, 0);
    EXPECT_EQ(Host()->SetConditionFilter(&a, &refusing, &key), 0);
    EXPECT_EQ(refusing.told, 3230);
    EXPECT_EQ(MessageOf(Own()), 28543u);
    EXPECT_EQ(NativeCodeOf(Own()), 16);
    const std::u16string refusedText = Own()->GetHeldError().GetUserMessage();
    // The two refusals share the message number 28543 and differ in the order of the names: the
    // refused driver comes first here, the outdated library comes first in the second case.
    EXPECT_LT(refusedText.find(u"TKMSQL"), refusedText.find(u"tk180sql64.dll"));
    EXPECT_TRUE(RaisedAt(Own(), u"6.1"));

    // The check runs before the frame's clears: the first refusal is still held.
    EXPECT_EQ(MessageOf(Own()), 28543u);
    Own()->Clear();
    // Agrees but tells version 29. The object further down tells 30 and is accepted, which places
    // the lowest accepted version at 30.
    CTestSqlLayer old(1, 29);
    EXPECT_EQ(Host()->SetConditionFilter(&a, &old, &key), 0);
    EXPECT_EQ(MessageOf(Own()), 28543u);
    const std::u16string oldText = Own()->GetHeldError().GetUserMessage();
    EXPECT_GT(oldText.find(u"TKMSQL"), oldText.find(u"tk180sql64.dll"));
    EXPECT_TRUE(RaisedAt(Own(), u"6.2"));
    // Only the call with the null object got through to the table; the two refusals stopped before
    // it.
    EXPECT_EQ(gSeen.calls, 1);

    CTestSqlLayer recent(1, 30);
    EXPECT_EQ(Host()->SetConditionFilter(&a, &recent, &key), 1);
    EXPECT_EQ(mRoot->IsSqlLayerChecked(), 1);
    EXPECT_FALSE(Own()->HasReport());
    // The object refused a moment ago passes now. The root's flag is set, so its version is no
    // longer asked for and its call count stays at 1.
    EXPECT_EQ(Host()->SetConditionFilter(&a, &old, &key), 1);
    EXPECT_EQ(old.calls, 1);  // not asked again
    gHostSqlLayerVersion = savedVersion;
}

TEST_F(RecordAccessTest, TheRootsServicesAndTheFileFlagReachTheTables) {
    // Three host contexts: a and b get a table each in the first two, while the third handle is
    // never given one.
    CHostFileHandle a(1, 10), b(2, 10), fresh(3, 30);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    ASSERT_EQ(Host()->EnsureTableContext(&b, 0, 0), 1);
    // A table context another object made is not this object's to detach.
    CRecordAccessInterface* other = MakeObject(&orders);
    CHostFileHandle c(1, 11);
    ASSERT_EQ(static_cast<IRecordAccess*>(other)->EnsureTableContext(&c, 0, 0), 1);
    mObject->DetachAllCursors();
    // The tables of a and b. The table of c is in host context 1 as well, but the other object
    // made it, so it is left out.
    EXPECT_EQ(gDetaches, 2);
    ReleaseObject(other);

    // The file flag goes to the tables of the file's name in the handle's
    // host context; a handle without one has no table to flag, and none is
    // made for it.
    EXPECT_EQ(Host()->SetFileFlag(&a, 5), 1);
    EXPECT_EQ(gLastFileFlag, 5);
    EXPECT_EQ(Host()->SetFileFlag(&fresh, 6), 1);
    // Still the earlier flag: the call with 6 answered 1 although there was no table to pass it
    // to.
    EXPECT_EQ(gLastFileFlag, 5);
    EXPECT_EQ(mRoot->FindHostContext(&fresh), nullptr);
}

int32_t gQueryResult = 1;
int32_t gQueryFound = 1;
int32_t gParameterState = 0;
// Points to a local of the test that sets it, so it is good only while that test runs.
CHostFileDescription* gResultDescription = nullptr;

TEST_F(RecordAccessTest, AnOpenedQueryWithAResultReplacesTheFileDescription) {
    CHostFileDescription result{u"Query result"};
    gResultDescription = &result;
    gQueryResult = 1;
    gQueryFound = 1;
    gParameterState = 0;
    gStandIns.OpenQuery = [](CTableContext*, int32_t* found, const char16_t* name, uint32_t,
                             IHostSqlLayerObject*, void*) -> int32_t {
        gSeen.keyName = name;
        *found = gQueryFound;
        return gQueryResult;
    };
    gStandIns.QueryParameterState = [](CTableContext*) { return gParameterState; };
    gStandIns.GetResultDescription = [](CTableContext*) -> IFileDescription* {
        // The caller gets a counted reference, as with the host's own GetFileDescription, and will
        // give it back.
        gResultDescription->AddRef();
        return gResultDescription;
    };
    CHostFileHandle a(1, 10);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    // Taken after the table context was made, so references added on the way are already included
    // and the drop by one is due to the query.
    const int32_t ordersReferences = orders.References();
    int32_t found = 0;
    EXPECT_EQ(Host()->OpenQuery(&found, &a, u"Q1", nullptr, 0, nullptr), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(gSeen.keyName, u"Q1");
    IFileDescription* file = Host()->GetFileDescription();
    EXPECT_EQ(file, static_cast<IFileDescription*>(&result));
    file->Release();
    EXPECT_EQ(orders.References(), ordersReferences - 1);  // the object's reference went
    EXPECT_NE(TableOf(a), nullptr);

    // A query that fails goes with its table context, unless it waits for
    // its parameters.
    CHostFileHandle b(1, 11), c(1, 12);
    // The parameter state is still 0 for this query, so the failure is final; the next one fails
    // the same way but with state 1 and keeps its table context.
    gQueryResult = 0;
    EXPECT_EQ(Host()->OpenQuery(&found, &b, u"Q2", nullptr, 0, nullptr), 0);
    EXPECT_EQ(TableOf(b), nullptr);
    gParameterState = 1;
    EXPECT_EQ(Host()->OpenQuery(&found, &c, u"Q3", nullptr, 0, nullptr), 0);
    EXPECT_NE(TableOf(c), nullptr);
    // The object lets its result description go before the test's does.
    ReleaseObject(mObject);
    ClearLastResolvedHandle();
    mRoot->Release();
    // TearDown skips a null root, so the reference released above is not given back twice.
    mRoot = nullptr;
    // The description is a local and ends with this function, so nobody may still hold it by now.
    EXPECT_EQ(result.References(), 0);
}

TEST_F(RecordAccessTest, UnsupportedOperationsReportIntoBothContexts) {
    CHostFileHandle a(1, 10);
    ASSERT_EQ(Host()->EnsureTableContext(&a, 0, 0), 1);
    EXPECT_EQ(Host()->Unsupported57(&a), 0);
    EXPECT_EQ(MessageOf(Own()), 28437u);
    EXPECT_EQ(Own()->GetReportLevel(), kReportNotSupported);
    EXPECT_EQ(NativeCodeOf(Own()), 8);
    EXPECT_TRUE(RaisedAt(Own(), u"6.3"));
    EXPECT_EQ(MessageOf(HostErrors(a)), 28437u);
    struct stCase {
        int32_t (*call)(IRecordAccess*, IHostFileHandle*);
        // The three operations share one message, so only the location shows which of them raised
        // it.
        const char16_t* location;
    };
    const stCase cases[] = {
        {[](IRecordAccess* o, IHostFileHandle* h) { return o->Unsupported58(h); }, u"6.4"},
        {[](IRecordAccess* o, IHostFileHandle* h) { return o->Unsupported59(h); }, u"6.5"},
        {[](IRecordAccess* o, IHostFileHandle* h) {
             // Its result is not compared: the wrapper returns 0 itself, which leaves the report
             // as the only thing checked.
             o->Unsupported11(h);
             return 0;
         }, u"6.6"},
    };
    for (const stCase& c : cases) {
        Own()->Clear();
        EXPECT_EQ(c.call(Host(), &a), 0);
        EXPECT_EQ(MessageOf(Own()), 28437u);
        EXPECT_TRUE(RaisedAt(Own(), c.location));
    }
}

}  // namespace
