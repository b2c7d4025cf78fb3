// The MySQL string literal (CMySqlConnection::StringLiteral): the bytes of a
// text or byte value in the connection's code page (server/SqlLiteral.h),
// escaped by the client library between two apostrophes. The escaping is
// the library's own and follows the server's state: mysql_real_escape_string
// on the connection's handle knows the connection's character set and
// whether the server runs with NO_BACKSLASH_ESCAPES (then it doubles quotes
// instead of writing backslashes, which that mode would read as plain
// characters). mysql_escape_string, which knows neither, is only the
// fallback of a library without the other. Without a handle there is no
// literal: the connection is not open.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/DualTextBuffer.h"
#include "host/ErrorNumbers.h"
#include "host/HostTypeFamilies.h"
#include "host/RaiseError.h"
#include "server/SqlLiteral.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"

namespace {

enum : uint32_t {
    kSiteLiteralBuffer = 3,
    kSiteEscape = 9,
};

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

int32_t CMySqlConnection::StringLiteral(CErrorContext* context, CDualTextBuffer& out, uint32_t hostType,
                                        const void* data, int64_t byteLength) {
    if (byteLength <= 0 || !data) {
        ReplaceLiteralText(out, u"''", 2);
        return 1;
    }
    const int codePage = LiteralCodePage(*this);
    CLiteralBytes bytes;
    const bool prepared = bytes.Prepare(hostType, data, byteLength, codePage, m_hostCodePage) != 0;
    const size_t n = bytes.GetSize();
    // Each byte escapes to at most two, plus the two apostrophes and a NUL.
    if (!prepared || n > (SIZE_MAX - 3) / 2) {
        RaiseError(context, this, kReportError, kErrorOutOfMemory, kConnectionFile, kSiteLiteralBuffer, nullptr,
                   nullptr);
        return 0;
    }
    if (n == 0) {
        ReplaceLiteralText(out, u"''", 2);
        return 1;
    }
    // Bytes survive as an escaped string only in a buffer that keeps them as
    // they are; another would take them for text of the code page.
    if (!IsCharacterDataHostType(hostType) && !KeepsBytesOfCodePage(out, codePage)) {
        WriteHexLiteral(out, bytes.GetData(), n);
        return 1;
    }
    // Without a handle the server's mode is unknown, and the library may not
    // even be initialised (mysql_escape_string then crashes).
    MYSQL* handle = GetHandle();
    if (handle == nullptr) {
        RaiseError(context, this, kReportError, kErrorNotConnected, kConnectionFile, kSiteEscape, nullptr, nullptr,
                   GetDataSource());
        return 0;
    }
    std::unique_ptr<char, FreeDeleter> literal(static_cast<char*>(std::malloc(2 * n + 3)));
    if (!literal) {
        RaiseError(context, this, kReportError, kErrorOutOfMemory, kConnectionFile, kSiteLiteralBuffer, nullptr,
                   nullptr);
        return 0;
    }
    char* body = literal.get() + 1;
    unsigned long escaped = 0;
    const bool real = HasClientEntryPoint(kEntry_mysql_real_escape_string);
    if (!GuardedClientCall(context, this, kConnectionFile, kSiteEscape, [&] {
            escaped = real ? gMySqlEntryPoints.mysql_real_escape_string(handle, body, bytes.GetData(),
                                                                        static_cast<unsigned long>(n))
                           : gMySqlEntryPoints.mysql_escape_string(body, bytes.GetData(),
                                                                   static_cast<unsigned long>(n));
        }))
        return 0;
    if (escaped == static_cast<unsigned long>(-1) || escaped > 2 * n) {
        ReportClientLibraryFault(context, this, kConnectionFile, kSiteEscape);
        return 0;
    }
    literal.get()[0] = '\'';
    body[escaped] = '\'';
    body[escaped + 1] = 0;
    out.Clear();
    out.AppendNarrow(literal.get(), int64_t(escaped) + 2, codePage);
    return 1;
}
