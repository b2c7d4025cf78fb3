// Column type names and file descriptions against the throwaway server: a
// table created with the connection's type text of every item type, its
// columns as the server reports them read back through a file description
// and the type-name parser (each item type comes back as the type that
// holds its values), a character beyond the basic plane kept in a UTF-16
// column, and the load from the server with its outcomes: no columns (error
// 30), a query without a result, a failing query, an index query without a
// result, and index rows that name a column the table lacks.
//
// The column and index readers of the MySQL description are not part of the
// generic description; the reader below is the test's own minimal one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/FileDescription.h"
#include "core/TextBuilder.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

using Description = tk::test::ServerDescriptionPtr;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// The text of a cell of the reader's current row ("" for NULL).
std::u16string Cell(CSqlResultReader* reader, int32_t column) {
    // A failed read, a NULL cell and an empty cell all come back as "". The column reader leans on
    // this for Collation, which the server leaves NULL for columns without a character set.
    CHostValue value;
    if (!reader->GetColumnText(value, column, 0) || value.IsNull()) return u"";
    const char16_t* text = nullptr;
    value.GetWideText(&text);
    return text ? text : u"";
}

// A description whose queries the test gives. Its column reader takes the
// rows of "SHOW FULL COLUMNS" (Field, Type, Collation) through the type-name
// parser; its index reader gives single-column indexes their key flags.
class CTestDescription final : public CFileDescription {
public:
    using CFileDescription::CFileDescription;
    // Runs the destructor in place and frees the memory when bit 0 of flags is set; with the bit
    // clear the storage stays with the caller.
    void DeletingDestructor(uint32_t flags) override {
        this->~CTestDescription();
        if (flags & 1) ::operator delete(static_cast<void*>(this));
    }

    // An empty query text makes this return 0, which ends the load without any error being
    // reported; LoadOutcomes has a case for it, and one for the index query below.
    int32_t BuildColumnsQuery(CWideTextBuilder& query) override { return Write(query, columnsQuery); }
    int32_t BuildIndexQuery(CWideTextBuilder& query) override { return Write(query, indexQuery); }
    // Counts the calls so that a test can tell a load that ran to its end (1) from one that
    // stopped earlier (0).
    int32_t AfterLoadFromServer() override {
        ++afterLoads;
        return 1;
    }

    // A result without rows leaves the loop at once, adds no item and still returns 1. The load
    // itself then reports error 30, as LoadOutcomes expects.
    int32_t ReadColumns(CSqlResultReader* reader) override {
        int32_t column = 0;
        while (reader->FetchNext(0) && !reader->IsAtEnd()) {
            // The cells are copied into strings of their own, because their characters are used
            // below as plain pointers after the host values inside Cell are gone.
            const std::u16string field = Cell(reader, 0), type = Cell(reader, 1), collation = Cell(reader, 2);
            int32_t itemType = 0, size = 0, integers = 0, decimals = 0;
            GetConnection()->ParseServerTypeName(GetErrorContext(), &itemType, &size, &integers, &decimals,
                                                 type.c_str(), collation.c_str());
            CItemDescription* item = NewItemDescription();
            if (!item) return 0;
            // The reader's own reference covers both the definition and AddItem. It is given back
            // before the check that may return early, so a refused item is released too.
            item->AddRefInternal();
            // The field name serves as both names of the item, and column++ numbers the items from
            // 0 in the order of the rows.
            const int32_t defined = item->InitFromDefinition(field.c_str(), SqlName().GetText(), field.c_str(), 1,
                                                             size, itemType, column++, -1, 0, integers, decimals);
            if (defined) AddItem(item);
            item->ReleaseInternal();
            if (!defined) return 0;
        }
        return 1;
    }

