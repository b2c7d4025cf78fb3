// The catalog listings against the throwaway server: tables by type of the
// current schema, the schemas with their tables, a table's columns and its
// foreign keys with their rules, on schemas whose names hold blanks, grave
// accents and letters beyond ASCII, and on an empty schema. Both forms are
// run on this server: the INFORMATION_SCHEMA form and the SHOW form that
// servers before version 5 are asked with.
//
// The driver's code is linked into this program. The listings run through
// the MySQL SQL-function object, and through one made here that takes the
// SHOW form throughout (COldServerCatalog), as for a server before version 5.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "access/FileDescription.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "server/CatalogQueries.h"
#include "server/CatalogText.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/mysql/MySqlCatalog.h"
#include "server/mysql/MySqlCatalogQueries.h"
#include "server/mysql/MySqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostItem.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

// The schemas of the fixture: names with a blank, a grave accent and
// letters beyond ASCII; one with capitals; one left empty.
const std::u16string kMain = u"tk cat`é";
// The capitals let the schema test tell a sort without regard to case from one by code unit. The
// schema also holds the table that a foreign key of kMain refers to across schemas.
const std::u16string kOther = u"TK_cat_other";
// Has no tables at all, so the listings must answer success with no entries, not a failure or a
// null value.
const std::u16string kEmpty = u"tk_cat_empty";

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

// Encodes each UTF-16 unit on its own, in one, two or three bytes. It therefore suits text without
// surrogate pairs, such as the names used here.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // The upper bits go into the lead byte and the low six into the next one: U+00E9 gives
            // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Splits a listing at its CR LF pairs. Nothing stands after the last entry in a listing, so a
// closing CR LF would show up here as an extra empty line and fail the comparison.
std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> out;
    // An empty listing has no lines; without this return the loop would give one empty line.
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(u"\r\n", start);
        out.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
        if (at == std::u16string::npos) return out;
        // Steps over both characters of the separator.
        start = at + 2;
    }
}

// Writes a name as a MySQL identifier. A grave accent inside it is doubled, so that it does not
// end the identifier: a`b becomes `a``b`. The fixture needs this for kMain, whose name holds one.
std::u16string Quoted(const std::u16string& name) {
    std::u16string out = u"`";
    for (char16_t c : name) {
        out += c;
        if (c == u'`') out += c;
    }
    return out + u"`";
}

// Lowers A to Z only. The order checks compare by code unit, where each capital comes before the
// small letters, so both sides have to be folded first.
std::u16string Fold(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return text;
}

using Description = CHostRef<CConnectionDescription>;

// Describes a connection to the throwaway server with the given schema as its current one. The
// fixture's connections differ only in the name and in this database.
Description ServerDescription(const std::u16string& name, const std::u16string& database) {
    const auto& env = TestServer();
    Description d = Description::Adopt(new CConnectionDescription);
    d->SetName(name);
    d->SetUser(U16(env.user));
    d->SetPassword(U16(env.password));
    d->SetDatabase(database);
    // The MySQL client reaches localhost through a socket file, and the extended information in
    // the next line says which one, so that the throwaway server is met and not another on the
    // same machine.
    d->SetDataSource(u"localhost");
    d->SetExtendedInformation(u"Unix Socket=" + U16(env.socket));
    return d;
}

// An SQL-function object that asks the server as servers before version 5
// are asked: SHOW TABLES, SHOW DATABASES, SHOW TABLES FROM; the rest is the
// MySQL object's.
class COldServerCatalog final : public CSqlFunctionInterface {
public:
    COldServerCatalog(CDriverModule* root, CErrorContext* context) : CSqlFunctionInterface(root, context) {}

