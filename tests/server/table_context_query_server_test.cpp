// Queries opened as data files against the throwaway server: host query
// objects analysed by the stand-in host and handed to the record-access
// object by slot, and the driver's own internal query on an SQL text. An SQL
// text the connection's code page cannot hold is refused with the text in
// the error; an SQL-text query is described, its rows read in order and read
// wholly into memory; a query whose parameter set reports a new state runs
// the same statement again with the new values; a prepared statement runs
// nothing until it is run again; a parsed SELECT knows when its text joins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/FileDescription.h"
#include "access/RecordAccessInterface.h"
#include "access/SqlTableAccess.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "host/interfaces/RecordAccess.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/SqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileHandle.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/TableContextFixture.h"
#include "tests/support/TableContextOf.h"

namespace {

using standin::CHostFileHandle;
using standin::CHostParameterSet;
using standin::CHostSchema;
using standin::CStatementAnalysis;
using tk::test::CHostConditionObject;

// Passed in the flags of OpenQuery, this bit makes the table context a text query: IsTextQuery()
// is true for the opening that sets it and false for the SELECT and UPDATE opened with flags 0.
constexpr uint32_t kSqlText = 0x04;
// Combined with kSqlText, this bit stays readable in GetQueryFlags() until the same handle is
// opened again without it.
constexpr uint32_t kPrepareOnly = 0x10;

std::string Narrow(const char16_t* text) { return tk::test::AsciiOf(text); }

std::string TextOf(CHostValue& value) { return tk::test::ValueTextOf(value); }

CHostValue Int(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}

// Every query text is analysed against this schema, so its tables and items have to match the
// CREATE TABLE statements in SetUp. The element size of a text item is one more than the column's
// length: 11 for VARCHAR(10), 21 for VARCHAR(20). The flags and the nullable = false are given to
// the item that is the table's primary key.
std::shared_ptr<CHostSchema> MakeSchema() {
    auto schema = std::make_shared<CHostSchema>();
    schema->AddTable(u"qy_shop", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"code", .itemType = 2, .elementSize = 11},
        {.name = u"qty", .itemType = 5, .elementSize = 4},
    });
    schema->AddTable(u"qy_stock", {
        {.name = u"code", .itemType = 2, .elementSize = 11, .flags = 0x8800, .nullable = false},
        {.name = u"place", .itemType = 2, .elementSize = 21},
    });
    return schema;
}

class TableContextQueryServerTest : public tk::test::TableContextServerTest {
protected:
    TableContextQueryServerTest() : TableContextServerTest(u"queries", {u"qy_shop", u"qy_stock"}) {}
    void SetUp() override {
        TableContextServerTest::SetUp();
        Run(u"CREATE TABLE qy_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)");
        Run(u"CREATE TABLE qy_stock (code VARCHAR(10) PRIMARY KEY, place VARCHAR(20))");
        // The values are chosen so that each order differs: by id pear, fig, apple, kiwi; by code
        // apple, fig, kiwi, pear; by quantity apple 2, pear 5, fig 7, kiwi 9. An expected list
        // therefore shows which order a read followed. Changing a row changes the expectations of
        // nearly all the tests below.
        Run(u"INSERT INTO qy_shop VALUES (1, 'pear', 5), (2, 'fig', 7), (3, 'apple', 2), (4, 'kiwi', 9)");
        // Only pear and fig are in stock, so an inner join of the two tables on the code gives
        // exactly these two rows.
        Run(u"INSERT INTO qy_stock VALUES ('pear', 'north'), ('fig', 'south')");
    }
    // The order matters: the record-access objects go first, then the parameter sets, then the
    // base fixture, and the query objects last because table contexts may still point to them. The
    // two live counts mean something only after all of these have let go of their references.
    void TearDown() override {
        for (CRecordAccessInterface*& object : mObjects) Give(object);
        for (CHostParameterSet* parameters : mParameters) parameters->Release();
        mParameters.clear();
        TableContextServerTest::TearDown();
        mQueries.clear();
        EXPECT_EQ(CStatementAnalysis::LiveCount(), 0) << "an analysis reference leaked";
        EXPECT_EQ(CHostParameterSet::LiveCount(), 0) << "a parameter set reference leaked";
    }
    // The first cell of a query's first row.
    std::string Value(const char16_t* sql) {
        // Rows joins the cells of one row by "|", as in "3|apple" further down, so the statement
        // passed here should select a single column.
        std::vector<std::string> rows = Rows(sql);
        return rows.empty() ? "<no row>" : rows[0];
    }

