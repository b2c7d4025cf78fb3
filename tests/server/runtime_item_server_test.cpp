// Runtime items loading rows of a real result: a table of plain, text-memo,
// binary-memo and date-time columns read through the MySQL result reader
// into the runtime file's current record, one row after the other, with the
// record as read saved in between, NULL cells, modification against the
// record as read, memo values kept apart per record, and the record dump.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/Record.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/mysql/MySqlConnection.h"
#include "server/mysql/MySqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;

std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 128 ? char(*text) : '?';
    return out;
}

std::string BytesOf(const CHostValue& v) {
    const void* p = nullptr;
    int64_t n = 0;
    if (v.IsNull() || v.GetDataAddress(&p) != 0 || v.GetDataSizeNoTerminator(&n) != 0 || !p) return {};
    return std::string(static_cast<const char*>(p), size_t(n));
}

class RuntimeItemServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        tk::test::ServerDescriptionPtr d = tk::test::TestServerDescription();
        mContext = new CErrorContext;
        mContext->AddRef();
        mConnection = new CMySqlConnection(u"runtime item test", d.Get());
        mConnection->AddInternalReference();
        d.Reset();
        ASSERT_EQ(mConnection->Open(mContext), 1) << Ascii(mContext->GetErrorText());
        Run(u"DROP TABLE IF EXISTS runtime_items");
        Run(u"CREATE TABLE runtime_items (id INT NOT NULL PRIMARY KEY, name VARCHAR(20), notes TEXT, "
            u"data BLOB, stamp DATETIME)");
        Run(u"INSERT INTO runtime_items VALUES (1, 'first', 'a long note', x'00FF10', '2024-02-29 13:45:07'), "
            u"(2, NULL, NULL, NULL, NULL), (3, '', '', x'', '2000-01-01 00:00:00')");
    }
    void TearDown() override {
        if (mConnection && mConnection->IsOpen()) Run(u"DROP TABLE IF EXISTS runtime_items");
        ReleaseSharedObject(mReader);
        ReleaseSharedObject(mFile);
        if (mConnection) mConnection->Close(mContext);
        ReleaseSharedObject(mConnection);
        if (mContext) mContext->Release();
    }

    void Run(const char16_t* sql) {
        auto* reader = new CMySqlResultReader(mConnection, mContext);
        reader->AddInternalReference();
        EXPECT_EQ(reader->ExecuteWithParameters(sql, nullptr, 0), 1) << Ascii(mContext->GetErrorText());
        ReleaseSharedObject(reader);
    }

    // The runtime file over the table's columns and a reader positioned
    // before its first row.
    void Open(bool extraMemo = false) {
        mItems.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
        mItems.Add(u"name", ITEM_TEXT, 21);
        mItems.Add(u"notes", ITEM_TEXT_MEMO, 8);
        mItems.Add(u"data", ITEM_BINARY_MEMO, 8);
        mItems.Add(u"stamp", ITEM_DATETIME, 8);
        if (extraMemo) mItems.Add(u"extra", ITEM_TEXT_MEMO, 8);
        mFile = new CRuntimeFile(mContext, nullptr);
        mFile->AddInternalReference();
        ASSERT_EQ(mFile->BuildFromDefinition(&mItems, nullptr, mConnection), 1);
        mReader = new CMySqlResultReader(mConnection, mContext);
        mReader->AddInternalReference();
        ASSERT_EQ(mReader->ExecuteWithParameters(u"SELECT id, name, notes, data, stamp FROM runtime_items ORDER BY id",
                                                 nullptr, 0),
                  1)
            << Ascii(mContext->GetErrorText());
    }
    // Fetches the next row into every item; the record as read follows.
    void NextRow() {
        ASSERT_EQ(mReader->FetchNext(0), 1);
        ASSERT_FALSE(mReader->IsAtEnd());
        for (int32_t i = 0; i < mFile->GetItemCount(); ++i)
            ASSERT_EQ(mFile->GetItem(i)->LoadValue(mReader, 0), 1) << i << ": " << Ascii(mContext->GetErrorText());
        ASSERT_EQ(mFile->SaveCurrentRecord(), 1);
    }
    CHostValue Value(int32_t item) {
        CHostValue out;
        EXPECT_EQ(mFile->GetItem(item)->GetValue(out, 0), 1);
        return out;
    }
    std::string Dump(int32_t item) {
        CTString line;
        mFile->GetItem(item)->AppendDumpText(line, false);
        return Ascii(line.GetText());
    }

    CErrorContext* mContext = nullptr;
    CMySqlConnection* mConnection = nullptr;
    tk::test::CTestFileItems mItems;
    CRuntimeFile* mFile = nullptr;
    CMySqlResultReader* mReader = nullptr;
};

