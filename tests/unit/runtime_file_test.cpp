// Runtime files and runtime items bound to the stand-in runtime: items built
// from a file description over the current record's slots, values and
// presence in the current and saved records, modification tests, composite
// keys, emptiness and equality, memo values with modified tracking and source
// files, the choice of identifying items, name lookups and qualified names,
// the record dump, layout rebuilds and items that outlive their file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/HostLocale.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "host/XError.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/MemoList.h"
#include "records/Record.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/TempDir.h"

namespace {

using tk::test::Runtime;

// Widens byte by byte, so the result is right for ASCII text, which is what the generated item
// names are. UTF-8 sequences would not be decoded: a two-byte character would become two separate
// units.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Takes zero-terminated text, so a value with zero bytes inside cannot be built this way; the
// binary tests use SetData with a length, or a file, instead.
CHostValue Ansi(const char* text) {
    CHostValue v;
    v.SetType(HOSTTYPE_ANSI_STRING);
    v.SetFromAnsiZ(text);
    return v;
}

CHostValue Int32(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}

// A NULL still carries a type here. The tests pass NULLs of the column's own type, so that what is
// tested is the handling of NULL and not a conversion between types.
CHostValue Null(uint32_t type) {
    CHostValue v;
    MakeNullValue(v, type);
    return v;
}

// The length is taken without the terminator and the string is built from pointer and length, so
// zero bytes inside a value survive the comparison. A value that gives no address or size comes
// back as an empty string, so an empty result does not tell an empty value from one that could not
// be read.
std::string BytesOf(const CHostValue& v) {
    const void* p = nullptr;
    int64_t n = 0;
    if (v.GetDataAddress(&p) != 0 || v.GetDataSizeNoTerminator(&n) != 0 || !p) return {};
    return std::string(static_cast<const char*>(p), size_t(n));
}

// Brings host text into a form gtest can compare and print. A unit outside ASCII becomes one
// question mark, so a character stored as a surrogate pair shows as two.
std::string Text(const CTString& t) {
    std::string out;
    for (const char16_t* p = t.GetText(); *p; ++p) out += *p < 128 ? char(*p) : '?';
    return out;
}

using TestFile = tk::test::CTestFileItems;
using TestOwner = tk::test::CTestRuntimeFileOwner;

// Holds one reference on the error context, the connection and the runtime file of the running
// test. A test that builds a second file releases the first one itself, because Build overwrites
// mRuntime without releasing what it pointed to.
class RuntimeFileTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        ASSERT_TRUE(tk::test::InProcessCalculationsReady());
        // The baseline is taken after the readiness checks and before the context and the
        // connection exist. Strings the checks leave alive belong to the baseline, while strings
        // held by the objects made below must be gone again by the end of TearDown.
        mStrings = Runtime().liveStrings();
        mContext = new CErrorContext;
        mContext->AddRef();
        auto* description = new standin::CConnectionDescription;
        mConnection = new CMySqlConnection(u"test-key", description);
        mConnection->AddInternalReference();
        // The test gives up its own reference as soon as the connection has been built on the
        // description, so there is nothing left to release for it in TearDown.
        description->Release();
    }
    void TearDown() override {
        // The runtime file goes first because its items refer to the descriptions in mFile and to
        // the connection and context. Tests that release the file themselves set mRuntime to null,
        // and this call is then made with null.
        ReleaseSharedObject(mRuntime);
        mRuntime = nullptr;
        mFile.reset();
        ReleaseSharedObject(mConnection);
        mContext->Release();
        // Meaningful only after the four releases above. The test body's local values are gone by
        // now too, so a higher count points to a reference somebody kept.
        EXPECT_EQ(Runtime().liveStrings(), mStrings) << "host strings leaked";
    }

    // Created on first use, so a test can describe its items without setup. Putting a new TestFile
    // into mFile starts an empty description for a second build within the same test.
    TestFile& File() {
        if (!mFile) mFile = std::make_unique<TestFile>();
        return *mFile;
    }
    // Takes the reference before building, so the object is counted from the start and TearDown
    // can release it even when the build fails. The check does not stop the test: a failed build
    // is reported with the context's error text and the pointer is returned all the same.
    CRuntimeFile* Build(IRuntimeFileOwner* owner = nullptr) {
        mRuntime = new CRuntimeFile(mContext, owner);
        mRuntime->AddInternalReference();
        EXPECT_EQ(mRuntime->BuildFromDefinition(&File(), nullptr, mConnection), 1) << Text(CTString(mContext->GetErrorText()));
        return mRuntime;
    }
    CRuntimeItem* Item(const char16_t* name) { return mRuntime->FindItemByName(name); }
    // Keeps the order of the identifying list. Comparing with a vector of names therefore checks
    // the order of the items as well as which ones were chosen.
    std::vector<std::string> IdentifyingNames() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < mRuntime->GetIdentifyingItemCount(); ++i)
            names.push_back(Text(CTString(mRuntime->GetIdentifyingItem(i)->GetName())));
        return names;
    }

    // Live host strings counted in SetUp, compared with the count at the end of TearDown.
    int64_t mStrings = 0;
    CErrorContext* mContext = nullptr;
    CMySqlConnection* mConnection = nullptr;
    std::unique_ptr<TestFile> mFile;
    // Counted by the fixture; null before the first build and after a test has released the file
    // itself.
    CRuntimeFile* mRuntime = nullptr;
};

// ---- Building and binding.

TEST_F(RuntimeFileTest, BuildsItemsOverTheCurrentRecordsSlots) {
    File().Add(u"Name", ITEM_TEXT, 11);
    File().Add(u"Count", ITEM_INT32, 4);
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    // The numbers are positions of items added before, here Name and Count, and the last argument
    // says the key cannot be NULL. The key becomes an item of its own, which is why four items are
    // expected from three columns.
    File().AddComposite(u"NameCount", ITEM_FLAG_UNIQUE_KEY, {0, 1}, true);
    TestOwner owner;
    CRuntimeFile* file = Build(&owner);

    ASSERT_EQ(file->GetItemCount(), 4);
    EXPECT_EQ(file->GetMemoItems().GetCount(), 1);
    EXPECT_EQ(file->GetCompositeKeys().GetCount(), 1);
    EXPECT_EQ(owner.identifiersMade, 1);
    CRowBuffer* row = file->GetCurrentRowBuffer();
    ASSERT_NE(row, nullptr);
    // Current record, saved record and layout are three separate buffers of one shape. If two of
    // them shared memory, changing the current values would change the record they are compared
    // with.
    EXPECT_NE(row, file->GetSavedRecord()->GetValues());
    EXPECT_NE(row, file->GetLayout());
    EXPECT_TRUE(row->HasSameLayout(*file->GetSavedRecord()->GetValues()));
    // One byte of presence bits followed by the slots: 1 + 11 + 4 + 8 = 24. The composite key adds
    // no slot, and four items fit into one bitmap byte.
    EXPECT_EQ(row->GetTotalSize(), 1u + 11 + 4 + 8);

    // Plain items write their values straight into their slots.
    CRuntimeItem* name = file->GetItem(0);
    CRuntimeItem* count = file->GetItem(1);
    EXPECT_EQ(name->GetItemValue()->GetMode(), VALUE_MODE_CALLER_BUFFER);
    EXPECT_EQ(name->GetColumnAddress(), row->GetValues());
    // Slots lie back to back without padding, so Count starts right after the 11 bytes of Name. At
    // an odd offset like this an integer may not be aligned, which is why the value is read back
    // with memcpy and not through an int pointer.
    EXPECT_EQ(count->GetColumnAddress(), row->GetValues() + 11);
    ASSERT_EQ(count->SetValue(Int32(0x01020304), 0), 1);
    int32_t stored = 0;
    std::memcpy(&stored, row->GetValues() + 11, 4);
    EXPECT_EQ(stored, 0x01020304);
    // Presence bits run from the highest bit down: item 0 is 0x80 and item 1, Count, is 0x40.
    // Setting the value must also have set this bit.
    EXPECT_EQ(row->GetBitmap()[0] & 0x40, 0x40);

    // The memo keeps its value in the current record's memo list, by reference.
    CRuntimeItem* notes = file->GetItem(2);
    // The memo index counts memos alone. Notes is the third item but the first memo, so its index
    // is 0 and not 2.
    EXPECT_EQ(notes->GetMemoIndex(), 0);
    EXPECT_EQ(notes->GetItemValue()->GetMode(), VALUE_MODE_HOST_VALUE);
    EXPECT_EQ(file->GetCurrentRecord()->GetMemoList()->GetAt(0), notes->GetItemValue());
    // The composite key has no value of its own but its components.
    CRuntimeItem* key = file->GetItem(3);
    EXPECT_EQ(key->GetItemValue(), nullptr);
    ASSERT_EQ(key->GetComponentCount(), 2);
    EXPECT_EQ(key->GetComponent(0), name);
    EXPECT_EQ(key->GetComponent(1), count);
}

