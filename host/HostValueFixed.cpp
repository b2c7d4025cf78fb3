// The fixed-size value classes: booleans, the integers, currency, the two
// reals, the binary date-time and the duration. Their storage is the value
// itself, little-endian, at the start of the storage; every size is the
// type's size, and increments wrap (done in unsigned arithmetic) with the
// overflow status each type defines.
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/TString.h"
#include "host/HostCurrency.h"
#include "host/HostValueClasses.h"

namespace {

// Keeps host values whose whole content is a fixed number of bytes inside the object, so nothing
// is allocated, counted or released. The base template moves the bytes in and out, and the
// integer, currency and real classes add a sign test and stepping by one on top of it. Setters
// without a length measure their text first and then meet in SetData through the value's own
// table, while a copy goes through SetStorage. The lookup at the end hands out one shared class
// record per type code, whose inherited Init zeroes the storage, so a new value starts as zero
// bytes.
template <uint32_t Code, int Size>
struct CHostValueFixed : CHostValueEmpty {
    // The shared helper applies the two flags last, because the target's SetStorage runs MarkFresh
    // and would wipe them.
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        return CopyToThroughStorage(self, target, self->m_storage);
    }
    static int32_t GetStorageSize(CHostValueObject*, int64_t* size) {
        if (size) *size = Size;
        return HOSTSTATUS_OK;
    }
    static int32_t GetStorageAddress(CHostValueObject* self, void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    // The caller's buffer must have room for Size bytes. Null is refused here, whereas the size
    // and address getters accept null and merely skip the write.
    static int32_t GetStorage(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        std::memcpy(out, self->m_storage, Size);
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSize(CHostValueObject*, int64_t* size) {
        if (size) *size = Size;
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSizeNoTerminator(CHostValueObject*, int64_t* size) {
        if (size) *size = Size;
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) { return GetStorage(self, out); }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) { return GetStorage(self, out); }
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        if (!storage) return HOSTSTATUS_UNSUPPORTED;
        // The source must hold Size readable bytes, as no length is passed. Source and target may
        // overlap, for example when a caller passes back the pointer from GetStorageAddress, hence
        // memmove.
        std::memmove(self->m_storage, storage, Size);
        MarkFresh(self);
        return HOSTSTATUS_OK;
    }
    // At most the value's size is read, so that a short source is never read
    // past its end; the rest of the value is zero.
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        if (!data) return HOSTSTATUS_UNSUPPORTED;
        uint8_t value[Size] = {};
        // A negative length counts as 0 and gives a zero value. With Size 4, the two bytes 34 12
        // become 34 12 00 00, which reads as 0x1234.
        std::memcpy(value, data, size_t(bytes < 0 ? 0 : bytes < Size ? bytes : Size));
        std::memcpy(self->m_storage, value, Size);
        MarkFresh(self);
        return HOSTSTATUS_OK;
    }
    // The text setters hand their raw bytes on, bounded by the text's length.
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) {
        if (!text) return HOSTSTATUS_UNSUPPORTED;
        // The inherited version would go to SetStorage and read Size bytes however short the text
        // is. The text is not parsed: "7" passes the 2 bytes 37 00, so a 32-bit integer becomes
        // 55, not 7.
        return self->m_ops->SetData(self, text, int64_t(std::strlen(text)) + 1);
    }
    static int32_t SetFromWideZ(CHostValueObject* self, const char16_t* text) {
        if (!text) return HOSTSTATUS_UNSUPPORTED;
        // SetData counts bytes, so the characters plus terminator are doubled: a one-character
        // text passes (1 + 1) * 2 = 4 bytes.
        return self->m_ops->SetData(self, text, (TextLength(text) + 1) * 2);
    }
};

// Integers of type T stored in U (the unsigned twin), with the overflow rule.
enum class OverflowRule { AtLimits, TopBitOfResult, Never };