    // The reader is returned with one internal reference already taken. It is the same reader for
    // both forms, since only the statements differ and not the server that answers them.
    CSqlResultReader* NewResultReader(CSqlConnection* connection, CErrorContext* context) override {
        auto* reader = new CMySqlResultReader(connection, context);
        reader->AddInternalReference();
        return reader;
    }
    int32_t ListTablesByType(CHostValue* out, CSqlConnection* connection, const char16_t* extraClause,
                             int32_t flags) override {
        return MySqlListTablesWithShowTables(*this, out, connection, extraClause, flags);
    }
    // Columns are read as the MySQL function reads them; the flags are not used, so they are left
    // unnamed.
    int32_t ListTableColumns(CHostValue* out, CSqlConnection* connection, const char16_t* table,
                             int32_t) override {
        return MySqlListTableColumns(*this, out, connection, table);
    }
    // Only fills in the statement text and returns 1; nothing is sent to the server here.
    int32_t ListSchemas(CTString& statement, CSqlConnection*) override {
        MySqlShowSchemasStatement(statement);
        return 1;
    }
    // The flags are ignored: SHOW TABLES FROM returns bare names, so tables and views cannot be
    // told apart. This is why the tests expect the view among the tables in this form.
    int32_t ListTablesOfSchema(CTString& statement, const char16_t* schema, CSqlConnection* connection,
                               int32_t) override {
        return MySqlShowTablesOfSchemaStatement(*this, statement, schema, connection);
    }
};

