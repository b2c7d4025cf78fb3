// The dump text of an error (CXError::DumpTo, Dump, FormatItem): the one
// text through which the host shows an error, built by the error context's
// GetErrorText (host/ErrorContext.h). Five groups in order (user message,
// identification, system error, module and details, nested errors); a group
// that writes anything is preceded by an empty line when an earlier group
// wrote something. Every title is a catalogue message.
#include <cstdarg>

#include "core/TextBuilder.h"
#include "host/MessageCatalogue.h"
#include "host/XError.h"

namespace {

// Dump titles.
constexpr uint32_t kTitleModule = 28842;         // file name, version
constexpr uint32_t kTitleLevelNone = 28847;
constexpr uint32_t kTitleLevelWarning = 28848;
constexpr uint32_t kTitleLevelError = 28849;
// Receives the level number as its insert; every level other than 1, 2 and 3 ends here, 0
// included.
constexpr uint32_t kTitleLevelOther = 28850;     // level
constexpr uint32_t kTitleIdentifier = 28851;     // identifier
constexpr uint32_t kTitleSystemCode = 28853;     // code
constexpr uint32_t kTitleSystemMessage = 28855;
constexpr uint32_t kTitleUserMessage = 28857;
constexpr uint32_t kTitleDebugInfo = 28859;
constexpr uint32_t kTitleItems = 28861;
constexpr uint32_t kTitleCode = 28863;           // code
constexpr uint32_t kTitleNested = 28865;         // number

constexpr const char16_t* kLineEnd = u"\r\n";

void Put(CWideTextBuilder& out, const char16_t* text) { out.Append(text); }

// For titles without inserts. The text is loaded into a local string and copied to the builder, so
// nothing of it outlives the call.
void PutMessage(CWideTextBuilder& out, uint32_t messageId) {
    CTString text;
    LoadMessageText(&gstModuleDef, messageId, text);
    out.Append(text.GetText());
}

// For titles with inserts, which are handed on in the given order; the trailing comments on the
// title constants name what each one expects.
template <class... Inserts>
void PutFormatted(CWideTextBuilder& out, uint32_t messageId, const Inserts&... inserts) {
    CTString text;
    FormatMessageById(&gstModuleDef, messageId, text, inserts...);
    out.Append(text.GetText());
}

bool IsEmptyText(const char16_t* text) { return text == nullptr || *text == 0; }

// Tracks the empty line between groups of one dump.
class CGroupSeparator {
public:
    explicit CGroupSeparator(CWideTextBuilder& out) : m_out(out) {}
    // Call this only once it is certain that the group will write, and once per group: the first
    // call writes nothing, each later one a CR LF. A call for a group that then stays silent would
    // leave a stray empty line.
    void Begin() {
        if (m_wrote) m_out.Append(kLineEnd);
        m_wrote = true;
    }

private:
    CWideTextBuilder& m_out;
    bool m_wrote = false;
};

}  // namespace

