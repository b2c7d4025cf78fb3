// The stand-in host's statement analyser over a small schema, with and
// without a parameter set, as a statement and as a condition. An analysis
// that is given has every clause range inside the text; a refused one says
// why; none is left alive. Input: the text, then the form (a number: 1 a condition,
// 2 with parameters).
#include <memory>
#include <string>

#include "host/HostValue.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

std::shared_ptr<standin::CHostSchema> Schema() {
    auto schema = std::make_shared<standin::CHostSchema>();
    schema->AddTable(u"customers", {
                                       {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
                                       {.name = u"name", .itemType = 2, .elementSize = 41},
                                       {.name = u"city", .itemType = 2, .elementSize = 31, .flags = 0x2800},
                                       {.name = u"born", .itemType = 14, .elementSize = 9},
                                   });
    schema->AddTable(u"orders", {
                                    {.name = u"no", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
                                    {.name = u"customer", .itemType = 5, .elementSize = 4},
                                    {.name = u"total", .itemType = 7, .elementSize = 8},
                                });
    return schema;
}

void CheckRange(int64_t start, int64_t end, size_t length) {
    if (start < 0) return;
    TK_FUZZ_CHECK(end >= start - 1 && end < int64_t(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::fuzz::BindHost();
    static const std::shared_ptr<standin::CHostSchema> schema = Schema();
    static standin::CHostParameterSet* parameters = [] {
        auto* set = standin::CHostParameterSet::Create();
        CHostValue one;
        one.SetInt32(1);
        set->Set(u"p", one);
        set->Set(u"1", one);
        return set;
    }();

    const auto fields = tk::fuzz::Fields(data, size, 2);
    const std::u16string text = tk::fuzz::Wide(fields[0]);
    const uint64_t form = fields.size() > 1 ? tk::fuzz::Number(tk::fuzz::Words(fields[1]), 0) : 0;

    std::u16string error;
    standin::CStatementAnalysis* analysis =
        form & 1 ? standin::AnalyseCondition(schema, {u"customers", u"orders"}, text, form & 2 ? parameters : nullptr,
                                             &error)
                 : standin::AnalyseStatement(schema, text, form & 2 ? parameters : nullptr, &error);
    if (!analysis) {
        TK_FUZZ_CHECK(!error.empty());
    } else {
        CheckRange(analysis->whereStart, analysis->whereEnd, text.size());
        CheckRange(analysis->orderByStart, analysis->orderByEnd, text.size());
        TK_FUZZ_CHECK(analysis->selectListEnd <= int64_t(text.size()) + 1);
        analysis->Release();
    }
    TK_FUZZ_CHECK(standin::CStatementAnalysis::LiveCount() == 0);
    return 0;
}
