// The run-time loaded client library: loads that fail (error 27, retried by
// the next load) or resolve incompletely (error 37 naming the function), the
// search of the driver's own directory for a bare name, the real libmariadb
// with every entry and its MySQL-compatible version, unloading, the version
// parser, and the guarded call's reports. Two stand-in libraries built beside
// the test programs (tests/clientstub) supply the incomplete cases.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/Library.h"
#include "platform/File.h"
#include "server/mysql/ClientLibrary.h"
#include "tests/support/InProcessHost.h"

namespace {

std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s != nullptr && *s != 0; ++s) out.push_back(*s < 128 ? char(*s) : '?');
    return out;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A raising object that marks the errors it is the source of.
class MarkingSource : public IErrorDetailSource {
public:
    int calls = 0;
    void AddInformationToError(CXError& error) override {
        ++calls;
        error.AppendDebugLine(u"source: test connection");
    }
};

class ClientLibraryTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        UnloadClientLibrary();
    }
    void TearDown() override {
        UnloadClientLibrary();
        gRootErrorContextForClientFaults = nullptr;
    }

    std::string UserMessage() { return Narrow(context.GetHeldError().GetUserMessage()); }
    std::string DebugInfo() { return Narrow(context.GetHeldError().GetDebugInfo()); }

    CErrorContext context;
};

