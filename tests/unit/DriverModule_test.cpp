// The root driver object without a server: the connection key, the pool's
// exact key comparison, pool entries that go when only the pool holds them,
// a failed open that leaves the pool, the SQL connect suffix, the debug
// labels, the expression alias, the root's reports (never with the
// password) and the root's life through its count.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access/FileDescription.h"
#include "access/RecordAccessInterface.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlParameter.h"
#include "records/ItemDescription.h"
#include "records/ItemValue.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CConnectionDescription;

using Description = CHostRef<CConnectionDescription>;

// Each call makes a new object with the same texts, so two results differ as objects and still
// lead to the same connection key. Only the password can be varied here; tests that need another
// access mode set it afterwards.
Description MakeDescription(const std::u16string& password = u"Secret") {
    Description d = Description::Adopt(new CConnectionDescription);
    d->SetName(u"main");
    d->SetProvider(u"prov");
    // The socket path leads nowhere, so an attempt to open this connection fails without any
    // server being involved.
    d->SetExtendedInformation(u"Unix Socket=/nonexistent/tk-no-server.sock");
    d->SetDataSource(u"localhost");
    d->SetUser(u"joe");
    d->SetPassword(password);
    return d;
}

// Null gives an empty string, and a character outside ASCII becomes '?'. Two texts that differ
// only in accented letters can therefore look alike here, so exact comparisons of such texts need
// the wide form.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}


// Gives each test a root of its own and reaches it in two ways: mRoot is the host's view and owns
// the reference, Root() is the driver's view through the global pointer.
class DriverModuleTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        // Creation already counts one reference, so Adopt takes it over without adding another.
        // With a second one, resetting mRoot would not end the root.
        mRoot = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        // Root() relies on the global pointer, so it is checked before a test uses it. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_EQ(gDriverModule, static_cast<CDriverModule*>(mRoot.Get()));
    }
    // Valid only while the root lives. The global pointer is cleared when the root goes, so this
    // may not be called after mRoot.Reset().
    CDriverModule& Root() { return *gDriverModule; }
    // Reads the root's own error context, where its failed operations leave their reports.
    std::string ErrorText() { return Narrow(Root().GetRootErrorContext()->GetErrorText()); }

    // The only reference the fixture holds. Resetting it inside a test destroys the root early,
    // which the pool tests use to watch what the root gives back.
    CHostRef<IDriverModule> mRoot;
};

TEST_F(DriverModuleTest, TheConnectionKeyNamesEveryPartAndNullTextsAsNull) {
    Description full = MakeDescription();
    // Mode 1 is written as "R". The modes 0, 2 and -1 tried below come out as "RW".
    full->SetAccessMode(1);
    CTString key;
    ASSERT_EQ(Root().BuildConnectionKey(key, full.Get()), 1);
    EXPECT_EQ(Narrow(key.GetText()),
              "Connection=main;Provider=prov;ExtendedInformation=Unix Socket=/nonexistent/tk-no-server.sock;"
              "Data source=localhost;user id=joe;password=Secret;access=R");
    // None of the texts is set, so each part must appear as the word NULL instead of being
    // dropped, which keeps the parts in fixed places.
    Description empty = Description::Adopt(new CConnectionDescription);
    for (int32_t mode : {0, 2, -1}) {
        empty->SetAccessMode(mode);
        // The key variable still holds the text of the round before. The builder has to replace
        // it, since an appended key would fail the comparison.
        ASSERT_EQ(Root().BuildConnectionKey(key, empty.Get()), 1);
        EXPECT_TRUE(key.Equals(u"Connection=NULL;Provider=NULL;ExtendedInformation=NULL;Data source=NULL;"
                               u"user id=NULL;password=NULL;access=RW"))
            << mode;
    }
}