    // The host's query object of a text, kept until the test ends.
    IHostSqlLayerObject* Query(const char16_t* text, IHostParameterSet* parameters = nullptr) {
        std::u16string error;
        std::unique_ptr<CHostConditionObject> query = CHostConditionObject::AnalyseQuery(mSchema, text, parameters, &error);
        EXPECT_NE(query, nullptr) << Narrow(error.c_str());
        // EXPECT_NE does not end the test, so a text that could not be analysed gives a null query
        // here, and OpenQuery then fails on it as in the last test of the file.
        if (!query) return nullptr;
        // The vector may move its unique_ptrs when it grows, but the objects they own stay where
        // they are, so pointers handed out earlier remain valid.
        mQueries.push_back(std::move(query));
        return mQueries.back().get();
    }
    CHostParameterSet* Parameters() {
        // The reference that comes with Create is kept in mParameters and released in TearDown.
        // Tests use the returned pointer without releasing it.
        mParameters.push_back(CHostParameterSet::Create());
        return mParameters.back();
    }
    // A record-access object for queries on the connection, as the root
    // pools it: one internal and one host reference.
    IRecordAccess* NewObject(CSqlConnection* connection) {
        auto* object = new CRecordAccessInterface(u"Table=qy;queries", nullptr, connection, Root());
        // This reference and the next are the pair that Give hands back. Adding or removing one
        // here needs the same change there.
        AddRefRecordAccessIfNotNull(object);
        object->AddRef();
        mObjects.push_back(object);
        return object;
    }
    // Gives back both references of NewObject, the host's through the IRecordAccess interface, and
    // clears the caller's pointer. Because the pointer is passed by reference, the entry in
    // mObjects becomes null and a second call on it does nothing.
    static void Give(CRecordAccessInterface*& object) {
        if (!object) return;
        static_cast<IRecordAccess*>(object)->Release();
        object->ReleaseInternal();
        object = nullptr;
    }
    // Null when the handle has no table context, which is how the tests see that a failed opening
    // left nothing behind.
    CTableContext* TableOf(CHostFileHandle& handle) { return tk::test::TableContextOf(gDriverModule, &handle); }
    // The error context belongs to the object and the handle, not to a table context, so it can
    // still be asked after an opening that failed and left no table context.
    static CErrorContext* ErrorsOf(IRecordAccess* object, CHostFileHandle& handle) {
        return static_cast<CErrorContext*>(object->GetErrorContext(&handle));
    }
    static std::string Errors(IRecordAccess* object, CHostFileHandle& handle) {
        return Narrow(ErrorsOf(object, handle)->GetErrorText());
    }
    // The names of the runtime file's items, joined by ",".
    static std::string ItemNames(CTableContext* table) {
        std::string out;
        CRuntimeFile* file = table->GetRuntimeFile();
        // Without a runtime file the loop does not start and the result is the empty string, the
        // same as for a file without items.
        for (int32_t i = 0; file && i < file->GetItemCount(); ++i)
            out += (i ? "," : "") + Narrow(file->GetItem(i)->GetName());
        return out;
    }
    // The cursor's reads of a kind until it runs out of range, each row's
    // first item as text, joined by ",".
    static std::string ReadAll(CSqlTableAccess* cursor, int32_t first, int32_t next) {
        // The first pass reads with the kind in first and the later ones with next, so READ_FIRST
        // and READ_NEXT walk forwards, READ_LAST and READ_PREVIOUS backwards. The limit of 20 rows
        // ends the loop if a cursor never reports the end; a table with more rows than that would
        // be cut off silently.
        std::string out;
        int64_t remaining = 0;
        for (int32_t kind = first, rows = 0; rows < 20; kind = next, ++rows) {
            // A failed read and the end of the rows are different things: a failure returns 0 and
            // leaves "<failed>" in the text, while running past the last row is a successful read
            // with the out-of-range state set. For three rows the loop therefore makes four reads.
            if (!cursor->Read(kind, 1, 1, &remaining)) return out + ",<failed>";
            if (cursor->GetOutOfRange()) break;
            CHostValue value;
            cursor->GetRuntimeFile()->GetItem(0)->GetValue(value, 0);
            out += (out.empty() ? "" : ",") + TextOf(value);
        }
        return out;
    }

