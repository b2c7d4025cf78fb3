// The demo's record functions: a small table opened as a host data file and
// worked through the record-access object, as the host framework does it.
// The root hands out the record-access object of the table's host
// description and a connection description; every operation is then called
// by its position with a host file handle, and the record's values cross
// through the driver's current row buffer, read and written by the items of
// the host's own description. Each step prints a heading and one line per
// result; a failing operation prints the driver's error, as the host's error
// view shows it, and counts as a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "host/HostValue.h"
#include "host/interfaces/DriverRoot.h"
#include "host/interfaces/HostConnectionDescription.h"
#include "host/interfaces/RecordAccess.h"
#include "standin/HostFileHandle.h"
#include "standin/HostTable.h"

namespace shell {

// One record of the demo's table.
struct stDemoRecord {
    int32_t id = 0;
    std::string name;
    double price = 0;
};

class CRecordDemo {
public:
    // Runs an SQL statement through the SQL functions and prints its result;
    // the demo shows with it what the server holds.
    using SqlRunner = std::function<bool(const std::string& statement)>;

    CRecordDemo(IDriverModule* root, IHostConnectionDescription* connection, SqlRunner runSql, std::FILE* out,
                std::FILE* err);
    ~CRecordDemo();
    CRecordDemo(const CRecordDemo&) = delete;
    CRecordDemo& operator=(const CRecordDemo&) = delete;

    // Runs every step; the number of steps that failed.
    int Run();

    // The name of the demo's table on the server.
    static constexpr const char16_t* kTableName = u"tk_demo_records";

private:
    bool Describe();
    bool CreateTable();
    bool AddRecords();
    bool CountRecords(const char* title);
    bool ReadAlong(const char* title, const char16_t* key);
    bool SearchValue();
    bool ModifyAndReread();
    bool DeleteOne();
    bool SaveMoveRestore();
    bool ShowServerRows();
    bool RefuseDuplicate();
    bool DropTable();

    // One read or move along the key, printed with the record it reached
    // or "out of range"; atEnd tells which.
    bool Read(const char16_t* key, int32_t kind, int64_t count, bool* atEnd = nullptr);
    // Searches the item's value (exactly, forward) and prints what it found.
    bool SearchFor(const char16_t* item, const CHostValue& value, const std::string& shownValue);
    // Prints the current record after "> what".
    bool PrintCurrent(const std::string& what);
    // Writes a record's values into the current record, or only its
    // price.
    bool FillCurrent(const stDemoRecord& record);
    bool SetCurrentPrice(double price);
    // The current record as "id | name | price".
    bool ShowCurrent(std::string& shown);
    // Prints the call and its result; false (with the driver's error
    // printed) when the operation answered 0.
    bool Report(const std::string& call, int32_t result, const std::string& shown = "OK");
    std::string ErrorMessage();

    IDriverModule* mRoot;
    IHostConnectionDescription* mConnection;
    SqlRunner mRunSql;
    std::FILE* mOut;
    std::FILE* mErr;
    standin::CHostTable mTable{kTableName};
    standin::CHostItem* mId = nullptr;
    standin::CHostItem* mName = nullptr;
    standin::CHostItem* mPrice = nullptr;
    standin::CHostFileHandle mHandle{1, 1};
    IRecordAccess* mObject = nullptr;
};

}  // namespace shell
