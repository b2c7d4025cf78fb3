// The driver's exports as the host framework calls them: the built library is
// loaded through the stand-in loader and bound to the stand-in runtime module.
// Covers the life cycle (start and termination counting), binding and
// release, the host messages, the version exchange, the value-function
// argument checks and the component commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "host/interfaces/HostRecords.h"
#include "standin/DriverLibrary.h"
#include "standin/HostRuntime.h"

namespace {

using standin::RuntimeServiceToken;

class DriverExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.Load()) << runtime.Error();
        runtime.Control().reset();
        ASSERT_TRUE(driver.Load()) << driver.Error();
        ASSERT_EQ(driver.InitLibrary(), 1);
    }
    void TearDown() override {
        if (driver.IsLoaded()) driver.TermLibrary();
        driver.Unload();
        if (runtime.IsLoaded()) runtime.Control().reset();
    }

    int64_t DriverGone() const { return runtime.Control().driverGoneCount(); }
    std::vector<int64_t> Queries() const {
        std::vector<int64_t> out(64);
        out.resize(runtime.Control().serviceQueries(out.data(), static_cast<int32_t>(out.size())));
        return out;
    }
    // Message 4963 with service 9 answering 2: 1 while a component exists
    // (it confirms), 2 when there is none.
    int64_t ComponentProbe() const {
        runtime.Control().setService9Answer(2);
        return driver.Execution(kMessageConfirm);
    }

    standin::CHostRuntime runtime;
    standin::CDriverLibrary driver;
};

TEST_F(DriverExportsTest, StartCountsAndTerminationTellsTheHostOnce) {
    EXPECT_EQ(driver.InitLibrary(), 1);  // a second start only counts
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    EXPECT_EQ(DriverGone(), 0);
    // The host terminates, then the unload does it again.
    EXPECT_EQ(driver.TermLibrary(), 1);
    EXPECT_EQ(DriverGone(), 1);
    EXPECT_EQ(driver.TermLibrary(), 1);
    driver.Unload();
    EXPECT_EQ(DriverGone(), 1);
}

TEST_F(DriverExportsTest, UnloadWhileBoundTellsTheHost) {
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    driver.Unload();
    EXPECT_EQ(DriverGone(), 1);
}

TEST_F(DriverExportsTest, BindingCountsAndTheLastReleaseDestroysTheComponent) {
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    // The second bind reuses the component and asks for no services again.
    EXPECT_EQ(Queries().size(), 13u);
    EXPECT_EQ(driver.Release(), 1);
    EXPECT_EQ(ComponentProbe(), 1);
    EXPECT_EQ(driver.Release(), 1);
    EXPECT_EQ(ComponentProbe(), 2);
    EXPECT_EQ(driver.Release(), 1);  // a release too many changes nothing
    EXPECT_EQ(driver.TermLibrary(), 1);
    EXPECT_EQ(DriverGone(), 0);
}

TEST_F(DriverExportsTest, RebindingAfterReleaseAsksForTheServicesAgain) {
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    ASSERT_EQ(driver.Release(), 1);
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    EXPECT_EQ(Queries().size(), 26u);
    EXPECT_EQ(ComponentProbe(), 1);
}

TEST_F(DriverExportsTest, ServicesAreAskedForInTheHostsOrder) {
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    EXPECT_EQ(Queries(), (std::vector<int64_t>{9, 10, 12, 13, 15, 7, 1, 5, 2, 3, 4, 8, 14}));
}

TEST_F(DriverExportsTest, DataBlockOfTheRecordStandsForService7) {
    int block = 0;
    ASSERT_EQ(driver.Bind(runtime.Handle(), 1, 2, &block), 1);
    EXPECT_EQ(Queries(), (std::vector<int64_t>{9, 10, 12, 13, 15, 1, 5, 2, 3, 4, 8, 14}));
}