    // Reads through the record-access object along the key until it runs
    // out of range: the item's value of each record, joined by ",".
    std::string ReadAllThrough(IRecordAccess* object, CHostFileHandle& handle, const char16_t* key, int32_t first,
                               int32_t next, const char16_t* item) {
        std::string out;
        // The context is looked up once and used for the whole loop, so the handle must be open
        // before the call and must stay open during it.
        CTableContext* table = TableOf(handle);
        if (!table) return "<no table>";
        int64_t remaining = 0;
        for (int32_t kind = first, rows = 0; rows < 20; kind = next, ++rows) {
            // Only the result 1 counts as success here. The error text is put into the returned
            // string, so a failed comparison shows the reason directly.
            if (object->ReadOnKey(&handle, key, kind, 1, 1, &remaining, 0) != 1)
                return out + ",<failed: " + Errors(object, handle) + ">";
            // Starting at -1 means that a call which left the value untouched would end the loop
            // as if out of range, rather than add a record that was never confirmed.
            int32_t outOfRange = -1;
            object->GetOutOfRange(&handle, key, &outOfRange);
            if (outOfRange) break;
            // The item is found by its name and not by position, so the value reported can be
            // another item than the key that is read along.
            CRuntimeItem* runtimeItem = table->GetRuntimeFile()->FindItemByName(item);
            if (!runtimeItem) return out + ",<no item>";
            CHostValue value;
            runtimeItem->GetValue(value, 0);
            out += (out.empty() ? "" : ",") + TextOf(value);
        }
        return out;
    }

    std::shared_ptr<CHostSchema> mSchema = MakeSchema();
    // Plain pointers whose two references each are given back in TearDown. Entries become null
    // there, and the vector itself is not cleared.
    std::vector<CRecordAccessInterface*> mObjects;
    // Host query objects outlive the table contexts holding them.
    std::vector<std::unique_ptr<CHostConditionObject>> mQueries;
    // Each entry stands for one reference owned by the fixture.
    std::vector<CHostParameterSet*> mParameters;
};

