// The error object's operations (host/XError.h): its string slots, state,
// user message and debug lines, information items, copy, move and nesting,
// and the location line. The dump text is in host/XErrorDump.cpp. Nothing in
// here throws: a text, item, identifier or nested error that cannot be
// allocated is left out, since reporting must never fail the caller.
#include "host/XError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/MessageCatalogue.h"
#include "host/PasswordMask.h"
#include "platform/File.h"
#include "ModuleVersion.h"

// The layout shared with the host (host/interfaces/HostError.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct XErrorLayoutCheck {
    // Adding, reordering or resizing a member of CXError stops the build here, before a host could
    // read a field at the wrong offset. The first check ties the array slot to sizeof(CDynArray)
    // plus 8 bytes, so a change to CDynArray's own size also fails.
    static_assert(sizeof(CDynArray) + sizeof(uint64_t) == kXErrorArraySlot);
    static_assert(sizeof(CXError) == kXErrorSize);
    static_assert(offsetof(CXError, m_level) == kXErrorLevel);
    static_assert(offsetof(CXError, m_errorId) == kXErrorId);
    static_assert(offsetof(CXError, m_userMessage) == kXErrorUserMessage);
    static_assert(offsetof(CXError, m_debugInfo) == kXErrorDebugInfo);
    static_assert(offsetof(CXError, m_reservedText40) == kXErrorReservedText40);
    static_assert(offsetof(CXError, m_moduleFileName) == kXErrorModuleFileName);
    static_assert(offsetof(CXError, m_moduleVersion) == kXErrorModuleVersion);
    static_assert(offsetof(CXError, m_reservedByte) == kXErrorReservedByte);
    static_assert(offsetof(CXError, m_code) == kXErrorCode);
    static_assert(offsetof(CXError, m_messageIds) == kXErrorMessageIds);
    static_assert(offsetof(CXError, m_items) == kXErrorItems);
    static_assert(offsetof(CXError, m_systemErrorCode) == kXErrorSystemCode);
    static_assert(offsetof(CXError, m_systemMessage) == kXErrorSystemMessage);
    static_assert(offsetof(CXError, m_reservedText168) == kXErrorReservedText168);
    static_assert(offsetof(CXError, m_reservedPair) == kXErrorReservedPair);
    static_assert(offsetof(CXError, m_nested) == kXErrorNested);
    static_assert(offsetof(CXError, m_reservedText192) == kXErrorReservedText192);
    static_assert(offsetof(CXError, m_moduleNumber) == kXErrorModuleNumber);
    static_assert(offsetof(CXError, m_reservedInt) == kXErrorReservedInt);
};
#pragma GCC diagnostic pop