TEST_F(RuntimeFileTest, NamesAreQuotedThroughTheConnection) {
    CItemDescription* d = File().Add(u"Or`der", ITEM_INT32, 4);
    d->SetSqlNames(u"sales.orders", u"order id");
    File().Add(u"Plain", ITEM_INT32, 4);
    CRuntimeFile* file = Build();
    CRuntimeItem* item = file->GetItem(0);
    // The backtick inside the name is doubled, so that it does not end the quoted name early.
    EXPECT_EQ(Text(item->GetQuotedName()), "`Or``der`");
    EXPECT_EQ(Text(item->GetQuotedSqlColumnName()), "`order id`");
    // A table item is named by its column alone; the item-name form is the
    // quoted item name, and asking for one form never changes the other.
    EXPECT_EQ(Text(item->GetQualifiedName(true)), "`Or``der`");
    // The table part, sales.orders, is left out because this file is not a query. Plain below has
    // no SQL names, and its column name falls back to the item name.
    EXPECT_EQ(Text(item->GetQualifiedName(false)), "`order id`");
    EXPECT_EQ(Text(item->GetQualifiedName(true)), "`Or``der`");
    EXPECT_EQ(Text(file->GetItem(1)->GetQualifiedName(false)), "`Plain`");
}

TEST_F(RuntimeFileTest, QueryItemsAreQualifiedByTheirTable) {
    CItemDescription* a = File().Add(u"A", ITEM_INT32, 4);
    a->SetSqlNames(u"shop.orders", u"id");
    CItemDescription* b = File().Add(u"B", ITEM_INT32, 4);
    b->SetSqlNames(u"", u"total");
    File().Add(u"C", ITEM_INT32, 4);
    TestOwner owner;
    // This switch makes the file a query, and the non-item-name form of GetQualifiedName then
    // carries the table, as a query may draw on several tables.
    owner.query = true;
    CRuntimeFile* file = Build(&owner);
    // The table name is split at its dot and the parts are quoted separately. Quoted as one piece,
    // `shop.orders` would name a single table with a dot in its name. With an empty table name, as
    // for B, the column stands alone.
    EXPECT_EQ(Text(file->GetItem(0)->GetQualifiedName(false)), "`shop`.`orders`.`id`");
    EXPECT_EQ(Text(file->GetItem(1)->GetQualifiedName(false)), "`total`");
    // A source table set by the owner wins and replaces what was kept.
    file->GetItem(1)->SetSourceTable(u"o", u"`o`");
    EXPECT_EQ(Text(file->GetItem(1)->GetQualifiedName(false)), "`o`.`total`");
    EXPECT_EQ(Text(file->GetItem(1)->GetSourceTable()), "o");

    // Query items are found by their SQL names when both sides have them,
    // else by name, without regard to case.
    CItemDescription* probe = new CItemDescription;
    probe->AddRefInternal();
    // The probe's item name matches nothing in the file, so the hit on item 0 can come only from
    // the SQL names, which differ from those of A in case.
    probe->InitFromDefinition(u"zzz", u"SHOP.ORDERS", u"ID", 1, 4, ITEM_INT32, 7, -1, 0, 0, 0);
    EXPECT_EQ(file->FindItemForDescription(probe), file->GetItem(0));
    // Emptying the SQL names forces the lookup by item name. Item C has no SQL names either, and
    // "c" finds it in spite of the case.
    probe->SetSqlNames(u"", u"");
    probe->SetName(u"c");
    EXPECT_EQ(file->FindItemForDescription(probe), file->GetItem(2));
    probe->SetName(u"none");
    EXPECT_EQ(file->FindItemForDescription(probe), nullptr);
    probe->ReleaseInternal();
}

TEST_F(RuntimeFileTest, FindsItemsByNameAndTableItemsByColumnNumber) {
    File().Add(u"first", ITEM_INT32, 4);
    File().Add(u"second", ITEM_INT32, 4);
    CRuntimeFile* file = Build();
    EXPECT_EQ(file->FindItemByName(u"SECOND"), file->GetItem(1));
    EXPECT_EQ(file->FindItemByName(u"third"), nullptr);
    EXPECT_EQ(file->FindItemForDescription(File().Item(1)), file->GetItem(1));
    // Index 2 is one past the end and -1 is before the start. Both give null, as does an
    // identifying position beyond the list, so callers can test the result instead of checking the
    // range first.
    EXPECT_EQ(file->GetItem(2), nullptr);
    EXPECT_EQ(file->GetItem(-1), nullptr);
    EXPECT_EQ(file->GetIdentifyingItem(5), nullptr);
}

TEST_F(RuntimeFileTest, AFileDescriptionWithoutItemsIsRefused) {
    // Made by hand because Build expects success. Storing the pointer in mRuntime leaves the
    // release to TearDown.
    CRuntimeFile* file = new CRuntimeFile(mContext, nullptr);
    file->AddInternalReference();
    mRuntime = file;
    EXPECT_EQ(file->BuildFromDefinition(&File(), nullptr, mConnection), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportError);
    EXPECT_EQ(mContext->GetErrorId(), 1u);
    EXPECT_EQ(std::u16string(mContext->GetTableName()), u"Customers");
    // A refused build leaves no current record behind, so code that goes on after a failure must
    // be ready for null here.
    EXPECT_EQ(file->GetCurrentRecord(), nullptr);
    // Without an error context the error is built and dropped.
    CRuntimeFile* silent = new CRuntimeFile(nullptr, nullptr);
    silent->AddInternalReference();
    EXPECT_EQ(silent->BuildFromDefinition(nullptr, nullptr, nullptr), 0);
    ReleaseSharedObject(silent);
}

