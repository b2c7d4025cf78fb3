// The error context as the host sees it: errors raised through RaiseError
// and the context's reports chain under the first one, and the host reads
// them through the context's operations called by position and the error's
// layout (the stand-in's view): report levels, identifiers, table and item
// names, the dump text, the embedded error that never frees itself; and a
// context shared by several threads, each reading the error of its own calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/RaiseError.h"
#include "standin/HostErrorView.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CHostErrorContextView;
using standin::ReadHostError;

constexpr const char16_t* kMessage8 = u"This operation is not supported by the MySQL driver.";
constexpr const char16_t* kMessage23 = u"A fault occurred inside the MySQL client library.";

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A raising object that adds its details to the first error reported with it.
class DetailSource : public IErrorDetailSource {
public:
    int calls = 0;
    void AddInformationToError(CXError& error) override {
        ++calls;
        error.SetItemText(EIT_INFOSERVEUR, u"10.11");
        error.AppendDebugLine(u"Data source : here");
    }
};

class ErrorContextTest : public tk::test::BoundHostTest {
protected:
    CErrorContext context;
    CHostErrorContextView host{&context};
    DetailSource source;
};

TEST_F(ErrorContextTest, EmptyContextThroughItsSlots) {
    EXPECT_EQ(host.Version(), 1);
    EXPECT_EQ(host.SecondVersion(), 1);
    EXPECT_EQ(context.Reserved2(), -1);
    EXPECT_EQ(context.Reserved3(), -1);
    EXPECT_EQ(host.ErrorId(), 0u);
    EXPECT_EQ(host.ReportLevel(), -1);
    EXPECT_EQ(host.ErrorLevel(), 1);
    EXPECT_EQ(host.TableName(), nullptr);
    EXPECT_EQ(host.ItemName(), nullptr);
    EXPECT_EQ(host.Error(), static_cast<void*>(static_cast<IXError*>(&context.GetHeldError())));
    EXPECT_EQ(host.ErrorText(), u"Error identifier: 0\r\nLevel: no error\r\n");
}

// Clear skips a context that is already clear, so it must see every part an
// error can hold: each way of filling one part leaves a context that Clear
// empties back to the fresh context's text.
TEST_F(ErrorContextTest, ClearEmptiesWhateverPartIsFilled) {
    const std::u16string fresh = host.ErrorText();
    using Fill = void (*)(CErrorContext&);
    const std::pair<const char*, Fill> fills[] = {
        {"a report", [](CErrorContext& c) { RaiseError(&c, nullptr, kReportError, 8, 1, 3, u"T", nullptr); }},
        {"a level", [](CErrorContext& c) { c.GetHeldError().SetLevel(3); }},
        {"a code", [](CErrorContext& c) { c.GetHeldError().SetCode(2006); }},
        {"an item", [](CErrorContext& c) { c.GetHeldError().SetItemText(EIT_ITEMNAME, u"k"); }},
        {"a user line", [](CErrorContext& c) { c.GetHeldError().AppendUserLine(u"line"); }},
        {"a debug line", [](CErrorContext& c) { c.GetHeldError().AppendDebugLine(u"debug"); }},
        {"a system error", [](CErrorContext& c) { c.GetHeldError().SetSystemError(2); }},
        {"a nested error", [](CErrorContext& c) {
             CXError other;
             other.SetLevel(3);
             c.GetHeldError().AddNested(&other, 0, 1);
         }},
        {"the text cache", [](CErrorContext& c) { c.GetErrorText(); }},
    };
    auto parts = [](const CXError& e) {
        return std::to_string(e.GetLevel()) + "/" + std::to_string(e.GetCode()) + "/" + std::to_string(e.GetId()) +
               "/" + std::to_string(e.GetItemCount()) + "/" + std::to_string(e.GetMessageIdCount()) + "/" +
               std::to_string(e.GetNestedCount()) + "/" + std::to_string(e.GetSystemErrorCode()) + "/" +
               Narrow(e.GetUserMessage()) + "/" + Narrow(e.GetDebugInfo()) + "/" + Narrow(e.GetSystemMessage());
    };
    const std::string freshParts = parts(CXError());
    for (const auto& [what, fill] : fills) {
        CErrorContext filled;
        CHostErrorContextView view(&filled);
        fill(filled);
        filled.Clear();
        EXPECT_TRUE(filled.GetHeldError().IsReset()) << what;
        EXPECT_EQ(parts(filled.GetHeldError()), freshParts) << what;
        EXPECT_EQ(view.ReportLevel(), -1) << what;
        EXPECT_EQ(view.ErrorText(), fresh) << what;
    }
}

