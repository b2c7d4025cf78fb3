// CErrorContext, the host-facing error sink. The root object, each host
// context and the record-access objects own one; an operation the host calls
// clears the context of its road first, every failure on the way is reported
// into it (host/RaiseError.h), and after the operation has answered 0 or null
// the host reads the error through the context's operations
// (IErrorContext, host/interfaces/HostError.h), in slot order.
//
// The context keeps the first error reported, with its report level, and
// chains every later one under it as a nested error, so the host sees one
// error with its causes; ReportMessage instead puts the new error on top.
// Report levels: -1 nothing reported, 0 error, 7 not supported, 9 an update
// that matched no row; after a failed statement of a record operation the
// categories 2 (lock wait), 3 (duplicate key) and 8 (a column that cannot be
// NULL). None of the operations fails its caller.
//
// The root's context is shared by every host thread: the root, the
// SQL-function object, its readers and the record-access objects report into
// it, and the host reads it after the call. Such a context keeps its state
// (report level, error, text) per thread (SetStatePerThread), so that each
// thread clears, fills and reads the error of its own calls and none frees
// what another is reading. Every other context belongs to one object used by
// one thread at a time and keeps one state. The owner's count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/TString.h"
#include "host/ErrorDefinitions.h"
#include "host/MessageFormat.h"
#include "host/XError.h"
#include "host/interfaces/HostError.h"

// Report levels.
inline constexpr int32_t kReportNone = -1;
inline constexpr int32_t kReportError = 0;
inline constexpr int32_t kReportLockWait = 2;
inline constexpr int32_t kReportDuplicateKey = 3;
inline constexpr int32_t kReportNotSupported = 7;
inline constexpr int32_t kReportNotNullColumn = 8;
inline constexpr int32_t kReportNoRowUpdated = 9;

// An object that raises errors and adds its own details to the first error
// reported with it as the source (the SQL connection adds the client and
// server information and the connection's details, never its password).
class IErrorDetailSource {
public:
    virtual void AddInformationToError(CXError& error) = 0;

protected:
    ~IErrorDetailSource() = default;
};

class CErrorContext final : public IErrorContext {
public:
    CErrorContext();
    ~CErrorContext();
    CErrorContext(const CErrorContext&) = delete;
    CErrorContext& operator=(const CErrorContext&) = delete;

    // Host operations, in slot order.
    int32_t GetVersion() override { return 1; }
    int32_t GetSecondVersion() override { return 1; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    // The dump of the held error (flags kDumpAll) in the context's text cache.
    const char16_t* GetErrorText() override;
    uint32_t GetErrorId() override {
        const CXError& error = State().error;
        return error.GetLevel() == 1 ? 0 : error.GetId();
    }
    int32_t GetReportLevel() override { return State().reportLevel; }
    const char16_t* GetTableName() override { return State().error.GetItemText(EIT_LOGICALTABLENAME); }
    const char16_t* GetItemName() override { return State().error.GetItemText(EIT_ITEMNAME); }
    IXError* GetError() override { return &State().error; }
    int32_t GetErrorLevel() override { return State().error.GetLevel(); }
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}
    void Reserved16() override {}
    // Frees the context when bit 0 is set; without it only empties it (the
    // owner's reference keeps the object).
    void DeletingDestructor(uint32_t flags) override;
    // Empties the context: no error, report level -1, no text. Every host
    // operation clears its contexts first, nearly always clear already: that
    // costs an inline test, not the freeing of every field.
    void Clear() override {
        stState& state = State();
        if (state.reportLevel != kReportNone || !state.textCache.IsEmpty() || !state.error.IsReset()) Empty(state);
    }

    // The owner's reference count: the last Release deletes the context.
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // From now on each thread has a state of its own, empty at its first
    // use (the root's context, shared by every host thread).
    void SetStatePerThread();
    bool IsStatePerThread() const { return m_threadStates != nullptr; }