    int32_t ReadIndexes(CSqlResultReader* reader) override {
        // Counted before the first fetch, so an index query whose result is empty still counts as
        // a read; one that gives no result at all, such as "DO 1", does not get here.
        ++indexReads;
        while (reader->FetchNext(0) && !reader->IsAtEnd()) {
            // Cells 1, 2 and 4 of a SHOW INDEX row are Non_unique, Key_name and Column_name.
            // Non_unique "0" means a unique index: the row of a primary key gives unique, primary
            // and ascending, while a plain KEY (c) has "1" and gives duplicate and ascending.
            const bool unique = Cell(reader, 1) == u"0";
            const bool primary = unique && Cell(reader, 2) == u"PRIMARY";
            uint16_t flags = unique ? ITEM_FLAG_UNIQUE_KEY : ITEM_FLAG_DUPLICATE_KEY;
            if (primary) flags |= ITEM_FLAG_PRIMARY_KEY;
            // Flags are set through the column's name, and the result of the call is not looked
            // at. A row naming a column that was not loaded therefore does not stop the rows after
            // it.
            SetKeyFlagsByName(Cell(reader, 4).c_str(), uint16_t(flags | ITEM_FLAG_ASCENDING));
        }
        return 1;
    }

    std::u16string columnsQuery;
    // "DO 1" succeeds on the server without giving a result, so a description whose test sets no
    // index query loads without keys.
    std::u16string indexQuery = u"DO 1";
    int afterLoads = 0;
    int indexReads = 0;

private:
    // Replaces whatever the builder holds with the text. Empty text returns 0 and leaves the
    // builder as it was.
    static int32_t Write(CWideTextBuilder& query, const std::u16string& text) {
        if (text.empty()) return 0;
        query.Clear();
        query.Append(text.c_str());
        return 1;
    }
};

class FileDescriptionServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        // The module comes first, since the connection is looked up through gDriverModule right
        // after.
        mRoot = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        mDescription = tk::test::NamedServerDescription(u"filedesc");
        mConnection = gDriverModule->FindOrCreateConnection(mDescription.Get());
        ASSERT_NE(mConnection, nullptr);
        // Created once the connection is known to be there, so in TearDown a connection that is
        // not null implies a context that is not null, even when Open failed.
        mContext = new CErrorContext;
        mContext->AddRef();
        ASSERT_EQ(mConnection->Open(mContext), 1) << Narrow(mContext->GetErrorText());
    }
    // Also runs after a SetUp that stopped halfway, hence the null checks. The tables are ordinary
    // ones that outlive the session and share their names between tests, so they are dropped while
    // the connection is still open. The connection goes back to the module before the module's
    // root reference is dropped.
    void TearDown() override {
        if (mConnection) {
            for (const char16_t* table : {u"DROP TABLE IF EXISTS fd_types", u"DROP TABLE IF EXISTS fd_keys"})
                mConnection->ExecuteSql(mContext, table);
            mConnection->Close(mContext);
            gDriverModule->ReleaseConnection(mConnection);
        }
        if (mContext) mContext->Release();
        mRoot.Reset();
    }

    // A new description on the connection, held by the test.
    CTestDescription* NewDescription(const std::u16string& columnsQuery) {
        // The caller owns the reference taken here and ends it with ReleaseInternal.
        auto* d = new CTestDescription(mConnection, mContext);
        d->AddRefInternal();
        d->columnsQuery = columnsQuery;
        return d;
    }
    // Reports a failure with the statement and the server's message, and returns the outcome too,
    // so that a caller can stop with ASSERT_TRUE when later steps need the statement.
    bool Run(const std::u16string& sql) {
        const bool ran = mConnection->ExecuteSql(mContext, sql.c_str()) == 1;
        EXPECT_TRUE(ran) << Narrow(sql.c_str()) << ": " << Narrow(mContext->GetErrorText());
        return ran;
    }
    std::string Scalar(const char16_t* sql) {
        CHostValue value;
        // The preset text tells a value that the call left untouched from one the server sent.
        value.SetWideCText(u"<no row>");
        if (!mConnection->ExecuteScalar(mContext, value, 0, sql)) return "<error>";
        const char16_t* text = nullptr;
        value.GetWideText(&text);
        return Narrow(text);
    }

    CHostRef<IDriverModule> mRoot;
    Description mDescription;
    CSqlConnection* mConnection = nullptr;
    CErrorContext* mContext = nullptr;
};