TEST_F(ErrorContextTest, LaterErrorsChainUnderTheFirst) {
    RaiseError(&context, &source, kReportError, 8, 1, 3, u"T", nullptr);
    RaiseError(&context, &source, kReportNotSupported, 23, 9, 4, nullptr, nullptr, "MySQL");
    EXPECT_EQ(host.ErrorId(), 8u);
    EXPECT_EQ(host.ReportLevel(), 0);  // a later report keeps the first level
    EXPECT_EQ(host.ErrorLevel(), 3);
    EXPECT_EQ(std::u16string(host.TableName()), u"T");
    EXPECT_EQ(host.ItemName(), nullptr);
    EXPECT_EQ(source.calls, 1);  // details for the first error only

    auto s = ReadHostError(host.Error());
    ASSERT_EQ(s.nested.size(), 1u);
    EXPECT_EQ(s.nested[0].id, 23u);
    EXPECT_EQ(s.userMessage, std::u16string(kMessage8) + u"\r\n" + kMessage23);

    const std::u16string expected =
        u"Message:\r\nThis operation is not supported by the MySQL driver.\r\n"
        u"A fault occurred inside the MySQL client library.\r\n"
        u"\r\n"
        u"Error identifier: 8\r\nLevel: error\r\n"
        u"\r\n"
        u"Module: tk180msql64.dll (version 18.0.4.0)\r\nCode: 8\r\n"
        u"Debug information:\r\nIETKMSQL=1.3\r\nModule=<TKMSQL>\r\nVersion=<18.0.4.0>\r\nData source : here\r\n"
        u"Information items:\r\nEIT_LOGICALTABLENAME : <T>\r\nEIT_NATIVECODE : <8>\r\nEIT_INFOSERVEUR : <10.11>"
        u"\r\n"
        u"\r\n----- Nested error 1 -----\r\n\r\n"
        u"Message:\r\nA fault occurred inside the MySQL client library.\r\n"
        u"\r\n"
        u"Error identifier: 23\r\nLevel: error\r\n"
        u"\r\n"
        u"Module: tk180msql64.dll (version 18.0.4.0)\r\nCode: 23\r\n"
        u"Debug information:\r\nIETKMSQL=9.4\r\nModule=<TKMSQL>\r\nVersion=<18.0.4.0>\r\n"
        u"Information items:\r\nEIT_NATIVECODE : <23>"
        u"\r\n";
    std::u16string text = host.ErrorText();
    EXPECT_EQ(text, expected) << Narrow(text);
    EXPECT_EQ(host.ErrorText(), text);  // the same text twice without a report between

    context.Clear();
    EXPECT_EQ(host.ErrorId(), 0u);
    EXPECT_EQ(host.ReportLevel(), -1);
    EXPECT_EQ(host.TableName(), nullptr);
    EXPECT_EQ(host.ErrorText(), u"Error identifier: 0\r\nLevel: no error\r\n");
}

TEST_F(ErrorContextTest, RaiseFillsTableNativeCodeAndLocation) {
    RaiseError(&context, nullptr, kReportError, 19, 6, 7, u"T", u"", u"T");
    CXError& e = context.GetHeldError();
    EXPECT_EQ(std::u16string(e.GetItemText(EIT_LOGICALTABLENAME)), u"T");
    EXPECT_EQ(e.GetItemText(EIT_ITEMNAME), nullptr);
    uXErrorItemValue native;
    ASSERT_TRUE(e.GetItem(EIT_NATIVECODE, &native));
    EXPECT_EQ(native.int32, 19);
    std::u16string debug = e.GetDebugInfo();
    const std::u16string location = u"IETKMSQL=6.7\r\nModule=<TKMSQL>\r\nVersion=<18.0.4.0>";
    ASSERT_GE(debug.size(), location.size());
    EXPECT_EQ(debug.substr(debug.size() - location.size()), location);
    EXPECT_EQ(std::u16string(e.GetUserMessage()), u"The file 'T' is not open.");

    // Without a context the error goes nowhere.
    RaiseError(nullptr, &source, kReportError, 8, 1, 1, u"T", nullptr);
    EXPECT_EQ(source.calls, 0);
}

