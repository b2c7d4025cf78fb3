// The non-virtual operations of CHostValue: installing a class in place,
// converting through the host's "nConversionDepassementExt", copying,
// comparing through "nComparaisonEx" and "nEgaliteEx", and the trace text;
// the empty class's table and the lookup of the class of a type code. The
// per-type classes are in the HostValue*.cpp family files.
#include "host/HostValue.h"

#include <cstdio>
#include <cstring>

#include "core/TString.h"
#include "host/HostFunctions.h"
#include "host/HostString.h"
#include "host/HostValueClasses.h"

// Values that are new, moved out or left without a class point at this table, so even an empty
// value can be called through its operations pointer and destroyed like any other.
const stHostValueOps gHostValueEmptyOps = MakeHostValueOps<CHostValueEmpty>();

namespace {

const stHostValueClass kEmptyClass = {&gHostValueEmptyOps, &CHostValueEmpty::Init};

// Keeps the low byte only and folds the alias 15 into 9, so flags in a type word do not disturb a
// lookup: 0x0110 gives 16 and 0x010F gives 9. The result is at most 255.
uint32_t NormaliseCode(uint32_t code) {
    code &= HOSTVALUE_TYPE_MASK;
    return code == HOSTTYPE_INT64_ALIAS ? uint32_t(HOSTTYPE_INT64) : code;
}

// Releases nothing. The caller must have destroyed the contents or moved them out first, or the
// reference to them is lost.
void MakeEmpty(CHostValueObject& object) {
    object.m_ops = &gHostValueEmptyOps;
    object.m_typeWord = 0;
    ClearStorage(&object);
}

// How SetStorage of a class takes a conversion result held in a temporary.
enum class TemporaryForm { Address, Pointer, PointerAndCount };

// Must agree with what SetStorage or SetData of each class expects. Pointer hands over the pointer
// found in the temporary's first 8 bytes, PointerAndCount adds the 64-bit count at byte 8, and
// Address passes the temporary itself, as for a plain number.
TemporaryForm FormOfTemporary(uint32_t code) {
    switch (code) {
    case HOSTTYPE_NUMERIC:
    case HOSTTYPE_ANSI_CSTRING:
    case HOSTTYPE_WIDE_CSTRING:
    case HOSTTYPE_OBJECT_REF30:
    case HOSTTYPE_OBJECT_REF50:
    case HOSTTYPE_OBJECT_REF65:
    case HOSTTYPE_INTERFACE108:
    case HOSTTYPE_INTERFACE111:
        return TemporaryForm::Pointer;
    case HOSTTYPE_BUFFER_REF:
    case HOSTTYPE_ARRAY:
        return TemporaryForm::PointerAndCount;
    default:
        return TemporaryForm::Address;
    }
}

}  // namespace

// Asks the families in turn and takes the first answer; null means that no family has a class for
// the code.
const stHostValueClass* FindHostValueClass(uint32_t code) {
    if (code == HOSTTYPE_EMPTY) return &kEmptyClass;
    if (const stHostValueClass* c = FindFixedHostValueClass(code)) return c;
    if (const stHostValueClass* c = FindTextHostValueClass(code)) return c;
    if (const stHostValueClass* c = FindStringHostValueClass(code)) return c;
    return FindReferenceHostValueClass(code);
}

namespace {

// The class of every normalised type code, looked up once: SetType runs for
// every cell read.
const stHostValueClass* ClassOfCode(uint32_t code) {
    // Built on the first call and only read afterwards. The index is not checked, so a caller must
    // pass a code that went through NormaliseCode; entries of codes without a class are null.
    static const struct Table {
        const stHostValueClass* classes[HOSTVALUE_TYPE_MASK + 1];
        Table() {
            for (uint32_t c = 0; c <= HOSTVALUE_TYPE_MASK; ++c) classes[c] = FindHostValueClass(c);
        }
    } table;
    return table.classes[code];
}

}  // namespace

// The range is tested on the raw code, so a type word with flags, such as 0x0110, answers false,
// while the alias 15 answers as 9 does.
bool HostTypeHasClass(uint32_t code) {
    return code <= HOSTVALUE_TYPE_MASK && FindHostValueClass(NormaliseCode(code)) != nullptr;
}

