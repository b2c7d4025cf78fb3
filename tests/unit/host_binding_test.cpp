// The driver's host binding seen from inside: the driver code linked into this
// program is bound to the stand-in runtime in-process, and the tests read the
// globals the binding sets and call the host-facing objects through their raw
// slot positions, as the other side does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/Exports.h"
#include "host/HostBinding.h"
#include "host/HostComponent.h"
#include "host/HostFunctions.h"
#include "host/HostServices.h"
#include "host/Library.h"
#include "host/interfaces/HostRecords.h"
#include "standin/runtime/RuntimeControl.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::BoundHostTest;

// The function at slot `slot` of an object's table of operations.
template <typename Fn>
Fn Slot(void* object, int slot) {
    // An object's first word points to its table of operations, so the object is read as a pointer
    // to that table. Neither the slot number nor the signature is checked: Fn must match the
    // operation exactly, and callers pass the object again as the explicit first argument.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

class HostBindingTest : public BoundHostTest {};

// Three services have typed globals of their own beside the numbered array. Both views must hold
// the same pointer, and the locale service and string allocator must be the very objects the
// in-process runtime offers.
TEST_F(HostBindingTest, BindingKeepsTheServicesByNumber) {
    EXPECT_EQ(reinterpret_cast<IHostLocaleService*>(gHostServices[12]), gHostLocaleService);
    EXPECT_EQ(reinterpret_cast<IHostStringAllocator*>(gHostServices[13]), gHostStringAllocator);
    EXPECT_EQ(reinterpret_cast<IHostService9*>(gHostServices[9]), gHostService9);
    EXPECT_EQ(gHostLocaleService, tk::test::Runtime().localeService());
    EXPECT_EQ(gHostStringAllocator, tk::test::Runtime().stringAllocator());
    ASSERT_NE(gHostService9, nullptr);
    // Services 9, 12 and 13 are real objects compared above. For these numbers it is enough that
    // the array holds the runtime's token for the same number, which proves that no entry was
    // shifted; the streamed number names the entry that failed.
    for (int n : {1, 2, 3, 4, 5, 7, 8, 10, 14, 15}) {
        EXPECT_EQ(gHostServices[n], standin::RuntimeServiceToken(n)) << n;
    }
    // The array is indexed by the service number itself, without an offset, and entry 0 is
    // expected to stay empty.
    EXPECT_EQ(gHostServices[0], 0);
    ASSERT_NE(gHostComponent, nullptr);
    EXPECT_NE(gHostComponent->mHostExecution, nullptr);
    EXPECT_EQ(gHostComponent->mReleased, 0);
}

TEST_F(HostBindingTest, LocaleServiceAnswersAtItsPositions) {
    void* locale = gHostLocaleService;
    tk::test::Runtime().setCharset(204);
    tk::test::Runtime().setAnsiCodePage(1251);
    // These checks use EXPECT, so a wrong answer still lets the test reach the reset below and the
    // changed charset and code page do not carry over into later tests.
    EXPECT_EQ(Slot<int32_t (*)(void*)>(locale, 2)(locale), 204);
    EXPECT_EQ(Slot<int32_t (*)(void*, const char*, int32_t)>(locale, 3)(locale, "abc", 3), 1251);
    tk::test::Runtime().reset();

    auto compare = Slot<int32_t (*)(void*, uint32_t, uint32_t, const char16_t*, int32_t, const char16_t*, int32_t)>(
        locale, 7);
    // The lengths of -1 stand for null-terminated text. The sharp s is not expanded to SS, so six
    // units are compared with seven and the result cannot be equal.
    EXPECT_NE(compare(locale, 1024, 3, u"Straße", -1, u"STRASSE", -1), 0);  // one unit for one
    EXPECT_EQ(compare(locale, 1024, 3, u"Ärger", -1, u"äRGER", -1), 0);
    // The sign must come from c against d with case ignored. A plain comparison of code units
    // would give the opposite sign, because a (97) is greater than A (65).
    EXPECT_LT(compare(locale, 1024, 3, u"abc", -1, u"ABD", -1), 0);

    auto mapOne = Slot<int32_t (*)(void*, uint32_t, char16_t*, int32_t, const char16_t*, int32_t)>(locale, 11);
    char16_t in = u'ж', out[2] = {};
    EXPECT_EQ(mapOne(locale, 1, out, 2, &in, 1), 1);
    EXPECT_EQ(out[0], u'Ж');

    auto mapText = Slot<int32_t (*)(void*, uint32_t, uint32_t, const char16_t*, int32_t, char16_t*, int32_t)>(
        locale, 13);
    char16_t mapped[8] = {};
    // With a source length of -1 the terminator is mapped and counted too, so three letters return
    // 4. Both small sigmas, the final form and the ordinary one, become the same capital.
    EXPECT_EQ(mapText(locale, 1036, 3, u"σςΣ", -1, mapped, 8), 4);
    EXPECT_EQ(std::u16string(mapped), u"ΣΣΣ");
}

TEST_F(HostBindingTest, StringAllocatorAnswersAtItsPositions) {
    void* allocator = gHostStringAllocator;
    // Other strings may be alive already, so the test compares with this starting count and not
    // with zero.
    int64_t before = tk::test::Runtime().liveStrings();
    void* text = nullptr;
    ASSERT_EQ(Slot<int32_t (*)(void*, void**, uint32_t, uint32_t)>(allocator, 1)(allocator, &text, 6, 6), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(tk::test::Runtime().liveStrings(), before + 1);
    EXPECT_EQ(HostStringHeaderOf(text)->refCount, 1);
    // The text is passed by address because growing it may move it. The header must therefore be
    // looked up again from the updated pointer, as the next line does.
    EXPECT_EQ(Slot<int32_t (*)(void*, void**, uint32_t)>(allocator, 2)(allocator, &text, 600), 0);
    EXPECT_EQ(HostStringHeaderOf(text)->capacity, 600u);
    Slot<void (*)(void*, void*)>(allocator, 3)(allocator, text);
    EXPECT_EQ(tk::test::Runtime().liveStrings(), before);
}

TEST_F(HostBindingTest, ComponentAnswersAtItsPositions) {
    void* component = gHostComponent;
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(Slot<int32_t (*)(void*)>(component, 0)(component), 1);                              // Start
    // Operations without a result are checked only by coming back from the call. A wrong slot
    // position would run another operation with these arguments.
    Slot<void (*)(void*, uint32_t, uint32_t)>(component, 1)(component, 1, 2);                      // Attach
    Slot<void (*)(void*, void*, int64_t, int64_t)>(component, 3)(component, nullptr, 0, 0);       // Notify
    EXPECT_EQ(Slot<int32_t (*)(void*, void*)>(component, 4)(component, nullptr), 1);              // Confirm
    EXPECT_EQ(Slot<int32_t (*)(void*, void*, int64_t, int64_t)>(component, 5)(component, nullptr, 0, 0), 0);
}

// The address of a local variable serves as the replacement service. It is only compared, so
// nothing may call the locale service until the original is back.
TEST_F(HostBindingTest, LocaleReplacementTakesTheNewService) {
    IHostLocaleService* original = gHostLocaleService;
    int dummy = 0;
    EXPECT_EQ(Execution(kMessageReplaceLocale, &dummy, 0, 0), 1);
    EXPECT_EQ(static_cast<void*>(gHostLocaleService), static_cast<void*>(&dummy));
    // A null replacement is refused with 0 and leaves the current service in place.
    EXPECT_EQ(Execution(kMessageReplaceLocale, nullptr, 0, 0), 0);
    EXPECT_EQ(static_cast<void*>(gHostLocaleService), static_cast<void*>(&dummy));
    // Without this step the global would keep pointing at a local variable after the test has
    // ended.
    EXPECT_EQ(Execution(kMessageReplaceLocale, original, 0, 0), 1);
    EXPECT_EQ(gHostLocaleService, original);
}

TEST_F(HostBindingTest, ExtraBindAndReleaseKeepTheBinding) {
    IHostLocaleService* locale = gHostLocaleService;
    CHostComponent* component = gHostComponent;
    // Bindings are counted, so the test works from the current count: the extra bind raises it by
    // one and the release takes it back. As the first binding still stands, the component and the
    // locale service must survive that release.
    int count = HostBindingCount();
    stHostBindingRecord record{};
    record.hostModule = nullptr;  // an existing component needs no module
    EXPECT_EQ(Execution(kMessageBind, &record, 0, 0), 1);
    EXPECT_EQ(HostBindingCount(), count + 1);
    EXPECT_EQ(Execution(kMessageRelease, nullptr, 0, 0), 1);
    EXPECT_EQ(HostBindingCount(), count);
    EXPECT_EQ(gHostComponent, component);
    EXPECT_EQ(gHostLocaleService, locale);
}

TEST_F(HostBindingTest, SecondStartOnlyCounts) {
    ASSERT_TRUE(IsLibraryInitialised());
    int starts = LibraryStartCount();
    int creations = gDriverLock.CreationCount();
    platform::ModuleHandle own = gDriverModuleHandle;
    // The made-up module handle must be ignored: once the library is initialised, a further start
    // raises the count but neither creates the lock again nor replaces the stored handle.
    EXPECT_EQ(bInitLibrary(reinterpret_cast<void*>(0x1234)), 1);
    EXPECT_EQ(LibraryStartCount(), starts + 1);
    EXPECT_EQ(gDriverLock.CreationCount(), creations);
    EXPECT_EQ(gDriverModuleHandle, own);
    EXPECT_TRUE(gDriverLock.IsCreated());
    EXPECT_FALSE(DriverModuleDirectory().empty());
}

TEST_F(HostBindingTest, ValueFunctionArgumentsAreCheckedBeforeAnyLookup) {
    HostConversionFn conversion = gHostConversion;
    HostGenericFn firstCalc = gHostCalcFunctions[0];
    // Both pointers are cleared first, so that a lookup made in spite of the bad arguments would
    // show as a non-null value. The saved values go back at the end, because other code shares
    // these globals.
    gHostConversion = nullptr;
    gHostCalcFunctions[0] = nullptr;
    EXPECT_EQ(bInitDVConvFromVM(tk::test::RuntimeModule(), 1, 2), 0);
    EXPECT_EQ(bInitDVCalcFromVM(tk::test::RuntimeModule(), 2, 3), 0);
    EXPECT_EQ(gHostConversion, nullptr);
    EXPECT_EQ(gHostCalcFunctions[0], nullptr);
    gHostConversion = conversion;
    gHostCalcFunctions[0] = firstCalc;
}

TEST(DriverLockTest, IsReentrantAndExcludesOtherThreads) {
    gDriverLock.Enter();
    {
        platform::ReentrantLockGuard again(gDriverLock);
        // The flag starts as the opposite of the expected result, so a thread that never stored
        // its answer would fail the test. The attempt needs a second thread because the holder
        // itself would get in again.
        bool otherGotIt = true;
        std::thread other([&] {
            otherGotIt = gDriverLock.TryEnter();
            if (otherGotIt) gDriverLock.Leave();
        });
        // Joining before the read makes the plain bool safe to share between the two threads.
        other.join();
        EXPECT_FALSE(otherGotIt);
    }
    // The inner guard has given back only its own entry. This call matches the first Enter and
    // frees the lock for others.
    gDriverLock.Leave();
    bool otherGotIt = false;
    std::thread other([&] {
        otherGotIt = gDriverLock.TryEnter();
        if (otherGotIt) gDriverLock.Leave();
    });
    other.join();
    EXPECT_TRUE(otherGotIt);
}

// Threads that enter, enter again and leave in a tight loop meet on the lock
// and sleep on it: each entry from outside is counted once, no two threads
// are ever inside together, and every increment under the lock survives (a
// leave that failed to wake a sleeper would hang here instead).
TEST(DriverLockTest, ContendedEntriesExcludeEachOtherAndAreCountedOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // The lock is global and has been entered before, so only the difference from this count is
    // meaningful.
    const uint64_t entriesBefore = gDriverLock.EntryCount();
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    long counter = 0;  // written only under the lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                platform::ReentrantLockGuard outer(gDriverLock);
                // fetch_add returns the number of threads that were inside before this one, so
                // anything but 0 means that two holders overlapped.
                if (inside.fetch_add(1) != 0) overlapped = true;
                {
                    platform::ReentrantLockGuard again(gDriverLock);
                    ++counter;
                }
                // Every few rounds the holder lingers, so that the others
                // give up spinning and sleep.
                if ((i + t) % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
                // This must run before the outer guard is destroyed. If the lock were left first,
                // the next holder could still see 1 and report an overlap that never happened.
                inside.fetch_sub(1);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    // Eight threads with 20000 rounds make 160000 entries, although 320000 guards were built: the
    // nested ones are not counted.
    EXPECT_EQ(gDriverLock.EntryCount() - entriesBefore, uint64_t(kThreads) * kRounds);
    // After all threads are joined the lock must be free, which shows that every nested entry was
    // matched by a leave.
    EXPECT_TRUE(gDriverLock.TryEnter());
    gDriverLock.Leave();
}

}  // namespace