// Looks up two descriptions in turn and counts what is pooled. Keys that match exactly share one
// connection; a difference in case, accent or access gives a second one.
TEST_F(DriverModuleTest, ThePoolComparesKeysExactly) {
    struct Case {
        const char* what;
        std::u16string secondPassword;
        int32_t secondAccess;
        int32_t pooled;  // connections after both lookups
    };
    const Case cases[] = {
        {"same description", u"Secret", 0, 1},
        {"password in another case", u"secret", 0, 2},
        {"password with an accent", u"Secrét", 0, 2},
        {"read-only access", u"Secret", 1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Description first = MakeDescription();
        Description second = MakeDescription(k.secondPassword);
        second->SetAccessMode(k.secondAccess);
        CSqlConnection* a = Root().FindOrCreateConnection(first.Get());
        CSqlConnection* b = Root().FindOrCreateConnection(second.Get());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Root().GetPooledConnectionCount(), k.pooled);
        // One pooled connection must mean the same pointer twice, and two must mean different
        // ones.
        EXPECT_EQ(a == b, k.pooled == 1);
        // Finding a connection also takes a reference, which the next line gives back.
        EXPECT_EQ(Root().FindConnection(second.Get()), b);
        Root().ReleaseConnection(b);
        // Never opened, so marked closed: given back, it leaves the pool as
        // soon as only the pool holds it.
        Root().ReleaseConnection(b);
        // With equal descriptions a and b are the same object, which has then been handed out
        // three times: by two lookups and one find. This is the third release, and it leaves only
        // the pool's reference.
        Root().ReleaseConnection(a);
        EXPECT_EQ(Root().GetPooledConnectionCount(), 0);
    }
}

// Opening fails for want of a server. The pool must drop the connection by itself, while the
// caller's reference keeps the object alive until it is released.
TEST_F(DriverModuleTest, AFailedOpenLeavesThePoolWithItsErrorAtLevelTwo) {
    Description d = MakeDescription();
    CSqlConnection* connection = Root().FindOrCreateConnection(d.Get());
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(Root().IsPooled(connection));
    EXPECT_EQ(Root().OpenPooledConnection(connection), 0);
    EXPECT_FALSE(Root().IsPooled(connection));
    EXPECT_EQ(Root().GetPooledConnectionCount(), 0);
    EXPECT_EQ(Root().GetRootErrorContext()->GetErrorLevel(), 2);
    // The password is part of the connection's key, so the report is checked for it.
    EXPECT_EQ(ErrorText().find("Secret"), std::string::npos);
    // The pool has already let go, so the caller's reference is dropped directly and not through
    // the root's ReleaseConnection.
    ReleaseSharedObject(connection);
    // The next lookup makes a fresh connection.
    CSqlConnection* again = Root().FindOrCreateConnection(d.Get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Root().GetPooledConnectionCount(), 1);
    // This connection was not opened, so giving it back also empties the pool before the host's
    // operation is tried.
    Root().ReleaseConnection(again);
    // Through the host's operation the same: 0, nothing pooled.
    EXPECT_EQ(mRoot->OpenConnection(d.Get()), 0);
    EXPECT_EQ(Root().GetPooledConnectionCount(), 0);
}

