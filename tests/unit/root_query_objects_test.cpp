// The root's handling of the record-access objects that queries make
// (ExecuteQuery, CloseQuery): a test root whose factory makes objects with a
// scripted query answer, so each outcome of a run (result, no result,
// failure; the caller keeping the object or not; an out argument or none)
// shows what is handed out, what stays pooled, what is closed and what is
// destroyed.
#include <gtest/gtest.h>

#include <memory>

#include "access/RecordAccessInterface.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "server/DriverModule.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileHandle.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CConnectionDescription;
using standin::CHostFileHandle;

struct stQueryScript {
    int32_t answer = 1;
    int32_t hasResult = 1;
    int opens = 0;
    int closes = 0;
    int destroyed = 0;
};
stQueryScript gScript;

// A record-access object whose query answers as the script says; a failure
// leaves an error in the object's context as a table context would.
class CScriptedQueryObject final : public CRecordAccessInterface {
public:
    using CRecordAccessInterface::CRecordAccessInterface;
    int32_t OpenQuery(int32_t* found, IHostFileHandle*, const char16_t*, IHostSqlLayerObject*, uint32_t,
                      void*) override {
        ++gScript.opens;
        if (found) *found = gScript.answer ? gScript.hasResult : 0;
        if (!gScript.answer && GetOwnErrorContext()) GetOwnErrorContext()->ReportOutOfMemory();
        return gScript.answer;
    }
    int32_t Close(IHostFileHandle* handle) override {
        ++gScript.closes;
        return CRecordAccessInterface::Close(handle);
    }

protected:
    ~CScriptedQueryObject() override { ++gScript.destroyed; }
};

class CQueryRoot final : public CDriverModule {
public:
    CSqlTableAccess* NewTableAccess(CTableContext*, CErrorContext*) override { return nullptr; }
    CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) override {
        return new CMySqlConnection(key, description);
    }
    CRecordAccessInterface* NewRecordAccessInterface(const char16_t* key, IFileDescription* file,
                                                     CSqlConnection* connection, CErrorContext* context) override {
        return new CScriptedQueryObject(key, file, connection, context);
    }
};


class RootQueryObjectsTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        gScript = stQueryScript{};
        mPrevious = gDriverModule;
        mRoot = new CQueryRoot;
        gDriverModule = mRoot;
        mRoot->AddRef();
        mRoot->AttachNewErrorContext();
        mDescription = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        mDescription->SetName(u"queries");
        mDescription->SetExtendedInformation(u"Unix Socket=/nonexistent/tk-no-server.sock");
        mDescription->SetPassword(u"Secret");
    }
    void TearDown() override {
        if (mRoot) mRoot->Release();
        gDriverModule = mPrevious;
    }
    int32_t Run(void** out, int32_t flags) {
        return mRoot->ExecuteQuery(out, &mHandle, u"q", mDescription.Get(), nullptr, flags);
    }

    CQueryRoot* mRoot = nullptr;
    CDriverModule* mPrevious = nullptr;
    CHostRef<CConnectionDescription> mDescription;
    CHostFileHandle mHandle{1, 10};
};

TEST_F(RootQueryObjectsTest, EachOutcomeHandsOutKeepsClosesOrDropsTheObject) {
    struct Case {
        const char* what;
        int32_t answer, hasResult, flags;
        bool giveOut;
        // expected
        bool handedOut;
        int32_t pooled;
        int closes, destroyed;
    };
    const Case cases[] = {
        {"result handed out", 1, 1, 0, true, true, 1, 0, 0},
        {"result without out argument", 1, 1, 0, false, false, 1, 0, 0},
        {"no result", 1, 0, 0, true, false, 0, 1, 1},
        {"no result, kept by the caller", 1, 0, 0x10, true, false, 1, 0, 0},
        {"failure", 0, 0, 0, true, false, 0, 1, 1},
        {"failure, kept by the caller", 0, 0, 0x10, true, false, 1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        gScript.answer = k.answer;
        gScript.hasResult = k.hasResult;
        void* out = reinterpret_cast<void*>(uintptr_t(1));
        EXPECT_EQ(Run(k.giveOut ? &out : nullptr, k.flags), k.answer);
        EXPECT_EQ(gScript.opens, 1);
        if (k.giveOut) {
            EXPECT_EQ(out != nullptr, k.handedOut);
        }
        EXPECT_EQ(mRoot->GetPooledRecordAccessCount(), k.pooled);
        EXPECT_EQ(gScript.closes, k.closes);
        EXPECT_EQ(gScript.destroyed, k.destroyed);
        // A failure's reason is the root's to show.
        if (!k.answer) {
            const char16_t* text = mRoot->GetRootErrorContext()->GetErrorText();
            EXPECT_TRUE(text && *text);
        }
        if (k.handedOut) {
            auto* object = static_cast<IRecordAccess*>(out);
            EXPECT_EQ(object->Release(), 0);
            EXPECT_EQ(mRoot->GetPooledRecordAccessCount(), 0);
            EXPECT_EQ(gScript.destroyed, 1);
        }
        // What the pool still holds goes with the root, once.
        const int before = gScript.destroyed;
        const int32_t pooled = mRoot->GetPooledRecordAccessCount();
        mRoot->Release();
        mRoot = nullptr;
        EXPECT_EQ(gScript.destroyed, before + pooled);
    }
}

TEST_F(RootQueryObjectsTest, ARerunFindsThePooledObjectAndCloseQueryClosesIt) {
    void* first = nullptr;
    ASSERT_EQ(Run(&first, 0), 1);
    ASSERT_NE(first, nullptr);
    void* second = nullptr;
    ASSERT_EQ(Run(&second, 0), 1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(mRoot->GetPooledRecordAccessCount(), 1);

    EXPECT_EQ(mRoot->CloseQuery(&mHandle, u"q", mDescription.Get()), 1);
    EXPECT_EQ(gScript.closes, 1);
    EXPECT_EQ(mRoot->GetPooledRecordAccessCount(), 1);  // the host still holds it
    auto* object = static_cast<IRecordAccess*>(first);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(mRoot->GetPooledRecordAccessCount(), 0);
    EXPECT_EQ(gScript.destroyed, 1);

    // Closing a query never run makes a passing object and answers 1.
    EXPECT_EQ(mRoot->CloseQuery(&mHandle, u"never", mDescription.Get()), 1);
    EXPECT_EQ(mRoot->GetPooledRecordAccessCount(), 0);
    EXPECT_EQ(gScript.destroyed, 2);
}

}  // namespace
