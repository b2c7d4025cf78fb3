// IXStream, the driver's file stream, and the free file utilities beside it
// (path splitting, full paths, the current directory, deleting a file with a
// reported error). The stream owns one file handle of the platform layer
// (platform/File.h) with a tracked 64-bit position, and reports every failure
// into an error object of its own (CXError, host/XError.h) that the caller
// reads with GetError and copies into its error context. Memo values read from
// and written to disk go through it by way of CStreamProxy (core/StreamProxy.h).
//
// Paths arrive as UTF-16 and reach the system as UTF-8; a path that is not
// well-formed UTF-16 is refused rather than opened under a substituted name.
// Paths are kept whole whatever their length.
//
// Operations answer 1 for success and 0 for failure unless stated otherwise.
// Every operation that reports first resets the stream's error (LockWholeFile
// does not); the raw locks, GetRealPath, Preallocate and CopyTo report nothing
// of their own and leave the report to the operation that failed inside them.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "core/RefCounted.h"
#include "core/TString.h"
#include "platform/File.h"

class CXError;

// Message identifiers of the stream's failure reports; each takes the
// stream's display name as its first insert.
inline constexpr uint32_t kMsgStreamFlushFailed = 28001;
inline constexpr uint32_t kMsgStreamOpenAlwaysFailed = 28002;
inline constexpr uint32_t kMsgStreamReadFailed = 28003;
inline constexpr uint32_t kMsgStreamTruncateFailed = 28004;
inline constexpr uint32_t kMsgStreamSeekFailed = 28005;
inline constexpr uint32_t kMsgStreamWriteFailed = 28008;
inline constexpr uint32_t kMsgFileDeleteFailed = 28123;
inline constexpr uint32_t kMsgStreamOpenExistingFailed = 28139;
inline constexpr uint32_t kMsgStreamCreateFailed = 28140;
inline constexpr uint32_t kMsgStreamLockFailed = 28145;    // inserts: name, offset, length
inline constexpr uint32_t kMsgStreamUnlockFailed = 28146;  // inserts: name, offset, length

// Flag bit of ReadLineWide / ReadLineNarrow: only CR LF ends a line.
inline constexpr uint32_t kReadLineCrLfOnly = 0x1;

// Size of the copy buffer of CopyTo and of the read-ahead block of
// ReadTextUntil, in bytes.
inline constexpr uint32_t kStreamCopyBlock = 65536;

class IXStream : public CRefCounted {
public:
    IXStream();
    ~IXStream();
    IXStream(const IXStream&) = delete;
    IXStream& operator=(const IXStream&) = delete;

    // Slot 0; slot 1 is CRefCounted::Release.
    void DeletingDestructor(uint32_t flags) override;

    // Opens the file (on a stream that is still open, the old file is closed
    // first). The disposition is one of platform::kCreateNew ...
    // kTruncateExisting; share mode and most flags are accepted and ignored by
    // the platform. *created (may be null) is 1 when the call made the file.
    // With kOpenAlways an existing file leaves the last system error EEXIST.
    virtual int Open(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition,
                     uint32_t flagsAndAttributes, int* created);
    // Releases the handle; the stream is closed afterwards whatever the
    // answer, which is 0 when the system reported a failure on closing.
    virtual int Close();
    // Close, then Open of the stored path.
    virtual int Reopen(uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition, uint32_t flagsAndAttributes);