// The same description is used twice and still gives two pooled connections, because a running
// number is added to each key.
TEST_F(DriverModuleTest, EverySqlConnectGetsAConnectionOfItsOwn) {
    CSqlFunctionInterface* functions = Root().GetSqlFunctionInterface();
    ASSERT_NE(functions, nullptr);
    Description d = MakeDescription();
    CSqlConnection* first = functions->CreateSqlConnection(d.Get());
    CSqlConnection* second = functions->CreateSqlConnection(d.Get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Read after both calls, so n belongs to the second connection and n - 1 to the first. Taking
    // the number from the counter keeps the test independent of how many such connections were
    // made before.
    const int32_t n = SqlConnectCount();
    CTString key;
    Root().BuildConnectionKey(key, d.Get());
    EXPECT_EQ(Narrow(first->GetName().GetText()), Narrow(key.GetText()) + ";SQLConnecte" + std::to_string(n - 1));
    EXPECT_EQ(Narrow(second->GetName().GetText()), Narrow(key.GetText()) + ";SQLConnecte" + std::to_string(n));
    EXPECT_EQ(Root().GetPooledConnectionCount(), 2);
    // Each holds only the pool's reference; the root's destruction drops them.
    EXPECT_EQ(first->GetInternalCount(), 1);
}

// The function interface is made on the first request for it. Requests for other kinds answer null
// and must not bring it into being.
TEST_F(DriverModuleTest, QueryInterfaceOfAnotherKindMakesNothing) {
    EXPECT_EQ(mRoot->QueryInterface(0), nullptr);
    EXPECT_EQ(mRoot->QueryInterface(2), nullptr);
    EXPECT_FALSE(Root().HasSqlFunctionInterface());
    auto* functions = static_cast<ISqlFunctionInterface*>(mRoot->QueryInterface(kRootInterfaceSqlFunctions));
    ASSERT_NE(functions, nullptr);
    EXPECT_TRUE(Root().HasSqlFunctionInterface());
    // The answer 2 shows that QueryInterface had already counted one reference for the caller. Two
    // releases are therefore needed to get back to 0.
    EXPECT_EQ(functions->AddRef(), 2);
    EXPECT_EQ(functions->Release(), 1);
    EXPECT_EQ(functions->Release(), 0);
    // The root's own reference keeps it.
    EXPECT_EQ(Root().GetSqlFunctionInterface(), static_cast<CSqlFunctionInterface*>(functions));
}

TEST_F(DriverModuleTest, DebugLabelsAreLoadedOnceAndTheAliasCountsFromAThousand) {
    // Before loading, a label is an empty text and not an error.
    EXPECT_TRUE(Root().GetDebugLabel(1).IsEmpty());
    Root().LoadDebugLabels();
    // Holds the label as it was after the first load, to be compared once the second load is done.
    const CTString first = Root().GetDebugLabel(1);
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(first.GetAt(first.GetLength() - 1), u' ');
    // The numbers 8 to 10 are inside the range and have no label, so a caller must expect an empty
    // text there too.
    for (int n : {8, 9, 10}) EXPECT_TRUE(Root().GetDebugLabel(n).IsEmpty()) << n;
    for (int n : {2, 7, 11, 27, 28}) EXPECT_FALSE(Root().GetDebugLabel(n).IsEmpty()) << n;
    // Each label is its message with one blank before the value.
    EXPECT_EQ(std::u16string(Root().GetDebugLabel(1).GetText()), u"Texte de la requête : ");
    EXPECT_EQ(std::u16string(Root().GetDebugLabel(13).GetText()), u"DataSource : ");
    EXPECT_EQ(std::u16string(Root().GetDebugLabel(27).GetText()), u"Connexion Page Code: ");
    // A second load must leave the labels as they are; adding the blank again, for example, would
    // change the text.
    Root().LoadDebugLabels();
    EXPECT_TRUE(Root().GetDebugLabel(1).Equals(first.GetText()));
    EXPECT_TRUE(Root().GetDebugLabel(0).IsEmpty());
    // The labels run from 1 to 28. The numbers just outside, 0 and 29, give an empty text.
    EXPECT_TRUE(Root().GetDebugLabel(29).IsEmpty());
    CTString alias;
    Root().MakeExpressionAlias(alias, 0);
    EXPECT_TRUE(alias.Equals(u"Expr1000"));
    // The number is added to 1000, so 25 gives Expr1025. The earlier alias in the same variable is
    // replaced.
    Root().MakeExpressionAlias(alias, 25);
    EXPECT_TRUE(alias.Equals(u"Expr1025"));
}

TEST_F(DriverModuleTest, ReportsNameTheDescriptionNeverThePassword) {
    Description d = MakeDescription(u"TopSecretPw");
    // No connection was opened for this description, so the commit answers 0 and reports error 14.
    // Locking a table below ends the same way.
    EXPECT_EQ(mRoot->CommitTransaction(d.Get(), u"T"), 0);
    EXPECT_EQ(Root().GetRootErrorContext()->GetErrorId(), 14u);
    EXPECT_NE(ErrorText().find("main"), std::string::npos);
    EXPECT_EQ(ErrorText().find("TopSecretPw"), std::string::npos);
    EXPECT_EQ(mRoot->LockTable(d.Get(), u"t"), 0);
    EXPECT_EQ(Root().GetRootErrorContext()->GetErrorId(), 14u);
    EXPECT_EQ(mRoot->UnsupportedOperation(), 0);
    EXPECT_EQ(Root().GetRootErrorContext()->GetReportLevel(), kReportNotSupported);
    // The file name is the one argument that is not null, and it ends up as the table name of the
    // report.
    EXPECT_EQ(mRoot->UnsupportedFileOperation(nullptr, nullptr, nullptr, u"file"), 0);
    EXPECT_EQ(Narrow(Root().GetRootErrorContext()->GetTableName()), "file");
    // Opening a connection for a description, then the key holding the
    // password stays inside the driver.
    EXPECT_EQ(mRoot->OpenConnection(d.Get()), 0);
    EXPECT_EQ(ErrorText().find("TopSecretPw"), std::string::npos);
}

// The shared objects start with a count of 0, so whoever asks for one must take a reference before
// anything can release it. The test does this for each kind in the way that kind is counted.
TEST_F(DriverModuleTest, TheFactoriesMakeTheirObjectsWithoutReferences) {
    CErrorContext* context = Root().NewErrorContext();
    ASSERT_NE(context, nullptr);
    context->AddRef();
    CItemValue* value = Root().NewItemValue(nullptr, nullptr);
    ASSERT_NE(value, nullptr);
    // The value is retained before the parameter gets it. Without a reference of the test's own, a
    // release by the parameter could be the last one and destroy the value early.
    RetainElement(value);
    CSqlParameter* parameter = Root().NewSqlParameter(value, 3, 0x10, u"p");
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->GetInternalCount(), 0);
    RetainElement(parameter);
    // The parameter goes before the value it was made from, in the reverse order of creation.
    ReleaseSharedObject(parameter);
    ReleaseSharedObject(value);
    CItemDescription* description = Root().NewItemDescription();
    ASSERT_NE(description, nullptr);
    // No reference was taken on this object, so it is destroyed directly and not through a
    // release.
    description->DeletingDestructor(1);
    EXPECT_EQ(context->Release(), 0);
    CFileDescription* file = Root().NewFileDescription(nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetInternalCount(), 0);
    // The first reference and its release together free the object, as there is no other holder.
    file->AddRefInternal();
    file->ReleaseInternal();
    CRecordAccessInterface* recordAccess = Root().NewRecordAccessInterface(u"k", nullptr, nullptr, nullptr);
    ASSERT_NE(recordAccess, nullptr);
    EXPECT_EQ(recordAccess->GetInternalCount(), 0);
    // Internal and host references are counted apart. Both start at 0, and only an internal one is
    // taken below.
    EXPECT_EQ(recordAccess->GetHostCount(), 0);
    EXPECT_TRUE(recordAccess->GetName().Equals(u"k"));
    AddRefRecordAccessIfNotNull(recordAccess);
    EXPECT_EQ(recordAccess->ReleaseInternal(), 0);
}

