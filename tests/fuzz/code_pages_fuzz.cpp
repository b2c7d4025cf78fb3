// Narrow text of every code page the driver knows through the conversions
// to and from UTF-16, the buffer conversions between UTF-8 and a code page,
// and the representability test. Buffers are exactly the size given (a
// write past them is a finding); results stay inside them, the rest of each
// buffer is zeros, and what comes out as UTF-8 is valid UTF-8. Input: the
// bytes, then the code page and the buffer size (numbers).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/CodePage.h"
#include "platform/CodePage.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

bool ZeroFrom(const char* buffer, int from, int size) {
    for (int i = from; i < size; ++i)
        if (buffer[i] != 0) return false;
    return true;
}

bool ValidUtf8(const char* text, int n) { return platform::Utf8ValidPrefix(text, size_t(n)) == size_t(n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto fields = tk::fuzz::Fields(data, size, 2);
    const std::string& bytes = fields[0];
    const auto choice = tk::fuzz::Words(fields.size() > 1 ? fields[1] : std::string());
    const int codePage = int(tk::fuzz::Number(choice, 0, 65001));
    const int bufferSize = int(tk::fuzz::Number(choice, 1, 16) % 4096);
    const int count = int(bytes.size());

    // Narrow to UTF-16 and back.
    char16_t* wide = nullptr;
    int wideLength = 0;
    if (NarrowToWideAlloc(bytes.data(), count, codePage, &wide, &wideLength)) {
        TK_FUZZ_CHECK(wide != nullptr && wideLength >= 0 && wideLength <= count);
        TK_FUZZ_CHECK(wide[wideLength] == 0);
        std::free(wide);
    }
    char16_t* lenient = NarrowToNewWide(bytes.c_str(), -1, codePage);
    TK_FUZZ_CHECK(lenient != nullptr);
    char* narrow = nullptr;
    int narrowLength = 0;
    if (WideToNarrowAlloc(lenient, &narrow, &narrowLength, codePage)) {
        TK_FUZZ_CHECK(narrowLength >= 1 && narrow[narrowLength - 1] == 0);
        if (codePage == 65001) TK_FUZZ_CHECK(ValidUtf8(narrow, narrowLength - 1));
        std::free(narrow);
    }
    IsRepresentableInCodePage(lenient, codePage);
    std::free(lenient);
    for (char c : bytes.substr(0, 4)) WideCharToNarrow(NarrowCharToWide(c, codePage), codePage);

    // The buffer conversions, into exactly bufferSize bytes.
    std::unique_ptr<char[]> buffer(new char[size_t(bufferSize)]);
    for (int pass = 0; pass < 2; ++pass) {
        const int n = pass == 0 ? ConvertUtf8ToCodePage(codePage, bytes.data(), count, buffer.get(), bufferSize)
                                : ConvertCodePageToUtf8(codePage, bytes.data(), count, buffer.get(), bufferSize);
        if (bufferSize == 0) {
            TK_FUZZ_CHECK(n == 0);
            continue;
        }
        TK_FUZZ_CHECK(n >= 0 && n < bufferSize);
        TK_FUZZ_CHECK(ZeroFrom(buffer.get(), n, bufferSize));
        if (pass == 1 || codePage == 65001) TK_FUZZ_CHECK(ValidUtf8(buffer.get(), n));
    }
    if (bufferSize > 0) {
        const int n = ConvertUtf8RunToCodePage(codePage, bytes.data(), bytes.size(), buffer.get(), size_t(bufferSize));
        TK_FUZZ_CHECK(n <= bufferSize);
        if (codePage == 65001) TK_FUZZ_CHECK(n >= 0 && ValidUtf8(buffer.get(), n));
    }
    return 0;
}
