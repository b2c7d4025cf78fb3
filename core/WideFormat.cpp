// The formatting engine behind WideFormat.h: one template over the unit type
// (char16_t for wide formats, char for narrow ones) that walks the format
// and writes into a bounded sink. Integers, strings, characters and pointers
// are rendered here; floating-point conversions go through the C library in
// the C locale, whatever LC_NUMERIC says.
#include "core/WideFormat.h"

#include "core/TString.h"
#include "platform/CodePage.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <type_traits>

namespace {

// Only the 32 bytes 0x80..0x9F go through the table, at index b - 0x80 (0x85 reads entry 5); the
// others equal their UTF-16 unit. The parameter is unsigned because a negative char would miss the
// range test and widen to a wrong unit.
char16_t DecodeCp1252(unsigned char b) {
    return (b >= 0x80 && b < 0xA0) ? platform::k1252High[b - 0x80] : char16_t(b);
}

char EncodeCp1252(char16_t u) {
    // 0x80..0x9F are left out of the direct cast, so such a unit survives only when the table
    // lists it.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return char(u);
    for (int i = 0; i < 32; ++i)
        if (platform::k1252High[i] == u)
            return char(0x80 + i);
    // One unit always gives exactly one byte, which the padding in EmitString counts on.
    return '?';
}

using platform::IsHighSurrogate;
using platform::IsLowSurrogate;

// Counts every unit put and stores those that fit before the last slot,
// which is kept for the NUL.
template <class C>
struct Sink {
    C* buffer;
    size_t size;
    // Units the whole result needs, which may exceed size; the V functions return it, so a caller
    // can measure.
    size_t length = 0;

    void Put(C c) {
        // With size 5, units 0 to 3 are stored and slot 4 stays free. Testing length + 1 rather
        // than size - 1 keeps size 0 from wrapping around to a huge limit.
        if (length + 1 < size)
            buffer[length] = c;
        ++length;
    }
    void Repeat(C c, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Put(c);
    }
    void Finish() {
        if (size == 0)
            return;
        size_t end = length < size - 1 ? length : size - 1;
        if constexpr (std::is_same_v<C, char16_t>) {
            // A cut result never ends on the first half of a pair.
            if (end < length && end > 0 && IsHighSurrogate(buffer[end - 1]))
                --end;
        }
        buffer[end] = 0;
    }
};

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    // -1 means none was given, which differs from 0: %d of 0 writes "0", %.0d of 0 writes nothing.
    int precision = -1;
    int intBits = 32;       // 8, 16, 32 or 64
    int charKind = 0;       // 0 the format's own width, 1 narrow, 2 wide
};

template <class C>
bool IsDigit(C c) { return c >= C('0') && c <= C('9'); }

// Leaves p on the first unit that is no digit; no digits at all give 0. From 0x7FFFFFF on, further
// digits are consumed but not added, so the largest result is 134217726 * 10 + 9 = 1342177269,
// which still fits an int.
template <class C>
int ReadNumber(const C*& p) {
    long long v = 0;
    while (IsDigit(*p)) {
        if (v < 0x7FFFFFF)
            v = v * 10 + (*p - C('0'));
        ++p;
    }
    return int(v);
}

// Writes left pad, sign, prefix, leading zeros, digits and right pad, in that order. Example:
// %+06d of 42 has a body of 3 and a pad of 3, and the '0' flag puts the pad behind the sign:
// +00042.
template <class C>
void EmitInteger(Sink<C>& out, const Spec& spec, C conv, uint64_t magnitude, bool negative) {
    // The longest case, 64 bits in octal, takes 22 digits. They are stored lowest first and
    // written backwards. The value 0 stores none, so its "0" comes from the minimum digit count
    // below.
    char digits[32];
    int n = 0;
    unsigned base = 10;
    if (conv == C('o'))
        base = 8;
    else if (conv == C('x') || conv == C('X'))
        base = 16;
    const char* alphabet = conv == C('X') ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t v = magnitude; v != 0; v /= base)
        digits[n++] = alphabet[v % base];
    // Precision is the minimum number of digits; the default of 1 writes "0",
    // an explicit 0 writes nothing for the value 0.
    size_t minDigits = spec.precision < 0 ? 1 : size_t(spec.precision);
    size_t digitCount = size_t(n) > minDigits ? size_t(n) : minDigits;
    bool signedConv = conv == C('d') || conv == C('i');
    char sign = 0;
    if (signedConv) {
        if (negative)
            sign = '-';
        else if (spec.plus)
            sign = '+';
        else if (spec.space)
            sign = ' ';
    }
    const char* prefix = "";
    if (spec.alt && magnitude != 0) {
        if (conv == C('x'))
            prefix = "0x";
        else if (conv == C('X'))
            prefix = "0X";
    }
    // The test asks whether the precision has already supplied a zero: %#o of 8 grows from 10 to
    // 010, while %#.3o of 8 is 010 without help.
    if (spec.alt && conv == C('o') && digitCount <= size_t(n))
        digitCount = size_t(n) + 1;  // octal '#' guarantees a leading zero
    size_t prefixLength = std::strlen(prefix) + (sign ? 1 : 0);
    size_t body = prefixLength + digitCount;
    size_t pad = size_t(spec.width) > body ? size_t(spec.width) - body : 0;
    // A '-' flag or an explicit precision switches the '0' flag off: %05.2d of 7 gives three
    // spaces and 07.
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !zeroPad)
        out.Repeat(C(' '), pad);
    if (sign)
        out.Put(C(sign));
    for (const char* q = prefix; *q; ++q)
        out.Put(C(*q));
    // These zeros must follow the sign and prefix: %#06x of 255 gives 0x00ff.
    if (zeroPad)
        out.Repeat(C('0'), pad);
    out.Repeat(C('0'), digitCount - size_t(n));
    while (n > 0)
        out.Put(C(digits[--n]));
    if (spec.left)
        out.Repeat(C(' '), pad);
}

