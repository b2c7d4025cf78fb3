// The record-access object as the host sees it: the object through which
// every host record operation on one table or query of one connection enters
// the driver (CRecordAccessInterface, access/RecordAccessInterface.h). The
// host calls it by position, so every slot is listed in the host's order,
// the reserved ones included. Nearly every operation takes the host file
// handle (host/interfaces/HostFileHandle.h) first; the driver resolves it to
// the table context that carries the work out. Results are 1 for success and
// 0 for failure unless the slot says otherwise; after a 0 the host reads the
// error through GetErrorContext for the same handle.
//
// IHostSqlLayerObject is the view the driver takes of the host's condition
// and query objects for the one call it makes on them: the version check of
// the host's SQL layer at their slot 19.
#pragma once

#include <cstdint>

#include "host/interfaces/HostStatementAnalysis.h"

// Fixes two binary contracts between host and driver as abstract classes: a large table of record
// operations that the host calls, and a small view of the host's SQL objects that the driver
// calls. Neither class holds data; what matters is the order and signature of the virtual methods,
// since calls go by position in the table. Work on a table starts with a handle, and most answers
// travel back through pointer arguments while the return value reports success. Filter and query
// operations take the SQL object, whose statement analysis is reached by a run-time cast. The
// types named only here are used through pointers, so forward declarations are enough.
class CHostValue;
class CRowBuffer;
class IErrorContext;
class IFileDescription;
class IHostFileHandle;

// The driver only borrows such an object: the view has no reference counting and its destructor is
// out of reach, so nothing here can end the object's life.
class IHostSqlLayerObject {
public:
    // Only the number of these placeholders matters, not their signatures. Nineteen of them, 0 to
    // 18, put the version check at slot 19, which is 19 x 8 = 152 bytes into the table with 8-byte
    // pointers. Removing or adding one would make that call land on a different host method.
    virtual void Reserved0() = 0;  // 0 to 18: not called by the driver
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual void Reserved6() = 0;
    virtual void Reserved7() = 0;
    virtual void Reserved8() = 0;
    virtual void Reserved9() = 0;
    virtual void Reserved10() = 0;
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    virtual void Reserved16() = 0;
    virtual void Reserved17() = 0;
    virtual void Reserved18() = 0;
    // 19: told the driver's module number and version, writes the SQL
    // layer's version through the pointer (or leaves it); 0 refuses.
    virtual int32_t CheckDriverVersion(int32_t moduleNumber, int32_t driverVersion, uint32_t* sqlLayerVersion) = 0;

protected:
    // Protected and non-virtual on purpose: deleting through this view does not compile, and the
    // destructor takes no table entry that would disturb the slot numbers.
    IHostSqlLayerObject() = default;
    IHostSqlLayerObject(const IHostSqlLayerObject&) = default;
    IHostSqlLayerObject& operator=(const IHostSqlLayerObject&) = default;
    ~IHostSqlLayerObject() = default;
};

// The host's condition and query objects are also its analyses of their
// statement or condition text (host/interfaces/HostStatementAnalysis.h):
// the analysis of such an object, or null when it offers none.
inline IHostStatementAnalysis* AnalysisOfSqlLayerObject(IHostSqlLayerObject* object) {
    // The two interfaces are unrelated types, so this is a cross-cast within the complete object
    // and must stay a dynamic_cast; a reinterpret_cast would keep the address and use the wrong
    // table. It needs the full definition of the target, hence the include above, and run-time
    // type information in the object. A null argument gives null. The result points into the same
    // object and adds no reference, so it is valid only as long as the object is.
    return dynamic_cast<IHostStatementAnalysis*>(object);
}

