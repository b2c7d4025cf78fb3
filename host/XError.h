// CXError, the one error object of the driver, and CXErrorLocal, the form
// that lives on the stack and inside error contexts. A failing operation
// fills an error from a definition of gstErrorDef (host/ErrorDefinitions.h):
// identifier, formatted user message (host/MessageCatalogue.h), code and
// level, plus debug lines, information items (EIT_) and nested errors; it
// then reports it to an error context (host/ErrorContext.h, host/RaiseError.h),
// from which the host reads it. Errors are never thrown.
//
// The host reads an error in place: the layout below is the one of
// host/interfaces/HostError.h (checked by static_assert), and every text
// inside an error is a heap UTF-16 text allocated and freed only through the
// error's own string operations (slots 2 to 6).
//
// Invariants: level 1 means "no error" and then the identifier is 0; the
// message-id list holds one identifier per user-message line loaded from the
// catalogue, in line order; an error never holds a connection password in
// any text (password options are masked on the way in, host/PasswordMask.h).
// Nothing is locked; an error belongs to one operation or context at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/DynArray.h"
#include "core/PtrArray.h"
#include "core/TString.h"
#include "host/ErrorDefinitions.h"
#include "host/MessageFormat.h"
#include "host/interfaces/HostError.h"

// Information item types.
enum : int32_t {
    EIT_SRCFILE = 1,
    EIT_DSTFILE = 2,
    EIT_USERNAME = 3,
    EIT_HELPFILE = 4,
    EIT_PATHTKD = 5,
    EIT_LOGICALTABLENAME = 6,
    EIT_ITEMNAME = 7,
    EIT_PATHFIC = 8,
    EIT_PATHNDX = 9,
    EIT_PATHMMO = 10,
    EIT_LINKNAME = 11,
    EIT_RECNUM = 12,
    EIT_ODBCCODE = 13,
    EIT_ODBCDESCRIPTION = 14,
    EIT_BASECODE = 15,
    EIT_NATIVECODE = 16,
    EIT_ADOCODE = 17,
    EIT_BASEMESSAGE = 18,
    EIT_NATIVEMESSAGE = 19,
    EIT_ADOMESSAGE = 20,
    EIT_DATAACCESS = 21,
    EIT_INFOCLIENT = 22,
    EIT_INFOSERVEUR = 23,
    EIT_PILEDV = 24,
    EIT_DATEHEURE = 25,
    EIT_LOCKINFO = 26,
    EIT_CORRIGE_ETAT = 27,
    EIT_INFOCS = 28,
    EIT_XINFO = 30,
    EIT_COMPOSANT = 31,
    EIT_SERVEURCS = 32,
    EIT_PILEC = 33,
    EIT_HLOCKTIME = 36,
    EIT_HCNXID = 37,
    EIT_EXCEPTIONDOTNET = 38,
};
// Type 29 has no name: it holds a raw pointer.
inline constexpr int32_t kXErrorItemRawPointer = 29;


// Sections of the dump text (host/XErrorDump.cpp), one bit each.
inline constexpr uint32_t kDumpModule = 0x1;
inline constexpr uint32_t kDumpLevel = 0x4;
inline constexpr uint32_t kDumpIdentifier = 0x8;
inline constexpr uint32_t kDumpSystemCode = 0x20;
inline constexpr uint32_t kDumpSystemMessage = 0x40;
inline constexpr uint32_t kDumpUserMessage = 0x80;
inline constexpr uint32_t kDumpDebugInfo = 0x100;
inline constexpr uint32_t kDumpItems = 0x200;
inline constexpr uint32_t kDumpCode = 0x400;
inline constexpr uint32_t kDumpNested = 0x800;
inline constexpr uint32_t kDumpSkipEmpty = 0x80000000u;  // leave out sections with nothing to show
inline constexpr uint32_t kDumpAll = 0x80000FFFu;        // what the driver always dumps

