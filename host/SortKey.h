// Order-preserving sort keys: a host value turned into a byte string whose
// unsigned byte-by-byte comparison (memcmp order) follows the order of the
// values. The client-side column indexes keep cached rows in key order with
// them. Each host type maps to a key kind, each kind has a key size rule and
// an encoding; CHostValue::ToSortKey (host/HostValue.h) converts a value to
// the key's type and encodes it with these functions.
#pragma once

#include <cstddef>
#include <cstdint>

// Key kinds.
enum SORTKEY_KIND : int32_t {
    SORTKEY_KIND_NONE = 0,
    SORTKEY_KIND_ANSI_TEXT = 1,     // bytes, zero-padded, last byte 0
    SORTKEY_KIND_INT8 = 2,
    SORTKEY_KIND_INT16 = 3,
    SORTKEY_KIND_INT32 = 4,         // also every type without a kind of its own
    SORTKEY_KIND_INT64 = 5,
    SORTKEY_KIND_FLOAT = 6,
    SORTKEY_KIND_DOUBLE = 7,
    SORTKEY_KIND_UINT8 = 8,
    SORTKEY_KIND_UINT16 = 9,
    SORTKEY_KIND_UINT32 = 10,
    SORTKEY_KIND_UINT64 = 11,
    SORTKEY_KIND_ANSI_TEXT_12 = 12, // as 1
    SORTKEY_KIND_BUFFER_REF = 13,   // no key
    SORTKEY_KIND_CURRENCY = 14,
    SORTKEY_KIND_DATETIME = 15,
    SORTKEY_KIND_DURATION = 16,
    SORTKEY_KIND_BINARY = 17,       // lower-case hexadecimal digits
    SORTKEY_KIND_ANSI_CHAR = 18,
    SORTKEY_KIND_BOOLEAN = 19,
    SORTKEY_KIND_WIDE_CSTRING = 20, // UTF-16 code units big-endian, last unit 0
    SORTKEY_KIND_WIDE_STRING = 21,  // as 20
    SORTKEY_KIND_NUMERIC = 22,      // the host decimal's 32-byte form
};

inline constexpr int64_t kNumericSortKeySize = 32;

// The kind of a host type code.
SORTKEY_KIND HostTypeToSortKeyKind(uint32_t type);
// The key size of a kind for data of n bytes (texts with their terminator).
int64_t SortKeyByteSize(int32_t kind, int64_t n);
inline int64_t HostTypeSortKeySize(uint32_t type, int64_t n) { return SortKeyByteSize(HostTypeToSortKeyKind(type), n); }

// Writes the key of `data` (dataLength bytes in the storage form of the
// kind's type) into out. Never writes beyond outSize bytes, and fills every
// byte of out that the key does not cover with 0. Answers the key bytes
// written, 0 for a kind without a key or data too short for the kind.
// precision and scale serve the decimal kind only (its data is the byte form
// of a host decimal at that precision and scale).
int64_t EncodeSortKey(uint8_t* out, int64_t outSize, const void* data, int64_t dataLength, int32_t kind,
                      int32_t precision, int32_t scale);
