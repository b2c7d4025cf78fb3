// The root driver object as the host sees it: the first object the host
// receives (from piQueryInterface), with the operations the host calls by
// position, slots 0 to 39 in the host's order. The driver implements it in
// server/DriverModule.h (its further operations follow slot 39 and are the
// driver's own); the stand-in host calls it through this header alone.
//
// Host file handles cross as IHostFileHandle (host/interfaces/HostFileHandle.h)
// and host table descriptions as IFileDescription
// (host/interfaces/FileDescription.h); host query objects and record-access
// objects (whose slots host/interfaces/RecordAccess.h lists) cross as opaque
// pointers, and a file description handed to the host as its
// IFileDescription address. Booleans and results cross as int32 (1 success,
// 0 failure) unless a slot says otherwise; texts are UTF-16 and belong to
// the caller.
#pragma once

#include <cstdint>

class CHostValue;
class CHostString;
class IErrorContext;
class IHostConnectionDescription;
class IHostFileHandle;
class IFileDescription;

// The kind QueryInterface answers with the SQL-function object
// (host/interfaces/SqlFunctions.h).
inline constexpr int32_t kRootInterfaceSqlFunctions = 1;

class IDriverModule {
public:
    virtual int32_t GetInterfaceVersion() = 0;  // 0: 18
    virtual int32_t GetSecondVersion() = 0;     // 1: 17
    virtual int64_t Reserved2() = 0;            // 2: -1
    virtual int64_t Reserved3() = 0;            // 3: -1
    virtual void Reserved4() = 0;               // 4
    virtual int32_t AddRef() = 0;               // 5: the count after it
    virtual int32_t Release() = 0;              // 6: the count left; 0 destroys the root
    // 7: kind 1 gives the SQL-function object with a host reference added;
    // any other kind null.
    virtual void* QueryInterface(int32_t kind) = 0;
    virtual int32_t OpenConnection(IHostConnectionDescription* description) = 0;   // 8
    virtual int32_t CloseConnection(IHostConnectionDescription* description) = 0;  // 9: 1
    virtual int64_t Reserved10() = 0;                                              // 10: 0
    virtual IErrorContext* GetErrorContext() = 0;  // 11: no reference added
    virtual int32_t BroadcastFileFlag(IHostFileHandle* fileHandle, int32_t flag) = 0;  // 12
    // 13: a record-access object with one host reference.
    virtual void* OpenRecordAccess(IHostConnectionDescription* description, IFileDescription* tableDescription) = 0;
    virtual int32_t ListTables(CHostValue* out, IHostConnectionDescription* description, int32_t flags) = 0;  // 14
    // 15: a file description with one host reference, or null.
    virtual IFileDescription* DescribeTable(const char16_t* table, IHostConnectionDescription* description) = 0;
    virtual int32_t ExecuteQuery(void** recordAccess, IHostFileHandle* fileHandle, const char16_t* queryName,
                                 IHostConnectionDescription* description, void* hostQuery, int32_t flags) = 0;  // 16
    virtual int32_t CloseHostContext(IHostFileHandle* fileHandle) = 0;  // 17
    virtual int32_t BeginTransaction(IHostConnectionDescription* description, const char16_t* name) = 0;     // 18
    virtual int32_t CommitTransaction(IHostConnectionDescription* description, const char16_t* name) = 0;    // 19
    virtual int32_t RollbackTransaction(IHostConnectionDescription* description, const char16_t* name) = 0;  // 20
    virtual int32_t LockTable(IHostConnectionDescription* description, const char16_t* table) = 0;           // 21
    virtual int32_t LockRecords(IHostConnectionDescription* description, const char16_t* statement) = 0;     // 22
    virtual int32_t GetNativeTypeList(void* unused, CHostValue* out) = 0;                                     // 23: 1
    virtual int32_t RunTableCommand(const char16_t* table, IHostConnectionDescription* description, void* first,
                                    void* second) = 0;  // 24: 0
    virtual int64_t UnsupportedOperation() = 0;         // 25: 0 after error 8
    virtual int32_t TableExistsOnConnection(int32_t* exists, const char16_t* table,
                                            IHostConnectionDescription* description) = 0;  // 26
    virtual int32_t ListForeignKeys(CHostValue* out, const char16_t* table, IFileDescription* tableDescription,
                                    IHostConnectionDescription* description, int32_t flags) = 0;  // 27
    virtual int32_t GetEmptyText(CHostValue* out) = 0;          // 28: 1
    virtual int32_t Reserved29() = 0;                           // 29: 1
    virtual int32_t SetHostInfo(int64_t first, int64_t second) = 0;  // 30: 1
    virtual int32_t UnsupportedFileOperation(void* first, void* second, void* third,
                                             const char16_t* fileName) = 0;  // 31: 0 after error 8
    virtual int32_t SetHostContextText(IHostFileHandle* fileHandle, const char16_t* text) = 0;  // 32
    virtual int32_t ExecuteQueryEx(void** recordAccess, IHostFileHandle* fileHandle, const char16_t* queryName,
                                   IHostConnectionDescription* description, void* hostQuery, int32_t flags,
                                   void* extra) = 0;  // 33
    virtual int32_t CloseQuery(IHostFileHandle* fileHandle, const char16_t* queryName,
                               IHostConnectionDescription* description) = 0;  // 34
    virtual int32_t Reserved35() = 0;                  // 35: 1
    virtual int32_t SetHostObject(void* object) = 0;   // 36: 1
    virtual int32_t DropTable(IHostFileHandle* fileHandle, IHostConnectionDescription* description,
                              const char16_t* table, IFileDescription* tableDescription) = 0;  // 37: 1
    virtual int32_t ListSchemasAndTables(CHostString* out, IHostConnectionDescription* description,
                                         int32_t flags) = 0;  // 38
    // 39: destroys the object; bit 0 frees its memory.
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    IDriverModule() = default;
    IDriverModule(const IDriverModule&) = default;
    IDriverModule& operator=(const IDriverModule&) = default;
    ~IDriverModule() = default;
};