// Host value statuses that SetFromHostStatus turns into errors.
inline constexpr int32_t kHostStatusOverflow = 1;
inline constexpr int32_t kHostStatusOutOfMemory = 100;
inline constexpr int32_t kHostStatusUnsupported = 105;
// Whether SetFromHostStatus turns the status into an error (0 and the
// statuses it does not know leave no error behind).
bool IsHostStatusError(int32_t status);

// The message identifier that AddDebugMessage treats as "nothing".
inline constexpr uint32_t kNoMessage = 0xFFFFFFFFu;

class CWideTextBuilder;

class CXError : public IXError {
public:
    CXError();
    explicit CXError(int32_t moduleNumber);
    // A deep copy (CopyConstruct).
    CXError(const CXError& other);
    // A nested error of the given module number: the other's content taken
    // over (move) or copied (ConstructNested).
    CXError(int32_t moduleNumber, CXError& other, bool move);
    CXError& operator=(const CXError&) = delete;
    ~CXError();

    // Slots 0 to 8 (host/interfaces/HostError.h).
    void DeletingDestructor(uint32_t flags) override;
    char16_t* DupString(char16_t** field, const char16_t* text) override;
    char16_t* ResizeString(char16_t** field, size_t n) override;
    char16_t* AssignString(char16_t** field, const char16_t* text) override;
    char16_t* AppendString(char16_t** field, const char16_t* text) override;
    void FreeString(char16_t** field) override;
    // Appends a copy (or, with move, the content) of the error as a nested
    // error; unless noMerge, the first nested error's user message becomes a
    // line of this one's. Answers 0 when it cannot be allocated.
    int32_t AddNested(IXError* error, int32_t move, int32_t noMerge) override;
    void DeleteNested() override;

    // State.
    void Reset();     // everything emptied, level 1; the module number stays
    // As Reset leaves it: Reset would change nothing. One test of the fields
    // or'ed together: clears are asked for far more often than an error is
    // held.
    bool IsReset() const {
        const uintptr_t texts = uintptr_t(m_userMessage) | uintptr_t(m_debugInfo) | uintptr_t(m_reservedText40) |
                                uintptr_t(m_moduleFileName) | uintptr_t(m_moduleVersion) |
                                uintptr_t(m_systemMessage) | uintptr_t(m_reservedText168) |
                                uintptr_t(m_reservedText192) | uintptr_t(m_nested);
        const uint32_t values = uint32_t(m_messageIds.GetCapacity()) | uint32_t(m_items.GetCapacity()) |
                                uint32_t(m_level ^ 1) | m_errorId | uint32_t(m_code) | uint32_t(m_systemErrorCode) |
                                m_reservedByte | m_reservedPair[0] | m_reservedPair[1] | uint32_t(m_reservedInt);
        return (texts | values) == 0;
    }
    void ResetAll();  // Reset and module number 0
    void SetLevel(int32_t level);  // 1 means Reset
    int32_t GetLevel() const { return m_level; }
    void SetCode(int32_t code) { m_code = code; }
    int32_t GetCode() const { return m_code; }
    uint32_t GetId() const { return m_errorId; }
    int32_t GetModuleNumber() const { return m_moduleNumber; }
    const char16_t* GetModuleFileName() const { return m_moduleFileName ? m_moduleFileName : u""; }
    const char16_t* GetModuleVersion() const { return m_moduleVersion ? m_moduleVersion : u""; }
    // Copies the descriptor's module file name and version: always when
    // forced, otherwise only while the file name is still null.
    void BindModule(const stModuleDef* descriptor, bool forced);