int32_t CopyToThroughStorage(const CHostValueObject* self, CHostValueObject* target, const void* form) {
    CHostValue::FromObject(target)->SetType(TypeCodeOf(self));
    // The operations pointer is read from the target again here because SetType has just replaced
    // it. FromObject steps back 4 bytes, so the target must lie inside a CHostValue.
    target->m_ops->SetStorage(target, form);
    return FinishCopyTo(self, target);
}

void CHostValue::SetType(uint32_t code) {
    // The whole word is compared: a value of word 16 asked for 16 keeps its text, but a NULL one
    // (0x0110) is rebuilt and loses the flag. The alias 15 never matches, since it is stored as 9.
    if (m_object.m_typeWord == code) return;
    // The old contents go through the old class's table, so this has to come before the operations
    // pointer changes.
    Destroy(0);
    uint32_t c = NormaliseCode(code);
    const stHostValueClass* cls = ClassOfCode(c);
    if (!cls) {
        Destroy(0);
        MakeEmpty(m_object);
        return;
    }
    m_object.m_ops = cls->ops;
    m_object.m_typeWord = uint16_t(c);
    ClearStorage(&m_object);
    // Init runs on cleared storage with the new table and type word in place. A failure shows only
    // as an empty value, so a caller that needs the type must check the type code afterwards.
    if (cls->Init(&m_object) != HOSTSTATUS_OK) MakeEmpty(m_object);
}

int32_t CHostValue::ConvertTo(uint32_t code) {
    uint32_t c = NormaliseCode(code);
    if (GetTypeCode() == c) return HOSTSTATUS_OK;
    if (!FindHostValueClass(c)) return HOSTSTATUS_UNSUPPORTED;
    if (!gHostConversion) return HOSTSTATUS_UNSUPPORTED;
    if (c == HOSTTYPE_NUMERIC && !gValueProxy) return HOSTSTATUS_UNSUPPORTED;

    // The result is built aside, so a host error returns with the value untouched. The host is
    // given the bare type code without the flags; NULL is carried over separately below.
    alignas(16) uint8_t temporary[32] = {};
    int32_t status = gHostConversion(GetStorageBytes(), int32_t(GetTypeCode()), temporary, int32_t(c),
                                     HOSTCONVERSION_CONVERT, 0);
    if (status >= 100) return status;

    // Saved before SetType, which leaves a bare code in the type word, and put back once the
    // result is stored.
    uint16_t flags = GetFlags();
    SetType(c);
    int32_t stored = HOSTSTATUS_OK;
    if (GetTypeCode() != c) {
        stored = HOSTSTATUS_UNSUPPORTED;
    } else {
        void* pointer = nullptr;
        int64_t count = 0;
        std::memcpy(&pointer, temporary, sizeof pointer);
        std::memcpy(&count, temporary + 8, sizeof count);
        switch (FormOfTemporary(c)) {
        case TemporaryForm::Pointer: stored = SetStorage(pointer); break;
        case TemporaryForm::PointerAndCount: stored = SetData(pointer, count); break;
        case TemporaryForm::Address: stored = SetStorage(temporary); break;
        }
    }
    SetFlags(flags);
    // The temporary is handed back to the host only after the value has taken its contents, and
    // also when storing failed.
    if (gHostEndConversion) gHostEndConversion(temporary, int32_t(c));
    // A storing error wins; otherwise the host's status passes through, so an overflow (1) still
    // reaches the caller along with the stored value.
    return stored >= 100 ? stored : status;
}

CHostValue& CHostValue::Assign(const CHostValue& source) {
    if (&source == this) return *this;
    // Built aside and moved in, so that a source owned by this value (an
    // element of its array, say) outlives the copy.
    CHostValue fresh;
    fresh.SetType(source.GetTypeCode());
    source.CopyTo(fresh);
    Destroy(0);
    std::memcpy(&m_object, &fresh.m_object, sizeof m_object);
    // After the bitwise move both objects refer to the same contents. Emptying the local one keeps
    // its destructor from releasing what this value now owns.
    MakeEmpty(fresh.m_object);
    return *this;
}