// Three sessions share the work. mAdmin builds and drops the schemas, and its own current schema
// is none of them; mMain and mEmpty have kMain and kEmpty as theirs. Two catalog objects then ask
// over these same connections, so that a test can compare both forms on equal data.
class CatalogServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        mContext = new CErrorContext();
        mContext->AddRef();
        mRoot = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        // The admin session starts in the server's own database, because the fixture's schemas do
        // not exist yet.
        mAdminDescription = ServerDescription(u"catalog admin", U16(TestServer().database));
        mAdmin = Connect(mAdminDescription.Get());
        ASSERT_TRUE(mAdmin);
        // Each schema is dropped before it is created, so one left by an unfinished run does no
        // harm.
        for (const std::u16string& schema : {kMain, kOther, kEmpty}) {
            ASSERT_TRUE(Run(u"DROP DATABASE IF EXISTS " + Quoted(schema)));
            ASSERT_TRUE(Run(u"CREATE DATABASE " + Quoted(schema) + u" CHARACTER SET utf8mb4"));
        }
        const std::u16string main = Quoted(kMain) + u".";
        // Made before the child table, whose fk_other refers to it: a foreign key needs its
        // referenced table to exist.
        ASSERT_TRUE(Run(u"CREATE TABLE " + Quoted(kOther) + u".`target` (id INT PRIMARY KEY) ENGINE=InnoDB"));
        // The unique key over (a, b) is what the composite foreign key of the child table refers
        // to. Its name, pair, is what the foreign key listing gives for the referenced side when
        // it knows this table's description.
        ASSERT_TRUE(Run(u"CREATE TABLE " + main +
                        u"`parent` (id INT PRIMARY KEY, a INT NOT NULL, b INT NOT NULL, UNIQUE KEY `pair` (a, b)) "
                        u"ENGINE=InnoDB"));
        // The constraints differ in their rules: both stated, none stated, a composite key, and a
        // target in another schema. The column note holds the words CONSTRAINT and FOREIGN KEY in
        // its default and its comment; they are plain text and must not turn into a fifth foreign
        // key. The column col`x and the key fk`plain carry a grave accent in their names.
        ASSERT_TRUE(Run(u"CREATE TABLE " + main +
                        u"`child ü` (id INT PRIMARY KEY, pid INT NULL, `col``x` INT, a INT, b INT, "
                        u"note VARCHAR(40) DEFAULT 'CONSTRAINT `no` FOREIGN KEY' COMMENT 'CONSTRAINTS', "
                        u"KEY `child_pair` (a, b), "
                        u"CONSTRAINT `fk cascade` FOREIGN KEY (pid) REFERENCES `parent` (id) "
                        u"ON DELETE CASCADE ON UPDATE SET NULL, "
                        u"CONSTRAINT `fk``plain` FOREIGN KEY (`col``x`) REFERENCES `parent` (id), "
                        u"CONSTRAINT `fk_pair` FOREIGN KEY (a, b) REFERENCES `parent` (a, b) "
                        u"ON DELETE NO ACTION ON UPDATE CASCADE, "
                        u"CONSTRAINT `fk_other` FOREIGN KEY (id) REFERENCES " +
                        Quoted(kOther) + u".`target` (id) ON DELETE RESTRICT) ENGINE=InnoDB"));
        // The dot is part of the table's name. The SHOW form splits such a name into owner and
        // table in its detailed lines, while the INFORMATION_SCHEMA form keeps it whole.
        ASSERT_TRUE(Run(u"CREATE TABLE " + main + u"`own.er` (v INT) ENGINE=InnoDB"));
        ASSERT_TRUE(Run(u"CREATE VIEW " + main + u"`v parent` AS SELECT id FROM " + main + u"`parent`"));

        mMainDescription = ServerDescription(u"catalog main", kMain);
        mEmptyDescription = ServerDescription(u"catalog empty", kEmpty);
        // These two can only connect now that their schemas exist.
        mMain = Connect(mMainDescription.Get());
        mEmpty = Connect(mEmptyDescription.Get());
        ASSERT_TRUE(mMain && mEmpty);
        mCatalog = new CMySqlCatalog(gDriverModule, mContext);
        // This reference, like the one taken for mShowCatalog, is given back by
        // ReleaseSharedObject in TearDown.
        mCatalog->AddInternalReference();
        mShowCatalog = new COldServerCatalog(gDriverModule, mContext);
        mShowCatalog->AddInternalReference();
    }
    // Runs even when SetUp stopped halfway, so each pointer is checked. The schemas are dropped
    // first, while mAdmin is still open, and the module goes last, after the connections and the
    // catalogs that were made from it.
    void TearDown() override {
        if (mAdmin)
            for (const std::u16string& schema : {kMain, kOther, kEmpty})
                Run(u"DROP DATABASE IF EXISTS " + Quoted(schema));
        for (CSqlConnection* c : {mAdmin, mMain, mEmpty}) {
            if (!c) continue;
            c->Close(mContext);
            ReleaseSharedObject(c);
        }
        if (mCatalog) ReleaseSharedObject(mCatalog);
        if (mShowCatalog) ReleaseSharedObject(mShowCatalog);
        mRoot.Reset();
        mContext->Release();
    }

    // Returns an open connection that the caller has to release, or null. A failed open is
    // recorded with the server's message and the reference is given back here, so the caller has
    // nothing to clean up.
    CSqlConnection* Connect(IHostConnectionDescription* description) {
        CSqlConnection* connection = gDriverModule->FindOrCreateConnection(description);
        if (connection && !connection->Open(mContext)) {
            ADD_FAILURE() << Utf8(mContext->GetErrorText());
            ReleaseSharedObject(connection);
            return nullptr;
        }
        return connection;
    }
    // Works on mAdmin whatever the test is looking at. A failure is recorded with its statement
    // but does not stop the caller: SetUp turns the result into a fatal check, while TearDown goes
    // on to the next schema.
    bool Run(const std::u16string& sql) {
        const bool ok = mAdmin->ExecuteSqlWithResult(mContext, sql.c_str()) == 1;
        if (!ok) ADD_FAILURE() << Utf8(sql) << ": " << Utf8(mContext->GetErrorText());
        return ok;
    }
    std::string Error() { return Utf8(mContext->GetErrorText()); }

    // A listing into a host value that starts as "<untouched>": its text
    // (or "<null>") and its result.
    struct Listing {
        int32_t result;
        std::u16string text;
    };
    template <class Call>
    Listing List(Call&& call) {
        // Clears earlier reports, so that what the context holds afterwards comes from this call
        // alone.
        mContext->Clear();
        CHostValue value;
        value.SetWideText(u"<untouched>");
        // The call runs while the result is being built, so the value is looked at only
        // afterwards. A null value and an unchanged one get texts of their own, which keeps them
        // apart from a listing that is empty.
        Listing out{call(&value), {}};
        const char16_t* text = nullptr;
        if (value.IsNull())
            out.text = u"<null>";
        else if (value.GetWideText(&text) == HOSTSTATUS_OK && text)
            out.text = text;
        return out;
    }
    // The extra clause is passed on as it is, so its wording depends on the catalog: a condition
    // starting with AND for the INFORMATION_SCHEMA form, LIKE or WHERE for the SHOW form.
    Listing Tables(CSqlFunctionInterface* catalog, CSqlConnection* connection, int32_t flags,
                   const char16_t* extra = nullptr) {
        return List([&](CHostValue* v) { return catalog->ListTablesByType(v, connection, extra, flags); });
    }
    Listing Columns(CSqlConnection* connection, const char16_t* table) {
        return List([&](CHostValue* v) { return mCatalog->ListTableColumns(v, connection, table, 0); });
    }
    // Asks through mMain, so a plain table name means one in kMain. With a null description the
    // listing has only the name to go by.
    Listing ForeignKeys(const char16_t* table, void* description = nullptr, int32_t flags = kCatalogDetailed) {
        return List(
            [&](CHostValue* v) { return mCatalog->ListTableForeignKeys(v, mMain, table, description, flags); });
    }
    // The schema listing; a line per schema of the fixture, keyed by name.
    struct SchemaListing {
        int32_t result;
        std::vector<std::u16string> lines;
        // A line belongs to a schema if it is the name alone or starts with the name and a tab.
        // The tab matters: without it, a schema named tk_cat would also match the line of
        // tk_cat_empty. A schema not listed gives "<absent>", whereas one listed without tables
        // gives its name and a tab.
        std::u16string LineOf(const std::u16string& schema) const {
            for (const std::u16string& line : lines)
                if (line == schema || line.rfind(schema + u"\t", 0) == 0) return line;
            return u"<absent>";
        }
    };
    // The answer covers the schemas of the whole server, not just the fixture's. The tests
    // therefore pick out single lines with LineOf, or check the order, and do not compare the full
    // text.
    SchemaListing Schemas(CSqlFunctionInterface* catalog, int32_t flags) {
        mContext->Clear();
        CTString text;
        SchemaListing out;
        out.result = catalog->ListSchemasAndTables(text, mAdmin, flags);
        out.lines = Lines(text.GetText());
        return out;
    }

    CErrorContext* mContext = nullptr;
    CHostRef<IDriverModule> mRoot;
    // The descriptions are held for the length of the test; Connect is given only their plain
    // pointers.
    Description mAdminDescription;
    Description mMainDescription;
    Description mEmptyDescription;
    CSqlConnection* mAdmin = nullptr;
    CSqlConnection* mMain = nullptr;
    CSqlConnection* mEmpty = nullptr;
    CSqlFunctionInterface* mCatalog = nullptr;
    CSqlFunctionInterface* mShowCatalog = nullptr;
};