TEST_F(DriverExportsTest, FirstFieldSaysWhetherTheRecordCarriesTheDataBlock) {
    // Below 16 the record has no data block, whatever lies at byte 24.
    struct Case {
        uint64_t size;
        bool usesBlock;
    };
    for (Case c : {Case{0, false}, Case{15, false}, Case{16, true}, Case{32, true}}) {
        runtime.Control().reset();
        stHostBindingRecord record{};
        record.size = c.size;
        record.hostModule = runtime.Handle();
        int block = 0;
        record.dataBlock = &block;
        ASSERT_EQ(driver.Execution(kMessageBind, &record), 1);
        std::vector<int64_t> queries = Queries();
        bool asked7 = std::find(queries.begin(), queries.end(), 7) != queries.end();
        EXPECT_EQ(asked7, !c.usesBlock) << c.size;
        ASSERT_EQ(driver.Release(), 1);
    }
}

TEST_F(DriverExportsTest, FailedBindingsKeepNothingAndCanBeRetried) {
    EXPECT_EQ(driver.Execution(kMessageBind, nullptr), 0);
    EXPECT_EQ(driver.Bind(nullptr), 0);

    // A module without "Execution".
    platform::ModuleHandle libm = platform::LoadModule("libm.so.6");
    ASSERT_NE(libm, nullptr);
    EXPECT_EQ(driver.Bind(libm), 0);
    platform::UnloadModule(libm);

    // A runtime without a string allocator, or without a locale service.
    for (int service : {13, 12}) {
        runtime.Control().setServiceAvailable(service, 0);
        EXPECT_EQ(driver.Bind(runtime.Handle()), 0) << service;
        runtime.Control().setServiceAvailable(service, 1);
    }

    // No component was left behind: the next bind asks for every service.
    size_t asked = Queries().size();
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    EXPECT_EQ(Queries().size(), asked + 13);
    EXPECT_EQ(ComponentProbe(), 1);
    // One release undoes the one binding that succeeded.
    EXPECT_EQ(driver.Release(), 1);
    EXPECT_EQ(ComponentProbe(), 2);
}

TEST_F(DriverExportsTest, Message4963FollowsService9AndTheComponent) {
    // Without service 9 the answer is 1, whatever else holds.
    runtime.Control().setServiceAvailable(9, 0);
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    EXPECT_EQ(ComponentProbe(), 1);
    EXPECT_EQ(runtime.Control().service9Calls(), 0);
    ASSERT_EQ(driver.Release(), 1);

    runtime.Control().setServiceAvailable(9, 1);
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    runtime.Control().setService9Answer(1);
    EXPECT_EQ(driver.Execution(kMessageConfirm), 1);
    EXPECT_EQ(ComponentProbe(), 1);
    EXPECT_EQ(runtime.Control().service9Calls(), 2);
    ASSERT_EQ(driver.Release(), 1);
    // Service 9 is kept after the release; with no component the answer is 2.
    EXPECT_EQ(ComponentProbe(), 2);
}

TEST_F(DriverExportsTest, OtherMessages) {
    EXPECT_EQ(driver.Execution(kMessageRequest), 0);  // no component
    EXPECT_EQ(driver.Execution(kMessageNotify), 1);
    ASSERT_EQ(driver.Bind(runtime.Handle()), 1);
    EXPECT_EQ(driver.Execution(kMessageRequest), 0);  // the component declines
    EXPECT_EQ(driver.Execution(kMessageNotify), 1);
    EXPECT_EQ(driver.Execution(kMessageReplaceLocale, nullptr), 0);  // refused
    EXPECT_EQ(driver.Execution(12345), 0);
    EXPECT_EQ(driver.Execution(0), 0);
}

TEST_F(DriverExportsTest, VersionExchange) {
    struct Case {
        uint32_t kind;
        uint32_t hostVersion;
        int result;
        uint32_t written;
    };
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    const Case cases[] = {
        {7, 30, 1, 30},         {7, 29, 0, 30},         {28, 29, 0, 30},
        {28, 30, 1, 30},        {28, 0xFFFFFFFF, 1, 30},  // the test is unsigned
        {28, 0, 0, 30},         {5, 40, 0, kUntouched}, {0, 30, 0, kUntouched},
        {29, 30, 0, kUntouched},
    };
    for (const Case& c : cases) {
        uint32_t version = kUntouched;
        EXPECT_EQ(driver.Compatible(c.kind, c.hostVersion, &version), c.result) << c.kind << "/" << c.hostVersion;
        EXPECT_EQ(version, c.written) << c.kind << "/" << c.hostVersion;
    }
    // No pointer to write through: the answer still comes.
    EXPECT_EQ(driver.Compatible(28, 31, nullptr), 1);
}

