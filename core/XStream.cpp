// The file stream IXStream and the file utilities (core/XStream.h) over the
// platform's file layer (platform/File.h).
#include "core/XStream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/WideFormat.h"
#include "host/XError.h"
#include "platform/CodePage.h"

namespace {

// Formatted output of the Print operations is cut at this many units.
constexpr size_t kPrintLimit = 1024;
// Line reads take the file in chunks of this many units and seek back the
// read-ahead, so that the stream can be shared with positioned reads.
constexpr uint32_t kLineChunkUnits = 80;
constexpr uint32_t kLineBufferUnits = kStreamCopyBlock / sizeof(char16_t);

constexpr char16_t kCr = 13;
constexpr char16_t kLf = 10;

// Lets a unique_ptr own a block from malloc, which must go back through free and not delete.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// Both slashes separate, so the split functions take either style, even mixed in one path.
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

// ---------------------------------------------------------------------------
// Path texts

bool WideToSystemPath(const char16_t* path, std::string& out) {
    // A null path is an error, but an empty one succeeds and gives an empty result. On failure
    // errno holds the reason and out keeps its old value.
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    const size_t length = WideLength(path);
    if (length == 0) {
        out.clear();
        return true;
    }
    // The buffer size, three times the length, is passed to the conversion as an int, so longer
    // paths are refused before the product can overflow it.
    if (length > static_cast<size_t>(INT32_MAX / 3)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Three bytes per unit is the most UTF-8 needs (a surrogate pair takes
    // two units for four bytes).
    std::string buffer(length * 3, '\0');
    // The strict flag makes a lone surrogate fail; a substituted character would silently name a
    // different file.
    const int written = platform::WideToMultiByte(platform::CP_UTF8, platform::WC_ERR_INVALID_CHARS, path,
                                                  static_cast<int>(length), buffer.data(),
                                                  static_cast<int>(buffer.size()), nullptr, nullptr);
    if (written <= 0) {
        errno = EINVAL;
        return false;
    }
    buffer.resize(static_cast<size_t>(written));
    // A NUL inside would cut the path at the system's edge.
    if (buffer.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    out.swap(buffer);
    return true;
}

// Converts in two passes, the first with no buffer to measure and the second to write. Both are
// strict, so bytes that are not valid UTF-8 fail with EILSEQ.
bool SystemPathToWide(const std::string& path, CTString& out) {
    if (path.empty()) {
        out.Assign(nullptr);
        return true;
    }
    if (path.size() > static_cast<size_t>(INT32_MAX)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int units = platform::MultiByteToWide(platform::CP_UTF8, platform::MB_ERR_INVALID_CHARS, path.data(),
                                                static_cast<int>(path.size()), nullptr, 0);
    if (units <= 0) {
        errno = EILSEQ;
        return false;
    }
    // Built in a local and moved at the end, so a failed conversion leaves out as it was.
    CTString result;
    result.Reserve(static_cast<size_t>(units));
    const int written = platform::MultiByteToWide(platform::CP_UTF8, platform::MB_ERR_INVALID_CHARS, path.data(),
                                                  static_cast<int>(path.size()), result.GetBuffer(), units);
    if (written != units) {
        errno = EILSEQ;
        return false;
    }
    // A conversion given an explicit source length writes no NUL, so it is added here.
    result.GetBuffer()[units] = 0;
    out = std::move(result);
    return true;
}

// A null name fails inside WideToSystemPath. When the answer is 0, out is unchanged; Open relies
// on that call order to put the name as given into mPath afterwards.
int GetFullPathText(const char16_t* name, CTString& out) {
    std::string narrow, full;
    if (!WideToSystemPath(name, narrow) || !platform::GetFullPath(narrow.c_str(), full)) return 0;
    return SystemPathToWide(full, out) ? 1 : 0;
}

// Answers the length of the full path, or 0 with an empty buffer on failure. A path too long for
// the buffer is refused, never cut.
uint32_t GetFullPathName260(const char16_t* name, char16_t* buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = 0;
    CTString full;
    if (!GetFullPathText(name, full)) return 0;
    const int64_t length = full.GetLength();
    // A length equal to the buffer size is already too long, since the NUL needs a unit as well.
    if (length >= static_cast<int64_t>(kFullPathBufferUnits)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    CopyWideBounded(buffer, kFullPathBufferUnits, full.GetText());
    return static_cast<uint32_t>(length);
}

int GetCurrentDirectoryReported(CTString& out) {
    std::string narrow;
    if (!platform::GetCurrentDirectory(narrow)) return 0;
    // An empty directory text counts as failure, although its conversion succeeds.
    return SystemPathToWide(narrow, out) && !out.IsEmpty() ? 1 : 0;
}

// The buffer form answers 1 for success, not the length, and leaves an empty text behind on every
// failure.
int GetCurrentDirectoryReported(char16_t* buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = 0;
    CTString directory;
    if (!GetCurrentDirectoryReported(directory)) return 0;
    const int64_t length = directory.GetLength();
    if (length >= static_cast<int64_t>(kCurrentDirectoryBufferUnits)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    CopyWideBounded(buffer, kCurrentDirectoryBufferUnits, directory.GetText());
    return 1;
}

// Takes backslashes only, unlike SplitPathDrive, and wants one more behind the server name:
// "\\srv\share" passes, "\\srv" does not.
bool IsUncPath(const char16_t* path) {
    if (path == nullptr || path[0] != u'\\' || path[1] != u'\\') return false;
    return WideFindChar(path + 2, u'\\') != nullptr;
}

// Answers a pointer into text itself, or null when there is no separator or no text.
const char16_t* FindLastPathSeparator(const char16_t* text) {
    const char16_t* last = nullptr;
    if (text)
        for (const char16_t* p = text; *p; ++p)
            if (IsSeparator(*p)) last = p;
    return last;
}

// Answers how many units the drive part takes, so the caller can step over it; drive may be null.
// "C:\a" gives 2, "\\srv\share\dir" gives 11 (up to the separator behind the share), and "\\srv"
// gives 0. The unit before the colon is not checked to be a letter.
size_t SplitPathDrive(const char16_t* path, CTString* drive) {
    size_t length = 0;
    if (path && path[0] && path[1] == u':') {
        length = 2;
    } else if (path && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // Server and share: up to the separator behind the share name. A
        // server without a share is no drive.
        const char16_t* p = path + 2;
        while (*p && !IsSeparator(*p)) ++p;
        if (*p) {
            ++p;
            while (*p && !IsSeparator(*p)) ++p;
            length = static_cast<size_t>(p - path);
        }
    }
    if (drive) drive->AssignChars(path, length);
    return length;
}

// Expects the text behind the drive part. The last separator belongs to the directory:
// "\dir\file.txt" gives 5, leaving "file.txt". Without a separator the directory is empty.
size_t SplitPathDirectory(const char16_t* rest, CTString* directory) {
    const char16_t* last = FindLastPathSeparator(rest);
    const size_t length = last ? static_cast<size_t>(last - rest) + 1 : 0;
    if (directory) directory->AssignChars(rest, length);
    return length;
}

// Splits at the last dot, which stays with the extension: "a.tar.gz" gives "a.tar" and ".gz",
// ".profile" gives an empty name. The directory must be stepped over first, or a dot in a
// directory name could be taken for the extension's.
void SplitPathName(const char16_t* rest, CTString* name, CTString* extension) {
    const size_t length = WideLength(rest);
    size_t dot = length;
    for (size_t i = length; i > 0; --i)
        if (rest[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    if (name) name->AssignChars(rest, dot);
    if (extension) extension->AssignChars(rest + dot, length - dot);
}

// Each step consumes its part and hands on the rest, so the four pieces joined together give the
// path again: "C:", "\dir\", "file" and ".txt". An output the caller does not want may be null.
void SplitPath(const char16_t* path, CTString* drive, CTString* directory, CTString* name, CTString* extension) {
    if (path == nullptr) path = gEmptyWideText;
    const char16_t* rest = path + SplitPathDrive(path, drive);
    rest += SplitPathDirectory(rest, directory);
    SplitPathName(rest, name, extension);
}

void SplitPathDirectoryAndNameExt(const char16_t* path, CTString* driveAndDirectory, CTString* name,
                                  CTString* extension) {
    if (path == nullptr) path = gEmptyWideText;
    // The two lengths are added up without storing the parts, so drive and directory come out as
    // one text: "C:\dir\file.txt" gives 2 + 5 = 7 units.
    size_t length = SplitPathDrive(path, nullptr);
    length += SplitPathDirectory(path + length, nullptr);
    if (driveAndDirectory) driveAndDirectory->AssignChars(path, length);
    SplitPathName(path + length, name, extension);
}

void SplitPathDirectoryAndName(const char16_t* path, CTString* driveAndDirectory, CTString* nameAndExtension) {
    if (path == nullptr) path = gEmptyWideText;
    size_t length = SplitPathDrive(path, nullptr);
    length += SplitPathDirectory(path + length, nullptr);
    if (driveAndDirectory) driveAndDirectory->AssignChars(path, length);
    if (nameAndExtension) nameAndExtension->Assign(path + length);
}

// ---------------------------------------------------------------------------
// Reported file utilities

int RecordLastWin32Error(bool succeeded, CXError* error) {
    // Taken before anything else, because the calls on the error object may change the last error;
    // it is set again below for the caller. The answer is 1 only when a failure was recorded, so a
    // null error object gives 0 even after a failure.
    const int code = platform::LastError();
    if (error == nullptr) return 0;
    error->SetLevel(1);
    if (succeeded) return 0;
    error->SetLevel(3);
    error->SetSystemError(code);
    platform::SetLastError(code);
    return 1;
}

int DeleteFileReported(const char16_t* path, CXError* error) {
    std::string narrow;
    const bool deleted = WideToSystemPath(path, narrow) && platform::DeleteFile(narrow.c_str());
    // Without an error object the failure shows only in the result, which is how SaveToFile
    // removes a file without disturbing the report it already holds.
    if (!deleted && error) {
        platform::LastErrorKeeper keep;
        // Must come first here, since it reads the last error that the failed deletion left; the
        // message calls follow it.
        RecordLastWin32Error(false, error);
        error->BindModule(&gstModuleDef, true);
        error->AppendMessage(&gstModuleDef, kMsgFileDeleteFailed, path ? path : gEmptyWideText);
        error->SetItem(EIT_SRCFILE, path ? path : gEmptyWideText);
    }
    return deleted ? 1 : 0;
}

// ---------------------------------------------------------------------------
// IXStream: life cycle

IXStream::IXStream()
    : mError(nullptr),
      mHandle(platform::kInvalidFileHandle),
      mPosition(0),
      mLineBuffer(nullptr),
      mLineCursor(nullptr),
      mLineEnd(nullptr),
      mAccess(0),
      mDisplayName(nullptr),
      mLineBufferFilled(false) {
    // The stream holds one reference for its whole life and gives it back in ReleaseError.
    mError = new CXError();
    mError->AddRef();
}

IXStream::~IXStream() {
    // Close runs before the line buffer is freed, because it resets the line cursors to that
    // buffer.
    if (mHandle != platform::kInvalidFileHandle) Close();
    std::free(mLineBuffer);
    std::free(mDisplayName);
    ReleaseError();
}

void IXStream::DeletingDestructor(uint32_t flags) { DestroyRefCounted(this, flags); }

void IXStream::ReleaseError() {
    // Clearing the pointer makes a second call harmless; the reporting methods test it for null.
    if (mError) mError->Release();
    mError = nullptr;
}

// Level 1 stands for "no error" and BeginReport sets 3 for a failure. CopyErrorFrom relies on this
// to tell whether there is anything to copy.
void IXStream::ResetError() {
    if (mError) mError->SetLevel(1);
}

// The name that reports show: a display name set by the caller wins over the path.
const char16_t* IXStream::DisplayName() const { return mDisplayName ? mDisplayName : mPath.GetText(); }

// First half of a report: level, module, system error and a debug line with the handle. Callers
// fetch the system error before calling, as the calls made here could replace it; FinishReport
// then adds the message and the file name.
void IXStream::BeginReport(int systemError) {
    if (!mError) return;
    mError->SetLevel(3);
    mError->BindModule(&gstModuleDef, true);
    mError->SetSystemError(systemError);
    mError->DebugPrintf(u"##(IXStream)-Handle=<%p>##", reinterpret_cast<void*>(static_cast<intptr_t>(mHandle)));
}

// Always answers 0, so a failing method can end with "return FinishReport(...)". A message id of 0
// leaves the message out but still records the file.
int IXStream::FinishReport(uint32_t messageId) {
    if (!mError) return 0;
    if (messageId != 0) mError->PrependMessage(&gstModuleDef, messageId, DisplayName());
    mError->SetItem(EIT_SRCFILE, DisplayName());
    return 0;
}

int IXStream::FinishReport(uint32_t messageId, uint64_t offset, uint64_t length) {
    if (!mError) return 0;
    mError->PrependMessage(&gstModuleDef, messageId, DisplayName(), offset, length);
    mError->SetItem(EIT_SRCFILE, DisplayName());
    return 0;
}

void IXStream::CopyErrorFrom(IXStream& other) {
    // A stream without an error must not overwrite this one's: in a copy between two streams the
    // failure may lie on either side, and the caller does not know which.
    if (mError && other.mError && other.mError->GetLevel() != 1) mError->CopyFrom(*other.mError);
}

// ---------------------------------------------------------------------------
// IXStream: open and close

int IXStream::Open(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition,
                   uint32_t flagsAndAttributes, int* created) {
    ResetError();
    if (created) *created = 0;
    // A stream can be opened again without closing it first; the old file's position, display name
    // and read-ahead go with it.
    if (mHandle != platform::kInvalidFileHandle) Close();

    int error = 0;
    std::string narrow;
    // Compares pointers, not texts. Reopen passes mPath's own text, which needs no second
    // resolution and must not be the source while mPath is being rewritten.
    if (path != mPath.GetText()) {
        // Keep the name as given when it cannot be resolved, so that the
        // report still names it.
        if (!GetFullPathText(path, mPath)) {
            error = platform::LastError();
            mPath.Assign(path);
        }
    }
    mAccess = desiredAccess;
    // Skipped after a failed resolution, so the first error is the one reported.
    if (error == 0 && !WideToSystemPath(mPath.GetText(), narrow)) error = platform::LastError();

    platform::FileHandle handle = platform::kInvalidFileHandle;
    bool madeIt = false;
    if (error == 0) {
        if (disposition == platform::kOpenAlways) {
            // Two tries, so that the caller learns whether the file was made.
            handle = platform::OpenFile(narrow.c_str(), desiredAccess, shareMode, platform::kOpenExisting,
                                        flagsAndAttributes);
            if (handle != platform::kInvalidFileHandle) {
                // Set although the call succeeds, so the last error also tells that an existing
                // file was opened.
                platform::SetLastError(EEXIST);
            } else {
                handle = platform::OpenFile(narrow.c_str(), desiredAccess, shareMode, platform::kOpenAlways,
                                            flagsAndAttributes);
                madeIt = handle != platform::kInvalidFileHandle;
            }
        } else {
            // The other dispositions take a single try; for them only kCreateAlways sets the
            // created flag further down.
            handle = platform::OpenFile(narrow.c_str(), desiredAccess, shareMode, disposition, flagsAndAttributes);
        }
        if (handle == platform::kInvalidFileHandle) error = platform::LastError();
    }

    if (handle != platform::kInvalidFileHandle) {
        const platform::LastErrorKeeper keep;
        mHandle = handle;
        // mPosition mirrors the file offset from here on; WriteAt and ReadAt compare against it to
        // save a seek.
        mPosition = 0;
        // Counts as created even when it replaced an existing file.
        if (disposition == platform::kCreateAlways) madeIt = true;
        if (created) *created = madeIt ? 1 : 0;
        return 1;
    }

    // The stream stays closed with no access, but mPath keeps the name, so the report and a later
    // Reopen can use it.
    mAccess = 0;
    // Stays 0 for a disposition without a message of its own; FinishReport then records only the
    // file.
    uint32_t message = 0;
    switch (disposition) {
        case platform::kCreateAlways: message = kMsgStreamCreateFailed; break;
        case platform::kOpenExisting: message = kMsgStreamOpenExistingFailed; break;
        case platform::kOpenAlways: message = kMsgStreamOpenAlwaysFailed; break;
        default: break;
    }
    BeginReport(error);
    FinishReport(message);
    // Building the report may have changed the last error, so the original code is put back for
    // the caller.
    platform::SetLastError(error);
    return 0;
}

// Answers 0 when nothing was open or the system reported a failure. The handle is given up in both
// cases, so a failed close is not tried again. mPath survives for Reopen, and the line buffer's
// memory stays for the next file.
int IXStream::Close() {
    if (mHandle == platform::kInvalidFileHandle) return 0;
    const bool closed = platform::CloseFile(mHandle);
    mHandle = platform::kInvalidFileHandle;
    mPosition = 0;
    mAccess = 0;
    std::free(mDisplayName);
    mDisplayName = nullptr;
    // The read-ahead belongs to the file just closed.
    mLineCursor = mLineEnd = mLineBuffer;
    mLineBufferFilled = false;
    return closed ? 1 : 0;
}

// Opens the same path with new parameters. Since Close has already run, a failure here leaves the
// stream closed, and a display name is lost.
int IXStream::Reopen(uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition, uint32_t flagsAndAttributes) {
    Close();
    return Open(mPath.GetText(), desiredAccess, shareMode, disposition, flagsAndAttributes, nullptr);
}

// ---------------------------------------------------------------------------
// IXStream: reading, writing, positioning

int IXStream::Write(const void* data, uint32_t count, uint32_t* written) {
    ResetError();
    // Writing nothing succeeds without touching the handle, even on a closed stream.
    if (count == 0) {
        if (written) *written = 0;
        return 1;
    }
    size_t done = 0;
    const bool ok = platform::WriteFile(mHandle, data, count, &done);
    // Read straight after the write, before any other call can replace it.
    const int error = platform::LastError();
    // Counted even after a failure, so mPosition stays right when only part of the data went out.
    mPosition += static_cast<int64_t>(done);
    if (written) *written = static_cast<uint32_t>(done);
    if (ok) return 1;
    BeginReport(error);
    if (mError) mError->DebugPrintf(u"##(IXStream)-Access=<%x>##", mAccess);
    return FinishReport(kMsgStreamWriteFailed);
}

// Seeks only when the stream is not already there, so writes in sequence cost no extra system
// call. A failed seek leaves its own report and writes nothing.
int IXStream::WriteAt(int64_t offset, const void* data, uint32_t count, uint32_t* written) {
    if (mPosition != offset && !Seek(offset, platform::kSeekBegin)) {
        if (written) *written = 0;
        return 0;
    }
    return Write(data, count, written);
}

// The read pointer chooses the mode. With one, a short read succeeds and *read tells how much
// came, 0 at the end of the file. With null the full count is required: asking for 100 with 40
// left fails, and system error 0 shows that the file was merely too short.
int IXStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    ResetError();
    size_t done = 0;
    const bool ok = platform::ReadFile(mHandle, buffer, count, &done);
    const int error = ok ? 0 : platform::LastError();
    mPosition += static_cast<int64_t>(done);
    if (read) *read = static_cast<uint32_t>(done);
    const bool exact = read == nullptr;
    if (ok && (!exact || done == count)) return 1;
    BeginReport(error);
    if (mError) {
        mError->DebugPrintf(u"##(IXStream)-bExact=<%d>##", exact ? 1 : 0);
        mError->DebugPrintf(u"##(IXStream)-A lire=<%u>, lu=<%u>##", count, static_cast<uint32_t>(done));
    }
    return FinishReport(kMsgStreamReadFailed);
}

// Null for read keeps its meaning of "all or failure", as it is passed on to Read.
int IXStream::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* read) {
    if (mPosition != offset && !Seek(offset, platform::kSeekBegin)) {
        if (read) *read = 0;
        return 0;
    }
    return Read(buffer, count, read);
}

int IXStream::Seek(int64_t distance, int origin) {
    ResetError();
    int64_t position = 0;
    if (platform::SeekFile(mHandle, distance, origin, &position)) {
        // Taken from the platform's answer, not computed, so it is right for every origin; a
        // failed seek leaves it unchanged.
        mPosition = position;
        return 1;
    }
    BeginReport(platform::LastError());
    return FinishReport(kMsgStreamSeekFailed);
}

// Answers -1 on failure, with the seek message in the report. It does not move the position.
int64_t IXStream::GetSize() {
    ResetError();
    const int64_t size = platform::GetFileSize(mHandle);
    if (size >= 0) return size;
    BeginReport(platform::LastError());
    FinishReport(kMsgStreamSeekFailed);
    return -1;
}

// Answers the new position, which is the file's size, or -1.
int64_t IXStream::SeekToEnd() { return Seek(0, platform::kSeekEnd) ? mPosition : -1; }

int IXStream::Flush() {
    ResetError();
    if (platform::FlushFile(mHandle)) return 1;
    BeginReport(platform::LastError());
    return FinishReport(kMsgStreamFlushFailed);
}

int IXStream::Truncate(int64_t offset, int origin) {
    ResetError();
    // The origin is 0 for the beginning or 1 for the end; another value fails without a report.
    if (origin != 0 && origin != 1) return 0;
    if (!Seek(offset, origin == 0 ? platform::kSeekBegin : platform::kSeekEnd)) return 0;
    // The size becomes the position just reached: with 100 bytes, an offset of -10 from the end
    // leaves 90. An offset beyond the end makes the file longer, which Preallocate uses. The
    // position stays at the new end.
    if (platform::SetFileSize(mHandle, mPosition)) return 1;
    BeginReport(platform::LastError());
    return FinishReport(kMsgStreamTruncateFailed);
}

int IXStream::Extend(int64_t n) {
    ResetError();
    if (n <= 0) return 1;
    static const unsigned char zero = 0;
    // Writing one byte at the new last place makes the file grow: with 100 bytes and n = 10 the
    // seek goes to 109 and the size becomes 110. The gap reads as zeros.
    if (!Seek(n - 1, platform::kSeekEnd)) return 0;
    return Write(&zero, 1, nullptr);
}

int IXStream::Preallocate(int64_t size) {
    if (size <= 0) return 0;
    // This sets the size exactly, so a file longer than size is cut. The position ends up at size.
    if (!Truncate(size, 0)) return 0;
    // Reserving blocks is a hint: a file system without it still has the
    // size, and the growth reads as zero bytes either way.
    const platform::LastErrorKeeper keep;
    platform::ReserveFileSpace(mHandle, size);
    return 1;
}

// ---------------------------------------------------------------------------
// IXStream: formatted text

int IXStream::PrintWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = PrintWideV(format, args);
    va_end(args);
    return result;
}

int IXStream::PrintNarrow(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = PrintNarrowV(format, args);
    va_end(args);
    return result;
}

int IXStream::PrintWideV(const char16_t* format, va_list args) {
    char16_t text[kPrintLimit + 1];
    size_t length = FormatWideV(text, kPrintLimit + 1, format ? format : u"", args);
    // The formatter answers the uncut length, so a cut text is measured again; it holds 1024
    // units, or 1023 when the cut would have split a surrogate pair. A length within the limit is
    // used as it is, so a NUL put by %c is written too.
    if (length > kPrintLimit) length = WideLength(text);
    return Write(text, static_cast<uint32_t>(length * sizeof(char16_t)), nullptr);
}

// Same scheme with one byte per unit; no terminator goes to the file in either form.
int IXStream::PrintNarrowV(const char* format, va_list args) {
    char text[kPrintLimit + 1];
    size_t length = FormatNarrowV(text, kPrintLimit + 1, format ? format : "", args);
    if (length > kPrintLimit) length = std::strlen(text);
    return Write(text, static_cast<uint32_t>(length), nullptr);
}

// ---------------------------------------------------------------------------
// IXStream: lines

template <class Unit>
int IXStream::ReadLine(Unit* out, uint32_t size, int* truncated, uint32_t flags) {
    // Answers 1 for a line, even an empty one, and 0 at the end of the file or on failure. The
    // line end is consumed but not stored. Each call leaves the file position just behind what it
    // delivered, by seeking back over the surplus.
    if (truncated) *truncated = 0;
    if (out == nullptr || size == 0) return 0;
    out[0] = 0;
    // One unit is kept for the NUL.
    const uint32_t room = size - 1;
    const bool crLfOnly = (flags & kReadLineCrLfOnly) != 0;
    uint32_t length = 0;
    // Tells the end of the file met at the start, which is no line, from the end met after a full
    // chunk, which completes the last line.
    bool consumed = false;

    for (;;) {
        Unit chunk[kLineChunkUnits + 1];
        uint32_t bytes = 0;
        if (!Read(chunk, kLineChunkUnits * sizeof(Unit), &bytes)) return 0;
        uint32_t units = bytes / sizeof(Unit);
        // With two-byte units an odd byte may be left over; it is added to the distances sought
        // back below.
        const uint32_t stray = bytes % sizeof(Unit);
        if (units == 0) return consumed ? 1 : 0;
        consumed = true;
        // A chunk that is not full is taken as the last one in the file.
        const bool full = units == kLineChunkUnits;

        // The line end: its start in the chunk and the units it takes.
        uint32_t end = units, endLength = 0;
        for (uint32_t i = 0; i < units; ++i) {
            // Under kReadLineCrLfOnly a lone LF, like a lone CR, is ordinary text.
            if (chunk[i] == Unit(kLf) && !crLfOnly) {
                end = i;
                endLength = 1;
                break;
            }
            if (chunk[i] == Unit(kCr)) {
                if (i + 1 < units) {
                    if (chunk[i + 1] == Unit(kLf)) {
                        end = i;
                        endLength = 2;
                        break;
                    }
                    if (!crLfOnly) {
                        end = i;
                        endLength = 1;
                        break;
                    }
                } else if (full) {
                    // A CR that ends a full chunk may start a CR LF: it goes
                    // back to the file and begins the next chunk.
                    end = i;
                    // No line end is counted yet. With 80 units, 79 are delivered, the CR is
                    // sought back over, and the next round sees it first, with its LF behind it if
                    // there is one.
                    endLength = 0;
                    break;
                } else if (!crLfOnly) {
                    end = i;  // a lone CR at the end of the file
                    endLength = 1;
                    break;
                }
            }
        }

        const uint32_t take = end;
        // A line that fills the room exactly is not cut; its line end is consumed with it.
        if (length + take > room) {
            const uint32_t fits = room - length;
            for (uint32_t i = 0; i < fits; ++i) out[length++] = chunk[i];
            out[length] = 0;
            if (truncated) *truncated = 1;
            // Goes back to the first unit that did not fit, so the next call continues the same
            // line there.
            const int64_t back = static_cast<int64_t>(units - fits) * sizeof(Unit) + stray;
            return back ? Seek(-back, platform::kSeekCurrent) : 1;
        }
        for (uint32_t i = 0; i < take; ++i) out[length++] = chunk[i];
        out[length] = 0;

        const uint32_t next = end + endLength;
        // Example in bytes: 80 read with a CR LF at 20 gives next = 22 and seeks back 58.
        const int64_t back = static_cast<int64_t>(units - next) * sizeof(Unit) + stray;
        if (endLength > 0) return back ? Seek(-back, platform::kSeekCurrent) : 1;
        // No line end found: the surplus here is a CR held back, an odd byte, or nothing.
        if (back && !Seek(-back, platform::kSeekCurrent)) return 0;
        if (!full) return 1;
    }
}

int IXStream::ReadLineWide(char16_t* out, uint32_t size, int* truncated, uint32_t flags) {
    return ReadLine(out, size, truncated, flags);
}

int IXStream::ReadLineNarrow(char* out, uint32_t size, int* truncated, uint32_t flags) {
    return ReadLine(out, size, truncated, flags);
}

// Refills the line buffer behind the last keep units of the old block, which move to its front.
// Answers the units now available, the kept ones included, so an answer equal to keep means
// nothing new came; -1 means the read failed. Afterwards the file position is behind the whole
// block, ahead of mLineCursor.
int64_t IXStream::FillLineBuffer(uint32_t keep) {
    if (mLineBuffer == nullptr) {
        // One unit more than a block, for the NUL at mLineEnd.
        mLineBuffer = static_cast<char16_t*>(std::malloc(kStreamCopyBlock + sizeof(char16_t)));
        if (mLineBuffer == nullptr) throw std::bad_alloc();
        // A new buffer has no earlier text to keep.
        keep = 0;
    }
    // The ranges can overlap when much of a small block is kept, hence memmove.
    if (keep) std::memmove(mLineBuffer, mLineEnd - keep, keep * sizeof(char16_t));
    uint32_t bytes = 0;
    const bool ok = Read(mLineBuffer + keep, kStreamCopyBlock - keep * sizeof(char16_t), &bytes);
    const uint32_t units = keep + bytes / sizeof(char16_t);
    if (bytes % sizeof(char16_t)) {
        // A byte that makes no whole unit goes back to the file.
        Seek(-1, platform::kSeekCurrent);
    }
    mLineBufferFilled = true;
    mLineCursor = mLineBuffer;
    mLineEnd = mLineBuffer + units;
    *mLineEnd = 0;
    return ok ? static_cast<int64_t>(units) : -1;
}

const char16_t* IXStream::ReadTextUntil(char16_t* out, uint32_t size, CTString* outString,
                                        const char16_t* separator) {
    if (out && size) out[0] = 0;
    // An empty separator means the same as none: the text then ends at CR, LF or CR LF.
    if (separator && separator[0] == 0) separator = nullptr;
    const uint32_t separatorLength = separator ? static_cast<uint32_t>(WideLength(separator)) : 0;

    // The block is used up, or none was read yet. Null here tells the caller that no text is left,
    // or that the read failed.
    if (!mLineBufferFilled || mLineCursor == mLineEnd) {
        if (mLineBufferFilled && mPosition >= GetSize()) return nullptr;
        if (FillLineBuffer(0) <= 0) return nullptr;
    }

    uint32_t length = 0;        // units in `out`
    bool inString = false;      // the text continues in *outString
    // Collects the text piece by piece: in out while it fits, otherwise in *outString. False means
    // it fits in neither, and the whole call then answers null.
    auto append = [&](const char16_t* piece, uint32_t n) -> bool {
        if (n == 0) return true;
        if (!inString && out && size && length + n <= size - 1) {
            std::memcpy(out + length, piece, n * sizeof(char16_t));
            length += n;
            out[length] = 0;
            return true;
        }
        if (outString == nullptr) return false;
        if (!inString) {
            // The first piece that does not fit moves what out holds into the string: with size
            // 10, 6 units held and 5 coming, 11 exceeds 9, so the string receives the 6 and then
            // the 5. Later pieces go there directly.
            outString->AssignChars(out && size ? out : gEmptyWideText, length);
            inString = true;
        }
        outString->AppendN(piece, n);
        return true;
    };

    for (;;) {
        // Look for the separator, or the first line end.
        const char16_t* found = nullptr;
        uint32_t foundLength = 0;
        uint32_t keep = 0;  // units at the end that may begin a separator split across blocks
        if (separator) {
            // The bound keeps the comparison inside the block; a separator cut by its end is
            // handled through keep.
            for (const char16_t* p = mLineCursor; p + separatorLength <= mLineEnd; ++p)
                if (*p == separator[0] && std::memcmp(p, separator, separatorLength * sizeof(char16_t)) == 0) {
                    found = p;
                    foundLength = separatorLength;
                    break;
                }
            if (!found) {
                const uint32_t available = static_cast<uint32_t>(mLineEnd - mLineCursor);
                // A separator of 3 units can have at most 2 of them at the end of this block, so 2
                // are held back and searched again with the next one.
                keep = separatorLength - 1 < available ? separatorLength - 1 : available;
            }
        } else {
            for (const char16_t* p = mLineCursor; p < mLineEnd; ++p) {
                if (*p == kLf) {
                    found = p;
                    foundLength = 1;
                    break;
                }
                if (*p == kCr) {
                    if (p + 1 < mLineEnd) {
                        found = p;
                        foundLength = p[1] == kLf ? 2 : 1;
                    } else {
                        keep = 1;  // its LF may start the next block
                    }
                    break;
                }
            }
        }

        if (found) {
            if (!append(mLineCursor, static_cast<uint32_t>(found - mLineCursor))) return nullptr;
            // The cursor moves behind the separator, which is not part of the text.
            mLineCursor = const_cast<char16_t*>(found) + foundLength;
            break;
        }

        // Must be appended before the refill, which overwrites the buffer.
        if (!append(mLineCursor, static_cast<uint32_t>(mLineEnd - mLineCursor) - keep)) return nullptr;
        mLineCursor = mLineEnd - keep;
        const int64_t units = FillLineBuffer(keep);
        if (units < 0) return nullptr;
        if (units == keep) {
            // The end of the file: what was kept back is text, except a CR
            // that is a line end of its own.
            const uint32_t tail = (!separator && keep == 1) ? 0 : keep;
            if (!append(mLineCursor, tail)) return nullptr;
            // Consumes the kept units as well, so the next call does not deliver them again.
            mLineCursor = mLineEnd;
            break;
        }
    }
    // The result lies in the string once anything overflowed; otherwise in out, or in the shared
    // empty text when there is no out and nothing was found.
    if (inString) return outString->GetText();
    return out && size ? out : gEmptyWideText;
}

// ---------------------------------------------------------------------------
// IXStream: copies

int IXStream::CopyTo(IXStream* target, int64_t count) {
    if (target == nullptr) return 0;
    // A negative count means everything from the current position to the end, and nothing when the
    // position is already beyond it.
    if (count < 0) {
        const int64_t size = GetSize();
        if (size < 0) return 0;
        count = size > mPosition ? size - mPosition : 0;
    }
    if (count == 0) return 1;
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(kStreamCopyBlock)));
    if (!buffer) {
        if (mError) mError->SetOutOfMemory();
        return 0;
    }
    while (count > 0) {
        const uint32_t ask = count < kStreamCopyBlock ? static_cast<uint32_t>(count) : kStreamCopyBlock;
        uint32_t got = 0;
        // Passing &got allows a short read, so a file that ends early gives a shorter copy and
        // still success: asked for 100 with 60 left, 60 are copied. Read failures are reported in
        // this stream, write failures in the target.
        if (!Read(buffer.get(), ask, &got)) return 0;
        if (got && !target->Write(buffer.get(), got, nullptr)) return 0;
        count -= got;
        if (got < ask) break;  // the end of the file
    }
    return 1;
}

int IXStream::SaveToFile(const char16_t* path, int64_t offset, int64_t count) {
    // Done before the target is opened, because opening it with kCreateAlways would already have
    // emptied an existing file when a bad offset fails.
    if (!Seek(offset, platform::kSeekBegin)) return 0;
    IXStream file;
    if (!file.Open(path, platform::kGenericWrite, platform::kFileShareRead | platform::kFileShareWrite,
                   platform::kCreateAlways, platform::kFileFlagRandomAccess, nullptr)) {
        CopyErrorFrom(file);
        return 0;
    }
    if (CopyTo(&file, count)) {
        if (!file.Close()) {
            // The system lost data on the way to the disk.
            file.BeginReport(platform::LastError());
            // Close has dropped the handle but kept the path, so the report and the deletion below
            // can still name the file.
            file.FinishReport(kMsgStreamWriteFailed);
            CopyErrorFrom(file);
            DeleteFileReported(file.GetPath(), nullptr);
            return 0;
        }
        return 1;
    }
    // Brings over a write failure; a read failure is already in this stream's own error and stays
    // there.
    CopyErrorFrom(file);
    CTString written(file.GetPath());
    // The incomplete file is closed and then deleted; the null error keeps a failed deletion from
    // replacing the report.
    file.Close();
    DeleteFileReported(written.GetText(), nullptr);
    return 0;
}

// Appends: the stream goes to its end first, and the copy then writes from there. What was written
// before a failure stays in the stream.
int IXStream::LoadFromFile(const char16_t* path, int64_t offset, int64_t count) {
    if (SeekToEnd() < 0) return 0;
    IXStream file;
    if (!file.Open(path, platform::kGenericRead, platform::kFileShareRead | platform::kFileShareWrite,
                   platform::kOpenExisting, platform::kFileFlagRandomAccess, nullptr) ||
        !file.Seek(offset, platform::kSeekBegin) || !file.CopyTo(this, count)) {
        CopyErrorFrom(file);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// IXStream: locks

// A region of no bytes locks nothing (the platform would read a length of 0
// as "to the end of the file").
int IXStream::LockRegionRaw(uint64_t offset, uint64_t length) {
    // A closed stream still fails, even for an empty region.
    if (length == 0) return IsOpen();
    return platform::LockFileRange(mHandle, offset, length, true, false) ? 1 : 0;
}

int IXStream::UnlockRegionRaw(uint64_t offset, uint64_t length) {
    if (length == 0) return IsOpen();
    return platform::UnlockFileRange(mHandle, offset, length) ? 1 : 0;
}

// The reported form of LockRegionRaw, which leaves the error object alone; the message carries
// offset and length.
int IXStream::LockRegion(uint64_t offset, uint64_t length) {
    ResetError();
    if (LockRegionRaw(offset, length)) return 1;
    BeginReport(platform::LastError());
    return FinishReport(kMsgStreamLockFailed, offset, length);
}

int IXStream::UnlockRegion(uint64_t offset, uint64_t length) {
    ResetError();
    if (UnlockRegionRaw(offset, length)) return 1;
    BeginReport(platform::LastError());
    return FinishReport(kMsgStreamUnlockFailed, offset, length);
}

int IXStream::LockWholeFile(int lock, int exclusive) {
    // The lock covers only the first bytes of the file: 0 and 1 when exclusive, 0 alone when
    // shared. Both include byte 0, where they meet. Unlocking must pass the same exclusive value,
    // or it names another range.
    const uint64_t length = exclusive ? 2 : 1;
    if (!lock) {
        // The result is ignored, so unlocking always answers 1.
        platform::UnlockFileRange(mHandle, 0, length);
        return 1;
    }
    if (platform::LockFileRange(mHandle, 0, length, exclusive != 0, true)) return 1;
    BeginReport(platform::LastError());
    return FinishReport(kMsgStreamLockFailed, 0, 1);
}

// ---------------------------------------------------------------------------
// IXStream: queries

const char16_t* IXStream::GetPath() { return mPath.GetText(); }
const char16_t* IXStream::GetPathAgain() { return GetPath(); }
int64_t IXStream::GetPosition() { return mPosition; }
int IXStream::IsOpen() { return mHandle != platform::kInvalidFileHandle ? 1 : 0; }
// No reference is added for the caller; the object belongs to the stream, which reuses it for
// every operation, so its content lasts only until the next one.
CXError* IXStream::GetError() { return mError; }
CXError* IXStream::GetErrorAgain() { return mError; }
uint32_t IXStream::GetAccess() { return mAccess; }

// Null removes the name, and reports show the path again. Closing an open file drops it too, so it
// has to be set again after a Reopen.
int IXStream::SetDisplayName(const char16_t* name) {
    std::free(mDisplayName);
    mDisplayName = nullptr;
    if (name == nullptr) return 1;
    mDisplayName = DuplicateWide(name);
    return mDisplayName ? 1 : 0;
}

// Asks the system for the path behind the open handle, which can differ from mPath. Answers 0 with
// an empty buffer for UNC paths, on failure, and when the path with its NUL does not fit; no
// report is made.
int IXStream::GetRealPath(char16_t* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = 0;
    if (IsUncPath(mPath.GetText())) return 0;
    std::string narrow;
    CTString real;
    if (!platform::GetOpenFilePath(mHandle, narrow) || !SystemPathToWide(narrow, real)) return 0;
    if (real.GetLength() >= static_cast<int64_t>(size)) return 0;
    CopyWideBounded(buffer, size, real.GetText());
    return 1;
}