// The record-access pool: one object per table and connection, found again
// while pooled, gone from the pool exactly when the host's last reference
// goes and only the pool holds it.
class RecordAccessPoolTest : public DriverModuleTest {
protected:
    // The base class has to make the root first, because the connection comes from its pool. The
    // fixture keeps one reference to it for the length of the test.
    void SetUp() override {
        DriverModuleTest::SetUp();
        mDescription = MakeDescription();
        mConnection = Root().FindOrCreateConnection(mDescription.Get());
        ASSERT_NE(mConnection, nullptr);
    }
    // The connection is given back while the root still exists. A test that ends the root itself
    // must release the connection and set the pointer to null first, or this would call into a
    // root that is gone.
    void TearDown() override {
        if (mConnection) Root().ReleaseConnection(mConnection);
        DriverModuleTest::TearDown();
    }
    // As the root hands an object out: pooled, one host reference.
    CRecordAccessInterface* HandOut(standin::CHostFileDescription& file) {
        CRecordAccessInterface* object = Root().FindOrCreateRecordAccess(&file, mConnection);
        if (object) {
            // The lookup returns with an internal reference. It is exchanged for a host reference
            // here, so a newly made object ends with one internal reference, the pool's, and one
            // host reference.
            object->AddRef();
            ReleaseRecordAccessIfNotNull(object);
        }
        return object;
    }

