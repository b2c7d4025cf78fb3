// The stand-in host's tokenizer of its query language. Tokens come in text
// order inside the text, each range within it, the End token last at the
// text's length; a refused text says why. Input: the text.
#include <string>
#include <vector>

#include "standin/SqlTokenizer.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto fields = tk::fuzz::Fields(data, size, 1);
    const std::u16string text = tk::fuzz::Wide(fields[0]);

    std::vector<standin::stToken> tokens;
    std::u16string error;
    if (!standin::TokenizeSql(text, tokens, error)) {
        TK_FUZZ_CHECK(!error.empty());
        return 0;
    }
    TK_FUZZ_CHECK(!tokens.empty() && tokens.back().kind == standin::ETokenKind::End);
    TK_FUZZ_CHECK(tokens.back().start == int64_t(text.size()));
    int64_t previousEnd = -1;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const standin::stToken& token = tokens[i];
        TK_FUZZ_CHECK(token.kind != standin::ETokenKind::End);
        TK_FUZZ_CHECK(token.start > previousEnd && token.end >= token.start);
        TK_FUZZ_CHECK(token.end < int64_t(text.size()));
        previousEnd = token.end;
    }
    return 0;
}