TEST_F(ErrorContextTest, ReportMessagePutsTheNewErrorOnTop) {
    RaiseError(&context, &source, kReportError, 8, 1, 3, nullptr, nullptr);
    RaiseError(&context, nullptr, kReportError, 23, 9, 4, nullptr, nullptr, "MySQL");
    context.ReportMessage(kReportNotSupported, 101, 21, &source, 78);
    EXPECT_EQ(host.ErrorId(), 78u);
    EXPECT_EQ(host.ReportLevel(), kReportNotSupported);
    EXPECT_EQ(source.calls, 1);  // the error on top gets no details
    auto s = ReadHostError(host.Error());
    ASSERT_EQ(s.nested.size(), 1u);
    EXPECT_EQ(s.nested[0].id, 8u);
    ASSERT_EQ(s.nested[0].nested.size(), 1u);  // error 8 keeps its own nested error
    EXPECT_EQ(s.nested[0].nested[0].id, 23u);
    EXPECT_EQ(s.userMessage,
              u"The MySQL client library could not create a connection handle.\r\n" + std::u16string(kMessage8) +
                  u"\r\n" + kMessage23);
    EXPECT_NE(s.debugInfo.find(u"IETKMSQL=101.21"), std::u16string::npos);
    // No native code item from this form.
    EXPECT_TRUE(s.items.empty());

    // Into an empty context it is simply the first error, with details.
    CErrorContext fresh;
    fresh.ReportMessage(kReportError, 100, 26, &source, 320101, u"ds", 2006, 1024, 5000, u"SELECT");
    EXPECT_EQ(fresh.GetErrorId(), 320101u);
    EXPECT_EQ(source.calls, 2);
    EXPECT_EQ(std::u16string(fresh.GetHeldError().GetUserMessage()),
              u"The statement sent to the data source 'ds' was refused (error 2006): it is 5000 characters long, more "
              u"than the server's maximum packet size of 1024 bytes. It begins with: SELECT");
}

TEST_F(ErrorContextTest, AdditionsGoToTheLastChainedError) {
    RaiseError(&context, nullptr, kReportError, 8, 1, 3, nullptr, nullptr);
    context.SetBaseCode(1045);
    EXPECT_EQ(context.GetBaseCode(), 1045);
    RaiseError(&context, nullptr, kReportError, 22, 101, 17, nullptr, nullptr, u"ds", 1062);
    context.SetBaseCode(1062);
    context.PrependMessageToLast(28576, u"F", u"I");
    context.AddDebugMessageToLast(3355, u"3.23.52", u"10.11.6");
    context.AppendDebugLineToLast(u"last line");
    context.PrependDebugLineToLast(u"first line");
    EXPECT_EQ(context.GetBaseCode(), 1062);

    CXError& held = context.GetHeldError();
    uXErrorItemValue base;
    ASSERT_TRUE(held.GetItem(EIT_BASECODE, &base));
    EXPECT_EQ(base.int32, 1045);  // the held error keeps its own
    CXError* last = held.GetNested(0);
    ASSERT_NE(last, nullptr);
    std::u16string user = last->GetUserMessage();
    EXPECT_EQ(user.find(u"The automatic identifier of the item 'I' of the file 'F' could not be computed.\r\n"), 0u);
    EXPECT_EQ(last->GetMessageIdAt(0), 28576u);
    std::u16string debug = last->GetDebugInfo();
    EXPECT_EQ(debug.find(u"first line\r\n"), 0u);
    EXPECT_NE(debug.find(u"version 3.23.52 or later; the loaded library reports version 10.11.6.\r\nlast line"),
              std::u16string::npos);
}