int32_t CHostValue::Compare(const CHostValue& other, int32_t* result) const {
    if (IsNull() || other.IsNull()) return HOSTSTATUS_NULL_OPERAND;
    if (!gHostCompare) return HOSTSTATUS_UNSUPPORTED;
    return gHostCompare(GetStorageBytes(), GetTypeWord(), other.GetStorageBytes(), other.GetTypeWord(), result,
                        0, 0);
}

int32_t CHostValue::Equals(const CHostValue& other, int32_t* result) const {
    if (IsNull() || other.IsNull()) return HOSTSTATUS_NULL_OPERAND;
    if (!gHostEquals) return HOSTSTATUS_UNSUPPORTED;
    return gHostEquals(GetStorageBytes(), GetTypeWord(), other.GetStorageBytes(), other.GetTypeWord(), result,
                       0, 0);
}

// Works from a local result, so the caller's result may be null and stays unwritten when the
// comparison fails, for example with 103 for a NULL operand.
int32_t CHostValue::NotEquals(const CHostValue& other, int32_t* result) const {
    int32_t equal = 0;
    int32_t status = Equals(other, &equal);
    if (status < 100 && result) *result = equal ? 0 : 1;
    return status;
}

int32_t CHostValue::AssignText(const void* text, int64_t characters) {
    uint32_t c = GetTypeCode();
    // Only the tables of types 18 and 110 have the three extra slots. Without this test the cast
    // below would read past the end of a 27-slot table.
    if (c != HOSTTYPE_ANSI_CSTRING && c != HOSTTYPE_WIDE_CSTRING) return HOSTSTATUS_UNSUPPORTED;
    return static_cast<const stHostValueTextOps*>(m_object.m_ops)->AssignText(&m_object, text, characters);
}

int32_t CHostValue::AssignTextZ(const void* text) {
    uint32_t c = GetTypeCode();
    if (c != HOSTTYPE_ANSI_CSTRING && c != HOSTTYPE_WIDE_CSTRING) return HOSTSTATUS_UNSUPPORTED;
    return static_cast<const stHostValueTextOps*>(m_object.m_ops)->AssignTextZ(&m_object, text);
}

void CHostValue::FreeText() {
    uint32_t c = GetTypeCode();
    if (c != HOSTTYPE_ANSI_CSTRING && c != HOSTTYPE_WIDE_CSTRING) return;
    static_cast<const stHostValueTextOps*>(m_object.m_ops)->FreeText(&m_object);
}

void CHostValue::SetInt64(int64_t v) {
    SetType(HOSTTYPE_INT64);
    StoreStorage(&m_object, v);
    ClearFlags();
}

void CHostValue::SetInt32(int32_t v) {
    SetType(HOSTTYPE_INT32);
    StoreStorage(&m_object, v);
    ClearFlags();
}

void CHostValue::SetDouble(double v) {
    SetType(HOSTTYPE_DOUBLE);
    StoreStorage(&m_object, v);
    ClearFlags();
}

int32_t CHostValue::SetWideText(const char16_t* text, int64_t characters) {
    SetType(HOSTTYPE_STRING);
    ClearFlags();
    // A negative count means up to the NUL. SetData counts bytes, hence the doubling: 5 characters
    // are passed as 10.
    if (characters < 0) characters = int64_t(WideLength(text));
    return SetData(text, characters * 2);
}

int32_t CHostValue::SetWideCText(const char16_t* text) {
    SetType(HOSTTYPE_WIDE_CSTRING);
    ClearFlags();
    return AssignTextZ(text);
}

int32_t ConvertWideTextToStorage(void* targetStorage, const char16_t* text, uint32_t typeCode) {
    if (!gHostConversion) return HOSTSTATUS_UNSUPPORTED;
    // Imitates the storage of a type 110 value, whose first bytes are the text pointer. The text
    // itself is not copied here, and no value object is needed on either side.
    uint8_t source[22] = {};
    std::memcpy(source, &text, sizeof text);
    return gHostConversion(source, HOSTTYPE_WIDE_CSTRING, targetStorage, int32_t(NormaliseCode(typeCode)),
                           HOSTCONVERSION_PARSE_TEXT, 0);
}

// Trace text.