// Works in two steps: the first switch picks the format by type, the second picks the union member
// by the kind XErrorItemKind gives for that type. The two must agree, because the conversion in
// the format (%s, %d, %I64d, %p) has to fit the member passed to it. A new item type needs a case
// here, otherwise it never appears in a dump.
void CXError::FormatItem(int32_t type, const uXErrorItemValue& value, CTString& out) {
    // Emptied first because callers reuse the string: an item without a line must not leave the
    // previous item's text behind.
    out.Assign(nullptr);
    const char16_t* format = nullptr;
    switch (type) {
    case EIT_SRCFILE: format = u"EIT_SRCFILE : <%s>"; break;
    case EIT_DSTFILE: format = u"EIT_DSTFILE : <%s>"; break;
    case EIT_USERNAME: format = u"EIT_USERNAME : <%s>"; break;
    case EIT_HELPFILE: format = u"EIT_HELPFILE : <%s>"; break;
    case EIT_PATHTKD: format = u"EIT_PATHTKD : <%s>"; break;
    case EIT_LOGICALTABLENAME: format = u"EIT_LOGICALTABLENAME : <%s>"; break;
    case EIT_ITEMNAME: format = u"EIT_ITEMNAME : <%s>"; break;
    case EIT_PATHFIC: format = u"EIT_PATHFIC : <%s>"; break;
    case EIT_PATHNDX: format = u"EIT_PATHNDX : <%s>"; break;
    case EIT_PATHMMO: format = u"EIT_PATHMMO : <%s>"; break;
    case EIT_LINKNAME: format = u"EIT_LINKNAME : <%s>"; break;
    case EIT_RECNUM: format = u"EIT_RECNUM : <%I64d>"; break;
    case EIT_ODBCCODE: format = u"EIT_ODBCCODE : <%s>"; break;
    case EIT_ODBCDESCRIPTION: format = u"EIT_ODBCDESCRIPTION : <%s>"; break;
    case EIT_BASECODE: format = u"EIT_BASECODE : <%d>"; break;
    case EIT_NATIVECODE: format = u"EIT_NATIVECODE : <%d>"; break;
    case EIT_ADOCODE: format = u"EIT_ADOCODE : <%d>"; break;
    case EIT_BASEMESSAGE: format = u"EIT_BASEMESSAGE : <%s>"; break;
    case EIT_NATIVEMESSAGE: format = u"EIT_NATIVEMESSAGE : <%s>"; break;
    case EIT_ADOMESSAGE: format = u"EIT_ADOMESSAGE : <%s>"; break;
    // Prints the address of the object, not its content.
    case EIT_DATAACCESS: format = u"EIT_DATAACCESS : <%p>"; break;
    case EIT_INFOCLIENT: format = u"EIT_INFOCLIENT : <%s>"; break;
    case EIT_INFOSERVEUR: format = u"EIT_INFOSERVEUR : <%s>"; break;
    case EIT_PILEDV: format = u"EIT_PILEDV :\r\n%s"; break;
    case EIT_DATEHEURE: format = u"EIT_DATEHEURE : %s"; break;
    case EIT_LOCKINFO: format = u"EIT_LOCKINFO : %s"; break;
    case EIT_CORRIGE_ETAT: format = u"EIT_CORRIGE_ETAT : %s"; break;
    case EIT_INFOCS: format = u"EIT_INFOCS : <%s>"; break;
    case EIT_XINFO: format = u"EIT_XINFO : <%d>"; break;
    case EIT_COMPOSANT: format = u"EIT_COMPOSANT :\r\n%s"; break;
    case EIT_SERVEURCS: format = u"EIT_SERVEURCS : <%s>"; break;
    case EIT_PILEC: format = u"EIT_PILEC :\r\n%s"; break;
    case EIT_HLOCKTIME: format = u"EIT_HLOCKTIME : <%I64d>"; break;
    case EIT_HCNXID: format = u"EIT_HCNXID : <%d>"; break;
    // Only the name is shown; the return skips the second switch, so the value is not touched.
    case EIT_EXCEPTIONDOTNET: out.Assign(u"EIT_EXCEPTIONDOTNET"); return;
    // Types without a format, such as kXErrorItemRawPointer (29), leave the text empty, which the
    // caller takes as "no line".
    default: return;
    }
    switch (XErrorItemKind(type)) {
    case EXErrorItemKind::Text:
        if (!IsEmptyText(value.text)) out.Format(format, value.text);
        break;
    case EXErrorItemKind::Int32: out.Format(format, value.int32); break;
    case EXErrorItemKind::Int64: out.Format(format, static_cast<long long>(value.int64)); break;
    case EXErrorItemKind::CountedObject: out.Format(format, value.object); break;
    default: break;
    }
}

