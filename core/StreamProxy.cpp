// CStreamProxy (core/StreamProxy.h): the lazily made inner stream and the
// forwarding operations.
#include "core/StreamProxy.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Forwards file operations to one inner stream, which Open makes only when none is held. After
// construction the held pointer changes only in Attach and Detach, which keeps each reference
// taken paired with one given back. The mCreated flag decides whether Close keeps the stream for
// the next Open or lets it go. CopyTo is built on the proxy's own Read and Write and moves the
// data through a malloc block that is freed on each way out.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

}  // namespace

CStreamProxy::CStreamProxy() : mStream(nullptr), mCreated(0) {}

// A virtual call made in a destructor runs this class's Detach, so an override in a derived class
// takes no part in the cleanup.
CStreamProxy::~CStreamProxy() { Detach(); }

// The stream comes back with no reference taken; Attach adds the first one. Running out of memory
// becomes null, so that Open can answer 0 instead of throwing.
IXStream* CStreamProxy::CreateStream() {
    try {
        return new IXStream();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CStreamProxy::Attach(IXStream* stream) {
    // If the proxy is the only holder and gets the same stream again, the count goes from 1 to 2
    // here and back to 1 in Detach; the other order would pass through 0.
    if (stream) stream->AddRef();  // before Detach: the stream may be the one held now
    // Detach clears mCreated too, so even a stream the proxy made counts as an outside one once it
    // is passed in again.
    Detach();
    mStream = stream;
}

void CStreamProxy::Detach() {
    IXStream* stream = mStream;
    // Both fields are reset before Release, so the proxy no longer points at a stream that Release
    // may delete.
    mStream = nullptr;
    mCreated = 0;
    if (stream) stream->Release();
}

int CStreamProxy::Open(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition,
                       uint32_t flagsAndAttributes, int* created) {
    if (mStream == nullptr) {
        IXStream* stream = CreateStream();
        if (stream == nullptr) {
            if (created) *created = 0;
            return 0;
        }
        Attach(stream);
        // Must follow Attach, whose call to Detach clears the flag. The new stream stays attached
        // even if the open below fails, and the next Open uses it again.
        mCreated = 1;
    }
    return mStream->Open(path, desiredAccess, shareMode, disposition, flagsAndAttributes, created);
}

int CStreamProxy::Close() {
    if (mStream == nullptr) return 0;
    // The result is saved first because Detach may delete the stream. An outside stream is let go
    // even when its close fails, and GetError then answers null, so its error must be read from
    // the stream itself.
    const int result = mStream->Close();
    if (!mCreated) Detach();
    return result;
}

int CStreamProxy::Reopen(uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition,
                         uint32_t flagsAndAttributes) {
    return mStream ? mStream->Reopen(desiredAccess, shareMode, disposition, flagsAndAttributes) : 0;
}

int CStreamProxy::Write(const void* data, uint32_t count, uint32_t* written) {
    if (mStream) return mStream->Write(data, count, written);
    // Zeroed so that a caller looking only at the count does not take an old value for bytes
    // written.
    if (written) *written = 0;
    return 0;
}

int CStreamProxy::WriteAt(int64_t offset, const void* data, uint32_t count, uint32_t* written) {
    if (mStream) return mStream->WriteAt(offset, data, count, written);
    if (written) *written = 0;
    return 0;
}

int CStreamProxy::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (mStream) return mStream->Read(buffer, count, read);
    if (read) *read = 0;
    return 0;
}

int CStreamProxy::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* read) {
    if (mStream) return mStream->ReadAt(offset, buffer, count, read);
    if (read) *read = 0;
    return 0;
}

int CStreamProxy::Seek(int64_t distance, int origin) { return mStream ? mStream->Seek(distance, origin) : 0; }
// The -1 keeps a missing stream apart from an empty file, whose size is 0; CopyTo depends on this.
int64_t CStreamProxy::GetSize() { return mStream ? mStream->GetSize() : -1; }
int64_t CStreamProxy::SeekToEnd() { return mStream ? mStream->SeekToEnd() : -1; }
int CStreamProxy::Flush() { return mStream ? mStream->Flush() : 0; }
int CStreamProxy::Truncate(int64_t offset, int origin) { return mStream ? mStream->Truncate(offset, origin) : 0; }
int CStreamProxy::Extend(int64_t n) { return mStream ? mStream->Extend(n) : 0; }

