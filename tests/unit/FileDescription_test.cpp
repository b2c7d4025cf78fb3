// The file description without a server: its operations by raw slot
// position, the item, key and memo lists with their naming and numbering
// rules checked by an invariant checker, the record layout, the default-key
// choice, the comparison with a host description, key flags and components
// by name, cloning through the root's factory, and the counts (references
// on items, connection and error context given back exactly once, also
// under concurrent host and driver releases).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "access/FileDescription.h"
#include "host/ErrorContext.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostItem.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CConnectionDescription;
using standin::CHostFileDescription;
using standin::CHostItem;
using standin::stHostItemDefinition;
using tk::test::BoundHostTest;

// Calls a virtual function by its position rather than its name, so the tests see a change in the
// table's order that a call by name would hide. It takes the object's first word as the pointer to
// the function table and passes the object as a plain first argument, which needs a platform whose
// member functions take it that way. R and A build the function type, so the caller must name the
// result and give each argument in its exact type; the slot number is not checked.
template <class R, class... A>
R CallSlot(void* object, int slot, A... args) {
    using Fn = R (*)(void*, A...);
    // The object must already point at the interface whose table is meant. As a void pointer it
    // has lost its type, and nothing adjusts it here.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// Makes a string that can be compared and printed. Null becomes a marker of its own, so a missing
// text does not pass for an empty one, and the string constructor is not given a null pointer.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

// Both counters are atomic because the concurrent test deletes descriptions from its worker
// threads. They outlive a single test, so the fixture's SetUp sets them back to 0.
std::atomic<int> gItemDeletions{0};
std::atomic<int> gDescriptionDeletions{0};

// An item description that counts its deletions.
class CCountedItem final : public CItemDescription {
public:
    // Runs the destructor by hand and frees the memory only when bit 0 of the flags is set, so
    // destruction and freeing stay separate steps. The qualified operator delete matches the plain
    // new that makes these items.
    void DeletingDestructor(uint32_t flags) override {
        ++gItemDeletions;
        this->~CCountedItem();
        if (flags & 1) ::operator delete(static_cast<void*>(this));
    }
};

// A file description that counts its deletions.
class CCountedDescription final : public CFileDescription {
public:
    using CFileDescription::CFileDescription;
    // Follows the same scheme as the counted item. Destroying the description also drops its
    // references on the items, so the item counter can rise during this call.
    void DeletingDestructor(uint32_t flags) override {
        ++gDescriptionDeletions;
        this->~CCountedDescription();
        if (flags & 1) ::operator delete(static_cast<void*>(this));
    }
};

// A new item, defined; the caller's internal reference is dropped by Add.
CItemDescription* NewItem(const char16_t* name, int32_t type, int32_t size, uint16_t flags = 0,
                          int32_t column = -1, int32_t keyIndex = -1) {
    // Takes the first internal reference for the caller. Add gives it back once the description
    // holds the item; an item that is not added has to be released by the test itself.
    CItemDescription* item = new CCountedItem;
    item->AddRefInternal();
    // The name also serves as the SQL column name, and the 1 is the element count. The check is an
    // EXPECT because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(item->InitFromDefinition(name, u"t", name, 1, size, type, column, keyIndex, flags, 0, 0), 1);
    return item;
}

// Adds the item and drops the creator's reference, as the readers do.
CItemDescription* Add(CFileDescription& d, CItemDescription* item) {
    // The description takes its own reference here, so the creator's can be dropped next. The
    // order matters: releasing first would give up the only reference. The pointer returned is
    // borrowed and stays good while the description keeps the item.
    EXPECT_EQ(d.AddItem(item), 1);
    item->ReleaseInternal();
    return item;
}

// A description held by the test with one internal reference.
class Description {
public:
    explicit Description(CSqlConnection* connection = nullptr, CErrorContext* context = nullptr)
        : m_description(new CCountedDescription(connection, context)) {
        // This reference keeps the object alive when a test brings the host count back to 0, as
        // the driver's and the host's counts are kept apart.
        m_description->AddRefInternal();
    }
    ~Description() {
        if (m_description) m_description->ReleaseInternal();
    }
    // A copy would release the single reference a second time, so copying is ruled out.
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
    CFileDescription* operator->() const { return m_description; }
    CFileDescription& operator*() const { return *m_description; }
    CFileDescription* get() const { return m_description; }

private:
    CFileDescription* m_description;
};

// The invariants of a description after ComputeLayout: keys numbered by
// their place, offsets and element indexes consecutive in item order, the
// sizes their sums, and every list a subset of the items.
void CheckInvariants(CFileDescription& d) {
    // These are running sums, compared with each item before the item is added to them. Items of
    // 11, 12 and 8 bytes must therefore sit at offsets 0, 11 and 23, and items of 1, 3 and 1
    // elements must start at element indexes 0, 1 and 4.
    int64_t offset = 0, elements = 0, stored = 0;
    for (int32_t i = 0; i < d.GetItemCount(); ++i) {
        CItemDescription* item = d.ItemAt(i);
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(item->GetValueOffsetField(), offset);
        EXPECT_EQ(item->GetFirstElementIndex(), elements);
        offset += item->GetTotalSize();
        elements += item->GetElementCount();
        // A composite key takes room in the record but repeats the values of its components, so it
        // is left out of the stored size.
        if (!item->IsCompositeKey()) stored += item->GetTotalSize();
        // A host reference per list the item is in.
        const int32_t lists = 1 + (item->IsKey() && d.GetKeyCount() > 0 ? 1 : 0) + (item->IsMemo() ? 1 : 0) +
                              (d.GetKeptDefaultKey() == item ? 1 : 0);
        // This is a lower bound, since a caller may hold further references. A unique key kept as
        // the default key needs at least three: one for the items, one for the keys and one for
        // the kept choice.
        EXPECT_GE(item->GetHostCount(), lists);
    }
    EXPECT_EQ(d.GetRecordSize(), offset);
    EXPECT_EQ(d.GetStoredRecordSize(), stored);
    EXPECT_EQ(d.GetElementCount(), elements);
    for (int32_t k = 0; k < d.GetKeyCount(); ++k) {
        // This holds only where the key indexes have no gaps. The test that gives a key the index
        // 9 at place 3 does not call this checker for that reason.
        EXPECT_EQ(d.KeyAt(k)->GetKeyIndex(), k) << "key " << k;
        // A value above 0x0FFF means that a bit beyond the low twelve is set. The ascending flag,
        // 0x0800, does not reach that on its own.
        EXPECT_GT(d.KeyAt(k)->GetFlags(), 0x0FFF);
    }
    for (int32_t m = 0; m < d.GetMemoCount(); ++m) EXPECT_TRUE(d.MemoAt(m)->IsMemo());
}

std::vector<std::u16string> Names(CFileDescription& d) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < d.GetItemCount(); ++i) names.push_back(Text(d.ItemAt(i)->GetName()));
    return names;
}

