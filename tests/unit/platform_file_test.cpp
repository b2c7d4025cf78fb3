// The platform file layer: dispositions as open flags, whole reads and writes,
// sizes that never expose old disk contents, open-file-description locks and
// path resolution.
#include "platform/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

using namespace platform;
using tk::test::TempDir;

namespace {

// Each test drives the platform file calls against real files in its own TempDir, then checks the
// result, LastError and the bytes left on disk. Handle closes its descriptor when its scope ends,
// so inner blocks decide when a file is closed, which matters for reading content back and for
// dropping locks. The region lock test needs several handles on one file at once, and the path
// test moves the working directory of the whole process until its last line.
class Handle {
 public:
  explicit Handle(FileHandle h) : mH(h) {}
  // A failed open leaves a negative handle, which must not reach CloseFile.
  ~Handle() { if (mH >= 0) CloseFile(mH); }
  FileHandle get() const { return mH; }
  bool valid() const { return mH >= 0; }

 private:
  FileHandle mH;
};

// Any stat failure counts as absent, not just a missing name.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(PlatformFile, DispositionsOnMissingAndExistingFiles) {
  // An error of 0 marks a case where the open succeeds, so it is not compared. For example,
  // kCreateNew creates the missing file, but on the existing one it fails with EEXIST and
  // "content" survives.
  struct Case {
    uint32_t disposition;
    bool opensMissing;     // succeeds on a missing file (and creates it)
    bool opensExisting;    // succeeds on an existing file
    bool emptiesExisting;  // an existing file's content is gone afterwards
    int missingError;
    int existingError;
  } cases[] = {
      {kCreateNew, true, false, false, 0, EEXIST},
      {kCreateAlways, true, true, true, 0, 0},
      {kOpenExisting, false, true, false, ENOENT, 0},
      {kOpenAlways, true, true, false, 0, 0},
      {kTruncateExisting, false, true, true, ENOENT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    // A fresh directory for each case keeps a file created by one disposition from being found by
    // the next.
    TempDir dir;
    const std::string missing = dir.File("missing");
    {
      Handle h(OpenFile(missing.c_str(), kGenericRead | kGenericWrite, kFileShareRead, c.disposition, kFileAttributeNormal));
      EXPECT_EQ(h.valid(), c.opensMissing);
      EXPECT_EQ(Exists(missing), c.opensMissing);
      if (!c.opensMissing) {
        EXPECT_EQ(LastError(), c.missingError);
      }
    }
    const std::string existing = dir.Write("existing", "content");
    {
      Handle h(OpenFile(existing.c_str(), kGenericRead | kGenericWrite, 0, c.disposition, 0));
      EXPECT_EQ(h.valid(), c.opensExisting);
      if (!c.opensExisting) {
        EXPECT_EQ(LastError(), c.existingError);
      }
    }
    // Read only after the block above has closed the handle. An empty string is expected just for
    // kCreateAlways and kTruncateExisting.
    EXPECT_EQ(TempDir::Read(existing), c.emptiesExisting ? "" : "content");
  }
}

TEST(PlatformFile, InvalidRequestsFailWithoutTouchingTheFile) {
  TempDir dir;
  const std::string path = dir.Write("f", "keep");
  // Emptying a file needs write access; unknown dispositions are refused.
  EXPECT_EQ(OpenFile(path.c_str(), kGenericRead, 0, kTruncateExisting, 0), kInvalidFileHandle);
  EXPECT_EQ(LastError(), EINVAL);
  EXPECT_EQ(OpenFile(path.c_str(), kGenericRead, 0, 0, 0), kInvalidFileHandle);
  EXPECT_EQ(OpenFile(path.c_str(), kGenericRead, 0, 6, 0), kInvalidFileHandle);
  EXPECT_EQ(OpenFile(nullptr, kGenericRead, 0, kOpenExisting, 0), kInvalidFileHandle);
  // A directory is no file, whatever the access.
  EXPECT_EQ(OpenFile(dir.Path().c_str(), kGenericRead, 0, kOpenExisting, 0), kInvalidFileHandle);
  EXPECT_EQ(LastError(), EISDIR);
  // kOpenAlways may create a missing file, but a directory already at that path still makes it
  // fail.
  EXPECT_EQ(OpenFile(dir.Path().c_str(), kGenericRead, 0, kOpenAlways, 0), kInvalidFileHandle);
  EXPECT_EQ(TempDir::Read(path), "keep");
}

TEST(PlatformFile, AccessDecidesWhatTheHandleMayDo) {
  TempDir dir;
  const std::string path = dir.Write("f", "abc");
  Handle reader(OpenFile(path.c_str(), kGenericRead, 0, kOpenExisting, 0));
  ASSERT_TRUE(reader.valid());
  // Starts at a nonzero value so that the 0 checked below proves the failed write stored its
  // count.
  size_t done = 99;
  EXPECT_FALSE(WriteFile(reader.get(), "x", 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(LastError(), EBADF);

  Handle writer(OpenFile(path.c_str(), kGenericWrite, 0, kOpenExisting, 0));
  ASSERT_TRUE(writer.valid());
  char c;
  EXPECT_FALSE(ReadFile(writer.get(), &c, 1, &done));
  EXPECT_TRUE(WriteFile(writer.get(), "X", 1, &done));
  // Writing starts at offset 0 and replaces bytes in place without shortening the file, so "abc"
  // becomes "Xbc".
  EXPECT_EQ(TempDir::Read(path), "Xbc");
}

TEST(PlatformFile, ReadsStopAtTheEndAndReportWhatArrived) {
  TempDir dir;
  std::string bytes(300000, '\0');
  // 7 is odd, so the pattern passes through all 256 byte values before repeating (index 37 gives
  // 259, stored as 3). Most misplaced pieces of a long read would therefore show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const std::string path = dir.Write("f", bytes);
  Handle h(OpenFile(path.c_str(), kGenericRead, 0, kOpenExisting, kFileFlagSequentialScan));
  ASSERT_TRUE(h.valid());
  // Larger than the file on purpose: asking for 400000 bytes must succeed and report 300000.
  std::string buffer(400000, '\0');
  size_t done = 0;
  ASSERT_TRUE(ReadFile(h.get(), buffer.data(), buffer.size(), &done));
  EXPECT_EQ(done, bytes.size());
  EXPECT_EQ(buffer.substr(0, done), bytes);
  // At the end of the file a read is still a success, with a count of 0, so callers must look at
  // the count to detect the end.
  ASSERT_TRUE(ReadFile(h.get(), buffer.data(), 10, &done));
  EXPECT_EQ(done, 0u);
}

TEST(PlatformFile, SeekSizeAndGrowth) {
  TempDir dir;
  const std::string path = dir.Write("f", "0123456789");
  Handle h(OpenFile(path.c_str(), kGenericRead | kGenericWrite, 0, kOpenExisting, kFileFlagRandomAccess));
  ASSERT_TRUE(h.valid());
  int64_t pos = -1;
  // Three back from the end of ten bytes is 7; the relative seek of 2 then gives 9.
  ASSERT_TRUE(SeekFile(h.get(), -3, kSeekEnd, &pos));
  EXPECT_EQ(pos, 7);
  ASSERT_TRUE(SeekFile(h.get(), 2, kSeekCurrent, &pos));
  EXPECT_EQ(pos, 9);
  // A target before the start fails and leaves both pos and the file pointer at 9, which the later
  // query confirms.
  EXPECT_FALSE(SeekFile(h.get(), -1, kSeekBegin, &pos));
  EXPECT_EQ(pos, 9);
  // Linux lseek takes 3 as SEEK_DATA, so an origin passed through unchecked could succeed here.
  EXPECT_FALSE(SeekFile(h.get(), 0, 3, nullptr));

  // Growth is zero bytes; the pointer stays where it was.
  ASSERT_TRUE(SetFileSize(h.get(), 5000));
  EXPECT_EQ(GetFileSize(h.get()), 5000);
  ASSERT_TRUE(SeekFile(h.get(), 0, kSeekCurrent, &pos));
  EXPECT_EQ(pos, 9);
  // A file system may lack space reservation, but the size must reach 8192 in either case.
  ASSERT_TRUE(ReserveFileSpace(h.get(), 8192) || LastError() == EOPNOTSUPP);
  EXPECT_EQ(GetFileSize(h.get()), 8192);
  const std::string content = TempDir::Read(path);
  EXPECT_EQ(content.substr(0, 10), "0123456789");
  EXPECT_EQ(content.find_first_not_of('\0', 10), std::string::npos);

  ASSERT_TRUE(SetFileSize(h.get(), 4));
  EXPECT_EQ(TempDir::Read(path), "0123");
  EXPECT_FALSE(SetFileSize(h.get(), -1));
  EXPECT_TRUE(FlushFile(h.get()));
}

TEST(PlatformFile, TwoOpensSeeEachOthersRegionLocks) {
  TempDir dir;
  const std::string path = dir.Write("f", std::string(100, 'x'));
  Handle a(OpenFile(path.c_str(), kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite, kOpenExisting, 0));
  Handle b(OpenFile(path.c_str(), kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite, kOpenExisting, 0));
  ASSERT_TRUE(a.valid() && b.valid());

  // Arguments are offset, length, exclusive, then a flag that is false where a conflict must
  // return at once. Handle a now holds bytes 10 to 19.
  ASSERT_TRUE(LockFileRange(a.get(), 10, 10, true, false));
  EXPECT_FALSE(LockFileRange(b.get(), 15, 1, true, false));
  EXPECT_EQ(LastError(), EAGAIN);
  // Bytes 0 to 10 touch the held range only at byte 10, and even a shared request is refused
  // there.
  EXPECT_FALSE(LockFileRange(b.get(), 0, 11, false, false));
  EXPECT_TRUE(LockFileRange(b.get(), 20, 5, true, false));  // adjacent, not overlapping
  // Byte 24 is the last of the range 20 to 24 that b holds, so conflicts work in both directions.
  EXPECT_FALSE(LockFileRange(a.get(), 24, 1, true, false));

  ASSERT_TRUE(UnlockFileRange(a.get(), 10, 10));
  EXPECT_TRUE(LockFileRange(b.get(), 15, 1, true, false));

  // Shared locks admit each other and keep exclusive ones out.
  EXPECT_TRUE(LockFileRange(a.get(), 50, 1, false, false));
  EXPECT_TRUE(LockFileRange(b.get(), 50, 1, false, false));
  // b cannot turn its own shared lock into an exclusive one while a still shares byte 50.
  EXPECT_FALSE(LockFileRange(b.get(), 50, 1, true, false));

  // Closing a handle releases its locks.
  {
    Handle c(OpenFile(path.c_str(), kGenericRead | kGenericWrite, 0, kOpenExisting, 0));
    ASSERT_TRUE(LockFileRange(c.get(), 90, 5, true, true));
    EXPECT_FALSE(LockFileRange(a.get(), 92, 1, true, false));
  }
  EXPECT_TRUE(LockFileRange(a.get(), 92, 1, true, false));
}

TEST(PlatformFile, FullPathsAndDirectories) {
  TempDir dir;
  std::string saved;
  ASSERT_TRUE(GetCurrentDirectory(saved));
  ASSERT_TRUE(SetCurrentDirectory(dir.Path().c_str()));
  std::string cwd;
  // Asked back from the system because the reported directory can differ from dir.Path(), for
  // instance through symbolic links.
  ASSERT_TRUE(GetCurrentDirectory(cwd));
  // Repeated slashes and "." parts are dropped and a trailing slash stays. ".." is kept, since
  // removing "a/.." as text would name another place if a were a symbolic link.
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"//a///b/./c/", "/a/b/c/"},
      {"/a/../b", "/a/../b"},
      {"/", "/"},
      {"/.", "/"},
      {"name.txt", cwd + "/name.txt"},
      {"./sub/./x", cwd + "/sub/x"},
      {"../up", cwd + "/../up"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(GetFullPath(c.in, out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out = "unchanged";
  EXPECT_FALSE(GetFullPath("", out));
  EXPECT_EQ(out, "unchanged");

  // A path far longer than 260 characters stays whole.
  std::string longName(1000, 'n');
  // No such file exists, so the path is resolved without needing its target.
  ASSERT_TRUE(GetFullPath(("/" + longName).c_str(), out));
  EXPECT_EQ(out.size(), 1001u);

  const std::string file = dir.Write("real", "x");
  {
    // Opened by a relative name, yet the handle must report the absolute path.
    Handle h(OpenFile("real", kGenericRead, 0, kOpenExisting, 0));
    ASSERT_TRUE(h.valid());
    ASSERT_TRUE(GetOpenFilePath(h.get(), out));
    EXPECT_EQ(out, cwd + "/real");
  }
  EXPECT_FALSE(GetOpenFilePath(kInvalidFileHandle, out));
  EXPECT_FALSE(SetCurrentDirectory((cwd + "/missing").c_str()));
  EXPECT_TRUE(DeleteFile(file.c_str()));
  EXPECT_FALSE(DeleteFile(file.c_str()));
  EXPECT_EQ(LastError(), ENOENT);
  // Later tests in the same process share the working directory, so it is put back.
  ASSERT_TRUE(SetCurrentDirectory(saved.c_str()));
}

TEST(PlatformFile, LastErrorKeeperRestoresErrno) {
  SetLastError(ENOENT);
  {
    // Its destructor puts ENOENT back at the end of the block, over the EBADF set meanwhile.
    LastErrorKeeper keep;
    SetLastError(EBADF);
  }
  EXPECT_EQ(LastError(), ENOENT);
}
