// The project's printf-style formatter, wide and narrow, with formats from
// the input. The driver's own formats always match their arguments, so the
// harness reads each format by the conventions of core/WideFormat.h and
// passes an argument of the kind every conversion takes: integers for
// d i u o x X c C p and '*', strings for s S, a pointer for n, doubles for
// e E f F g G a A. A formatter that reads another kind, or more arguments,
// than those conventions say reads the wrong argument (an integer as a
// string crashes), and formatting the format piece by piece, each conversion
// with its own arguments, then gives another text. Each result is measured,
// then written whole and into a smaller buffer, which must hold a terminated
// prefix of it that ends on no half of a surrogate pair; a precision alone
// on a UTF-16 text keeps a prefix of it that splits no pair.
//
// Input: the format, then the values of its arguments as words (the n-th
// word for the n-th argument that takes a value: an integer, a '*' count or
// a double, "nan" and "inf" too), then a UTF-16 and a narrow text for the
// strings, then the size of the small buffer. Formats with widths or
// precisions of more than four digits, more than 20 integer-class arguments
// or more than 8 doubles are passed over: the driver writes none, and the
// arguments must stay within the registers and stack slots the call gives.
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/WideFormat.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

enum class EArgument { Integer, Count, WideText, NarrowText, Pointer, Real };

constexpr size_t kIntegers = 20;
constexpr size_t kReals = 8;

// One piece of a format: a run of literal text, or one conversion from its
// '%' on, with the arguments it takes (from `firstArgument`, `arguments` of
// them). `precisionOnly`: a conversion with a precision and no width.
struct stPiece {
    size_t start = 0, end = 0;
    size_t firstArgument = 0, arguments = 0;
    bool precisionOnly = false;
};

// The arguments a format takes, in order, and its pieces; false for a
// format passed over.
template <class C>
bool ArgumentsOf(const C* format, std::vector<EArgument>& out, std::vector<stPiece>& pieces) {
    constexpr bool kWideFormat = sizeof(C) == 2;
    const C* p = format;
    auto skipDigits = [&p]() {
        size_t n = 0;
        while (*p >= C('0') && *p <= C('9')) ++p, ++n;
        return n <= 4;
    };
    while (*p) {
        stPiece piece;
        piece.start = size_t(p - format);
        piece.firstArgument = out.size();
        if (*p != C('%')) {
            while (*p && *p != C('%')) ++p;
            piece.end = size_t(p - format);
            pieces.push_back(piece);
            continue;
        }
        ++p;
        if (*p == C('%')) {
            ++p;
            piece.end = size_t(p - format);
            pieces.push_back(piece);
            continue;
        }
        while (*p == C('-') || *p == C('+') || *p == C(' ') || *p == C('#') || *p == C('0')) ++p;
        const C* widthAt = p;
        if (*p == C('*')) {
            out.push_back(EArgument::Count);
            ++p;
        } else if (!skipDigits()) {
            return false;
        }
        piece.precisionOnly = p == widthAt && *p == C('.');
        if (*p == C('.')) {
            ++p;
            if (*p == C('*')) {
                out.push_back(EArgument::Count);
                ++p;
            } else if (!skipDigits()) {
                return false;
            }
        }
        int width = 0;  // 1 narrow, 2 wide: h, and l or w
        for (bool more = true; more;) {
            switch (*p) {
            case C('h'): width = 1; ++p; break;
            case C('l'): case C('w'): width = 2; ++p; break;
            case C('j'): case C('z'): case C('t'): case C('q'): case C('L'): case C('N'): ++p; break;
            case C('I'):
                if ((p[1] == C('6') && p[2] == C('4')) || (p[1] == C('3') && p[2] == C('2'))) p += 2;
                ++p;
                break;
            default: more = false; break;
            }
        }
        const C conversion = *p;
        if (conversion != 0) ++p;
        piece.end = size_t(p - format);
        switch (conversion) {
        case C('d'): case C('i'): case C('u'): case C('o'): case C('x'): case C('X'): case C('c'): case C('C'):
        case C('p'): out.push_back(EArgument::Integer); break;
        case C('s'): case C('S'): {
            const bool wide = width == 2 || (width == 0 && ((conversion == C('s')) == kWideFormat));
            out.push_back(wide ? EArgument::WideText : EArgument::NarrowText);
            break;
        }
        case C('n'): out.push_back(EArgument::Pointer); break;
        case C('e'): case C('E'): case C('f'): case C('F'): case C('g'): case C('G'): case C('a'): case C('A'):
            out.push_back(EArgument::Real);
            break;
        default: break;
        }
        piece.arguments = out.size() - piece.firstArgument;
        pieces.push_back(piece);
    }
    return true;
}

