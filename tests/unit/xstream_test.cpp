// The file stream: byte-exact round trips through the 64 KiB copy buffer,
// open dispositions, exact and short reads, sizes and growth, line and text
// reads, locks between two opens, and the failure reports with their message,
// path and debug lines.
#include "core/XStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "host/XError.h"
#include "tests/support/TempDir.h"

using tk::test::TempDir;

namespace {

// Widens byte by byte, so it suits ASCII only: where char is signed, a byte above 0x7F would
// become a unit such as 0xFFE9.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Keeps the low byte of each unit, which is enough for the ASCII paths and messages compared here.
// A null pointer gives an empty string.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

// Bytes where every value occurs and no 64 KiB block repeats another.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    // 131 is odd, so i * 131 runs through all 256 byte values. It alone would repeat in each 64
    // KiB block; adding i / 65536 shifts the next block by one, so byte 0 is 0 and byte 65536 is
    // 1. A block copied twice or in the wrong order then shows.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 65536) & 0xFF);
    return bytes;
}

// The file must exist, and no output is asked for about whether it was created.
bool OpenRead(IXStream& s, const std::string& path) {
    return s.Open(Wide(path).c_str(), platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting, 0,
                  nullptr) == 1;
}

// Shares both reading and writing, so that a test can open the same file twice. The optional
// output receives whether the open created the file.
bool OpenReadWrite(IXStream& s, const std::string& path, uint32_t disposition = platform::kOpenExisting,
                   int* created = nullptr) {
    return s.Open(Wide(path).c_str(), platform::kGenericRead | platform::kGenericWrite,
                  platform::kFileShareRead | platform::kFileShareWrite, disposition, 0, created) == 1;
}

// Gives -1 when stat fails, which the tests use to see that a file is gone.
int64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string UserMessage(IXStream& s) { return Narrow(s.GetError()->GetUserMessage()); }
std::string DebugInfo(IXStream& s) { return Narrow(s.GetError()->GetDebugInfo()); }

// Tells an absent item apart from an empty one, so a failed comparison shows which it was.
std::string SourceFileItem(IXStream& s) {
    const char16_t* text = s.GetError()->GetItemText(EIT_SRCFILE);
    return text ? Narrow(text) : "<none>";
}

}  // namespace

TEST(XStream, EveryByteValueRoundTripsThroughWriteAndRead) {
    TempDir dir;
    const std::string path = dir.File("bytes");
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);

    IXStream out;
    ASSERT_TRUE(OpenReadWrite(out, path, platform::kCreateAlways));
    // Passes no count output, while the second write asks for one. The file is 3 * 256 = 768
    // bytes, so the second write covers the remaining 512.
    ASSERT_EQ(out.Write(bytes.data(), 256, nullptr), 1);
    uint32_t written = 0;
    ASSERT_EQ(out.Write(bytes.data() + 256, static_cast<uint32_t>(bytes.size() - 256), &written), 1);
    EXPECT_EQ(written, bytes.size() - 256);
    EXPECT_EQ(out.GetPosition(), static_cast<int64_t>(bytes.size()));
    // Closed before the file is read back by its path, so the comparison sees the finished file.
    ASSERT_EQ(out.Close(), 1);
    EXPECT_EQ(TempDir::Read(path), bytes);

    IXStream in;
    ASSERT_TRUE(OpenRead(in, path));
    EXPECT_EQ(in.GetSize(), static_cast<int64_t>(bytes.size()));
    std::string back(bytes.size(), '\0');
    ASSERT_EQ(in.Read(back.data(), static_cast<uint32_t>(back.size()), nullptr), 1);
    EXPECT_EQ(back, bytes);
    // Positioned reads land where asked, whatever the position was.
    unsigned char one = 0;
    for (int64_t at : {int64_t(255), int64_t(0), int64_t(600), int64_t(767)}) {
        ASSERT_EQ(in.ReadAt(at, &one, 1, nullptr), 1);
        // Each byte holds its own offset modulo 256: offset 600 gives 88 and 767 gives 255.
        // Afterwards the position stands right behind the byte read.
        EXPECT_EQ(one, static_cast<unsigned char>(at % 256));
        EXPECT_EQ(in.GetPosition(), at + 1);
    }
}

TEST(XStream, SaveAndLoadRoundTripFilesLargerThanTheCopyBuffer) {
    TempDir dir;
    // 3 * 65536 + 1234 = 197842 bytes: three full buffers and a partly filled one.
    const std::string bytes = Pattern(3 * 65536 + 1234);
    const std::string source = dir.Write("source", bytes);

    IXStream stream;
    ASSERT_TRUE(OpenReadWrite(stream, source));
    // Whole file, then a slice that starts and ends inside copy blocks.
    ASSERT_EQ(stream.SaveToFile(Wide(dir.File("whole")).c_str(), 0, -1), 1);
    EXPECT_EQ(TempDir::Read(dir.File("whole")), bytes);
    // 100000 bytes from offset 70000 take one full buffer and 34464 bytes more, so the last piece
    // has to be cut to the count.
    ASSERT_EQ(stream.SaveToFile(Wide(dir.File("slice")).c_str(), 70000, 100000), 1);
    EXPECT_EQ(TempDir::Read(dir.File("slice")), bytes.substr(70000, 100000));
    // A count beyond the end saves the rest.
    ASSERT_EQ(stream.SaveToFile(Wide(dir.File("tail")).c_str(), 190000, 1 << 30), 1);
    // From 190000 only 7842 bytes are left. Asking for more is no failure.
    EXPECT_EQ(TempDir::Read(dir.File("tail")), bytes.substr(190000));

    // Loading appends at the end of the stream.
    IXStream target;
    const std::string targetPath = dir.Write("target", "head");
    ASSERT_TRUE(OpenReadWrite(target, targetPath));
    ASSERT_EQ(target.LoadFromFile(Wide(source).c_str(), 0, -1), 1);
    // Begins one byte before a 64 KiB edge and takes two bytes more than one buffer, so that an
    // error of one at either end shows.
    ASSERT_EQ(target.LoadFromFile(Wide(source).c_str(), 65535, 65538), 1);
    ASSERT_EQ(target.Close(), 1);
    // The four bytes already there stay in front, and the second load follows the first.
    EXPECT_EQ(TempDir::Read(targetPath), "head" + bytes + bytes.substr(65535, 65538));
}

