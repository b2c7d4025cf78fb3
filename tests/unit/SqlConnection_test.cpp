// The generic SQL connection without a server: its options read from (and
// removed out of) its copy of the extended information, the host
// description read by position, the database name, the server version
// numbers, identifier quoting, and the information it adds to errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/XError.h"
#include "server/SqlConnection.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CConnectionDescription;
using tk::test::BoundHostTest;

// The function at slot `slot` of an object's table of operations.
template <typename Fn>
Fn Slot(void* object, int slot) {
    // The object must begin with its table pointer, and the caller must name a function type that
    // fits the slot, since nothing checks the cast. The functions are called with the object
    // itself as first argument.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

// Makes a copy that compares by content with a literal; comparing the raw pointers would compare
// addresses.
std::u16string Text(const CTString& text) { return std::u16string(text.GetText()); }

// The generic connection made concrete, with access to what the open sets.
class CTestConnection final : public CSqlConnection {
public:
    using CSqlConnection::CSqlConnection;
    // The overrides do no work: the connection never counts as open, and closing reports success.
    // That leaves the options, version and quoting code of the base class to be tested without a
    // server.
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
    // What a real open would learn from the server is set by hand here and in UseQuotes, through
    // calls that the base class offers to its derived classes.
    void SetVersion(const char16_t* text) { SetServerVersionText(text); }
    void UseQuotes(const char16_t* open, const char16_t* close) { SetQuotes(open, close); }
};

class SqlConnectionTest : public BoundHostTest {};

TEST_F(SqlConnectionTest, DescriptionSlotsByPosition) {
    // A new description already carries one reference, which Adopt takes over; that is why AddRef
    // through the table gives 2 below.
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    d->SetUser(u"user");
    d->SetPassword(u"pw");
    d->SetDataSource(u"server");
    d->SetName(u"name");
    d->SetAccessMode(3);
    d->SetProvider(u"provider");
    // The two timeouts and the block size are given the numbers of their own slots (15, 16 and
    // 22), so a table shifted by one entry gives a wrong value.
    d->SetConnectionTimeout(15);
    d->SetCommandTimeout(16);
    d->SetExtendedInformation(u"ext");
    d->SetCursorOptions(2);
    d->SetDatabase(u"db");
    d->SetRowsPerFetchBlock(22);
    d->SetInfoText(u"info");
    // The cast to the interface must come before the type is lost to void*: the table read by Slot
    // has to be that of the interface, whatever else the class derives from.
    void* object = static_cast<IHostConnectionDescription*>(d.Get());
    using TextFn = const char16_t* (*)(void*);
    using IntFn = int32_t (*)(void*);
    EXPECT_EQ(Slot<IntFn>(object, 0)(object), 4);
    EXPECT_EQ(Slot<IntFn>(object, 5)(object), 2);  // AddRef
    // Pairs with the AddRef above, so the reference held by d is still there for its own release.
    EXPECT_EQ(Slot<IntFn>(object, 6)(object), 1);  // Release
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 7)(object)), u"user");
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 8)(object)), u"pw");
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 9)(object)), u"server");
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 10)(object)), u"name");
    EXPECT_EQ(Slot<IntFn>(object, 11)(object), 3);
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 14)(object)), u"provider");
    EXPECT_EQ(Slot<IntFn>(object, 15)(object), 15);
    EXPECT_EQ(Slot<IntFn>(object, 16)(object), 16);
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 17)(object)), u"ext");
    EXPECT_EQ(Slot<IntFn>(object, 19)(object), 2);
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 21)(object)), u"db");
    EXPECT_EQ(Slot<IntFn>(object, 22)(object), 22);
    EXPECT_EQ(std::u16string(Slot<TextFn>(object, 25)(object)), u"info");
}