// T decides the sign test and the limits, while the arithmetic runs in U, where wrapping is
// defined; overflow in a signed T would be undefined behaviour.
template <uint32_t Code, class T, OverflowRule Rule>
struct CHostValueInteger : CHostValueFixed<Code, sizeof(T)> {
    using U = std::make_unsigned_t<T>;
    static int32_t IsNonNegative(CHostValueObject* self) {
        if constexpr (std::is_signed_v<T>) return LoadStorage<T>(self) >= 0 ? 1 : 0;
        return 1;
    }
    static int32_t Step(CHostValueObject* self, bool up) {
        U old = LoadStorage<U>(self);
        // The cast back to U matters for the narrow types, whose sum is computed in unsigned int:
        // 255 + 1 gives 256 there and becomes 0 as a uint8_t.
        U fresh = up ? U(old + 1u) : U(old - 1u);
        // The wrapped result is stored before the rule is looked at, so an overflow status from an
        // integer means the value has changed all the same.
        StoreStorage(self, fresh);
        if constexpr (Rule == OverflowRule::Never) {
            return HOSTSTATUS_OK;
        } else if constexpr (Rule == OverflowRule::TopBitOfResult) {
            // Only the top bit of the result counts, not whether the step wrapped. For 64 bits,
            // stepping 2^63 - 1 up reports overflow although the result fits, and stepping 0 down
            // gives 2^64 - 1 and reports it too.
            return (fresh >> (sizeof(U) * 8 - 1)) ? HOSTSTATUS_OVERFLOW : HOSTSTATUS_OK;
        } else {
            // The old value is compared, since only a step from the limit itself can wrap. An
            // int8_t of 127 going up stores 0x80, that is -128, and reports overflow; an unsigned
            // 0 going down does the same with its maximum.
            U limit = up ? U(std::numeric_limits<T>::max()) : U(std::numeric_limits<T>::min());
            return old == limit ? HOSTSTATUS_OVERFLOW : HOSTSTATUS_OK;
        }
    }
    static int32_t Increment(CHostValueObject* self) { return Step(self, true); }
    static int32_t Decrement(CHostValueObject* self) { return Step(self, false); }
};

using CHostValueBoolean = CHostValueFixed<HOSTTYPE_BOOLEAN, 4>;
using CHostValueUInt8 = CHostValueInteger<HOSTTYPE_UINT8, uint8_t, OverflowRule::AtLimits>;
using CHostValueUInt16 = CHostValueInteger<HOSTTYPE_UINT16, uint16_t, OverflowRule::AtLimits>;
using CHostValueUInt32 = CHostValueInteger<HOSTTYPE_UINT32, uint32_t, OverflowRule::AtLimits>;
using CHostValueUInt64 = CHostValueInteger<HOSTTYPE_UINT64, uint64_t, OverflowRule::TopBitOfResult>;
using CHostValueInt8 = CHostValueInteger<HOSTTYPE_INT8, int8_t, OverflowRule::AtLimits>;
using CHostValueInt16 = CHostValueInteger<HOSTTYPE_INT16, int16_t, OverflowRule::AtLimits>;
using CHostValueInt32 = CHostValueInteger<HOSTTYPE_INT32, int32_t, OverflowRule::AtLimits>;
using CHostValueInt64 = CHostValueInteger<HOSTTYPE_INT64, int64_t, OverflowRule::Never>;
using CHostValueUInt64Unchecked = CHostValueInteger<HOSTTYPE_UINT64_UNCHECKED, uint64_t, OverflowRule::Never>;

struct CHostValueCurrency : CHostValueFixed<HOSTTYPE_CURRENCY, 10> {
    // The amount is little-endian over 10 bytes, so byte 9 is the highest and its top bit is the
    // sign. Zero counts as non-negative.
    static int32_t IsNonNegative(CHostValueObject* self) { return (self->m_storage[9] & 0x80) ? 0 : 1; }
    // Exactly one whole amount up or down; a result outside the 80 bits leaves
    // the value as it was and answers 1.
    static int32_t Step(CHostValueObject* self, bool up) {
        stHostCurrency c;
        std::memcpy(c.bytes, self->m_storage, sizeof c.bytes);
        // The step works on a local copy, and the storage is written only after it succeeds. This
        // differs from the integers, which keep the wrapped result.
        int r = up ? IncrementCurrency(c) : DecrementCurrency(c);
        if (r != 0) return HOSTSTATUS_OVERFLOW;
        std::memcpy(self->m_storage, c.bytes, sizeof c.bytes);
        return HOSTSTATUS_OK;
    }
    static int32_t Increment(CHostValueObject* self) { return Step(self, true); }
    static int32_t Decrement(CHostValueObject* self) { return Step(self, false); }
};