TEST_F(RuntimeFileTest, ServerColumnsAreLookedUpByName) {
    File().Add(u"Id", ITEM_INT32, 4);
    File().Add(u"Stamp", ITEM_DATETIME, 8);
    TestFile server;
    // Written "ID" on the server and "Id" in the file, so the match has to ignore case. The last
    // argument marks the server column as one that cannot be NULL.
    server.Add(u"ID", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    mRuntime = new CRuntimeFile(mContext, nullptr);
    mRuntime->AddInternalReference();
    ASSERT_EQ(mRuntime->BuildFromDefinition(&File(), &server, mConnection), 1);
    CRuntimeItem* id = mRuntime->GetItem(0);
    EXPECT_EQ(id->GetServerDescription(), server.Item(0));
    // The two questions are kept apart: the server column numbers itself, while the item's own
    // description is a plain integer. Key flags and nullability, on the other hand, reflect the
    // server column here, since the local description has neither a key flag nor a NOT NULL mark.
    EXPECT_TRUE(id->IsServerAutoIdentifier());
    EXPECT_FALSE(id->IsAutoIdentifier());
    EXPECT_TRUE(id->IsUniqueKey());
    EXPECT_TRUE(id->IsIdentifyingKey());
    EXPECT_FALSE(id->IsNullable());
    EXPECT_EQ(id->GetItemValue()->GetSecondaryDescription(), server.Item(0));
    // No server column is called Stamp at this point, so the item has its own description alone
    // and accepts NULL.
    EXPECT_EQ(mRuntime->GetItem(1)->GetServerDescription(), nullptr);
    EXPECT_TRUE(mRuntime->GetItem(1)->IsNullable());
    // A server description given later reaches the item value too.
    CItemDescription* later = server.Add(u"Stamp", ITEM_DATETIME, 8, 0, true);
    mRuntime->GetItem(1)->SetServerDescription(later);
    EXPECT_EQ(mRuntime->GetItem(1)->GetItemValue()->GetSecondaryDescription(), later);
    EXPECT_FALSE(mRuntime->GetItem(1)->IsNullable());
    // The item (and its value) hold the server description until they go.
    EXPECT_GT(server.Item(0)->GetHostCount(), 0);
    // Released inside the test, not in TearDown, because server is a local object that is
    // destroyed when the body returns. It also lets the count be checked once the items are gone.
    ReleaseSharedObject(mRuntime);
    mRuntime = nullptr;
    EXPECT_EQ(server.Item(0)->GetHostCount(), 0);
}

// ---- Values, presence and modification.

TEST_F(RuntimeFileTest, ReadingAbsentItemsGivesNullOfTheItemsType) {
    File().Add(u"Name", ITEM_TEXT, 11);
    File().Add(u"Count", ITEM_INT32, 4);
    File().Add(u"Stamp", ITEM_DATETIME, 8);
    CRuntimeFile* file = Build();
    const uint32_t types[] = {HOSTTYPE_ANSI_STRING, HOSTTYPE_INT32, HOSTTYPE_DATETIME};
    for (int32_t i = 0; i < 3; ++i) {
        CHostValue out;
        // Reading an absent item succeeds: the return value is 1 and the result is a NULL typed
        // like the column. A return of 0 is kept for real failures, so callers have to look at
        // both the return value and IsNull.
        ASSERT_EQ(file->GetItem(i)->GetValue(out, 0), 1);
        EXPECT_TRUE(out.IsNull());
        EXPECT_EQ(out.GetTypeCode(), types[i]);
        EXPECT_TRUE(file->GetItem(i)->GetItemValue()->IsNull());
    }
    ASSERT_EQ(file->GetItem(0)->SetValue(Ansi("abc"), 0), 1);
    CHostValue out;
    ASSERT_EQ(file->GetItem(0)->GetValue(out, 0), 1);
    EXPECT_FALSE(out.IsNull());
    EXPECT_EQ(BytesOf(out), "abc");
    EXPECT_FALSE(file->GetItem(0)->GetItemValue()->IsNull());
    // Storing NULL clears the presence bit and the item value's flag.
    ASSERT_EQ(file->GetItem(0)->StoreNull(), 1);
    EXPECT_FALSE(file->GetItem(0)->IsPresent(0));
    EXPECT_TRUE(file->GetItem(0)->GetItemValue()->IsNull());
}

TEST_F(RuntimeFileTest, AValueTheColumnCannotTakeIsReportedAndChangesNothing) {
    File().Add(u"Count", ITEM_INT32, 4);
    CRuntimeFile* file = Build();
    CRuntimeItem* count = file->GetItem(0);
    ASSERT_EQ(count->SetValue(Int32(12), 0), 1);
    EXPECT_EQ(count->SetValue(Ansi("twelve"), 0), 0);
    EXPECT_EQ(mContext->GetErrorId(), 53u);
    EXPECT_NE(Text(CTString(mContext->GetErrorText())).find("twelve"), std::string::npos);
    CHostValue out;
    ASSERT_EQ(count->GetValue(out, 0), 1);
    // 12 is 0x0c in the lowest byte, followed by three zero bytes. The explicit length of 4 keeps
    // those zeros in the expected string. The earlier value is still in place, so the failed
    // conversion did not write into the slot.
    EXPECT_EQ(BytesOf(out), std::string("\x0c\0\0\0", 4));
    EXPECT_FALSE(count->GetItemValue()->IsNull());
}

TEST_F(RuntimeFileTest, AssigningAPlainItemSetsItsPresence) {
    File().Add(u"Count", ITEM_INT32, 4);
    CRuntimeFile* file = Build();
    CRuntimeItem* count = file->GetItem(0);
    ASSERT_FALSE(count->IsPresent(0));
    // AssignValue also maintains presence: a value sets the bit and a NULL clears it. The checks
    // below follow the same item through both, with 42 read back as '*', which is byte 0x2A, and
    // three zero bytes.
    ASSERT_EQ(count->AssignValue(Int32(42)), 1);
    EXPECT_TRUE(count->IsPresent(0));
    EXPECT_TRUE(count->HasValue());
    CHostValue out;
    ASSERT_EQ(count->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), std::string("*\0\0\0", 4));
    ASSERT_EQ(count->AssignValue(Null(HOSTTYPE_INT32)), 1);
    EXPECT_FALSE(count->IsPresent(0));
    ASSERT_EQ(count->GetValue(out, 0), 1);
    EXPECT_TRUE(out.IsNull());
}

TEST_F(RuntimeFileTest, ModificationIsMeasuredAgainstTheRecordAsRead) {
    File().Add(u"Name", ITEM_TEXT, 11);
    File().Add(u"Count", ITEM_INT32, 4);
    CRuntimeFile* file = Build();
    CRuntimeItem* name = file->GetItem(0);
    CRuntimeItem* count = file->GetItem(1);
    ASSERT_EQ(name->SetValue(Ansi("Smith"), 0), 1);
    ASSERT_EQ(count->SetValue(Int32(7), 0), 1);
    EXPECT_FALSE(file->IsSaved());
    // Nothing has been saved yet, so there is no earlier record to compare with and an item with a
    // value counts as modified.
    EXPECT_TRUE(name->IsModified());
    // Copies the current record into the saved one, values and presence bits alike. From here on
    // the two are equal until a value changes.
    ASSERT_EQ(file->SaveCurrentRecord(), 1);
    EXPECT_TRUE(file->IsSaved());
    EXPECT_TRUE(name->WasPresent());
    EXPECT_FALSE(name->IsModified());
    EXPECT_FALSE(count->IsModified());
    EXPECT_TRUE(file->CurrentRecordEquals(file->GetSavedRecord()));

    // The same value again is no change; another value, or an absent one, is.
    ASSERT_EQ(name->SetValue(Ansi("Smith"), 0), 1);
    EXPECT_FALSE(name->IsModified());
    ASSERT_EQ(count->SetValue(Int32(8), 0), 1);
    EXPECT_TRUE(count->IsModified());
    // Clears the presence bit while the text "Smith" stays equal on both sides. The item must
    // still count as modified, so the comparison has to look at presence and not at the bytes
    // alone.
    name->SetPresence(false, 0);
    EXPECT_TRUE(name->IsModified());
    EXPECT_FALSE(file->CurrentRecordEquals(file->GetSavedRecord()));

    CHostValue saved;
    // Count is 8 in the current record by now. Reading 7 shows that the saved value comes from the
    // record as read.
    ASSERT_EQ(count->GetSavedValue(saved, 0), 1);
    int32_t n = 0;
    std::memcpy(&n, BytesOf(saved).data(), 4);
    EXPECT_EQ(n, 7);

    // Restoring brings back the record as read, NULL flags included.
    ASSERT_EQ(file->RestoreCurrentRecord(), 1);
    EXPECT_FALSE(name->IsModified());
    EXPECT_FALSE(count->IsModified());
    EXPECT_FALSE(name->GetItemValue()->IsNull());
    file->MarkCurrentDeleted();
    EXPECT_EQ(file->GetCurrentRecord()->GetState(), RECORD_STATE_DELETED);
}

