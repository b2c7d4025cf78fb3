// The message catalogue: turns a message identifier into its UTF-16 text and
// fills in its inserts. The text comes from the host's message callback
// (gHostMessageCallback, installed by component command 2) when one is
// installed and answers; otherwise from the packed message block built into
// the library from host/messages.txt (framing and packing in
// host/MessagePacking.h). Errors (host/XError.h) and the error dump load
// every text through here; component commands 3 and 4 answer through
// GetMessageTextToBuffer and GetMessageKind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/MessageFormat.h"

class CTString;
struct stModuleDef;

// The lookup record: the caller sets the identifier; FindMessageRecord
// completes the rest when it finds the message.
struct stMessageLookup {
    uint32_t messageId = 0;
    uint32_t zero = 0;
    const uint8_t* text = nullptr;  // the packed text, just behind the record header
    uint32_t textLength = 0;        // packed bytes
    uint32_t textForm = 0;          // 1 UTF-8, 2 UTF-16
    int32_t kind = -1;              // -1 until found
};

inline constexpr uint32_t kMessageTextUtf8 = 1;
inline constexpr uint32_t kMessageTextUtf16 = 2;

// Result codes of UnpackMessage.
enum : int {
    kUnpackOk = 0,
    kUnpackCut = 2,          // the text did not fit and was cut
    kUnpackOutOfMemory = 3,
    kUnpackUnknownForm = 4,
    kUnpackDamaged = 5,
};

// The offsets of the block's records from the first one, one entry per record
// and one for the end of the chain; built on the first lookup.
struct stMessageIndex {
    const uint32_t* offsets;
    uint32_t count;  // records, the start marker included
    bool built;
};

// The packed block: its first record, its size in bytes, the identifier
// comparator and the index.
struct stMessageBlock {
    const uint8_t* firstRecord;
    size_t size;
    int (*compareIds)(uint32_t a, uint32_t b);
    stMessageIndex* index;
};

extern stMessageIndex gMessageIndex;
extern const stMessageBlock gstMessageBlock;

// The message lookup of the packed block (the one of gstModuleDef): 1 found,
// 0 not found. The block's identifiers are 16-bit: an identifier is looked up
// by its low 16 bits.
int FindMessageRecord(stMessageLookup* lookup);

// The kind (0 to 3) of a message of the packed block, -1 when it has none.
int32_t GetMessageKind(uint32_t messageId);

// Writes the message into a buffer of `size` UTF-16 units, at most size - 1
// of them and a NUL, never half a surrogate pair; answers the units written
// (the whole length when it fit), 0 when there is no text. The host's
// callback answers first; one that asks for more than the buffer holds is
// bounded to it.
int32_t GetMessageTextToBuffer(const stModuleDef* descriptor, uint32_t messageId, char16_t* buffer, uint32_t size);

// The text of a message into `out`: 1, or 0 (out unchanged) when neither the
// host nor the catalogue knows it. A damaged block text gives 1 and an empty
// text.
int LoadMessageText(const stModuleDef* descriptor, uint32_t messageId, CTString& out);

// The text loaded, then formatted with the inserts; non-zero on success.
int GetFormattedMessage(const stModuleDef* descriptor, uint32_t messageId, CTString& out,
                        const CMessageInsertList& inserts);

// The same, 1 or 0; on failure `out` does not change.
int FormatMessageByIdV(const stModuleDef* descriptor, uint32_t messageId, CTString& out,
                       const CMessageInsertList& inserts);
template <class... Inserts>
int FormatMessageById(const stModuleDef* descriptor, uint32_t messageId, CTString& out, const Inserts&... inserts) {
    const CMessageInsert list[sizeof...(Inserts) + 1] = {CMessageInsert(inserts)..., CMessageInsert(0)};
    return FormatMessageByIdV(descriptor, messageId, out, CMessageInsertList(list, sizeof...(Inserts)));
}

// Asks the host's callback for a message: 1 with its text, 0 when there is
// no callback or it has no text.
int QueryHostMessage(uint32_t messageId, CTString& out);

// Unpacks a found record into `buffer`, which holds *length units on entry:
// at most *length - 1 units and a NUL, never half a character. On exit
// *length is the text's whole length in UTF-16 units and, when given,
// *written the units the buffer received. Answers a result code above.
int UnpackMessage(char16_t* buffer, uint32_t* length, const stMessageLookup* lookup, uint32_t* written = nullptr);
// The whole text of a found record in a new buffer (free with free()), or
// null when it cannot be unpacked.
char16_t* UnpackMessageToNewBuffer(const stMessageLookup* lookup);