TEST_F(CatalogServerTest, TablesOfTheCurrentSchemaByType) {
    const std::u16string m = kMain;
    struct Case {
        // The bits add up: 0x1 asks for tables, 0x4 for views, 0x10 for sorting and 0x20 for
        // detailed lines. So 0x21 gives tables in detail, as name, schema, owner and type parted
        // by tabs, and 0x15 gives tables and views, sorted. A value without a type that matches,
        // such as 0x10 alone, succeeds with an empty text.
        int32_t flags;
        const char16_t* extra;
        std::u16string expected;
    } cases[] = {
        {0x1, nullptr, u"child ü\r\nown.er\r\nparent"},
        {0x4, nullptr, u"v parent"},
        // Both types in one pair of parentheses: still the current schema only.
        {0x5, nullptr, u"child ü\r\nown.er\r\nparent\r\nv parent"},
        {0x2, nullptr, u""},
        {0x0, nullptr, u""},
        {0x10, nullptr, u""},
        {0x21, nullptr, u"child ü\t" + m + u"\t\tTABLE\r\nown.er\t" + m + u"\t\tTABLE\r\nparent\t" + m + u"\t\tTABLE"},
        {0x24, nullptr, u"v parent\t" + m + u"\t\tVIEW"},
        {0x1, u"AND TABLE_NAME LIKE 'p%'", u"parent"},
        {0x15, u"AND TABLE_NAME <> 'parent'", u"child ü\r\nown.er\r\nv parent"},
    };
    for (const Case& c : cases) {
        const Listing listing = Tables(mCatalog, mMain, c.flags, c.extra);
        EXPECT_EQ(listing.result, 1) << c.flags << ": " << Error();
        EXPECT_EQ(listing.text, c.expected) << "flags " << c.flags;
    }
    // The empty schema lists nothing, in every form.
    for (int32_t flags : {0x1, 0x25, 0x37}) {
        const Listing listing = Tables(mCatalog, mEmpty, flags);
        EXPECT_EQ(listing.result, 1) << Error();
        EXPECT_EQ(listing.text, u"") << flags;
    }
}

