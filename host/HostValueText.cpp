// The text value classes whose storage holds the text itself or owns it:
// the one-character classes (ANSI 17, UTF-16 81), the fixed digit texts of
// dates and times (UTF-16 24 and 25, ANSI 128 and 129) and the two owned,
// NUL-terminated heap texts (ANSI 18, UTF-16 110) with their three extra
// operations. Narrow text is converted with an explicit code page, 1252 unless
// a setter is given one.
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/TString.h"
#include "host/HostValueClasses.h"
#include "platform/CodePage.h"

namespace {

// For setters without a code page argument. The ANSI digit texts have no setter here that takes
// one, so they convert with this page throughout.
constexpr int kDefaultCodePage = 1252;

// Converts at most `n` bytes (-1: up to the NUL) of a code page into at most
// `room` UTF-16 units; answers the units written.
int64_t AnsiToWideInto(int codePage, const char* text, int64_t n, char16_t* out, int64_t room) {
    // A result of 0 stands for null input, no room, empty text and a failed conversion alike. The
    // character classes insist on exactly 1, while the digit texts store 0 units as an empty text.
    if (!text || room <= 0) return 0;
    if (n < 0) n = TextLength(text);
    platform::ConversionResult r =
        platform::MultiByteToWidePrefix(codePage, 0, text, size_t(n), out, size_t(room));
    return r.ok ? r.written : 0;
}

// The same in the other direction: n counts UTF-16 units and room counts bytes. Room leaves out
// the terminator, so callers that need one pass a zeroed array longer than room, as the digit
// texts do with Digits + 1.
int64_t WideToAnsiInto(int codePage, const char16_t* text, int64_t n, char* out, int64_t room) {
    if (!text || room <= 0) return 0;
    if (n < 0) n = TextLength(text);
    platform::ConversionResult r =
        platform::WideToMultiBytePrefix(codePage, 0, text, size_t(n), out, size_t(room));
    return r.ok ? r.written : 0;
}

// A new heap text converted from another form; null with *status set on
// failure. The length written goes to *length.
char16_t* NewWideFromAnsi(int codePage, const char* text, int64_t n, int64_t* length, int32_t* status) {
    if (n < 0) n = TextLength(text);
    // The first pass has no output buffer and just asks for the size; the second fills a buffer of
    // exactly that size. A size of zero or less ends with HOSTSTATUS_UNSUPPORTED before anything
    // is allocated.
    int units = platform::MultiByteToWide(codePage, 0, text, int(n), nullptr, 0);
    if (units <= 0) {
        *status = HOSTSTATUS_UNSUPPORTED;
        return nullptr;
    }
    // One unit more than the conversion needs, for the terminator: 5 units take 12 bytes. It must
    // come from malloc, because the owning value releases it with free.
    char16_t* out = static_cast<char16_t*>(std::malloc((size_t(units) + 1) * 2));
    if (!out) {
        *status = HOSTSTATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    int written = platform::MultiByteToWide(codePage, 0, text, int(n), out, units);
    // If the second pass fails, the terminator goes to index 0 and the result is an empty text.
    // The count itself could be negative and would index before the buffer.
    out[written > 0 ? written : 0] = 0;
    *length = written;
    *status = HOSTSTATUS_OK;
    return out;
}

// The counterpart of NewWideFromAnsi, with the same two passes and the same ownership: the caller
// gets a malloc buffer. Sizes are in bytes here, so the terminator adds one.
char* NewAnsiFromWide(int codePage, const char16_t* text, int64_t n, int64_t* length, int32_t* status) {
    if (n < 0) n = TextLength(text);
    int bytes = platform::WideToMultiByte(codePage, 0, text, int(n), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        *status = HOSTSTATUS_UNSUPPORTED;
        return nullptr;
    }
    char* out = static_cast<char*>(std::malloc(size_t(bytes) + 1));
    if (!out) {
        *status = HOSTSTATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    int written = platform::WideToMultiByte(codePage, 0, text, int(n), out, bytes, nullptr, nullptr);
    // Keeps the index from going negative when the second pass fails.
    out[written > 0 ? written : 0] = 0;
    *length = written;
    *status = HOSTSTATUS_OK;
    return out;
}

// One character and its terminator.
template <uint32_t Code, class CharT>
struct CHostValueCharacter : CHostValueEmpty {
    // The size of the character alone, 1 or 2 bytes. The storage, data and no-terminator queries
    // all report it, so a copied character comes without a terminator.
    static constexpr int kSize = sizeof(CharT);
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        return CopyToThroughStorage(self, target, self->m_storage);
    }
    static int32_t Size(int64_t* size) {
        if (size) *size = kSize;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorageSize(CHostValueObject*, int64_t* size) { return Size(size); }
    static int32_t GetDataSize(CHostValueObject*, int64_t* size) { return Size(size); }
    static int32_t GetDataSizeNoTerminator(CHostValueObject*, int64_t* size) { return Size(size); }
    static int32_t GetStorageAddress(CHostValueObject* self, void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorage(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        std::memcpy(out, self->m_storage, kSize);
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) { return GetStorage(self, out); }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) { return GetStorage(self, out); }
    static int32_t GetTextLength(CHostValueObject*, int64_t* characters) {
        // One even when the stored character is zero.
        if (characters) *characters = 1;
        return HOSTSTATUS_OK;
    }
    // Clearing comes first so that zeros follow the character. The text getters hand out the
    // storage itself and count on that terminator.
    static void Store(CHostValueObject* self, CharT c) {
        ClearStorage(self);
        StoreStorage(self, c);
        MarkFresh(self);
    }
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        if (!storage) return HOSTSTATUS_UNSUPPORTED;
        // Read into a local first, because storage may point at this value's own storage, which
        // Store clears. Copying bytes also lets the source have any alignment.
        CharT c;
        std::memcpy(&c, storage, kSize);
        Store(self, c);
        return HOSTSTATUS_OK;
    }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        if (!data) return HOSTSTATUS_UNSUPPORTED;
        // Too few bytes for one character, a negative count included, store the zero character: a
        // UTF-16 value given 1 byte becomes 0. Bytes past the first character are ignored.
        if (bytes < kSize) {
            Store(self, 0);
            return HOSTSTATUS_OK;
        }
        return SetStorage(self, data);
    }
};

// The storage doubles as a NUL-terminated text, so GetAnsiText needs no buffer of its own.
struct CHostValueAnsiChar : CHostValueCharacter<HOSTTYPE_ANSI_CHAR, char> {
    static int32_t GetAnsiText(CHostValueObject* self, const char** text) {
        if (text) *text = reinterpret_cast<const char*>(self->m_storage);
        return HOSTSTATUS_OK;
    }
    // One UTF-16 character to one byte of the code page.
    static int32_t FromWide(CHostValueObject* self, int codePage, const char16_t* text, int64_t units) {
        if (!text) return HOSTSTATUS_UNSUPPORTED;
        // Stays zero when there are no units or the first one is NUL, and that zero is then stored
        // as the character.
        char out[4] = {};
        if (units > 0 && text[0]) {
            // A high surrogate is half a character, so it is converted together with the unit
            // after it when there is one.
            int64_t n = (units > 1 && platform::IsHighSurrogate(text[0])) ? 2 : 1;
            // Exactly one byte must come out. The check stands before Store, so a refused
            // character leaves the old one in place.
            if (WideToAnsiInto(codePage, text, n, out, 1) != 1) return HOSTSTATUS_UNSUPPORTED;
        }
        Store(self, out[0]);
        return HOSTSTATUS_OK;
    }
    static int32_t SetFromWideZ(CHostValueObject* self, const char16_t* text) {
        // Two units are enough for a surrogate pair, so a long text is not scanned to its end.
        return FromWide(self, kDefaultCodePage, text, TextLengthBounded(text, 2));
    }
    static int32_t SetFromWideCp(CHostValueObject* self, int32_t cp, const char16_t* text, int64_t bytes) {
        // Counts of 1, 0 or below give no unit, and FromWide then stores the zero character.
        return FromWide(self, cp, text, bytes / 2);
    }
    static int32_t SetFromWideZCp(CHostValueObject* self, int32_t cp, const char16_t* text) {
        return FromWide(self, cp, text, TextLengthBounded(text, 2));
    }
};

// The UTF-16 counterpart. Its narrow setters meet in FromAnsi, which differs between them just in
// the code page and the count.
struct CHostValueWideChar : CHostValueCharacter<HOSTTYPE_WIDE_CHAR, char16_t> {
    static int32_t GetWideText(CHostValueObject* self, const char16_t** text) {
        if (text) *text = reinterpret_cast<const char16_t*>(self->m_storage);
        return HOSTSTATUS_OK;
    }
    // One character (one or two bytes) of the code page to one UTF-16 unit.
    static int32_t FromAnsi(CHostValueObject* self, int codePage, const char* text, int64_t n) {
        if (!text) return HOSTSTATUS_UNSUPPORTED;
        // A negative count means up to the NUL, but two bytes are all that one character can use
        // here.
        if (n < 0) n = TextLengthBounded(text, 2);
        char16_t out = 0;
        if (n > 0 && text[0]) {
            // Two bytes are passed so that a double-byte character arrives whole, and room for one
            // unit keeps a second character out. A result other than one unit is refused with the
            // old character kept.
            if (AnsiToWideInto(codePage, text, n < 2 ? n : 2, &out, 1) != 1) return HOSTSTATUS_UNSUPPORTED;
        }
        Store(self, out);
        return HOSTSTATUS_OK;
    }
    static int32_t SetFromAnsi(CHostValueObject* self, const char* text, int64_t n) {
        return FromAnsi(self, kDefaultCodePage, text, n);
    }
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) {
        return FromAnsi(self, kDefaultCodePage, text, -1);
    }
    static int32_t SetFromAnsiCp(CHostValueObject* self, int32_t cp, const char* text, int64_t n) {
        return FromAnsi(self, cp, text, n);
    }
    static int32_t SetFromAnsiZCp(CHostValueObject* self, int32_t cp, const char* text) {
        return FromAnsi(self, cp, text, -1);
    }
};