// A root whose factory makes plain file descriptions, for cloning.
class CTestRoot final : public CDriverModule {
public:
    CSqlTableAccess* NewTableAccess(CTableContext*, CErrorContext*) override { return nullptr; }
    CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) override {
        return new CMySqlConnection(key, description);
    }
    CFileDescription* NewFileDescription(CSqlConnection* connection, CErrorContext* context) override {
        // Null stands for a factory that cannot make the object. The clone test sets this switch
        // and the one for items separately, to stop the cloning before or after the new
        // description exists.
        if (failDescriptions) return nullptr;
        return new CCountedDescription(connection, context);
    }
    CItemDescription* NewItemDescription() override {
        if (failItems) return nullptr;
        return new CCountedItem;
    }
    bool failDescriptions = false;
    bool failItems = false;
};

class FileDescriptionTest : public BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        // The counters are cleared after the base class's SetUp, so each test counts from 0
        // whatever ran before it.
        gItemDeletions = 0;
        gDescriptionDeletions = 0;
    }
};

// A root installed for one test.
class RootScope {
public:
    RootScope() : m_root(new CTestRoot) {
        // The root that was installed is remembered and put back by the destructor, so tests that
        // follow find the global as it was.
        m_previous = gDriverModule;
        gDriverModule = m_root;
        m_root->AddRef();
        m_root->AttachNewErrorContext();
    }
    ~RootScope() {
        // The root is released while it is still the installed one, and only then is the former
        // root put back. A Description declared after a RootScope is destroyed before it, and so
        // still finds this root in place.
        m_root->Release();
        gDriverModule = m_previous;
    }
    CTestRoot* operator->() const { return m_root; }

private:
    CTestRoot* m_root;
    CDriverModule* m_previous;
};

