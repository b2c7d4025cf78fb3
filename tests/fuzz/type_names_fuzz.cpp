// The server's column type texts and collations (the type cells of SHOW
// COLUMNS) through the type-name parser and the size reader. Input: the type
// text, then the collation.
#include "server/ColumnTypeNames.h"
#include "standin/ConnectionDescription.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/OfflineConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::fuzz::BindHost();
    static auto* description = new standin::CConnectionDescription;
    static auto* connection = new tk::test::COfflineConnection(u"types", description);

    const auto fields = tk::fuzz::Fields(data, size, 2);
    const std::u16string type = tk::fuzz::Wide(fields[0]);
    const std::u16string collation = fields.size() > 1 ? tk::fuzz::Wide(fields[1]) : std::u16string();

    int32_t itemType = -1, itemSize = -1, integers = -1, decimals = -1;
    TK_FUZZ_CHECK(connection->ParseServerTypeName(nullptr, &itemType, &itemSize, &integers, &decimals, type.c_str(),
                                                  fields.size() > 1 ? collation.c_str() : nullptr) == 1);
    TK_FUZZ_CHECK(itemType >= 1 && itemType <= 31 && itemType != 8);
    TK_FUZZ_CHECK(itemSize >= 0);
    TK_FUZZ_CHECK(integers >= 0 && decimals >= 0);

    for (const char16_t* keyword : {u"VARCHAR", u"CHAR", u"", u"VARYING CHARACTER"})
        TK_FUZZ_CHECK(ParseTypeSize(type.c_str(), keyword) >= 0);
    return 0;
}
