// Short-lived holders that carry a text across the boundary of the client
// library: CCodePageText converts a UTF-16 text of the driver once into the
// connection's code page for a call (connect and SSL texts, statements), and
// CCodePageWideText converts a narrow text of the library (its error text,
// the server version) into UTF-16. Each lives on the stack around one call
// and frees its converted text, a host string (host/HostString.h), when it
// goes out of scope.
//
// Invariants: a null source stays null for the library, an empty one becomes
// an empty text (a single NUL); a conversion that cannot be made (a text too
// long, or a code page the system lacks) leaves an empty text and a status
// other than 0, which callers that must not send a changed text check with
// IsConverted. Running out of memory throws std::bad_alloc.
#pragma once

#include <cstdint>

#include "host/HostString.h"

// The code page that means "UTF-16 as it is, no conversion".
inline constexpr int32_t kCodePageUtf16 = -2;

class CCodePageTextBase {
public:
    virtual ~CCodePageTextBase() = default;
    CCodePageTextBase(const CCodePageTextBase&) = delete;
    CCodePageTextBase& operator=(const CCodePageTextBase&) = delete;

    int32_t GetCodePage() const { return m_codePage; }
    // The source's length in its own units (characters of UTF-16, bytes of
    // narrow text); 0 for a null or empty source.
    int64_t GetSourceLength() const { return m_sourceLength; }

protected:
    CCodePageTextBase(int32_t codePage, const void* source) : m_codePage(codePage), m_source(source) {}

    int32_t m_codePage;
    const void* m_source;         // not owned
    int64_t m_sourceLength = -1;  // -1 until known
};

class CCodePageText : public CCodePageTextBase {
public:
    // Converts `length` units of the source (-1: up to its NUL) to the code
    // page; characters the code page lacks become its default character.
    CCodePageText(int32_t codePage, const char16_t* source, int64_t length = -1);

    // The text to hand to the library: null for a null source, the source
    // itself for kCodePageUtf16, otherwise the converted bytes.
    const char* GetText() const;
    // Its length in bytes (what mysql_real_query takes).
    uint64_t GetByteLength() const;
    // 0 when the text was converted (or needed no conversion); a host string
    // status otherwise.
    int32_t GetStatus() const { return m_status; }
    bool IsConverted() const { return m_status == 0; }

protected:
    CCodePageText(int32_t codePage, const void* source) : CCodePageTextBase(codePage, source) {}

    CHostString m_converted;
    int32_t m_status = 0;
};

class CCodePageWideText : public CCodePageText {
public:
    // Converts `byteLength` bytes of a narrow text of the code page (-1: up
    // to its NUL) to UTF-16.
    CCodePageWideText(int32_t codePage, const char* source, int64_t byteLength = -1);

    // The UTF-16 form; the empty text for a null or empty source. Never null.
    const char16_t* GetWideText() const;
    // Its length in UTF-16 units.
    int64_t GetWideLength() const;
};