TEST_F(DriverExportsTest, ValueFunctionInitRefusesBadArgumentsAndMissingFunctions) {
    const int badArguments[][2] = {{1, 2}, {2, 3}, {0, 0}, {-5, 1}, {2, 100}};
    for (const auto& args : badArguments) {
        EXPECT_EQ(driver.InitConversions(runtime.Handle(), args[0], args[1]), 0) << args[0] << "," << args[1];
        EXPECT_EQ(driver.InitCalculations(runtime.Handle(), args[0], args[1]), 0) << args[0] << "," << args[1];
    }
    // No module at all, and a module that has none of the functions.
    EXPECT_EQ(driver.InitConversions(nullptr), 0);
    EXPECT_EQ(driver.InitCalculations(nullptr), 0);
    platform::ModuleHandle libm = platform::LoadModule("libm.so.6");
    ASSERT_NE(libm, nullptr);
    EXPECT_EQ(driver.InitConversions(libm), 0);
    EXPECT_EQ(driver.InitCalculations(libm), 0);
    platform::UnloadModule(libm);

    // The runtime has every function: accepted arguments resolve them all.
    const int goodArguments[][2] = {{2, 2}, {3, -1}, {100, 2}};
    for (const auto& args : goodArguments) {
        EXPECT_EQ(driver.InitConversions(runtime.Handle(), args[0], args[1]), 1) << args[0] << "," << args[1];
        EXPECT_EQ(driver.InitCalculations(runtime.Handle(), args[0], args[1]), 1) << args[0] << "," << args[1];
    }
}

// An identifier that no catalogue of the driver holds.
constexpr uint32_t kUnknownId = 0xFFFE;

int32_t gCallbackCalls = 0;
int32_t TestMessageCallback(uint32_t id, char16_t* buffer, uint32_t size) {
    ++gCallbackCalls;
    if (id != kUnknownId) return 0;
    const char16_t text[] = u"seventy-seven";
    uint32_t length = sizeof text / sizeof text[0] - 1;
    for (uint32_t i = 0; i + 1 < size && i < length; ++i) buffer[i] = text[i], buffer[i + 1] = 0;
    return static_cast<int32_t>(length);
}

TEST_F(DriverExportsTest, ComponentCommands) {
    EXPECT_EQ(driver.Command(7, nullptr), 0);
    EXPECT_EQ(driver.Command(0, nullptr), 0);
    EXPECT_EQ(driver.Command(4, reinterpret_cast<void*>(uintptr_t{kUnknownId})), -1);

    // Command 3 without a callback: the driver knows no text for the id.
    char16_t buffer[32] = {};
    stComponentTextRecord record{0, kUnknownId, buffer, 32, 12345};
    EXPECT_EQ(driver.Command(3, &record), 0);
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(driver.Command(3, nullptr), 0);

    // With the host's callback installed, its text wins.
    EXPECT_EQ(driver.Command(2, reinterpret_cast<void*>(&TestMessageCallback)), 1);
    record.result = -7;
    EXPECT_EQ(driver.Command(3, &record), 13);
    EXPECT_EQ(record.result, 13);
    EXPECT_EQ(std::u16string(buffer), u"seventy-seven");
    // A record whose buffer is missing is answered 0 without calling back.
    int32_t calls = gCallbackCalls;
    stComponentTextRecord empty{0, kUnknownId, nullptr, 32, 5};
    EXPECT_EQ(driver.Command(3, &empty), 0);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(gCallbackCalls, calls);

    // A null callback removes it.
    EXPECT_EQ(driver.Command(2, nullptr), 1);
    record.result = 99;
    EXPECT_EQ(driver.Command(3, &record), 0);
    EXPECT_EQ(record.result, 0);
    EXPECT_EQ(gCallbackCalls, calls);
}