TEST_F(CatalogServerTest, SystemVersionedTablesAreListedAmongTheBaseTables) {
    const std::u16string m = kMain;
    // The server gives such a table the type SYSTEM VERSIONED and not BASE TABLE, so a condition
    // on BASE TABLE alone would lose it. The table goes with its schema in TearDown.
    ASSERT_TRUE(Run(u"CREATE TABLE " + Quoted(kMain) + u".`history` (v INT) WITH SYSTEM VERSIONING"));
    const Listing plain = Tables(mCatalog, mMain, 0x1);
    EXPECT_EQ(plain.result, 1) << Error();
    EXPECT_EQ(plain.text, u"child ü\r\nhistory\r\nown.er\r\nparent");
    // In detail it is an ordinary TABLE; the server's own type name does not reach the listing.
    const Listing detailed = Tables(mCatalog, mMain, 0x21, u"AND TABLE_NAME = 'history'");
    EXPECT_EQ(detailed.text, u"history\t" + m + u"\t\tTABLE");
    EXPECT_EQ(Tables(mCatalog, mMain, 0x4).text, u"v parent");
    const SchemaListing schemas = Schemas(mCatalog, 0x1);
    EXPECT_EQ(schemas.LineOf(m), m + u"\tchild ü\thistory\town.er\tparent");
}

TEST_F(CatalogServerTest, SortingIsWithoutRegardToCase) {
    ASSERT_TRUE(Run(u"CREATE TABLE " + Quoted(kMain) + u".`Zeta` (v INT)"));
    ASSERT_TRUE(Run(u"CREATE TABLE " + Quoted(kMain) + u".`alpha` (v INT)"));
    for (CSqlFunctionInterface* catalog : {mCatalog, mShowCatalog}) {
        // 0x11 is tables, sorted. By code unit Zeta would come first, as Z is 0x5A and a is 0x61;
        // without regard to case it comes last.
        const Listing sorted = Tables(catalog, mMain, 0x11);
        EXPECT_EQ(sorted.result, 1) << Error();
        // For the SHOW form the view goes in at index 4, between parent and Zeta.
        std::vector<std::u16string> expected = {u"alpha", u"child ü", u"own.er", u"parent", u"Zeta"};
        // SHOW TABLES lists the view among the tables.
        if (catalog == mShowCatalog) expected.insert(expected.begin() + 4, u"v parent");
        EXPECT_EQ(Lines(sorted.text), expected);
    }
}

TEST_F(CatalogServerTest, ShowTablesFormListsBaseTablesWithTheDescriptionsDatabaseAndTheOwnerPart) {
    const std::u16string m = kMain;
    Listing plain = Tables(mShowCatalog, mMain, 0x1);
    EXPECT_EQ(plain.result, 1) << Error();
    EXPECT_EQ(plain.text, u"child ü\r\nown.er\r\nparent\r\nv parent");

    // The owner is the part of the name before its first ".".
    Listing detailed = Tables(mShowCatalog, mMain, 0x21);
    EXPECT_EQ(detailed.result, 1) << Error();
    EXPECT_EQ(Lines(detailed.text),
              (std::vector<std::u16string>{u"child ü\t" + m + u"\t\tTABLE", u"er\t" + m + u"\town\tTABLE",
                                           u"parent\t" + m + u"\t\tTABLE", u"v parent\t" + m + u"\t\tTABLE"}));

    // The clause follows SHOW TABLES directly, so it has to be one that statement takes.
    Listing filtered = Tables(mShowCatalog, mMain, 0x1, u"LIKE 'p%'");
    EXPECT_EQ(filtered.result, 1) << Error();
    EXPECT_EQ(filtered.text, u"parent");

    // Views and system tables alone: nothing to list, and no statement.
    for (int32_t flags : {0x4, 0x2, 0x26}) {
        // None of these values has the 0x1 bit: 0x26 is 0x20, 0x4 and 0x2. The answer is still a
        // success with an empty text, unlike the refused clause further down, which leaves the
        // value untouched.
        const Listing listing = Tables(mShowCatalog, mMain, flags);
        EXPECT_EQ(listing.result, 1);
        EXPECT_EQ(listing.text, u"") << flags;
    }
    Listing empty = Tables(mShowCatalog, mEmpty, 0x21);
    EXPECT_EQ(empty.result, 1) << Error();
    EXPECT_EQ(empty.text, u"");

    // A clause the server refuses fails and leaves the value.
    Listing refused = Tables(mShowCatalog, mMain, 0x1, u"WHERE no_such_column = 1");
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.text, u"<untouched>");
    EXPECT_TRUE(mContext->HasReport());
}