TEST_F(SqlConnectionTest, EveryOptionIsReadAndRemovedFromTheCopyOnly) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    const std::u16string ext =
        u"TK Connection Timeout=11;TK Command Timeout= 12 ;TK Lock Timeout=13;TK Cache Size=500;"
        u"TK Cursor Location=server;TK Unicode Support=0;TK RECORD LOCK=lock tag;TK CLIENT VERSION=5.1;"
        u"TK CLIENT LIBRARY=/opt/lib/libclient.so;Application Name=app;SSL Mode=REQUIRED;SSL Key=k.pem;"
        u"SSL Cert=c.pem;SSL CA=ca.pem;SSL CAPath=/ca;SSL Cipher=AES;Server Port=3307;Other=kept";
    // Each setting given to the description below differs from its option, such as 1 against 11
    // seconds or 77 against 500 rows, so the results show that the option wins.
    d->SetExtendedInformation(ext);
    d->SetConnectionTimeout(1);
    d->SetCommandTimeout(2);
    d->SetRowsPerFetchBlock(77);
    d->SetCursorOptions(kHostCursorClient);
    CTestConnection c(u"key", d.Get());
    EXPECT_EQ(c.GetConnectionTimeout(), 11);
    // The option is written with blanks around the number, " 12 ", and they are ignored.
    EXPECT_EQ(c.GetCommandTimeout(), 12);
    EXPECT_EQ(c.GetLockTimeout(), 13);
    EXPECT_EQ(c.GetRowsPerFetchBlock(), 500);
    EXPECT_EQ(c.GetCursorLocation(), kCursorLocationServer);
    EXPECT_EQ(c.GetUnicodeSupport(), 0);
    EXPECT_EQ(Text(c.GetRecordLockText()), u"lock tag");
    EXPECT_EQ(Text(c.GetClientVersionOption()), u"5.1");
    EXPECT_EQ(Text(c.GetClientLibraryOption()), u"/opt/lib/libclient.so");
    EXPECT_EQ(Text(c.GetApplicationName()), u"app");
    EXPECT_EQ(Text(c.GetSslMode()), u"REQUIRED");
    EXPECT_EQ(Text(c.GetSslKey()), u"k.pem");
    EXPECT_EQ(Text(c.GetSslCert()), u"c.pem");
    EXPECT_EQ(Text(c.GetSslCa()), u"ca.pem");
    EXPECT_EQ(Text(c.GetSslCaPath()), u"/ca");
    EXPECT_EQ(Text(c.GetSslCipher()), u"AES");
    // The connect options and unknown keys are left for their readers.
    EXPECT_EQ(Text(c.GetExtendedInformation()), u"Server Port=3307;Other=kept");
    // The options were taken out of the connection's own copy, so the host's text must still be
    // complete, character for character.
    EXPECT_EQ(std::u16string(d->GetExtendedInformation()), ext);
    EXPECT_EQ(Text(c.GetName()), u"key");
}