    // Writes at the file pointer; *written (may be null) gets the bytes
    // written, also on failure. A count of 0 succeeds at once.
    virtual int Write(const void* data, uint32_t count, uint32_t* written);
    virtual int WriteAt(int64_t offset, const void* data, uint32_t count, uint32_t* written);
    // Reads at the file pointer. Without `read` (null) the read is exact: it
    // fails unless the whole count arrived. With it, fewer bytes at the end of
    // the file are a success.
    virtual int Read(void* buffer, uint32_t count, uint32_t* read);
    virtual int ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* read);
    // Origins: platform::kSeekBegin, kSeekCurrent, kSeekEnd.
    virtual int Seek(int64_t distance, int origin);
    // The file size, -1 on failure; the position does not move.
    virtual int64_t GetSize();
    // Seeks to the end and answers the new position, -1 on failure.
    virtual int64_t SeekToEnd();
    virtual int Flush();
    // Sets the end of the file at the offset from the start (origin 0) or
    // from the end (origin 1); any other origin answers 0 without a report.
    virtual int Truncate(int64_t offset, int origin);
    // Grows the file by n zero bytes; n <= 0 does nothing and answers 1.
    virtual int Extend(int64_t n);

    // Formatted text (core/WideFormat.h conventions), at most 1024 units of
    // the formatted result, written without a terminator.
    virtual int PrintWide(const char16_t* format, ...);
    virtual int PrintNarrow(const char* format, ...);
    virtual int PrintWideV(const char16_t* format, va_list args);
    virtual int PrintNarrowV(const char* format, va_list args);

    // Reads one line into a buffer of `size` units (at most size - 1 and a
    // NUL). A line end is CR, LF or CR LF, whichever comes first (with
    // kReadLineCrLfOnly only CR LF). A line longer than the buffer sets
    // *truncated and the next call goes on with the rest. The file position
    // is always right behind what the call consumed. Answers 0 at the end of
    // the file when nothing was read, and on a failed read.
    virtual int ReadLineWide(char16_t* out, uint32_t size, int* truncated, uint32_t flags);
    virtual int ReadLineNarrow(char* out, uint32_t size, int* truncated, uint32_t flags);

    // Copies count bytes from the position into the target at its position;
    // a negative count copies to the end of the file. Reaching the end of the
    // file early is a success.
    virtual int CopyTo(IXStream* target, int64_t count);

    // Exclusive byte-range locks that fail at once on a conflict; the Raw
    // forms do not report.
    virtual int LockRegion(uint64_t offset, uint64_t length);
    virtual int UnlockRegion(uint64_t offset, uint64_t length);
    virtual int LockRegionRaw(uint64_t offset, uint64_t length);
    virtual int UnlockRegionRaw(uint64_t offset, uint64_t length);

    // The full path of the last open (empty before the first).
    virtual const char16_t* GetPath();
    virtual int64_t GetPosition();
    virtual int IsOpen();
    // The stream's error object, without a new reference.
    virtual CXError* GetError();
    virtual CXError* GetErrorAgain();
    // The name used in messages: a copy of the text, or the path for null.
    // Answers 0 (and uses the path) when the copy cannot be allocated.
    virtual int SetDisplayName(const char16_t* name);
    virtual uint32_t GetAccess();
    // The path under which the system knows the open file, into a buffer of
    // `size` units; 0 when it does not fit (it is never cut).
    virtual int GetRealPath(char16_t* buffer, uint32_t size);
    // Locks (or unlocks) the start of the file, waiting until the lock is
    // granted: exclusive covers 2 bytes, shared 1 byte. Unlocking answers 1.
    virtual int LockWholeFile(int lock, int exclusive);
    // Reads text up to the separator (or a line end for null or "") from a
    // read-ahead of UTF-16 text. The piece goes into the buffer of `size`
    // units while it fits with its terminator; a longer piece goes into
    // *outString (the buffer's content first). Answers the text read (the
    // buffer or the string's text), or null at the end of the file, on a
    // failed read, and for a piece longer than the buffer without outString.
    virtual const char16_t* ReadTextUntil(char16_t* out, uint32_t size, CTString* outString,
                                          const char16_t* separator);
    // Gives the file exactly `size` bytes: old data below the size is kept,
    // growth is zero bytes, and disk blocks are reserved where the file
    // system can. A size of 0 or less answers 0 and changes nothing.
    virtual int Preallocate(int64_t size);
    // Writes count bytes from the offset into a new file (an existing one is
    // replaced); a failed copy deletes the file.
    virtual int SaveToFile(const char16_t* path, int64_t offset, int64_t count);
    // Appends count bytes of the file, from the offset, at the end of this
    // stream.
    virtual int LoadFromFile(const char16_t* path, int64_t offset, int64_t count);
    virtual const char16_t* GetPathAgain();

    void ReleaseError();