TEST_F(ErrorContextTest, HostStatusesAndOutOfMemory) {
    context.ReportHostStatus(1, 16, 4, 12, 3, &source, u"T", u"C");
    EXPECT_EQ(host.ReportLevel(), 0);
    EXPECT_EQ(host.ErrorId(), 65u);
    EXPECT_EQ(std::u16string(host.ItemName()), u"C");
    EXPECT_EQ(source.calls, 1);
    context.ReportHostStatus(105, 16, 4, 12, 4, &source, u"T", nullptr);
    EXPECT_EQ(source.calls, 1);
    ASSERT_EQ(context.GetHeldError().GetNestedCount(), 1);
    EXPECT_EQ(context.GetHeldError().GetNested(0)->GetId(), 60u);

    // Out of memory: report level 0, error level 3.
    CErrorContext oom;
    oom.ReportOutOfMemory();
    EXPECT_EQ(oom.GetReportLevel(), 0);
    EXPECT_EQ(oom.GetErrorLevel(), 3);
    EXPECT_EQ(oom.GetErrorId(), 0u);
    EXPECT_NE(oom.GetErrorText()[0], 0);
}

TEST_F(ErrorContextTest, AStatusThatMakesNoErrorIsReportedAsAFailedOperation) {
    // No value, a null operand, a text too long, an unknown status and a
    // success reported as a failure: each is error 60 naming the source type,
    // held first or nested, never an error that dumps as "no error".
    for (int32_t status : {102, 103, 108, 999, -1, 0}) {
        SCOPED_TRACE(status);
        CErrorContext first;
        first.ReportHostStatus(status, 16, 4, 12, 5, nullptr, u"T", u"C");
        EXPECT_EQ(first.GetReportLevel(), 0);
        EXPECT_EQ(first.GetErrorId(), 60u);
        EXPECT_EQ(first.GetErrorLevel(), 3);
        const std::u16string text = first.GetErrorText();
        EXPECT_NE(text.find(u"The conversion of a value of type 16 is not supported or failed."), std::u16string::npos);
        EXPECT_EQ(text.find(u"no error"), std::u16string::npos);

        CErrorContext chained;
        chained.ReportHostStatus(1, 16, 4, 12, 3, nullptr, u"T", nullptr);
        chained.ReportHostStatus(status, 16, 4, 12, 5, nullptr, u"T", nullptr);
        ASSERT_EQ(chained.GetHeldError().GetNestedCount(), 1);
        EXPECT_EQ(chained.GetHeldError().GetNested(0)->GetId(), 60u);
        EXPECT_EQ(chained.GetHeldError().GetNested(0)->GetLevel(), 3);
    }
}

TEST_F(ErrorContextTest, LevelsCopiesAndLostConnectionFlag) {
    context.SetErrorLevel2();  // nothing held: nothing made up
    EXPECT_EQ(host.ErrorLevel(), 1);
    RaiseError(&context, nullptr, kReportNoRowUpdated, 13, 4, 12, u"T", nullptr);
    context.SetErrorLevel2();
    EXPECT_EQ(host.ErrorLevel(), 2);
    EXPECT_EQ(host.ReportLevel(), 9);
    context.SetReportLevel(kReportDuplicateKey);
    EXPECT_EQ(host.ReportLevel(), 3);

    CErrorContext other;
    other.CopyFrom(&context);
    EXPECT_EQ(other.GetReportLevel(), 3);
    EXPECT_EQ(other.GetErrorId(), 13u);
    EXPECT_EQ(std::u16string(other.GetErrorText()), host.ErrorText());
    other.CopyFrom(&other);
    other.CopyFrom(nullptr);
    EXPECT_EQ(other.GetErrorId(), 13u);

    EXPECT_FALSE(other.IsLostConnectionAnalysisOff());
    other.SetLostConnectionAnalysisOff(true);
    EXPECT_TRUE(other.IsLostConnectionAnalysisOff());
}