TEST_F(TableContextQueryServerTest, AnSqlTextTheCodePageCannotHoldIsRefusedWithTheTextInTheError) {
    // This option gives the test a connection with code page 1252, while the fixture's own
    // connection uses 65001, that is UTF-8.
    tk::test::ServerDescriptionPtr ansi = tk::test::SocketServerDescriptionWithOptions(u"TK Unicode Support=0");
    CSqlConnection* connection = gDriverModule->FindOrCreateConnection(ansi.Get());
    ASSERT_NE(connection, nullptr);
    IRecordAccess* object = NewObject(connection);
    // The reference from FindOrCreateConnection is given back as soon as the object exists. The
    // connection is still read further down, so the test counts on the object to hold it.
    gDriverModule->ReleaseConnection(connection);
    CHostFileHandle handle(1, 10);

    // U+6843 is a Chinese character without a place in code page 1252, so the text cannot be
    // converted without loss.
    const std::u16string text = u"SELECT code, '\u6843' AS peach FROM qy_shop";
    // The start value -1 lets the check for 0 below prove that OpenQuery writes the result even
    // when it fails.
    int32_t found = -1;
    EXPECT_EQ(object->OpenQuery(&found, &handle, u"q_peach", Query(text.c_str()), kSqlText, nullptr), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(connection->GetConnectionCodePage(), 1252);
    CXError& error = ErrorsOf(object, handle)->GetLastError();
    EXPECT_EQ(error.GetId(), 77u) << Errors(object, handle);
    const std::u16string debug = error.GetDebugInfo();
    // Only the beginning of the debug information is compared, so more may follow the statement's
    // text.
    EXPECT_EQ(debug.compare(0, text.size(), text), 0) << Narrow(debug.c_str());
    // The failed opening leaves no table context behind.
    EXPECT_EQ(TableOf(handle), nullptr);

    // The same text without a character outside the code page opens.
    EXPECT_EQ(object->OpenQuery(&found, &handle, u"q_pear", Query(u"SELECT code FROM qy_shop WHERE code = 'pear'"),
                                kSqlText, nullptr),
              1)
        << Errors(object, handle);
    EXPECT_EQ(found, 1);

    // A UTF-8 connection holds every character.
    IRecordAccess* wide = NewObject(mConnection);
    CHostFileHandle wideHandle(1, 11);
    ASSERT_EQ(mConnection->GetConnectionCodePage(), 65001);
    // The identical text now opens, so the refusal above came from the connection's code page and
    // not from the statement.
    EXPECT_EQ(wide->OpenQuery(&found, &wideHandle, u"q_peach", Query(text.c_str()), kSqlText, nullptr), 1)
        << Errors(wide, wideHandle);
    EXPECT_EQ(found, 1);
}

TEST_F(TableContextQueryServerTest, AnSqlTextQueryIsDescribedAndReadInOrderFromMemory) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(2, 20);
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_shop",
                                Query(u"SELECT code, qty FROM qy_shop WHERE qty > 3 ORDER BY qty DESC"), kSqlText,
                                nullptr),
              1)
        << Errors(object, handle);
    EXPECT_EQ(found, 1);
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->IsTextQuery());
    EXPECT_TRUE(table->IsOpen());
    EXPECT_TRUE(table->IsVerified());
    // A successful opening leaves the first read marked as pending.
    EXPECT_EQ(table->IsFirstReadPending(), 1);
    EXPECT_EQ(ItemNames(table), "code,qty");
    EXPECT_EQ(Narrow(table->GetFileName()), "q_shop");
    // The object now describes the result.
    IFileDescription* described = object->GetFileDescription();
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->GetItemCount(), 2);
    // The object's GetFileDescription hands out a reference that the caller must release.
    described->Release();

    CSqlTableAccess* cursor = table->GetCurrentCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->IsPositioned());
    EXPECT_TRUE(cursor->IsRowCacheActive());
    EXPECT_TRUE(table->HasSharedRowCache());
    EXPECT_TRUE(table->IsSharedCacheAttachedTo(cursor));
    // The quantities above 3 in descending order are 9, 7 and 5, hence kiwi, fig, pear; apple with
    // 2 is filtered out.
    EXPECT_EQ(ReadAll(cursor, READ_FIRST, READ_NEXT), "kiwi,fig,pear");
    // The same cursor is now read from the other end without a new opening, so the rows must still
    // be there and come in exactly the reverse order.
    EXPECT_EQ(ReadAll(cursor, READ_LAST, READ_PREVIOUS), "pear,fig,kiwi");
    EXPECT_EQ(object->Close(&handle), 1);
}