TEST_F(SqlConnectionTest, DefaultsComeFromTheHostDescription) {
    struct Case {
        const char16_t* ext;
        int32_t version;
        // With both cursor flags set the server one wins. A cursor option in the text goes before
        // either: "client" is used although the host asks for the server, and neither key nor
        // value depends on letter case.
        int32_t cursorOptions;
        // An empty cache size falls back to the host's 77, but a written 0 is a value of its own
        // and gives 0.
        int64_t rows;
        int32_t cursor;
        int32_t lockTimeout;
        int32_t connectionTimeout;
    };
    const Case cases[] = {
        // An empty cache size keeps the host's value; the lock timeout is read.
        {u"TK Cache Size=;TK Lock Timeout=30", 4, 0, 77, kCursorLocationDefault, 30, 5},
        {u"TK Cache Size=;TK Lock Timeout=30", 3, 0, kRowsPerFetchBlockUnset, kCursorLocationDefault, 30, 5},
        {u"tk cursor location=client", 4, kHostCursorServer, 77, kCursorLocationClient, -1, 5},
        {u"", 4, kHostCursorServer | kHostCursorClient, 77, kCursorLocationServer, -1, 5},
        {nullptr, 4, kHostCursorClient, 77, kCursorLocationClient, -1, 5},
        {u"TK Connection Timeout=;TK Cache Size=0", 4, 0, 0, kCursorLocationDefault, -1, 5},
        {u"TK Connection Timeout=  42 ", 4, 0, 77, kCursorLocationDefault, -1, 42},
    };
    for (const Case& k : cases) {
        // Narrows each character by itself, which is good enough for these plain ASCII texts.
        SCOPED_TRACE(k.ext ? std::string(k.ext, k.ext + std::u16string(k.ext).size()) : "(null)");
        const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        // The last but two row leaves the text unset instead of empty; both must give the host's
        // defaults.
        if (k.ext) d->SetExtendedInformation(std::u16string(k.ext));
        d->SetInterfaceVersion(k.version);
        d->SetCursorOptions(k.cursorOptions);
        d->SetRowsPerFetchBlock(77);
        d->SetConnectionTimeout(5);
        CTestConnection c(u"key", d.Get());
        EXPECT_EQ(c.GetRowsPerFetchBlock(), k.rows);
        EXPECT_EQ(c.GetCursorLocation(), k.cursor);
        EXPECT_EQ(c.GetLockTimeout(), k.lockTimeout);
        EXPECT_EQ(c.GetConnectionTimeout(), k.connectionTimeout);
        // No row gives a command timeout and the description is not given one either, so it stays
        // at -1.
        EXPECT_EQ(c.GetCommandTimeout(), -1);
        EXPECT_EQ(c.GetUnicodeSupport(), 1);
        // Every option used in these rows is one the connection takes out, even with an empty
        // value such as "TK Cache Size=", so nothing may remain.
        EXPECT_TRUE(c.GetExtendedInformation().IsEmpty());
        // A description older than version 4 has no slot 22 to ask.
        if (k.version < 4) {
            // The result alone would not prove that the slot was left alone, so the description's
            // own count of queries is checked. The block size is then the unset value and not 77.
            EXPECT_EQ(d->FetchBlockQueries(), 0);
        }
    }
}

TEST_F(SqlConnectionTest, BadOptionTextsAreRefusedAtOpenNamingTheKeyNeverTheValue) {
    struct Case {
        const char16_t* ext;
        uint32_t error;  // 85 a bad value, 86 a key given twice
        // The key as the error must spell it: "Server Port=3306;server port=3307" is a repeat
        // despite the letter case and is reported as 'Server Port'.
        const char16_t* key;
    };
    // The rows probe the edges of each option. A port may not exceed 65535, the client flag must
    // fit 32 bits (4294967296 is one too many), and numbers take no plus sign, exponent or
    // trailing letters. A key given twice is refused even when both values agree, as with the two
    // lock timeouts of 5. DISABLED is a valid mode, but not next to an SSL CA.
    const Case cases[] = {
        {u"Server Port=xyz", 85, u"Server Port"},
        {u"Server Port=99999", 85, u"Server Port"},
        {u"Server Port=70000", 85, u"Server Port"},
        {u"Server Port=-1", 85, u"Server Port"},
        {u"Server Port=36235abc", 85, u"Server Port"},
        {u"Server Port=+3306", 85, u"Server Port"},
        {u"Client Flag=4294967296", 85, u"Client Flag"},
        {u"TK Connection Timeout=-5", 85, u"TK Connection Timeout"},
        {u"TK Command Timeout=2s", 85, u"TK Command Timeout"},
        {u"TK Command Timeout=99999999999", 85, u"TK Command Timeout"},
        {u"TK Lock Timeout=1e3", 85, u"TK Lock Timeout"},
        {u"TK Cache Size=abc", 85, u"TK Cache Size"},
        {u"TK Cache Size=-3", 85, u"TK Cache Size"},
        {u"TK Cache Size=--2", 85, u"TK Cache Size"},
        {u"TK Unicode Support=yes", 85, u"TK Unicode Support"},
        {u"TK Unicode Support=2", 85, u"TK Unicode Support"},
        {u"TK Cursor Location=BOTH", 85, u"TK Cursor Location"},
        {u"SSL Mode=Require", 85, u"SSL Mode"},
        {u"SSL Mode=DISABLED;SSL CA=/etc/ca.pem", 85, u"SSL Mode"},
        {u"Server Port=3306;server port=3307", 86, u"Server Port"},
        {u"TK Lock Timeout=5;TK Lock Timeout=5", 86, u"TK Lock Timeout"},
        {u"SSL Mode=REQUIRED;SSL Mode=DISABLED", 86, u"SSL Mode"},
        {u"Initial Catalog=a;Initial Catalog=b", 86, u"Initial Catalog"},
        // A password pasted into the wrong option is never shown.
        {u"TK Command Timeout=Hunter2-secret", 85, u"TK Command Timeout"},
    };
    for (const Case& k : cases) {
        const std::u16string ext(k.ext);
        SCOPED_TRACE(std::string(ext.begin(), ext.end()));
        const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        d->SetPassword(u"S3cret-Pw");
        d->SetExtendedInformation(ext);
        // The constructor takes no error context, so a bad text can be reported only later, by
        // Open.
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        // Refused before the client library or the network is touched.
        EXPECT_EQ(c.Open(&context), 0);
        EXPECT_EQ(c.IsOpen(), 0);
        EXPECT_EQ(context.GetErrorId(), k.error);
        const std::u16string text = context.GetErrorText();
        EXPECT_NE(text.find(u"'" + std::u16string(k.key) + u"'"), std::u16string::npos);
        // Takes what follows the last equals sign: for the repeated port that is 3307, the second
        // of the two values.
        const std::u16string value = ext.substr(ext.rfind(u'=') + 1);
        // Values of one or two characters, such as "5" or "2s", are not searched for, since they
        // could turn up in the message by chance.
        if (value.size() > 2) {
            EXPECT_EQ(text.find(value), std::u16string::npos);
        }
        // The full dump carries more than the message text, so it is searched as well, both for
        // the pasted password and for the one set on the description.
        const std::u16string dump = context.GetHeldError().Dump(kDumpAll).GetText();
        EXPECT_EQ(dump.find(u"Hunter2"), std::u16string::npos);
        EXPECT_EQ(dump.find(u"S3cret"), std::u16string::npos);
        // Every later open says the same.
        context.Clear();
        EXPECT_EQ(c.Open(&context), 0);
        EXPECT_EQ(context.GetErrorId(), k.error);
    }
}

