// The stream proxy: the inner stream made on the first open and kept across
// closes, a stream attached from outside let go at the first close, answers
// without a stream, and copies between proxies through the 64 KiB buffer.
#include "core/StreamProxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/XError.h"
#include "tests/support/TempDir.h"

using tk::test::TempDir;

namespace {

// Each byte becomes one UTF-16 unit on its own, with no decoding, so only ASCII paths come through
// unchanged.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Opens an existing file only. A path that isn't there makes Open answer 0 instead of creating the
// file, which the missing-file step below relies on.
int OpenRead(CStreamProxy& p, const std::string& path) {
    return p.Open(Wide(path).c_str(), platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting,
                  platform::kFileFlagSequentialScan, nullptr);
}

}  // namespace

TEST(StreamProxy, AFreshProxyAnswersWithoutMakingAStream) {
    CStreamProxy proxy;
    EXPECT_EQ(proxy.GetPath(), nullptr);
    EXPECT_EQ(proxy.IsOpen(), 0);
    EXPECT_EQ(proxy.GetError(), nullptr);
    EXPECT_EQ(proxy.GetErrorAgain(), nullptr);
    EXPECT_EQ(proxy.GetAccess(), 0u);
    EXPECT_EQ(proxy.GetStream(), nullptr);
    // Misuse before an open is answered, not followed into a null stream.
    char buffer[4];
    // Starts at 9 so that the 0 expected after the refused Read proves the call wrote the count
    // itself.
    uint32_t read = 9;
    EXPECT_EQ(proxy.Read(buffer, 4, &read), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(proxy.GetSize(), -1);
    EXPECT_EQ(proxy.Close(), 0);
    EXPECT_EQ(proxy.GetStream(), nullptr);
}

TEST(StreamProxy, TheStreamItMadeServesEveryOpen) {
    TempDir dir;
    const std::string path = dir.Write("f", "line one\r\nline two");
    CStreamProxy proxy;

    // A missing file: the made stream stays attached and holds the report.
    EXPECT_EQ(OpenRead(proxy, dir.File("missing")), 0);
    // Kept as an identity to compare after the failed open, the good open and the close. The count
    // of 1 checked below shows that GetStream adds no reference for its caller.
    IXStream* inner = proxy.GetStream();
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(proxy.CreatedStream());
    ASSERT_NE(proxy.GetError(), nullptr);
    EXPECT_EQ(proxy.GetError()->GetLevel(), 3);
    EXPECT_EQ(proxy.GetError()->GetMessageIdAt(0), kMsgStreamOpenExistingFailed);
    EXPECT_EQ(inner->GetRefCount(), 1);

    ASSERT_EQ(OpenRead(proxy, path), 1);
    EXPECT_EQ(proxy.GetStream(), inner);
    EXPECT_EQ(proxy.IsOpen(), 1);
    EXPECT_EQ(std::u16string(proxy.GetPath()), Wide(path));
    EXPECT_EQ(proxy.GetAccess(), platform::kGenericRead);
    char16_t wide[4];
    char line[32];
    int truncated = 0;
    ASSERT_EQ(proxy.ReadLineNarrow(line, sizeof line, &truncated, 0), 1);
    EXPECT_EQ(std::string(line), "line one");
    // "line one" is 8 bytes and the CR LF after it is consumed too, so the position is 10 although
    // the returned text holds neither character.
    EXPECT_EQ(proxy.GetPosition(), 10);
    ASSERT_EQ(proxy.Close(), 1);
    EXPECT_EQ(proxy.GetStream(), inner);
    EXPECT_EQ(proxy.IsOpen(), 0);

    ASSERT_EQ(OpenRead(proxy, path), 1);
    EXPECT_EQ(proxy.GetStream(), inner);
    // The reopened stream starts again at the first line. Its 8 characters don't fit in 4 units,
    // so the read still answers 1 and reports the cut through truncated.
    EXPECT_EQ(proxy.ReadLineWideDefault(wide, 4, &truncated), 1);
    EXPECT_EQ(truncated, 1);
}

TEST(StreamProxy, AStreamAttachedFromOutsideIsLetGoAtTheFirstClose) {
    TempDir dir;
    const std::string path = dir.Write("f", "abc");
    IXStream* outside = new IXStream();
    // The test's own reference lets it question the stream after the proxy has let go. A new
    // stream starts at 0: this makes 1 and Attach makes 2.
    outside->AddRef();
    {
        CStreamProxy proxy;
        proxy.Attach(outside);
        EXPECT_EQ(outside->GetRefCount(), 2);
        EXPECT_FALSE(proxy.CreatedStream());
        proxy.Attach(outside);  // attaching the held stream again keeps it
        EXPECT_EQ(outside->GetRefCount(), 2);
        ASSERT_EQ(OpenRead(proxy, path), 1);
        EXPECT_EQ(proxy.GetStream(), outside);
        EXPECT_EQ(outside->IsOpen(), 1);
        ASSERT_EQ(proxy.Close(), 1);
        EXPECT_EQ(proxy.GetStream(), nullptr);
        EXPECT_EQ(outside->GetRefCount(), 1);
        EXPECT_EQ(outside->IsOpen(), 0);

        // The next open makes a stream of its own.
        ASSERT_EQ(OpenRead(proxy, path), 1);
        EXPECT_NE(proxy.GetStream(), outside);
        EXPECT_TRUE(proxy.CreatedStream());
    }
    // The proxy went out of scope with a second stream open. That leaves this one's count alone,
    // so the Release below gives up the last reference.
    EXPECT_EQ(outside->GetRefCount(), 1);
    EXPECT_EQ(outside->Release(), 0);
}

TEST(StreamProxy, CopyBetweenProxiesAndFormattedWrites) {
    TempDir dir;
    std::string bytes(2 * 65536 + 77, '\0');
    // i * 37 repeats every 256 bytes, so all 64 KiB blocks would be equal without i >> 16. Byte 0
    // is 0 and byte 65536 is 1, which makes a repeated or swapped block show up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + (i >> 16));
    const std::string source = dir.Write("source", bytes);

    struct Case {
        // A count of -1 copies to the end. The source has 131149 bytes, so the last case asks for
        // 1048576 where 149 are left, and a short copy still answers 1.
        int64_t start, count;
        std::string expected;
    } cases[] = {
        {0, -1, bytes},
        {65000, -1, bytes.substr(65000)},
        {1, 65536, bytes.substr(1, 65536)},
        {131000, 1 << 20, bytes.substr(131000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        CStreamProxy in, out;
        ASSERT_EQ(OpenRead(in, source), 1);
        ASSERT_EQ(out.Open(Wide(dir.File("copy")).c_str(), platform::kGenericWrite, 0, platform::kCreateAlways, 0,
                           nullptr),
                  1);
        ASSERT_EQ(in.Seek(c.start, platform::kSeekBegin), 1);
        ASSERT_EQ(in.CopyTo(&out, c.count), 1);
        // Closed before the file is read back, because the copy was opened with no sharing.
        ASSERT_EQ(out.Close(), 1);
        EXPECT_EQ(TempDir::Read(dir.File("copy")), c.expected);
    }

    CStreamProxy text;
    ASSERT_EQ(text.Open(Wide(dir.File("text")).c_str(), platform::kGenericRead | platform::kGenericWrite, 0,
                        platform::kCreateAlways, 0, nullptr),
              1);
    // "7-x" takes 3 bytes and the wide y two more, 'y' and a zero byte. WriteAt then replaces byte
    // 0, so the size stays 5.
    ASSERT_EQ(text.PrintNarrow("%d-%s", 7, "x"), 1);
    ASSERT_EQ(text.PrintWide(u"%c", u'y'), 1);
    ASSERT_EQ(text.WriteAt(0, "8", 1, nullptr), 1);
    EXPECT_EQ(text.GetSize(), 5);
    ASSERT_EQ(text.Close(), 1);
    EXPECT_EQ(TempDir::Read(dir.File("text")), std::string("8-xy\0", 5));
}

TEST(StreamProxy, AMemoLoadReadsChunksUntilAnEmptyRead) {
    // The value holder's way of loading a memo file: size first, then
    // counted reads of 16384 bytes until one answers nothing.
    TempDir dir;
    std::string bytes(2 * 16384 + 100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(255 - i % 256);
    const std::string path = dir.Write("memo", bytes);
    CStreamProxy proxy;
    ASSERT_EQ(OpenRead(proxy, path), 1);
    ASSERT_EQ(proxy.GetSize(), static_cast<int64_t>(bytes.size()));
    std::string collected;
    std::vector<uint32_t> counts;
    char chunk[16384];
    // The loop ends on a count of 0 and not on a short read: after the 100-byte read one more call
    // answers 1 with nothing read, so the end of the file is no failure.
    for (;;) {
        uint32_t read = 0;
        ASSERT_EQ(proxy.Read(chunk, sizeof chunk, &read), 1);
        counts.push_back(read);
        if (read == 0) break;
        collected.append(chunk, read);
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{16384, 16384, 100, 0}));
    EXPECT_EQ(collected, bytes);
    EXPECT_EQ(proxy.Close(), 1);
}
