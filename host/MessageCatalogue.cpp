// The message catalogue's reader: the index over the packed block built into
// the library (generated/MessageBlock.inc, made at build time from
// host/messages.txt), the unpacking of one record into UTF-16, the host
// callback path and the loaders that errors and the dump use.
#include "host/MessageCatalogue.h"

#include <cstdlib>
#include <cstring>

#include "MessageBlock.inc"
#include "core/TString.h"
#include "host/ErrorDefinitions.h"
#include "host/HostServices.h"
#include "host/MessagePacking.h"
#include "platform/CodePage.h"

namespace {

int CompareMessageIds(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// One entry per record (the start marker included) and one for the end.
uint32_t gMessageOffsets[kPackedMessageCount + 2];

// The host asks for at most this many units in its second answer; a larger
// answer is cut to it rather than sizing a buffer from an untrusted length.
constexpr int32_t kMaxHostMessageLength = 65536;
constexpr uint32_t kFirstHostBuffer = 256;

using platform::IsHighSurrogate;

void BuildIndex() {
    const uint8_t* block = gstMessageBlock.firstRecord;
    size_t size = gstMessageBlock.size;
    uint32_t count = 0;
    size_t offset = 0;
    while (offset + messagepack::kRecordHeaderSize <= size && count < kPackedMessageCount + 1) {
        uint16_t recordLength = messagepack::ReadU16(block + offset);
        if (recordLength < messagepack::kRecordHeaderSize || offset + recordLength > size) break;
        gMessageOffsets[count++] = uint32_t(offset);
        offset += recordLength;
    }
    gMessageOffsets[count] = uint32_t(offset);
    gMessageIndex.offsets = gMessageOffsets;
    gMessageIndex.count = count;
    gMessageIndex.built = true;
}

void EnsureIndex() {
    // A function-local static makes the first build safe should two threads
    // of the host look up their first messages at once.
    static const bool built = (BuildIndex(), true);
    (void)built;
}

uint16_t RecordId(uint32_t index) {
    return messagepack::ReadU16(gstMessageBlock.firstRecord + gMessageIndex.offsets[index] + 2);
}

// Writes UTF-16 units into out (when given) up to `capacity` units, whole
// characters only. Counts every unit of the text into *full.
bool ConvertUtf8(const uint8_t* bytes, size_t n, char16_t* out, size_t capacity, size_t* full, size_t* written) {
    size_t units = 0;
    size_t stored = 0;
    bool stopped = false;
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t length = messagepack::DecodeUtf8(bytes, n, i, &cp);
        if (length == 0) return false;
        size_t need = cp >= 0x10000 ? 2 : 1;
        if (!stopped && out && stored + need <= capacity) {
            if (need == 2) {
                out[stored++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                out[stored++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out[stored++] = char16_t(cp);
            }
        } else {
            stopped = true;
        }
        units += need;
        i += length;
    }
    *full = units;
    *written = stored;
    return true;
}

// Unpacks a record's text: up to `capacity` units into out (null: measure
// only), never half a character; *full receives the whole length in units.
int DecodeRecord(const stMessageLookup* lookup, char16_t* out, size_t capacity, size_t* full, size_t* written) {
    *full = 0;
    *written = 0;
    if (lookup == nullptr || lookup->text == nullptr) return kUnpackDamaged;
    if (lookup->textForm != kMessageTextUtf8 && lookup->textForm != kMessageTextUtf16) return kUnpackUnknownForm;
    size_t bytes = 0;
    if (!messagepack::Unpack(lookup->text, lookup->textLength, nullptr, &bytes)) return kUnpackDamaged;

    uint8_t local[1024];
    uint8_t* unpacked = local;
    if (bytes > sizeof local) {
        unpacked = static_cast<uint8_t*>(std::malloc(bytes));
        if (unpacked == nullptr) return kUnpackOutOfMemory;
    }
    messagepack::Unpack(lookup->text, lookup->textLength, unpacked, &bytes);

    int result = kUnpackOk;
    if (lookup->textForm == kMessageTextUtf8) {
        if (!ConvertUtf8(unpacked, bytes, out, capacity, full, written)) result = kUnpackDamaged;
    } else if (bytes % 2 != 0) {
        result = kUnpackDamaged;
    } else {
        size_t units = bytes / 2;
        size_t stored = units < capacity ? units : capacity;
        if (out != nullptr) {
            for (size_t i = 0; i < stored; ++i) out[i] = char16_t(unpacked[2 * i] | (unpacked[2 * i + 1] << 8));
            if (stored < units && stored > 0 && IsHighSurrogate(out[stored - 1])) --stored;
        } else {
            stored = 0;
        }
        *full = units;
        *written = stored;
    }
    if (unpacked != local) std::free(unpacked);
    return result;
}

int LookUp(const stModuleDef* descriptor, uint32_t messageId, stMessageLookup& lookup) {
    lookup = stMessageLookup{};
    lookup.messageId = messageId;
    MessageLookupFn find = descriptor != nullptr ? descriptor->messageLookup : FindMessageRecord;
    return find != nullptr && find(&lookup) ? 1 : 0;
}

// Copies at most size - 1 units and a NUL, dropping a trailing high
// surrogate that would lose its partner; answers the units copied.
int32_t CopyBounded(char16_t* buffer, uint32_t size, const char16_t* text, size_t length) {
    size_t n = length < size - 1 ? length : size - 1;
    if (n < length && n > 0 && IsHighSurrogate(text[n - 1])) --n;
    std::memcpy(buffer, text, n * sizeof(char16_t));
    buffer[n] = 0;
    return int32_t(n);
}

}  // namespace

stMessageIndex gMessageIndex = {nullptr, 0, false};

const stMessageBlock gstMessageBlock = {
    kPackedMessageBlock, sizeof kPackedMessageBlock, CompareMessageIds, &gMessageIndex,
};

int FindMessageRecord(stMessageLookup* lookup) {
    if (lookup == nullptr) return 0;
    lookup->kind = -1;
    // The records carry 16-bit identifiers: an identifier is matched by its
    // low 16 bits, and a low half of 0 names the block's start marker, not a
    // message.
    const uint16_t wanted = uint16_t(lookup->messageId & 0xFFFF);
    if (wanted == 0) return 0;
    EnsureIndex();
    uint32_t low = 1;  // record 0 is the start marker
    uint32_t high = gMessageIndex.count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        int order = gstMessageBlock.compareIds(RecordId(mid), wanted);
        if (order == 0) {
            const uint8_t* record = gstMessageBlock.firstRecord + gMessageIndex.offsets[mid];
            uint8_t flags = record[4];
            uint16_t textLength = messagepack::ReadU16(record + 5);
            uint16_t recordLength = messagepack::ReadU16(record);
            if (messagepack::kRecordHeaderSize + textLength > recordLength) return 0;
            lookup->text = record + messagepack::kRecordHeaderSize;
            lookup->textLength = textLength;
            lookup->kind = flags & messagepack::kFlagKindMask;
            lookup->textForm = (flags & messagepack::kFlagUtf16Text) ? kMessageTextUtf16 : kMessageTextUtf8;
            return 1;
        }
        if (order < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return 0;
}

int32_t GetMessageKind(uint32_t messageId) {
    stMessageLookup lookup;
    lookup.messageId = messageId;
    return FindMessageRecord(&lookup) ? lookup.kind : -1;
}

int UnpackMessage(char16_t* buffer, uint32_t* length, const stMessageLookup* lookup, uint32_t* written) {
    if (written) *written = 0;
    if (buffer == nullptr || length == nullptr || *length == 0) {
        size_t full = 0, stored = 0;
        int result = DecodeRecord(lookup, nullptr, 0, &full, &stored);
        if (length) *length = uint32_t(full);
        return result == kUnpackOk && full > 0 ? kUnpackCut : result;
    }
    size_t full = 0, stored = 0;
    int result = DecodeRecord(lookup, buffer, *length - 1, &full, &stored);
    if (result != kUnpackOk) {
        buffer[0] = 0;
        return result;
    }
    buffer[stored] = 0;
    *length = uint32_t(full);
    if (written) *written = uint32_t(stored);
    return stored < full ? kUnpackCut : kUnpackOk;
}

char16_t* UnpackMessageToNewBuffer(const stMessageLookup* lookup) {
    size_t full = 0, stored = 0;
    if (DecodeRecord(lookup, nullptr, 0, &full, &stored) != kUnpackOk) return nullptr;
    auto* buffer = static_cast<char16_t*>(std::malloc((full + 1) * sizeof(char16_t)));
    if (buffer == nullptr) return nullptr;
    if (DecodeRecord(lookup, buffer, full, &full, &stored) != kUnpackOk) {
        std::free(buffer);
        return nullptr;
    }
    buffer[stored] = 0;
    return buffer;
}

int QueryHostMessage(uint32_t messageId, CTString& out) {
    HostMessageCallback callback = gHostMessageCallback;
    if (callback == nullptr) return 0;
    char16_t first[kFirstHostBuffer + 1] = {};
    int32_t result = callback(messageId, first, kFirstHostBuffer);
    if (result <= 0) return 0;
    if (uint32_t(result) <= kFirstHostBuffer) {
        out.AssignChars(first, size_t(result));
        return 1;
    }
    int32_t size = result < kMaxHostMessageLength ? result : kMaxHostMessageLength;
    auto* second = static_cast<char16_t*>(std::calloc(size_t(size) + 1, sizeof(char16_t)));
    if (second == nullptr) return 0;
    result = callback(messageId, second, uint32_t(size));
    if (result <= 0) {
        std::free(second);
        return 0;
    }
    // A callback that answers more than the buffer it was given is bounded.
    size_t n = size_t(result < size ? result : size);
    try {
        out.AssignChars(second, n);
    } catch (...) {
        std::free(second);
        throw;
    }
    std::free(second);
    return 1;
}

int32_t GetMessageTextToBuffer(const stModuleDef* descriptor, uint32_t messageId, char16_t* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    if (gHostMessageCallback != nullptr) {
        int32_t result = gHostMessageCallback(messageId, buffer, size);
        if (result > 0 && uint32_t(result) < size) {
            buffer[result] = 0;
            return result;
        }
        if (result > 0) {
            // The host needs a larger buffer than the caller's: take its whole
            // text and hand on what fits.
            CTString text;
            if (QueryHostMessage(messageId, text)) {
                return CopyBounded(buffer, size, text.GetText(), size_t(text.GetLength()));
            }
        }
    }
    stMessageLookup lookup;
    if (!LookUp(descriptor, messageId, lookup)) {
        buffer[0] = 0;
        return 0;
    }
    uint32_t length = size;
    uint32_t written = 0;
    int result = UnpackMessage(buffer, &length, &lookup, &written);
    if (result == kUnpackOk || result == kUnpackCut) return int32_t(written);
    return 0;
}

int LoadMessageText(const stModuleDef* descriptor, uint32_t messageId, CTString& out) {
    if (gHostMessageCallback != nullptr && QueryHostMessage(messageId, out)) return 1;
    stMessageLookup lookup;
    if (!LookUp(descriptor, messageId, lookup)) return 0;
    char16_t* text = UnpackMessageToNewBuffer(&lookup);
    try {
        out.Assign(text);
    } catch (...) {
        std::free(text);
        throw;
    }
    std::free(text);
    return 1;
}

int GetFormattedMessage(const stModuleDef* descriptor, uint32_t messageId, CTString& out,
                        const CMessageInsertList& inserts) {
    CTString text;
    if (!LoadMessageText(descriptor, messageId, text)) return 0;
    FormatMessageFromText(text.GetText(), out, inserts);
    return 1;
}

int FormatMessageByIdV(const stModuleDef* descriptor, uint32_t messageId, CTString& out,
                       const CMessageInsertList& inserts) {
    CTString formatted;
    if (!GetFormattedMessage(descriptor, messageId, formatted, inserts)) return 0;
    out = static_cast<CTString&&>(formatted);
    return 1;
}