TEST_F(RuntimeFileTest, LoadingARowRefreshesTheItemsNullFlags) {
    File().Add(u"Name", ITEM_TEXT, 11);
    File().Add(u"Count", ITEM_INT32, 4);
    CRuntimeFile* file = Build();
    // A row of the same layout: Count present, Name absent.
    CRowBuffer* row = file->GetLayout()->Clone();
    ASSERT_NE(row, nullptr);
    const int32_t five = 5;
    row->SetColumnBytes(File().Item(1), &five, 4, 0);
    // The values arrive as a whole row and do not pass through the items' SetValue. The file
    // therefore has to bring the NULL flag of the item values into line with the new presence
    // bits, or an item would go on reporting its former state.
    ASSERT_EQ(file->LoadCurrentValues(row), 1);
    EXPECT_TRUE(file->GetItem(0)->GetItemValue()->IsNull());
    EXPECT_FALSE(file->GetItem(1)->GetItemValue()->IsNull());
    CHostValue out;
    ASSERT_EQ(file->GetItem(1)->GetItemValue()->GetValue(out), 1);
    EXPECT_EQ(BytesOf(out), std::string("\5\0\0\0", 4));
    ReleaseSharedObject(row);

    // A row of another layout would move the block the items are bound to.
    CRowBuffer foreign;
    IItemDescription* one[] = {File().Item(1)};
    ASSERT_EQ(foreign.BuildForItems(one, 1, 40), 1);
    uint8_t* before = file->GetCurrentRowBuffer()->GetBlock();
    // The row is refused before the current buffer is touched: the block address is the same
    // afterwards, so the column addresses the items hold stay valid. A null row is refused as
    // well.
    EXPECT_EQ(file->LoadCurrentValues(&foreign), 0);
    EXPECT_EQ(file->GetCurrentRowBuffer()->GetBlock(), before);
    EXPECT_EQ(file->LoadCurrentValues(nullptr), 0);
}

TEST_F(RuntimeFileTest, CompositeKeyIsItsComponentsPaddedToTheirLengths) {
    File().Add(u"Code", ITEM_TEXT, 11);
    File().Add(u"Number", ITEM_INT32, 4);
    File().AddComposite(u"Key", ITEM_FLAG_UNIQUE_KEY, {0, 1});
    CRuntimeFile* file = Build();
    CRuntimeItem* key = file->GetItem(2);
    // 14 = 10 + 4. The text slot has 11 bytes including its terminator, and the terminator is not
    // part of the key.
    EXPECT_EQ(key->GetElementSize(), 14);
    ASSERT_EQ(file->GetItem(0)->SetValue(Ansi("abc"), 0), 1);
    // On a little-endian machine 0x04030201 lies in memory as the bytes 1, 2, 3, 4, which makes
    // the integer's place in the key easy to see. Before it stand "abc" and seven zero bytes that
    // fill the text up to ten.
    ASSERT_EQ(file->GetItem(1)->SetValue(Int32(0x04030201), 0), 1);
    CHostValue out;
    ASSERT_EQ(key->GetValue(out, 0), 1);
    EXPECT_EQ(out.GetTypeCode(), HOSTTYPE_BINARY);
    EXPECT_EQ(BytesOf(out), std::string("abc\0\0\0\0\0\0\0\1\2\3\4", 14));
    EXPECT_TRUE(key->HasValue());
    // A text that fills its slot is cut at the component's length.
    ASSERT_EQ(file->GetItem(0)->SetValue(Ansi("abcdefghijklmno"), 0), 1);
    ASSERT_EQ(key->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), std::string("abcdefghij\1\2\3\4", 14));
    // Modified when any component is.
    ASSERT_EQ(file->SaveCurrentRecord(), 1);
    EXPECT_FALSE(key->IsModified());
    ASSERT_EQ(file->GetItem(1)->SetValue(Int32(9), 0), 1);
    EXPECT_TRUE(key->IsModified());
    // Composite keys are neither selected nor stored, nor made NULL.
    EXPECT_FALSE(key->IsSelectable(RUNTIME_ITEM_SELECT_MEMOS));
    EXPECT_FALSE(key->IsStorable(RUNTIME_ITEM_STORE_MEMOS));
    // Returns 1 although there is nothing to do, so a loop over a file's items can call it on
    // composite keys without a special case. SetValue on the key does fail, since a value has to
    // be given to the components.
    EXPECT_EQ(key->NullIfEmpty(), 1);
    EXPECT_EQ(key->SetValue(Int32(1), 0), 0);
}

TEST_F(RuntimeFileTest, EqualityComparesBytesOrAsksTheHost) {
    File().Add(u"Name", ITEM_TEXT, 10);
    File().Add(u"Count", ITEM_INT32, 4);
    CRuntimeFile* file = Build();
    CRuntimeItem* name = file->GetItem(0);
    CRuntimeItem* count = file->GetItem(1);
    // No value: equal only to NULL.
    EXPECT_TRUE(name->EqualsValue(Null(HOSTTYPE_ANSI_STRING), 0));
    EXPECT_FALSE(name->EqualsValue(Ansi("abc"), 0));

    ASSERT_EQ(name->SetValue(Ansi("abcdef"), 0), 1);
    // The compared text is the prefix and the item's value the longer side. With "abcdef" stored,
    // "abc" matches as a prefix, "abcdefg" runs past the end of the value, and "abcxef" differs at
    // the fourth letter. Without the flag the whole value has to agree.
    struct Case {
        const char* compared;
        int32_t flags;
        bool equal;
    } cases[] = {
        {"abcdef", 0, true},
        {"abc", 0, false},  // the rest of the current value is not zero
        {"abc", RUNTIME_ITEM_COMPARE_PREFIX, true},
        {"abcdefg", RUNTIME_ITEM_COMPARE_PREFIX, false},  // longer than the current value
        {"abcxef", RUNTIME_ITEM_COMPARE_PREFIX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name->EqualsValue(Ansi(c.compared), c.flags), c.equal) << c.compared << " " << c.flags;
    // A shorter text is written over a longer one. The comparison also looks at the rest of the
    // slot, as the second case above shows, so this succeeds only if nothing of "def" is left
    // behind.
    ASSERT_EQ(name->SetValue(Ansi("abc"), 0), 1);
    EXPECT_TRUE(name->EqualsValue(Ansi("abc"), 0));
    // A UTF-16 text against a narrow one, and numbers of other types, go
    // through the host's equality.
    CHostValue wide;
    wide.SetWideText(u"abc");
    EXPECT_TRUE(name->EqualsValue(wide, 0));
    ASSERT_EQ(count->SetValue(Int32(42), 0), 1);
    CHostValue big;
    big.SetInt64(42);
    EXPECT_TRUE(count->EqualsValue(big, 0));
    big.SetInt64(43);
    EXPECT_FALSE(count->EqualsValue(big, 0));
    // The item holds 42, and a value that is present does not equal NULL. This is the counterpart
    // of the first check, where an absent item does.
    EXPECT_FALSE(count->EqualsValue(Null(HOSTTYPE_INT32), 0));
}

TEST_F(RuntimeFileTest, EmptyDatesCountAsNoValue) {
    File().Add(u"Day", ITEM_DATE, 9);                    // accepts NULL
    File().Add(u"Due", ITEM_DATE, 9, 0, true);           // does not
    File().Add(u"When", ITEM_DATETIME, 8);
    File().Add(u"Name", ITEM_TEXT, 9, 0, true);
    File().Add(u"At", ITEM_TIME, 10, 0, true);
    CRuntimeFile* file = Build();
    CHostValue empty = Ansi("");
    CHostValue zeroStamp;
    zeroStamp.SetType(HOSTTYPE_DATETIME);
    ASSERT_EQ(file->GetItem(0)->SetValue(empty, 0), 1);
    ASSERT_EQ(file->GetItem(1)->SetValue(empty, 0), 1);
    ASSERT_EQ(file->GetItem(2)->SetValue(zeroStamp, 0), 1);
    ASSERT_EQ(file->GetItem(3)->SetValue(empty, 0), 1);
    // Presence and emptiness are separate questions. These items were given a value, so their bits
    // are set, even though the three date items among them count as empty just below.
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(file->GetItem(i)->IsPresent(0)) << i;
    EXPECT_TRUE(file->GetItem(0)->IsNullOrEmpty());
    EXPECT_TRUE(file->GetItem(1)->IsNullOrEmpty());
    EXPECT_TRUE(file->GetItem(2)->IsNullOrEmpty());
    EXPECT_FALSE(file->GetItem(3)->IsNullOrEmpty());  // a text is no date
    EXPECT_FALSE(file->GetItem(2)->HasValue());

    // The tests on values directly: a time column's empty text is a value.
    struct Case {
        int32_t item;
        CHostValue value;
        bool empty;
    };
    CHostValue stamp;
    stamp.SetType(HOSTTYPE_DATETIME);
    const uint8_t someDay[8] = {1, 1, 0xD0, 0x07, 0, 0, 0, 0};
    stamp.SetStorage(someDay);
    Case cases[] = {
        {0, Ansi("2024-01-01"), false}, {0, Null(HOSTTYPE_ANSI_DATE_TEXT), true}, {2, stamp, false},
        {2, zeroStamp, true},           {4, Ansi(""), false},                     {3, Ansi(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file->GetItem(c.item)->IsValueNullOrEmpty(c.value), c.empty) << c.item;

    // NullIfEmpty makes the empty ones NULL and leaves the others.
    for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(file->GetItem(i)->NullIfEmpty(), 1);
    EXPECT_FALSE(file->GetItem(0)->IsPresent(0));
    // Due does not accept NULL, yet its presence bit is cleared like the others. NullIfEmpty looks
    // at whether the value is empty and does not ask whether the column takes NULL.
    EXPECT_FALSE(file->GetItem(1)->IsPresent(0));
    EXPECT_FALSE(file->GetItem(2)->IsPresent(0));
    EXPECT_TRUE(file->GetItem(3)->IsPresent(0));
    EXPECT_TRUE(file->GetItem(0)->GetItemValue()->IsNull());
    EXPECT_FALSE(file->GetItem(3)->GetItemValue()->IsNull());
}

// ---- Memos.

TEST_F(RuntimeFileTest, AssigningAMemoTracksWhetherItChanged) {
    File().Add(u"Id", ITEM_INT32, 4);
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    CRuntimeFile* file = Build();
    CRuntimeItem* notes = file->GetItem(1);
    // As read: the memo holds "hello".
    ASSERT_EQ(notes->SetValue(Ansi("hello"), 0), 1);
    EXPECT_TRUE(notes->IsPresent(0));
    EXPECT_EQ(notes->GetMemoModified(), 0);
    ASSERT_EQ(file->SaveCurrentRecord(), 1);

    // Assigning the text the saved record already has leaves the memo unmodified, so an unchanged
    // memo is not taken for a change.
    ASSERT_EQ(notes->AssignValue(Ansi("hello")), 1);
    EXPECT_FALSE(notes->IsModified());
    CHostValue out;
    ASSERT_EQ(notes->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), "hello");

    ASSERT_EQ(notes->AssignValue(Ansi("world")), 1);
    EXPECT_TRUE(notes->IsModified());
    ASSERT_EQ(notes->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), "world");
    // Once modified, every assignment is stored.
    ASSERT_EQ(notes->AssignValue(Ansi("hello")), 1);
    EXPECT_TRUE(notes->IsModified());
    ASSERT_EQ(notes->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), "hello");
    // The record as read still has the first value, from its own copy.
    ASSERT_EQ(notes->SetValue(Ansi("other"), 0), 1);
    ASSERT_EQ(notes->GetSavedValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), "hello");
}