// An item of the table, defined for its type text.
struct stTypeCase {
    int32_t itemType;
    int32_t size;
    int32_t integerDigits;
    int32_t decimals;
    // What the server's description of the column reads back as.
    int32_t readType;
    // May differ from size when the type changes on the way: a FIXED_TEXT of 11 reads back as TEXT
    // of 12, and a CHARACTER of 1 as TEXT of 2.
    int32_t readSize;
};

TEST_F(FileDescriptionServerTest, EveryItemTypeComesBackAsATypeThatHoldsIt) {
    // The position of a row is its column's number: row 0 becomes column c0, and the Unicode text
    // in row 27 becomes c27, which the end of the test uses by name. A new row belongs at the end,
    // or that number must change with it. The two NUMERIC rows part on their digits: 8 + 4 reads
    // back as CURRENCY, 20 + 10 stays NUMERIC.
    const stTypeCase cases[] = {
        {ITEM_AUTO_ID64, 8, 0, 0, ITEM_INT64, 8},
        {ITEM_TEXT, 41, 0, 0, ITEM_TEXT, 41},
        {ITEM_INT16, 2, 0, 0, ITEM_INT16, 2},
        {ITEM_INT8, 1, 0, 0, ITEM_INT8, 1},
        {ITEM_INT32, 4, 0, 0, ITEM_INT32, 4},
        {ITEM_REAL32, 4, 0, 0, ITEM_REAL32, 4},
        {ITEM_REAL64, 8, 0, 0, ITEM_REAL64, 8},
        {ITEM_UINT16, 2, 0, 0, ITEM_UINT16, 2},
        {ITEM_DATE_TEXT, 9, 0, 0, ITEM_DATE, 9},
        {ITEM_TIME, 6, 0, 0, ITEM_TIME, 7},
        {ITEM_UINT8, 1, 0, 0, ITEM_UINT8, 1},
        {ITEM_REAL64_ALT, 8, 0, 0, ITEM_REAL64, 8},
        {ITEM_DATE, 9, 0, 0, ITEM_DATE, 9},
        {ITEM_TEXT_MEMO, 8, 0, 0, ITEM_TEXT_MEMO, 8},
        {ITEM_BINARY_ALT, 8, 0, 0, ITEM_BINARY_MEMO, 8},
        {ITEM_CURRENCY, 10, 0, 0, ITEM_NUMERIC, gNumericDigitsBytes[24]},
        {ITEM_BINARY_MEMO, 8, 0, 0, ITEM_BINARY_MEMO, 8},
        {ITEM_INT64, 8, 0, 0, ITEM_INT64, 8},
        {ITEM_UINT64, 8, 0, 0, ITEM_UINT64, 8},
        {ITEM_FIXED_TEXT, 11, 0, 0, ITEM_TEXT, 12},
        {ITEM_UINT32, 4, 0, 0, ITEM_UINT32, 4},
        {ITEM_BINARY, 12, 0, 0, ITEM_BINARY, 12},
        {ITEM_DATETIME, 8, 0, 0, ITEM_DATETIME, 8},
        {ITEM_DURATION, 8, 0, 0, ITEM_INT64, 8},
        {ITEM_CHARACTER, 1, 0, 0, ITEM_TEXT, 2},
        {ITEM_BOOLEAN, 1, 0, 0, ITEM_INT8, 1},
        {ITEM_AUTO_ID32, 4, 0, 0, ITEM_INT32, 4},
        {ITEM_UNICODE_TEXT, 102, 0, 0, ITEM_UNICODE_TEXT, 102},
        {ITEM_UNICODE_MEMO, 8, 0, 0, ITEM_UNICODE_MEMO, 8},
        {ITEM_NUMERIC, 16, 8, 4, ITEM_CURRENCY, 10},
        {ITEM_NUMERIC, 16, 20, 10, ITEM_NUMERIC, gNumericDigitsBytes[30]},
    };
    // The CREATE TABLE text from the connection's type names.
    std::u16string create = u"CREATE TABLE fd_types (";
    // Kept for the trace messages, so that a mismatch shows the type text that was written.
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const stTypeCase& k = cases[i];
        // The names c and t are placeholders needed for the definition; the column's real name is
        // put in front of the type text below.
        CItemDescription* item = new CItemDescription;
        item->AddRefInternal();
        ASSERT_EQ(item->InitFromDefinition(u"c", u"t", u"c", 1, k.size, k.itemType, 0, -1, 0, k.integerDigits,
                                           k.decimals),
                  1);
        CTString type;
        const int32_t written = mConnection->ColumnSqlType(mContext, item, type);
        // Released before the outcome is asserted, because a failing ASSERT leaves the test at
        // once.
        item->ReleaseInternal();
        ASSERT_EQ(written, 1) << "item type " << k.itemType;
        texts.push_back(type.GetText());
        // Builds "c0 <type>, c1 <type>" and so on; the first column goes without the comma.
        create += (i ? u", c" : u"c") + U16(std::to_string(i)) + u" " + type.GetText();
    }
    create += u") DEFAULT CHARSET=latin1";
    ASSERT_TRUE(Run(create));
    ASSERT_NE(mConnection->GetColumnTypeMap(), nullptr);

    CTestDescription* d = NewDescription(u"SHOW FULL COLUMNS FROM fd_types");
    ASSERT_EQ(d->LoadTable(u"fd_types"), 1) << Narrow(mContext->GetErrorText());
    EXPECT_EQ(d->GetSourceKind(), kSourceServerTable);
    EXPECT_EQ(d->afterLoads, 1);
    EXPECT_EQ(d->indexReads, 0);  // "DO 1" gives no result
    ASSERT_EQ(d->GetItemCount(), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const stTypeCase& k = cases[i];
        CItemDescription* item = d->ItemAt(int32_t(i));
        SCOPED_TRACE("item type " + std::to_string(k.itemType) + " written " + Narrow(texts[i].c_str()));
        EXPECT_EQ(item->GetItemType(), k.readType);
        EXPECT_EQ(item->GetElementSize(), k.readSize);
        // Digits are compared where a NUMERIC item comes back as NUMERIC, which is the 20 + 10
        // row. CURRENCY also reads back as NUMERIC, but its row gives no digits to compare with.
        if (k.readType == ITEM_NUMERIC && k.itemType == ITEM_NUMERIC) {
            EXPECT_EQ(item->GetIntegerDigits(), k.integerDigits);
            EXPECT_EQ(item->GetDecimalDigits(), k.decimals);
        }
    }
    d->ReleaseInternal();

    // A character beyond the basic plane stays whole in the UTF-16 column,
    // which ucs2 would refuse.
    const size_t unicode = 27;
    // Guards the fixed column number in the statements below against a changed order of the cases.
    ASSERT_EQ(cases[unicode].itemType, ITEM_UNICODE_TEXT);
    ASSERT_TRUE(Run(u"INSERT INTO fd_types (c27) VALUES ('a\U0001F600b')"));
    // The expected hex is 61 for a, F09F9880 for the character and 62 for b. CHAR_LENGTH 3 then
    // shows that the character counts as one and not as two surrogate halves.
    EXPECT_EQ(Scalar(u"SELECT HEX(c27) FROM fd_types"), "61F09F988062");
    EXPECT_EQ(Scalar(u"SELECT CHAR_LENGTH(c27) FROM fd_types"), "3");
    // fd_keys serves here as a scratch table and is dropped by TearDown. The insert has to fail,
    // since ucs2 has no code above U+FFFF, and the report it leaves is cleared afterwards.
    EXPECT_EQ(mConnection->ExecuteSql(mContext, u"CREATE TABLE fd_keys (u VARCHAR(5) CHARACTER SET ucs2)"), 1);
    EXPECT_EQ(mConnection->ExecuteSql(mContext, u"INSERT INTO fd_keys VALUES ('\U0001F600')"), 0);
    mContext->Clear();
}

