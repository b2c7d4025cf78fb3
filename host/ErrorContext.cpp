// The error context's reporting and host operations (host/ErrorContext.h),
// and the per-thread states of a context shared by every host thread.
#include "host/ErrorContext.h"

#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace {

// Numbers the sets of per-thread states. A program that links this code and
// also loads the built library has two counters; a set is named by its
// counter's address and its number, so that names never meet.
std::atomic<uint64_t> gThreadStateSerial{0};

// The last per-thread state this thread used, by the name of its set: a
// run of calls on one context finds its state without the map's mutex. It
// is reached by nearly every host operation (the root's context is cleared
// first), so it takes the initial-exec model: a load beside the thread
// pointer instead of a call into the dynamic loader. A library loaded at run
// time takes such a variable from the room the loader keeps for it; this is
// the library's only thread-local, 24 bytes.
struct stThreadStateCache {
    const void* origin = nullptr;
    uint64_t serial = 0;
    void* state = nullptr;
};
[[gnu::tls_model("initial-exec")]] thread_local stThreadStateCache tLastState;

}  // namespace

// The states of a per-thread context. The map changes only under its mutex;
// a state is used only by its own thread, so it needs no lock. A thread that
// ends leaves its state here until the context goes (a later thread that
// gets the same identifier takes it over).
class CErrorContext::CThreadStates {
public:
    // Tells this set from every other, past or future, so that a thread's
    // cache of the last state it used never names a freed one.
    const void* const origin = &gThreadStateSerial;
    const uint64_t serial = gThreadStateSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::unique_ptr<stState>> states;
};

CErrorContext::CErrorContext() = default;
CErrorContext::~CErrorContext() = default;

void CErrorContext::SetStatePerThread() {
    if (!m_threadStates) m_threadStates = std::make_unique<CThreadStates>();
}

CErrorContext::stState& CErrorContext::ThreadState() const {
    const CThreadStates& set = *m_threadStates;
    if (tLastState.serial == set.serial && tLastState.origin == set.origin) [[likely]]
        return *static_cast<stState*>(tLastState.state);
    return FindThreadState();
}

CErrorContext::stState& CErrorContext::FindThreadState() const {
    CThreadStates& set = *m_threadStates;
    try {
        std::lock_guard<std::mutex> guard(set.mutex);
        std::unique_ptr<stState>& slot = set.states[std::this_thread::get_id()];
        if (!slot) slot = std::make_unique<stState>();
        tLastState = {set.origin, set.serial, slot.get()};
        return *slot;
    } catch (const std::bad_alloc&) {
        // Without memory for a state of its own the thread shares the
        // context's first state, as a context of one owner does.
        return const_cast<stState&>(m_state);
    }
}

void CErrorContext::DeletingDestructor(uint32_t flags) {
    if (flags & kDeleteFreeMemory) {
        delete this;
    } else {
        Clear();
    }
}

int32_t CErrorContext::Release() {
    const int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        DeletingDestructor(kDeleteFreeMemory);
        return 0;
    }
    return left;
}

void CErrorContext::Empty(stState& state) {
    state.error.Reset();
    state.reportLevel = kReportNone;
    state.textCache.Assign(nullptr);
}

const char16_t* CErrorContext::GetErrorText() {
    stState& state = State();
    state.textCache.Assign(nullptr);
    state.error.DumpTo(state.textCache, kDumpAll);
    return state.textCache.GetText();
}

CXError& CErrorContext::GetLastError() {
    CXError& error = State().error;
    int32_t count = error.GetNestedCount();
    return count > 0 ? *error.GetNested(count - 1) : error;
}

void CErrorContext::Report(int32_t level, const CXError& error, IErrorDetailSource* source) {
    stState& state = State();
    if (&error == &state.error) return;
    if (state.reportLevel == kReportNone) {
        state.reportLevel = level;
        state.error.Assign(error);
        if (source != nullptr) source->AddInformationToError(state.error);
        return;
    }
    state.error.AddNested(const_cast<CXError*>(&error), 0, 0);
}

void CErrorContext::ReportMessageV(int32_t level, uint32_t fileNumber, uint32_t siteNumber,
                                   IErrorDetailSource* source, uint32_t errorId, const CMessageInsertList& inserts) {
    stState& state = State();
    if (state.reportLevel == kReportNone) {
        state.reportLevel = level;
        state.error.SetV(&gstModuleDef, errorId, inserts);
        state.error.AppendLocation(fileNumber, siteNumber);
        if (source != nullptr) source->AddInformationToError(state.error);
        return;
    }
    // The held error (with its own nested errors) goes under the new one.
    state.reportLevel = level;
    CXErrorLocal previous;
    previous.MoveFrom(state.error);
    state.error.SetV(&gstModuleDef, errorId, inserts);
    state.error.AppendLocation(fileNumber, siteNumber);
    state.error.AddNested(&previous, 1, 0);
}

void CErrorContext::ReportHostStatus(int32_t status, const CMessageInsert& insert1, const CMessageInsert& insert2,
                                     uint32_t fileNumber, uint32_t siteNumber, IErrorDetailSource* source,
                                     const char16_t* table, const char16_t* item) {
    // A failure whose status makes no error of its own (no value, a null
    // operand, a text too long, or a status the error does not know) is
    // reported as the operation the value could not do, so that the context
    // never holds a failure that reads as "no error".
    if (!IsHostStatusError(status)) status = kHostStatusUnsupported;
    stState& state = State();
    if (state.reportLevel == kReportNone) {
        state.reportLevel = kReportError;
        state.error.SetFromHostStatus(&gstModuleDef, status, insert1, insert2);
        state.error.SetLocation(table, item);
        state.error.AppendLocation(fileNumber, siteNumber);
        if (source != nullptr) source->AddInformationToError(state.error);
        return;
    }
    CXErrorLocal error;
    error.SetFromHostStatus(&gstModuleDef, status, insert1, insert2);
    error.SetLocation(table, item);
    error.AppendLocation(fileNumber, siteNumber);
    state.error.AddNested(&error, 1, 0);
}

void CErrorContext::ReportOutOfMemory(IErrorDetailSource* source) {
    CXErrorLocal error;
    error.SetOutOfMemory();
    Report(kReportError, error, source);
}

int32_t CErrorContext::GetBaseCode() {
    uXErrorItemValue value;
    return GetLastError().GetItem(EIT_BASECODE, &value) ? value.int32 : 0;
}

void CErrorContext::SetErrorLevel2() {
    // Without a held error this would make an error out of nothing.
    CXError& error = State().error;
    if (error.GetLevel() != 1) error.SetLevel(2);
}

void CErrorContext::CopyFrom(CErrorContext* other) {
    if (other == nullptr || other == this) return;
    stState& state = State();
    state.reportLevel = other->GetReportLevel();
    state.error.Assign(*static_cast<CXError*>(other->GetError()));
}