    Description mDescription;
    // Null means there is nothing left for TearDown to give back.
    CSqlConnection* mConnection = nullptr;
};

TEST_F(RecordAccessPoolTest, OneObjectPerTableAndConnectionUnderItsKey) {
    standin::CHostFileDescription items(u"items"), sameName(u"items"), orders(u"orders"), upper(u"ITEMS");
    CRecordAccessInterface* first = HandOut(items);
    ASSERT_NE(first, nullptr);
    CTString connectionKey;
    Root().BuildConnectionKey(connectionKey, mDescription.Get());
    // The key is the table part followed by the whole connection key. The same table under another
    // user, password or access mode therefore has a different key.
    CTString expected(u"Table=items;");
    expected.Append(connectionKey);
    EXPECT_TRUE(first->GetName().Equals(expected.GetText()));
    EXPECT_EQ(first->GetInternalCount(), 1);
    EXPECT_EQ(first->GetHostCount(), 1);
    // The object keeps one reference to the description it was made from, and gives it back when
    // it goes.
    EXPECT_EQ(items.References(), 1);

    // Another description of the same table reaches the pooled object, whose
    // description stays the first one.
    EXPECT_EQ(HandOut(sameName), first);
    // The second request added a host reference to the existing object, which is why two host
    // releases are needed further down.
    EXPECT_EQ(first->GetHostCount(), 2);
    EXPECT_EQ(sameName.References(), 0);
    CRecordAccessInterface* other = HandOut(orders);
    CRecordAccessInterface* otherCase = HandOut(upper);
    EXPECT_NE(other, first);
    EXPECT_NE(otherCase, first);  // keys compare exactly
    EXPECT_NE(otherCase, other);
    // Four descriptions were handed in and three objects exist: items, orders and ITEMS. The
    // second "items" added none.
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 3);

    // The host's releases: the pool lets the object go at the last one.
    EXPECT_EQ(first->Release(), 1);
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 3);
    // At the last host release the pool drops the object too, so first may not be used after this
    // line.
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 2);
    EXPECT_EQ(items.References(), 0);
    // A fresh object for the table again, pooled anew.
    CRecordAccessInterface* again = HandOut(items);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 3);
    for (CRecordAccessInterface* object : {again, other, otherCase}) EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 0);
    EXPECT_EQ(items.References(), 0);
    EXPECT_EQ(orders.References(), 0);
}

TEST_F(RecordAccessPoolTest, ObjectsByNameArePooledOnlyWhenRegistered) {
    CRecordAccessInterface* query = Root().FindOrCreateRecordAccessByName(u"q1", mConnection);
    ASSERT_NE(query, nullptr);
    // The one reference is the caller's. Looking up by name makes the object without putting it
    // into the pool.
    EXPECT_EQ(query->GetInternalCount(), 1);
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 0);
    Root().RegisterRecordAccess(query);
    Root().RegisterRecordAccess(query);  // already pooled: nothing more
    // One reference for the caller and one for the pool. The repeated registration added none.
    EXPECT_EQ(query->GetInternalCount(), 2);
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 1);
    CRecordAccessInterface* found = Root().FindOrCreateRecordAccessByName(u"q1", mConnection);
    EXPECT_EQ(found, query);
    ReleaseRecordAccessIfNotNull(found);

    // An unregister under another key, or of another object under this key,
    // leaves the entry alone.
    CRecordAccessInterface* stranger = Root().FindOrCreateRecordAccessByName(u"q1x", mConnection);
    // Removal needs both the object and its key to match the entry. Here the key is right and the
    // object is not; on the next line it is the other way round.
    Root().UnregisterRecordAccess(stranger, query->GetName().GetText());
    Root().UnregisterRecordAccess(query, stranger->GetName().GetText());
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 1);
    ReleaseRecordAccessIfNotNull(stranger);
    Root().UnregisterRecordAccess(query, query->GetName().GetText());
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 0);
    // The pool's reference went with the entry, taking the count from 2 to 1, and the caller can
    // still use the object.
    EXPECT_EQ(query->GetInternalCount(), 1);
    ReleaseRecordAccessIfNotNull(query);
}