TEST_F(TableContextQueryServerTest, AnSqlTextQueryIsReadInOrderThroughTheRecordAccessObject) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(6, 60);
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_rows", Query(u"SELECT id, code FROM qy_shop"), kSqlText, nullptr),
              1)
        << Errors(object, handle);
    ASSERT_EQ(found, 1);
    // The host reads along the result's default key, the identifier.
    IFileDescription* description = object->GetFileDescription();
    ASSERT_NE(description, nullptr);
    IItemDescription* defaultKey = description->GetDefaultKey();
    ASSERT_NE(defaultKey, nullptr);
    // The name is copied before the description of the key is released, as the pointer from
    // GetName may not outlive it.
    const std::u16string key = defaultKey->GetName();
    defaultKey->Release();
    description->Release();
    EXPECT_EQ(Narrow(key.c_str()), "id");

    // The statement has no ORDER BY, so this order comes from the key: identifiers 1 to 4 are
    // pear, fig, apple, kiwi.
    EXPECT_EQ(ReadAllThrough(object, handle, key.c_str(), READ_FIRST, READ_NEXT, u"code"), "pear,fig,apple,kiwi");
    EXPECT_EQ(ReadAllThrough(object, handle, key.c_str(), READ_LAST, READ_PREVIOUS, u"code"), "kiwi,apple,fig,pear");
    // Another item browses the rows in memory, in its own order.
    EXPECT_EQ(ReadAllThrough(object, handle, u"code", READ_FIRST, READ_NEXT, u"code"), "apple,fig,kiwi,pear");
    EXPECT_EQ(ReadAllThrough(object, handle, u"code", READ_LAST, READ_PREVIOUS, u"code"), "pear,kiwi,fig,apple");
    EXPECT_EQ(object->Close(&handle), 1);
}

TEST_F(TableContextQueryServerTest, AParsedSelectIsReadAlongItsOrderAndKnowsWhenItsTextJoins) {
    struct Case {
        const char16_t* text;
        bool joins;
        const char* codes;
    };
    // The first text writes "join" in lower case and must still count as a join. The second only
    // has an alias that begins with these letters and must not. The last has no ORDER BY and is
    // still browsed along the code. The quantities above 4 belong to pear, fig and kiwi, which
    // sorted by code gives "fig,kiwi,pear".
    const Case cases[] = {
        {u"SELECT qy_shop.code, place FROM qy_shop join qy_stock ON qy_shop.code = qy_stock.code ORDER BY code",
         true, "fig,pear"},
        {u"SELECT code, qty AS joined FROM qy_shop WHERE qty > 4 ORDER BY code", false, "fig,kiwi,pear"},
        // Tables known by aliases: the key's ORDER BY names the columns by them.
        {u"SELECT s.code, k.place FROM qy_shop s JOIN qy_stock k ON s.code = k.code ORDER BY s.code", true,
         "fig,pear"},
        {u"SELECT s.code, s.qty FROM qy_shop AS s WHERE s.qty > 4", false, "fig,kiwi,pear"},
    };
    int32_t file = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        IRecordAccess* object = NewObject(mConnection);
        // Each case takes a new file number, so no case can meet the table context of the one
        // before.
        CHostFileHandle handle(7, file++);
        int32_t found = -1;
        ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_parsed", Query(c.text), 0, nullptr), 1)
            << Errors(object, handle);
        EXPECT_EQ(found, 1);
        CTableContext* table = TableOf(handle);
        ASSERT_NE(table, nullptr);
        EXPECT_FALSE(table->IsTextQuery());
        // The highest bit of the query flags is set when the statement joins tables.
        EXPECT_EQ((table->GetQueryFlags() & 0x80000000u) != 0, c.joins);
        // The browse key holds the plain item name, also where the text orders by "s.code".
        EXPECT_EQ(Narrow(table->GetBrowseKey().GetText()), "code");
        EXPECT_EQ(table->IsFirstReadPending(), 1);
        EXPECT_EQ(ReadAllThrough(object, handle, u"code", READ_FIRST, READ_NEXT, u"code"), c.codes);
        EXPECT_EQ(object->Close(&handle), 1);
    }
}