// The argument registers and slots of one call: kIntegers integer-class
// arguments (integers and pointers, in order), then kReals doubles.
struct stArguments {
    uint64_t integers[kIntegers] = {};
    double reals[kReals] = {};
};

#define TK_FUZZ_ARGUMENTS(a)                                                                                  \
    a.integers[0], a.integers[1], a.integers[2], a.integers[3], a.integers[4], a.integers[5], a.integers[6],    \
        a.integers[7], a.integers[8], a.integers[9], a.integers[10], a.integers[11], a.integers[12],            \
        a.integers[13], a.integers[14], a.integers[15], a.integers[16], a.integers[17], a.integers[18],         \
        a.integers[19], a.reals[0], a.reals[1], a.reals[2], a.reals[3], a.reals[4], a.reals[5], a.reals[6],     \
        a.reals[7]

// The formatter of the format's width with a variable argument list.
template <class C>
size_t Format(C* buffer, size_t size, const C* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = 0;
    if constexpr (sizeof(C) == 2) n = FormatWideV(buffer, size, format, args);
    else n = FormatNarrowV(buffer, size, format, args);
    va_end(args);
    return n;
}

// The values for the arguments [first, first + count) of a format:
// integers from the input ('*' counts kept to what the driver's formats
// use), the texts and the %n target from buffers of the harness. The n-th
// argument that takes a value reads the n-th word, whichever piece it is in.
bool Fill(const std::vector<EArgument>& kinds, size_t first, size_t count, const std::vector<std::string>& values,
          const char16_t* wideText, const char* narrowText, int* target, stArguments& out) {
    size_t at = 0;
    for (size_t k = 0; k < first; ++k)
        if (kinds[k] == EArgument::Integer || kinds[k] == EArgument::Count || kinds[k] == EArgument::Real) ++at;
    size_t integers = 0, reals = 0;
    for (size_t k = first; k < first + count; ++k) {
        const EArgument kind = kinds[k];
        if (kind == EArgument::Real) {
            if (reals == kReals) return false;
            out.reals[reals++] = tk::fuzz::Real(values, at++);
            continue;
        }
        if (integers == kIntegers) return false;
        uint64_t& slot = out.integers[integers++];
        switch (kind) {
        case EArgument::Integer: slot = tk::fuzz::Number(values, at++); break;
        case EArgument::Count: slot = uint64_t(int64_t(int32_t(tk::fuzz::Number(values, at++)) % 601)); break;
        case EArgument::WideText: slot = reinterpret_cast<uintptr_t>(wideText); break;
        case EArgument::NarrowText: slot = reinterpret_cast<uintptr_t>(narrowText); break;
        default: slot = reinterpret_cast<uintptr_t>(target); break;
        }
    }
    return true;
}