    // Setting an error from its definition: Reset, then SetFromErrorDef.
    template <class... Inserts>
    void Set(const stModuleDef* descriptor, uint32_t errorId, const Inserts&... inserts) {
        const CMessageInsert list[sizeof...(Inserts) + 1] = {CMessageInsert(inserts)..., CMessageInsert(0)};
        SetV(descriptor, errorId, CMessageInsertList(list, sizeof...(Inserts)));
    }
    void SetV(const stModuleDef* descriptor, uint32_t errorId, const CMessageInsertList& inserts);
    // Identifier, message, code and level of the definition; an identifier
    // without definition gives level 3, identifier 0 and a debug line.
    void SetFromErrorDef(const stModuleDef* descriptor, uint32_t errorId, const CMessageInsertList& inserts);
    // The error for a failed host value operation's status (0 resets; a
    // status without an error leaves the error as it is).
    void SetFromHostStatus(const stModuleDef* descriptor, int32_t status, const CMessageInsert& insert1,
                           const CMessageInsert& insert2);
    // The out-of-memory error: level 3, identifier 0, message 25193 and the
    // system's out-of-memory code.
    void SetOutOfMemory();

    // User message lines loaded from the catalogue.
    template <class... Inserts>
    void AppendMessage(const stModuleDef* descriptor, uint32_t messageId, const Inserts&... inserts) {
        const CMessageInsert list[sizeof...(Inserts) + 1] = {CMessageInsert(inserts)..., CMessageInsert(0)};
        LoadAndAppendMessage(descriptor, messageId, CMessageInsertList(list, sizeof...(Inserts)));
    }
    template <class... Inserts>
    void PrependMessage(const stModuleDef* descriptor, uint32_t messageId, const Inserts&... inserts) {
        const CMessageInsert list[sizeof...(Inserts) + 1] = {CMessageInsert(inserts)..., CMessageInsert(0)};
        LoadAndPrependMessage(descriptor, messageId, CMessageInsertList(list, sizeof...(Inserts)));
    }
    void LoadAndAppendMessage(const stModuleDef* descriptor, uint32_t messageId, const CMessageInsertList& inserts);
    void LoadAndPrependMessage(const stModuleDef* descriptor, uint32_t messageId, const CMessageInsertList& inserts);
    // CR LF (when a user message exists) and the text, even an empty one.
    void AppendUserLine(const char16_t* text);
    // The same for a non-empty text only.
    void AppendUserText(const char16_t* text);
    const char16_t* GetUserMessage() const { return m_userMessage ? m_userMessage : u""; }
    const char16_t* GetDebugInfo() const { return m_debugInfo ? m_debugInfo : u""; }
    const char16_t* GetSystemMessage() const { return m_systemMessage ? m_systemMessage : u""; }
    int32_t GetMessageIdCount() const { return m_messageIds.GetCount(); }
    uint32_t GetMessageIdAt(int32_t index) const;

    // Debug information.
    template <class... Inserts>
    void AddDebugMessage(const stModuleDef* descriptor, uint32_t messageId, const Inserts&... inserts) {
        const CMessageInsert list[sizeof...(Inserts) + 1] = {CMessageInsert(inserts)..., CMessageInsert(0)};
        AddDebugMessageV(descriptor, messageId, CMessageInsertList(list, sizeof...(Inserts)));
    }
    void AddDebugMessageV(const stModuleDef* descriptor, uint32_t messageId, const CMessageInsertList& inserts);
    // A line in the printf manner (core/WideFormat.h conventions).
    void DebugPrintf(const char16_t* format, ...);
    void DebugPrintfV(const char16_t* format, va_list args);
    // Nothing for a null or empty text; otherwise the text as a new last
    // (Append) or first (Prepend) line.
    void AppendDebugLine(const char16_t* text);
    void PrependDebugLine(const char16_t* text);