// Checks the order of the interface's functions as the host sees it. Each call goes by slot
// number, and the expected values follow from one small description with a key, a memo and a text
// item.
TEST_F(FileDescriptionTest, HostOperationsAnswerAtTheirSlots) {
    auto* description = new CConnectionDescription;
    description->SetDatabase(u"shop");
    {
        // The connection lives in an inner scope, so it ends before the test gives up its own hold
        // on the connection description it was built from.
        CMySqlConnection connection(u"key", description);
        connection.AddInternalReference();  // the test's own: the object lives on the stack
        Description d(&connection);
        d->SetName(u"orders");
        d->SetSqlName(u"`shop`.`orders`");
        d->SetTexts(u"one", u"two", u"three");
        Add(*d, NewItem(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_ASCENDING));
        Add(*d, NewItem(u"note", ITEM_TEXT_MEMO, 8));
        Add(*d, NewItem(u"name", ITEM_TEXT, 21));
        d->ComputeLayout();

        // The conversion to the interface comes before the one to void, so that the address is
        // that of the interface's table pointer.
        void* o = static_cast<IFileDescription*>(d.get());
        EXPECT_EQ(CallSlot<int32_t>(o, 0), 6);
        EXPECT_EQ(CallSlot<int32_t>(o, 1), 1);
        EXPECT_EQ(CallSlot<int64_t>(o, 2), -1);
        EXPECT_EQ(CallSlot<int64_t>(o, 3), -1);
        // Slot 5 adds a host reference and slot 6 takes it back, answering with the 0 that is
        // left. The description lives on through the internal reference held by d.
        CallSlot<void>(o, 5);
        EXPECT_EQ(d->GetHostCount(), 1);
        EXPECT_EQ(CallSlot<int32_t>(o, 6), 0);
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 7)), u"orders");
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 8)), u"orders");
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 9)), u"");
        // No item here is composite, so both slots answer with the same sum, 33.
        EXPECT_EQ(CallSlot<int32_t>(o, 10), 4 + 8 + 21);
        EXPECT_EQ(CallSlot<int32_t>(o, 11), 4 + 8 + 21);
        EXPECT_EQ(CallSlot<int32_t>(o, 12), 3);
        EXPECT_EQ(CallSlot<int32_t>(o, 13), 1);
        EXPECT_EQ(CallSlot<int32_t>(o, 14), 1);
        EXPECT_EQ(CallSlot<int32_t>(o, 15), 3);

        // Items handed out carry a host reference for the caller.
        CItemDescription* name = d->ItemAt(2);
        // The item already has host references from the lists it is in, so the test compares with
        // the count before the call instead of a fixed number.
        const int32_t before = name->GetHostCount();
        auto* item = CallSlot<IItemDescription*>(o, 16, int32_t(2));
        EXPECT_EQ(item, name);
        EXPECT_EQ(name->GetHostCount(), before + 1);
        item->Release();
        // With three items, 3 is the first index past the end. An index outside the list gives
        // null, and then there is no reference to release.
        EXPECT_EQ(CallSlot<IItemDescription*>(o, 16, int32_t(3)), nullptr);
        EXPECT_EQ(CallSlot<IItemDescription*>(o, 16, int32_t(-1)), nullptr);
        item = CallSlot<IItemDescription*>(o, 17, static_cast<const char16_t*>(u"NAME"));
        EXPECT_EQ(item, name);
        item->Release();
        // This lookup ignores case but not trailing spaces: NAME finds the item and a name with
        // one space after it does not. Slot 41, called further down with 1 as its last argument,
        // does accept trailing spaces.
        EXPECT_EQ(CallSlot<IItemDescription*>(o, 17, static_cast<const char16_t*>(u"name ")), nullptr);
        item = CallSlot<IItemDescription*>(o, 18, int32_t(0));
        EXPECT_EQ(Text(item->GetName()), u"id");
        item->Release();
        EXPECT_EQ(CallSlot<IItemDescription*>(o, 18, int32_t(1)), nullptr);
        item = CallSlot<IItemDescription*>(o, 19, int32_t(0));
        EXPECT_EQ(Text(item->GetName()), u"note");
        item->Release();
        EXPECT_EQ(CallSlot<IItemDescription*>(o, 19, int32_t(1)), nullptr);
        EXPECT_EQ(CallSlot<int32_t>(o, 20), 1);
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 21)), u"`shop`.`orders`");
        // The default key is id, the only key. The caller gets a reference of its own, apart from
        // the one the description holds for its kept choice.
        item = CallSlot<IItemDescription*>(o, 22);
        EXPECT_EQ(Text(item->GetName()), u"id");
        item->Release();
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 23)), u"one");
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 24)), u"two");
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 25)), u"three");
        // The database name is not set on the description itself. It comes through the connection
        // from the connection description set up at the start.
        EXPECT_EQ(Text(CallSlot<const char16_t*>(o, 26)), u"shop");
        EXPECT_EQ(CallSlot<int64_t>(o, 27), 0);
        EXPECT_EQ(CallSlot<int64_t>(o, 28), 0);
        EXPECT_EQ(CallSlot<int32_t>(o, 29), 1);
        // These slots are called without arguments and their results are not looked at. The test
        // asks only that each call returns, and the item count checked at the end shows that the
        // list is unchanged.
        for (int slot = 30; slot < 40; ++slot) CallSlot<void>(o, slot);

        // The driver's own operations follow: 41 finds by name with a
        // reference, 43 numbers a name, 46 to 50 answer for the generic class.
        item = CallSlot<CItemDescription*>(o, 41, static_cast<const char16_t*>(u"name  "), int32_t(1));
        EXPECT_EQ(item, name);
        item->Release();
        CTString numbered;
        CallSlot<void>(o, 43, &numbered, static_cast<const char16_t*>(u"x"), int32_t(12));
        EXPECT_EQ(Text(numbered.GetText()), u"x12");
        EXPECT_EQ(CallSlot<int32_t>(o, 46), 1);
        // A null argument is answered with 0 by both of these slots.
        EXPECT_EQ(CallSlot<int32_t>(o, 47, static_cast<void*>(nullptr)), 0);
        EXPECT_EQ(CallSlot<int32_t>(o, 50, static_cast<void*>(nullptr)), 0);
        EXPECT_EQ(d->GetItemCount(), 3);
    }
    description->Release();
}