TEST_F(RuntimeFileTest, AMemoAbsentOnBothSidesStaysUnmodified) {
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    CRuntimeFile* file = Build();
    CRuntimeItem* notes = file->GetItem(0);
    // Saving here gives the memo an earlier record in which it is absent. The assignments that
    // follow are measured against that absence.
    ASSERT_EQ(file->SaveCurrentRecord(), 1);
    ASSERT_EQ(notes->AssignValue(Null(HOSTTYPE_ANSI_STRING)), 1);
    EXPECT_FALSE(notes->IsModified());
    EXPECT_FALSE(notes->HasValue());
    // An empty text is no value for a memo that accepts NULL.
    ASSERT_EQ(notes->AssignValue(Ansi("")), 1);
    EXPECT_FALSE(notes->IsModified());
    ASSERT_EQ(notes->AssignValue(Ansi("x")), 1);
    EXPECT_TRUE(notes->IsModified());
    EXPECT_TRUE(notes->IsPresent(0));
    EXPECT_TRUE(notes->HasValue());
    // NullIfEmpty rewrites a present memo's marker and keeps its value.
    ASSERT_EQ(notes->NullIfEmpty(), 1);
    EXPECT_TRUE(notes->IsPresent(0));
    EXPECT_TRUE(notes->HasValue());
    // Unlike composite keys, memos can be selected and stored, but only when the caller asks for
    // memos with the flag. With flags of 0 they are left out.
    EXPECT_TRUE(notes->IsSelectable(RUNTIME_ITEM_SELECT_MEMOS));
    EXPECT_FALSE(notes->IsSelectable(0));
    EXPECT_TRUE(notes->IsStorable(RUNTIME_ITEM_STORE_MEMOS));
    EXPECT_FALSE(notes->IsStorable(0));
}

TEST_F(RuntimeFileTest, MemoValuesComeFromAndGoToFiles) {
    tk::test::TempDir dir;
    File().Add(u"Id", ITEM_INT32, 4);
    File().Add(u"Blob", ITEM_BINARY_MEMO, 8);
    CRuntimeFile* file = Build();
    CRuntimeItem* blob = file->GetItem(1);
    // A zero byte at the start and 0xff at the end make sure the content is handled as bytes and
    // not as text. The length of 9 is given because the literal would otherwise end at its first
    // zero: two control bytes, six letters and one high byte.
    const std::string content("\0\1binary\xff", 9);
    const std::string source = dir.Write("in.bin", content);
    ASSERT_EQ(blob->SetValueFromFile(U16(source).c_str()), 1);
    EXPECT_TRUE(blob->IsModified());
    // The memo counts as having a value while its item value is still NULL, because a source file
    // is attached. Code that tests the item value alone would take such a memo for absent.
    EXPECT_TRUE(blob->HasValue());
    EXPECT_FALSE(blob->IsNullOrEmpty());
    EXPECT_TRUE(blob->GetItemValue()->IsNull());  // read only when needed

    // Saving reads the source first, so nothing is lost on the way.
    const std::string copy = dir.File("out.bin");
    EXPECT_EQ(blob->SaveValueToFile(U16(copy).c_str()), 1);
    EXPECT_EQ(tk::test::TempDir::Read(copy), content);
    CHostValue out;
    ASSERT_EQ(blob->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), content);

    // A NULL value leaves the file created and empty.
    ASSERT_EQ(blob->SetValue(Null(HOSTTYPE_BINARY), 0), 1);
    // Setting a value directly detaches the source file. If the name were kept, a later read could
    // bring the old file content back in place of the NULL.
    EXPECT_EQ(blob->GetMemoSourceFile().IsEmpty(), true);
    dir.Write("null.bin", "old content");
    // The call returns 0, but the target has already been opened for writing and its old content
    // is gone. A caller must not take 0 to mean that the file was left as it was.
    EXPECT_EQ(blob->SaveValueToFile(U16(dir.File("null.bin")).c_str()), 0);
    EXPECT_EQ(tk::test::TempDir::Read(dir.File("null.bin")), "");

    // A source that cannot be read fails the read and reports it.
    ASSERT_EQ(blob->SetValueFromFile(U16(dir.File("missing.bin")).c_str()), 1);
    EXPECT_EQ(blob->GetValue(out, 0), 0);
    EXPECT_TRUE(mContext->HasReport());
    // Only memos take files; the plain item refuses.
    EXPECT_EQ(file->GetItem(0)->SetValueFromFile(U16(source).c_str()), 0);
    EXPECT_EQ(blob->SetValueFromFile(u""), 0);
}