int CStreamProxy::PrintWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    // Goes through the virtual PrintWideV, so overriding that one operation changes both forms.
    const int result = PrintWideV(format, args);
    va_end(args);
    return result;
}

int CStreamProxy::PrintNarrow(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = PrintNarrowV(format, args);
    va_end(args);
    return result;
}

int CStreamProxy::PrintWideV(const char16_t* format, va_list args) {
    return mStream ? mStream->PrintWideV(format, args) : 0;
}

int CStreamProxy::PrintNarrowV(const char* format, va_list args) {
    return mStream ? mStream->PrintNarrowV(format, args) : 0;
}

// Without an inner stream neither out nor truncated is written, so check the result before reading
// them.
int CStreamProxy::ReadLineWide(char16_t* out, uint32_t size, int* truncated, uint32_t flags) {
    return mStream ? mStream->ReadLineWide(out, size, truncated, flags) : 0;
}

int CStreamProxy::ReadLineNarrow(char* out, uint32_t size, int* truncated, uint32_t flags) {
    return mStream ? mStream->ReadLineNarrow(out, size, truncated, flags) : 0;
}

int CStreamProxy::ReadLineWideDefault(char16_t* out, uint32_t size, int* truncated) {
    // Calls the inner stream directly with flags 0, so an override of the proxy's ReadLineWide has
    // no effect here.
    return mStream ? mStream->ReadLineWide(out, size, truncated, 0) : 0;
}

int CStreamProxy::CopyTo(CStreamProxy* target, int64_t count) {
    if (target == nullptr) return 0;
    // A negative count means from the current position to the end: size 100 and position 40 give
    // 60. At or past the end it becomes 0, and the copy answers 1 with nothing written.
    if (count < 0) {
        const int64_t size = GetSize();
        if (size < 0) return 0;
        const int64_t position = GetPosition();
        count = size > position ? size - position : 0;
    }
    if (count == 0) return 1;
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(kStreamCopyBlock)));
    if (!buffer) return 0;
    while (count > 0) {
        // The cast is reached only when count is below the block size, so a count wider than 32
        // bits is not cut short.
        const uint32_t ask = count < kStreamCopyBlock ? static_cast<uint32_t>(count) : kStreamCopyBlock;
        uint32_t got = 0;
        if (!Read(buffer.get(), ask, &got)) return 0;
        if (got && !target->Write(buffer.get(), got, nullptr)) return 0;
        count -= got;
        // A short read ends the copy with the answer 1, even when the caller asked for more bytes
        // than the source had left.
        if (got < ask) break;  // the end of the file
    }
    return 1;
}

int CStreamProxy::LockRegion(uint64_t offset, uint64_t length) {
    return mStream ? mStream->LockRegion(offset, length) : 0;
}

int CStreamProxy::UnlockRegion(uint64_t offset, uint64_t length) {
    return mStream ? mStream->UnlockRegion(offset, length) : 0;
}

int CStreamProxy::LockRegionRaw(uint64_t offset, uint64_t length) {
    return mStream ? mStream->LockRegionRaw(offset, length) : 0;
}

int CStreamProxy::UnlockRegionRaw(uint64_t offset, uint64_t length) {
    return mStream ? mStream->UnlockRegionRaw(offset, length) : 0;
}

const char16_t* CStreamProxy::GetPath() { return mStream ? mStream->GetPath() : nullptr; }
int64_t CStreamProxy::GetPosition() { return mStream ? mStream->GetPosition() : -1; }
int CStreamProxy::IsOpen() { return mStream ? mStream->IsOpen() : 0; }
CXError* CStreamProxy::GetError() { return mStream ? mStream->GetError() : nullptr; }
CXError* CStreamProxy::GetErrorAgain() { return mStream ? mStream->GetErrorAgain() : nullptr; }
uint32_t CStreamProxy::GetAccess() { return mStream ? mStream->GetAccess() : 0; }
