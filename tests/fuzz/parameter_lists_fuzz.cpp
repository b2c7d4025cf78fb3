// The host's SQL parameter lists: a statement text with markers given by
// position and length, each replaced by its value's literal before the text
// is run. Values of every kind come from texts of the input converted by the
// host. A list with a marker outside the text or before the end of the
// previous one is refused before anything runs; a valid one runs one
// statement. Input: the statement, then the parameters as words (position,
// length and value kind as "P,L,K"; K from 128 on is a NULL; a first word
// "utf8" makes the connection's code page 65001), then the texts of the
// values in turn.
#include <string>
#include <vector>

#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "server/SqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "standin/SqlParameterList.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/OfflineConnection.h"

namespace {

// Keeps the statement it was asked to run instead of sending it.
class CCapturingReader final : public CSqlResultReader {
public:
    using CSqlResultReader::CSqlResultReader;
    int32_t RunNarrowText(const char* text, int64_t length, HostSqlParameterList, int32_t) override {
        ++runs;
        statement.assign(text, size_t(length));
        return 1;
    }
    int runs = 0;
    std::string statement;
};

constexpr uint32_t kValueTypes[] = {
    HOSTTYPE_STRING,    HOSTTYPE_ANSI_STRING, HOSTTYPE_INT32,     HOSTTYPE_INT64,     HOSTTYPE_UINT64,
    HOSTTYPE_DOUBLE,    HOSTTYPE_FLOAT,       HOSTTYPE_CURRENCY,  HOSTTYPE_NUMERIC,   HOSTTYPE_BOOLEAN,
    HOSTTYPE_DATE_TEXT, HOSTTYPE_TIME_TEXT,   HOSTTYPE_DATETIME,  HOSTTYPE_DURATION,  HOSTTYPE_BINARY,
    HOSTTYPE_INT8,      HOSTTYPE_UINT16,      HOSTTYPE_WIDE_CSTRING, HOSTTYPE_ANSI_DATE_TEXT, HOSTTYPE_EMPTY,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::fuzz::BindHost();
    static auto* description = new standin::CConnectionDescription;
    static tk::test::COfflineConnection* connection = [] {
        auto* c = new tk::test::COfflineConnection(u"parameters", description);
        c->SetOpen(true);
        c->AddInternalReference();
        return c;
    }();

    const auto fields = tk::fuzz::Fields(data, size, 18);
    const std::u16string text = tk::fuzz::Wide(fields[0]);
    const auto words = tk::fuzz::Words(fields.size() > 1 ? fields[1] : std::string());
    const bool utf8 = !words.empty() && words[0] == "utf8";
    connection->SetConnectionCodePage(utf8 ? 65001 : 1252);

    standin::CSqlParameterList list;
    bool valid = true;
    int64_t end = 0;
    size_t nextText = 2;
    for (size_t i = utf8 ? 1 : 0; i < words.size() && list.Count() < 16; ++i) {
        std::vector<std::string> parts{""};
        for (char c : words[i]) {
            if (c == ',') parts.emplace_back();
            else parts.back().push_back(c);
        }
        const int32_t position = int32_t(tk::fuzz::Number(parts, 0));
        const int32_t length = int32_t(tk::fuzz::Number(parts, 1, 1));
        const uint8_t kind = uint8_t(tk::fuzz::Number(parts, 2));
        if (position < end || length < 0 || int64_t(position) + length > int64_t(text.size())) valid = false;
        end = int64_t(position) + length;

        CHostValue value;
        const std::u16string valueText =
            nextText < fields.size() ? tk::fuzz::Wide(fields[nextText++]) : std::u16string(u"1");
        value.SetWideText(valueText.c_str(), int64_t(valueText.size()));
        const uint32_t type = kValueTypes[(kind & 0x7F) % (sizeof kValueTypes / sizeof kValueTypes[0])];
        if (type != HOSTTYPE_STRING) value.ConvertTo(type);
        if (kind & 0x80) value.SetNullFlag();
        // Never the flag that reads the value from a file the value names.
        list.Add(position, length, value, 0);
    }

    auto* context = new CErrorContext;
    context->AddRef();
    auto* reader = new CCapturingReader(connection, context);
    reader->AddInternalReference();
    const int32_t result = reader->ExecuteWithParameters(text.c_str(), list.Get(), 0);
    if (!valid) TK_FUZZ_CHECK(result == 0 && reader->runs == 0 && context->HasReport());
    TK_FUZZ_CHECK(reader->runs <= 1);
    if (result == 1) TK_FUZZ_CHECK(reader->runs == 1);
    ReleaseSharedObject(reader);
    context->Release();
    return 0;
}