TEST_F(FileDescriptionTest, DeletingDestructorAtSlot40) {
    // The object is not put in a Description, whose destructor would release it again after it has
    // been deleted. The flag 1 asks for the memory to be freed as well, and the item's deletion
    // shows that the description gave up the last reference on it.
    CFileDescription* d = new CCountedDescription(nullptr, nullptr);
    Add(*d, NewItem(u"a", ITEM_INT32, 4));
    CallSlot<void>(static_cast<IFileDescription*>(d), 40, uint32_t(1));
    EXPECT_EQ(gDescriptionDeletions, 1);
    EXPECT_EQ(gItemDeletions, 1);
}

TEST_F(FileDescriptionTest, UnnamedAndDuplicateNames) {
    Description d;
    Add(*d, NewItem(nullptr, ITEM_INT32, 4));
    Add(*d, NewItem(u"", ITEM_INT32, 4));
    Add(*d, NewItem(nullptr, ITEM_INT32, 4));
    Add(*d, NewItem(u"amount", ITEM_INT32, 4));
    Add(*d, NewItem(u"AMOUNT", ITEM_INT32, 4));
    Add(*d, NewItem(u"Amount", ITEM_INT32, 4));
    Add(*d, NewItem(u"amount2", ITEM_INT32, 4));
    // A taken name gets the first number from 2 on that makes it free, compared without case.
    // Amount finds both amount and AMOUNT2 taken and becomes Amount3; amount2 collides with
    // AMOUNT2 and becomes amount22. The unnamed items share the base Expr1000, because no layout
    // has counted elements yet.
    EXPECT_EQ(Names(*d), (std::vector<std::u16string>{u"Expr1000", u"Expr10002", u"Expr10003", u"amount",
                                                       u"AMOUNT2", u"Amount3", u"amount22"}));
    // After a layout the element count moves the generated names on.
    d->ComputeLayout();
    Add(*d, NewItem(nullptr, ITEM_INT32, 4));
    // Seven items of one element each have been laid out, so the base is 1000 + 7. That name is
    // still free and gets no further number.
    EXPECT_EQ(Text(d->ItemAt(7)->GetName()), u"Expr1007");
    d->ComputeLayout();
    CheckInvariants(*d);
}

TEST_F(FileDescriptionTest, ColumnAndKeyPlaces) {
    Description d;
    // -1 appends as the next column; 0 with items present goes first and
    // renumbers; another number is kept as it came.
    Add(*d, NewItem(u"a", ITEM_INT32, 4, 0, -1));
    Add(*d, NewItem(u"b", ITEM_INT32, 4, 0, -1));
    // Going first moves a from column 0 to 1 and b from 1 to 2. The 9 of the next item is not
    // brought into line and leaves a gap after column 2.
    Add(*d, NewItem(u"first", ITEM_INT32, 4, 0, 0));
    Add(*d, NewItem(u"late", ITEM_INT32, 4, 0, 9));
    EXPECT_EQ(Names(*d), (std::vector<std::u16string>{u"first", u"a", u"b", u"late"}));
    EXPECT_EQ(d->ItemAt(0)->GetColumnNumber(), 0);
    EXPECT_EQ(d->ItemAt(1)->GetColumnNumber(), 1);
    EXPECT_EQ(d->ItemAt(2)->GetColumnNumber(), 2);
    EXPECT_EQ(d->ItemAt(3)->GetColumnNumber(), 9);

    // Keys by the same rule on their key index.
    const uint16_t dup = ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING;
    Add(*d, NewItem(u"k1", ITEM_INT32, 4, dup, -1, -1));
    Add(*d, NewItem(u"k2", ITEM_INT32, 4, dup, -1, -1));
    // The four keys differ only in the last argument. Index 0 puts k0 in front and moves k1 to 1
    // and k2 to 2; the 9 of k9 stays although its place is 3.
    Add(*d, NewItem(u"k0", ITEM_INT32, 4, dup, -1, 0));
    Add(*d, NewItem(u"k9", ITEM_INT32, 4, dup, -1, 9));
    ASSERT_EQ(d->GetKeyCount(), 4);
    EXPECT_EQ(Text(d->KeyAt(0)->GetName()), u"k0");
    EXPECT_EQ(Text(d->KeyAt(1)->GetName()), u"k1");
    EXPECT_EQ(Text(d->KeyAt(2)->GetName()), u"k2");
    EXPECT_EQ(d->KeyAt(1)->GetKeyIndex(), 1);
    EXPECT_EQ(d->KeyAt(2)->GetKeyIndex(), 2);
    EXPECT_EQ(d->KeyAt(3)->GetKeyIndex(), 9);

    // Flags of 0x0800 alone do not make a key.
    Add(*d, NewItem(u"ascending", ITEM_INT32, 4, ITEM_FLAG_ASCENDING));
    EXPECT_EQ(d->GetKeyCount(), 4);
    Add(*d, NewItem(u"memo", ITEM_TEXT_MEMO, 8));
    Add(*d, NewItem(u"blob", ITEM_BINARY_MEMO, 8));
    Add(*d, NewItem(u"umemo", ITEM_UNICODE_MEMO, 8));
    EXPECT_EQ(d->GetMemoCount(), 3);
}

