// Code-page conversion: one codec per code page, found by number. UTF-8 is
// decoded and encoded here; single-byte code pages use a table of their high
// half (1252's is written out below, the others are read once from iconv);
// double-byte code pages go through iconv one character at a time, so that
// every character's result can be checked before it is written.
#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <mutex>
#include <string>

#include "platform/AsciiRun.h"

namespace platform {
namespace {

// Converts text between code-page bytes and UTF-16 and answers questions about code pages and
// UTF-8 prefixes. A public call looks up its codec in one static array, and Decode or Encode then
// walks the source one character at a time, choosing by the codec's kind. Tables and iconv
// descriptors are made on first use and kept in the codec, so threads share them: the table behind
// a once flag, the descriptors behind the codec's lock. Both loops stop before a character that
// does not fit, so the counts they report end on whole characters.
enum class CodecKind { Utf8, SingleByte, DoubleByte };

// The high half of a single-byte code page and its inverse, sorted by unit.
struct SingleByteTable {
    // Set last, by FinishReverse. While it is false the conversion loops refuse the code page.
    bool available = false;
    // Indexed by byte minus 0x80, so byte 0xE9 is at 0x69.
    char16_t high[128] = {};  // 0: the byte is undefined
    // Pairs of unit and byte. Only the first reverseCount entries are filled and sorted, so a
    // search must end there.
    std::array<std::pair<char16_t, unsigned char>, 128> reverse{};
    int reverseCount = 0;
};

// Holds a once flag and a mutex, so it can be neither copied nor moved. Codecs are built in place
// in gCodecs and passed on by pointer or reference.
struct Codec {
    int codePage;
    CodecKind kind;
    const char* iconvName;
    std::once_flag tableOnce;
    SingleByteTable table;
    std::mutex iconvLock;  // an iconv descriptor is used by one thread at a time
    // Opened on first use by OpenIconv and kept for later calls. Both descriptors carry conversion
    // state, so each character starts with a reset.
    iconv_t decoder = reinterpret_cast<iconv_t>(-1);
    iconv_t encoder = reinterpret_cast<iconv_t>(-1);
    // Remembers a failed open, so later calls fail at once instead of asking iconv again.
    bool iconvFailed = false;
};

// The order of the first two entries matters: FindCodec returns them by index. The rest are found
// by their number and may stand in any order.
Codec gCodecs[] = {
    {65001, CodecKind::Utf8, nullptr, {}, {}, {}},
    {1252, CodecKind::SingleByte, nullptr, {}, {}, {}},
    {874, CodecKind::SingleByte, "CP874", {}, {}, {}},
    {1250, CodecKind::SingleByte, "CP1250", {}, {}, {}},
    {1251, CodecKind::SingleByte, "CP1251", {}, {}, {}},
    {1253, CodecKind::SingleByte, "CP1253", {}, {}, {}},
    {1254, CodecKind::SingleByte, "CP1254", {}, {}, {}},
    {1255, CodecKind::SingleByte, "CP1255", {}, {}, {}},
    {1256, CodecKind::SingleByte, "CP1256", {}, {}, {}},
    {1257, CodecKind::SingleByte, "CP1257", {}, {}, {}},
    {1258, CodecKind::SingleByte, "CP1258", {}, {}, {}},
    {932, CodecKind::DoubleByte, "CP932", {}, {}, {}},
    {936, CodecKind::DoubleByte, "CP936", {}, {}, {}},
    {949, CodecKind::DoubleByte, "CP949", {}, {}, {}},
    {950, CodecKind::DoubleByte, "CP950", {}, {}, {}},
    {1361, CodecKind::DoubleByte, "CP1361", {}, {}, {}},
};

// The value iconv_open returns on failure, used here also for "not opened yet".
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// Needs a completely filled high half. A unit 0x20AC at index 0 becomes the pair {0x20AC, 0x80},
// while undefined bytes get no pair, so nothing encodes to them.
void FinishReverse(SingleByteTable& t) {
    t.reverseCount = 0;
    for (int i = 0; i < 128; ++i)
        if (t.high[i] != 0) t.reverse[t.reverseCount++] = {t.high[i], static_cast<unsigned char>(0x80 + i)};
    // Two bytes may read as the same unit. Ordering equal units by byte makes EncodeSingleByte's
    // lower_bound find the lowest byte, whatever the sort does with ties.
    std::sort(t.reverse.begin(), t.reverse.begin() + t.reverseCount,
              [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); });
    t.available = true;
}

// From 0xA0 up a byte has the value of its own unit: i = 0x69 gives 0xE9. Only the 32 places below
// that need the written-out table.
void Build1252(SingleByteTable& t) {
    for (int i = 0; i < 32; ++i) t.high[i] = k1252High[i];
    for (int i = 32; i < 128; ++i) t.high[i] = static_cast<char16_t>(0x80 + i);
    FinishReverse(t);
}

// Reads the high half of a single-byte code page from iconv, one byte at a
// time with a flush after each, so no decoder state carries between bytes.
void BuildFromIconv(SingleByteTable& t, const char* name) {
    iconv_t cd = iconv_open("UTF-16LE", name);
    // Leaves available false. TableOf runs this once only, so the code page stays unavailable for
    // the life of the process.
    if (cd == kNoIconv) return;
    for (int b = 0x80; b <= 0xFF; ++b) {
        // Puts the decoder back into its initial state, also after a byte that failed on the
        // previous round.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        char* inp = &in;
        size_t inLeft = 1;
        char out[16];
        char* outp = out;
        size_t outLeft = sizeof out;
        // A byte that iconv rejects keeps the 0 it was initialised with, which means undefined.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) continue;
        // A decoder that joins letters with following marks may hold a character back. The flush
        // brings it out, so it is counted for this byte and not lost.
        if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) continue;
        if (sizeof out - outLeft != 2) continue;  // undefined, or more than one unit
        // Joins the little-endian pair by hand, so the result does not depend on the machine's
        // byte order: AC 20 gives 0x20AC.
        char16_t u = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        // A high byte that reads as ASCII or as half a surrogate is left undefined.
        if (u < 0x80 || IsHighSurrogate(u) || IsLowSurrogate(u)) continue;
        t.high[b - 0x80] = u;
    }
    iconv_close(cd);
    FinishReverse(t);
}