TEST_F(SqlConnectionTest, WellFormedOptionTextsAreTaken) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    // The highest values allowed are used: 65535 for the port and 4294967295, all 32 bits set, for
    // the client flag. An empty connection timeout counts as not given, and a value may itself
    // contain an equals sign.
    d->SetExtendedInformation(u"Server Port= 65535 ;Client Flag=4294967295;TK Command Timeout=0;TK Lock Timeout=1000;"
                              u"TK Unicode Support=0;TK Cache Size=9000000000;SSL Mode=verify_identity;"
                              u"TK Connection Timeout=;Application Name=a=b");
    CMySqlConnection c(u"key", d.Get());
    EXPECT_EQ(c.GetServerPortOption(), 65535);
    // The cast compares the 32 bits as an unsigned number, so the highest flag value does not
    // depend on the sign of the getter's type.
    EXPECT_EQ(uint32_t(c.GetClientFlagOption()), 4294967295u);
    EXPECT_EQ(c.GetCommandTimeout(), 0);
    EXPECT_EQ(c.GetLockTimeout(), 1000);
    EXPECT_EQ(c.GetUnicodeSupport(), 0);
    // Nine billion does not fit in 32 bits, so the cache size has to be read and kept as a 64-bit
    // number.
    EXPECT_EQ(c.GetRowsPerFetchBlock(), 9000000000);
    EXPECT_TRUE(c.IsSslModeEnforcing());
    CErrorContext context;
    EXPECT_EQ(c.CheckOptions(&context), 1);
    // Success must leave the context untouched: a return of 1 with a report inside would mislead
    // callers that look at the context.
    EXPECT_FALSE(context.HasReport());
    // A cache size of -2 asks for the automatic blocks, as no option does.
    const auto automatic = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    automatic->SetExtendedInformation(u"TK Cache Size=-2");
    EXPECT_EQ(CTestConnection(u"key", automatic.Get()).GetRowsPerFetchBlock(), kRowsPerFetchBlockUnset);
    // Each SSL Mode choice, in any letter case; DISABLED and PREFERRED ask
    // for nothing.
    for (const char16_t* mode : {u"disabled", u"Preferred", u"REQUIRED", u"verify_ca", u""}) {
        const auto m = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        m->SetExtendedInformation(u"SSL Mode=" + std::u16string(mode));
        CTestConnection t(u"key", m.Get());
        EXPECT_EQ(t.CheckOptions(&context), 1);
        // The expected result is read off the first letter as spelled in the list: R for REQUIRED
        // and v for verify_ca ask for encryption, while d, P and the terminating zero of the empty
        // text do not. A mode added in another letter case needs this condition changed.
        EXPECT_EQ(t.IsSslModeEnforcing(), mode[0] == u'R' || mode[0] == u'v');
    }
}