TEST_F(TableContextQueryServerTest, AQueryOverAnAliasedTableIsWrittenThroughTheAlias) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(7, 79);
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_alias", Query(u"SELECT s.id, s.code, s.qty FROM qy_shop AS s"), 0,
                                nullptr),
              1)
        << Errors(object, handle);
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    int64_t remaining = 0;
    // Read along the code to "kiwi", change its quantity, write it back.
    ASSERT_EQ(object->ReadOnKey(&handle, u"code", READ_FIRST, 1, 1, &remaining, 0), 1) << Errors(object, handle);
    // Along the code the three reads stop on apple, fig and kiwi in turn, so the record to be
    // changed is the one with the quantity 9.
    ASSERT_EQ(object->ReadOnKey(&handle, u"code", READ_NEXT, 1, 1, &remaining, 0), 1) << Errors(object, handle);
    ASSERT_EQ(object->ReadOnKey(&handle, u"code", READ_NEXT, 1, 1, &remaining, 0), 1) << Errors(object, handle);
    CRuntimeItem* qty = table->GetRuntimeFile()->FindItemByName(u"qty");
    ASSERT_NE(qty, nullptr);
    CHostValue value;
    value.SetInt32(90);
    // This changes only the runtime item of the current record. The row in the table changes with
    // ModifyRecord.
    ASSERT_EQ(qty->SetValue(value, 0), 1);
    ASSERT_EQ(object->ModifyRecord(&handle, 0, 0, 0), 1) << Errors(object, handle);
    // Read back with a separate statement, so the check sees what the server holds and not the
    // item that was just set.
    EXPECT_EQ(Value(u"SELECT qty FROM qy_shop WHERE code = 'kiwi'"), "90");
    // No read comes between the two calls: after the change kiwi is still the current record, and
    // it is the one deleted.
    EXPECT_EQ(object->DeleteRecord(&handle, 0, 0), 1) << Errors(object, handle);
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM qy_shop"), "3");
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM qy_shop WHERE code = 'kiwi'"), "0");
    EXPECT_EQ(object->Close(&handle), 1);
}

TEST_F(TableContextQueryServerTest, DeletingEveryRecordOfAQueryDeletesItsRowsOnly) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(7, 78);
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_many", Query(u"SELECT id, code, qty FROM qy_shop WHERE qty > 4"),
                                0, nullptr),
              1)
        << Errors(object, handle);
    // The quantities above 4 are those of pear, fig and kiwi. Apple with 2 lies outside the query
    // and must survive, although it is in the same table.
    EXPECT_EQ(object->DeleteAllRecords(&handle), 1) << Errors(object, handle);
    EXPECT_EQ(Rows(u"SELECT id, code FROM qy_shop ORDER BY id"), std::vector<std::string>{"3|apple"});
    // Deleting all records also closes the table on this handle, which is why the next query can
    // be opened on it without a call of Close.
    EXPECT_EQ(object->IsOpen(&handle), 0);
    // A query without rows deletes nothing.
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_none", Query(u"SELECT id, code FROM qy_shop WHERE qty > 40"), 0,
                                nullptr),
              1)
        << Errors(object, handle);
    // Nothing to delete counts as success, and apple is still the one row left.
    EXPECT_EQ(object->DeleteAllRecords(&handle), 1) << Errors(object, handle);
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM qy_shop"), "1");
}

TEST_F(TableContextQueryServerTest, AParsedSelectIsFirstReadAlongTheKeyItsParametersName) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(8, 80);
    CHostParameterSet* parameters = Parameters();
    // The key named by the parameter set takes precedence over the ORDER BY of the text: the
    // statement orders by code, yet the browse key becomes "qty".
    parameters->SetKeyName(u"qty");
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_bykey", Query(u"SELECT code, qty FROM qy_shop ORDER BY code"), 0,
                                parameters),
              1)
        << Errors(object, handle);
    EXPECT_EQ(found, 1);
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Narrow(table->GetBrowseKey().GetText()), "qty");
    // The record read at the opening is the first along that key.
    CHostValue value;
    ASSERT_NE(table->GetRuntimeFile()->FindItemByName(u"code"), nullptr);
    // No read was made since the opening, so the value comes from the record the opening itself
    // fetched: apple, with the lowest quantity, 2.
    table->GetRuntimeFile()->FindItemByName(u"code")->GetValue(value, 0);
    EXPECT_EQ(TextOf(value), "apple");
    EXPECT_EQ(object->Close(&handle), 1);
}