namespace {

// Appends ASCII text to a host string, remembering the first failure.
struct DumpWriter {
    CHostString& out;
    int32_t failure = HOSTSTATUS_OK;

    void Wide(const char16_t* text) {
        int32_t s = out.AppendWide(text, -1);
        if (s != HOSTSTATUS_OK && failure == HOSTSTATUS_OK) failure = s;
    }
    void Ascii(const char* text) {
        // Holds 127 characters and the NUL; a longer piece is cut. The cast through unsigned char
        // keeps bytes of 0x80 and above from being sign-extended.
        char16_t buffer[128];
        size_t n = 0;
        while (text[n] && n < 127) {
            buffer[n] = char16_t(static_cast<unsigned char>(text[n]));
            ++n;
        }
        buffer[n] = 0;
        Wide(buffer);
    }
};

}  // namespace

// A null pointer and a NULL value both read <NULL>, but the null pointer gets neither prefix nor
// type. Writing goes on after a failed append, and the first failure is answered at the end.
int32_t CHostString::SetValueDump(const CHostValue* value, const char16_t* prefix, bool verbose) {
    Empty();
    if (!value) return AssignWide(u"<NULL>", -1);
    DumpWriter w{*this};
    if (prefix) w.Wide(prefix);
    uint32_t code = value->GetTypeCode();
    if (code == HOSTTYPE_EMPTY) {
        w.Wide(u"<Empty>");
        return w.failure;
    }
    if (verbose) {
        int64_t size = 0;
        value->GetDataSize(&size);
        char line[64];
        // The longest line, with a three-digit type and an 11-character length, takes 33
        // characters and fits the buffer.
        std::snprintf(line, sizeof line, "Type=%d, Len=%d, Value=", int(code), int(size));
        w.Ascii(line);
    }
    if (value->IsNull()) {
        w.Wide(u"<NULL>");
        return w.failure;
    }
    CHostValue text;
    // Converts a copy, so that tracing leaves the value's own type and contents alone.
    text.Assign(*value);
    int32_t status = text.ConvertTo(HOSTTYPE_WIDE_CSTRING);
    bool converted = status < 100 && !text.IsNull() && text.GetTypeWord() == HOSTTYPE_WIDE_CSTRING;
    if (!converted) {
        // A conversion that reported success but left no usable text is turned into an error
        // status, so the caller learns of it as well as the reader of the trace.
        if (status < 100) status = text.IsNull() ? HOSTSTATUS_NULL_OPERAND : HOSTSTATUS_UNSUPPORTED;
        w.Wide(u"<ERROR>");
    } else {
        const char16_t* t = nullptr;
        text.GetWideText(&t);
        w.Wide(t ? t : u"");
    }
    if (verbose && converted) {
        const void* address = nullptr;
        int64_t size = 0;
        if (value->GetDataAddress(&address) == HOSTSTATUS_OK && value->GetDataSize(&size) == HOSTSTATUS_OK &&
            address) {
            w.Ascii(", Value(binary)=");
            if (size > 500) w.Ascii("(first 500 bytes only) ");
            // Caps the dump at 500 bytes, which is 1000 hex digits; a byte of 10 is written as 0A.
            int64_t n = size > 500 ? 500 : size;
            const uint8_t* bytes = static_cast<const uint8_t*>(address);
            char hex[3];
            for (int64_t i = 0; i < n; ++i) {
                std::snprintf(hex, sizeof hex, "%02X", unsigned(bytes[i]));
                w.Ascii(hex);
            }
        }
    }
    // A failed append outranks the conversion's status, because the text is then incomplete.
    return w.failure != HOSTSTATUS_OK ? w.failure : status;
}

int32_t CHostString::SetValueDumpOrNull(const CHostValue* value, bool verbose) {
    return SetValueDump(value, nullptr, verbose);
}

int32_t CHostValue::DumpToText(CTString& out, bool verbose) const {
    CHostString text;
    int32_t status = text.SetValueDump(this, nullptr, verbose);
    // Copied whatever the status, so the caller still gets a text such as <ERROR>; the accessor
    // never answers null, even when the holder is empty.
    out.AssignChars(text.GetWideText(), size_t(text.GetWideLength()));
    return status;
}