// Threads that arrive during the first build wait for it. Afterwards the table is only read, so
// callers need no lock. The once flag is also used up by a failed build.
const SingleByteTable& TableOf(Codec& c) {
    std::call_once(c.tableOnce, [&c] {
        if (c.codePage == 1252)
            Build1252(c.table);
        else
            BuildFromIconv(c.table, c.iconvName);
    });
    return c.table;
}

// Opens the iconv descriptors of a double-byte codec; the caller holds its lock.
bool OpenIconv(Codec& c) {
    if (c.iconvFailed) return false;
    if (c.decoder == kNoIconv) c.decoder = iconv_open("UTF-16LE", c.iconvName);
    if (c.encoder == kNoIconv) c.encoder = iconv_open(c.iconvName, "UTF-16LE");
    // Both directions are required even if the caller needs just one. If either fails to open, the
    // codec is refused from then on.
    if (c.decoder == kNoIconv || c.encoder == kNoIconv) {
        c.iconvFailed = true;
        return false;
    }
    return true;
}

// Answers null for a number not in the table. The pointer leads into a static array, so it may be
// kept.
Codec* FindCodec(int codePage) {
    // The two code pages of nearly every text first (the table's first two).
    if (codePage == CP_UTF8) return &gCodecs[0];
    // The "current code page" constants are fixed to 1252 here; no system setting is consulted.
    if (codePage == 1252 || codePage == CP_ACP || codePage == CP_THREAD_ACP) return &gCodecs[1];
    for (Codec& c : gCodecs)
        if (c.codePage == codePage) return &c;
    return nullptr;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 character. Answers its length, or the negative length of
// the maximal invalid subpart to skip.
int DecodeUtf8(const unsigned char* s, size_t n, char32_t& cp) {
    // Reads s[0] unconditionally, so n must be at least 1.
    unsigned char b0 = s[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // Rejects stray continuation bytes, C0 and C1, which could only start overlong forms, and
    // leads above F4, which would pass U+10FFFF.
    if (b0 < 0xC2 || b0 > 0xF4) return -1;
    if (b0 < 0xE0) {
        if (n < 2 || !IsContinuation(s[1])) return -1;
        // Five bits from the lead and six from the next byte: C3 A9 gives (3 << 6) | 0x29 =
        // U+00E9.
        cp = (char32_t(b0 & 0x1F) << 6) | (s[1] & 0x3F);
        return 2;
    }
    // The second byte's range depends on the lead. Raising the lower limit after E0 and F0 shuts
    // out overlong forms, which the later steps would decode without notice.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0) lo = 0xA0;
    else if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
    else if (b0 == 0xF0) lo = 0x90;
    else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    // Skips the lead alone, since the byte after it may start a character of its own.
    if (n < 2 || s[1] < lo || s[1] > hi) return -1;
    // The first two bytes were a good beginning, so they are skipped together: in E2 82 41 the 41
    // is still read as "A". Input that ends too early takes the same path.
    if (n < 3 || !IsContinuation(s[2])) return -2;
    if (b0 < 0xF0) {
        cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        return 3;
    }
    if (n < 4 || !IsContinuation(s[3])) return -3;
    // F0 9F 98 80 gives 0x1F000 | 0x600 = U+1F600.
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    return 4;
}

// Writes up to four bytes and checks nothing: the caller must provide the room and keep out
// surrogates. U+20AC becomes E2 82 AC.
int EncodeUtf8(char32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes one character of a double-byte code page that starts with a byte of
// 0x80 or above, trying one byte, then two, while iconv calls it incomplete.
// Answers the units produced (with the length used), or 0 when the lead byte
// starts no valid character; a result in ASCII is refused.
int DecodeDoubleByte(Codec& c, const unsigned char* s, size_t n, char16_t* units, size_t& used) {
    size_t limit = std::min<size_t>(n, 4);
    for (size_t len = 1; len <= limit; ++len) {
        // Each attempt starts again from the first byte, so the state left by the shorter,
        // incomplete attempt has to go first.
        iconv(c.decoder, nullptr, nullptr, nullptr, nullptr);
        char* inp = reinterpret_cast<char*>(const_cast<unsigned char*>(s));
        size_t inLeft = len;
        char out[16];
        char* outp = out;
        size_t outLeft = sizeof out;
        size_t r = iconv(c.decoder, &inp, &inLeft, &outp, &outLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == EINVAL) continue;  // incomplete: take one more byte
            return 0;
        }
        if (iconv(c.decoder, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
        size_t bytes = sizeof out - outLeft;
        // One character is one unit or a surrogate pair, so any other size is refused. This also
        // keeps the result within the caller's two units.
        if (bytes != 2 && bytes != 4) return 0;
        int count = static_cast<int>(bytes / 2);
        for (int i = 0; i < count; ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                             (static_cast<unsigned char>(out[2 * i + 1]) << 8));
        if (count == 1 && (units[0] < 0x80 || IsHighSurrogate(units[0]) || IsLowSurrogate(units[0]))) return 0;
        // Two units that are no pair would be two separate characters for one code, which is
        // refused.
        if (count == 2 && !(IsHighSurrogate(units[0]) && IsLowSurrogate(units[1]))) return 0;
        // Set on success only; after a 0 the caller chooses its own step.
        used = len;
        return count;
    }
    return 0;
}

// Encodes one non-ASCII character (one unit, or a surrogate pair) into a
// double-byte code page. Answers the bytes, or 0 when the code page lacks it or
// iconv would give a text that starts with an ASCII byte (its best guess for
// a character such as U+00A5 is "\").
int EncodeDoubleByte(Codec& c, const char16_t* units, int count, unsigned char* out) {
    char in[4];
    for (int i = 0; i < count; ++i) {
        // The encoder was opened for UTF-16LE, so the low byte goes first on every machine.
        in[2 * i] = static_cast<char>(units[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    iconv(c.encoder, nullptr, nullptr, nullptr, nullptr);
    char* inp = in;
    size_t inLeft = static_cast<size_t>(count) * 2;
    char buf[16];
    char* outp = buf;
    size_t outLeft = sizeof buf;
    if (iconv(c.encoder, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
    if (iconv(c.encoder, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
    size_t bytes = sizeof buf - outLeft;
    // The upper limit matches the four-byte buffer that Encode passes as out.
    if (bytes == 0 || bytes > 4 || static_cast<unsigned char>(buf[0]) < 0x80) return 0;
    std::memcpy(out, buf, bytes);
    return static_cast<int>(bytes);
}

// Answers 0 when the code page lacks the unit. The table covers the high half only, so ASCII must
// be handled before the call, as Encode does.
int EncodeSingleByte(const SingleByteTable& t, char16_t u, unsigned char* out) {
    auto end = t.reverse.begin() + t.reverseCount;
    auto it = std::lower_bound(t.reverse.begin(), end, u, [](const auto& e, char16_t v) { return e.first < v; });
    if (it == end || it->first != u) return 0;
    out[0] = it->second;
    return 1;
}

// The common loop of the decoding conversions; dst null only counts.
ConversionResult Decode(Codec& c, unsigned flags, const unsigned char* s, size_t n, char16_t* dst, size_t dstLen) {
    ConversionResult r;
    // Stays null for the other two kinds, and the loop below uses that to choose its branch.
    const SingleByteTable* table = c.kind == CodecKind::SingleByte ? &TableOf(c) : nullptr;
    if (table && !table->available) {
        r.ok = false;
        return r;
    }
    // Held until return once taken, because every character of a double-byte text uses the shared
    // decoder. The other kinds run without a lock.
    std::unique_lock<std::mutex> lock;
    if (c.kind == CodecKind::DoubleByte) {
        lock = std::unique_lock<std::mutex>(c.iconvLock);
        if (!OpenIconv(c)) {
            r.ok = false;
            return r;
        }
    }
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    size_t i = 0, o = 0;
    while (i < n) {
        // o never exceeds dstLen, so the room passed here cannot wrap around.
        const size_t run = WidenAsciiRun(s + i, n - i, dst ? dst + o : nullptr, dstLen - o);
        i += run;
        o += run;
        if (i >= n) break;
        unsigned char b = s[i];
        if (b < 0x80) break;  // an ASCII byte stopped the run: no room is left
        char16_t units[2];
        int count = 0;
        size_t used = 1;
        if (c.kind == CodecKind::Utf8) {
            char32_t cp = 0;
            int len = DecodeUtf8(s + i, n - i, cp);
            if (len > 0) {
                used = static_cast<size_t>(len);
                if (cp >= 0x10000) {
                    // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits 0x3D give
                    // D83D, the lower ten 0x200 give DE00.
                    units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                    units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    count = 2;
                } else {
                    units[0] = static_cast<char16_t>(cp);
                    count = 1;
                }
            } else {
                // The whole invalid part is skipped in one step and so yields a single replacement
                // character.
                used = static_cast<size_t>(-len);
            }
        } else if (table) {
            units[0] = table->high[b - 0x80];
            count = units[0] != 0 ? 1 : 0;
        } else {
            count = DecodeDoubleByte(c, s + i, n - i, units, used);
            // Only the lead byte is dropped. The byte after it is read afresh and, if it is ASCII,
            // survives.
            if (count == 0) used = 1;
        }
        if (count == 0) {
            if (strict) {
                // i has not moved, so the read count is the offset of the offending byte.
                r.ok = false;
                break;
            }
            units[0] = kReplacementChar;
            count = 1;
        }
        // Checked before anything is written, so a surrogate pair is never split. The source
        // position stays at this character and a caller can resume there.
        if (o + static_cast<size_t>(count) > dstLen) break;
        if (dst) std::memcpy(dst + o, units, sizeof(char16_t) * static_cast<size_t>(count));
        o += static_cast<size_t>(count);
        i += used;
    }
    // Longer counts are cut to the largest int, which the int-returning callers treat as a
    // failure.
    r.read = static_cast<int>(std::min<size_t>(i, std::numeric_limits<int>::max()));
    r.written = static_cast<int>(std::min<size_t>(o, std::numeric_limits<int>::max()));
    r.complete = r.ok && i == n;
    return r;
}

// The common loop of the encoding conversions; dst null only counts.
ConversionResult Encode(Codec& c, unsigned flags, const char16_t* s, size_t n, char* dst, size_t dstLen,
                        const char* defaultChar) {
    ConversionResult r;
    const SingleByteTable* table = c.kind == CodecKind::SingleByte ? &TableOf(c) : nullptr;
    if (table && !table->available) {
        r.ok = false;
        return r;
    }
    std::unique_lock<std::mutex> lock;
    if (c.kind == CodecKind::DoubleByte) {
        lock = std::unique_lock<std::mutex>(c.iconvLock);
        if (!OpenIconv(c)) {
            r.ok = false;
            return r;
        }
    }
    // Only the first byte of defaultChar is used; null or an empty string gives "?". UTF-8 never
    // needs it, because it can encode every character.
    const unsigned char fallback = defaultChar && *defaultChar ? static_cast<unsigned char>(*defaultChar) : '?';
    size_t i = 0, o = 0;
    while (i < n) {
        char16_t u = s[i];
        if (u < 0x80) {
            if (o >= dstLen) break;
            if (dst) dst[o] = static_cast<char>(u);
            ++o;
            ++i;
            continue;
        }
        int count = 1;  // source units of this character
        // A high surrogate at the very end of the source counts as unpaired, even if its partner
        // would come in the caller's next piece.
        if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) count = 2;
        const bool unpaired = count == 1 && (IsHighSurrogate(u) || IsLowSurrogate(u));
        unsigned char bytes[4];
        int len = 0;
        if (c.kind == CodecKind::Utf8) {
            if (unpaired) {
                // This flag acts for UTF-8 alone; in other code pages an unpaired surrogate gets
                // the fallback byte.
                if (flags & WC_ERR_INVALID_CHARS) {
                    r.ok = false;
                    break;
                }
                r.usedDefault = true;
                len = EncodeUtf8(kReplacementChar, bytes);
            } else {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                char32_t cp = count == 2 ? 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00) : u;
                len = EncodeUtf8(cp, bytes);
            }
        } else if (!unpaired) {
            // The single-byte table holds single units only, so a surrogate pair goes straight to
            // the fallback.
            len = table ? (count == 1 ? EncodeSingleByte(*table, u, bytes) : 0) : EncodeDoubleByte(c, s + i, count, bytes);
        }
        if (len == 0) {
            // One fallback byte stands for the whole character, also for a pair, whose two units
            // are both consumed below.
            r.usedDefault = true;
            bytes[0] = fallback;
            len = 1;
        }
        if (o + static_cast<size_t>(len) > dstLen) break;
        if (dst) std::memcpy(dst + o, bytes, static_cast<size_t>(len));
        o += static_cast<size_t>(len);
        i += static_cast<size_t>(count);
    }
    r.read = static_cast<int>(std::min<size_t>(i, std::numeric_limits<int>::max()));
    r.written = static_cast<int>(std::min<size_t>(o, std::numeric_limits<int>::max()));
    r.complete = r.ok && i == n;
    return r;
}

}  // namespace

// Tests by doing: it builds the table or opens the descriptors, so the first call can be slow and
// later conversions profit from it.
bool IsValidCodePage(int codePage) {
    Codec* c = FindCodec(codePage);
    if (!c) return false;
    if (c->kind == CodecKind::SingleByte) return TableOf(*c).available;
    if (c->kind == CodecKind::DoubleByte) {
        std::lock_guard<std::mutex> lock(c->iconvLock);
        return OpenIconv(*c);
    }
    return true;
}

// Looks at the kind only and opens nothing, so a true answer does not promise that iconv can
// convert the code page.
bool IsDoubleByteCodePage(int codePage) {
    const Codec* c = FindCodec(codePage);
    return c && c->kind == CodecKind::DoubleByte;
}

// Answers the units written, or 0 on any failure, when part of dst may already be filled. dstLen 0
// only counts, and srcLen -1 takes src up to and including its terminator.
int MultiByteToWide(int codePage, unsigned flags, const char* src, int srcLen, char16_t* dst, int dstLen) {
    Codec* c = FindCodec(codePage);
    if (!c || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return 0;
    // The terminator is converted and counted too: "abc" with -1 answers 4.
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    // The leading ASCII run is the same in every code page; most texts are
    // nothing else.
    const size_t room = dstLen == 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(dstLen);
    const size_t run = WidenAsciiRun(s, n, dstLen == 0 ? nullptr : dst, room);
    // Pure ASCII ends here without touching the codec's table or lock.
    if (run == n) return n < static_cast<size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(n) : 0;
    if (run == room) return 0;  // dst is too small
    // Decode gets the rest from the first non-ASCII byte on, and the room left after the run.
    ConversionResult r = Decode(*c, flags, s + run, n - run, dstLen == 0 ? nullptr : dst + run, room - run);
    if (!r.complete || r.written >= std::numeric_limits<int>::max() - static_cast<int>(run)) return 0;
    return r.written + static_cast<int>(run);
}

int WideToMultiByte(int codePage, unsigned flags, const char16_t* src, int srcLen, char* dst, int dstLen,
                    const char* defaultChar, bool* usedDefaultChar) {
    Codec* c = FindCodec(codePage);
    // Cleared before the argument check, so the caller's flag is defined on the early return as
    // well.
    if (usedDefaultChar) *usedDefaultChar = false;
    if (!c || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return 0;
    size_t n = srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
    // Counting passes unlimited room with a null dst, because a length of 0 would stop Encode at
    // the first character.
    ConversionResult r = dstLen == 0
                             ? Encode(*c, flags, src, n, nullptr, std::numeric_limits<size_t>::max(), defaultChar)
                             : Encode(*c, flags, src, n, dst, static_cast<size_t>(dstLen), defaultChar);
    if (usedDefaultChar) *usedDefaultChar = r.usedDefault;
    if (!r.complete || r.written == std::numeric_limits<int>::max()) return 0;
    return r.written;
}

// An upper bound for sizing a buffer before decoding, or -1 when none is offered. In UTF-8 no byte
// yields more than one unit: four bytes make at most two, and an invalid part of one to three
// bytes makes one.
std::ptrdiff_t MultiByteToWideMaxUnitsOf(int codePage, std::size_t srcLen) {
    if (srcLen > static_cast<std::size_t>(std::numeric_limits<int>::max())) return -1;
    Codec* c = FindCodec(codePage);
    if (!c) return -1;
    // A single-byte code page gives exactly one unit per byte.
    if (c->kind == CodecKind::Utf8) return static_cast<std::ptrdiff_t>(srcLen);
    if (c->kind == CodecKind::SingleByte && TableOf(*c).available) return static_cast<std::ptrdiff_t>(srcLen);
    return -1;
}

// For converting in pieces: a full dst is no error here, and read and written say where to go on.
// Unlike in MultiByteToWide, dstLen 0 means no room, not counting.
ConversionResult MultiByteToWidePrefix(int codePage, unsigned flags, const char* src, size_t srcLen, char16_t* dst,
                                       size_t dstLen) {
    Codec* c = FindCodec(codePage);
    if (!c || (!src && srcLen > 0) || (!dst && dstLen > 0)) {
        ConversionResult r;
        r.ok = false;
        return r;
    }
    // Empty input is complete even if the codec's table or descriptors cannot be made.
    if (srcLen == 0) {
        ConversionResult r;
        r.complete = true;
        return r;
    }
    return Decode(*c, flags, reinterpret_cast<const unsigned char*>(src), srcLen, dst, dstLen);
}

// The encoding counterpart, with the same rule that dstLen 0 is no room. A piece should not end
// between the halves of a surrogate pair, since each half would then be encoded as unpaired.
ConversionResult WideToMultiBytePrefix(int codePage, unsigned flags, const char16_t* src, size_t srcLen, char* dst,
                                       size_t dstLen, const char* defaultChar) {
    Codec* c = FindCodec(codePage);
    if (!c || (!src && srcLen > 0) || (!dst && dstLen > 0)) {
        ConversionResult r;
        r.ok = false;
        return r;
    }
    if (srcLen == 0) {
        ConversionResult r;
        r.complete = true;
        return r;
    }
    return Encode(*c, flags, src, srcLen, dst, dstLen, defaultChar);
}

// Tells how much of a piece can be decoded without cutting its last character. For 61 E2 82 it
// steps back over 82 to E2, which needs three bytes but has two, and answers 1.
size_t Utf8BoundaryPrefix(const char* text, size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t j = n;
    while (j > 0 && n - j < 3 && IsContinuation(s[j - 1])) --j;
    // Empty input, or nothing but continuation bytes: there is no lead to cut at, so the length
    // stays as it is.
    if (j == 0) return n;
    unsigned char lead = s[j - 1];
    // The text ends in ASCII or in more continuation bytes than a character can have, so no
    // started character is waiting for more.
    if (lead < 0xC0) return n;
    // Goes by the lead byte alone; whether the sequence is valid is left to the decoder.
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return n - (j - 1) < need ? j - 1 : n;
}

// Answers the offset of the first invalid part, or n when there is none. A character cut off at
// the end counts as invalid: a final E2 82 gives its offset and the length 2.
size_t Utf8ValidPrefix(const char* text, size_t n, size_t* invalidLength) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < n) {
        // With null as target the run is only counted. The room equals the rest of the text, so a
        // stop before the end means a non-ASCII byte.
        i += WidenAsciiRun(s + i, n - i, nullptr, n - i);
        if (i >= n) break;
        char32_t cp = 0;
        const int length = DecodeUtf8(s + i, n - i, cp);
        if (length < 0) {
            if (invalidLength) *invalidLength = static_cast<size_t>(-length);
            return i;
        }
        i += static_cast<size_t>(length);
    }
    if (invalidLength) *invalidLength = 0;
    return n;
}

}  // namespace platform
