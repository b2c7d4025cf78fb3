// The demo's record functions (shell/RecordDemo.h).
#include "shell/RecordDemo.h"

#include <vector>

#include "host/HostValue.h"
#include "records/RowBuffer.h"
#include "shell/ResultTable.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostErrorView.h"
#include "standin/SqlClient.h"

namespace shell {

namespace {

// The host's item types and key flags of the demo's table.
constexpr int32_t kItemText = 2;
constexpr int32_t kItemInt32 = 5;
constexpr int32_t kItemReal64 = 7;
constexpr uint16_t kPrimaryKey = 0x8000;
constexpr uint16_t kDuplicateKey = 0x2000;
constexpr int32_t kNameSize = 21;

// Count every record of the file.
constexpr uint32_t kCountAll = 0x10;

const stDemoRecord kRecords[] = {
    {1, "Pear", 2.5}, {2, "Fig", 4.25}, {3, "Apple", 1.75}, {4, "Fig", 3.5}, {5, "Quince", 6},
};

std::string Utf8(const std::u16string& text) { return ToUtf8(text); }
std::u16string Utf16(const std::string& text) { return standin::CConnectionDescription::FromUtf8(text); }

// A value's text as the host shows it; "NULL" for a NULL value.
std::string Shown(const CHostValue& value) {
    if (value.IsNull()) return "NULL";
    CHostValue text(value);
    std::u16string wide;
    if (text.ConvertTo(HOSTTYPE_WIDE_CSTRING) >= HOSTSTATUS_OUT_OF_MEMORY || !standin::CSqlClient::TextOf(text, wide))
        return "?";
    return Utf8(wide);
}

std::string Shown(const stDemoRecord& record) {
    CHostValue price;
    price.SetDouble(record.price);
    return std::to_string(record.id) + " | " + record.name + " | " + Shown(price);
}

}  // namespace

CRecordDemo::CRecordDemo(IDriverModule* root, IHostConnectionDescription* connection, SqlRunner runSql,
                         std::FILE* out, std::FILE* err)
    : mRoot(root), mConnection(connection), mRunSql(std::move(runSql)), mOut(out), mErr(err) {
    mId = mTable.Add(u"id", kItemInt32, 4, kPrimaryKey);
    mName = mTable.Add(u"name", kItemText, kNameSize, kDuplicateKey);
    mPrice = mTable.Add(u"price", kItemReal64, 8);
}

CRecordDemo::~CRecordDemo() {
    if (mObject) mObject->Release();
}

int CRecordDemo::Run() {
    int failures = 0;
    if (!Describe() || !CreateTable()) return 1;
    if (!AddRecords()) ++failures;
    if (!CountRecords("The records counted")) ++failures;
    if (!ModifyCurrent()) ++failures;
    if (!DeleteCurrent()) ++failures;
    if (!CountRecords("The records counted again")) ++failures;
    if (!ShowServerRows()) ++failures;
    if (!RefuseDuplicate()) ++failures;
    if (!DropTable()) ++failures;
    return failures;
}

bool CRecordDemo::Report(const std::string& call, int32_t result, const std::string& shown) {
    std::fprintf(mOut, "> %s\n", call.c_str());
    std::fflush(mOut);
    if (result) {
        std::fprintf(mOut, "%s\n", shown.c_str());
        return true;
    }
    std::fprintf(mErr, "ERROR: %s failed: %s\n", call.c_str(), ErrorMessage().c_str());
    std::fflush(mErr);
    return false;
}

std::string CRecordDemo::ErrorMessage() {
    if (!mObject) {
        const std::u16string rootMessage = standin::CSqlClient::MessageOf(mRoot->GetErrorContext());
        return rootMessage.empty() ? "(no error given)" : Utf8(rootMessage);
    }
    IErrorContext* context = mObject->GetErrorContext(&mHandle);
    std::u16string message = standin::CSqlClient::MessageOf(context);
    if (message.empty()) message = standin::CHostErrorContextView(context).ErrorText();
    return message.empty() ? "(no error given)" : Utf8(message);
}

bool CRecordDemo::Describe() {
    std::fprintf(mOut, "\n== Record functions: a host file described\n");
    std::fprintf(mOut, "file %s: id (32-bit integer, primary key), name (text of %d, key with duplicates), "
                       "price (8-byte real)\n",
                 Utf8(kTableName).c_str(), kNameSize - 1);
    mObject = static_cast<IRecordAccess*>(mRoot->OpenRecordAccess(mConnection, mTable.Description()));
    return Report("the root's record-access object for the file", mObject != nullptr,
                  mObject ? "interface version " + std::to_string(mObject->GetInterfaceVersion()) : "");
}

bool CRecordDemo::CreateTable() {
    std::fprintf(mOut, "\n== The table created through the record-access object\n");
    return Report("Create (an existing table is dropped first)", mObject->Create(&mHandle, 0));
}

bool CRecordDemo::FillCurrent(const stDemoRecord& record) {
    CRowBuffer* values = nullptr;
    if (!mObject->GetCurrentRecord(&mHandle, &values) || !values) return false;
    CHostValue id, name, price;
    id.SetInt32(record.id);
    name.SetWideCText(Utf16(record.name).c_str());
    price.SetDouble(record.price);
    bool filled = values->SetColumnValue(mId, id, 0) && values->SetColumnValue(mName, name, 0) &&
                  values->SetColumnValue(mPrice, price, 0);
    // Handing the buffer back loads it as the current record and gives
    // back the reference that GetCurrentRecord took.
    if (!mObject->SetCurrentRecord(&mHandle, values)) filled = false;
    return filled;
}

bool CRecordDemo::ShowCurrent(std::string& shown) {
    CRowBuffer* values = nullptr;
    if (!mObject->GetCurrentRecord(&mHandle, &values) || !values) return false;
    shown.clear();
    bool read = true;
    for (standin::CHostItem* item : {mId, mName, mPrice}) {
        CHostValue value;
        if (!values->IsPresent(item, 0)) {
            value.SetNullFlag();
        } else if (!values->GetColumnValue(value, item, 0)) {
            read = false;
        }
        if (!shown.empty()) shown += " | ";
        shown += Shown(value);
    }
    if (!mObject->SetCurrentRecord(&mHandle, values)) read = false;
    return read;
}

bool CRecordDemo::AddRecords() {
    std::fprintf(mOut, "\n== Records added (the current record filled, then AddRecord)\n");
    bool ok = true;
    for (const stDemoRecord& record : kRecords) {
        const std::string call = "AddRecord " + Shown(record);
        if (!FillCurrent(record)) {
            ok = Report(call, 0) && ok;
            continue;
        }
        ok = Report(call, mObject->AddRecord(&mHandle, 0, 0)) && ok;
    }
    return ok;
}

bool CRecordDemo::CountRecords(const char* title) {
    std::fprintf(mOut, "\n== %s\n", title);
    int64_t count = -1;
    const int32_t result = mObject->Count(&mHandle, &count, kCountAll, 0);
    return Report("Count", result, std::to_string(count) + " records");
}

bool CRecordDemo::ModifyCurrent() {
    std::fprintf(mOut, "\n== The current record modified\n");
    std::string before;
    if (!Report("the current record", ShowCurrent(before), before)) return false;
    stDemoRecord changed = kRecords[std::size(kRecords) - 1];
    changed.price = 5.5;
    changed.name = "Quince jelly";
    if (!FillCurrent(changed)) return Report("the current record filled", 0);
    if (!Report("ModifyRecord " + Shown(changed), mObject->ModifyRecord(&mHandle, 0, 0, 0))) return false;
    std::string after;
    return Report("the current record", ShowCurrent(after), after);
}

bool CRecordDemo::DeleteCurrent() {
    std::fprintf(mOut, "\n== The current record deleted\n");
    uint32_t state = 0;
    if (!Report("DeleteRecord", mObject->DeleteRecord(&mHandle, 0, 0))) return false;
    const int32_t result = mObject->GetRecordState(&mHandle, 0, &state);
    return Report("GetRecordState", result, (state & 0x80) ? "deleted" : "not marked deleted");
}

bool CRecordDemo::ShowServerRows() {
    std::fprintf(mOut, "\n== The table's rows as the SQL functions read them\n");
    const std::string statement = "SELECT id, name, price FROM " + Utf8(kTableName) + " ORDER BY id";
    std::fprintf(mOut, "> %s\n", statement.c_str());
    std::fflush(mOut);
    return mRunSql(statement);
}

bool CRecordDemo::RefuseDuplicate() {
    std::fprintf(mOut, "\n== A record the server refuses (a duplicate primary key)\n");
    stDemoRecord duplicate = kRecords[0];
    duplicate.name = "Another pear";
    if (!FillCurrent(duplicate)) return Report("the current record filled", 0);
    const std::string call = "AddRecord " + Shown(duplicate);
    std::fprintf(mOut, "> %s\n", call.c_str());
    std::fflush(mOut);
    if (mObject->AddRecord(&mHandle, 0, 0)) {
        std::fprintf(mErr, "ERROR: the duplicate record was added\n");
        return false;
    }
    std::fprintf(mOut, "refused: %s\n", ErrorMessage().c_str());
    return true;
}

bool CRecordDemo::DropTable() {
    std::fprintf(mOut, "\n== The table dropped\n");
    return Report("DropTable", mObject->DropTable(&mHandle));
}

}  // namespace shell