TEST_F(SqlConnectionTest, IdsCountUpAndTheDescriptionIsHeldForTheConnectionsLife) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    auto* first = new CTestConnection(u"a", d.Get());
    auto* second = new CTestConnection(u"b", d.Get());
    // The ids come from one counter shared by all connections, so no other connection may be
    // created between these two.
    EXPECT_EQ(second->GetConnectionId(), first->GetConnectionId() + 1);
    EXPECT_EQ(CSqlConnection::ConnectionCount(), second->GetConnectionId());
    // One reference belongs to d and one to each of the two connections.
    EXPECT_EQ(d->RefCount(), 3);
    // A new connection starts without references, so one must be taken before a release can bring
    // the count to zero and delete it.
    first->AddInternalReference();
    first->ReleaseInternalReference();  // the last reference deletes it
    EXPECT_EQ(d->RefCount(), 2);
    // This connection was never counted, so it is deleted directly; its destructor gives back its
    // reference to the description.
    delete second;
    EXPECT_EQ(d->RefCount(), 1);
}

TEST_F(SqlConnectionTest, DatabaseNameFromExtendedInformationProviderOrHost) {
    {
        const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        // The three sources hold different names, so the result shows which was asked first: the
        // extended information, then the provider text, then the host's database.
        d->SetExtendedInformation(u"Initial Catalog=fromExt");
        d->SetProvider(u"Initial Catalog=fromProvider");
        d->SetDatabase(u"fromHost");
        CTestConnection c(u"k", d.Get());
        EXPECT_EQ(Text(c.GetDatabaseName()), u"fromExt");
        // Read without removing.
        EXPECT_EQ(Text(c.GetExtendedInformation()), u"Initial Catalog=fromExt");
    }
    {
        const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        d->SetProvider(u"Provider=x;Initial Catalog=fromProvider");
        d->SetDatabase(u"fromHost");
        CTestConnection c(u"k", d.Get());
        EXPECT_EQ(Text(c.GetDatabaseName()), u"fromProvider");
        // The provider text is only searched, and the host's string stays as it was.
        EXPECT_EQ(std::u16string(d->GetProvider()), u"Provider=x;Initial Catalog=fromProvider");
    }
    {
        const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        // A key with an empty value does not count as an answer, so the search goes on to the
        // host's name.
        d->SetExtendedInformation(u"Initial Catalog=");
        d->SetDatabase(u"fromHost");
        CTestConnection c(u"k", d.Get());
        EXPECT_EQ(Text(c.GetDatabaseName()), u"fromHost");
        // Cached once found: a later change of the host's text is not seen.
        d->SetDatabase(u"other");
        EXPECT_EQ(Text(c.GetDatabaseName()), u"fromHost");
    }
    {
        // Empty results are looked up again.
        const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        CTestConnection c(u"k", d.Get());
        EXPECT_TRUE(c.GetDatabaseName().IsEmpty());
        d->SetDatabase(u"later");
        EXPECT_EQ(Text(c.GetDatabaseName()), u"later");
    }
}