struct CHostValueFloat : CHostValueFixed<HOSTTYPE_FLOAT, 4> {
    // Negative zero answers 1, and a NaN answers 0 because every ordered comparison with it is
    // false.
    static int32_t IsNonNegative(CHostValueObject* self) { return LoadStorage<float>(self) >= 0.0f ? 1 : 0; }
    static int32_t Step(CHostValueObject* self, double delta) {
        double d = double(LoadStorage<float>(self)) + delta;
        // The bound is the largest finite float. It is tested while the sum is still a double,
        // because converting an out-of-range double to float is undefined; on overflow the old
        // value stays. A NaN passes both comparisons and is stored again with an OK status.
        if (d > 3.4028234663852886e38 || d < -3.4028234663852886e38) return HOSTSTATUS_OVERFLOW;
        // Rounding to float can swallow the step: 16777216 + 1 is exact as a double but rounds
        // back to 16777216, still with an OK status.
        StoreStorage(self, float(d));
        return HOSTSTATUS_OK;
    }
    static int32_t Increment(CHostValueObject* self) { return Step(self, 1.0); }
    static int32_t Decrement(CHostValueObject* self) { return Step(self, -1.0); }
};

struct CHostValueDouble : CHostValueFixed<HOSTTYPE_DOUBLE, 8> {
    static int32_t IsNonNegative(CHostValueObject* self) { return LoadStorage<double>(self) >= 0.0 ? 1 : 0; }
    // There is no range test, so the status is OK whatever the result. For large values the step
    // can be lost in rounding: 2^53 + 1 gives 2^53 again.
    static int32_t Increment(CHostValueObject* self) {
        StoreStorage(self, LoadStorage<double>(self) + 1.0);
        return HOSTSTATUS_OK;
    }
    static int32_t Decrement(CHostValueObject* self) {
        StoreStorage(self, LoadStorage<double>(self) - 1.0);
        return HOSTSTATUS_OK;
    }
};

using CHostValueDateTime = CHostValueFixed<HOSTTYPE_DATETIME, 8>;
using CHostValueDuration = CHostValueFixed<HOSTTYPE_DURATION, 8>;

}  // namespace

// The records are static constants, so the pointer stays valid for the whole run and must not be
// freed. Boolean, date-time and duration use the plain template and so inherit the empty class's
// answers: stepping is unsupported and IsNonNegative gives 1.
const stHostValueClass* FindFixedHostValueClass(uint32_t code) {
    switch (code) {
    case HOSTTYPE_BOOLEAN: return &HostValueClassEntry<CHostValueBoolean>::kClass;
    case HOSTTYPE_UINT8: return &HostValueClassEntry<CHostValueUInt8>::kClass;
    case HOSTTYPE_UINT16: return &HostValueClassEntry<CHostValueUInt16>::kClass;
    case HOSTTYPE_UINT32: return &HostValueClassEntry<CHostValueUInt32>::kClass;
    case HOSTTYPE_UINT64: return &HostValueClassEntry<CHostValueUInt64>::kClass;
    case HOSTTYPE_INT8: return &HostValueClassEntry<CHostValueInt8>::kClass;
    case HOSTTYPE_INT16: return &HostValueClassEntry<CHostValueInt16>::kClass;
    case HOSTTYPE_INT32: return &HostValueClassEntry<CHostValueInt32>::kClass;
    case HOSTTYPE_INT64: return &HostValueClassEntry<CHostValueInt64>::kClass;
    case HOSTTYPE_CURRENCY: return &HostValueClassEntry<CHostValueCurrency>::kClass;
    case HOSTTYPE_FLOAT: return &HostValueClassEntry<CHostValueFloat>::kClass;
    case HOSTTYPE_DOUBLE: return &HostValueClassEntry<CHostValueDouble>::kClass;
    case HOSTTYPE_UINT64_UNCHECKED: return &HostValueClassEntry<CHostValueUInt64Unchecked>::kClass;
    case HOSTTYPE_DATETIME: return &HostValueClassEntry<CHostValueDateTime>::kClass;
    case HOSTTYPE_DURATION: return &HostValueClassEntry<CHostValueDuration>::kClass;
    default: return nullptr;
    }
}