TEST_F(RuntimeFileTest, CopyingAnItemValueClearsTheMemoState) {
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    CRuntimeFile* file = Build();
    CRuntimeItem* notes = file->GetItem(0);
    ASSERT_EQ(notes->AssignValue(Ansi("draft")), 1);
    ASSERT_TRUE(notes->IsModified());
    CItemValue* clone = notes->CloneItemValue();
    ASSERT_NE(clone, nullptr);
    // The clone is a value of its own, so changing it leaves the item's memo alone until it is
    // copied back. The copy replaces the text and also drops the modified mark that the assignment
    // had set.
    ASSERT_EQ(clone->SetValue(Ansi("final")), 1);
    ASSERT_EQ(notes->CopyItemValueFrom(clone), 1);
    EXPECT_FALSE(notes->IsModified());
    CHostValue out;
    ASSERT_EQ(notes->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), "final");
    EXPECT_TRUE(notes->IsPresent(0));
    // A null source is not an error: it makes the value NULL, clears the presence bit and returns
    // 1.
    ASSERT_EQ(notes->CopyItemValueFrom(nullptr), 1);
    EXPECT_TRUE(notes->GetItemValue()->IsNull());
    EXPECT_FALSE(notes->IsPresent(0));
    // CloneItemValue hands over a reference that the caller has to release. Left out, the clone
    // would keep its text alive.
    ReleaseSharedObject(clone);
}

// ---- Identifying items.