TEST_F(SqlConnectionTest, ServerVersionNumbers) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    // One connection serves all the rows, because a part that is missing from a text keeps its
    // earlier number. The order of the rows therefore matters.
    CTestConnection c(u"k", d.Get());
    struct Case {
        const char16_t* text;
        int32_t major, minor, patch;
    };
    // Each row starts from the numbers the row before left.
    const Case cases[] = {
        {u"5.1.73-community", 5, 1, 73},
        {u"8", 8, 1, 73},
        {u"10.11.19-MariaDB-0+deb12u1", 10, 11, 19},
        {u"4..7", 4, 11, 19},
        {u"", 4, 11, 19},
        {u"x.2.3", 0, 2, 3},
        {u"99999999999.1.2.3", 2147483647, 1, 2},
    };
    for (const Case& k : cases) {
        c.SetVersion(k.text);
        // Reports success even for an empty text, and needs no error context.
        EXPECT_EQ(c.ParseServerVersion(nullptr), 1);
        EXPECT_EQ(c.GetServerMajor(), k.major);
        EXPECT_EQ(c.GetServerMinor(), k.minor);
        EXPECT_EQ(c.GetServerPatch(), k.patch);
    }
}

TEST_F(SqlConnectionTest, MySqlDialectAndQuotes) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    CMySqlConnection c(u"k", d.Get());
    EXPECT_EQ(c.GetDialectKind(), SQL_DIALECT_MYSQL);
    EXPECT_EQ(Text(c.GetOpenQuote()), u"`");
    // The length is kept apart from the text and has to agree with it.
    EXPECT_EQ(c.GetOpenQuoteLength(), 1);
    EXPECT_EQ(Text(c.GetCloseQuote()), u"`");
    EXPECT_EQ(c.GetCloseQuoteLength(), 1);
    EXPECT_EQ(c.ResolvesKeyItems(), 1);
    EXPECT_EQ(c.IsOpen(), 0);
    // No server has been asked yet, so the code page is still -1.
    EXPECT_EQ(c.GetConnectionCodePage(), -1);
    EXPECT_EQ(c.NativeErrorCategory(1048), 8);
    EXPECT_EQ(c.NativeErrorCategory(1062), 3);
    EXPECT_EQ(c.NativeErrorCategory(1205), 2);
    EXPECT_EQ(c.NativeErrorCategory(1045), 0);
    EXPECT_TRUE(c.CanDisconnect());
}

TEST_F(SqlConnectionTest, QuoteIdentifier) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    CMySqlConnection c(u"k", d.Get());
    struct Case {
        const char16_t* name;
        const char16_t* quoted;
    };
    // A name is left alone only if it consists wholly of quoted parts joined by dots. Otherwise
    // each quote in it is doubled and one pair is put around the whole: "`a`b`" has a lone quote
    // before b, so its three quotes become six and two more enclose them. A dot outside quotes
    // does not split a name, so shop.customer becomes one identifier.
    const Case cases[] = {
        {u"customer", u"`customer`"},
        {u"", u"``"},
        {nullptr, u"``"},
        {u"a`b", u"`a``b`"},
        {u"my table", u"`my table`"},
        {u"shop.customer", u"`shop.customer`"},
        // Already quoted and well formed: unchanged.
        {u"`customer`", u"`customer`"},
        {u"`a``b`", u"`a``b`"},
        {u"``", u"``"},
        {u"`shop`.`customer`", u"`shop`.`customer`"},
        // Starts with a quote but is no quoted identifier: quoted as a whole.
        {u"`customer", u"```customer`"},
        {u"`t` ; DROP TABLE victim; -- ", u"```t`` ; DROP TABLE victim; -- `"},
        {u"`a`b`", u"```a``b```"},
        {u"`shop`.customer", u"```shop``.customer`"},
        {u"`shop`.", u"```shop``.`"},
        {u"`", u"````"},
    };
    for (const Case& k : cases) {
        // Starts with other text, so a call that appends to the result or leaves it unset is
        // noticed.
        CTString out(u"previous");
        EXPECT_EQ(c.QuoteIdentifier(nullptr, k.name, out), 1);
        EXPECT_EQ(Text(out), std::u16string(k.quoted));
        // The two methods must agree: quoting is needed exactly when it would change the text. A
        // null name counts as empty, and since the empty name becomes a pair of quotes, it needs
        // quoting too.
        EXPECT_EQ(c.NeedsQuoting(k.name), Text(out) != std::u16string(k.name ? k.name : u""));
    }
}

