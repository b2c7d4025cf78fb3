// The platform's file services: the thin POSIX layer under the driver's file
// stream (core/XStream.h). Callers pass the file-opening vocabulary of the
// design (desired access, share mode, creation disposition, flags); here it
// becomes open(2) flags. Paths are UTF-8. Every call that fails leaves its
// reason in errno, which is the "last system error" of this layer
// (LastError / SetLastError); nothing here reports or allocates errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

// Desired access bits.
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kGenericAll = 0x10000000u;
inline constexpr uint32_t kFileReadData = 0x0001u;
inline constexpr uint32_t kFileWriteData = 0x0002u;
inline constexpr uint32_t kFileAppendData = 0x0004u;

// Share modes: accepted and ignored (POSIX opens do not exclude each other).
inline constexpr uint32_t kFileShareRead = 0x1u;
inline constexpr uint32_t kFileShareWrite = 0x2u;
inline constexpr uint32_t kFileShareDelete = 0x4u;

// Creation dispositions.
inline constexpr uint32_t kCreateNew = 1;         // fails when the file exists
inline constexpr uint32_t kCreateAlways = 2;      // created or emptied
inline constexpr uint32_t kOpenExisting = 3;      // fails when the file is missing
inline constexpr uint32_t kOpenAlways = 4;        // opened, or created when missing
inline constexpr uint32_t kTruncateExisting = 5;  // emptied; needs write access

// Flags and attributes: the access hints become posix_fadvise advice, write
// through becomes O_DSYNC; every other bit is ignored.
inline constexpr uint32_t kFileAttributeNormal = 0x00000080u;
inline constexpr uint32_t kFileFlagSequentialScan = 0x08000000u;
inline constexpr uint32_t kFileFlagRandomAccess = 0x10000000u;
inline constexpr uint32_t kFileFlagWriteThrough = 0x80000000u;

// Seek origins.
inline constexpr int kSeekBegin = 0;
inline constexpr int kSeekCurrent = 1;
inline constexpr int kSeekEnd = 2;

// The last system error of the calling thread (errno).
int LastError();
void SetLastError(int code);

// Opens a file; kInvalidFileHandle with errno set on failure. A disposition
// outside 1..5 fails with EINVAL; so does kTruncateExisting without write
// access; a directory fails with EISDIR. New files get mode 0666 less the
// umask. The handle is close-on-exec.
FileHandle OpenFile(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                    uint32_t disposition, uint32_t flagsAndAttributes);

// Releases the handle. Whatever the answer, the handle is gone afterwards (on
// Linux close(2) frees the descriptor even when it reports an error, so the
// handle must never be closed twice); false means the kernel reported a
// failure (for example a deferred write error).
bool CloseFile(FileHandle handle);

// Reads up to count bytes at the file pointer, retrying interruptions and
// short reads until count bytes arrived or the end of the file; *done gets the
// bytes read, also on failure.
bool ReadFile(FileHandle handle, void* buffer, size_t count, size_t* done);

// Writes count bytes at the file pointer, retrying interruptions and partial
// writes; *done gets the bytes written, also on failure.
bool WriteFile(FileHandle handle, const void* data, size_t count, size_t* done);

// Moves the file pointer; *newPosition (may be null) gets the new position.
bool SeekFile(FileHandle handle, int64_t distance, int origin, int64_t* newPosition);

// The file's size, -1 with errno on failure.
int64_t GetFileSize(FileHandle handle);

// Sets the file's size: cut, or grown with zero bytes (never with old disk
// contents). The file pointer does not move.
bool SetFileSize(FileHandle handle, int64_t size);

// Reserves disk blocks for the first size bytes without changing any data;
// false (errno EOPNOTSUPP and the like) where the file system cannot.
bool ReserveFileSpace(FileHandle handle, int64_t size);

// Commits the file's data and metadata to the device.
bool FlushFile(FileHandle handle);

// Byte-range locks on the open file description (F_OFD_*), so that two opens
// of one file in one process see each other's locks. An exclusive lock needs a
// handle opened for writing, a shared lock one opened for reading. With wait
// false a conflicting lock fails at once (EAGAIN); with wait true the call
// blocks until the lock is granted. A length of 0 reaches to the end of any
// size the file may have.
bool LockFileRange(FileHandle handle, uint64_t offset, uint64_t length, bool exclusive, bool wait);
bool UnlockFileRange(FileHandle handle, uint64_t offset, uint64_t length);

bool DeleteFile(const char* path);

// The absolute form of a path: a relative path is joined to the current
// directory; repeated separators and "." components are removed. ".." stays,
// since its meaning depends on the symbolic links along the way.
bool GetFullPath(const char* path, std::string& out);

bool GetCurrentDirectory(std::string& out);
bool SetCurrentDirectory(const char* path);

// The path under which the kernel knows an open file (symbolic links resolved).
bool GetOpenFilePath(FileHandle handle, std::string& out);

// Restores errno on scope exit, for clean-up that must not hide the failure
// being reported.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : mSaved(LastError()) {}
  ~LastErrorKeeper() { SetLastError(mSaved); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  int mSaved;
};

}  // namespace platform