TEST(XStream, CopyToTakesExactlyTheRestOrTheCount) {
    TempDir dir;
    const std::string bytes = Pattern(150000);
    const std::string source = dir.Write("source", bytes);
    // A count of -1 means up to the end. The cases take exactly one buffer, one byte more than a
    // buffer, more than is left, nothing because the source is at its end, and nothing because the
    // count is 0.
    struct Case {
        int64_t start, count;
        std::string expected;
    } cases[] = {
        {70001, -1, bytes.substr(70001)},
        {0, 65536, bytes.substr(0, 65536)},
        {100, 65537, bytes.substr(100, 65537)},
        {149990, 5000, bytes.substr(149990)},
        {150000, -1, ""},
        {10, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        IXStream in, out;
        ASSERT_TRUE(OpenRead(in, source));
        // Creating anew empties the copy left by the case before.
        ASSERT_TRUE(OpenReadWrite(out, dir.File("copy"), platform::kCreateAlways));
        // CopyTo begins at the current position of the source, so the start is set with a seek.
        ASSERT_EQ(in.Seek(c.start, platform::kSeekBegin), 1);
        ASSERT_EQ(in.CopyTo(&out, c.count), 1);
        // The source moves on by the bytes really copied: from 149990 with a count of 5000 it
        // stops at 150000.
        EXPECT_EQ(in.GetPosition(), c.start + static_cast<int64_t>(c.expected.size()));
        ASSERT_EQ(out.Close(), 1);
        EXPECT_EQ(TempDir::Read(dir.File("copy")), c.expected);
    }
}

TEST(XStream, SavingOverALongerFileTruncatesIt) {
    TempDir dir;
    // Much longer than the 5 bytes saved over it, so without the truncation 99995 old bytes would
    // follow "short".
    const std::string target = dir.Write("target", std::string(100000, 'o'));
    const std::string source = dir.Write("source", "short");
    IXStream stream;
    ASSERT_TRUE(OpenRead(stream, source));
    ASSERT_EQ(stream.SaveToFile(Wide(target).c_str(), 0, -1), 1);
    EXPECT_EQ(TempDir::Read(target), "short");
}

TEST(XStream, FailedSaveDeletesTheFileAndKeepsTheTargetsError) {
    TempDir dir;
    const std::string source = dir.Write("source", "data");
    IXStream stream;
    ASSERT_TRUE(OpenRead(stream, source));
    // The target's directory does not exist: the open of the new file fails
    // and its report, with the target's path, becomes this stream's error.
    const std::string target = dir.File("missing-dir/out");
    EXPECT_EQ(stream.SaveToFile(Wide(target).c_str(), 0, -1), 0);
    EXPECT_EQ(stream.GetError()->GetLevel(), 3);
    EXPECT_EQ(SourceFileItem(stream), target);
    EXPECT_NE(UserMessage(stream).find(target), std::string::npos);

    // Loading a missing file likewise reports the missing file, and this
    // stream keeps its content.
    IXStream target2;
    const std::string kept = dir.Write("kept", "kept");
    ASSERT_TRUE(OpenReadWrite(target2, kept));
    // The source cannot be opened, so nothing may be written to the target, whose four bytes are
    // compared below.
    EXPECT_EQ(target2.LoadFromFile(Wide(dir.File("nothing")).c_str(), 0, -1), 0);
    EXPECT_EQ(SourceFileItem(target2), dir.File("nothing"));
    EXPECT_EQ(TempDir::Read(kept), "kept");
}

TEST(XStream, FailuresInsideCopiesAreReportedByTheStreamThatFailed) {
    TempDir dir;
    const std::string bytes = Pattern(100000);
    const std::string source = dir.Write("source", bytes);

    // A device that is always full: the target's write fails, the source
    // stays clean.
    IXStream in, full;
    ASSERT_TRUE(OpenRead(in, source));
    // On Linux this device can be opened like a file, but writes to it fail with ENOSPC. That
    // makes the write fail without filling a disk.
    ASSERT_TRUE(OpenReadWrite(full, "/dev/full"));
    EXPECT_EQ(in.CopyTo(&full, -1), 0);
    // Level 1 means no error. The read side did its work, so the caller has to look at the target
    // stream for the report.
    EXPECT_EQ(in.GetError()->GetLevel(), 1);
    EXPECT_EQ(full.GetError()->GetMessageIdAt(0), kMsgStreamWriteFailed);
    EXPECT_EQ(full.GetError()->GetSystemErrorCode(), ENOSPC);
    EXPECT_STRNE(Narrow(full.GetError()->GetSystemMessage()).c_str(), "");

    // Saving from a stream that cannot read: the new file is deleted and the
    // stream's own read failure is the error.
    IXStream writeOnly;
    // Opened for writing alone, so the system refuses to read from the handle and gives EBADF.
    ASSERT_TRUE(writeOnly.Open(Wide(source).c_str(), platform::kGenericWrite, 0, platform::kOpenExisting, 0,
                               nullptr));
    const std::string target = dir.File("target");
    EXPECT_EQ(writeOnly.SaveToFile(Wide(target).c_str(), 0, -1), 0);
    // The new file had already been created when the read failed, so it has to be removed again.
    // -1 means it no longer exists.
    EXPECT_EQ(FileSize(target), -1);
    EXPECT_EQ(writeOnly.GetError()->GetMessageIdAt(0), kMsgStreamReadFailed);
    EXPECT_EQ(writeOnly.GetError()->GetSystemErrorCode(), EBADF);
    // The report names the file that could not be read and not the one being saved.
    EXPECT_EQ(SourceFileItem(writeOnly), source);

    // Loading into a stream that cannot write leaves its file as it was.
    IXStream readOnly;
    const std::string kept = dir.Write("kept", "kept");
    ASSERT_TRUE(OpenRead(readOnly, kept));
    EXPECT_EQ(readOnly.LoadFromFile(Wide(source).c_str(), 0, -1), 0);
    // The source can be read, so the report belongs to the stream being loaded into, which was
    // opened for reading only.
    EXPECT_EQ(readOnly.GetError()->GetMessageIdAt(0), kMsgStreamWriteFailed);
    EXPECT_EQ(TempDir::Read(kept), "kept");
}

TEST(XStream, AClosedStreamReportsInsteadOfTouchingAnything) {
    TempDir dir;
    IXStream s;
    EXPECT_EQ(s.IsOpen(), 0);
    EXPECT_EQ(s.Close(), 0);
    EXPECT_EQ(s.Write("x", 1, nullptr), 0);
    EXPECT_EQ(s.GetError()->GetMessageIdAt(0), kMsgStreamWriteFailed);
    // A closed stream shows its handle as -1, printed as 16 hexadecimal digits.
    EXPECT_NE(DebugInfo(s).find("##(IXStream)-Handle=<FFFFFFFFFFFFFFFF>##"), std::string::npos) << DebugInfo(s);
    // Sizes and positions fail with -1, because 0 is a valid answer for them. The calls that give
    // only success or failure return 0.
    EXPECT_EQ(s.GetSize(), -1);
    EXPECT_EQ(s.SeekToEnd(), -1);
    char buffer[8];
    // From here to the real path, the calls get a closed stream and partly null or empty
    // arguments, and each has to return its failure value.
    EXPECT_EQ(s.ReadLineNarrow(buffer, sizeof buffer, nullptr, 0), 0);
    EXPECT_EQ(s.ReadTextUntil(nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(s.LockRegionRaw(0, 1), 0);
    EXPECT_EQ(s.LockRegionRaw(0, 0), 0);
    EXPECT_EQ(s.GetRealPath(nullptr, 0), 0);

    // A directory is no file to open.
    EXPECT_EQ(s.Open(Wide(dir.Path().string()).c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0,
                     nullptr),
              0);
    // POSIX open() for reading alone accepts a directory, so refusing one takes a check beyond
    // that call.
    EXPECT_EQ(s.GetError()->GetSystemErrorCode(), EISDIR);
}

TEST(XStream, MissingFileGivesTheReportWithItsPath) {
    TempDir dir;
    const std::string path = dir.File("missing.bin");
    IXStream s;
    // Cleared first, so that the ENOENT below can only come from this open and its reporting.
    errno = 0;
    EXPECT_EQ(s.Open(Wide(path).c_str(), platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting,
                     0, nullptr),
              0);
    EXPECT_EQ(platform::LastError(), ENOENT);
    EXPECT_FALSE(s.IsOpen());
    // The path is kept although the open failed, because the report and a later look at the stream
    // need it.
    EXPECT_EQ(Narrow(s.GetPath()), path);
    // The pointer is kept across the following opens, so the stream must go on using the same
    // error object.
    CXError* error = s.GetError();
    EXPECT_EQ(error->GetLevel(), 3);
    EXPECT_EQ(error->GetSystemErrorCode(), ENOENT);
    EXPECT_NE(UserMessage(s).find(path), std::string::npos);
    EXPECT_EQ(SourceFileItem(s), path);
    EXPECT_NE(DebugInfo(s).find("##(IXStream)-Handle=<"), std::string::npos);
    EXPECT_EQ(error->GetMessageIdCount(), 1);
    EXPECT_EQ(error->GetMessageIdAt(0), kMsgStreamOpenExistingFailed);

    // The message follows the disposition; the next successful operation
    // clears the report.
    struct Case {
        uint32_t disposition;
        uint32_t message;
    } cases[] = {
        {platform::kCreateAlways, kMsgStreamCreateFailed},
        {platform::kOpenAlways, kMsgStreamOpenAlwaysFailed},
    };
    // Both opens fail in a directory that does not exist. The count of one message shows that each
    // new open first clears the report of the last one; otherwise they would pile up.
    for (const Case& c : cases) {
        const std::string inMissingDir = dir.File("no/such/file");
        EXPECT_EQ(s.Open(Wide(inMissingDir).c_str(), platform::kGenericWrite, 0, c.disposition, 0, nullptr), 0);
        ASSERT_EQ(error->GetMessageIdCount(), 1);
        EXPECT_EQ(error->GetMessageIdAt(0), c.message);
    }
    ASSERT_TRUE(OpenReadWrite(s, path, platform::kCreateNew));
    // The path from the first open is free, so creating it works, and level 1 shows that success
    // cleared the report.
    EXPECT_EQ(error->GetLevel(), 1);
}

TEST(XStream, OpenAlwaysTellsWhetherItCreatedTheFile) {
    TempDir dir;
    const std::string path = dir.File("f");
    IXStream s;
    // Neither 0 nor 1, so a call that leaves the output untouched is noticed.
    int created = -1;
    ASSERT_TRUE(OpenReadWrite(s, path, platform::kOpenAlways, &created));
    EXPECT_EQ(created, 1);
    ASSERT_EQ(s.Write("abc", 3, nullptr), 1);
    ASSERT_EQ(s.Close(), 1);

    created = -1;
    errno = 0;
    ASSERT_TRUE(OpenReadWrite(s, path, platform::kOpenAlways, &created));
    EXPECT_EQ(created, 0);
    // The open succeeded, yet the last error says that the file existed. This follows the Windows
    // rule for "open always", where a success also sets the last error, so callers must not take
    // it for a failure.
    EXPECT_EQ(platform::LastError(), EEXIST);
    EXPECT_EQ(s.GetSize(), 3);  // opened, not emptied
    EXPECT_EQ(s.GetAccess(), platform::kGenericRead | platform::kGenericWrite);
    ASSERT_EQ(s.Close(), 1);
    // Closing also forgets the access that was asked for.
    EXPECT_EQ(s.GetAccess(), 0u);

    // Creating anew always reports the file as made.
    created = -1;
    ASSERT_TRUE(OpenReadWrite(s, path, platform::kCreateAlways, &created));
    EXPECT_EQ(created, 1);
    EXPECT_EQ(s.GetSize(), 0);
    // Reopen uses the stored path.
    ASSERT_EQ(s.Write("xy", 2, nullptr), 1);
    // Called while the stream is still open, with no Close in between. The two bytes written are
    // kept, and the position starts again at 0.
    ASSERT_EQ(s.Reopen(platform::kGenericRead, 0, platform::kOpenExisting, 0), 1);
    EXPECT_EQ(s.GetSize(), 2);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(XStream, ExactReadsFailShortAndCountedReadsDoNot) {
    TempDir dir;
    const std::string path = dir.Write("f", std::string(110, 'z'));
    IXStream s;
    ASSERT_TRUE(OpenRead(s, path));
    char buffer[100];
    ASSERT_EQ(s.Seek(-10, platform::kSeekEnd), 1);
    // Without a count output the read is exact: 100 bytes are asked for, 10 are left, so it fails.
    EXPECT_EQ(s.Read(buffer, 100, nullptr), 0);
    // The failed read still consumed the 10 bytes, so a caller that wants to try again has to seek
    // back.
    EXPECT_EQ(s.GetPosition(), 110);
    EXPECT_EQ(s.GetError()->GetMessageIdAt(0), kMsgStreamReadFailed);
    // Reaching the end of the file is not a system failure, so no system code is given.
    EXPECT_EQ(s.GetError()->GetSystemErrorCode(), 0);
    const std::string debug = DebugInfo(s);
    EXPECT_NE(debug.find("##(IXStream)-bExact=<1>##"), std::string::npos) << debug;
    // The debug line gives the bytes asked for and the bytes obtained. The French wording is
    // matched literally.
    EXPECT_NE(debug.find("##(IXStream)-A lire=<100>, lu=<10>##"), std::string::npos) << debug;
    EXPECT_EQ(SourceFileItem(s), path);

    ASSERT_EQ(s.Seek(100, platform::kSeekBegin), 1);
    uint32_t read = 0;
    // With a count output a short read succeeds, and the caller has to look at the count: 10 here,
    // then 0 at the end of the file, which is also a success.
    EXPECT_EQ(s.Read(buffer, 100, &read), 1);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(s.GetError()->GetLevel(), 1);
    EXPECT_EQ(s.Read(buffer, 100, &read), 1);
    EXPECT_EQ(read, 0u);

    // Writing to a read-only open reports the access.
    EXPECT_EQ(s.Write("x", 1, nullptr), 0);
    EXPECT_EQ(s.GetError()->GetMessageIdAt(0), kMsgStreamWriteFailed);
    // The access appears in hexadecimal; 80000000 is the bit for reading, with no write bit beside
    // it.
    EXPECT_NE(DebugInfo(s).find("##(IXStream)-Access=<80000000>##"), std::string::npos) << DebugInfo(s);
    // A write of nothing succeeds without touching the file.
    uint32_t written = 7;
    // Even a stream opened for reading accepts this. The count starts at 7, so the 0 below must
    // have been written by the call.
    EXPECT_EQ(s.Write("x", 0, &written), 1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(FileSize(path), 110);
}

TEST(XStream, SeekTruncateExtendAndPreallocate) {
    TempDir dir;
    const std::string path = dir.Write("f", "0123456789");
    IXStream s;
    ASSERT_TRUE(OpenReadWrite(s, path));
    EXPECT_EQ(s.SeekToEnd(), 10);
    // 10 - 20 would be before the start of the file. The seek fails and leaves the position at 10.
    EXPECT_EQ(s.Seek(-20, platform::kSeekCurrent), 0);
    EXPECT_EQ(s.GetError()->GetMessageIdAt(0), kMsgStreamSeekFailed);
    EXPECT_EQ(s.GetPosition(), 10);

    // Growth never touches the last byte; n <= 0 does nothing.
    for (int64_t n : {int64_t(0), int64_t(-1), int64_t(-100)}) {
        EXPECT_EQ(s.Extend(n), 1);
        EXPECT_EQ(TempDir::Read(path), "0123456789");
    }
    ASSERT_EQ(s.Extend(3), 1);
    // The length 13 is passed because the text contains zero bytes and would otherwise end at the
    // first of them.
    EXPECT_EQ(TempDir::Read(path), std::string("0123456789\0\0\0", 13));

    // With mode 1 the amount is relative: 13 - 5 leaves 8 bytes. Mode 0 below takes 4 as the new
    // size itself.
    ASSERT_EQ(s.Truncate(-5, 1), 1);
    EXPECT_EQ(TempDir::Read(path), "01234567");
    ASSERT_EQ(s.Truncate(4, 0), 1);
    EXPECT_EQ(TempDir::Read(path), "0123");
    // Mode 2 is refused without a report, so the level stays 1 and the return value is the only
    // sign.
    EXPECT_EQ(s.Truncate(0, 2), 0);
    EXPECT_EQ(s.GetError()->GetLevel(), 1);
    EXPECT_EQ(TempDir::Read(path), "0123");

    // Preallocation keeps the data, grows with zero bytes, and refuses 0.
    EXPECT_EQ(s.Preallocate(0), 0);
    EXPECT_EQ(s.Preallocate(-1), 0);
    // The refused sizes must not have emptied the file.
    EXPECT_EQ(TempDir::Read(path), "0123");
    ASSERT_EQ(s.Preallocate(4096), 1);
    const std::string grown = TempDir::Read(path);
    ASSERT_EQ(grown.size(), 4096u);
    EXPECT_EQ(grown.substr(0, 4), "0123");
    // Searches from index 4, behind the data kept, and must find nothing but zero bytes up to
    // 4096.
    EXPECT_EQ(grown.find_first_not_of('\0', 4), std::string::npos);
    ASSERT_EQ(s.Preallocate(4), 1);  // the exact size asked, the data kept
    EXPECT_EQ(TempDir::Read(path), "0123");
    EXPECT_EQ(s.Flush(), 1);
}

TEST(XStream, PrintWritesFormattedTextCutAt1024Units) {
    TempDir dir;
    const std::string path = dir.File("print");
    IXStream s;
    ASSERT_TRUE(OpenReadWrite(s, path, platform::kCreateAlways));
    ASSERT_EQ(s.PrintNarrow("%s=%d;", "n", 42), 1);
    // The wide form writes UTF-16 units as they lie in memory: U+00E9 becomes the bytes E9 00.
    ASSERT_EQ(s.PrintWide(u"%s", u"\u00e9"), 1);
    const std::string long2000(2000, 'x');
    // 2000 characters are cut to 1024 and the call still returns 1, so a caller learns nothing of
    // the cut from the result.
    ASSERT_EQ(s.PrintNarrow("%s", long2000.c_str()), 1);
    ASSERT_EQ(s.Close(), 1);
    const std::string content = TempDir::Read(path);
    EXPECT_EQ(content.substr(0, 5), "n=42;");
    // The length is given explicitly because the second byte is zero. The "n=42;" before it takes
    // 5 bytes, so the long text starts at 7.
    EXPECT_EQ(content.substr(5, 2), std::string("\xE9\x00", 2));  // one UTF-16 unit, no terminator
    EXPECT_EQ(content.substr(7), std::string(1024, 'x'));
}

TEST(XStream, ReadLineConsumesExactlyOneLine) {
    TempDir dir;
    // Lines are read in chunks, and 79 characters put a CR at the last place of an 80-byte chunk.
    // A LF in the next chunk then belongs to that CR and must be swallowed, or an extra empty line
    // would appear, while any other character must be kept for the next line.
    struct Case {
        const char* name;
        std::string content;
        uint32_t flags;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "ab\r\ncd", 0, {"ab", "cd"}},
        {"mixed ends", "a\nb\r\nc\rd\n\ne", 0, {"a", "b", "c", "d", "", "e"}},
        {"lf before a later cr", "one\ntwo\r\n", 0, {"one", "two"}},
        {"crlf only", "a\rb\r\nc\nd", kReadLineCrLfOnly, {"a\rb", "c\nd"}},
        {"crlf across the chunk edge", std::string(79, 'x') + "\r\nnext", 0, {std::string(79, 'x'), "next"}},
        {"cr at the chunk edge", std::string(79, 'x') + "\ry", 0, {std::string(79, 'x'), "y"}},
        {"crlf only across the edge", std::string(79, 'x') + "\r\nz", kReadLineCrLfOnly, {std::string(79, 'x'), "z"}},
        {"lone cr at the end", "q\r", 0, {"q"}},
        {"full chunk at the end", std::string(80, 'k'), 0, {std::string(80, 'k')}},
        {"two chunks at the end", std::string(160, 'k'), 0, {std::string(160, 'k')}},
        {"long line", std::string(250, 'l') + "\nshort", 0, {std::string(250, 'l'), "short"}},
    };
    // With the CR LF flag a lone CR or LF is ordinary content. Without it, the first end of line
    // of any kind counts. A file that stops exactly at a chunk edge must not give an empty line
    // afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("lines", c.content);
        IXStream s;
        ASSERT_TRUE(OpenRead(s, path));
        // Larger than the longest line of 250, so that no line is cut and truncated has to be 0
        // throughout.
        char line[400];
        int truncated = -1;
        for (const std::string& expected : c.lines) {
            ASSERT_EQ(s.ReadLineNarrow(line, sizeof line, &truncated, c.flags), 1);
            EXPECT_EQ(std::string(line), expected);
            EXPECT_EQ(truncated, 0);
        }
        EXPECT_EQ(s.ReadLineNarrow(line, sizeof line, &truncated, c.flags), 0);
        // The stream reads ahead in chunks but must put back what it did not use. At the end the
        // position equals the size of the file.
        EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(c.content.size()));
    }
}

TEST(XStream, ReadLineCutsLongLinesAndGoesOnBehindTheCut) {
    TempDir dir;
    std::string line200;
    // The letters go round every 26 characters, so a line continued at the wrong place does not
    // compare equal.
    for (int i = 0; i < 200; ++i) line200 += static_cast<char>('a' + i % 26);
    const std::string path = dir.Write("f", line200 + "\r\nend");
    IXStream s;
    ASSERT_TRUE(OpenRead(s, path));
    char buffer[100];
    int truncated = 0;
    ASSERT_EQ(s.ReadLineNarrow(buffer, sizeof buffer, &truncated, 0), 1);
    EXPECT_EQ(truncated, 1);
    // A buffer of 100 holds 99 characters and the terminator.
    EXPECT_EQ(std::string(buffer), line200.substr(0, 99));
    // The rest of the line stays unread, so the next call goes on at character 99, and the one
    // after it at 198.
    EXPECT_EQ(s.GetPosition(), 99);
    ASSERT_EQ(s.ReadLineNarrow(buffer, sizeof buffer, &truncated, 0), 1);
    EXPECT_EQ(truncated, 1);
    EXPECT_EQ(std::string(buffer), line200.substr(99, 99));
    ASSERT_EQ(s.ReadLineNarrow(buffer, sizeof buffer, &truncated, 0), 1);
    EXPECT_EQ(truncated, 0);
    // Only the two characters 198 and 199 are left. They fit, the CR LF is consumed with them, and
    // the line counts as complete.
    EXPECT_EQ(std::string(buffer), line200.substr(198));
    ASSERT_EQ(s.ReadLineNarrow(buffer, sizeof buffer, &truncated, 0), 1);
    EXPECT_EQ(std::string(buffer), "end");

    // The wide form reads UTF-16 lines the same way.
    std::u16string wide = u"\u00e9t\u00e9\r\n" + std::u16string(120, u'w') + u"\nx";
    // Writes the units as raw memory, with no byte order mark in front.
    const std::string widePath =
        dir.Write("wide", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
    IXStream w;
    ASSERT_TRUE(OpenRead(w, widePath));
    char16_t out[50];
    // The size is given in units, not in bytes, so 49 characters and the terminator fit.
    ASSERT_EQ(w.ReadLineWide(out, 50, &truncated, 0), 1);
    EXPECT_EQ(std::u16string(out), u"\u00e9t\u00e9");
    ASSERT_EQ(w.ReadLineWide(out, 50, &truncated, 0), 1);
    EXPECT_EQ(truncated, 1);
    EXPECT_EQ(std::u16string(out), std::u16string(49, u'w'));
    // Positions count bytes: the first line has 3 characters and CR LF, 5 units, then come 49
    // units of the cut line, so 54 * 2 = 108.
    EXPECT_EQ(w.GetPosition(), (5 + 49) * 2);
}

TEST(XStream, ReadTextUntilAcrossBlocksAndIntoTheString) {
    TempDir dir;
    // Pieces that straddle the 32768-unit read-ahead blocks: a CR LF and then
    // the separator are cut in two by a block edge (the second block starts
    // at the CR kept back from the first, the third two units before its
    // edge).
    const size_t block = 32768;
    // The CR is unit 32767, the last of the first block, and its LF is unit 32768. The second
    // block begins at that CR and ends with unit 65534, which is the '<' of the separator, so "|>"
    // falls outside it.
    std::u16string text = std::u16string(block - 1, u'a') + u"\r\n" + u"short\n" + std::u16string(block - 9, u'b') +
                          u"<|>" + u"tail";
    const std::string path =
        dir.Write("text", std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    IXStream s;
    ASSERT_TRUE(OpenRead(s, path));
    char16_t buffer[16];
    CTString big;
    // A null separator means ends of line. The piece is too long for 16 units, so it goes to the
    // string and the result points there; the caller has to use the returned pointer and not
    // assume the buffer.
    const char16_t* piece = s.ReadTextUntil(buffer, 16, &big, nullptr);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece, big.GetText());
    EXPECT_EQ(std::u16string(piece), std::u16string(block - 1, u'a'));
    piece = s.ReadTextUntil(buffer, 16, &big, nullptr);
    ASSERT_NE(piece, nullptr);
    // A short piece goes to the buffer although a string is offered.
    EXPECT_EQ(piece, buffer);
    EXPECT_EQ(std::u16string(piece), u"short");
    piece = s.ReadTextUntil(buffer, 16, &big, u"<|>");
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(std::u16string(piece), std::u16string(block - 9, u'b'));
    piece = s.ReadTextUntil(buffer, 16, &big, u"<|>");
    ASSERT_NE(piece, nullptr);
    // The last piece needs no separator behind it, the end of the file closes it. Only the next
    // call returns null.
    EXPECT_EQ(std::u16string(piece), u"tail");
    EXPECT_EQ(s.ReadTextUntil(buffer, 16, &big, nullptr), nullptr);
}

TEST(XStream, ReadTextUntilLeavesRoomForTheTerminator) {
    TempDir dir;
    const std::u16string text = u"1234\n12345\n";
    const std::string path =
        dir.Write("t", std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    IXStream s;
    ASSERT_TRUE(OpenRead(s, path));
    // One unit more than the size passed to the calls. The last '#' must still be there
    // afterwards, which shows that no terminator was written past the fifth.
    char16_t buffer[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    CTString big;
    // Four characters and the terminator fill the five units exactly.
    const char16_t* piece = s.ReadTextUntil(buffer, 5, &big, nullptr);
    ASSERT_EQ(piece, buffer);
    EXPECT_EQ(std::u16string(piece), u"1234");
    // Five units do not fit in five with the terminator: the string takes them.
    piece = s.ReadTextUntil(buffer, 5, &big, nullptr);
    ASSERT_EQ(piece, big.GetText());
    EXPECT_EQ(std::u16string(piece), u"12345");
    EXPECT_EQ(buffer[5], u'#');
    // The file ends with a line end, and this must not give an empty piece behind it.
    EXPECT_EQ(s.ReadTextUntil(buffer, 5, &big, nullptr), nullptr);

    // Without a string, a piece too long for the buffer is refused.
    IXStream t;
    ASSERT_TRUE(OpenRead(t, path));
    EXPECT_NE(t.ReadTextUntil(buffer, 5, nullptr, nullptr), nullptr);
    // "12345" needs six units. The result is null, just as at the end of the file, so without a
    // string the caller cannot tell the two apart by the result alone.
    EXPECT_EQ(t.ReadTextUntil(buffer, 5, nullptr, nullptr), nullptr);
}

TEST(XStream, TwoOpensSeeEachOthersRegionLocks) {
    TempDir dir;
    const std::string path = dir.Write("locked", std::string(64, 'x'));
    // Both streams live in one process. Ordinary POSIX record locks belong to the process and
    // would not conflict here, so the locks have to be held per open.
    IXStream a, b;
    ASSERT_TRUE(OpenReadWrite(a, path));
    ASSERT_TRUE(OpenReadWrite(b, path));

    // Covers bytes 8 to 15.
    ASSERT_EQ(a.LockRegion(8, 8), 1);
    // Bytes 15 to 18 share only byte 15 with a's region, and the next request, 0 to 8, shares only
    // byte 8. Each is an overlap by a single byte, at either end.
    EXPECT_EQ(b.LockRegionRaw(15, 4), 0);
    EXPECT_EQ(b.LockRegion(0, 9), 0);
    EXPECT_EQ(b.GetError()->GetMessageIdAt(0), kMsgStreamLockFailed);
    // The inserts are the name, the offset and the length.
    std::string message = UserMessage(b);
    const size_t at = message.find(path);
    ASSERT_NE(at, std::string::npos) << message;
    // The path is cut out first, because a temporary name may itself contain a 0 or a 9 and would
    // satisfy the two searches.
    message.erase(at, path.size());
    EXPECT_NE(message.find('0'), std::string::npos) << message;
    EXPECT_NE(message.find('9'), std::string::npos) << message;
    EXPECT_EQ(SourceFileItem(b), path);
    EXPECT_EQ(b.LockRegion(16, 8), 1);  // next to a's region

    // Released with the same offset and length as it was locked, after which b can have the
    // region.
    ASSERT_EQ(a.UnlockRegion(8, 8), 1);
    EXPECT_EQ(b.LockRegionRaw(8, 8), 1);
    EXPECT_EQ(b.UnlockRegionRaw(8, 8), 1);

    // The whole-file lock covers the first bytes: exclusive two, shared one.
    ASSERT_EQ(a.LockWholeFile(1, 1), 1);
    // The exclusive lock covers bytes 0 and 1, so byte 1 is refused to b.
    EXPECT_EQ(b.LockRegionRaw(1, 1), 0);
    // A first argument of 0 releases the lock again; byte 1 is then free for b.
    EXPECT_EQ(a.LockWholeFile(0, 1), 1);
    EXPECT_EQ(b.LockRegionRaw(1, 1), 1);
    EXPECT_EQ(b.UnlockRegionRaw(1, 1), 1);
    // The second argument 0 asks for the shared form, which covers byte 0 only.
    ASSERT_EQ(a.LockWholeFile(1, 0), 1);
    ASSERT_EQ(b.LockWholeFile(1, 0), 1);  // shared locks admit each other
    // The region lock is exclusive, so a's shared lock on byte 0 stands in its way, while byte 1
    // in the next line is covered by neither whole-file lock.
    EXPECT_EQ(b.LockRegionRaw(0, 1), 0);
    EXPECT_EQ(b.LockRegionRaw(1, 1), 1);

    // Closing lets the locks go.
    ASSERT_EQ(a.Close(), 1);
    // With a's lock gone, only b's own shared lock covers byte 0, and that does not hinder b
    // itself.
    EXPECT_EQ(b.LockRegionRaw(0, 1), 1);
}

TEST(XStream, PathsAreResolvedKeptWholeAndRefusedWhenMalformed) {
    TempDir dir;
    // The current directory belongs to the whole process, so it is remembered here and set back at
    // the end for the tests that follow.
    CTString saved;
    ASSERT_EQ(GetCurrentDirectoryReported(saved), 1);
    ASSERT_TRUE(platform::SetCurrentDirectory(dir.Path().c_str()));

    IXStream s;
    ASSERT_EQ(s.Open(u"./rel.txt", platform::kGenericWrite, 0, platform::kCreateAlways, 0, nullptr), 1);
    // Asked from the system and not taken from dir, because the temporary path may lead through a
    // symbolic link and then reads differently.
    std::string cwd;
    ASSERT_TRUE(platform::GetCurrentDirectory(cwd));
    EXPECT_EQ(Narrow(s.GetPath()), cwd + "/rel.txt");
    char16_t real[300];
    ASSERT_EQ(s.GetRealPath(real, 300), 1);
    EXPECT_EQ(Narrow(real), cwd + "/rel.txt");
    // Five units cannot hold the path. The call fails and does not hand out a cut one.
    EXPECT_EQ(s.GetRealPath(real, 5), 0);
    ASSERT_EQ(s.Close(), 1);

    // A path far beyond 260 characters opens and stays whole.
    std::string deep = cwd;
    // mkdir makes one level at a time, so each has to exist before the next. Eight names of 60
    // characters with their slashes add 488 characters, well past 260.
    for (int i = 0; i < 8; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    const std::string longPath = deep + "/file.dat";
    ASSERT_EQ(s.Open(Wide(longPath).c_str(), platform::kGenericWrite, 0, platform::kCreateAlways, 0, nullptr), 1);
    EXPECT_EQ(Narrow(s.GetPath()), longPath);
    ASSERT_EQ(s.Write("deep", 4, nullptr), 1);
    ASSERT_EQ(s.Close(), 1);
    EXPECT_EQ(TempDir::Read(longPath), "deep");
    char16_t full[kFullPathBufferUnits];
    // This function does have the 260 limit: it returns 0 and leaves an empty text, not a
    // shortened path.
    EXPECT_EQ(GetFullPathName260(Wide(longPath).c_str(), full), 0u);
    EXPECT_EQ(full[0], 0);
    // The result is the length without the terminator: the directory, a slash and "x", hence two
    // more than cwd.
    EXPECT_EQ(GetFullPathName260(u"x", full), cwd.size() + 2);

    // Non-ASCII names reach the system as UTF-8.
    ASSERT_EQ(s.Open(u"caf\u00e9-\U0001F600", platform::kGenericWrite, 0, platform::kCreateAlways, 0, nullptr), 1);
    ASSERT_EQ(s.Close(), 1);
    // U+00E9 becomes the bytes C3 A9, and the surrogate pair of U+1F600 becomes the four bytes F0
    // 9F 98 80. The file is empty, so a size of 0 proves that it exists.
    EXPECT_GE(FileSize(cwd + "/caf\xC3\xA9-\xF0\x9F\x98\x80"), 0);

    // Half a surrogate pair is no name: nothing is created in its place.
    const char16_t broken[] = {u'b', 0xD800, u'x', 0};
    // The high surrogate 0xD800 is followed by 'x' and not by its other half, so there is no UTF-8
    // form. The open must fail and not substitute a character.
    EXPECT_EQ(s.Open(broken, platform::kGenericWrite, 0, platform::kCreateAlways, 0, nullptr), 0);
    EXPECT_EQ(s.GetError()->GetLevel(), 3);
    EXPECT_EQ(s.GetError()->GetMessageIdAt(0), kMsgStreamCreateFailed);
    size_t entries = 0;
    // Looks at the top level only and counts regular files, so the nested directories and the file
    // at their end do not add to the sum.
    for (auto& entry : std::filesystem::directory_iterator(dir.Path())) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 2u);  // rel.txt and the UTF-8 name

    // Also needed before dir goes out of scope, so that the process does not stand in a directory
    // that is being removed.
    ASSERT_TRUE(platform::SetCurrentDirectory(Narrow(saved.GetText()).c_str()));
}

TEST(XStream, DisplayNameNamesTheFileInReports) {
    TempDir dir;
    IXStream s;
    const std::string path = dir.Write("f", "x");
    ASSERT_TRUE(OpenRead(s, path));
    ASSERT_EQ(s.SetDisplayName(u"memo of CUSTOMER"), 1);
    // The stream was opened for reading, so this write fails on purpose, simply to obtain a
    // report.
    EXPECT_EQ(s.Write("x", 1, nullptr), 0);
    EXPECT_NE(UserMessage(s).find("memo of CUSTOMER"), std::string::npos);
    EXPECT_EQ(SourceFileItem(s), "memo of CUSTOMER");
    // Null takes the display name away, and reports go back to naming the path.
    ASSERT_EQ(s.SetDisplayName(nullptr), 1);
    EXPECT_EQ(s.Write("x", 1, nullptr), 0);
    EXPECT_EQ(SourceFileItem(s), path);
}

TEST(FileUtilities, DeleteFileReported) {
    TempDir dir;
    const std::string path = dir.Write("gone", "x");
    // The error object is optional; without one the return value alone tells the outcome.
    EXPECT_EQ(DeleteFileReported(Wide(path).c_str(), nullptr), 1);
    EXPECT_EQ(FileSize(path), -1);

    CXError* error = new CXError();
    // A heap error lives by its references, so the test takes one and ends the object with
    // Release. The record below is handled the same way.
    error->AddRef();
    errno = 0;
    // The file is already gone, so the second delete fails with ENOENT.
    EXPECT_EQ(DeleteFileReported(Wide(path).c_str(), error), 0);
    EXPECT_EQ(platform::LastError(), ENOENT);
    EXPECT_EQ(error->GetLevel(), 3);
    EXPECT_EQ(error->GetSystemErrorCode(), ENOENT);
    EXPECT_EQ(error->GetMessageIdAt(0), kMsgFileDeleteFailed);
    EXPECT_NE(Narrow(error->GetUserMessage()).find(path), std::string::npos);
    ASSERT_NE(error->GetItemText(EIT_SRCFILE), nullptr);
    EXPECT_EQ(Narrow(error->GetItemText(EIT_SRCFILE)), path);
    EXPECT_EQ(DeleteFileReported(Wide(path).c_str(), nullptr), 0);
    error->Release();

    CXError* record = new CXError();
    record->AddRef();
    EXPECT_EQ(RecordLastWin32Error(true, nullptr), 0);
    // Sets the system error by hand, so that the code expected in the record is known.
    errno = EACCES;
    EXPECT_EQ(RecordLastWin32Error(false, nullptr), 0);
    // Returns 1 only when a failure was really recorded. Success gives 0, and so does a failure
    // without an object to write to.
    EXPECT_EQ(RecordLastWin32Error(false, record), 1);
    EXPECT_EQ(record->GetLevel(), 3);
    EXPECT_EQ(record->GetSystemErrorCode(), EACCES);
    // Reporting success clears the object: its earlier level 3 becomes 1.
    EXPECT_EQ(RecordLastWin32Error(true, record), 0);
    EXPECT_EQ(record->GetLevel(), 1);
    record->Release();
}

TEST(FileUtilities, SplitPath) {
    // The four parts joined in order give the path back. The extension starts at the last dot of
    // the name, so "file.tar.gz" splits into "file.tar" and ".gz", and ".hidden" is all extension,
    // while the dot in "dir.d/name" belongs to the directory. A server with its share stands for
    // the drive; a server alone is split like an ordinary name.
    struct Case {
        const char16_t* path;
        const char16_t* drive;
        const char16_t* directory;
        const char16_t* name;
        const char16_t* extension;
    } cases[] = {
        {u"C:\\dir\\sub\\file.tar.gz", u"C:", u"\\dir\\sub\\", u"file.tar", u".gz"},
        {u"\\\\server\\share\\dir\\f.txt", u"\\\\server\\share", u"\\dir\\", u"f", u".txt"},
        {u"\\\\server\\share", u"\\\\server\\share", u"", u"", u""},
        {u"\\\\server", u"", u"\\\\", u"server", u""},
        {u"//srv/share/x.y", u"//srv/share", u"/", u"x", u".y"},
        {u"/usr/lib/libmariadb.so.3", u"", u"/usr/lib/", u"libmariadb.so", u".3"},
        {u"libmariadb.so", u"", u"", u"libmariadb", u".so"},
        {u"dir.d/name", u"", u"dir.d/", u"name", u""},
        {u".hidden", u"", u"", u"", u".hidden"},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        CTString drive, directory, name, extension;
        SplitPath(c.path, &drive, &directory, &name, &extension);
        EXPECT_EQ(std::u16string(drive.GetText()), c.drive);
        EXPECT_EQ(std::u16string(directory.GetText()), c.directory);
        EXPECT_EQ(std::u16string(name.GetText()), c.name);
        EXPECT_EQ(std::u16string(extension.GetText()), c.extension);

        // The two-part forms must agree with the four parts: drive and directory together, then
        // the name with its extension or without it.
        CTString both, nameExt;
        SplitPathDirectoryAndName(c.path, &both, &nameExt);
        EXPECT_EQ(std::u16string(both.GetText()), std::u16string(c.drive) + c.directory);
        EXPECT_EQ(std::u16string(nameExt.GetText()), std::u16string(c.name) + c.extension);
        // An output may be null when the caller does not need that part. name still holds its
        // earlier value, but for each path the expected one is the same.
        SplitPathDirectoryAndNameExt(c.path, &both, &name, nullptr);
        EXPECT_EQ(std::u16string(both.GetText()), std::u16string(c.drive) + c.directory);
        EXPECT_EQ(std::u16string(name.GetText()), c.name);
    }
    // Length is no limit.
    const std::u16string longPath = u"/" + std::u16string(400, u'd') + u"/file.ext";
    CTString directory, extension;
    SplitPath(longPath.c_str(), nullptr, &directory, nullptr, &extension);
    // The leading slash, 400 letters and the slash behind them make 402. The drive and the name
    // are not asked for here.
    EXPECT_EQ(directory.GetLength(), 402);
    EXPECT_EQ(std::u16string(extension.GetText()), u".ext");

    // Both a server and a share are needed, behind two leading separators. A null path is simply
    // no such path.
    EXPECT_TRUE(IsUncPath(u"\\\\server\\share"));
    EXPECT_FALSE(IsUncPath(u"\\\\server"));
    EXPECT_FALSE(IsUncPath(u"\\server\\share"));
    EXPECT_FALSE(IsUncPath(u"/tmp/x"));
    EXPECT_FALSE(IsUncPath(nullptr));
}
