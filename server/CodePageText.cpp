// The code-page text holders (server/CodePageText.h).
#include "server/CodePageText.h"

#include <cstring>
#include <new>

#include "core/TString.h"
#include "host/HostValue.h"

namespace {

// Out of memory is the caller's exception; other statuses stay with the
// holder for the caller to test.
int32_t CheckStatus(int32_t status) {
    // Both constructors below pass their conversion result through here, so a failed allocation
    // ends the construction and any other status lands in m_status.
    if (status == HOSTSTATUS_OUT_OF_MEMORY) throw std::bad_alloc();
    return status;
}

}  // namespace

CCodePageText::CCodePageText(int32_t codePage, const char16_t* source, int64_t length)
    : CCodePageTextBase(codePage, source) {
    // A null source counts as length 0 whatever length was passed; a negative length means the
    // text is measured up to its terminator.
    m_sourceLength = source == nullptr ? 0 : length < 0 ? int64_t(WideLength(source)) : length;
    // UTF-16 needs no conversion: m_converted stays unused and GetText answers m_source itself.
    if (m_sourceLength == 0 || codePage == kCodePageUtf16) return;
    m_status = CheckStatus(m_converted.AssignWideAsAnsi(source, m_sourceLength, codePage));
}

const char* CCodePageText::GetText() const {
    if (m_source == nullptr) return nullptr;
    if (m_codePage == kCodePageUtf16) return static_cast<const char*>(m_source);
    return m_converted.GetAnsiText();
}

uint64_t CCodePageText::GetByteLength() const {
    // m_sourceLength counts UTF-16 units here, so 5 units give 10 bytes.
    if (m_codePage == kCodePageUtf16) return uint64_t(m_sourceLength) * sizeof(char16_t);
    return m_converted.GetByteLength();
}

CCodePageWideText::CCodePageWideText(int32_t codePage, const char* source, int64_t byteLength)
    : CCodePageText(codePage, source) {
    m_sourceLength = source == nullptr ? 0 : byteLength < 0 ? int64_t(std::strlen(source)) : byteLength;
    if (m_sourceLength == 0) return;
    if (codePage == kCodePageUtf16) {
        // The length is in bytes but AssignWide takes units, so 10 bytes become 5 units; the
        // division drops an odd last byte, and 7 bytes give 3 units.
        m_status = CheckStatus(
            m_converted.AssignWide(reinterpret_cast<const char16_t*>(source), m_sourceLength / int64_t(sizeof(char16_t))));
        return;
    }
    m_status = CheckStatus(m_converted.AssignAnsiAsWide(source, m_sourceLength, codePage));
}

const char16_t* CCodePageWideText::GetWideText() const { return m_converted.GetWideText(); }

int64_t CCodePageWideText::GetWideLength() const { return m_converted.GetWideLength(); }