// Date and time digit texts: Digits characters and a terminator in the
// storage. StorageSize is what GetStorageSize reports and GetStorage copies;
// kDataSize counts the terminator; the size without terminator is the digit
// count (dates) or the text's length (times).
template <uint32_t Code, class CharT, int Digits, int StorageSize, bool IsTime>
struct CHostValueDigitText : CHostValueEmpty {
    // Includes the terminator, which StorageSize does not: a UTF-16 time has (9 + 1) * 2 = 20
    // bytes of data but 18 of storage.
    static constexpr int kDataSize = (Digits + 1) * int(sizeof(CharT));

    static CharT* Text(CHostValueObject* self) { return reinterpret_cast<CharT*>(self->m_storage); }
    // Works on a local copy of the storage, which gives the characters proper alignment. The bound
    // ends the count at Digits; a shorter text ends at its first zero.
    static int64_t Length(CHostValueObject* self) {
        CharT t[Digits + 1];
        std::memcpy(t, self->m_storage, sizeof t);
        return TextLengthBounded(t, Digits);
    }
    // The common way in for the setters. It takes characters up to the first NUL, the count n or
    // Digits, whichever comes first, and null text stores an empty one. What the characters are is
    // not checked.
    static void Put(CHostValueObject* self, const CharT* text, int64_t n) {
        // Built aside before the storage is cleared, since text may point into that same storage.
        // The zeros fill what a short text leaves and end a full one.
        CharT t[Digits + 1] = {};
        if (text) {
            // Ten characters for a date of 8 digits are cut to the first 8; "2024" is kept as 4,
            // followed by zeros.
            int64_t m = TextLengthBounded(text, n < Digits ? n : Digits);
            std::memcpy(t, text, size_t(m) * sizeof(CharT));
        }
        ClearStorage(self);
        std::memcpy(self->m_storage, t, sizeof t);
        MarkFresh(self);
    }
    // A new time reads "000000000", a new date is empty. The storage is written directly and not
    // through Put, so the value is not marked fresh.
    static int32_t Init(CHostValueObject* self) {
        ClearStorage(self);
        if constexpr (IsTime) {
            CharT zeros[Digits + 1] = {};
            for (int i = 0; i < Digits; ++i) zeros[i] = CharT('0');
            std::memcpy(self->m_storage, zeros, sizeof zeros);
        }
        return HOSTSTATUS_OK;
    }
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        // The storage address is enough as the source, because SetStorage reads the digits from
        // there and stops after Digits characters.
        return CopyToThroughStorage(self, target, self->m_storage);
    }
    static int32_t GetStorageSize(CHostValueObject*, int64_t* size) {
        if (size) *size = StorageSize;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorageAddress(CHostValueObject* self, void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorage(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        // StorageSize covers just the digits in the four classes defined below, so out receives no
        // terminator. CopyData is the one that includes it.
        std::memcpy(out, self->m_storage, StorageSize);
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSize(CHostValueObject*, int64_t* size) {
        if (size) *size = kDataSize;
        return HOSTSTATUS_OK;
    }
    // A UTF-16 time holding 6 digits gives 12 bytes. A UTF-16 date gives 16 whatever it holds, so
    // for a short date the count takes in zeros.
    static int64_t SizeNoTerminator(CHostValueObject* self) {
        if constexpr (IsTime) return Length(self) * int64_t(sizeof(CharT));
        return Digits * int64_t(sizeof(CharT));
    }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) {
        if (size) *size = SizeNoTerminator(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        // The full fixed size is copied even for a short text, so out needs kDataSize bytes and
        // gets zeros after the digits.
        std::memcpy(out, self->m_storage, kDataSize);
        return HOSTSTATUS_OK;
    }
    // Exactly the reported size without terminator.
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        std::memcpy(out, self->m_storage, size_t(SizeNoTerminator(self)));
        return HOSTSTATUS_OK;
    }
    static int32_t GetTextLength(CHostValueObject* self, int64_t* characters) {
        // The real length for dates as well, so an empty date reports 0 characters although its
        // size without terminator is not 0.
        if (characters) *characters = Length(self);
        return HOSTSTATUS_OK;
    }
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        if (!storage) return HOSTSTATUS_UNSUPPORTED;
        // The source needs no terminator if it has all its digits, since reading stops at Digits;
        // a shorter one must end in a NUL.
        Put(self, static_cast<const CharT*>(storage), Digits);
        return HOSTSTATUS_OK;
    }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        if (!data) return HOSTSTATUS_UNSUPPORTED;
        // Turns bytes into characters and drops an incomplete last one: 17 bytes of UTF-16 are 8
        // characters.
        Put(self, static_cast<const CharT*>(data), bytes / int64_t(sizeof(CharT)));
        return HOSTSTATUS_OK;
    }
};