namespace {

constexpr int32_t kMessageIdGrowBy = 8;
constexpr int32_t kItemGrowBy = 4;
constexpr int32_t kNestedGrowBy = 10;
// SetOutOfMemory looks this number up through gstModuleDef, so the message has to exist in that
// module's catalogue.
constexpr uint32_t kMessageOutOfMemory = 25193;

// Appends or inserts an element; false when memory runs out.
bool TryAppend(CDynArray& array, const void* element) {
    // Only std::bad_alloc becomes false; any other exception from the array passes on to the
    // caller.
    try {
        array.Append(element);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TryInsertAtFront(CDynArray& array, const void* element) {
    try {
        array.InsertAt(0, element);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Tells whether text lies inside buffer, its terminator included. The addresses are compared as
// integers because ordering pointers into unrelated blocks has no defined result. A buffer at 1000
// holding "abc" covers 1000 to 1006.
bool PointsInto(const char16_t* text, const char16_t* buffer) {
    if (text == nullptr || buffer == nullptr) return false;
    auto t = reinterpret_cast<uintptr_t>(text);
    auto b = reinterpret_cast<uintptr_t>(buffer);
    return t >= b && t <= b + WideLength(buffer) * sizeof(char16_t);
}

// The text as it may enter an error: with password options masked.
class CMaskedText {
public:
    // Keeps the caller's pointer when nothing had to be masked, and points to its own masked copy
    // otherwise. What Get returns is therefore usable only while both this object and the source
    // text exist.
    explicit CMaskedText(const char16_t* text) : m_text(text) {
        if (MaskPasswordOptions(text, m_masked)) m_text = m_masked.GetText();
    }
    const char16_t* Get() const { return m_text; }

private:
    const char16_t* m_text;
    CTString m_masked;
};

// The reference points into the array's storage, so it must not be held across a call that grows
// or frees that array.
const stXErrorItem& ItemAt(const CDynArray& items, int32_t index) {
    return *static_cast<const stXErrorItem*>(items.ElementAt(index));
}

// Adjusts the count kept at a fixed byte offset inside a foreign object. The memcpy calls avoid
// assuming a type or alignment for that address.
void AddToObjectCount(void* object, int32_t delta) {
    int32_t count;
    char* at = static_cast<char*>(object) + kXErrorItemObjectCount;
    std::memcpy(&count, at, sizeof count);
    count += delta;
    std::memcpy(at, &count, sizeof count);
}

// The platform's text for a system error number, or null when it has none.
const char* SystemErrorText(int32_t code, char* buffer, size_t size) {
    // This is the GNU form of strerror_r, which may return a static text and leave the buffer
    // unused, so the returned pointer is the one to read. For a number it does not know it gives
    // "Unknown error" and the number; comparing 13 characters catches that prefix.
    const char* text = strerror_r(code, buffer, size);
    if (text == nullptr || *text == 0 || std::strncmp(text, "Unknown error", 13) == 0) return nullptr;
    return text;
}

}  // namespace

// ---------------------------------------------------------------- construction

CXError::CXError() : CXError(kDriverModuleNumber) {}

// The module number is not just a label: CopyFrom and MoveFrom compare it to decide whether a
// data-access item may come along.
CXError::CXError(int32_t moduleNumber)
    : m_messageIds(int32_t(sizeof(uint32_t)), kMessageIdGrowBy),
      m_items(int32_t(sizeof(stXErrorItem)), kItemGrowBy),
      m_moduleNumber(moduleNumber) {}

CXError::CXError(const CXError& other) : CXError(kDriverModuleNumber) { CopyFrom(other); }

// The delegated constructor runs first, so the arrays exist and the module number is set before
// CopyFrom or MoveFrom works with them. other is not const because a move empties it.
CXError::CXError(int32_t moduleNumber, CXError& other, bool move) : CXError(moduleNumber) {
    if (move) {
        MoveFrom(other);
    } else {
        CopyFrom(other);
    }
}

CXError::~CXError() {
    Reset();
    m_moduleNumber = 0;
    m_messageIds.FreeStorage();
    m_items.FreeStorage();
}

void CXError::DeletingDestructor(uint32_t flags) { DestroyRefCounted(this, flags); }

// The owner (a stack frame or an error context) ends this error's life; a
// call through the host's table leaves it as it is.
void CXErrorLocal::DeletingDestructor(uint32_t) {}

// Counts down and stops at 0. Reaching 0 destroys nothing here, because the object's life belongs
// to its owner.
int32_t CXErrorLocal::Release() {
    if (m_refCount > 0) --m_refCount;
    return m_refCount;
}

// ---------------------------------------------------------------- string slots

char16_t* CXError::DupString(char16_t** field, const char16_t* text) {
    // The old pointer is overwritten without being freed, so the slot must already be empty.
    // BindModule calls FreeString first for this reason.
    if (field == nullptr) return nullptr;
    if (text == nullptr) {
        *field = nullptr;
        return nullptr;
    }
    *field = DuplicateWide(text);
    return *field;
}

// Makes room for n code units plus a terminator and keeps the old content that fits: n = 5 asks
// for 12 bytes. The result may be a different block, so earlier pointers into the slot must not be
// used afterwards.
char16_t* CXError::ResizeString(char16_t** field, size_t n) {
    if (field == nullptr) return nullptr;
    bool wasNull = *field == nullptr;
    void* grown = std::realloc(*field, (n + 1) * sizeof(char16_t));
    if (grown == nullptr) {
        // A failed realloc leaves the old block allocated. It is freed here, so after a failure
        // the slot is null and the previous text is gone.
        FreeString(field);
        return nullptr;
    }
    *field = static_cast<char16_t*>(grown);
    // A new block holds undefined content; the zero in front makes it read as an empty text until
    // the caller fills it.
    if (wasNull) (*field)[0] = 0;
    (*field)[n] = 0;
    return *field;
}

char16_t* CXError::AssignString(char16_t** field, const char16_t* text) {
    if (field == nullptr) return nullptr;
    // Covers assigning a slot to itself and null to an empty slot; neither may reach the freeing
    // or resizing below.
    if (text == *field) return *field;
    if (text == nullptr) {
        FreeString(field);
        return nullptr;
    }
    size_t n = WideLength(text);
    if (PointsInto(text, *field)) {
        // A part of the field's own text: copy it out before the buffer moves.
        char16_t* copy = DuplicateWide(text);
        FreeString(field);
        *field = copy;
        return copy;
    }
    if (ResizeString(field, n) == nullptr) return nullptr;
    // The n + 1 units include the terminator of text.
    std::memcpy(*field, text, (n + 1) * sizeof(char16_t));
    return *field;
}

char16_t* CXError::AppendString(char16_t** field, const char16_t* text) {
    if (field == nullptr) return nullptr;
    // An empty text changes nothing, so a null slot stays null. AppendUserLine depends on knowing
    // this difference.
    if (text == nullptr || *text == 0) return *field;
    if (*field == nullptr) return DupString(field, text);
    size_t old = WideLength(*field);
    size_t n = WideLength(text);
    bool own = PointsInto(text, *field);
    // realloc may move the block and leave text dangling when it points into the slot. Its offset
    // is kept so that the source can be found again in the new block.
    size_t offset = own ? size_t(text - *field) : 0;
    void* grown = std::realloc(*field, (old + n + 1) * sizeof(char16_t));
    if (grown == nullptr) {
        FreeString(field);
        return nullptr;
    }
    *field = static_cast<char16_t*>(grown);
    const char16_t* source = own ? *field + offset : text;
    // With "abc" in the slot and text pointing at its "bc", old is 3, n is 2 and offset is 1:
    // units 1 and 2 go to 3 and 4, giving "abcbc". The copy overwrites the old terminator, which
    // is why both lengths are measured beforehand and a new terminator is written after.
    std::memmove(*field + old, source, n * sizeof(char16_t));
    (*field)[old + n] = 0;
    return *field;
}

void CXError::FreeString(char16_t** field) {
    if (field == nullptr) return;
    std::free(*field);
    *field = nullptr;
}

// ---------------------------------------------------------------- state

void CXError::FreeAllTexts() {
    FreeString(&m_userMessage);
    FreeString(&m_debugInfo);
    FreeString(&m_reservedText40);
    FreeString(&m_moduleFileName);
    FreeString(&m_moduleVersion);
    FreeString(&m_systemMessage);
    FreeString(&m_reservedText168);
    FreeString(&m_reservedText192);
}

// Frees the texts, message ids, items and nested errors and returns to level 1, the "no error"
// state. The module number survives; ResetAll clears that too.
void CXError::Reset() {
    FreeAllTexts();
    m_messageIds.FreeStorage();
    ClearItems();
    DeleteNested();
    m_level = 1;
    m_errorId = 0;
    m_code = 0;
    m_systemErrorCode = 0;
    m_reservedByte = 0;
    m_reservedPair[0] = m_reservedPair[1] = 0;
    m_reservedInt = 0;
}

void CXError::ResetAll() {
    Reset();
    m_moduleNumber = 0;
}

// Setting level 1 on an error at another level is a full Reset, not just a change of number:
// texts, items and nested errors go with it. Setting the level it already has does nothing, so
// texts on an error already at level 1 stay.
void CXError::SetLevel(int32_t level) {
    if (m_level == level) return;
    if (level == 1) {
        Reset();
    } else {
        m_level = level;
    }
}

void CXError::BindModule(const stModuleDef* descriptor, bool forced) {
    if (descriptor == nullptr) return;
    // Without forced, the first module bound keeps its place, so loading a further message from
    // another module does not change the file name and version reported. SetFromErrorDef forces
    // the change because it defines the error itself.
    if (!forced && m_moduleFileName != nullptr) return;
    FreeString(&m_moduleFileName);
    FreeString(&m_moduleVersion);
    DupString(&m_moduleFileName, descriptor->moduleFileName);
    DupString(&m_moduleVersion, descriptor->moduleVersion);
}

// ---------------------------------------------------------------- definitions

void CXError::SetV(const stModuleDef* descriptor, uint32_t errorId, const CMessageInsertList& inserts) {
    Reset();
    SetFromErrorDef(descriptor, errorId, inserts);
}

// Unlike SetV, this does not reset first: the definition's message goes in front of the user text
// already there, and existing items and nested errors remain.
void CXError::SetFromErrorDef(const stModuleDef* descriptor, uint32_t errorId, const CMessageInsertList& inserts) {
    BindModule(descriptor, true);
    const stErrorDef* definition = FindErrorDef(descriptor, errorId);
    if (definition == nullptr) {
        // An unknown identifier must still count as an error, so the level is raised to 3 before
        // the debug line is written. The error id and code keep their earlier values.
        SetLevel(3);
        DebugPrintf(u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <%u>##", errorId);
        return;
    }
    m_errorId = errorId;
    LoadAndPrependMessage(descriptor, definition->messageId, inserts);
    SetCode(int32_t(definition->code));
    // The level comes last because SetLevel(1) resets: a definition of level 1 applied to an error
    // at another level also clears the message and code just set.
    SetLevel(int32_t(definition->level));
}

// These are the same seven codes that SetFromHostStatus turns into errors; a code added to one
// switch belongs in the other as well.
bool IsHostStatusError(int32_t status) {
    switch (status) {
    case kHostStatusOverflow: case kHostStatusOutOfMemory: case 101: case 104: case kHostStatusUnsupported:
    case 106: case 107:
        return true;
    default:
        return false;
    }
}

void CXError::SetFromHostStatus(const stModuleDef* descriptor, int32_t status, const CMessageInsert& insert1,
                                const CMessageInsert& insert2) {
    // Status 0 clears the error. A status that is not listed leaves the error exactly as it was,
    // so a caller can ask IsHostStatusError first to tell the cases apart.
    switch (status) {
    case 0: Reset(); break;
    case kHostStatusOverflow: Set(descriptor, 65, insert1, insert2); break;
    case kHostStatusOutOfMemory: SetOutOfMemory(); break;
    case 101: Set(descriptor, 61, insert1); break;
    case 104: Set(descriptor, 66, insert1, insert2); break;
    case kHostStatusUnsupported: Set(descriptor, 60, insert1); break;
    case 106: Set(descriptor, 64, insert1, insert2); break;
    case 107: Set(descriptor, 63, insert1); break;
    default: break;
    }
}

void CXError::SetOutOfMemory() {
    Reset();
    // Level 3: the host reads level 1 as "no error".
    SetLevel(3);
    // The message is added after the level is set, and without a definition lookup, so neither an
    // error id nor a code is assigned on this path.
    PrependMessage(&gstModuleDef, kMessageOutOfMemory);
    SetSystemError(ENOMEM);
}

// ---------------------------------------------------------------- user message

bool CXError::AddMessageId(uint32_t messageId, bool atFront) {
    // Ids of prepended messages go to the front and those of appended ones to the end, following
    // the order of their texts in the user message.
    return atFront ? TryInsertAtFront(m_messageIds, &messageId) : TryAppend(m_messageIds, &messageId);
}

uint32_t CXError::GetMessageIdAt(int32_t index) const {
    // An index out of range answers 0, which cannot be told from a stored id of 0.
    if (index < 0 || index >= m_messageIds.GetCount()) return 0;
    uint32_t id;
    std::memcpy(&id, m_messageIds.ElementAt(index), sizeof id);
    return id;
}

void CXError::LoadAndAppendMessage(const stModuleDef* descriptor, uint32_t messageId,
                                   const CMessageInsertList& inserts) {
    BindModule(descriptor, false);
    // The id is recorded before the text is loaded, so it remains as a trace even when the text is
    // missing or empty and only a debug line results.
    AddMessageId(messageId, false);
    CTString text;
    if (!GetFormattedMessage(descriptor, messageId, text, inserts)) {
        DebugPrintf(u"##(CXError)-Ressource <%u> non chargée##", messageId);
    } else if (text.IsEmpty()) {
        DebugPrintf(u"##(CXError)-Ressource <%u> vide. LastError = <%u>##", messageId, unsigned(platform::LastError()));
    } else {
        AppendUserLine(text.GetText());
    }
}

void CXError::LoadAndPrependMessage(const stModuleDef* descriptor, uint32_t messageId,
                                    const CMessageInsertList& inserts) {
    BindModule(descriptor, false);
    AddMessageId(messageId, true);
    CTString text;
    if (!GetFormattedMessage(descriptor, messageId, text, inserts)) {
        DebugPrintf(u"##(CXError)-Ressource <%u> non chargée##", messageId);
        return;
    }
    if (text.IsEmpty()) {
        DebugPrintf(u"##(CXError)-Ressource <%u> vide. LastError = <%u>##", messageId, unsigned(platform::LastError()));
        return;
    }
    // Masking runs on the formatted text, so a password option that arrived through an insert is
    // covered too.
    CMaskedText masked(text.GetText());
    if (m_userMessage == nullptr || *m_userMessage == 0) {
        AssignString(&m_userMessage, masked.Get());
        return;
    }
    // The old message is joined in a separate buffer, because AssignString may move or free the
    // slot that m_userMessage points to. "New" in front of "Old" gives "New", a line end, then
    // "Old".
    CTString joined(masked.Get());
    joined.Append(u"\r\n");
    joined.Append(m_userMessage);
    AssignString(&m_userMessage, joined.GetText());
}

// Null counts as an empty line. Adding an empty line to "A" therefore leaves "A" followed by a
// line end; AppendUserText is the variant that skips empty input.
void CXError::AppendUserLine(const char16_t* text) {
    CMaskedText masked(text ? text : u"");
    if (m_userMessage != nullptr && *m_userMessage != 0) AppendString(&m_userMessage, u"\r\n");
    if (m_userMessage == nullptr) {
        // AssignString rather than AppendString, because an empty text must still turn a null
        // message into an empty one, and AppendString would leave it null.
        AssignString(&m_userMessage, masked.Get());
    } else {
        AppendString(&m_userMessage, masked.Get());
    }
}

void CXError::AppendUserText(const char16_t* text) {
    if (text != nullptr && *text != 0) AppendUserLine(text);
}

// ---------------------------------------------------------------- debug information

void CXError::AddDebugMessageV(const stModuleDef* descriptor, uint32_t messageId, const CMessageInsertList& inserts) {
    // Debug messages neither record a message id nor bind the module, unlike the user message
    // loaders. kNoMessage means there is nothing to add.
    if (messageId == kNoMessage) return;
    CTString text;
    if (!GetFormattedMessage(descriptor, messageId, text, inserts)) {
        DebugPrintf(u"##(CXError)-Ressource <%u> non chargée##", messageId);
    } else if (text.IsEmpty()) {
        DebugPrintf(u"##(CXError)-Ressource <%u> vide. LastError = <%u>##", messageId, unsigned(platform::LastError()));
    } else {
        AppendDebugLine(text.GetText());
    }
}

void CXError::DebugPrintf(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    DebugPrintfV(format, args);
    va_end(args);
}

void CXError::DebugPrintfV(const char16_t* format, va_list args) {
    CTString line;
    // The line is formatted in full before AppendDebugLine masks it, so argument values are masked
    // along with the format's own text.
    line.FormatV(format, args);
    AppendDebugLine(line.GetText());
}

void CXError::AppendDebugLine(const char16_t* text) {
    if (text == nullptr || *text == 0) return;
    CMaskedText masked(text);
    // The separator goes before a new line and only after existing text, so the debug information
    // does not begin with a blank line.
    if (m_debugInfo != nullptr && *m_debugInfo != 0) AppendString(&m_debugInfo, u"\r\n");
    AppendString(&m_debugInfo, masked.Get());
}

void CXError::PrependDebugLine(const char16_t* text) {
    if (text == nullptr || *text == 0) return;
    CMaskedText masked(text);
    if (m_debugInfo == nullptr || *m_debugInfo == 0) {
        AssignString(&m_debugInfo, masked.Get());
        return;
    }
    CTString joined(masked.Get());
    joined.Append(u"\r\n");
    joined.Append(m_debugInfo);
    AssignString(&m_debugInfo, joined.GetText());
}

// ---------------------------------------------------------------- items

void CXError::ReleaseItemValue(const stXErrorItem& item) {
    // Gives up what the item holds but leaves the entry itself unchanged; the caller must then
    // overwrite it or free the array. The kinds use the interface differently: SecondOperation is
    // the release call for a counted object, whereas SetItem calls it when storing an owned
    // object, whose release call is ThirdOperation.
    switch (XErrorItemKind(item.type)) {
    case EXErrorItemKind::Text: std::free(const_cast<char16_t*>(item.value.text)); break;
    case EXErrorItemKind::CountedObject:
        if (item.value.object) static_cast<IXErrorItemObject*>(item.value.object)->SecondOperation();
        break;
    case EXErrorItemKind::OwnedObject:
        if (item.value.object) static_cast<IXErrorItemObject*>(item.value.object)->ThirdOperation();
        break;
    default: break;
    }
}

void CXError::SetItem(int32_t type, const void* value) {
    EXErrorItemKind kind = XErrorItemKind(type);
    if (kind == EXErrorItemKind::None || value == nullptr) return;
    // FindItem leaves the index alone when the type is absent, so -1 means that a new entry is
    // needed. An existing entry is replaced, which keeps one item per type.
    int32_t index = -1;
    FindItem(type, &index);

    stXErrorItem entry{type, 0, {}};
    switch (kind) {
    case EXErrorItemKind::Text: {
        // The copy is made before the old value goes: the new text may be it.
        CMaskedText masked(static_cast<const char16_t*>(value));
        // The masked text lives only to the end of this block, so the item needs its own copy. If
        // that fails, the earlier item stays as it was.
        entry.value.text = DuplicateWide(masked.Get());
        if (entry.value.text == nullptr) return;
        break;
    }
    case EXErrorItemKind::Int32: std::memcpy(&entry.value.int32, value, sizeof(int32_t)); break;
    case EXErrorItemKind::Int64: std::memcpy(&entry.value.int64, value, sizeof(int64_t)); break;
    case EXErrorItemKind::CountedObject:
        // Storing the same object again must not raise its count a second time, since the item
        // gives back just one count on release.
        if (index >= 0 && ItemAt(m_items, index).value.object == value) return;
        entry.value.object = const_cast<void*>(value);
        AddToObjectCount(entry.value.object, 1);
        break;
    case EXErrorItemKind::OwnedObject:
        entry.value.object = const_cast<void*>(value);
        if (index >= 0) ReleaseItemValue(ItemAt(m_items, index));
        static_cast<IXErrorItemObject*>(entry.value.object)->SecondOperation();
        if (index >= 0) {
            m_items.SetAt(index, &entry);
            return;
        }
        break;
    // The pointer is stored without taking ownership and ReleaseItemValue ignores this kind, so
    // the object must outlive the item.
    case EXErrorItemKind::RawPointer: entry.value.object = const_cast<void*>(value); break;
    case EXErrorItemKind::None: return;
    }

    if (index >= 0) {
        ReleaseItemValue(ItemAt(m_items, index));
        m_items.SetAt(index, &entry);
    } else if (!TryAppend(m_items, &entry)) {
        // No entry took over the value, so the copied text is freed or the count raised above is
        // given back.
        ReleaseItemValue(entry);
    }
}

// Answers 1 with the position, or 0 with index untouched, which SetItem relies on.
int CXError::FindItem(int32_t type, int32_t* index) const {
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        if (ItemAt(m_items, i).type == type) {
            if (index) *index = i;
            return 1;
        }
    }
    return 0;
}

int CXError::GetItem(int32_t type, uXErrorItemValue* value) const {
    int32_t index;
    if (!FindItem(type, &index)) return 0;
    // The value is lent, not handed over: a text or object in it still belongs to the error and
    // must not be used after the item is replaced or cleared.
    if (value) *value = ItemAt(m_items, index).value;
    return 1;
}

const char16_t* CXError::GetItemText(int32_t type) const {
    uXErrorItemValue value;
    // The kind is checked first, so the text member of the union is not read for an item that
    // holds a number or an object.
    if (XErrorItemKind(type) != EXErrorItemKind::Text || !GetItem(type, &value)) return nullptr;
    return value.text;
}

int CXError::GetItemAt(int32_t index, int32_t* type, uXErrorItemValue* value) const {
    if (index < 0 || index >= m_items.GetCount()) return 0;
    const stXErrorItem& item = ItemAt(m_items, index);
    if (type) *type = item.type;
    if (value) *value = item.value;
    return 1;
}

void CXError::ClearItems() {
    // The values are released before the storage goes, because the array knows nothing of the
    // texts and objects its entries point to.
    for (int32_t i = m_items.GetCount() - 1; i >= 0; --i) ReleaseItemValue(ItemAt(m_items, i));
    m_items.FreeStorage();
}

void CXError::SetLocation(const char16_t* table, const char16_t* item) {
    // Without a table name the item name is ignored too. With a table but no item name, an item
    // name set earlier stays in place.
    if (table == nullptr || *table == 0) return;
    SetItemText(EIT_LOGICALTABLENAME, table);
    if (item != nullptr && *item != 0) SetItemText(EIT_ITEMNAME, item);
}

// ---------------------------------------------------------------- system error

void CXError::SetSystemError(int32_t code) {
    // The code is stored even when the platform has no text for it; the old text is then freed so
    // that it cannot be read as belonging to the new code.
    m_systemErrorCode = code;
    char buffer[256];
    const char* text = code != 0 ? SystemErrorText(code, buffer, sizeof buffer) : nullptr;
    if (text == nullptr) {
        FreeString(&m_systemMessage);
        return;
    }
    CTString wide;
    wide.AssignNarrow(text, 65001);
    // The system's message texts end with a line end, which the dump relies
    // on to end the system group's last line; this platform's texts have none.
    wide.Append(u"\r\n");
    AssignString(&m_systemMessage, wide.GetText());
}

// ---------------------------------------------------------------- copy, move, nesting

void CXError::CopyFrom(const CXError& other) {
    // Copying onto itself would free the very data being read. For the same reason other must not
    // be one of this error's own nested errors, as DeleteNested below destroys those before other
    // is last read.
    if (&other == this) return;
    m_level = other.m_level;
    m_errorId = other.m_errorId;
    m_reservedInt = other.m_reservedInt;

    auto copyText = [this](char16_t** mine, const char16_t* theirs) {
        if (theirs == nullptr) {
            FreeString(mine);
        } else {
            AssignString(mine, theirs);
        }
    };
    copyText(&m_userMessage, other.m_userMessage);
    copyText(&m_moduleFileName, other.m_moduleFileName);
    copyText(&m_moduleVersion, other.m_moduleVersion);
    copyText(&m_debugInfo, other.m_debugInfo);
    copyText(&m_reservedText40, other.m_reservedText40);
    copyText(&m_reservedText168, other.m_reservedText168);
    copyText(&m_reservedText192, other.m_reservedText192);
    copyText(&m_systemMessage, other.m_systemMessage);
    m_systemErrorCode = other.m_systemErrorCode;
    m_code = other.m_code;
    m_reservedByte = other.m_reservedByte;
    m_reservedPair[0] = other.m_reservedPair[0];
    m_reservedPair[1] = other.m_reservedPair[1];

    m_messageIds.FreeStorage();
    for (int32_t i = 0; i < other.m_messageIds.GetCount(); ++i) {
        if (!TryAppend(m_messageIds, other.m_messageIds.ElementAt(i))) break;
    }

    ClearItems();
    for (int32_t i = 0; i < other.m_items.GetCount(); ++i) {
        const stXErrorItem& item = ItemAt(other.m_items, i);
        // A data-access object is not shared between modules. This error's own module number is
        // not overwritten by the copy, so the comparison is with the number given at construction.
        if (item.type == EIT_DATAACCESS && other.m_moduleNumber != m_moduleNumber) continue;
        switch (XErrorItemKind(item.type)) {
        case EXErrorItemKind::Int32: SetItem(item.type, &item.value.int32); break;
        case EXErrorItemKind::Int64: SetItem(item.type, &item.value.int64); break;
        case EXErrorItemKind::Text: SetItem(item.type, item.value.text); break;
        // Objects go through SetItem so that the copy takes its own hold on them, to be given back
        // by its own ClearItems. Null objects are dropped there.
        default: SetItem(item.type, item.value.object); break;
        }
    }

    DeleteNested();
    // Each nested error is copied through the copying constructor, which comes back here for its
    // own children, so the whole tree is duplicated. noMerge is 1 because the user message copied
    // above already contains any merged text.
    for (int32_t i = 0; i < other.GetNestedCount(); ++i) AddNested(other.GetNested(i), 0, 1);
}

void CXError::MoveFrom(CXError& other) {
    if (&other == this) return;
    // What this error holds must be released first, as the pointers below are overwritten without
    // being freed. other must not be nested in this error, or DeleteNested would destroy it here.
    FreeAllTexts();
    m_messageIds.FreeStorage();
    ClearItems();
    DeleteNested();

    m_level = other.m_level;
    m_errorId = other.m_errorId;
    m_code = other.m_code;
    m_systemErrorCode = other.m_systemErrorCode;
    m_reservedByte = other.m_reservedByte;
    m_reservedPair[0] = other.m_reservedPair[0];
    m_reservedPair[1] = other.m_reservedPair[1];
    m_reservedInt = other.m_reservedInt;

    // Setting the source to null leaves a single owner, so the final Reset of other does not free
    // the text now held here.
    auto take = [](char16_t*& mine, char16_t*& theirs) {
        mine = theirs;
        theirs = nullptr;
    };
    take(m_userMessage, other.m_userMessage);
    take(m_debugInfo, other.m_debugInfo);
    take(m_reservedText40, other.m_reservedText40);
    take(m_moduleFileName, other.m_moduleFileName);
    take(m_moduleVersion, other.m_moduleVersion);
    take(m_systemMessage, other.m_systemMessage);
    take(m_reservedText168, other.m_reservedText168);
    take(m_reservedText192, other.m_reservedText192);

    for (int32_t i = 0; i < other.m_messageIds.GetCount(); ++i) {
        if (!TryAppend(m_messageIds, other.m_messageIds.ElementAt(i))) break;
    }
    other.m_messageIds.FreeStorage();

    // Items move with their ownership; a data-access object stays only
    // between errors of one module.
    for (int32_t i = 0; i < other.m_items.GetCount(); ++i) {
        const stXErrorItem& item = ItemAt(other.m_items, i);
        bool keep = item.type != EIT_DATAACCESS || other.m_moduleNumber == m_moduleNumber;
        if (!keep || !TryAppend(m_items, &item)) other.ReleaseItemValue(item);
    }
    // Frees the entries without releasing their values, which now belong to this error or were
    // released in the loop. Otherwise other.Reset would release them a second time through
    // ClearItems.
    other.m_items.FreeStorage();

    // The nested errors change owner as one array, without copying; clearing the source pointer
    // keeps other.Reset from destroying them.
    m_nested = other.m_nested;
    other.m_nested = nullptr;

    other.Reset();
}

int32_t CXError::AddNested(IXError* error, int32_t move, int32_t noMerge) {
    if (error == nullptr || error == this) return 0;
    // The cast is unchecked, so the error passed in must really be a CXError.
    auto* other = static_cast<CXError*>(error);
    if (m_nested == nullptr) {
        m_nested = new (std::nothrow) CPtrArray(kNestedGrowBy);
        if (m_nested == nullptr) return 0;
    }
    void* memory = ::operator new(sizeof(CXError), std::nothrow);
    if (memory == nullptr) return 0;
    // The new object takes this error's module number, which decides whether a data-access item is
    // kept. With move set, error is emptied here but not destroyed; it still belongs to the
    // caller.
    auto* nested = new (memory) CXError(m_moduleNumber, *other, move != 0);
    try {
        m_nested->Add(nested);
    } catch (const std::bad_alloc&) {
        nested->DeletingDestructor(kDeleteFreeMemory);
        return 0;
    }
    // Only the first nested error adds its message to this user text, and only when merging is
    // wanted; later ones are reachable through GetNested alone.
    if (noMerge == 0 && m_nested->GetCount() == 1) AppendUserLine(nested->GetUserMessage());
    return 1;
}

void CXError::DeleteNested() {
    if (m_nested == nullptr) return;
    for (int32_t i = m_nested->GetCount() - 1; i >= 0; --i) {
        // Destroying a nested error also deletes its own nested errors, so the whole tree below
        // goes. The array holds bare pointers, so it is deleted after them.
        static_cast<CXError*>(m_nested->GetAt(i))->DeletingDestructor(kDeleteFreeMemory);
    }
    delete m_nested;
    m_nested = nullptr;
}

CXError* CXError::GetNested(int32_t index) const {
    // An index out of range or no nested array gives null. The pointer returned stays owned by
    // this error and ends with DeleteNested.
    if (m_nested == nullptr || index < 0 || index >= m_nested->GetCount()) return nullptr;
    return static_cast<CXError*>(m_nested->GetAt(index));
}

void CXError::AppendLocation(uint32_t fileNumber, uint32_t siteNumber) {
    // Adds three debug lines in one call. File number 3 and site number 12 give "IETKMSQL=3.12",
    // followed by the module and version lines.
    DebugPrintf(u"IE%s=%u.%u\r\nModule=<%s>\r\nVersion=<%s>", u"TKMSQL", fileNumber, siteNumber, u"TKMSQL",
                kDriverModuleVersion);
}