TEST_F(ClientLibraryTest, MissingLibraryGives27AndTheNextLoadRetries) {
    struct Case {
        const char16_t* path;
        const char* shown;
    } cases[] = {
        {u"/nonexistent/tk-client/libmariadb.so.3", "/nonexistent/tk-client/libmariadb.so.3"},
        // A bare name fails in the driver's directory and by the default search.
        {u"libtk-no-such-client.so", "libtk-no-such-client.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        context.Clear();
        EXPECT_EQ(LoadClientLibrary(&context, c.path), 0);
        EXPECT_FALSE(IsClientLibraryLoaded());
        EXPECT_EQ(context.GetErrorId(), 27u);
        EXPECT_EQ(context.GetReportLevel(), kReportError);
        EXPECT_NE(UserMessage().find("MySQL"), std::string::npos) << UserMessage();
        EXPECT_NE(UserMessage().find(c.shown), std::string::npos) << UserMessage();
        EXPECT_NE(UserMessage().find("64"), std::string::npos) << UserMessage();
        // The loader's own reason travels in the debug information.
        EXPECT_NE(DebugInfo().find("=9.1"), std::string::npos) << DebugInfo();
        EXPECT_FALSE(HasClientEntryPoint(kEntry_mysql_init));
    }

    context.Clear();
    EXPECT_EQ(LoadClientLibrary(&context, nullptr), 1);
    EXPECT_TRUE(IsClientLibraryLoaded());
    EXPECT_FALSE(context.HasReport());
}

TEST_F(ClientLibraryTest, LibraryLackingARequiredFunctionGives37AndStaysLoaded) {
    const std::u16string path = Wide(TK_CLIENT_STUB_PARTIAL);
    EXPECT_EQ(LoadClientLibrary(&context, path.c_str()), 0);
    EXPECT_EQ(context.GetErrorId(), 37u);
    EXPECT_NE(UserMessage().find("'mysql_affected_rows'"), std::string::npos) << UserMessage();
    EXPECT_NE(DebugInfo().find("=9.2"), std::string::npos) << DebugInfo();

    // The library stays loaded with the functions it has; the missing one
    // keeps its placeholder, and so do optional ones it lacks.
    EXPECT_TRUE(IsClientLibraryLoaded());
    EXPECT_TRUE(HasClientEntryPoint(kEntry_mysql_init));
    EXPECT_TRUE(HasClientEntryPoint(kEntry_mysql_error));
    EXPECT_FALSE(HasClientEntryPoint(kEntry_mysql_affected_rows));
    EXPECT_TRUE(HasClientEntryPoint(kEntry_mysql_next_result));  // looked up past the gap
    EXPECT_FALSE(HasClientEntryPoint(kEntry_mysql_ssl_set));
    EXPECT_EQ(Narrow(gClientLibraryPath.GetText()), TK_CLIENT_STUB_PARTIAL);
    EXPECT_EQ(gClientLibrary->GetLoadDirectory().IsEmpty(), false);

    // A later call of the missing function fails in its guard, naming it, at
    // the caller's site and with the caller's connection as source.
    context.Clear();
    MarkingSource source;
    my_ulonglong rows = 7;
    EXPECT_FALSE(GuardedClientCall(&context, &source, kResultReaderFile, 17,
                                   [&] { rows = gMySqlEntryPoints.mysql_affected_rows(nullptr); }));
    EXPECT_EQ(rows, 7u);
    EXPECT_EQ(context.GetErrorId(), 37u);
    EXPECT_NE(UserMessage().find("'mysql_affected_rows'"), std::string::npos) << UserMessage();
    EXPECT_NE(DebugInfo().find("=100.17"), std::string::npos) << DebugInfo();
    EXPECT_EQ(source.calls, 1);
}

TEST_F(ClientLibraryTest, BareNameIsFoundInTheDriversDirectoryFirst) {
    // The stand-in lies beside this program, which holds the driver's code;
    // the default search would not find it.
    const std::u16string name = Wide(TK_CLIENT_STUB_REQUIRED_NAME);
    std::string directory;
    ASSERT_TRUE(platform::GetFullPath(DriverModuleDirectory().c_str(), directory));
    if (directory.back() != '/') directory.push_back('/');
    CTString driverDirectory;
    driverDirectory.AssignNarrow(directory.c_str(), 65001);
    ASSERT_FALSE(driverDirectory.IsEmpty());

    MarkingSource source;
    EXPECT_EQ(LoadClientLibraryForConnection(&source, &context, name.c_str()), 1);
    EXPECT_FALSE(context.HasReport());
    EXPECT_TRUE(driverDirectory.Equals(gClientLibrary->GetLoadDirectory().GetText()));
    CTString expectedPath(driverDirectory);
    expectedPath.Append(name.c_str());
    EXPECT_EQ(Narrow(gClientLibraryPath.GetText()), Narrow(expectedPath.GetText()));

    // Every required entry, none of the optional ones: the SSL setup's entry
    // is absent and multi-results are off though the version allows them.
    for (int32_t entry = 0; entry < kMySqlRequiredEntryCount; ++entry)
        EXPECT_TRUE(HasClientEntryPoint(entry)) << ClientEntryName(entry);
    for (int32_t entry = kMySqlRequiredEntryCount; entry < kMySqlEntryCount; ++entry)
        EXPECT_FALSE(HasClientEntryPoint(entry)) << ClientEntryName(entry);
    EXPECT_EQ(Narrow(gClientVersionText.GetText()), "6.0.0-alpha");
    EXPECT_EQ(gClientVersionMajor, 6);
    EXPECT_EQ(gClientVersionMinor, 0);
    EXPECT_EQ(gHasNextResult, 0);
    EXPECT_TRUE(IsClientAtLeast41());
    EXPECT_FALSE(CanUseMultiResults());
}

TEST_F(ClientLibraryTest, RealLibraryResolvesEveryEntryAndItsCompatibleVersion) {
    EXPECT_EQ(gClientVersionMajor, -1);
    MarkingSource source;
    ASSERT_EQ(LoadClientLibraryForConnection(&source, &context, u""), 1) << DebugInfo();
    EXPECT_FALSE(context.HasReport());
    for (int32_t entry = 0; entry < kMySqlEntryCount; ++entry)
        EXPECT_TRUE(HasClientEntryPoint(entry)) << ClientEntryName(entry);

    // The display text is the library's own version; the capability numbers
    // are those of the MySQL-compatible series it reports.
    const std::string own = gMySqlEntryPoints.mysql_get_client_info();
    EXPECT_EQ(Narrow(gClientVersionText.GetText()), own);
    const char* compatible = nullptr;
    ASSERT_EQ(gMySqlEntryPoints.mariadb_get_infov(nullptr, MARIADB_CLIENT_VERSION, &compatible), 0);
    int32_t major = 0, minor = 0;
    ParseClientVersion(compatible, &major, &minor);
    EXPECT_EQ(gClientVersionMajor, major);
    EXPECT_EQ(gClientVersionMinor, minor);
    EXPECT_GE(gClientVersionMajor, 10) << compatible;
    EXPECT_EQ(gHasNextResult, 1);
    EXPECT_TRUE(CanUseMultiResults());

    const std::string path = Narrow(gClientLibraryPath.GetText());
    EXPECT_EQ(path.front(), '/') << path;
    EXPECT_NE(path.find("libmariadb.so.3"), std::string::npos) << path;
    EXPECT_TRUE(gClientLibrary->GetLoadDirectory().IsEmpty());

    // The resolved entries are the library's own functions.
    MYSQL* handle = nullptr;
    ASSERT_TRUE(GuardedClientCall(&context, &source, kConnectionFile, 6,
                                  [&] { handle = gMySqlEntryPoints.mysql_init(nullptr); }));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(gMySqlEntryPoints.mysql_errno(handle), 0u);
    gMySqlEntryPoints.mysql_close(handle);
}

TEST_F(ClientLibraryTest, UnloadPutsThePlaceholdersBack) {
    ASSERT_EQ(LoadClientLibraryForConnection(nullptr, &context, nullptr), 1);
    ASSERT_EQ(gClientLibraryUnloader != nullptr, true);
    UnloadClientLibrary();
    EXPECT_FALSE(IsClientLibraryLoaded());
    EXPECT_EQ(gClientLibrary, nullptr);
    EXPECT_EQ(gClientLibraryUnloader, nullptr);
    for (int32_t entry = 0; entry < kMySqlEntryCount; ++entry)
        EXPECT_FALSE(HasClientEntryPoint(entry)) << ClientEntryName(entry);
    EXPECT_TRUE(gClientVersionText.IsEmpty());
    EXPECT_TRUE(gClientLibraryPath.IsEmpty());
    EXPECT_EQ(gClientVersionMajor, -1);
    EXPECT_EQ(gHasNextResult, 0);
    EXPECT_FALSE(CanUseMultiResults());

    // Placeholders of every shape: a plain call, one without a result and a
    // variadic one each fail in the guard under their own name.
    struct Case {
        const char* name;
        void (*call)();
    } cases[] = {
        {"mysql_init", [] { gMySqlEntryPoints.mysql_init(nullptr); }},
        {"mysql_data_seek", [] { gMySqlEntryPoints.mysql_data_seek(nullptr, 3); }},
        {"mariadb_get_infov", [] { gMySqlEntryPoints.mariadb_get_infov(nullptr, MARIADB_CLIENT_VERSION, nullptr); }},
        {"mysql_real_escape_string", [] { gMySqlEntryPoints.mysql_real_escape_string(nullptr, nullptr, "", 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.Clear();
        EXPECT_FALSE(GuardedClientCall(&context, nullptr, kConnectionFile, 4, c.call));
        EXPECT_EQ(context.GetErrorId(), 37u);
        EXPECT_NE(UserMessage().find(std::string("'") + c.name + "'"), std::string::npos) << UserMessage();
    }
}

TEST(ClientVersion, ParsesMajorAndMinor) {
    struct Case {
        const char* text;
        int32_t major;
        int32_t minor;
    } cases[] = {
        {"5.1.73", 5, 1},      {"4.0.x", 4, 0},         {"4.1", 4, 1},   {"6.0.0-alpha", 6, 0},
        {"", 0, 0},            {nullptr, 0, 0},         {"3.3.20", 3, 3}, {"10.11.19", 10, 11},
        {"5", 5, 0},           {"x.y", 0, 0},           {".7", 0, 7},    {"99999999999.2", INT32_MAX, 2},
    };
    for (const Case& c : cases) {
        int32_t major = -1, minor = -1;
        ParseClientVersion(c.text, &major, &minor);
        EXPECT_EQ(major, c.major) << (c.text ? c.text : "(null)");
        EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "(null)");
    }
}

TEST(ClientVersion, CapabilityTests) {
    struct Case {
        int32_t major, minor, hasNext;
        bool atLeast41, multi;
    } cases[] = {
        {-1, 0, 1, false, false}, {4, 0, 1, false, false}, {4, 1, 0, true, false},
        {4, 1, 1, true, true},    {5, 0, 1, true, true},   {3, 3, 1, false, false},
    };
    for (const Case& c : cases) {
        gClientVersionMajor = c.major;
        gClientVersionMinor = c.minor;
        gHasNextResult = c.hasNext;
        EXPECT_EQ(IsClientAtLeast41(), c.atLeast41) << c.major << "." << c.minor;
        EXPECT_EQ(CanUseMultiResults(), c.multi) << c.major << "." << c.minor << " next " << c.hasNext;
    }
    gClientVersionMajor = -1;
    gClientVersionMinor = 0;
    gHasNextResult = 0;
}

TEST_F(ClientLibraryTest, FaultInsideTheLibraryGives23WithTheVersionHint) {
    MarkingSource source;
    EXPECT_FALSE(GuardedClientCall(&context, &source, kConnectionFile, 10, [] { throw std::runtime_error("x"); }));
    EXPECT_EQ(context.GetErrorId(), 23u);
    EXPECT_NE(UserMessage().find("MySQL"), std::string::npos) << UserMessage();
    EXPECT_NE(DebugInfo().find("=101.10"), std::string::npos) << DebugInfo();
    EXPECT_NE(DebugInfo().find("3.23.52"), std::string::npos) << DebugInfo();
    EXPECT_EQ(source.calls, 1);

    // Without a context of its own the fault goes to the root's.
    CErrorContext root;
    static CErrorContext* rootForHook = nullptr;
    rootForHook = &root;
    gRootErrorContextForClientFaults = [] { return rootForHook; };
    EXPECT_FALSE(GuardedClientCall(nullptr, nullptr, kResultReaderFile, 12, [] { throw 5; }));
    EXPECT_EQ(root.GetErrorId(), 23u);
    // A missing function without a context is dropped.
    EXPECT_FALSE(GuardedClientCall(nullptr, nullptr, kConnectionFile, 6,
                                   [] { gMySqlEntryPoints.mysql_init(nullptr); }));
    EXPECT_EQ(root.GetHeldError().GetNestedCount(), 0);
    gRootErrorContextForClientFaults = nullptr;
    EXPECT_FALSE(GuardedClientCall(nullptr, nullptr, kConnectionFile, 6, [] { throw 5; }));

    // Allocation failures are not the library's: they reach the caller.
    context.Clear();
    EXPECT_THROW(GuardedClientCall(&context, nullptr, kConnectionFile, 6, [] { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_FALSE(context.HasReport());
}

}  // namespace