TEST_F(CatalogServerTest, AFailedListingReportsAndLeavesTheValue) {
    // Asks for views alone, which have no second form to fall back on, so the first refusal
    // decides.
    Listing refused = Tables(mCatalog, mMain, 0x4, u"AND no_such_column = 1");
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.text, u"<untouched>");
    EXPECT_TRUE(mContext->HasReport());
    // Base tables fall back to SHOW TABLES, which takes no such clause either.
    refused = Tables(mCatalog, mMain, 0x1, u"AND no_such_column = 1");
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.text, u"<untouched>");
}

TEST_F(CatalogServerTest, SchemasWithTheirTables) {
    const std::u16string m = kMain;
    for (CSqlFunctionInterface* catalog : {mCatalog, mShowCatalog}) {
        const bool show = catalog == mShowCatalog;
        SCOPED_TRACE(show ? "SHOW form" : "INFORMATION_SCHEMA form");
        // With no type asked for, each line is a bare schema name without a tab.
        SchemaListing names = Schemas(catalog, 0);
        EXPECT_EQ(names.result, 1) << Error();
        EXPECT_EQ(names.LineOf(kMain), kMain);
        EXPECT_EQ(names.LineOf(kEmpty), kEmpty);

        SchemaListing tables = Schemas(catalog, 0x11);
        EXPECT_EQ(tables.result, 1) << Error();
        // The SHOW form knows no types: the view is among the tables.
        EXPECT_EQ(tables.LineOf(kMain),
                  m + (show ? u"\tchild ü\town.er\tparent\tv parent" : u"\tchild ü\town.er\tparent"));
        EXPECT_EQ(tables.LineOf(kOther), kOther + u"\ttarget");
        // Once tables are asked for, a schema without any still gets its line, with the tab and
        // nothing after it.
        EXPECT_EQ(tables.LineOf(kEmpty), kEmpty + u"\t");
        // In order without regard to case, the capitals of kOther included.
        std::vector<std::u16string> keys;
        // Only the schema name counts for the order, so each line is cut at its first tab; a line
        // without one is taken whole.
        for (const std::u16string& line : tables.lines) keys.push_back(Fold(line.substr(0, line.find(u'\t'))));
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

        SchemaListing sortedNames = Schemas(catalog, 0x10);
        EXPECT_EQ(sortedNames.result, 1);
        keys.clear();
        for (const std::u16string& line : sortedNames.lines) keys.push_back(Fold(line));
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        // Sorting must neither lose a schema nor list one twice.
        EXPECT_EQ(sortedNames.lines.size(), names.lines.size());
    }
    // Views are asked for through mCatalog only, because the SHOW form cannot tell them from
    // tables.
    SchemaListing views = Schemas(mCatalog, 0x4);
    EXPECT_EQ(views.LineOf(kMain), m + u"\tv parent");
    EXPECT_EQ(views.LineOf(kEmpty), kEmpty + u"\t");
}

TEST_F(CatalogServerTest, ColumnsOfATable) {
    Listing columns = Columns(mMain, u"child ü");
    EXPECT_EQ(columns.result, 1) << Error();
    // The columns come in the order of the table's definition, and the grave accent in col`x is
    // single again: the doubling belongs to the statement, not to the name.
    EXPECT_EQ(columns.text, u"id\r\npid\r\ncol`x\r\na\r\nb\r\nnote");

    // A qualified name reaches another schema; the view has its column.
    columns = Columns(mAdmin, (Quoted(kMain) + u".`parent`").c_str());
    EXPECT_EQ(columns.result, 1) << Error();
    EXPECT_EQ(columns.text, u"id\r\na\r\nb");
    columns = Columns(mMain, u"v parent");
    EXPECT_EQ(columns.text, u"id");

    // A missing table and a name with SQL in it are names, not statements.
    for (const char16_t* table : {u"missing", u"parent; DROP TABLE parent", u"parent` ; DROP TABLE `parent"}) {
        // Each text is looked up whole as one table name, so the server answers 1146, no such
        // table, for all three.
        columns = Columns(mMain, table);
        EXPECT_EQ(columns.result, 0);
        EXPECT_EQ(columns.text, u"<untouched>");
        EXPECT_EQ(mContext->GetBaseCode(), 1146) << Error();
    }
    // The table parent still has its columns, so neither DROP in the names above was carried out.
    EXPECT_EQ(Columns(mMain, u"parent").text, u"id\r\na\r\nb");
}

