// The sort-key kinds, sizes and encodings, and CHostValue::ToSortKey, which
// converts a value (a copy, when it needs converting) to the key's type and
// encodes its data. Every
// key is written big-endian with the order fixed up per kind (sign bits
// inverted, negative reals inverted whole), so that memcmp order is value
// order; decimals take the 32-byte order-preserving form of the host's own
// decimal object.
#include "host/SortKey.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/HostFunctions.h"
#include "host/HostNumeric.h"
#include "host/HostValue.h"

namespace {

void PutBigEndian(uint8_t* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = uint8_t(value);
        value >>= 8;
    }
}

uint64_t LoadLittleEndian(const uint8_t* data, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[i];
    return value;
}

// The byte width of the fixed-size kinds; 0 for the others.
int FixedKindWidth(int32_t kind) {
    switch (kind) {
    case SORTKEY_KIND_INT8:
    case SORTKEY_KIND_UINT8:
    case SORTKEY_KIND_ANSI_CHAR:
    case SORTKEY_KIND_BOOLEAN: return 1;
    case SORTKEY_KIND_INT16:
    case SORTKEY_KIND_UINT16: return 2;
    case SORTKEY_KIND_INT32:
    case SORTKEY_KIND_UINT32:
    case SORTKEY_KIND_FLOAT: return 4;
    case SORTKEY_KIND_INT64:
    case SORTKEY_KIND_UINT64:
    case SORTKEY_KIND_DOUBLE:
    case SORTKEY_KIND_DATETIME:
    case SORTKEY_KIND_DURATION: return 8;
    case SORTKEY_KIND_CURRENCY: return 10;
    default: return 0;
    }
}

// Keys of the fixed kinds, written into `key` (at least 10 bytes).
void EncodeFixed(uint8_t* key, const uint8_t* data, int32_t kind) {
    switch (kind) {
    case SORTKEY_KIND_INT8:
    case SORTKEY_KIND_BOOLEAN: key[0] = uint8_t(data[0] ^ 0x80); break;
    case SORTKEY_KIND_UINT8:
    case SORTKEY_KIND_ANSI_CHAR: key[0] = data[0]; break;
    case SORTKEY_KIND_INT16:
    case SORTKEY_KIND_INT32:
    case SORTKEY_KIND_INT64:
    case SORTKEY_KIND_DURATION: {
        int width = FixedKindWidth(kind);
        uint64_t v = LoadLittleEndian(data, width) ^ (uint64_t(1) << (8 * width - 1));
        PutBigEndian(key, v, width);
        break;
    }
    case SORTKEY_KIND_UINT16:
    case SORTKEY_KIND_UINT32:
    case SORTKEY_KIND_UINT64: {
        int width = FixedKindWidth(kind);
        PutBigEndian(key, LoadLittleEndian(data, width), width);
        break;
    }
    case SORTKEY_KIND_FLOAT: {
        float x;
        std::memcpy(&x, data, 4);
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        // Tested on the value, so that -0.0 gets the key of 0.0.
        bits = x < 0 ? ~bits : (x == 0 ? 0x80000000u : bits | 0x80000000u);
        PutBigEndian(key, bits, 4);
        break;
    }
    case SORTKEY_KIND_DOUBLE: {
        double x;
        std::memcpy(&x, data, 8);
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        const uint64_t sign = uint64_t(1) << 63;
        bits = x < 0 ? ~bits : (x == 0 ? sign : bits | sign);
        PutBigEndian(key, bits, 8);
        break;
    }
    case SORTKEY_KIND_CURRENCY:
        for (int i = 0; i < 10; ++i) key[i] = data[9 - i];
        key[0] ^= 0x80;
        break;
    case SORTKEY_KIND_DATETIME:
        PutBigEndian(key, LoadLittleEndian(data, 4), 4);
        PutBigEndian(key + 4, LoadLittleEndian(data + 4, 4), 4);
        break;
    default: break;
    }
}

// A temporary host decimal of the precision and scale loads the byte form
// and writes its 32-byte form; false when no decimal can be made or loaded.
bool EncodeNumeric(uint8_t* key32, const void* data, int64_t dataLength, int32_t precision, int32_t scale) {
    auto* proxy = static_cast<IHostValueProxy*>(gValueProxy);
    if (!proxy || !data || dataLength <= 0 || dataLength > INT32_MAX) return false;
    IHostNumeric* numeric = proxy->NewNumeric(0);
    if (!numeric) return false;
    bool ok = numeric->SetPrecisionScale(precision, scale) < HOSTSTATUS_OUT_OF_MEMORY &&
              numeric->SetFromBytes(data, int32_t(dataLength)) < HOSTSTATUS_OUT_OF_MEMORY &&
              numeric->WriteSortKey(key32) < HOSTSTATUS_OUT_OF_MEMORY;
    proxy->DeleteNumeric(numeric);
    return ok;
}

