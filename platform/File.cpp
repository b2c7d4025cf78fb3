// POSIX bodies of the platform's file services (platform/File.h).
#include "platform/File.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// read(2) and write(2) move at most this much at once on Linux.
constexpr size_t kMaxTransfer = 0x7ffff000;

// Maps the access bits and the disposition to open(2) flags; -1 means a combination that OpenFile
// reports as EINVAL, a value no valid set of flags has. Access without a write bit, even no access
// at all, opens read-only. For example, kGenericRead | kGenericWrite with kCreateAlways gives
// O_CLOEXEC | O_RDWR | O_CREAT | O_TRUNC.
int OpenFlagsFor(uint32_t access, uint32_t disposition, uint32_t flags) {
  const bool read = (access & (kGenericRead | kGenericAll | kFileReadData)) != 0;
  const bool write = (access & (kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData)) != 0;
  int result = O_CLOEXEC;
  if (write)
    result |= read ? O_RDWR : O_WRONLY;
  else
    result |= O_RDONLY;
  switch (disposition) {
    case kCreateNew: result |= O_CREAT | O_EXCL; break;
    case kCreateAlways: result |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: result |= O_CREAT; break;
    case kTruncateExisting:
      if (!write) return -1;
      result |= O_TRUNC;
      break;
    default: return -1;
  }
  if (flags & kFileFlagWriteThrough) result |= O_DSYNC;
  return result;
}

// Carries out both locking and unlocking; type is F_RDLCK, F_WRLCK or F_UNLCK.
bool SetLock(FileHandle handle, short type, uint64_t offset, uint64_t length, bool wait) {
  // off_t is signed, so a larger value would turn negative in the casts below, and a negative
  // l_len means the bytes before l_start.
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return false;
  }
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required by the OFD commands
  const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
  for (;;) {
    if (fcntl(handle, command, &lock) == 0) return true;
    // A signal can interrupt the waiting command before the lock is granted, so it is issued
    // again; a conflict or any other error goes to the caller in errno.
    if (errno != EINTR) return false;
  }
}

}  // namespace

// Successful calls need not clear errno, so the value means something only right after a failure.
int LastError() { return errno; }
void SetLastError(int code) { errno = code; }

FileHandle OpenFile(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                    uint32_t disposition, uint32_t flagsAndAttributes) {
  (void)shareMode;
  if (path == nullptr) {
    errno = EINVAL;
    return kInvalidFileHandle;
  }
  const int flags = OpenFlagsFor(desiredAccess, disposition, flagsAndAttributes);
  if (flags < 0) {
    errno = EINVAL;
    return kInvalidFileHandle;
  }
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFileHandle;
  // A directory opens for reading here but is no file to read or write.
  struct stat info {};
  // A failing fstat does not fail the open; the descriptor is then returned unchecked.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    // Set after close, which may itself change errno.
    errno = EISDIR;
    return kInvalidFileHandle;
  }
  // The advice is only a hint, so its result is ignored and errno is kept. When both hints are
  // given, random access wins.
  if (flagsAndAttributes & (kFileFlagSequentialScan | kFileFlagRandomAccess)) {
    const int saved = errno;
    posix_fadvise(fd, 0, 0,
                  (flagsAndAttributes & kFileFlagRandomAccess) ? POSIX_FADV_RANDOM
                                                               : POSIX_FADV_SEQUENTIAL);
    errno = saved;
  }
  return fd;
}

bool CloseFile(FileHandle handle) {
  if (handle < 0) {
    errno = EBADF;
    return false;
  }
  // No retry on EINTR: the descriptor is already released.
  return close(handle) == 0;
}