TEST_F(CatalogServerTest, ColumnsFromTheTablesDescriptionStopAtItsCompositeKeys) {
    // The form for servers without SHOW COLUMNS reads the description the
    // root loads; without one the value becomes NULL.
    CFileDescription* loaded = gDriverModule->LoadTableDescription(u"child ü", mMain);
    if (loaded) loaded->ReleaseInternal();
    mContext->Clear();
    // Calls the general function directly, because the MySQL object's own ListTableColumns asks
    // the server instead. The list must end with note: the composite key child_pair is part of the
    // description but is not a column.
    Listing columns =
        List([&](CHostValue* v) { return CatalogListTableColumns(*mCatalog, v, mMain, u"child ü", 0); });
    if (loaded) {
        EXPECT_EQ(columns.result, 1) << Error();
        EXPECT_EQ(columns.text, u"id\r\npid\r\ncol`x\r\na\r\nb\r\nnote");
    } else {
        EXPECT_EQ(columns.result, 0);
        EXPECT_EQ(columns.text, u"<null>");
    }
    // Here a missing table makes the value NULL, while the listing that asks the server leaves it
    // untouched.
    columns = List([&](CHostValue* v) { return CatalogListTableColumns(*mCatalog, v, mMain, u"missing", 0); });
    EXPECT_EQ(columns.result, 0);
    EXPECT_EQ(columns.text, u"<null>");
}