TEST_F(DriverExportsTest, ComponentCommandsReadTheCatalogue) {
    constexpr uint32_t kNotSupported = 28437;
    EXPECT_EQ(driver.Command(4, reinterpret_cast<void*>(uintptr_t{kNotSupported})), 0);
    const std::u16string text = u"This operation is not supported by the MySQL driver.";
    char16_t buffer[128] = {};
    stComponentTextRecord record{0, kNotSupported, buffer, 128, -1};
    int64_t length = driver.Command(3, &record);
    EXPECT_EQ(length, static_cast<int64_t>(text.size()));
    EXPECT_EQ(record.result, length);
    EXPECT_EQ(std::u16string(buffer), text);
    // A buffer too small gets a terminated prefix.
    char16_t small[10];
    stComponentTextRecord cut{0, kNotSupported, small, 10, -1};
    EXPECT_EQ(driver.Command(3, &cut), 9);
    EXPECT_EQ(std::u16string(small), text.substr(0, 9));
}

TEST_F(DriverExportsTest, TheDebugLabelsAreTheSystemsOwnTexts) {
    const struct {
        uint32_t id;
        const char16_t* text;
    } labels[] = {
        {25676, u"Texte de la requête :"}, {25679, u"Nombre de paramètres :"}, {25678, u"Paramètre :"},
        {25675, u"Type Dravol"}, {25680, u"Type ADO"}, {25670, u"Valeur"},
        {25674, u"Echec de la conversion de la valeur en texte."},
        {25810, u"Informations de bind des paramètres :"}, {25843, u"Connexion parameters : "},
        {25846, u"DataSource : "}, {25849, u"Provider : "}, {25847, u"Utilisateur : "}, {25848, u"Database : "},
        {25834, u"Connexion Timeout : "}, {25835, u"Command Timeout : "}, {25836, u"Lock Timeout : "},
        {25837, u"Cursor Position : "}, {25838, u"Unicode actived : "}, {25839, u"Lock Tag : "},
        {25840, u"Lock mode : "}, {25841, u"RZ5 compatible Date Format : "}, {25842, u"Charset : "},
        {25844, u"DV Page Code : "}, {25845, u"Connexion Page Code: "}, {25869, u"Native Library : "},
    };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.id);
        char16_t buffer[64] = {};
        stComponentTextRecord record{0, label.id, buffer, 64, -1};
        EXPECT_EQ(driver.Command(3, &record), static_cast<int64_t>(std::u16string(label.text).size()));
        EXPECT_EQ(std::u16string(buffer), label.text);
    }
}

TEST_F(DriverExportsTest, ComponentCommandsMatchAnIdentifiersLow16Bits) {
    constexpr uint32_t kNotSupported = 28437;
    const std::u16string text = u"This operation is not supported by the MySQL driver.";
    for (uint32_t high : {0x10000u, 0x7FFF0000u, 0xFFFF0000u}) {
        SCOPED_TRACE(high);
        const uint32_t id = high + kNotSupported;
        EXPECT_EQ(driver.Command(4, reinterpret_cast<void*>(uintptr_t{id})), 0);
        char16_t buffer[128] = {};
        stComponentTextRecord record{0, id, buffer, 128, -1};
        EXPECT_EQ(driver.Command(3, &record), static_cast<int64_t>(text.size()));
        EXPECT_EQ(std::u16string(buffer), text);
    }
    // A low half of 0 is the block's start marker, which is no message.
    char16_t buffer[64] = {};
    stComponentTextRecord marker{0, 0x10000u, buffer, 64, -1};
    EXPECT_EQ(driver.Command(3, &marker), 0);
    EXPECT_EQ(driver.Command(4, reinterpret_cast<void*>(uintptr_t{0x10000u})), -1);
}

}  // namespace
