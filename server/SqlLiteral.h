// Helpers of the connection's SQL literals (the operations themselves are
// CSqlConnection's: ValueToSqlLiteral, ConvertValueForColumn, StringLiteral,
// BooleanLiteral and DateTimeLiteral, in server/SqlLiteral.cpp and
// server/SqlDateTimeLiteral.cpp; the MySQL string literal in
// server/mysql/MySqlStringLiteral.cpp). CLiteralBytes gathers the bytes a
// string literal is made of, already in the connection's code page; the
// generic and the MySQL string literal both start from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class CSqlConnection;
class CDualTextBuffer;

// The code page string literals are written in: 65001 on a UTF-8
// connection, 1252 on every other (also before the first open).
int LiteralCodePage(const CSqlConnection& connection);

// The bytes of a text or byte value in the literal code page. Texts of
// UTF-16 are converted (characters the code page lacks become '?'); ANSI
// texts are converted from the host's ANSI code page only for a UTF-8
// connection; bytes stay as they are. A NUL-terminated type (18, 110) ends
// at its first NUL; a counted text (16, 19) keeps every character of its
// length, NULs included.
class CLiteralBytes {
public:
    CLiteralBytes() = default;
    CLiteralBytes(const CLiteralBytes&) = delete;
    CLiteralBytes& operator=(const CLiteralBytes&) = delete;

    // 1, or 0 when the converted text cannot be allocated (nothing reported).
    int32_t Prepare(uint32_t hostType, const void* data, int64_t byteLength, int literalCodePage,
                    int hostCodePage);
    const char* GetData() const { return m_data; }
    size_t GetSize() const { return m_size; }

private:
    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };
    int32_t Convert(const char16_t* text, size_t units, int codePage);

    const char* m_data = nullptr;
    size_t m_size = 0;
    std::unique_ptr<char, FreeDeleter> m_owned;
};

// Whether the out buffer keeps bytes of the code page as they are: a narrow
// buffer of that very code page. Any other buffer converts them as text.
bool KeepsBytesOfCodePage(const CDualTextBuffer& out, int codePage);

// Writes X'...' (two hexadecimal digits per byte) as the content of out.
// Binary values go so into a buffer that would take their bytes for text:
// neither a NUL nor a byte that is no character of the code page survives
// a statement's conversions there.
void WriteHexLiteral(CDualTextBuffer& out, const char* bytes, size_t n);

// Replaces the content of out with a UTF-16 text.
void ReplaceLiteralText(CDualTextBuffer& out, const char16_t* text, int64_t n = -1);