TEST_F(CatalogServerTest, ForeignKeysWithTheirRules) {
    // The referenced table's key name needs its description from the root.
    CFileDescription* loaded = gDriverModule->LoadTableDescription(u"parent", mMain);
    // A composite key appears under its name when the description of the referenced table is at
    // hand, and otherwise as its columns joined with a comma. For parent that is pair or a,b.
    const std::u16string parentPair = loaded ? u"pair" : u"a,b";
    if (loaded) loaded->ReleaseInternal();
    mContext->Clear();

    // The table's own composite key comes from the description the host gives.
    standin::CHostItem a({.name = u"a", .itemType = 4, .elementSize = 4});
    standin::CHostItem b({.name = u"b", .itemType = 4, .elementSize = 4});
    standin::CHostItem pair({.name = u"child_pair", .itemType = 23, .flags = 0x2000 | 0x1000});
    // The components are added in the column order of fk_pair, (a, b), so that the listing can
    // recognise the pair and write child_pair for it.
    pair.AddComponent(&a);
    pair.AddComponent(&b);
    // The description carries the name child but stands for the table child ü. kMain has no table
    // called child, so the listing has to take the table from here; the lines still show the name
    // that was passed in.
    standin::CHostFileDescription description(u"child", u"child ü");
    description.AddItem(&a);
    description.AddItem(&b);
    description.AddItem(&pair);

    Listing keys = ForeignKeys(u"child", &description);
    EXPECT_EQ(keys.result, 1) << Error();
    std::vector<std::u16string> lines = Lines(keys.text);
    // Sorted so that the check does not depend on the order in which the server gives the
    // constraints. By code unit the blank comes first, then '_' (0x5F), then the grave accent
    // (0x60), which puts fk`plain last.
    std::sort(lines.begin(), lines.end());
    // Each line holds the constraint, the referenced table and its key, then the own table and its
    // key, and at the end the update rule before the delete rule. For fk cascade that is 2023 for
    // SET NULL and 2022 for CASCADE; fk_pair has 2022 for its update and 2020 for NO ACTION. A
    // rule left out reads as 2021, the same as RESTRICT. A target in another schema has that
    // schema in front of its name.
    const std::vector<std::u16string> expected = {
        u"fk cascade\tparent\tid\t0,N\tchild\tpid\t0,1\t2023\t2022",
        u"fk_other\t" + kOther + u".target\tid\t0,N\tchild\tid\t0,1\t2021\t2021",
        u"fk_pair\tparent\t" + parentPair + u"\t0,N\tchild\tchild_pair\t0,1\t2022\t2020",
        u"fk`plain\tparent\tid\t0,N\tchild\tcol`x\t0,1\t2021\t2021",
    };
    EXPECT_EQ(lines, expected) << Utf8(keys.text);
    // The listing has to give back each reference it took on the description and its items, on the
    // way to a success as well.
    EXPECT_EQ(description.References(), 0);
    EXPECT_EQ(description.ItemReferencesOut(), 0);
    EXPECT_EQ(a.References() + b.References() + pair.References(), 0);

    // By name alone the line carries the name, and the table's own key name
    // comes from its description loaded through the root.
    keys = ForeignKeys(u"child ü");
    EXPECT_EQ(keys.result, 1) << Error();
    lines = Lines(keys.text);
    // Four constraints, four lines: the text in the default and the comment of the column note was
    // not counted as one.
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"fk cascade\tparent\tid\t0,N\tchild ü\tpid\t0,1\t2023\t2022"),
              lines.end())
        << Utf8(keys.text);
    // Both sides depend on whether descriptions can be loaded: with them the line says pair and
    // child_pair, without them a,b twice.
    const std::u16string pairLine = u"fk_pair\tparent\t" + parentPair + u"\t0,N\tchild ü\t" +
                                    (loaded ? u"child_pair" : u"a,b") + u"\t0,1\t2022\t2020";
    EXPECT_NE(std::find(lines.begin(), lines.end(), pairLine), lines.end()) << Utf8(keys.text);

    // Without the detailed flag, and for a table without foreign keys: no lines.
    EXPECT_EQ(ForeignKeys(u"child ü", nullptr, 0).text, u"");
    EXPECT_EQ(ForeignKeys(u"parent").text, u"");
    // A view keeps the value as it was.
    keys = ForeignKeys(u"v parent");
    EXPECT_EQ(keys.result, 1) << Error();
    EXPECT_EQ(keys.text, u"<untouched>");
    // A missing table fails with the server's error.
    keys = ForeignKeys(u"missing");
    EXPECT_EQ(keys.result, 0);
    EXPECT_EQ(keys.text, u"<untouched>");
    EXPECT_EQ(mContext->GetBaseCode(), 1146) << Error();
}

TEST_F(CatalogServerTest, ASchemaNameWithQuotesIsOneNameInTheShowForm) {
    CTString statement;
    // A name that merely looks quoted keeps its quotes as part of it.
    ASSERT_EQ(MySqlShowTablesOfSchemaStatement(*mShowCatalog, statement, u"`x`", mAdmin), 1);
    EXPECT_EQ(std::u16string(statement.GetText()), u"SHOW TABLES FROM ```x```");
    ASSERT_EQ(MySqlShowTablesOfSchemaStatement(*mShowCatalog, statement, kMain.c_str(), mAdmin), 1);
    EXPECT_EQ(std::u16string(statement.GetText()), u"SHOW TABLES FROM " + Quoted(kMain));
    // The dot does not split the name: a.b is one schema, written as a single identifier.
    ASSERT_EQ(mShowCatalog->ListTablesOfSchema(statement, u"a.b", mAdmin, 0x1), 1);
    EXPECT_EQ(std::u16string(statement.GetText()), u"SHOW TABLES FROM `a.b`");
    // The other form writes the name as a string literal.
    ASSERT_EQ(mCatalog->ListTablesOfSchema(statement, u"it's", mAdmin, 0x5), 1);
    EXPECT_EQ(std::u16string(statement.GetText()),
              u"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE (TABLE_TYPE IN ('BASE TABLE', "
              u"'SYSTEM VERSIONED') OR TABLE_TYPE='VIEW') AND TABLE_SCHEMA = 'it\\'s' ORDER BY TABLE_NAME");
}

}  // namespace