private:
    template <class Unit>
    int ReadLine(Unit* out, uint32_t size, int* truncated, uint32_t flags);
    // Fills the read-ahead behind `keep` units carried over from its end;
    // answers the units now in it, -1 on a failed read.
    int64_t FillLineBuffer(uint32_t keep);
    void ResetError();
    // The failure report: level, module, system error, the handle's debug
    // line. The caller adds its own debug lines, then FinishReport adds the
    // message and the file item.
    void BeginReport(int systemError);
    int FinishReport(uint32_t messageId);
    int FinishReport(uint32_t messageId, uint64_t offset, uint64_t length);
    const char16_t* DisplayName() const;
    void CopyErrorFrom(IXStream& other);

    CXError* mError;
    CTString mPath;
    platform::FileHandle mHandle;
    int64_t mPosition;
    char16_t* mLineBuffer;      // read-ahead of ReadTextUntil: kStreamCopyBlock bytes and a NUL
    char16_t* mLineCursor;      // first unit not yet handed out
    char16_t* mLineEnd;         // behind the last unit read
    uint32_t mAccess;
    char16_t* mDisplayName;     // separate copy, or null: the path is the display name
    bool mLineBufferFilled;     // the first block has been read
};

// Records the outcome of a system call in an error object: without an object,
// or when the call succeeded (the object is then reset), answers 0; after a
// failure the object gets level 3 and the last system error with its text,
// and the answer is 1. Read errno before anything else can change it.
int RecordLastWin32Error(bool succeeded, CXError* error);

// Deletes a file. On failure with an error object: the last system error, the
// message 28123 with the path and the path as the source-file item. The last
// system error of a failure is kept for the caller. Answers 1 on success.
int DeleteFileReported(const char16_t* path, CXError* error);

// The current directory into a buffer of 261 units; answers 1 when it is not
// empty and fits, else 0 with an empty buffer (it is never cut).
inline constexpr uint32_t kCurrentDirectoryBufferUnits = 261;
int GetCurrentDirectoryReported(char16_t* buffer);
// The same for a directory of any length.
int GetCurrentDirectoryReported(CTString& out);

// The full path of a name into a buffer of 260 units; answers its length, or
// 0 with an empty buffer when it does not fit or cannot be made.
inline constexpr uint32_t kFullPathBufferUnits = 260;
uint32_t GetFullPathName260(const char16_t* name, char16_t* buffer);
// The same for a path of any length; answers 1 or 0.
int GetFullPathText(const char16_t* name, CTString& out);

// True when the path starts with two backslashes and holds a further
// backslash after them.
bool IsUncPath(const char16_t* path);

// Splitting a path, of any length, into its parts; every output may be null.
// Separators are "\" and "/". The drive is "X:" or, for a path that starts
// with two separators, the server and share; the directory runs from behind
// the drive to the last separator (included); the name runs to its last '.',
// and the extension is the rest from that '.'.
void SplitPath(const char16_t* path, CTString* drive, CTString* directory, CTString* name, CTString* extension);
void SplitPathDirectoryAndNameExt(const char16_t* path, CTString* driveAndDirectory, CTString* name,
                                  CTString* extension);
void SplitPathDirectoryAndName(const char16_t* path, CTString* driveAndDirectory, CTString* nameAndExtension);
// The steps: the drive's length (its text into *drive), the directory's length
// behind it, and the name and extension of what is left.
size_t SplitPathDrive(const char16_t* path, CTString* drive);
size_t SplitPathDirectory(const char16_t* rest, CTString* directory);
void SplitPathName(const char16_t* rest, CTString* name, CTString* extension);
// The last "\" or "/" of a text, null when there is none.
const char16_t* FindLastPathSeparator(const char16_t* text);

// UTF-16 to UTF-8 for the system, refusing unpaired surrogates; answers
// false (errno EINVAL) for them and for a null text.
bool WideToSystemPath(const char16_t* path, std::string& out);
// UTF-8 from the system to UTF-16; false (errno EILSEQ) for invalid bytes.
bool SystemPathToWide(const std::string& path, CTString& out);