// The table stays the same and only the password changes. The connection key is part of the
// object's key, so a password that differs in case or accent must not reach the first object.
TEST_F(RecordAccessPoolTest, KeysHoldingAnotherPasswordGetAnotherObject) {
    struct Case {
        const char* what;
        std::u16string password;
        bool same;
    };
    const Case cases[] = {
        {"same password", u"Secret", true},
        {"password in another case", u"SECRET", false},
        {"password with an accent", u"Secrét", false},
    };
    standin::CHostFileDescription items(u"items");
    CRecordAccessInterface* first = HandOut(items);
    ASSERT_NE(first, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Description description = MakeDescription(k.password);
        CSqlConnection* connection = Root().FindOrCreateConnection(description.Get());
        ASSERT_NE(connection, nullptr);
        CRecordAccessInterface* object = Root().FindOrCreateRecordAccess(&items, connection);
        EXPECT_EQ(object == first, k.same);
        // Drops only the reference from the lookup. No host reference was taken in this loop, so
        // the objects stay in the pool, unlike those whose last host reference goes.
        ReleaseRecordAccessIfNotNull(object);
        Root().ReleaseConnection(connection);
    }
    // The two other keys stay pooled with their own objects.
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(Root().GetPooledRecordAccessCount(), 2);
    // One reference for each of the two objects still pooled; the first object has already
    // returned its own.
    EXPECT_EQ(items.References(), 2);
    // The root's end lets them go (before the host's description does).
    Root().ReleaseConnection(mConnection);
    // Tells TearDown that the connection is already given back. The root is gone by then and could
    // not be asked.
    mConnection = nullptr;
    mRoot.Reset();
    EXPECT_EQ(items.References(), 0);
}

TEST_F(RecordAccessPoolTest, TheRootsEndGivesBackEveryPooledObject) {
    standin::CHostFileDescription items(u"items");
    CRecordAccessInterface* pooled = Root().FindOrCreateRecordAccess(&items, mConnection);
    ASSERT_NE(pooled, nullptr);
    ReleaseRecordAccessIfNotNull(pooled);  // only the pool holds it now
    // The pooled object still holds the description although no caller has a reference to the
    // object any more.
    EXPECT_EQ(items.References(), 1);
    Root().ReleaseConnection(mConnection);
    mConnection = nullptr;
    // The root goes while items is still in scope, so the pooled object can give back its
    // reference to a description that exists.
    mRoot.Reset();
    EXPECT_EQ(items.References(), 0);
}

// Works without the fixture, so it binds the host itself and counts the references by hand. The
// two roots overlap to show whose end clears the global pointer.
TEST(DriverModuleLifeTest, TheLastReleaseDestroysTheRootAndClearsThePointer) {
    ASSERT_TRUE(tk::test::BindInProcessHost());
    IDriverModule* root = CreateDriverModule();
    EXPECT_EQ(root->AddRef(), 2);
    EXPECT_EQ(root->Release(), 1);
    // The newest root takes over the global pointer even though the older one is still alive.
    IDriverModule* newer = CreateDriverModule();
    EXPECT_EQ(gDriverModule, static_cast<CDriverModule*>(newer));
    // The older root ends here and must leave the pointer alone, since it no longer names that
    // root. Clearing it regardless would cut off the newer one.
    EXPECT_EQ(root->Release(), 0);
    EXPECT_EQ(gDriverModule, static_cast<CDriverModule*>(newer));
    EXPECT_EQ(newer->Release(), 0);
    EXPECT_EQ(gDriverModule, nullptr);
}

}  // namespace