TEST_F(ErrorContextTest, EmbeddedErrorNeverFreesItself) {
    RaiseError(&context, nullptr, kReportError, 8, 1, 3, u"T", nullptr);
    EXPECT_EQ(host.ReleaseError(), 0);
    EXPECT_EQ(host.ReleaseError(), 0);
    host.DestroyError(kDeleteFreeMemory);
    host.DestroyError(0);
    EXPECT_EQ(host.ErrorLevel(), 3);
    EXPECT_EQ(ReadHostError(host.Error()).id, 8u);
    RaiseError(&context, nullptr, kReportError, 23, 1, 4, u"T", nullptr, "MySQL");
    EXPECT_EQ(ReadHostError(host.Error()).nested.size(), 1u);
    host.Clear();
    EXPECT_EQ(host.ReportLevel(), -1);
}

TEST_F(ErrorContextTest, OwnerReferenceAndDeletionBySlot) {
    auto* owned = new CErrorContext();
    owned->AddRef();
    owned->AddRef();
    EXPECT_EQ(owned->Release(), 1);
    RaiseError(owned, nullptr, kReportError, 8, 1, 3, u"T", nullptr);
    EXPECT_EQ(owned->Release(), 0);  // deleted, with its error

    // The host's deleting destructor with bit 0 frees the context; without it
    // the context is only emptied.
    auto* byHost = new CErrorContext();
    RaiseError(byHost, nullptr, kReportError, 8, 1, 3, u"T", nullptr);
    CHostErrorContextView view(byHost);
    auto destroy = reinterpret_cast<void (*)(void*, uint32_t)>(
        (*reinterpret_cast<void***>(byHost))[kErrorContextSlotDeletingDestructor]);
    destroy(byHost, 0);
    EXPECT_EQ(view.ReportLevel(), -1);
    destroy(byHost, kDeleteFreeMemory);
}

// A context shared by threads that report, read and clear it at once: each
// thread sees only what it reported itself, the text it read stays valid
// while the others clear, and its error is still there after the others
// have cleared theirs.
TEST_F(ErrorContextTest, ASharedContextKeepsTheErrorOfEachThreadApart) {
    CErrorContext shared;
    shared.SetStatePerThread();
    constexpr int kThreads = 6;
    std::atomic<int> wrong{0};
    std::atomic<int> reported{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CHostErrorContextView view(&shared);
            const std::u16string table = u"table_" + std::u16string(1, char16_t(u'a' + t));
            for (int i = 0; i < 300; ++i) {
                shared.Clear();
                if (view.ReportLevel() != -1 || view.ErrorId() != 0) ++wrong;
                if (t % 2 == 0) continue;
                RaiseError(&shared, nullptr, kReportError, 8, 1, uint32_t(i), table.c_str(), nullptr);
                const std::u16string text = view.ErrorText();
                if (view.ErrorId() != 8 || !view.TableName() || view.TableName() != table ||
                    text.find(table) == std::u16string::npos)
                    ++wrong;
            }
            // The last error stays until this thread clears it.
            if (t % 2 == 1) ++reported;
            while (reported.load() < kThreads / 2) std::this_thread::yield();
            if (t % 2 == 1 && (view.TableName() == nullptr || view.TableName() != table)) ++wrong;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The thread that made the context has reported nothing.
    EXPECT_EQ(host.ReportLevel(), -1);
    EXPECT_EQ(CHostErrorContextView(&shared).ReportLevel(), -1);
}

// A thread that used a shared context that is gone finds a new one empty,
// wherever it is made: nothing of the old one's state is reached again.
TEST_F(ErrorContextTest, ANewSharedContextStartsEmptyForAThreadThatUsedAnEarlierOne) {
    for (int round = 0; round < 20; ++round) {
        auto* context = new CErrorContext();
        context->SetStatePerThread();
        context->AddRef();
        EXPECT_EQ(context->GetReportLevel(), -1) << round;
        EXPECT_EQ(context->GetTableName(), nullptr) << round;
        RaiseError(context, nullptr, kReportError, 8, 1, 3, u"T", nullptr);
        EXPECT_EQ(context->GetErrorId(), 8u);
        EXPECT_EQ(context->Release(), 0);
    }
}

}  // namespace