TEST_F(FileDescriptionTest, LayoutLeavesCompositeKeysOutOfTheStoredSize) {
    Description d;
    Add(*d, NewItem(u"a", ITEM_TEXT, 11));
    CItemDescription* b = NewItem(u"b", ITEM_INT32, 4);
    // Defines the item again, now with 3 elements of 4 bytes, so its total size becomes 12. This
    // happens before the item is added and laid out.
    EXPECT_EQ(b->InitFromDefinition(u"b", u"t", u"b", 3, 4, ITEM_INT32, -1, -1, 0, 0, 0), 1);
    Add(*d, b);
    Add(*d, NewItem(u"m", ITEM_TEXT_MEMO, 8));
    CItemDescription* composite =
        NewItem(u"ab", ITEM_BINARY, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING);
    // Components are looked up by name among the items already added, so a and b must be in the
    // description first.
    EXPECT_EQ(d->AddComponentByName(composite, u"a"), 1);
    EXPECT_EQ(d->AddComponentByName(composite, u"b"), 1);
    // The composite starts at size 0 and grows with its components. The text item of 11 bytes
    // gives 10 and the item of three elements gives 12, so the size is 22.
    EXPECT_EQ(composite->GetElementSize(), 10 + 12);
    Add(*d, composite);
    d->ComputeLayout();
    // The record comes to 53 bytes with the composite's 22, the stored part to 31 without them.
    EXPECT_EQ(d->GetRecordSize(), 11 + 12 + 8 + 22);
    EXPECT_EQ(d->GetStoredRecordSize(), 11 + 12 + 8);
    EXPECT_EQ(d->GetElementCount(), 1 + 3 + 1 + 1);
    EXPECT_EQ(d->ItemAt(2)->GetFirstElementIndex(), 4);
    CheckInvariants(*d);
    // Recomputing changes nothing.
    d->ComputeLayout();
    CheckInvariants(*d);
}

struct stKeyDef {
    const char16_t* name;
    int32_t type;
    uint16_t flags;  // 0: not a key
    bool notNull;
};