// The slots run from 0 to 81 without a gap, so a new operation can only go at the end; one
// inserted earlier would shift those after it. Each method has its own name for a reason too: the
// Microsoft compiler groups overloaded virtual methods together in the table, which would break
// the declared order.
class IRecordAccess {
public:
    virtual int32_t GetInterfaceVersion() = 0;  // 0: 11
    virtual int32_t GetSecondVersion() = 0;     // 1: 8
    virtual int64_t Reserved2() = 0;            // 2: -1
    virtual int64_t Reserved3() = 0;            // 3: -1
    virtual void Reserved4() = 0;               // 4
    // Unlike the item description's AddRef, this one returns nothing, so a count can only be read
    // from Release.
    virtual void AddRef() = 0;                  // 5
    virtual int32_t Release() = 0;              // 6: a count
    virtual IErrorContext* GetErrorContext(IHostFileHandle* handle) = 0;  // 7
    virtual int32_t IsOpen(IHostFileHandle* handle) = 0;                  // 8
    // Takes no handle, because the description belongs to the object and not to one open file. The
    // reference it comes with is the caller's to release.
    virtual IFileDescription* GetFileDescription() = 0;                   // 9: with a host reference
    // The return value only tells whether the call worked; the answer is in isQuery. A return of 1
    // with 0 written there is a successful "no".
    virtual int32_t GetQueryFlag(IHostFileHandle* handle, int32_t* isQuery, int64_t unused) = 0;  // 10
    virtual void Unsupported11(IHostFileHandle* handle) = 0;                                       // 11
    virtual int32_t EnsureTableContext(IHostFileHandle* handle, int64_t unusedA, int64_t unusedB) = 0;  // 12
    virtual int32_t OpenOrCreate(IHostFileHandle* handle, int32_t valueA, int32_t valueB) = 0;         // 13
    virtual int32_t Create(IHostFileHandle* handle, int32_t value) = 0;                                 // 14
    virtual int32_t Open(IHostFileHandle* handle, int32_t valueA, int32_t valueB) = 0;                 // 15
    virtual int32_t SetFileFlag(IHostFileHandle* handle, int32_t flag) = 0;                            // 16
    virtual int32_t Close(IHostFileHandle* handle) = 0;                                                 // 17
    virtual int32_t AddRecord(IHostFileHandle* handle, uint32_t writeFlags, int32_t lockMode) = 0;     // 18
    // Has the same parameter list as slot 22, so the compiler cannot notice when the two are mixed
    // up. In both, writeFlags comes before lockMode, and swapped arguments would convert silently
    // between the integer types.
    virtual int32_t ModifyRecordAlias(IHostFileHandle* handle, int64_t record, uint32_t writeFlags,
                                      int32_t lockMode) = 0;                                            // 19
    virtual int32_t Unsupported20(IHostFileHandle* handle, int64_t valueA, int64_t valueB) = 0;        // 20
    // Has no writeFlags: the lock mode follows the record directly, unlike in the two modify
    // slots.
    virtual int32_t DeleteRecord(IHostFileHandle* handle, int64_t record, int32_t lockMode) = 0;       // 21
    virtual int32_t ModifyRecord(IHostFileHandle* handle, int64_t record, uint32_t writeFlags,
                                 int32_t lockMode) = 0;                                                 // 22
    virtual int32_t Search(IHostFileHandle* handle, const char16_t* itemName, CHostValue* value, int32_t searchFlag,
                           int32_t takeFlag, int32_t option, int64_t* remaining, int32_t direction,
                           uint32_t readFlags) = 0;                                                     // 23
    virtual int32_t Unsupported24(IHostFileHandle* handle) = 0;                                         // 24
    virtual int32_t RereadRecord(IHostFileHandle* handle, int64_t record, int32_t takeFlag, void* buffer) = 0;  // 25
    virtual int32_t ReadOnKey(IHostFileHandle* handle, const char16_t* keyName, int32_t readKind, int32_t takeFlag,
                              int32_t option, int64_t* remaining, uint32_t readFlags) = 0;              // 26
    // The arguments of slot 26 with a 64-bit count inserted after readKind; from takeFlag on, the
    // order is the same.
    virtual int32_t MoveOnKey(IHostFileHandle* handle, const char16_t* keyName, int32_t readKind, int64_t count,
                              int32_t takeFlag, int32_t option, int64_t* remaining, uint32_t readFlags) = 0;  // 27
    virtual int32_t Unsupported28(IHostFileHandle* handle, int64_t valueA, int64_t valueB) = 0;        // 28
    virtual int32_t NoOp29(IHostFileHandle* handle) = 0;                                                // 29
    virtual int32_t Unsupported30(IHostFileHandle* handle, int64_t valueA, int64_t valueB, int64_t valueC) = 0;  // 30
    virtual int32_t NoOp31(IHostFileHandle* handle, int64_t value) = 0;                                 // 31
    virtual int32_t GetOutOfRange(IHostFileHandle* handle, const char16_t* keyName, int32_t* outOfRange) = 0;  // 32
    virtual int32_t GetFoundState(IHostFileHandle* handle, const char16_t* keyName, int32_t* found,
                                  int32_t* inRange) = 0;                                                // 33
    virtual int32_t SetLockMode(IHostFileHandle* handle, int32_t mode) = 0;                            // 34
    // Returns a pointer, so its null is the normal answer and not the 0 that reports a failure.
    virtual void* NoOp35(IHostFileHandle* handle) = 0;                                                  // 35: null
    virtual int32_t GetRecordState(IHostFileHandle* handle, int64_t record, uint32_t* state) = 0;      // 36
    virtual int32_t SetFilter(IHostFileHandle* handle, const char16_t* keyName, CHostValue* first, int32_t firstFlag,
                              CHostValue* second, int32_t secondFlag, IHostSqlLayerObject* condition) = 0;  // 37
    // Here keyName is an output: the caller receives a pointer to a name, not a copy of the text.
    // In the neighbouring filter slots the key name is an input.
    virtual int32_t SetConditionFilter(IHostFileHandle* handle, IHostSqlLayerObject* condition,
                                       const char16_t** keyName) = 0;                                   // 38
    virtual int32_t ActivateFilter(IHostFileHandle* handle, const char16_t* keyName) = 0;              // 39
    virtual int32_t DeactivateFilter(IHostFileHandle* handle, const char16_t* keyName) = 0;            // 40
    // The position is a value obtained from slot 43. keyName is not const here, unlike in the
    // other slots, so a string literal cannot be passed.
    virtual int32_t RestorePosition(IHostFileHandle* handle, int64_t position, char16_t* keyName, int32_t keep,
                                    uint32_t readFlags) = 0;                                            // 41
    virtual int32_t FreePosition(IHostFileHandle* handle, int64_t position) = 0;                       // 42
    // Start of a saved position's life: the value written here is what slots 41, 42 and 61 take,
    // so it has to be stored in full 64 bits and not used after slot 42 has freed it.
    virtual int32_t SavePosition(IHostFileHandle* handle, const char16_t* keyName, int64_t* position,
                                 uint32_t flags) = 0;                                                   // 43
    virtual int32_t GetZero44(IHostFileHandle* handle, int64_t* value) = 0;                            // 44
    virtual int32_t Count(IHostFileHandle* handle, int64_t* count, uint32_t flags, uint32_t readFlags) = 0;  // 45
    // The position is in thousandths, so 250 stands for a quarter of the way and 500 for the
    // middle.
    virtual int32_t GetPositionPerMille(IHostFileHandle* handle, const char16_t* keyName, int32_t* position,
                                        uint32_t flags) = 0;                                            // 46
    // The unused argument must stay, since it stands before flags: without it, flags would be read
    // from the place where the host passes the unused value.
    virtual int32_t SetPositionPerMille(IHostFileHandle* handle, const char16_t* keyName, int32_t position,
                                        int64_t unused, uint32_t flags) = 0;                            // 47
    virtual int32_t GetMemoValue(IHostFileHandle* handle, int32_t memo, CHostValue* value) = 0;        // 48
    virtual int32_t SetMemoValue(IHostFileHandle* handle, int32_t memo, CHostValue* value) = 0;        // 49
    virtual int32_t GetCurrentRecord(IHostFileHandle* handle, CRowBuffer** values) = 0;                // 50
    virtual int32_t SetCurrentRecord(IHostFileHandle* handle, CRowBuffer* values) = 0;                 // 51
    virtual int32_t SetMemoValueFromFile(IHostFileHandle* handle, int32_t memo, const char16_t* path) = 0;  // 52
    virtual int32_t SaveMemoToFile(IHostFileHandle* handle, int32_t memo, const char16_t* path) = 0;        // 53
    virtual int32_t MarkSearchStarted(IHostFileHandle* handle, const char16_t* keyName) = 0;               // 54
    virtual int32_t SwitchKey(IHostFileHandle* handle, const char16_t* keyName, uint32_t readFlags) = 0;   // 55
    virtual int32_t Unsupported56(IHostFileHandle* handle, int64_t valueA, int64_t valueB, int64_t valueC,
                                  int64_t valueD) = 0;                                                  // 56
    virtual int32_t Unsupported57(IHostFileHandle* handle) = 0;                                         // 57
    virtual int32_t Unsupported58(IHostFileHandle* handle) = 0;                                         // 58
    virtual int32_t Unsupported59(IHostFileHandle* handle) = 0;                                         // 59
    virtual int32_t CloseMemoryView(IHostFileHandle* handle) = 0;                                       // 60
    // Equality is reported through the pointer; a return of 0 means the comparison failed, not
    // that the positions differ.
    virtual int32_t CompareSavedPositions(IHostFileHandle* handle, int64_t first, int64_t second,
                                          int32_t* equal) = 0;                                          // 61
    // This 0 and that of the next slot are fixed answers, not failures; with no handle passed,
    // there is no error context to ask for.
    virtual int32_t Reserved62() = 0;                                                                   // 62: 0
    virtual int32_t Reserved63() = 0;                                                                   // 63: 0
    virtual int32_t DeleteAllRecords(IHostFileHandle* handle) = 0;                                      // 64
    // Fourteen placeholders, 65 to 78, which keep DropTable at slot 79.
    virtual void Reserved65() = 0;                                                                      // 65 to 78
    virtual void Reserved66() = 0;
    virtual void Reserved67() = 0;
    virtual void Reserved68() = 0;
    virtual void Reserved69() = 0;
    virtual void Reserved70() = 0;
    virtual void Reserved71() = 0;
    virtual void Reserved72() = 0;
    virtual void Reserved73() = 0;
    virtual void Reserved74() = 0;
    virtual void Reserved75() = 0;
    virtual void Reserved76() = 0;
    virtual void Reserved77() = 0;
    virtual void Reserved78() = 0;
    virtual int32_t DropTable(IHostFileHandle* handle) = 0;                                             // 79
    // An ordinary method in place of a virtual destructor, which keeps it at one table entry. A
    // real one takes two entries under the Itanium C++ ABI and would move OpenQuery away from slot
    // 81.
    virtual void DeletingDestructor(uint32_t flags) = 0;                                                // 80
    // The exception in argument order: the found output comes first and the handle second.
    virtual int32_t OpenQuery(int32_t* found, IHostFileHandle* handle, const char16_t* queryName,
                              IHostSqlLayerObject* queryObject, uint32_t flags, void* parameters) = 0;  // 81

protected:
    // As in the SQL object view, these add no slots and prevent deletion through the interface;
    // destruction goes through slot 80.
    IRecordAccess() = default;
    IRecordAccess(const IRecordAccess&) = default;
    IRecordAccess& operator=(const IRecordAccess&) = default;
    ~IRecordAccess() = default;
};

// The versions the record-access object answers at slots 0 and 1.
inline constexpr int32_t kRecordAccessInterfaceVersion = 11;
inline constexpr int32_t kRecordAccessSecondVersion = 8;