// The natural data size of the fixed-size types, for the key of a value
// that could not be converted; 0 for texts and the other variable types.
int64_t FixedTypeDataSize(uint32_t type) {
    switch (type) {
    case HOSTTYPE_BOOLEAN: return 1;  // the key takes its first byte
    case HOSTTYPE_NUMERIC: return 0;
    default: return FixedKindWidth(HostTypeToSortKeyKind(type));
    }
}

}  // namespace

SORTKEY_KIND HostTypeToSortKeyKind(uint32_t type) {
    switch (type) {
    case HOSTTYPE_BOOLEAN: return SORTKEY_KIND_BOOLEAN;
    case HOSTTYPE_UINT8: return SORTKEY_KIND_UINT8;
    case HOSTTYPE_UINT16: return SORTKEY_KIND_UINT16;
    case HOSTTYPE_UINT32: return SORTKEY_KIND_UINT32;
    case HOSTTYPE_UINT64: return SORTKEY_KIND_UINT64;
    case HOSTTYPE_INT8: return SORTKEY_KIND_INT8;
    case HOSTTYPE_INT16: return SORTKEY_KIND_INT16;
    case HOSTTYPE_INT64: return SORTKEY_KIND_INT64;
    // 64-bit values need 64-bit keys: the 32-bit kind would order them by
    // their low half.
    case HOSTTYPE_UINT64_UNCHECKED: return SORTKEY_KIND_UINT64;
    case HOSTTYPE_INT64_ALIAS: return SORTKEY_KIND_INT64;
    case HOSTTYPE_CURRENCY: return SORTKEY_KIND_CURRENCY;
    case HOSTTYPE_FLOAT: return SORTKEY_KIND_FLOAT;
    case HOSTTYPE_DOUBLE: return SORTKEY_KIND_DOUBLE;
    case HOSTTYPE_NUMERIC: return SORTKEY_KIND_NUMERIC;
    case HOSTTYPE_STRING: return SORTKEY_KIND_WIDE_STRING;
    case HOSTTYPE_ANSI_CHAR: return SORTKEY_KIND_ANSI_CHAR;
    case HOSTTYPE_ANSI_CSTRING:
    case HOSTTYPE_ANSI_STRING:
    case 21:
    case 22:
    case 23:
    case HOSTTYPE_DATE_TEXT:
    case HOSTTYPE_TIME_TEXT:
    case HOSTTYPE_ANSI_DATE_TEXT:
    case HOSTTYPE_ANSI_TIME_TEXT: return SORTKEY_KIND_ANSI_TEXT;
    case HOSTTYPE_DATETIME: return SORTKEY_KIND_DATETIME;
    case HOSTTYPE_DURATION: return SORTKEY_KIND_DURATION;
    case HOSTTYPE_BINARY: return SORTKEY_KIND_BINARY;
    case HOSTTYPE_BUFFER_REF: return SORTKEY_KIND_BUFFER_REF;
    case HOSTTYPE_WIDE_CSTRING: return SORTKEY_KIND_WIDE_CSTRING;
    default: return SORTKEY_KIND_INT32;
    }
}

int64_t SortKeyByteSize(int32_t kind, int64_t n) {
    if (n < 0) n = 0;
    switch (kind) {
    case SORTKEY_KIND_ANSI_TEXT:
    case SORTKEY_KIND_ANSI_TEXT_12: return n + 1;
    case SORTKEY_KIND_BINARY: return 2 * n;
    case SORTKEY_KIND_WIDE_CSTRING:
    case SORTKEY_KIND_WIDE_STRING: return 2 * (n + 1);
    case SORTKEY_KIND_NUMERIC: return kNumericSortKeySize;
    default: return n;
    }
}