// Measures, writes whole and into smallSize units; answers the whole text.
template <class C, class Call>
std::basic_string<C> CheckBounded(Call call, size_t smallSize) {
    const size_t n = call(nullptr, 0);
    TK_FUZZ_CHECK(n < (size_t(1) << 24));
    std::vector<C> whole(n + 1, C('#'));
    TK_FUZZ_CHECK(call(whole.data(), whole.size()) == n);
    TK_FUZZ_CHECK(whole[n] == 0);
    const std::basic_string<C> text(whole.data(), n);
    if (smallSize > n) return text;
    // Exactly smallSize units on the heap: a write past them is a finding.
    std::vector<C> part(smallSize, C('#'));
    TK_FUZZ_CHECK(call(part.data(), part.size()) == n);
    if (smallSize == 0) return text;
    // smallSize - 1 units and the NUL, one unit less when a surrogate pair
    // would have been cut.
    size_t end = smallSize - 1;
    if (part[end] != 0) {
        TK_FUZZ_CHECK(sizeof(C) == 2 && end > 0 && part[end - 1] == 0);
        --end;
        TK_FUZZ_CHECK(whole[end] >= 0xD800 && whole[end] <= 0xDBFF);
    }
    TK_FUZZ_CHECK(std::memcmp(part.data(), whole.data(), end * sizeof(C)) == 0);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto fields = tk::fuzz::Fields(data, size, 5);
    const std::u16string format = tk::fuzz::Wide(fields[0]);
    const std::string& narrowFormat = fields[0];
    const auto arguments = tk::fuzz::Words(fields.size() > 1 ? fields[1] : std::string());
    const std::u16string wideText = fields.size() > 2 ? tk::fuzz::Wide(fields[2]) : std::u16string(u"w\u00E9");
    const std::string narrowText = fields.size() > 3 ? fields[3] : std::string("n\xE9");
    const size_t smallSize = size_t(tk::fuzz::Number(tk::fuzz::Words(fields.size() > 4 ? fields[4] : ""), 0, 3) % 512);
    int target = 0;

    std::vector<EArgument> kinds;
    std::vector<stPiece> pieces;
    stArguments wide;
    if (ArgumentsOf(format.c_str(), kinds, pieces) &&
        Fill(kinds, 0, kinds.size(), arguments, wideText.c_str(), narrowText.c_str(), &target, wide)) {
        auto call = [&](char16_t* buffer, size_t n) { return Format(buffer, n, format.c_str(), TK_FUZZ_ARGUMENTS(wide)); };
        const std::u16string whole = CheckBounded<char16_t>(call, smallSize);
        // Piece by piece, each with its own arguments, the same text: every
        // conversion took the arguments the conventions give it, no more.
        std::u16string joined;
        for (const stPiece& piece : pieces) {
            const std::u16string part = format.substr(piece.start, piece.end - piece.start);
            stArguments own;
            Fill(kinds, piece.firstArgument, piece.arguments, arguments, wideText.c_str(), narrowText.c_str(), &target,
                 own);
            std::u16string out(Format<char16_t>(nullptr, 0, part.c_str(), TK_FUZZ_ARGUMENTS(own)), u'\0');
            Format(out.data(), out.size() + 1, part.c_str(), TK_FUZZ_ARGUMENTS(own));
            // A precision alone on a UTF-16 text keeps a prefix of it that
            // ends on no half of a pair.
            if (piece.precisionOnly && piece.arguments > 0 && kinds[piece.firstArgument + piece.arguments - 1] ==
                                                                  EArgument::WideText) {
                TK_FUZZ_CHECK(wideText.compare(0, out.size(), out) == 0);
                if (!out.empty() && out.size() < wideText.size()) {
                    const char16_t last = out.back(), after = wideText[out.size()];
                    TK_FUZZ_CHECK(!(last >= 0xD800 && last <= 0xDBFF && after >= 0xDC00 && after <= 0xDFFF));
                }
            }
            joined += out;
        }
        TK_FUZZ_CHECK(joined == whole);
    }
    kinds.clear();
    pieces.clear();
    stArguments narrow;
    if (ArgumentsOf(narrowFormat.c_str(), kinds, pieces) &&
        Fill(kinds, 0, kinds.size(), arguments, wideText.c_str(), narrowText.c_str(), &target, narrow)) {
        CheckBounded<char>(
            [&](char* buffer, size_t n) { return Format(buffer, n, narrowFormat.c_str(), TK_FUZZ_ARGUMENTS(narrow)); },
            smallSize);
    }
    TK_FUZZ_CHECK(target == 0);  // %n writes nothing
    return 0;
}
