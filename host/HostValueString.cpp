// The host-string value classes: UTF-16 text (16), ANSI text (19) and binary
// bytes (28), whose storage is a CHostString holder (host/HostString.h), null
// for none. Copies share the buffer; the string's copy on write keeps them
// apart when one changes. CHostString's moves of a buffer out of and into
// such a value (TakeUnsharedFromValue, GiveToValue) are here too, where the
// storage layout is known.
#include <cstring>

#include "core/TString.h"
#include "host/HostServices.h"
#include "host/HostString.h"
#include "host/HostValue.h"
#include "host/HostValueClasses.h"

namespace {

// Used by the ANSI class when a UTF-16 setter is given no code page. The UTF-16 class does not use
// it: without a given page it asks gHostLocaleService.
constexpr int kDefaultCodePage = 1252;

// The value's holder, lent to a CHostString for the length of a scope and
// written back at its end.
class CHeldString {
public:
    // Takes over the value's reference without adding one. Until the destructor runs, the storage
    // still has the old pointer, so code inside the scope must go through the holder and not read
    // the storage.
    explicit CHeldString(CHostValueObject* self) : m_self(self) { m_string.Attach(LoadStorage<void*>(self)); }
    // Detach leaves m_string with nothing to release, so the reference goes back to the value.
    // This runs after a failed assignment too, so the storage gets whatever buffer the string then
    // holds.
    ~CHeldString() { StoreStorage(m_self, m_string.Detach()); }
    CHostString* operator->() { return &m_string; }
    CHostString& operator*() { return m_string; }

private:
    CHostValueObject* m_self;
    CHostString m_string;
};

// The part shared by the three classes: ownership of the buffer and access to the storage slot.
// The functions are static and take the value as self; a derived struct adds the ones that depend
// on how the bytes are read.
struct CHostValueStringBase : CHostValueEmpty {
    // Counts bytes, not characters, and leaves out the terminator: the UTF-16 text "abc" gives 6.
    // The header is looked up from the text pointer, so null has to be caught first.
    static uint32_t Length(CHostValueObject* self) {
        void* text = LoadStorage<void*>(self);
        return text ? HostStringHeaderOf(text)->length : 0;
    }
    static void* Text(CHostValueObject* self) { return LoadStorage<void*>(self); }
    static void Destroy(CHostValueObject* self, int32_t flags) {
        {
            // The inner scope writes the emptied pointer back before the base Destroy gets the
            // object. Without it the holder's destructor would write to the storage after that
            // call.
            CHeldString s(self);
            s->Empty();
        }
        CHostValueEmpty::Destroy(self, flags);
    }
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        CHostString view;
        view.Attach(Text(self));
        // What is passed is the address of a CHostString, the form SetStorage casts its argument
        // to, and not the text pointer. The view borrows the value's reference, so it is detached
        // afterwards; otherwise its destructor would release a buffer the value still uses.
        int32_t r = CopyToThroughStorage(self, target, &view);
        view.Detach();
        return r;
    }
    static int32_t GetStorageSize(CHostValueObject*, int64_t* size) {
        // The size of the stored pointer, whatever the length of the text.
        if (size) *size = 8;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorageAddress(CHostValueObject* self, void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    // The out string lets go of what it held and shares this value's buffer.
    static int32_t GetStorage(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        CHeldString s(self);
        // out must already be a constructed CHostString, because the assignment releases its
        // former buffer. Raw memory would have its bytes taken for a pointer.
        CHostString::AssignShared(*static_cast<CHostString*>(out), *s);
        return HOSTSTATUS_OK;
    }
    // Shares the given buffer; the new reference is taken before the old one
    // is released, so a value given its own buffer keeps it.
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        {
            CHeldString s(self);
            if (storage)
                CHostString::AssignShared(*s, *static_cast<const CHostString*>(storage));
            else
                s->Empty();
        }
        // Comes after the inner scope, when the new pointer is already in the storage.
        MarkFresh(self);
        return HOSTSTATUS_OK;
    }
    // The common path of the setters that take data: fn works on the held string, the holder
    // writes the buffer back, and then the status decides about the mark. A status of 100 or more
    // is returned without MarkFresh.
    template <class Fn>
    static int32_t Change(CHostValueObject* self, Fn fn) {
        int32_t status;
        {
            CHeldString s(self);
            status = fn(*s);
        }
        if (status < 100) MarkFresh(self);
        return status;
    }
};

struct CHostValueString : CHostValueStringBase {
    static int32_t GetDataSize(CHostValueObject* self, int64_t* size) {
        // The length is widened before the addition so that it cannot wrap at 32 bits. "abc" gives
        // 6 + 2 = 8.
        if (size) *size = int64_t(Length(self)) + 2;
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) {
        if (size) *size = Length(self);
        return HOSTSTATUS_OK;
    }
    // Callers get a readable, terminated text even when the storage is null. The pointer is
    // borrowed and must not be freed or kept across a change of the value.
    static const char16_t* TextOrEmpty(CHostValueObject* self) {
        void* t = Text(self);
        return t ? static_cast<const char16_t*>(t) : u"";
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = TextOrEmpty(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetWideText(CHostValueObject* self, const char16_t** text) {
        if (text) *text = TextOrEmpty(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetTextLength(CHostValueObject* self, int64_t* characters) {
        // Counts UTF-16 units, so a surrogate pair counts as two.
        if (characters) *characters = Length(self) / 2;
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        uint32_t n = Length(self);
        // The storage may be null when the length is 0, so the copy is skipped then. out needs
        // room for the size GetDataSize reports, as the two zero bytes follow the text.
        if (n) std::memcpy(out, Text(self), n);
        std::memset(static_cast<char*>(out) + n, 0, 2);
        return HOSTSTATUS_OK;
    }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        uint32_t n = Length(self);
        if (n) std::memcpy(out, Text(self), n);
        return HOSTSTATUS_OK;
    }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        return Change(self, [&](CHostString& s) {
            // Bytes become UTF-16 units and an odd last byte is dropped: 7 bytes give 3 units. A
            // negative count becomes -1, which reads up to the NUL.
            return s.AssignWide(static_cast<const char16_t*>(data), bytes < 0 ? -1 : bytes / 2);
        });
    }
    // A NUL-terminated text is taken as text, never as a holder.
    static int32_t SetFromWideZ(CHostValueObject* self, const char16_t* text) {
        return Change(self, [&](CHostString& s) { return s.AssignWide(text, -1); });
    }
    // The code page is ignored, since the text is UTF-16 already and is stored unconverted.
    static int32_t SetFromWideZCp(CHostValueObject* self, int32_t, const char16_t* text) {
        return SetFromWideZ(self, text);
    }
    static int32_t FromAnsi(CHostValueObject* self, int cp, const char* text, int64_t n) {
        return Change(self, [&](CHostString& s) { return s.AssignAnsiAsWide(text, n, cp); });
    }
    // The code page of a host ANSI text is the host's to say.
    static int32_t SetFromAnsi(CHostValueObject* self, const char* text, int64_t n) {
        // Refused before the value is touched. The setters that are given a code page go straight
        // to FromAnsi and work without the service.
        if (!gHostLocaleService) return HOSTSTATUS_UNSUPPORTED;
        // The service is given a real count, so a negative one is measured here first; null counts
        // as 0.
        if (n < 0) n = text ? int64_t(std::strlen(text)) : 0;
        int cp = gHostLocaleService->GetAnsiTextCodePage(text, int32_t(n));
        return FromAnsi(self, cp, text, n);
    }
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) { return SetFromAnsi(self, text, -1); }
    static int32_t SetFromAnsiCp(CHostValueObject* self, int32_t cp, const char* text, int64_t n) {
        return FromAnsi(self, cp, text, n);
    }
    static int32_t SetFromAnsiZCp(CHostValueObject* self, int32_t cp, const char* text) {
        return FromAnsi(self, cp, text, -1);
    }
};

// Bytes are stored as they come, with no record of their code page. Conversion happens on the way
// in, and just for UTF-16 input.
struct CHostValueAnsiString : CHostValueStringBase {
    static int32_t GetDataSize(CHostValueObject* self, int64_t* size) {
        if (size) *size = int64_t(Length(self)) + 1;
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) {
        if (size) *size = Length(self);
        return HOSTSTATUS_OK;
    }
    static const char* TextOrEmpty(CHostValueObject* self) {
        void* t = Text(self);
        return t ? static_cast<const char*>(t) : "";
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = TextOrEmpty(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetAnsiText(CHostValueObject* self, const char** text) {
        if (text) *text = TextOrEmpty(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetTextLength(CHostValueObject* self, int64_t* characters) {
        // Counts bytes, so a character that takes two bytes in its code page counts as two.
        if (characters) *characters = Length(self);
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        uint32_t n = Length(self);
        if (n) std::memcpy(out, Text(self), n);
        // The terminator goes right behind the text, so out needs Length + 1 bytes.
        static_cast<char*>(out)[n] = 0;
        return HOSTSTATUS_OK;
    }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        uint32_t n = Length(self);
        if (n) std::memcpy(out, Text(self), n);
        return HOSTSTATUS_OK;
    }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        return Change(self, [&](CHostString& s) { return s.AssignBytes(data, bytes < 0 ? -1 : bytes); });
    }
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) {
        return Change(self, [&](CHostString& s) { return s.AssignBytes(text, -1); });
    }
    // The code page has no use here, because narrow input is kept byte for byte.
    static int32_t SetFromAnsiZCp(CHostValueObject* self, int32_t, const char* text) {
        return SetFromAnsiZ(self, text);
    }
    // UTF-16 input is converted to the code page rather than stored as bytes.
    static int32_t FromWide(CHostValueObject* self, int cp, const char16_t* text, int64_t units) {
        return Change(self, [&](CHostString& s) { return s.AssignWideAsAnsi(text, units, cp); });
    }
    static int32_t SetFromWide(CHostValueObject* self, const char16_t* text, int64_t bytes) {
        // The count arrives in bytes while FromWide takes units: 10 bytes are 5 units, and a
        // negative count stays -1 for text up to the NUL.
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

// Zero bytes are ordinary data here and no terminator is counted or copied, so both size queries
// and both copies agree.
struct CHostValueBinary : CHostValueStringBase {
    static int32_t GetDataSize(CHostValueObject* self, int64_t* size) {
        if (size) *size = Length(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) { return GetDataSize(self, size); }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        // Null when nothing is held, unlike the text classes; callers must go by the size before
        // reading.
        if (address) *address = Text(self);
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        uint32_t n = Length(self);
        if (n) std::memcpy(out, Text(self), n);
        return HOSTSTATUS_OK;
    }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) { return CopyData(self, out); }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        // Binary data has no end mark to measure by, so a negative count is refused. Null data
        // with a positive count is stored as zero bytes.
        if (bytes < 0) return HOSTSTATUS_UNSUPPORTED;
        return Change(self, [&](CHostString& s) { return s.AssignRaw(data, data ? bytes : 0); });
    }
    // NUL-terminated input is stored as its bytes, never taken as a holder.
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) {
        return SetData(self, text, text ? int64_t(std::strlen(text)) : 0);
    }
    static int32_t SetFromWideZ(CHostValueObject* self, const char16_t* text) {
        // Units times 2 gives bytes: u"ab" is stored as 4 bytes, without its terminator.
        return SetData(self, text, TextLength(text) * 2);
    }
};

// Both moves below must ask this before reading the storage as a buffer pointer. Other classes
// keep other things there, such as the digits of a date, which would be taken for an address.
bool HoldsHostString(const CHostValue& value) {
    const uint32_t code = value.GetTypeCode();
    return code == HOSTTYPE_STRING || code == HOSTTYPE_ANSI_STRING || code == HOSTTYPE_BINARY;
}

}  // namespace

// Moves the buffer out without copying when the value is its sole owner. On false nothing has
// changed and the caller has to copy; on true the value is left empty.
bool CHostString::TakeUnsharedFromValue(CHostValue& value) noexcept {
    if (!HoldsHostString(value)) return false;
    CHostValueObject* object = value.GetObject();
    void* text = LoadStorage<void*>(object);
    if (!text) return false;
    CHostString view;
    view.Attach(text);
    const bool shared = view.IsShared();
    // Detached before either return, since the view borrowed the reference and its destructor
    // would release it.
    view.Detach();
    if (shared) return false;
    // The value gives up its pointer before this string takes it, so one reference never has two
    // owners.
    StoreStorage(object, static_cast<void*>(nullptr));
    Attach(text);
    return true;
}

// Hands this string's reference to the value and leaves the string empty. On false the string
// keeps its buffer.
bool CHostString::GiveToValue(CHostValue& value) noexcept {
    if (!HoldsHostString(value)) return false;
    CHostValueObject* object = value.GetObject();
    // Each side has its own reference, so this holds even if both share one buffer: a count of 2
    // drops to 1, and the reference moved next keeps the buffer alive.
    if (void* old = LoadStorage<void*>(object)) Release(old);
    StoreStorage(object, Detach());
    return true;
}

// Gives the static class table for a type code, or null for a code outside this family. The table
// is not the caller's to free.
const stHostValueClass* FindStringHostValueClass(uint32_t code) {
    switch (code) {
    case HOSTTYPE_STRING: return &HostValueClassEntry<CHostValueString>::kClass;
    case HOSTTYPE_ANSI_STRING: return &HostValueClassEntry<CHostValueAnsiString>::kClass;
    case HOSTTYPE_BINARY: return &HostValueClassEntry<CHostValueBinary>::kClass;
    default: return nullptr;
    }
}