TEST_F(TableContextQueryServerTest, TheInternalQueryHandsBackItsCursorAlsoWithoutRows) {
    CTableContext* table = gDriverModule->NewTableContext(nullptr, mConnection, Root());
    ASSERT_NE(table, nullptr);
    // The test holds the context by this reference and gives it up with ReleaseSharedObject at the
    // end.
    table->AddInternalReference();
    // An aggregate without GROUP BY gives one row even when no record matches, so this statement
    // has a row to return although no identifier is above 99.
    CSqlTableAccess* cursor = table->OpenInternalQuery(0, u"SELECT MAX(qty) AS top, id FROM qy_shop WHERE id > 99");
    ASSERT_NE(cursor, nullptr) << Narrow(Root()->GetErrorText());
    EXPECT_EQ(cursor, table->GetCurrentCursor());
    EXPECT_TRUE(table->IsTextQuery());
    // The context sets this bit for its internal query; the test does not ask for it.
    EXPECT_EQ(table->GetQueryFlags() & 0x80u, 0x80u);
    EXPECT_EQ(Narrow(table->GetFileName()), "$TKInternal");
    EXPECT_EQ(ItemNames(table), "top,id");
    // The cursor comes back with a reference of its own, which has to be returned after each
    // successful opening, before the variable is used for the next one.
    cursor->ReleaseInternalReference();

    // Opened again on a statement without any row: found, with its cursor.
    cursor = table->OpenInternalQuery(0, u"SELECT id FROM qy_shop WHERE id > 99");
    ASSERT_NE(cursor, nullptr) << Narrow(Root()->GetErrorText());
    EXPECT_EQ(ItemNames(table), "id");
    // Empty means that the first read succeeded and was out of range at once. A failed read would
    // have given ",<failed>".
    EXPECT_EQ(ReadAll(cursor, READ_FIRST, READ_NEXT), "");
    cursor->ReleaseInternalReference();

    // A text the server refuses opens nothing.
    EXPECT_EQ(table->OpenInternalQuery(0, u"SELECT nothing FROM qy_none"), nullptr);
    // The context was created with the root's error context, so the server's refusal is reported
    // there. No cursor came back, so there is none to release.
    EXPECT_TRUE(Root()->HasReport());
    ReleaseSharedObject(table);
}

TEST_F(TableContextQueryServerTest, ANewParameterStateRunsTheSameStatementAgainAndKeepsTheDescription) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(3, 30);
    CHostParameterSet* parameters = Parameters();
    IHostSqlLayerObject* query = Query(u"SELECT code FROM qy_shop WHERE qty > 6 ORDER BY id", parameters);
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_many", query, kSqlText, parameters), 1) << Errors(object, handle);
    EXPECT_EQ(found, 1);
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ReadAll(table->GetCurrentCursor(), READ_FIRST, READ_NEXT), "fig,kiwi");
    IFileDescription* description = table->GetFileDescription();
    IFileDescription* hostView = object->GetFileDescription();
    ASSERT_NE(hostView, nullptr);
    // Released at once: from here on the pointer serves only for comparison with the description
    // handed out after the second opening.
    hostView->Release();

    // The row is inserted past the table context, so plum can appear below only if the statement
    // really runs again and the rows in memory are replaced.
    ASSERT_TRUE(Run(u"INSERT INTO qy_shop VALUES (5, 'plum', 8)"));
    parameters->MarkReset();
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_many", query, kSqlText, parameters), 1) << Errors(object, handle);
    EXPECT_EQ(found, 1);
    // The second opening on the same handle reuses the table context instead of creating another,
    // and both descriptions stay the same objects.
    EXPECT_EQ(TableOf(handle), table);
    EXPECT_EQ(table->GetFileDescription(), description);
    IFileDescription* hostViewAgain = object->GetFileDescription();
    EXPECT_EQ(hostViewAgain, hostView);
    if (hostViewAgain) hostViewAgain->Release();
    // The quantities above 6 are now 7, 9 and 8, and by id they belong to fig, kiwi and plum.
    EXPECT_EQ(ReadAll(table->GetCurrentCursor(), READ_FIRST, READ_NEXT), "fig,kiwi,plum");
    EXPECT_EQ(object->Close(&handle), 1);
}