// Strings: the precision limits the units taken from the argument, the width
// pads the result (with zeros under the '0' flag, as the Windows library does).
template <class C, class S>
void EmitString(Sink<C>& out, const Spec& spec, const S* text) {
    // Stands in for a null argument and obeys the precision like any text: %.3s gives "(nu".
    static const char kNull[] = "(null)";
    size_t limit = spec.precision < 0 ? SIZE_MAX : size_t(spec.precision);
    size_t length = 0;
    if (text) {
        while (length < limit && text[length])
            ++length;
        // A precision never ends the text on the first half of a pair.
        if constexpr (std::is_same_v<S, char16_t>) {
            // When the loop stopped at the limit, text[length] is the unit cut off; if it
            // completes a pair, the first half goes too. A high surrogate without a partner is
            // kept.
            if (length == limit && length > 0 && IsHighSurrogate(text[length - 1]) && IsLowSurrogate(text[length]))
                --length;
        }
    } else {
        length = std::strlen(kNull) < limit ? std::strlen(kNull) : limit;
    }
    // Characters written differ from units read only for UTF-16 into narrow
    // text, where a surrogate pair becomes one '?'.
    size_t written = length;
    if constexpr (std::is_same_v<S, char16_t> && !std::is_same_v<C, char16_t>) {
        if (text)
            for (size_t i = 0; i + 1 < length; ++i)
                if (IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1])) {
                    // A letter, a pair and a letter are four units read but three written, so a
                    // width of 5 pads two.
                    --written;
                    ++i;
                }
    }
    size_t pad = size_t(spec.width) > written ? size_t(spec.width) - written : 0;
    C padChar = spec.zero && !spec.left ? C('0') : C(' ');
    if (!spec.left)
        out.Repeat(padChar, pad);
    if (!text) {
        for (size_t i = 0; i < length; ++i)
            out.Put(C(kNull[i]));
    } else {
        for (size_t i = 0; i < length; ++i) {
            if constexpr (std::is_same_v<S, C>) {
                out.Put(text[i]);
            } else if constexpr (std::is_same_v<S, char>) {
                out.Put(C(DecodeCp1252(static_cast<unsigned char>(text[i]))));
            } else {
                // Stepping onto the low half lets the pair reach the test below only once, giving
                // the single '?' that written counted. A lone half gives '?' as well.
                if (i + 1 < length && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]))
                    ++i;
                if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
                    out.Put(C('?'));
                else
                    out.Put(C(EncodeCp1252(text[i])));
            }
        }
    }
    if (spec.left)
        out.Repeat(C(' '), pad);
}

// The precision plays no part here. A value of 0 is put as a real NUL unit and counted in the
// length.
template <class C>
void EmitChar(Sink<C>& out, const Spec& spec, C c) {
    size_t pad = spec.width > 1 ? size_t(spec.width) - 1 : 0;
    C padChar = spec.zero && !spec.left ? C('0') : C(' ');
    if (!spec.left)
        out.Repeat(padChar, pad);
    out.Put(c);
    if (spec.left)
        out.Repeat(C(' '), pad);
}