TEST_F(FileDescriptionServerTest, LoadOutcomes) {
    // Gives one column of each kind that the last case counts: a primary, a unique and a plain key
    // make three keys, and the TEXT column is the one memo.
    ASSERT_TRUE(Run(u"CREATE TABLE fd_types (id INT PRIMARY KEY, u INT NOT NULL UNIQUE, c INT, note TEXT, "
                    u"KEY (c)) DEFAULT CHARSET=latin1"));
    const struct {
        const char* what;
        const char16_t* columns;
        const char16_t* indexes;
        // Also the expected count of AfterLoadFromServer calls, which is 1 for a load that
        // succeeds and 0 for one that fails.
        int32_t result;
        uint32_t errorId;  // 0: none
    } cases[] = {
        {"a result without rows", u"SHOW FULL COLUMNS FROM fd_types LIKE 'none'", u"DO 1", 0, 30},
        {"a query without a result", u"DO 1", u"DO 1", 0, 30},
        {"a failing query", u"SHOW FULL COLUMNS FROM fd_missing", u"DO 1", 0, 22},
        {"no column query", u"", u"DO 1", 0, 0},
        {"a failing index query", u"SHOW FULL COLUMNS FROM fd_types", u"SHOW INDEX FROM fd_missing", 0, 22},
        {"no index query", u"SHOW FULL COLUMNS FROM fd_types", u"", 0, 0},
        {"columns and indexes", u"SHOW FULL COLUMNS FROM fd_types", u"SHOW INDEX FROM fd_types", 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The context is shared by the cases, so an earlier report would otherwise be taken for
        // this one's, above all where no error is expected.
        mContext->Clear();
        CTestDescription* d = NewDescription(k.columns);
        d->indexQuery = k.indexes;
        EXPECT_EQ(d->LoadTable(u"fd_types"), k.result);
        EXPECT_EQ(d->afterLoads, k.result);
        EXPECT_EQ(mContext->GetErrorId(), k.errorId) << Narrow(mContext->GetErrorText());
        if (k.errorId == 30) {
            EXPECT_EQ(Narrow(mContext->GetTableName()), "fd_types");
        }
        if (k.result) {
            // The index rows made the keys; the primary key is the default.
            EXPECT_EQ(d->GetKeyCount(), 3);
            EXPECT_EQ(d->GetMemoCount(), 1);
            // The record size is read after the layout is computed: three INT columns of 4 bytes
            // each and 8 bytes for the memo make 20.
            d->ComputeLayout();
            EXPECT_EQ(d->GetRecordSize(), 4 + 4 + 4 + 8);
            IItemDescription* key = d->GetDefaultKey();
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(Narrow(key->GetName()), "id");
            // GetDefaultKey hands out a reference that the test must give back; the items from
            // LookupItem below are used without one.
            key->Release();
            EXPECT_TRUE(d->LookupItem(u"u", kFindExact)->IsUniqueKey());
            EXPECT_TRUE(d->LookupItem(u"c", kFindExact)->IsDuplicateKey());
        }
        d->ReleaseInternal();
    }
}

TEST_F(FileDescriptionServerTest, AnIndexOnAMissingColumnIsReportedAndTheReadingGoesOn) {
    ASSERT_TRUE(Run(u"CREATE TABLE fd_keys (id INT PRIMARY KEY, gone INT, kept INT, KEY (gone), KEY (kept))"));
    // The WHERE clause hides a column from the column reader while the index query still names it,
    // which sets up the mismatch without a damaged table.
    CTestDescription* d = NewDescription(u"SHOW FULL COLUMNS FROM fd_keys WHERE Field <> 'gone'");
    d->indexQuery = u"SHOW INDEX FROM fd_keys";
    // The load succeeds although an error is left in the context: of the three index rows, id and
    // kept become keys, and kept comes after the row that failed.
    EXPECT_EQ(d->LoadTable(u"fd_keys"), 1);
    EXPECT_EQ(mContext->GetErrorId(), 26u);
    EXPECT_EQ(Narrow(mContext->GetItemName()), "gone");
    EXPECT_EQ(d->GetKeyCount(), 2);
    EXPECT_TRUE(d->LookupItem(u"kept", kFindExact)->IsDuplicateKey());
    d->ReleaseInternal();
}

}  // namespace
