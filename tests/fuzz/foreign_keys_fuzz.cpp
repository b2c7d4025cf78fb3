// SHOW CREATE TABLE texts through the foreign-key reader of the catalog
// listings. Input: the definition, the table name, then the flags (a number).
// Every line written has nine fields, and there are never more lines than
// CONSTRAINT words in the definition.
#include <algorithm>

#include "core/TString.h"
#include "server/CatalogText.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// Names every composite list after a key whose name holds a tab and a line
// break, as a server's index name may.
class CKeyNames final : public IForeignKeyKeyNames {
public:
    void NameColumns(const CTString&, bool referenced, CTString& columns, int32_t count) override {
        TK_FUZZ_CHECK(count > 1);
        if (referenced) columns = u"key\tof\r\nparent";
    }
};

size_t Count(const std::u16string& text, const std::u16string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto fields = tk::fuzz::Fields(data, size, 3);
    const std::u16string definition = tk::fuzz::Wide(fields[0]);
    const std::u16string table = fields.size() > 1 ? tk::fuzz::Wide(fields[1]) : std::u16string(u"t");
    const int32_t flags =
        fields.size() > 2 ? int32_t(tk::fuzz::Number(tk::fuzz::Words(fields[2]), 0)) : kCatalogDetailed;

    CKeyNames names;
    CTString out;
    ParseForeignKeyLines(out, definition.c_str(), table.c_str(), flags, &names);
    const std::u16string text(out.GetText());
    if (!(flags & kCatalogDetailed)) {
        TK_FUZZ_CHECK(text.empty());
        return 0;
    }
    if (text.empty()) return 0;
    const size_t lines = Count(text, u"\r\n") + 1;
    TK_FUZZ_CHECK(lines <= Count(definition, u"CONSTRAINT"));
    TK_FUZZ_CHECK(Count(text, u"\t") == 8 * lines);
    TK_FUZZ_CHECK(Count(text, u"\r") == lines - 1 && Count(text, u"\n") == lines - 1);
    return 0;
}