// Adds the UTF-16 getter and the conversion from narrow text to the digit storage. Names of the
// base are written with Base:: because the base depends on the template arguments and is not
// searched for plain names.
template <uint32_t Code, int Digits, int StorageSize, bool IsTime>
struct CHostValueWideDigits : CHostValueDigitText<Code, char16_t, Digits, StorageSize, IsTime> {
    using Base = CHostValueDigitText<Code, char16_t, Digits, StorageSize, IsTime>;
    static int32_t GetWideText(CHostValueObject* self, const char16_t** text) {
        if (text) *text = Base::Text(self);
        return HOSTSTATUS_OK;
    }
    static int32_t FromAnsi(CHostValueObject* self, int cp, const char* text, int64_t n) {
        if (!text) return HOSTSTATUS_UNSUPPORTED;
        char16_t t[Digits + 1] = {};
        // Room is Digits, not Digits + 1, which keeps the last element of t as the terminator. A
        // failed conversion gives 0 units, so Put stores an empty text and the call still answers
        // HOSTSTATUS_OK.
        int64_t m = AnsiToWideInto(cp, text, n, t, Digits);
        Base::Put(self, t, m);
        return HOSTSTATUS_OK;
    }
    static int32_t SetFromAnsi(CHostValueObject* self, const char* text, int64_t n) {
        return FromAnsi(self, kDefaultCodePage, text, n);
    }
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) {
        return FromAnsi(self, kDefaultCodePage, text, -1);
    }
};

