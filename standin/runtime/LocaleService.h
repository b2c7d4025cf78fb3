// The stand-in runtime's locale service (service 12): a settable character
// set and ANSI code page, and comparison and mapping built on the one case
// fold of standin/runtime/CaseFold.h. Comparison ignores case when flag 1 is
// given; non-spacing marks are never ignored, so the mapping needs no
// decomposition to stay consistent with it.
#pragma once
#include "host/interfaces/HostLocaleService.h"

namespace standin {

class CStandInLocaleService final : public IHostLocaleService {
public:
    int32_t Reserved0() override { return 0; }
    int32_t Reserved1() override { return 0; }
    int32_t GetCharset() override { return mCharset; }
    int32_t GetAnsiTextCodePage(const char* text, int32_t length) override;
    int32_t Reserved4() override { return 0; }
    int32_t Reserved5() override { return 0; }
    int32_t Reserved6() override { return 0; }
    int32_t CompareText(uint32_t locale, uint32_t flags, const char16_t* first, int32_t firstLength,
                        const char16_t* second, int32_t secondLength) override;
    int32_t Reserved8() override { return 0; }
    int32_t Reserved9() override { return 0; }
    int32_t Reserved10() override { return 0; }
    int32_t MapCharacters(uint32_t flags, char16_t* output, int32_t outputSize, const char16_t* input,
                          int32_t inputLength) override;
    int32_t Reserved12() override { return 0; }
    int32_t MapText(uint32_t locale, uint32_t flags, const char16_t* input, int32_t inputLength,
                    char16_t* output, int32_t outputSize) override;

    int32_t mCharset = 0;         // Windows ANSI character set
    int32_t mAnsiCodePage = 1252;
};

}  // namespace standin