TEST_F(TableContextQueryServerTest, APreparedStatementRunsNothingUntilItRunsAgain) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(4, 40);
    CHostParameterSet* parameters = Parameters();
    parameters->Set(u"n", Int(5));
    // The parameter :n appears twice, so one value fills both the identifier and the quantity.
    IHostSqlLayerObject* insert = Query(u"INSERT INTO qy_shop (id, code, qty) VALUES (:n, 'plum', :n)", parameters);
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_add", insert, kSqlText | kPrepareOnly, parameters), 1)
        << Errors(object, handle);
    // An INSERT returns no rows, so found is 0 although the opening succeeded.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM qy_shop"), "4");
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetQueryFlags() & kPrepareOnly, kPrepareOnly);

    parameters->Set(u"n", Int(6));
    parameters->MarkReset();
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_add", insert, kSqlText, parameters), 1) << Errors(object, handle);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(table->GetQueryFlags() & kPrepareOnly, 0u);
    // Just 6 and not "5,6": the value 5 was bound when the statement was prepared, but no row was
    // ever inserted with it.
    EXPECT_EQ(Value(u"SELECT GROUP_CONCAT(id) FROM qy_shop WHERE code = 'plum'"), "6");

    parameters->Set(u"n", Int(7));
    parameters->MarkReset();
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_add", insert, kSqlText, parameters), 1) << Errors(object, handle);
    // Each opening with a new state runs the INSERT exactly once. A repeated run with the same
    // value would break the primary key.
    EXPECT_EQ(Value(u"SELECT GROUP_CONCAT(id ORDER BY id) FROM qy_shop WHERE code = 'plum'"), "6,7");
}

TEST_F(TableContextQueryServerTest, AnAnalysedStatementThatIsNoSelectRunsOnceAndDescribesNothing) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(9, 90);
    int32_t found = -1;
    ASSERT_EQ(object->OpenQuery(&found, &handle, u"q_raise", Query(u"UPDATE qy_shop SET qty = qty + 10 WHERE id = 1"),
                                0, nullptr),
              1)
        << Errors(object, handle);
    EXPECT_EQ(found, 0);
    // 5 + 10 is 15. A second run of the statement would have left 25.
    EXPECT_EQ(Value(u"SELECT qty FROM qy_shop WHERE id = 1"), "15");
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->IsTextQuery());
    // The handle keeps its table context, but with no result to read it does not count as open.
    EXPECT_FALSE(table->IsOpen());
}

TEST_F(TableContextQueryServerTest, AQueryWithoutStatementOrTextOpensNothing) {
    IRecordAccess* object = NewObject(mConnection);
    CHostFileHandle handle(5, 50);
    int32_t found = -1;
    // With neither a query object nor kSqlText there is nothing to run. The call fails with error
    // 2, sets found to 0 and leaves no table context on the handle.
    EXPECT_EQ(object->OpenQuery(&found, &handle, u"q_none", nullptr, 0, nullptr), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ErrorsOf(object, handle)->GetLastError().GetId(), 2u);
    EXPECT_EQ(TableOf(handle), nullptr);
}

}  // namespace