TEST_F(RuntimeFileTest, AnAutomaticIdentifierIdentifiesRecordsAlone) {
    File().Add(u"Code", ITEM_TEXT, 9, ITEM_FLAG_UNIQUE_KEY, true);
    File().Add(u"Id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    File().Add(u"Other", ITEM_AUTO_ID64, 8);
    CRuntimeFile* file = Build();
    // The unique key Code comes first and cannot be NULL, so it could identify records too. The
    // automatic identifier still takes precedence and stands alone in the list, while
    // GetFirstUniqueItem goes by position and gives Code.
    EXPECT_EQ(file->GetAutoIdentifier(), file->GetItem(1));
    EXPECT_EQ(file->GetFirstUniqueItem(), file->GetItem(0));
    EXPECT_EQ(IdentifyingNames(), std::vector<std::string>{"Id"});
}

TEST_F(RuntimeFileTest, IdentifyingItemsFollowTheKeysOfTheTable) {
    struct Spec {
        const char16_t* name;
        int32_t type;
        uint16_t flags;
        bool notNull;
    };
    // The composites are lists of numbers: key flags, then 1 if the key cannot be NULL, then the
    // positions of the components in key order. So {flags, 1, 1, 0} is a NOT NULL key over B and
    // then A, and its components enter the list in that order.
    struct Case {
        const char* what;
        std::vector<Spec> items;
        std::vector<std::vector<int>> composites;  // {flags, notNull, components...}
        std::vector<std::string> expected;
    } cases[] = {
        {"the unique key that cannot be NULL, after one that can",
         {{u"A", ITEM_INT32, ITEM_FLAG_UNIQUE_KEY, false},
          {u"B", ITEM_INT32, ITEM_FLAG_UNIQUE_KEY, true},
          {u"C", ITEM_INT32, 0, false}},
         {},
         {"B"}},
        {"unique keys that accept NULL, then the other keys and columns",
         {{u"A", ITEM_INT32, 0, false},
          {u"B", ITEM_INT32, ITEM_FLAG_UNIQUE_KEY, false},
          {u"C", ITEM_INT32, ITEM_FLAG_DUPLICATE_KEY, false}},
         {},
         {"B", "C", "A"}},
        {"without unique keys: duplicate keys, then every other non-memo column",
         {{u"A", ITEM_INT32, 0, false},
          {u"B", ITEM_INT32, ITEM_FLAG_DUPLICATE_KEY, false},
          {u"M", ITEM_TEXT_MEMO, 0, false},
          {u"C", ITEM_TEXT, ITEM_FLAG_DUPLICATE_KEY, false},
          {u"D", ITEM_REAL64, 0, false}},
         {},
         {"B", "C", "A", "D"}},
        {"a unique composite key that cannot be NULL replaces what was gathered",
         {{u"A", ITEM_INT32, ITEM_FLAG_UNIQUE_KEY, false},
          {u"B", ITEM_INT32, 0, false},
          {u"C", ITEM_INT32, 0, false}},
         {{ITEM_FLAG_UNIQUE_KEY, 1, 1, 0}},
         {"B", "A"}},
        {"a unique composite key that accepts NULL with a component already listed is not added",
         {{u"A", ITEM_INT32, ITEM_FLAG_UNIQUE_KEY, false},
          {u"B", ITEM_INT32, 0, false},
          {u"C", ITEM_INT32, ITEM_FLAG_DUPLICATE_KEY, false}},
         {{ITEM_FLAG_UNIQUE_KEY, 0, 0, 1}},
         {"A", "C", "B"}},
        {"duplicate composite keys come after the simple duplicate keys",
         {{u"A", ITEM_INT32, 0, false}, {u"B", ITEM_INT32, 0, false}, {u"C", ITEM_INT32, ITEM_FLAG_DUPLICATE_KEY, false}},
         {{ITEM_FLAG_DUPLICATE_KEY, 0, 1, 0}},
         {"C", "B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mFile = std::make_unique<TestFile>();
        for (const Spec& s : c.items) File().Add(s.name, s.type, s.type == ITEM_TEXT ? 9 : 8, s.flags, s.notNull);
        int n = 0;
        for (const auto& k : c.composites) {
            // The first two numbers are the flags and the NOT NULL mark, so the component list
            // starts at the third. The names K0, K1 and so on keep the keys apart from the columns
            // A to D.
            std::u16string name = u"K" + U16(std::to_string(n++));
            File().AddComposite(name.c_str(), uint16_t(k[0]), std::vector<int>(k.begin() + 2, k.end()), k[1] != 0);
        }
        // Has to come before Build, which overwrites mRuntime. In the first round the pointer is
        // still null.
        ReleaseSharedObject(mRuntime);
        Build();
        EXPECT_EQ(IdentifyingNames(), c.expected);
    }
}

TEST_F(RuntimeFileTest, AQueryIsIdentifiedByItsOrderFirst) {
    File().Add(u"A", ITEM_INT32, 4);
    File().Add(u"B", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY, true);
    File().Add(u"C", ITEM_INT32, 4);
    TestOwner owner;
    owner.query = true;
    // Given in lower case while the items are A and C, so the terms must be matched without regard
    // to case. The order "c" before "a" differs from the file order, which lets the second half
    // show that the query's order is the one kept.
    owner.orderBy = {u"c", u"a"};
    Build(&owner);
    // The ORDER BY items stay only while no unique key that cannot be NULL
    // takes the whole list.
    EXPECT_EQ(IdentifyingNames(), std::vector<std::string>{"B"});

    mFile = std::make_unique<TestFile>();
    File().Add(u"A", ITEM_INT32, 4);
    // The one difference from the first half: B now accepts NULL. It no longer replaces the list
    // but is added after the ORDER BY items.
    File().Add(u"B", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY);
    File().Add(u"C", ITEM_INT32, 4);
    ReleaseSharedObject(mRuntime);
    Build(&owner);
    EXPECT_EQ(IdentifyingNames(), (std::vector<std::string>{"C", "A", "B"}));
}

// A connection whose ORDER BY takes at most two terms.
class CTwoTermConnection final : public CSqlConnection {
public:
    using CSqlConnection::CSqlConnection;
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
    int32_t MaxOrderByTerms() const override { return 2; }
};

TEST_F(RuntimeFileTest, IdentifyingItemsStopAtTheConnectionsOrderByLimit) {
    File().Add(u"A", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
    File().Add(u"B", ITEM_INT32, 4);
    File().Add(u"C", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
    auto* description = new standin::CConnectionDescription;
    auto* connection = new CTwoTermConnection(u"two terms", description);
    connection->AddInternalReference();
    description->Release();
    // Built by hand because Build passes the fixture's connection, and the limit belongs to this
    // one.
    mRuntime = new CRuntimeFile(mContext, nullptr);
    mRuntime->AddInternalReference();
    ASSERT_EQ(mRuntime->BuildFromDefinition(&File(), nullptr, connection), 1);
    // The candidates in order are the duplicate keys A and C and then the plain column B. The
    // limit of two cuts the list after C.
    EXPECT_EQ(IdentifyingNames(), (std::vector<std::string>{"A", "C"}));
    // The file is released before the connection it was built on, and mRuntime is cleared so that
    // TearDown does not release it a second time.
    ReleaseSharedObject(mRuntime);
    mRuntime = nullptr;
    ReleaseSharedObject(connection);
}

TEST_F(RuntimeFileTest, OtherItemValuesArePreparedForTheColumn) {
    File().Add(u"Name", ITEM_TEXT, 9);
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    CRuntimeFile* file = Build();
    CItemValue value(mContext, mConnection);
    ASSERT_EQ(file->GetItem(0)->InitItemValue(&value, 0), 1);
    // The item's own value writes into the record's slot, as the first test shows. A value
    // prepared here belongs to no record, so it holds its data itself while taking type, capacity
    // and description from the item.
    EXPECT_EQ(value.GetMode(), VALUE_MODE_HOST_VALUE);
    EXPECT_EQ(value.GetHeldType(), uint32_t(HOSTTYPE_ANSI_STRING));
    EXPECT_EQ(value.GetCapacity(), 9);
    EXPECT_EQ(value.GetPrimaryDescription(), File().Item(0));
    ASSERT_EQ(file->GetItem(1)->InitItemValue(&value, HOSTTYPE_BINARY), 1);
    EXPECT_EQ(value.GetHeldType(), uint32_t(HOSTTYPE_ANSI_STRING));  // the description's type wins
    // A memo has no fixed length, so the capacity is 0, where the text column above gives its slot
    // size of 9. The same value object is prepared twice, so the second call must replace the
    // settings of the first.
    EXPECT_EQ(value.GetCapacity(), 0);
    EXPECT_EQ(file->GetItem(0)->InitItemValue(nullptr, 0), 0);
    value.Reset();
}

TEST_F(RuntimeFileTest, UniqueItemsWithValuesAndCompositeCoverage) {
    File().Add(u"A", ITEM_INT32, 4);
    File().Add(u"B", ITEM_INT32, 4);
    File().Add(u"U", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY);
    File().Add(u"V", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY);
    File().AddComposite(u"AB", ITEM_FLAG_UNIQUE_KEY, {0, 1});          // accepts NULL
    File().AddComposite(u"BA", ITEM_FLAG_UNIQUE_KEY, {1, 0}, true);    // does not
    CRuntimeFile* file = Build();
    CRuntimeItem* a = file->GetItem(0);
    CRuntimeItem* b = file->GetItem(1);
    CRuntimeItem* u = file->GetItem(2);
    CRuntimeItem* v = file->GetItem(3);
    EXPECT_EQ(file->FindUniqueItemWithValue(), nullptr);
    ASSERT_EQ(v->SetValue(Int32(1), 0), 1);
    EXPECT_EQ(file->FindUniqueItemWithValue(), v);
    // With both U and V holding a value, the one that comes first in the file is returned, not the
    // one set first.
    ASSERT_EQ(u->SetValue(Int32(1), 0), 1);
    EXPECT_EQ(file->FindUniqueItemWithValue(), u);

    CRuntimeItem* ba[] = {b, a};
    CRuntimeItem* ab[] = {a, b};
    CRuntimeItem* aOnly[] = {a};
    CRuntimeItem* abu[] = {a, b, u};
    // "BA" cannot be NULL: covered by any order of its components ending in one of them.
    EXPECT_TRUE(file->CoversCompositeKey(ba, 2));
    EXPECT_TRUE(file->CoversCompositeKey(ab, 2));
    EXPECT_FALSE(file->CoversCompositeKey(aOnly, 1));
    // A and B would cover the key, but the list ends in U. An additional item at the end is enough
    // to make the answer false.
    EXPECT_FALSE(file->CoversCompositeKey(abu, 3));  // the third item is in no key
    // With only "AB" (accepts NULL), a component must be known to hold a value.
    mFile = std::make_unique<TestFile>();
    File().Add(u"A", ITEM_INT32, 4);
    File().Add(u"B", ITEM_INT32, 4);
    File().AddComposite(u"AB", ITEM_FLAG_UNIQUE_KEY, {0, 1});
    ReleaseSharedObject(mRuntime);
    file = Build();
    a = file->GetItem(0);
    b = file->GetItem(1);
    CRuntimeItem* list[] = {a, b};
    EXPECT_FALSE(file->CoversCompositeKey(list, 2));
    // One component with a value is enough for a key that accepts NULL; A is still absent when the
    // next check succeeds.
    ASSERT_EQ(b->SetValue(Int32(3), 0), 1);
    EXPECT_TRUE(file->CoversCompositeKey(list, 2));
    // A flag test decides instead when one is given.
    auto never = [](const void*, CRuntimeItem*) { return false; };
    auto onlyA = [](const void* flags, CRuntimeItem* c) { return c == static_cast<const CRuntimeItem*>(flags); };
    EXPECT_FALSE(file->CoversCompositeKey(list, 2, never, nullptr));
    EXPECT_TRUE(file->CoversCompositeKey(list, 2, onlyA, a));
}

// ---- Dumps.

TEST_F(RuntimeFileTest, DumpShowsTheIdentifierThePresenceBitsAndEachItem) {
    for (int i = 0; i < 10; ++i) File().Add(U16("I" + std::to_string(i)).c_str(), ITEM_INT32, 4);
    File().AddComposite(u"K", ITEM_FLAG_UNIQUE_KEY, {0, 1});
    CRuntimeFile* file = Build();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(file->GetItem(i)->SetValue(Int32(i), 0), 1);
    CTString dump;
    file->DumpCurrentRecord(dump);
    const std::string text = Text(dump);
    // 11 items (the composite key included) take two bitmap bytes.
    EXPECT_NE(text.find("<Record ID> : record values (42 bytes)\n"), std::string::npos) << text;
    // Ten set bits for the ten integers, then a 0 for the composite key, whose presence bit is not
    // set, and five unused bits. The key is also left out of the item lines below.
    EXPECT_NE(text.find("\n<NullValuesFlags (0=NULL)> : 11111111 11000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n<I0> = <0>"), std::string::npos) << text;
    EXPECT_NE(text.find("\n<I9> = <9>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<K>"), std::string::npos) << text;
}

TEST_F(RuntimeFileTest, DumpLinesOfSingleItems) {
    File().Add(u"Name", ITEM_TEXT, 9);
    File().Add(u"Raw", ITEM_BINARY, 10);
    CRuntimeFile* file = Build();
    CRuntimeItem* name = file->GetItem(0);
    // The old text must disappear: in spite of its name, AppendDumpText replaces the line's
    // content here. A caller that collects several items has to add the lines together itself.
    CTString line(u"left over");
    name->AppendDumpText(line, true);
    EXPECT_EQ(Text(line), "<Name> = <NULL>");
    // Without the name, a NULL gives an empty text, so this form does not tell NULL from an empty
    // value; the named form writes <NULL>.
    name->AppendDumpText(line, false);
    EXPECT_EQ(Text(line), "");
    ASSERT_EQ(name->SetValue(Ansi("Smith"), 0), 1);
    name->AppendDumpText(line, true);
    EXPECT_EQ(Text(line), "<Name> = <Smith>");
    name->AppendDumpText(line, false);
    EXPECT_EQ(Text(line), "Smith");
    CHostValue raw;
    raw.SetType(HOSTTYPE_BINARY);
    raw.SetData("\x01\x02", 2);
    ASSERT_EQ(file->GetItem(1)->SetValue(raw, 0), 1);
    file->GetItem(1)->AppendDumpText(line, true);
    // rfind with position 0 tests for a prefix, so the way the bytes themselves are printed is
    // left open. Len=2 is the length of the value, not the ten bytes of the column.
    EXPECT_EQ(Text(line).rfind("<Raw> = <Type=28, Len=2, Value=", 0), 0u) << Text(line);
}

// ---- Layout changes and lifetimes.

TEST_F(RuntimeFileTest, RebuildingTheLayoutRebindsEveryItem) {
    CItemDescription* name = File().Add(u"Name", ITEM_TEXT, 5);
    File().Add(u"Count", ITEM_INT32, 4);
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    CRuntimeFile* file = Build();
    ASSERT_EQ(file->GetItem(1)->SetValue(Int32(3), 0), 1);
    // The name grows: the file description lays the items out anew.
    name->SetElementSize(21);
    // Has to run before the rebuild: the new size alone does not move the slots that follow, and
    // the rebuild takes the positions from the file description.
    File().Layout();
    ASSERT_EQ(file->RebuildRecordLayout(&File()), 1);
    CRowBuffer* row = file->GetCurrentRowBuffer();
    EXPECT_EQ(row->GetTotalSize(), 1u + 21 + 4 + 8);
    // The rebuild replaces the record's buffer, so addresses taken before it are no longer valid.
    // Name stays at offset 0 and Count moves from 5 to 21. The item objects keep their positions
    // in the file, but code that kept a column address must fetch it again.
    EXPECT_EQ(file->GetItem(0)->GetColumnAddress(), row->GetValues());
    EXPECT_EQ(file->GetItem(1)->GetColumnAddress(), row->GetValues() + 21);
    EXPECT_EQ(file->GetCurrentRecord()->GetMemoList()->GetAt(0), file->GetItem(2)->GetItemValue());
    ASSERT_EQ(file->GetItem(0)->SetValue(Ansi("a longer name"), 0), 1);
    CHostValue out;
    ASSERT_EQ(file->GetItem(0)->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), "a longer name");
    ASSERT_EQ(file->GetItem(1)->GetValue(out, 0), 1);
    EXPECT_TRUE(out.IsNull());  // new records start from the defaults
}

// An item keeps what its description says of its type, and takes it again
// when it gets a server description and when the file's layout is rebuilt
// for a changed definition.
TEST_F(RuntimeFileTest, ItemsTakeTheirDescriptionsAnswersAgainWhenRebound) {
    CItemDescription* due = File().Add(u"Due", ITEM_TEXT, 9);
    File().Add(u"Note", ITEM_TEXT, 9);
    CRuntimeFile* file = Build();
    CRuntimeItem* dueItem = file->GetItem(0);
    CRuntimeItem* noteItem = file->GetItem(1);
    ASSERT_EQ(dueItem->SetValue(Ansi(""), 0), 1);
    ASSERT_EQ(noteItem->SetValue(Ansi(""), 0), 1);
    EXPECT_FALSE(dueItem->IsNullOrEmpty());  // an empty text is a value
    EXPECT_FALSE(noteItem->IsNullOrEmpty());

    // The note's server column is a date: its empty value is no value.
    TestFile server;
    CItemDescription* column = server.Add(u"Note", ITEM_DATE, 9);
    column->SetNativeType(10);
    // No rebuild is needed for this: setting the server description alone makes the item ask its
    // descriptions again. The stored empty text has not changed, only what it means.
    noteItem->SetServerDescription(column);
    EXPECT_TRUE(noteItem->IsDateLike());
    EXPECT_TRUE(noteItem->IsNullOrEmpty());

    // The definition makes the other a date too.
    due->SetType(ITEM_DATE);
    File().Layout();
    ASSERT_EQ(file->RebuildRecordLayout(&File()), 1);
    EXPECT_EQ(dueItem->GetItemType(), ITEM_DATE);
    EXPECT_TRUE(dueItem->IsDateLike());
    // Set again because the rebuild starts new records, in which the item is absent. An absent
    // item would pass the next check anyway; with the empty text stored, the result depends on the
    // new date type.
    ASSERT_EQ(dueItem->SetValue(Ansi(""), 0), 1);
    EXPECT_TRUE(dueItem->IsNullOrEmpty());
    EXPECT_EQ(dueItem->GetColumnNumber(), 0);
    EXPECT_EQ(noteItem->GetColumnNumber(), 1);
}

TEST_F(RuntimeFileTest, ItemsThatOutliveTheirFileAreDetached) {
    File().Add(u"Name", ITEM_TEXT, 9);
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    CRuntimeFile* file = Build();
    CRuntimeItem* name = file->GetItem(0);
    CRuntimeItem* notes = file->GetItem(1);
    // The extra references keep the two items alive when the file gives up its own.
    RetainElement(name);
    RetainElement(notes);
    ASSERT_EQ(name->SetValue(Ansi("x"), 0), 1);
    ReleaseSharedObject(mRuntime);
    mRuntime = nullptr;
    CHostValue out;
    // The file clears the owner link as it goes, so a surviving item has no pointer to a destroyed
    // file. Without a file there is no record either, which is why reads and writes return 0 and
    // the column address is null, even for the value that was set before.
    EXPECT_EQ(name->GetOwner(), nullptr);
    EXPECT_EQ(name->GetValue(out, 0), 0);
    EXPECT_EQ(name->SetValue(Ansi("y"), 0), 0);
    EXPECT_EQ(name->GetColumnAddress(), nullptr);
    EXPECT_FALSE(name->HasValue());
    EXPECT_EQ(notes->GetValue(out, 0), 0);
    // Gives back the references taken above. The items must be gone before TearDown compares the
    // string count.
    ReleaseSharedObject(name);
    ReleaseSharedObject(notes);
}

TEST_F(RuntimeFileTest, BuildsThroughTheRootWhenThereIsOne) {
    IDriverModule* root = CreateDriverModule();
    ASSERT_NE(root, nullptr);
    // Creating the module also publishes it in the global pointer, which is what lets the build
    // below go through it. Releasing it at the end must clear the pointer again, or later tests
    // would find a module that no longer exists.
    ASSERT_EQ(gDriverModule, root);
    File().Add(u"Name", ITEM_TEXT, 9);
    File().Add(u"Notes", ITEM_TEXT_MEMO, 8);
    CRuntimeFile* file = Build();
    ASSERT_EQ(file->GetItemCount(), 2);
    // Even a plain text column gets the memo-capable item class, so the class of an item does not
    // tell whether its column is a memo.
    EXPECT_NE(dynamic_cast<CMemoRuntimeItem*>(file->GetItem(0)), nullptr);
    ASSERT_EQ(file->GetItem(0)->SetValue(Ansi("via root"), 0), 1);
    CHostValue out;
    ASSERT_EQ(file->GetItem(0)->GetValue(out, 0), 1);
    EXPECT_EQ(BytesOf(out), "via root");
    // The connection goes back through the root, which leaves an unpooled
    // connection to its other holders.
    const int32_t before = mConnection->GetInternalCount();
    ReleaseSharedObject(mRuntime);
    mRuntime = nullptr;
    EXPECT_EQ(mConnection->GetInternalCount(), before - 1);
    root->Release();
    EXPECT_EQ(gDriverModule, nullptr);
}

TEST_F(RuntimeFileTest, TheFactoryMakesItemsOfKnownTypesOnly) {
    CItemDescription* d = File().Add(u"X", ITEM_INT32, 4);
    CRuntimeItem* item = NewMemoRuntimeItem(mContext, d);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(dynamic_cast<CMemoRuntimeItem*>(item), nullptr);
    // A new item starts with a count of zero, so the caller has to retain it before releasing it;
    // the pair below takes the count to one and back and thereby destroys the item.
    EXPECT_EQ(item->GetInternalCount(), 0);
    RetainElement(item);
    ReleaseSharedObject(item);
    EXPECT_EQ(NewMemoRuntimeItem(mContext, nullptr), nullptr);
    // A plain runtime item loads nothing from a row source.
    CRuntimeItem plain(mContext, d);
    EXPECT_EQ(plain.LoadValue(nullptr, 0), 0);
    CHostValue out;
    EXPECT_EQ(plain.GetValue(out, 0), 0);  // not attached
}

}  // namespace