    // Information items. SetItem takes the value by pointer: the text itself
    // for text items, a pointer to the number for number items, the object or
    // pointer itself for the others. An item of the same type is replaced.
    void SetItem(int32_t type, const void* value);
    void SetItemText(int32_t type, const char16_t* text) { SetItem(type, text); }
    void SetItemInt32(int32_t type, int32_t value) { SetItem(type, &value); }
    // 1 with the value of the first item of that type, 0 when there is none.
    int GetItem(int32_t type, uXErrorItemValue* value) const;
    // The text of a text item, null when there is none.
    const char16_t* GetItemText(int32_t type) const;
    int32_t GetItemCount() const { return m_items.GetCount(); }
    int GetItemAt(int32_t index, int32_t* type, uXErrorItemValue* value) const;
    int FindItem(int32_t type, int32_t* index) const;
    // Releases every item, from the last to the first.
    void ClearItems();
    // EIT_LOGICALTABLENAME for a non-empty table and then EIT_ITEMNAME for a
    // non-empty item; an item without a table is not stored.
    void SetLocation(const char16_t* table, const char16_t* item);

    // System error: the platform's error number and its text, which ends
    // with CR LF as the system's message texts do.
    void SetSystemError(int32_t code);
    int32_t GetSystemErrorCode() const { return m_systemErrorCode; }

    // Copy, move and nesting. The module number of this error never changes.
    void CopyFrom(const CXError& other);
    void Assign(const CXError& other) {
        if (&other != this) CopyFrom(other);
    }
    // Takes over the other's content and leaves it as after Reset.
    void MoveFrom(CXError& other);
    CXError* GetNested(int32_t index) const;
    int32_t GetNestedCount() const { return m_nested ? m_nested->GetCount() : 0; }

    // The location line of a raising place (source-file and site numbers).
    void AppendLocation(uint32_t fileNumber, uint32_t siteNumber);

    // The dump text (host/XErrorDump.cpp). DumpTo appends to the text.
    void DumpTo(CTString& text, uint32_t flags) const;
    CTString Dump(uint32_t flags) const;
    // The line of one information item; empty when the item has none.
    static void FormatItem(int32_t type, const uXErrorItemValue& value, CTString& out);

private:
    friend struct XErrorLayoutCheck;

    void FreeAllTexts();
    void ReleaseItemValue(const stXErrorItem& item);
    void DumpInto(CWideTextBuilder& out, uint32_t flags) const;
    bool AddMessageId(uint32_t messageId, bool atFront);

    // The layout shared with the host: byte positions in the comments.
    int32_t m_reserved12 = 0;               // 12 (behind the reference count at 8)
    int32_t m_level = 1;                    // 16
    uint32_t m_errorId = 0;                 // 20
    char16_t* m_userMessage = nullptr;      // 24
    char16_t* m_debugInfo = nullptr;        // 32
    char16_t* m_reservedText40 = nullptr;   // 40
    char16_t* m_moduleFileName = nullptr;   // 48
    char16_t* m_moduleVersion = nullptr;    // 56
    uint8_t m_reservedByte = 0;             // 64
    int32_t m_code = 0;                     // 68
    CDynArray m_messageIds;                 // 72: u32 elements
    uint64_t m_reserved104 = 0;             // 104
    CDynArray m_items;                      // 112: stXErrorItem elements
    uint64_t m_reserved144 = 0;             // 144
    int32_t m_systemErrorCode = 0;          // 152
    char16_t* m_systemMessage = nullptr;    // 160
    char16_t* m_reservedText168 = nullptr;  // 168
    uint16_t m_reservedPair[2] = {0, 0};    // 176
    CPtrArray* m_nested = nullptr;          // 184: CXError pointers, grows by 10
    char16_t* m_reservedText192 = nullptr;  // 192
    int32_t m_moduleNumber;                 // 200
    int32_t m_reservedInt = 0;              // 204
};

// The error that lives on the stack and inside error contexts: it never
// frees or destroys itself, even when the host calls its Release or
// DeletingDestructor; its owner ends its life.
class CXErrorLocal final : public CXError {
public:
    CXErrorLocal() = default;
    CXErrorLocal(const CXErrorLocal&) = delete;
    CXErrorLocal& operator=(const CXErrorLocal&) = delete;

    void DeletingDestructor(uint32_t flags) override;
    int32_t Release() override;
};