TEST_F(FileDescriptionTest, DefaultKeyChoice) {
    const uint16_t asc = ITEM_FLAG_ASCENDING;
    const uint16_t dup = ITEM_FLAG_DUPLICATE_KEY | asc;
    const uint16_t uni = ITEM_FLAG_UNIQUE_KEY | asc;
    const uint16_t pri = ITEM_FLAG_PRIMARY_KEY | asc;
    // Together the cases fix the order of preference: a primary key wherever it stands, a unique
    // key that is not null, a unique key that may be null, a duplicate key, the first item that is
    // no memo, then the first item. Equal candidates are settled by order, the earlier one
    // staying. In the case of d and u, being not null does not lift a duplicate key above a unique
    // one.
    const struct {
        const char* what;
        std::vector<stKeyDef> items;
        const char16_t* expected;
    } cases[] = {
        {"only a non-unique key", {{u"a", ITEM_INT32, 0, false}, {u"d", ITEM_INT32, dup, false}}, u"d"},
        {"unique nullable, then unique not null",
         {{u"u1", ITEM_INT32, uni, false}, {u"u2", ITEM_INT32, uni, true}},
         u"u2"},
        {"unique not null stays against a later one",
         {{u"u1", ITEM_INT32, uni, true}, {u"u2", ITEM_INT32, uni, true}},
         u"u1"},
        {"unique nullable before a duplicate key", {{u"d", ITEM_INT32, dup, true}, {u"u", ITEM_INT32, uni, false}},
         u"u"},
        {"primary key anywhere",
         {{u"u", ITEM_INT32, uni, true}, {u"d", ITEM_INT32, dup, true}, {u"p", ITEM_INT32, pri, false}},
         u"p"},
        {"no keys, memo first",
         {{u"m", ITEM_TEXT_MEMO, 0, false}, {u"b", ITEM_BINARY_MEMO, 0, false}, {u"x", ITEM_INT32, 0, false}},
         u"x"},
        {"memo items only", {{u"m", ITEM_TEXT_MEMO, 0, false}, {u"b", ITEM_BINARY_MEMO, 0, false}}, u"m"},
        {"no items", {}, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Description d;
        for (const stKeyDef& def : k.items) {
            CItemDescription* item = NewItem(def.name, def.type, def.type == ITEM_INT32 ? 4 : 8, def.flags);
            if (def.notNull) item->SetNotNull();
            Add(*d, item);
        }
        // A key that is found comes with a host reference, which is released below; in the case
        // without items there is nothing to give back.
        IItemDescription* key = d->GetDefaultKey();
        if (!k.expected) {
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(Text(key->GetName()), k.expected);
        key->Release();
    }
}

TEST_F(FileDescriptionTest, DefaultKeyIsKeptAndCountsItsReferences) {
    Description d;
    Add(*d, NewItem(u"d", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY));
    CItemDescription* first = d->ItemAt(0);
    // Taken before the first call for the default key, so it counts only the references of the
    // item and key lists.
    const int32_t lists = first->GetHostCount();
    IItemDescription* key = d->GetDefaultKey();
    EXPECT_EQ(first->GetHostCount(), lists + 2);  // the kept one and the caller's
    key->Release();
    // A primary key added later does not replace the choice made.
    Add(*d, NewItem(u"p", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY));
    key = d->GetDefaultKey();
    EXPECT_EQ(key, first);
    key->Release();
    // The caller's references are back, so only the one for the kept choice is left above the
    // lists. Setting another default key gives that one back too.
    EXPECT_EQ(first->GetHostCount(), lists + 1);
    d->SetDefaultKey(d->ItemAt(1));
    EXPECT_EQ(first->GetHostCount(), lists);
    EXPECT_EQ(d->GetKeptDefaultKey(), d->ItemAt(1));
}

TEST_F(FileDescriptionTest, CheckItemsExistAgainstTheHostDescription) {
    Description d;
    d->SetName(u"orders");
    Add(*d, NewItem(u"id", ITEM_INT32, 4));
    Add(*d, NewItem(u"Name", ITEM_TEXT, 21));

    auto hostItem = [](const char16_t* name, uint16_t flags) {
        stHostItemDefinition def;
        def.name = name;
        def.flags = flags;
        return new CHostItem(def);
    };
    // The host descriptions below receive plain pointers, so these owners are declared outside
    // both scopes and outlive them.
    std::unique_ptr<CHostItem> id(hostItem(u"ID", 0)), name(hostItem(u"name   ", 0)),
        composite(hostItem(u"id_name", ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY)), missing(hostItem(u"price", 0));

    {
        CHostFileDescription host(u"orders");
        host.AddItem(id.get());
        host.AddItem(name.get());
        host.AddItem(composite.get());
        // The host's names match although they differ in case and trailing spaces. The composite
        // id_name has no counterpart in d and still does not fail the check.
        EXPECT_EQ(d->CheckItemsExist(&host), 1);
        EXPECT_EQ(host.ItemReferencesOut(), 0);
    }
    {
        CErrorContext* context = new CErrorContext;
        context->AddRef();
        Description checked(nullptr, context);
        checked->SetName(u"orders");
        Add(*checked, NewItem(u"id", ITEM_INT32, 4));
        CHostFileDescription host(u"orders");
        host.AddItem(id.get());
        // The missing item stands between two that exist, so the check ends in the middle of the
        // list. The reference count must be 0 on that path too.
        host.AddItem(missing.get());
        host.AddItem(name.get());
        EXPECT_EQ(checked->CheckItemsExist(&host), 0);
        EXPECT_EQ(host.ItemReferencesOut(), 0);
        EXPECT_EQ(context->GetErrorId(), 20u);
        EXPECT_EQ(context->GetReportLevel(), kReportError);
        EXPECT_EQ(Text(context->GetTableName()), u"orders");
        const std::u16string text = Text(context->GetErrorText());
        EXPECT_NE(text.find(u"price"), std::u16string::npos) << std::string(text.begin(), text.end());
        EXPECT_NE(text.find(u"orders"), std::u16string::npos);
        // This gives up only the test's reference. The description still holds its own, so the
        // context lives until that description is destroyed at the end of the scope.
        context->Release();
    }
}

TEST_F(FileDescriptionTest, ItemsByNameAndKeyFlags) {
    CErrorContext* context = new CErrorContext;
    context->AddRef();
    {
        Description d(nullptr, context);
        d->SetSqlName(u"`t`");
        Add(*d, NewItem(u"p", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_ASCENDING, -1, -1));
        Add(*d, NewItem(u"a", ITEM_INT32, 4));
        Add(*d, NewItem(u"b", ITEM_INT32, 4));
        ASSERT_EQ(d->GetKeyCount(), 1);

        // A primary key keeps its flags; a plain item joins the keys with the
        // next index; an item that has an index keeps it and takes the flags.
        EXPECT_EQ(d->SetKeyFlagsByName(u"P", ITEM_FLAG_DUPLICATE_KEY), 1);
        EXPECT_TRUE(d->ItemAt(0)->IsPrimaryKey());
        EXPECT_EQ(d->SetKeyFlagsByName(u"a", ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING), 1);
        EXPECT_EQ(d->GetKeyCount(), 2);
        EXPECT_EQ(d->ItemAt(1)->GetKeyIndex(), 1);
        // The item is a key by now, so the second call changes its flags without entering it in
        // the key list again: the count stays 2 and the index 1.
        EXPECT_EQ(d->SetKeyFlagsByName(u"a", ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING), 1);
        EXPECT_EQ(d->GetKeyCount(), 2);
        EXPECT_EQ(d->ItemAt(1)->GetKeyIndex(), 1);
        EXPECT_TRUE(d->ItemAt(1)->IsDuplicateKey());
        EXPECT_FALSE(context->HasReport());
        d->ComputeLayout();
        CheckInvariants(*d);

        // Missing names: error 26 with the SQL name and the item's name.
        EXPECT_EQ(d->SetKeyFlagsByName(u"zz", ITEM_FLAG_UNIQUE_KEY), 0);
        EXPECT_EQ(context->GetErrorId(), 26u);
        EXPECT_EQ(Text(context->GetTableName()), u"`t`");
        EXPECT_EQ(Text(context->GetItemName()), u"zz");
        // Without clearing, the report left here would satisfy the next check, which expects the
        // same error number.
        context->Clear();
        CItemDescription* composite = NewItem(u"ab", ITEM_BINARY, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY);
        EXPECT_EQ(d->AddComponentByName(composite, u"nope"), 0);
        EXPECT_EQ(context->GetErrorId(), 26u);
        EXPECT_EQ(composite->GetComponentCount(), 0);
        // This composite was never added to the description, so the reference from NewItem is
        // still the test's to release.
        composite->ReleaseInternal();
        context->Clear();
        EXPECT_EQ(d->RequireItem(u"b"), d->ItemAt(2));
        EXPECT_FALSE(context->HasReport());
        // Looking for a missing name in this way gives null and reports nothing, unlike the two
        // calls above that need the item and report error 26.
        EXPECT_EQ(d->FindItem(u"none", kFindExact), nullptr);
        EXPECT_FALSE(context->HasReport());
    }
    context->Release();
}

TEST_F(FileDescriptionTest, CloneIsADeepCopyFromTheRootsFactory) {
    RootScope root;
    Description d;
    d->SetName(u"orders");
    d->SetSqlName(u"`orders`");
    d->SetTexts(u"x", u"y", u"z");
    Add(*d, NewItem(u"id", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING));
    Add(*d, NewItem(u"name", ITEM_TEXT, 21));
    Add(*d, NewItem(u"note", ITEM_TEXT_MEMO, 8));
    CItemDescription* composite =
        NewItem(u"id_name", ITEM_BINARY, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING);
    ASSERT_EQ(d->AddComponentByName(composite, u"id"), 1);
    ASSERT_EQ(d->AddComponentByName(composite, u"name"), 1);
    Add(*d, composite);
    d->ComputeLayout();
    d->SetSourceKind(kSourceServerTable);

    CFileDescription* copy = d->Clone(0);
    ASSERT_NE(copy, nullptr);
    // The copy arrives with one internal reference, which belongs to the caller and is released
    // below.
    EXPECT_EQ(copy->GetInternalCount(), 1);
    EXPECT_EQ(Text(copy->GetName()), u"orders");
    EXPECT_EQ(Text(copy->GetSqlName()), u"`orders`");
    EXPECT_EQ(Text(copy->GetText3()), u"z");
    EXPECT_EQ(Names(*copy), Names(*d));
    EXPECT_EQ(copy->GetRecordSize(), d->GetRecordSize());
    EXPECT_EQ(copy->GetStoredRecordSize(), d->GetStoredRecordSize());
    EXPECT_EQ(copy->GetKeyCount(), 2);
    EXPECT_EQ(copy->GetMemoCount(), 1);
    // The source kind is not carried over: the original was marked as a server table just before
    // the cloning.
    EXPECT_EQ(copy->GetSourceKind(), kSourceNone);
    for (int32_t i = 0; i < d->GetItemCount(); ++i) EXPECT_NE(copy->ItemAt(i), d->ItemAt(i));
    // The components are the copy's own items.
    CItemDescription* copiedComposite = copy->LookupItem(u"id_name", kFindExact);
    ASSERT_NE(copiedComposite, nullptr);
    ASSERT_EQ(copiedComposite->GetComponentCount(), 2);
    EXPECT_EQ(copiedComposite->ComponentAt(0), copy->ItemAt(0));
    EXPECT_EQ(copiedComposite->GetElementSize(), composite->GetElementSize());
    // The default key is chosen on the original and found by name in the copy.
    EXPECT_EQ(d->GetKeptDefaultKey(), composite);
    EXPECT_EQ(copy->GetKeptDefaultKey(), copiedComposite);
    CheckInvariants(*copy);
    copy->ReleaseInternal();
    // The counts are those of the copy alone, one description and its four items. The original and
    // its items are still held by d.
    EXPECT_EQ(gDescriptionDeletions, 1);
    EXPECT_EQ(gItemDeletions, 4);

    // A factory that fails gives no copy; neither does an item that cannot
    // be made, and then the partial copy goes away.
    root->failDescriptions = true;
    EXPECT_EQ(d->Clone(0), nullptr);
    root->failDescriptions = false;
    root->failItems = true;
    EXPECT_EQ(d->Clone(0), nullptr);
    // The first failure made no description, so it adds nothing to the count. The second had a new
    // description in hand when its first item failed, and destroying that one brings the count
    // from 1 to 2.
    EXPECT_EQ(gDescriptionDeletions, 2);
}

TEST_F(FileDescriptionTest, CloneWithoutRootIsNull) {
    CDriverModule* previous = gDriverModule;
    gDriverModule = nullptr;
    Description d;
    Add(*d, NewItem(u"a", ITEM_INT32, 4));
    EXPECT_EQ(d->Clone(0), nullptr);
    // The global is put back by hand. The checks above do not leave the function when they fail,
    // so this line is still reached.
    gDriverModule = previous;
}

TEST_F(FileDescriptionTest, DestructionGivesEveryReferenceBack) {
    auto* description = new CConnectionDescription;
    {
        CMySqlConnection connection(u"key", description);
        connection.AddInternalReference();  // the test's own, so the object outlives the description
        CErrorContext* context = new CErrorContext;
        context->AddRef();
        {
            Description d(&connection, context);
            // Both counts are 2: the test's reference and the one the description took when it was
            // built.
            EXPECT_EQ(connection.GetInternalCount(), 2);
            EXPECT_EQ(context->GetRefCount(), 2);
            Add(*d, NewItem(u"k", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY));
            Add(*d, NewItem(u"m", ITEM_TEXT_MEMO, 8));
            // Asking for the default key makes the description keep one more reference on that
            // item, so its destruction has this one to give back as well as those of its lists.
            IItemDescription* key = d->GetDefaultKey();
            key->Release();
            // The host's references count apart from the driver's.
            d->AddRef();
            // A host count of 0 does not end the object while an internal reference remains.
            EXPECT_EQ(d->Release(), 0);
            EXPECT_EQ(d->Release(), 0);  // a stray release changes nothing
            EXPECT_EQ(gDescriptionDeletions, 0);
        }
        EXPECT_EQ(gDescriptionDeletions, 1);
        EXPECT_EQ(gItemDeletions, 2);
        EXPECT_EQ(connection.GetInternalCount(), 1);
        EXPECT_EQ(context->GetRefCount(), 1);
        context->Release();
    }
    description->Release();
}

TEST_F(FileDescriptionTest, ConcurrentHostAndDriverReleasesDestroyOnce) {
    constexpr int kRounds = 200;
    constexpr int kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        CFileDescription* d = new CCountedDescription(nullptr, nullptr);
        // The object starts without references, so the threads' eight releases are exactly those
        // added here. They are added before a thread starts; otherwise an early thread could bring
        // both counts to 0 while others still have to release.
        for (int i = 0; i < kThreads; ++i) {
            d->AddRef();
            d->AddRefInternal();
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([d, i] {
                // Odd threads release the host's reference first and even ones the driver's, so
                // the last release of a round can be of either kind.
                if (i % 2) {
                    d->Release();
                    d->ReleaseInternal();
                } else {
                    d->ReleaseInternal();
                    d->Release();
                }
            });
        // The threads are joined within the round, so the deletions are complete before the
        // counter is read at the end.
        for (std::thread& t : threads) t.join();
    }
    // One deletion for each round gives 200. A second deletion of the same object would raise the
    // count, and a lost one would lower it.
    EXPECT_EQ(gDescriptionDeletions, kRounds);
}

}  // namespace