// Made on first use and never freed. If newlocale fails it stays null, and EmitFloat then formats
// in the thread's current locale.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Floating point through snprintf in the C locale; the result is ASCII.
template <class C>
void EmitFloat(Sink<C>& out, const Spec& spec, char conv, double value) {
    // The longest format is '%', five flags, "*.*", the conversion and the NUL: 11 characters.
    // Width and precision travel as arguments, so they cannot lengthen it.
    char format[16];
    char* f = format;
    *f++ = '%';
    if (spec.left) *f++ = '-';
    if (spec.plus) *f++ = '+';
    if (spec.space) *f++ = ' ';
    if (spec.alt) *f++ = '#';
    if (spec.zero) *f++ = '0';
    *f++ = '*';
    *f++ = '.';
    *f++ = '*';
    *f++ = conv;
    *f = 0;
    // snprintf reads a negative precision as none given, which lets %a print as many digits as the
    // value needs; the others get the usual 6.
    int precision = spec.precision < 0 ? (conv == 'a' || conv == 'A' ? -1 : 6) : spec.precision;
    char local[128];
    // uselocale changes the calling thread only. The old locale must come back after the second
    // snprintf below, not before it.
    locale_t previous = CLocale() ? uselocale(CLocale()) : locale_t(0);
    int n = std::snprintf(local, sizeof local, format, spec.width, precision, value);
    const char* text = local;
    char* heap = nullptr;
    // snprintf answers the length it needed, so 128 or more did not fit with its NUL (%f of 1e200
    // has 201 digits before the point). A second pass fills a heap block; if that cannot be had,
    // the first 127 characters are written.
    if (n >= int(sizeof local)) {
        heap = static_cast<char*>(std::malloc(size_t(n) + 1));
        if (heap) {
            std::snprintf(heap, size_t(n) + 1, format, spec.width, precision, value);
            text = heap;
        } else {
            n = int(sizeof local) - 1;
        }
    }
    if (previous)
        uselocale(previous);
    // A negative n from a failed snprintf writes nothing.
    for (int i = 0; i < n && text[i]; ++i)
        out.Put(C(static_cast<unsigned char>(text[i])));
    std::free(heap);
}