TEST_F(SqlConnectionTest, QuotesOfOtherLengths) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    CTestConnection none(u"k", d.Get());
    // This connection was given no quotes, so there is nothing to put around a name, and even one
    // with a blank passes unchanged.
    EXPECT_FALSE(none.NeedsQuoting(u"a b"));
    CTString out;
    none.QuoteIdentifier(nullptr, u"a b", out);
    EXPECT_EQ(Text(out), u"a b");

    CTestConnection brackets(u"k", d.Get());
    brackets.UseQuotes(u"[", u"]");
    // Only the closing quote is doubled inside the name, as it alone could end the identifier
    // early: a]b becomes [a]]b].
    brackets.QuoteIdentifier(nullptr, u"a]b", out);
    EXPECT_EQ(Text(out), u"[a]]b]");
    EXPECT_FALSE(brackets.NeedsQuoting(u"[a]]b]"));
    // The first closing bracket is followed by b, neither by a second bracket nor by the end, so
    // the text is not a well-formed quoted name.
    EXPECT_TRUE(brackets.NeedsQuoting(u"[a]b]"));

    CTestConnection wide(u"k", d.Get());
    wide.UseQuotes(u"<<", u">>");
    // A quote of two characters is doubled as a unit: the >> inside becomes >>>>, and the closing
    // >> follows after y.
    wide.QuoteIdentifier(nullptr, u"x>>y", out);
    EXPECT_EQ(Text(out), u"<<x>>>>y>>");
    EXPECT_FALSE(wide.NeedsQuoting(u"<<x>>>>y>>"));
    // The name is shorter than the opening quote, so it can match only half of it and must count
    // as unquoted.
    EXPECT_TRUE(wide.NeedsQuoting(u"<"));
}

TEST_F(SqlConnectionTest, UnsupportedTableCommandReportsNotSupported) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    CMySqlConnection c(u"k", d.Get());
    CErrorContext context;
    // The call fails by design: it returns 0 and leaves its reason in the context. It works on a
    // connection that was never opened.
    EXPECT_EQ(c.UnsupportedTableCommand(&context, nullptr, u"orders"), 0);
    EXPECT_EQ(context.GetReportLevel(), kReportNotSupported);
    EXPECT_EQ(context.GetErrorId(), 8u);
    EXPECT_EQ(std::u16string(context.GetTableName()), u"orders");
    // Without a context nothing happens.
    EXPECT_EQ(c.UnsupportedTableCommand(nullptr, nullptr, u"orders"), 0);
}

TEST_F(SqlConnectionTest, ErrorInformationNamesTheConnectionButNeverThePassword) {
    const auto d = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    d->SetUser(u"alice");
    d->SetPassword(u"S3cret-Pw");
    d->SetDataSource(u"db.example");
    // The password is planted twice, in its own field and inside the provider text, so both ways
    // into the error are covered.
    d->SetProvider(u"Provider=MySQL;Password=S3cret-Pw");
    d->SetExtendedInformation(u"Initial Catalog=shop;TK Lock Timeout=9;TK RECORD LOCK=tag;TK Cursor Location=client");
    CMySqlConnection c(u"key", d.Get());
    CErrorContext context;
    // An unsupported command is an easy way to get an error without a server; the connection adds
    // its own details to it.
    c.UnsupportedTableCommand(&context, nullptr, u"t");
    const std::u16string debug = context.GetHeldError().GetDebugInfo();
    // The fragments come from different sources: user and server from the description, the
    // database, lock timeout and record lock from the extended information. "Client" with a
    // capital letter cannot be a copy of the option text, which says client, so it stands for the
    // setting as it was read.
    for (const char16_t* expected : {u"alice", u"db.example", u"shop", u"9", u"tag", u"Client"})
        EXPECT_NE(debug.find(expected), std::u16string::npos) << std::string(expected, expected + 3);
    CTString dump = context.GetHeldError().Dump(kDumpAll);
    // Searches for the beginning of the password only, so a shortened copy of it would be found as
    // well.
    EXPECT_EQ(std::u16string(dump.GetText()).find(u"S3cret"), std::u16string::npos);
    EXPECT_EQ(std::u16string(context.GetErrorText()).find(u"S3cret"), std::u16string::npos);
}

}  // namespace