// Writes one error and, through recursion, its nested errors into the same builder. Whether a
// group has anything to write is settled before its Begin, so the separator stays correct.
void CXError::DumpInto(CWideTextBuilder& out, uint32_t flags) const {
    const bool skipEmpty = (flags & kDumpSkipEmpty) != 0;
    // A section needs its bit and, under kDumpSkipEmpty, also some content. With kDumpAll
    // (0x80000FFF) a code of 0 is left out; with flags 0x400 alone the same code is printed as 0.
    auto shows = [&](uint32_t section, bool hasContent) { return (flags & section) && (!skipEmpty || hasContent); };
    CGroupSeparator group(out);

    // 1. User message.
    if (shows(kDumpUserMessage, !IsEmptyText(m_userMessage))) {
        group.Begin();
        PutMessage(out, kTitleUserMessage);
        Put(out, kLineEnd);
        Put(out, GetUserMessage());
        Put(out, kLineEnd);
    }

    // 2. Identification.
    if (flags & (kDumpIdentifier | kDumpLevel)) {
        // This group does not go through shows: identifier 0 and level 1 are printed even under
        // kDumpSkipEmpty, so a dump with these bits is never empty.
        group.Begin();
        if (flags & kDumpIdentifier) {
            PutFormatted(out, kTitleIdentifier, m_errorId);
            Put(out, kLineEnd);
        }
        if (flags & kDumpLevel) {
            switch (m_level) {
            case 1: PutMessage(out, kTitleLevelNone); break;
            case 2: PutMessage(out, kTitleLevelWarning); break;
            case 3: PutMessage(out, kTitleLevelError); break;
            default: PutFormatted(out, kTitleLevelOther, m_level); break;
            }
            Put(out, kLineEnd);
        }
    }

    // 3. System error.
    bool showSystemCode = shows(kDumpSystemCode, m_systemErrorCode != 0);
    bool showSystemMessage = shows(kDumpSystemMessage, !IsEmptyText(m_systemMessage));
    if (showSystemCode || showSystemMessage) {
        group.Begin();
        if (showSystemCode) {
            PutFormatted(out, kTitleSystemCode, m_systemErrorCode);
            Put(out, kLineEnd);
        }
        if (showSystemMessage) {
            PutMessage(out, kTitleSystemMessage);
            Put(out, kLineEnd);
            Put(out, GetSystemMessage());  // as the system gave it, nothing after
        }
    }

    // 4. Module and details.
    bool showModule = shows(kDumpModule, !IsEmptyText(m_moduleFileName));
    bool showCode = shows(kDumpCode, m_code != 0);
    bool showDebug = shows(kDumpDebugInfo, !IsEmptyText(m_debugInfo));
    bool showItems = shows(kDumpItems, m_items.GetCount() > 0);
    if (showModule || showCode || showDebug || showItems) {
        group.Begin();
        if (showModule) {
            // Only the file name decides whether this line appears; a missing version is passed as
            // an empty text.
            PutFormatted(out, kTitleModule, GetModuleFileName(), GetModuleVersion());
            Put(out, kLineEnd);
        }
        if (showCode) {
            PutFormatted(out, kTitleCode, m_code);
            Put(out, kLineEnd);
        }
        if (showDebug) {
            PutMessage(out, kTitleDebugInfo);
            Put(out, kLineEnd);
            Put(out, GetDebugInfo());
            Put(out, kLineEnd);
        }
        if (showItems) {
            // No line end follows the title, because each item writes its CR LF in front of
            // itself. The list therefore ends without one, and the Begin of the nested group
            // closes its last line.
            PutMessage(out, kTitleItems);
            CTString line;
            for (int32_t i = 0; i < m_items.GetCount(); ++i) {
                const auto& item = *static_cast<const stXErrorItem*>(m_items.ElementAt(i));
                FormatItem(item.type, item.value, line);
                // Tested before the line end is written, so items without a line leave no gap,
                // whatever the flags say about empty sections.
                if (line.IsEmpty()) continue;
                Put(out, kLineEnd);
                Put(out, line.GetText());
            }
        }
    }

    // 5. Nested errors, each with its own groups.
    if ((flags & kDumpNested) && GetNestedCount() > 0) {
        // Without nested errors the group is left out even when kDumpSkipEmpty is not set.
        group.Begin();
        for (int32_t i = 0; i < GetNestedCount(); ++i) {
            Put(out, u"\r\n----- ");
            // Numbers start at 1 and restart inside each nested error: the error at index 0 is
            // titled 1.
            PutFormatted(out, kTitleNested, uint32_t(i + 1));
            Put(out, u" -----\r\n\r\n");
            // The call has its own separator, so the nested dump starts without an empty line, and
            // the same flags carry on to deeper levels.
            GetNested(i)->DumpInto(out, flags);
            Put(out, kLineEnd);
        }
    }
}

void CXError::DumpTo(CTString& text, uint32_t flags) const {
    // The dump is built apart and appended in one step; text already in the string stays in front
    // and does not count as an earlier group.
    CWideTextBuilder out(1024);
    DumpInto(out, flags);
    text.AppendN(out.GetText(), out.GetLength());
}

CTString CXError::Dump(uint32_t flags) const {
    CTString text;
    DumpTo(text, flags);
    return text;
}