    // Reports an error: the first is kept (a copy) with the level, and the
    // source adds its details; later ones are chained under it.
    void Report(int32_t level, const CXError& error, IErrorDetailSource* source = nullptr);
    // Raises an error of gstErrorDef directly into the context, on top of any
    // error already held (which becomes its first nested error).
    template <class... Inserts>
    void ReportMessage(int32_t level, uint32_t fileNumber, uint32_t siteNumber, IErrorDetailSource* source,
                       uint32_t errorId, const Inserts&... inserts) {
        const CMessageInsert list[sizeof...(Inserts) + 1] = {CMessageInsert(inserts)..., CMessageInsert(0)};
        ReportMessageV(level, fileNumber, siteNumber, source, errorId, CMessageInsertList(list, sizeof...(Inserts)));
    }
    void ReportMessageV(int32_t level, uint32_t fileNumber, uint32_t siteNumber, IErrorDetailSource* source,
                        uint32_t errorId, const CMessageInsertList& inserts);
    // Reports the failure of a host value operation (its status, with the
    // source and target host type codes as inserts after a conversion); a
    // status that makes no error is reported as status 105 (not possible).
    void ReportHostStatus(int32_t status, const CMessageInsert& insert1, const CMessageInsert& insert2,
                          uint32_t fileNumber, uint32_t siteNumber, IErrorDetailSource* source,
                          const char16_t* table, const char16_t* item);
    // Reports the out-of-memory error at report level 0.
    void ReportOutOfMemory(IErrorDetailSource* source = nullptr);

    // Additions to the last chained error: the last nested error of the held
    // error, or the held error itself when it has none.
    template <class... Inserts>
    void PrependMessageToLast(uint32_t messageId, const Inserts&... inserts) {
        GetLastError().PrependMessage(&gstModuleDef, messageId, inserts...);
    }
    template <class... Inserts>
    void AddDebugMessageToLast(uint32_t messageId, const Inserts&... inserts) {
        GetLastError().AddDebugMessage(&gstModuleDef, messageId, inserts...);
    }
    void PrependDebugLineToLast(const char16_t* text) { GetLastError().PrependDebugLine(text); }
    void AppendDebugLineToLast(const char16_t* text) { GetLastError().AppendDebugLine(text); }
    // The server's error number as EIT_BASECODE of the last chained error.
    void SetBaseCode(int32_t code) { GetLastError().SetItemInt32(EIT_BASECODE, code); }
    int32_t GetBaseCode();

    // The held error's level becomes 2 (when an error is held).
    void SetErrorLevel2();
    void SetLocation(const char16_t* table, const char16_t* item) { State().error.SetLocation(table, item); }
    // Sets the report level of an error already reported (a failure category,
    // or 9 for a record read again that is gone).
    void SetReportLevel(int32_t level) { State().reportLevel = level; }
    // Takes the other context's report level and a copy of its error.
    void CopyFrom(CErrorContext* other);

    bool HasReport() const { return State().reportLevel != kReportNone; }
    CXError& GetHeldError() { return State().error; }
    const CXError& GetHeldError() const { return State().error; }
    CXError& GetLastError();

    // Set on the temporary context of a lost-connection analysis, so that its
    // reports are not analysed again.
    void SetLostConnectionAnalysisOff(bool off) { m_lostConnectionAnalysisOff = off ? 1 : 0; }
    bool IsLostConnectionAnalysisOff() const { return m_lostConnectionAnalysisOff != 0; }

private:
    struct stState {
        int32_t reportLevel = kReportNone;
        CXErrorLocal error;
        // The last text given out by GetErrorText.
        CTString textCache;
    };
    class CThreadStates;

    stState& State() { return m_threadStates ? ThreadState() : m_state; }
    const stState& State() const { return m_threadStates ? ThreadState() : m_state; }
    // The calling thread's state (made at its first use): the one it used
    // last, else found in (or added to) the map.
    stState& ThreadState() const;
    [[gnu::noinline]] stState& FindThreadState() const;

    std::atomic<int32_t> m_refCount{0};
    stState m_state;
    // Set by SetStatePerThread: the states of the threads, by thread.
    std::unique_ptr<CThreadStates> m_threadStates;

    void Empty(stState& state);
    int32_t m_lostConnectionAnalysisOff = 0;
};