TEST_F(RuntimeItemServerTest, RowsLoadIntoTheCurrentRecordOneAfterTheOther) {
    Open();
    NextRow();
    for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(mFile->GetItem(i)->IsPresent(0)) << i;
    EXPECT_EQ(Dump(0), "1");
    EXPECT_EQ(Dump(1), "first");
    EXPECT_EQ(BytesOf(Value(2)), "a long note");
    EXPECT_EQ(BytesOf(Value(3)), std::string("\x00\xFF\x10", 3));
    EXPECT_EQ(Value(4).GetTypeCode(), uint32_t(HOSTTYPE_DATETIME));
    EXPECT_FALSE(mFile->GetItem(4)->IsNullOrEmpty());
    for (int32_t i = 0; i < 5; ++i) EXPECT_FALSE(mFile->GetItem(i)->IsModified()) << i;
    CTString dump;
    mFile->DumpCurrentRecord(dump);
    const std::string text = Ascii(dump.GetText());
    EXPECT_NE(text.find("<NullValuesFlags (0=NULL)> : 11111000"), std::string::npos) << text;
    EXPECT_NE(text.find("<name> = <first>"), std::string::npos) << text;
    EXPECT_NE(text.find("<notes> = <a long note>"), std::string::npos) << text;

    // The second row's NULL cells clear the presence bits and the values.
    NextRow();
    EXPECT_EQ(Dump(0), "2");
    for (int32_t i = 1; i < 5; ++i) {
        EXPECT_FALSE(mFile->GetItem(i)->IsPresent(0)) << i;
        EXPECT_TRUE(Value(i).IsNull()) << i;
        EXPECT_FALSE(mFile->GetItem(i)->HasValue()) << i;
        EXPECT_TRUE(mFile->GetItem(i)->GetItemValue()->IsNull()) << i;
    }
    mFile->DumpCurrentRecord(dump);
    EXPECT_NE(std::string(Ascii(dump.GetText())).find("<NullValuesFlags (0=NULL)> : 10000000"), std::string::npos);

    // Empty texts are values; a date-time at the start of 2000 is one too.
    NextRow();
    EXPECT_TRUE(mFile->GetItem(1)->IsPresent(0));
    EXPECT_TRUE(mFile->GetItem(1)->HasValue());
    EXPECT_EQ(BytesOf(Value(1)), "");
    EXPECT_TRUE(mFile->GetItem(2)->HasValue());
    EXPECT_TRUE(mFile->GetItem(4)->HasValue());
    ASSERT_EQ(mReader->FetchNext(0), 1);
    EXPECT_TRUE(mReader->IsAtEnd());
}

TEST_F(RuntimeItemServerTest, ChangesAfterReadingAreMeasuredAgainstTheRecordAsRead) {
    Open();
    NextRow();
    CRuntimeItem* name = mFile->GetItem(1);
    CRuntimeItem* notes = mFile->GetItem(2);
    CHostValue text;
    text.SetType(HOSTTYPE_ANSI_STRING);
    text.SetFromAnsiZ("a long note");
    ASSERT_EQ(notes->AssignValue(text), 1);
    EXPECT_FALSE(notes->IsModified());
    text.SetFromAnsiZ("rewritten");
    ASSERT_EQ(notes->AssignValue(text), 1);
    EXPECT_TRUE(notes->IsModified());
    ASSERT_EQ(name->StoreNull(), 1);
    EXPECT_TRUE(name->IsModified());
    // The record as read keeps the server's values, memo included.
    CHostValue saved;
    ASSERT_EQ(notes->GetSavedValue(saved, 0), 1);
    EXPECT_EQ(BytesOf(saved), "a long note");
    ASSERT_EQ(name->GetSavedValue(saved, 0), 1);
    EXPECT_EQ(BytesOf(saved), "first");
    // Back to the record as read.
    ASSERT_EQ(mFile->RestoreCurrentRecord(), 1);
    EXPECT_EQ(BytesOf(Value(1)), "first");
    EXPECT_EQ(BytesOf(Value(2)), "a long note");
    // Reading the next row replaces the memo and clears its modified mark.
    NextRow();
    EXPECT_FALSE(notes->IsModified());
    EXPECT_TRUE(Value(2).IsNull());
}

TEST_F(RuntimeItemServerTest, AMemoWhoseColumnCannotBeReadBecomesNull) {
    // A memo item beyond the result's columns: its read fails.
    Open(true);
    ASSERT_EQ(mReader->FetchNext(0), 1);
    CRuntimeItem* beyond = mFile->GetItem(5);
    ASSERT_EQ(beyond->GetColumnNumber(), 5);
    CHostValue text;
    text.SetType(HOSTTYPE_ANSI_STRING);
    text.SetFromAnsiZ("kept?");
    ASSERT_EQ(beyond->SetValue(text, 0), 1);
    EXPECT_TRUE(beyond->IsPresent(0));
    EXPECT_EQ(beyond->LoadValue(mReader, 0), 0);
    EXPECT_FALSE(beyond->IsPresent(0));
    EXPECT_TRUE(beyond->GetItemValue()->IsNull());
    EXPECT_TRUE(mContext->HasReport());
    // A plain runtime item loads nothing.
    CRuntimeItem plain(mContext, mItems.Item(0));
    EXPECT_EQ(plain.LoadValue(mReader, 0), 0);
}

}  // namespace