// The narrow counterpart. UTF-16 input goes through a local array to Put, so the storage changes
// after the conversion has ended.
template <uint32_t Code, int Digits, int StorageSize, bool IsTime>
struct CHostValueAnsiDigits : CHostValueDigitText<Code, char, Digits, StorageSize, IsTime> {
    using Base = CHostValueDigitText<Code, char, Digits, StorageSize, IsTime>;
    static int32_t GetAnsiText(CHostValueObject* self, const char** text) {
        if (text) *text = Base::Text(self);
        return HOSTSTATUS_OK;
    }
    static int32_t FromWide(CHostValueObject* self, const char16_t* text, int64_t units) {
        if (!text) return HOSTSTATUS_UNSUPPORTED;
        char t[Digits + 1] = {};
        // At most Digits bytes are written, so the last zero of t remains. As in the UTF-16 class,
        // 0 bytes from a failure are stored as an empty text.
        int64_t m = WideToAnsiInto(kDefaultCodePage, text, units, t, Digits);
        Base::Put(self, t, m);
        return HOSTSTATUS_OK;
    }
    static int32_t SetFromWideZ(CHostValueObject* self, const char16_t* text) {
        // No more than Digits units are looked at, since a digit takes one unit and the rest would
        // not fit.
        return FromWide(self, text, TextLengthBounded(text, Digits));
    }
    // A counted UTF-16 text is converted too, rather than copied as bytes.
    static int32_t SetFromWide(CHostValueObject* self, const char16_t* text, int64_t bytes) {
        // The length is the smaller of the given count and the distance to the first NUL, so
        // padding after a short text is left out.
        return FromWide(self, text, TextLengthBounded(text, bytes / 2));
    }
};

