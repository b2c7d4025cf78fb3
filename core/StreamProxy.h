// CStreamProxy, a file stream held by value that makes its IXStream
// (core/XStream.h) itself on the first open and forwards to it. A caller such
// as the value holder keeps one on its stack to load or save a memo value,
// and the real stream, with its handle and error object, exists only once a
// file is opened. A stream the proxy made stays attached across closes and
// serves the next open; a stream attached from outside is let go at the first
// close. The proxy is not reference counted; it holds one reference to its
// inner stream.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/XStream.h"

class CStreamProxy {
public:
    CStreamProxy();
    virtual ~CStreamProxy();
    CStreamProxy(const CStreamProxy&) = delete;
    CStreamProxy& operator=(const CStreamProxy&) = delete;

    // Makes the inner stream when there is none (answering 0 when it cannot
    // be made), then opens it.
    virtual int Open(const char16_t* path, uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition,
                     uint32_t flagsAndAttributes, int* created);
    // Closes the inner stream; one attached from outside is then let go.
    virtual int Close();

    // Forwarders. Without an inner stream they answer 0 (-1 for the sizes and
    // positions, null for texts and the error) and do nothing.
    virtual int Reopen(uint32_t desiredAccess, uint32_t shareMode, uint32_t disposition, uint32_t flagsAndAttributes);
    virtual int Write(const void* data, uint32_t count, uint32_t* written);
    virtual int WriteAt(int64_t offset, const void* data, uint32_t count, uint32_t* written);
    virtual int Read(void* buffer, uint32_t count, uint32_t* read);
    virtual int ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* read);
    virtual int Seek(int64_t distance, int origin);
    virtual int64_t GetSize();
    virtual int64_t SeekToEnd();
    virtual int Flush();
    virtual int Truncate(int64_t offset, int origin);
    virtual int Extend(int64_t n);
    virtual int PrintWide(const char16_t* format, ...);
    virtual int PrintNarrow(const char* format, ...);
    virtual int PrintWideV(const char16_t* format, va_list args);
    virtual int PrintNarrowV(const char* format, va_list args);
    virtual int ReadLineWide(char16_t* out, uint32_t size, int* truncated, uint32_t flags);
    virtual int ReadLineNarrow(char* out, uint32_t size, int* truncated, uint32_t flags);
    // The proxy's own copy (IXStream::CopyTo through the proxies' operations).
    virtual int CopyTo(CStreamProxy* target, int64_t count);
    virtual int LockRegion(uint64_t offset, uint64_t length);
    virtual int UnlockRegion(uint64_t offset, uint64_t length);
    virtual int LockRegionRaw(uint64_t offset, uint64_t length);
    virtual int UnlockRegionRaw(uint64_t offset, uint64_t length);
    virtual const char16_t* GetPath();
    virtual int64_t GetPosition();
    virtual int IsOpen();
    virtual CXError* GetError();
    // Releases the inner stream (deleting it when nothing else holds it) and
    // clears the created flag.
    virtual void Detach();
    // A new stream without a reference taken; null when out of memory.
    virtual IXStream* CreateStream();
    virtual CXError* GetErrorAgain();
    virtual int ReadLineWideDefault(char16_t* out, uint32_t size, int* truncated);
    virtual uint32_t GetAccess();

    // Detach, then hold the stream (null: none) with a reference of its own.
    void Attach(IXStream* stream);
    IXStream* GetStream() const { return mStream; }
    bool CreatedStream() const { return mCreated != 0; }

private:
    IXStream* mStream;
    int32_t mCreated;  // 1 when the proxy made the inner stream itself
};