// Copies plain units and turns each conversion into a fresh Spec and at most one Emit call. The
// list comes by pointer so that every va_arg advances the same copy; the order is width,
// precision, value.
template <class C>
void Format(Sink<C>& out, const C* p, va_list* ap) {
    constexpr bool kWide = std::is_same_v<C, char16_t>;
    while (*p) {
        if (*p != C('%')) {
            out.Put(*p++);
            continue;
        }
        // Remembers the '%' so that an unknown or unfinished conversion can be copied whole.
        const C* start = p++;
        if (*p == C('%')) {
            out.Put(C('%'));
            ++p;
            continue;
        }
        Spec spec;
        for (;; ++p) {
            if (*p == C('-')) spec.left = true;
            else if (*p == C('+')) spec.plus = true;
            else if (*p == C(' ')) spec.space = true;
            else if (*p == C('#')) spec.alt = true;
            else if (*p == C('0')) spec.zero = true;
            else break;
        }
        if (*p == C('*')) {
            int w = va_arg(*ap, int);
            // A negative '*' width means left alignment by its absolute value; INT32_MIN has no
            // positive counterpart and is clamped.
            if (w < 0) {
                spec.left = true;
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            spec.width = w;
            ++p;
        } else {
            spec.width = ReadNumber(p);
        }
        if (*p == C('.')) {
            ++p;
            if (*p == C('*')) {
                int v = va_arg(*ap, int);
                spec.precision = v < 0 ? -1 : v;
                ++p;
            } else {
                spec.precision = ReadNumber(p);
            }
        }
        // Length modifiers, with the Windows meanings (l is 32-bit).
        for (bool more = true; more;) {
            // h and l set both an integer size and a character kind, because the conversion letter
            // is not known yet; the letter decides which of the two counts.
            switch (*p) {
            case 'h':
                if (p[1] == C('h')) { spec.intBits = 8; ++p; }
                else spec.intBits = 16;
                spec.charKind = 1;
                ++p;
                break;
            case 'l':
                if (p[1] == C('l')) { spec.intBits = 64; ++p; }
                else spec.intBits = 32;
                spec.charKind = 2;
                ++p;
                break;
            case 'w': spec.charKind = 2; ++p; break;
            case 'I':
                if (p[1] == C('6') && p[2] == C('4')) { spec.intBits = 64; p += 3; }
                else if (p[1] == C('3') && p[2] == C('2')) { spec.intBits = 32; p += 3; }
                else { spec.intBits = 64; ++p; }
                break;
            case 'j': case 'z': case 't': case 'q': spec.intBits = 64; ++p; break;
            // 'F' is no modifier here but the upper-case form of %f.
            case 'L': case 'N': ++p; break;
            default: more = false; break;
            }
        }
        C conv = *p;
        if (conv == 0) {
            // A format cut inside a conversion: copy what there is.
            for (const C* q = start; q < p; ++q)
                out.Put(*q);
            break;
        }
        ++p;
        switch (conv) {
        case 'd': case 'i': {
            int64_t v;
            if (spec.intBits == 64) v = va_arg(*ap, long long);
            else {
                int i = va_arg(*ap, int);
                // Short arguments arrive promoted to int, so the cut happens here: %hhd of 300
                // prints 44.
                v = spec.intBits == 16 ? int64_t(int16_t(i)) : spec.intBits == 8 ? int64_t(int8_t(i)) : int64_t(i);
            }
            // Subtracting in unsigned arithmetic also works for INT64_MIN, whose magnitude no
            // int64_t can hold.
            uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            EmitInteger(out, spec, conv, magnitude, v < 0);
            break;
        }
        case 'u': case 'o': case 'x': case 'X': {
            uint64_t v;
            if (spec.intBits == 64) v = va_arg(*ap, unsigned long long);
            else {
                unsigned u = va_arg(*ap, unsigned);
                v = spec.intBits == 16 ? uint16_t(u) : spec.intBits == 8 ? uint8_t(u) : uint32_t(u);
            }
            EmitInteger(out, spec, conv, v, false);
            break;
        }
        case 'p': {
            uint64_t v = reinterpret_cast<uintptr_t>(va_arg(*ap, void*));
            // A new Spec takes over only '-' and the width; the other flags and any precision are
            // dropped.
            Spec hex;
            hex.left = spec.left;
            hex.width = spec.width;
            hex.precision = 16;
            EmitInteger(out, hex, C('X'), v, false);
            break;
        }
        case 'c': case 'C': {
            int v = va_arg(*ap, int);
            // Without h/l/w, c is the format's own width and C the other one.
            bool wideArg = spec.charKind == 2 || (spec.charKind == 0 && ((conv == C('c')) == kWide));
            if constexpr (kWide)
                EmitChar(out, spec, wideArg ? char16_t(v) : DecodeCp1252(static_cast<unsigned char>(v)));
            else
                EmitChar(out, spec, wideArg ? EncodeCp1252(char16_t(v)) : char(v));
            break;
        }
        case 's': case 'S': {
            bool wideArg = spec.charKind == 2 || (spec.charKind == 0 && ((conv == C('s')) == kWide));
            if (wideArg)
                EmitString(out, spec, va_arg(*ap, const char16_t*));
            else
                EmitString(out, spec, va_arg(*ap, const char*));
            break;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            EmitFloat(out, spec, char(conv), va_arg(*ap, double));
            break;
        // Without taking the pointer off the list, the next conversion would read it as its own
        // argument.
        case 'n':
            (void)va_arg(*ap, void*);
            break;
        default:
            // p already stands behind the letter, so the letter is copied too. No argument is
            // taken for it, though a '*' before it has used its own.
            for (const C* q = start; q < p; ++q)
                out.Put(*q);
            break;
        }
    }
    out.Finish();
}

}  // namespace

size_t FormatWideV(char16_t* buffer, size_t size, const char16_t* format, va_list args) {
    // A null buffer forces the size to 0, so the call only measures, whatever size was passed.
    Sink<char16_t> out{buffer, buffer ? size : 0};
    if (!format) {
        out.Finish();
        return 0;
    }
    va_list ap;
    va_copy(ap, args);
    Format(out, format, &ap);
    va_end(ap);
    return out.length;
}

size_t FormatNarrowV(char* buffer, size_t size, const char* format, va_list args) {
    Sink<char> out{buffer, buffer ? size : 0};
    if (!format) {
        out.Finish();
        return 0;
    }
    va_list ap;
    va_copy(ap, args);
    Format(out, format, &ap);
    va_end(ap);
    return out.length;
}

int64_t FormatWideToBuffer(char16_t* buffer, size_t size, const char16_t* format, ...) {
    if (!buffer || size == 0)
        return 0;
    va_list args;
    va_start(args, format);
    FormatWideV(buffer, size, format, args);
    va_end(args);
    return TextLength(buffer);
}

int64_t FormatNarrowToBuffer(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0)
        return 0;
    va_list args;
    va_start(args, format);
    FormatNarrowV(buffer, size, format, args);
    va_end(args);
    // Measured in the buffer, because FormatNarrowV's answer also counts units that were cut off;
    // a NUL put by %c ends the count early.
    return int64_t(std::strlen(buffer));
}