using CHostValueDateText = CHostValueWideDigits<HOSTTYPE_DATE_TEXT, 8, 16, false>;
using CHostValueTimeText = CHostValueWideDigits<HOSTTYPE_TIME_TEXT, 9, 18, true>;
using CHostValueAnsiDateText = CHostValueAnsiDigits<HOSTTYPE_ANSI_DATE_TEXT, 8, 8, false>;
using CHostValueAnsiTimeText = CHostValueAnsiDigits<HOSTTYPE_ANSI_TIME_TEXT, 9, 9, true>;

// Owned NUL-terminated heap texts; the storage is the pointer, null for none.
template <uint32_t Code, class CharT>
struct CHostValueOwnedText : CHostValueEmpty {
    // 64 bits wide, so sizes multiplied by it are computed in 64 bits.
    static constexpr int64_t kUnit = sizeof(CharT);
    // One shared terminator stands in for a null storage, so readers get a valid text. It is
    // static: nobody may free it, and it must not reach the storage, which Replace and FreeText
    // pass to free.
    static const CharT* EmptyText() {
        static const CharT empty[1] = {0};
        return empty;
    }
    static CharT* Pointer(const CHostValueObject* self) { return LoadStorage<CharT*>(self); }
    static const CharT* TextOrEmpty(const CHostValueObject* self) {
        const CharT* p = Pointer(self);
        return p ? p : EmptyText();
    }
    // Replaces the text; the new one is made before the old one is freed, so
    // that a value given its own text keeps it.
    static void Replace(CHostValueObject* self, CharT* fresh) {
        // fresh becomes the value's own, so it must come from malloc or calloc; null means no
        // text. Pointers handed out earlier by the getters are dead after this.
        CharT* old = Pointer(self);
        StoreStorage(self, fresh);
        std::free(old);
        MarkFresh(self);
    }
    // The count n is in characters, and a negative one means up to the NUL. Text without
    // characters is stored as null rather than as an allocated terminator.
    static int32_t AssignText(CHostValueObject* self, const void* text, int64_t n) {
        const CharT* t = static_cast<const CharT*>(text);
        if (n < 0) n = TextLength(t);
        if (!t || n == 0) {
            Replace(self, nullptr);
            return HOSTSTATUS_OK;
        }
        CharT* fresh = static_cast<CharT*>(std::malloc(size_t(n + 1) * kUnit));
        // Nothing has been replaced yet, so the value keeps its old text when memory runs out.
        if (!fresh) return HOSTSTATUS_OUT_OF_MEMORY;
        // For u"abc", n is 3: 8 bytes are allocated, 6 copied and fresh[3] is set to 0. A NUL
        // inside a counted text is copied too, but the size queries use TextLength and stop there.
        std::memcpy(fresh, t, size_t(n) * kUnit);
        fresh[n] = 0;
        Replace(self, fresh);
        return HOSTSTATUS_OK;
    }
    static int32_t AssignTextZ(CHostValueObject* self, const void* text) { return AssignText(self, text, -1); }
    static void FreeText(CHostValueObject* self) {
        std::free(Pointer(self));
        // The pointer is reset so that a later FreeText or Replace does not free the same block
        // twice.
        StoreStorage(self, static_cast<CharT*>(nullptr));
    }
    static void Destroy(CHostValueObject* self, int32_t flags) {
        // The heap text has to go before the base Destroy, while the object's storage can still be
        // read.
        FreeText(self);
        CHostValueEmpty::Destroy(self, flags);
    }
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        // Passes the text pointer itself, because SetStorage here takes a text and not the address
        // of a slot. The target makes its own copy, so the two values do not share the block.
        return CopyToThroughStorage(self, target, Pointer(self));
    }
    static int32_t GetStorageSize(CHostValueObject*, int64_t* size) {
        if (size) *size = 8;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorageAddress(CHostValueObject* self, void** address) {
        // The address of the slot that holds the pointer. GetStorage and GetDataAddress give the
        // text pointer instead, one step further on.
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorage(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        const CharT* p = TextOrEmpty(self);
        // out receives a pointer, not characters. The text still belongs to the value and must not
        // be freed by the caller.
        std::memcpy(out, &p, sizeof p);
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = TextOrEmpty(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSize(CHostValueObject* self, int64_t* size) {
        // No length is stored, so the text is scanned on each call. For u"ab" the result is (2 +
        // 1) * 2 = 6 bytes.
        if (size) *size = (TextLength(Pointer(self)) + 1) * kUnit;
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) {
        if (size) *size = TextLength(Pointer(self)) * kUnit;
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        // With no text held, TextOrEmpty supplies the lone terminator to copy. out needs the size
        // that GetDataSize reports.
        std::memcpy(out, TextOrEmpty(self), size_t(TextLength(Pointer(self)) + 1) * kUnit);
        return HOSTSTATUS_OK;
    }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        std::memcpy(out, TextOrEmpty(self), size_t(TextLength(Pointer(self))) * kUnit);
        return HOSTSTATUS_OK;
    }
    static int32_t GetTextLength(CHostValueObject* self, int64_t* characters) {
        if (characters) *characters = TextLength(Pointer(self));
        return HOSTSTATUS_OK;
    }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        // The count is in bytes here but in characters for AssignText and SetBuffer.
        return AssignText(self, data, bytes < 0 ? -1 : bytes / kUnit);
    }
    static int32_t SetStorage(CHostValueObject* self, const void* text) { return AssignTextZ(self, text); }
    // With bit 1 of flags set, the value gets a buffer of the requested capacity even if the text
    // is shorter or data is null. Without it this is a plain AssignText, which allocates just what
    // the text needs.
    static int32_t SetBuffer(CHostValueObject* self, const void* data, int64_t count, int32_t flags) {
        if (!(flags & 1)) return AssignText(self, data, count);
        // With the bit set, a negative count asks for no capacity rather than for text up to the
        // NUL. The value then holds an allocated terminator, not null.
        if (count < 0) count = 0;
        CharT* fresh = static_cast<CharT*>(std::calloc(size_t(count) + 1, kUnit));
        if (!fresh) return HOSTSTATUS_OUT_OF_MEMORY;
        if (data) {
            const CharT* t = static_cast<const CharT*>(data);
            // Copying stops at the NUL or at count, and calloc has zeroed the rest: a count of 10
            // with "abc" gives 11 characters, 3 filled and 8 zero.
            std::memcpy(fresh, t, size_t(TextLengthBounded(t, count)) * kUnit);
        }
        Replace(self, fresh);
        return HOSTSTATUS_OK;
    }
};

struct CHostValueAnsiCString : CHostValueOwnedText<HOSTTYPE_ANSI_CSTRING, char> {
    static int32_t GetAnsiText(CHostValueObject* self, const char** text) {
        if (text) *text = TextOrEmpty(self);
        return HOSTSTATUS_OK;
    }
    // UTF-16 input is converted to the code page rather than copied as bytes.
    static int32_t FromWide(CHostValueObject* self, int cp, const char16_t* text, int64_t units) {
        // No text or no units empties the value with success, without asking the converter, which
        // treats an empty result as a failure.
        if (!text || units == 0) {
            Replace(self, nullptr);
            return HOSTSTATUS_OK;
        }
        int64_t length = 0;
        int32_t status = HOSTSTATUS_OK;
        char* fresh = NewAnsiFromWide(cp, text, units, &length, &status);
        // The old text is still in place on failure, because Replace runs once the converted text
        // exists. This also lets the input be read while the old block is alive.
        if (!fresh) return status;
        Replace(self, fresh);
        return HOSTSTATUS_OK;
    }
    static int32_t SetFromWide(CHostValueObject* self, const char16_t* text, int64_t bytes) {
        // Halves the byte count into units; a negative count is passed on as -1, so that -1 / 2
        // does not turn "up to the NUL" into an empty text.
        return FromWide(self, kDefaultCodePage, text, bytes < 0 ? -1 : bytes / 2);
    }
    static int32_t SetFromWideZ(CHostValueObject* self, const char16_t* text) {
        return FromWide(self, kDefaultCodePage, text, -1);
    }
    static int32_t SetFromWideCp(CHostValueObject* self, int32_t cp, const char16_t* text, int64_t bytes) {
        return FromWide(self, cp, text, bytes < 0 ? -1 : bytes / 2);
    }
    static int32_t SetFromWideZCp(CHostValueObject* self, int32_t cp, const char16_t* text) {
        return FromWide(self, cp, text, -1);
    }
};

// The UTF-16 counterpart: UTF-16 input goes through the base as it is, and narrow input is
// converted in FromAnsi.
struct CHostValueWideCString : CHostValueOwnedText<HOSTTYPE_WIDE_CSTRING, char16_t> {
    static int32_t GetWideText(CHostValueObject* self, const char16_t** text) {
        if (text) *text = TextOrEmpty(self);
        return HOSTSTATUS_OK;
    }
    static int32_t FromAnsi(CHostValueObject* self, int cp, const char* text, int64_t n) {
        // Here n counts bytes and a negative one means up to the NUL, so the narrow setters pass
        // their count on unchanged.
        if (!text || n == 0) {
            Replace(self, nullptr);
            return HOSTSTATUS_OK;
        }
        int64_t length = 0;
        int32_t status = HOSTSTATUS_OK;
        char16_t* fresh = NewWideFromAnsi(cp, text, n, &length, &status);
        // Returns the converter's status, unsupported or out of memory, with the old text kept.
        if (!fresh) return status;
        Replace(self, fresh);
        return HOSTSTATUS_OK;
    }
    static int32_t SetFromAnsi(CHostValueObject* self, const char* text, int64_t n) {
        return FromAnsi(self, kDefaultCodePage, text, n);
    }
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) {
        return FromAnsi(self, kDefaultCodePage, text, -1);
    }
    static int32_t SetFromAnsiCp(CHostValueObject* self, int32_t cp, const char* text, int64_t n) {
        return FromAnsi(self, cp, text, n);
    }
    static int32_t SetFromAnsiZCp(CHostValueObject* self, int32_t cp, const char* text) {
        return FromAnsi(self, cp, text, -1);
    }
};

}  // namespace