bool ReadFile(FileHandle handle, void* buffer, size_t count, size_t* done) {
  size_t total = 0;
  bool ok = true;
  auto* out = static_cast<unsigned char*>(buffer);
  while (total < count) {
    // A count of 0x80000000 asks for 0x7ffff000 bytes first and, if they all arrive, for the
    // remaining 0x1000 in the next round.
    const size_t ask = count - total < kMaxTransfer ? count - total : kMaxTransfer;
    const ssize_t got = read(handle, out + total, ask);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // End of file is still a success: the caller learns of a short read only by comparing *done
    // with count.
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  if (done) *done = total;
  return ok;
}

bool WriteFile(FileHandle handle, const void* data, size_t count, size_t* done) {
  size_t total = 0;
  bool ok = true;
  const auto* in = static_cast<const unsigned char*>(data);
  while (total < count) {
    const size_t ask = count - total < kMaxTransfer ? count - total : kMaxTransfer;
    // A partial write moves total forward, so the next round continues at the first unwritten
    // byte.
    const ssize_t put = write(handle, in + total, ask);
    if (put < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (put == 0) {  // no progress and no reason: report the device as full
      errno = ENOSPC;
      ok = false;
      break;
    }
    total += static_cast<size_t>(put);
  }
  if (done) *done = total;
  return ok;
}

bool SeekFile(FileHandle handle, int64_t distance, int origin, int64_t* newPosition) {
  int whence;
  switch (origin) {
    case kSeekBegin: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: errno = EINVAL; return false;
  }
  const off_t result = lseek(handle, static_cast<off_t>(distance), whence);
  // On failure *newPosition keeps its old value.
  if (result < 0) return false;
  if (newPosition) *newPosition = static_cast<int64_t>(result);
  return true;
}

int64_t GetFileSize(FileHandle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool SetFileSize(FileHandle handle, int64_t size) {
  if (size < 0) {
    errno = EINVAL;
    return false;
  }
  for (;;) {
    if (ftruncate(handle, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// A file shorter than size grows to size; a longer one keeps its length.
bool ReserveFileSpace(FileHandle handle, int64_t size) {
  if (size <= 0) {
    errno = EINVAL;
    return false;
  }
  // posix_fallocate answers the error instead of setting errno.
  const int rc = posix_fallocate(handle, 0, static_cast<off_t>(size));
  if (rc != 0) {
    errno = rc;
    return false;
  }
  return true;
}

bool FlushFile(FileHandle handle) { return fsync(handle) == 0; }

bool LockFileRange(FileHandle handle, uint64_t offset, uint64_t length, bool exclusive, bool wait) {
  return SetLock(handle, exclusive ? F_WRLCK : F_RDLCK, offset, length, wait);
}

bool UnlockFileRange(FileHandle handle, uint64_t offset, uint64_t length) {
  // Releasing a range never conflicts with another lock, so there is nothing to wait for.
  return SetLock(handle, F_UNLCK, offset, length, false);
}

bool DeleteFile(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  // Removes the name only; handles still open on the file keep working until they are closed.
  return unlink(path) == 0;
}

bool GetCurrentDirectory(std::string& out) {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      out.swap(buffer);
      return true;
    }
    // ERANGE means the buffer is too small, the one failure that doubling it can cure. out changes
    // only on success.
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool SetCurrentDirectory(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  return chdir(path) == 0;
}

// Works on the text alone, so the path need not exist. With the current directory /home, "a//./b/"
// is joined to "/home/a//./b/" and becomes "/home/a/b/".
bool GetFullPath(const char* path, std::string& out) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return false;
  }
  std::string joined;
  if (*path != '/') {
    if (!GetCurrentDirectory(joined)) return false;
    joined += '/';
  }
  joined += path;

  // Drop empty and "." components; keep a trailing separator as given.
  std::string result;
  result.reserve(joined.size());
  size_t i = 0;
  while (i < joined.size()) {
    if (joined[i] == '/') {
      ++i;
      continue;
    }
    size_t end = joined.find('/', i);
    if (end == std::string::npos) end = joined.size();
    // The length test lets ".." and names such as ".x" through; only a lone dot is dropped.
    if (!(end - i == 1 && joined[i] == '.')) {
      result += '/';
      result.append(joined, i, end - i);
    }
    i = end;
  }
  // Nothing is left of "/" or "/.", which both mean the root. The else keeps the root from getting
  // a second separator.
  if (result.empty()) result = "/";
  else if (joined.back() == '/') result += '/';
  out.swap(result);
  return true;
}

bool GetOpenFilePath(FileHandle handle, std::string& out) {
  if (handle < 0) {
    errno = EBADF;
    return false;
  }
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink cuts a long target silently and adds no NUL, so a completely filled buffer may hold
    // a cut path. With 256 bytes, an answer of 255 is accepted, while 256 leads to another try
    // with 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      out.swap(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