int64_t EncodeSortKey(uint8_t* out, int64_t outSize, const void* data, int64_t dataLength, int32_t kind,
                      int32_t precision, int32_t scale) {
    if (!out || outSize <= 0) return 0;
    std::memset(out, 0, size_t(outSize));
    if (!data || dataLength < 0) dataLength = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);

    switch (kind) {
    case SORTKEY_KIND_ANSI_TEXT:
    case SORTKEY_KIND_ANSI_TEXT_12: {
        // The last byte of the key stays 0.
        int64_t n = dataLength < outSize - 1 ? dataLength : outSize - 1;
        if (n > 0) std::memcpy(out, bytes, size_t(n));
        return n;
    }
    case SORTKEY_KIND_WIDE_CSTRING:
    case SORTKEY_KIND_WIDE_STRING: {
        // Whole code units, big-endian; the last unit of the key stays 0.
        int64_t room = (outSize - 2) & ~int64_t(1);
        int64_t n = (dataLength & ~int64_t(1)) < room ? (dataLength & ~int64_t(1)) : room;
        for (int64_t i = 0; i < n; i += 2) {
            out[i] = bytes[i + 1];
            out[i + 1] = bytes[i];
        }
        return n;
    }
    case SORTKEY_KIND_BINARY: {
        static const char kHex[] = "0123456789abcdef";
        int64_t n = dataLength < outSize / 2 ? dataLength : outSize / 2;
        for (int64_t i = 0; i < n; ++i) {
            out[2 * i] = uint8_t(kHex[bytes[i] >> 4]);
            out[2 * i + 1] = uint8_t(kHex[bytes[i] & 15]);
        }
        std::memset(out + 2 * n, '0', size_t(outSize - 2 * n));
        return 2 * n;
    }
    case SORTKEY_KIND_NUMERIC: {
        uint8_t key[kNumericSortKeySize];
        if (!EncodeNumeric(key, data, dataLength, precision, scale)) return 0;
        int64_t n = outSize < kNumericSortKeySize ? outSize : kNumericSortKeySize;
        std::memcpy(out, key, size_t(n));
        return n;
    }
    default: {
        int width = FixedKindWidth(kind);
        if (width == 0 || dataLength < width) return 0;
        uint8_t key[10];
        EncodeFixed(key, bytes, kind);
        int64_t n = outSize < width ? outSize : width;
        std::memcpy(out, key, size_t(n));
        return n;
    }
    }
}

int64_t CHostValue::ToSortKey(uint8_t** keyBuffer, int64_t keySize, uint32_t targetType, int32_t integerDigits,
                              int32_t decimalDigits) {
    if (!keyBuffer || keySize < 0) return 0;
    // A NULL or empty value is keyed as the empty UTF-16 text; the caller's
    // value is left as it is. A value that already has the key's type is
    // read in place, so that keying a row allocates nothing; a decimal is
    // always copied, since its precision and scale are set for the key.
    CHostValue temp;
    const CHostValue* source = this;
    if (IsNull() || IsEmpty()) {
        temp.SetWideCText(u"");
        source = &temp;
    }
    uint32_t type = targetType != 0 ? targetType : source->GetTypeCode();
    uint32_t storedType = type == HOSTTYPE_INT64_ALIAS ? HOSTTYPE_INT64 : type;
    bool converted = true;
    if (source->GetTypeCode() != storedType || type == HOSTTYPE_NUMERIC) {
        if (source == this) temp.Assign(*this);
        source = &temp;
        converted = temp.ConvertTo(type) < HOSTSTATUS_OUT_OF_MEMORY;
    }
    int32_t precision = integerDigits + decimalDigits, scale = decimalDigits;

    const void* data = nullptr;
    int64_t length = 0;
    if (converted && type == HOSTTYPE_NUMERIC) {
        IHostNumeric* numeric = nullptr;
        converted = temp.GetStorage(&numeric) == HOSTSTATUS_OK && numeric;
        if (converted) {
            if (precision > 0) {
                numeric->SetPrecisionScale(precision, scale);
            } else {
                precision = numeric->GetPrecision();
                scale = numeric->GetScale();
            }
            data = numeric->GetBytes();
            length = numeric->GetByteCount();
        }
    } else if (converted) {
        converted = source->GetDataAddress(&data) == HOSTSTATUS_OK &&
                    source->GetDataSizeNoTerminator(&length) == HOSTSTATUS_OK;
        switch (type) {
        case HOSTTYPE_BOOLEAN: length = 1; break;
        case HOSTTYPE_STRING:
        case HOSTTYPE_WIDE_CSTRING: length += 2; break;
        case HOSTTYPE_ANSI_CSTRING:
        case HOSTTYPE_ANSI_STRING: length += 1; break;
        default: break;
        }
    }

    if (keySize == 0) {
        keySize = HostTypeSortKeySize(type, converted ? length : FixedTypeDataSize(type));
        // At least one byte, so that the caller always has a buffer to free.
        *keyBuffer = static_cast<uint8_t*>(std::malloc(size_t(keySize > 0 ? keySize : 1)));
        if (!*keyBuffer) throw std::bad_alloc();
        if (keySize == 0) **keyBuffer = 0;
    }
    if (!*keyBuffer) return 0;
    if (!converted) {
        // A value that cannot take the key's type gets the all-zero key.
        std::memset(*keyBuffer, 0, size_t(keySize));
        return 0;
    }
    return EncodeSortKey(*keyBuffer, keySize, data, length, HostTypeToSortKeyKind(type), precision, scale);
}