// Gives the static class table for a type code, or null for a code outside this family. A new
// class needs its case here to be found.
const stHostValueClass* FindTextHostValueClass(uint32_t code) {
    switch (code) {
    case HOSTTYPE_ANSI_CHAR: return &HostValueClassEntry<CHostValueAnsiChar>::kClass;
    case HOSTTYPE_WIDE_CHAR: return &HostValueClassEntry<CHostValueWideChar>::kClass;
    case HOSTTYPE_DATE_TEXT: return &HostValueClassEntry<CHostValueDateText>::kClass;
    case HOSTTYPE_TIME_TEXT: return &HostValueClassEntry<CHostValueTimeText>::kClass;
    case HOSTTYPE_ANSI_DATE_TEXT: return &HostValueClassEntry<CHostValueAnsiDateText>::kClass;
    case HOSTTYPE_ANSI_TIME_TEXT: return &HostValueClassEntry<CHostValueAnsiTimeText>::kClass;
    // The two heap texts use HostValueTextClassEntry because their tables carry the extra
    // operations. The caller gets both kinds as a stHostValueClass pointer.
    case HOSTTYPE_ANSI_CSTRING: return &HostValueTextClassEntry<CHostValueAnsiCString>::kClass;
    case HOSTTYPE_WIDE_CSTRING: return &HostValueTextClassEntry<CHostValueWideCString>::kClass;
    default: return nullptr;
    }
}
