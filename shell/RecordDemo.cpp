// The demo's record functions (shell/RecordDemo.h).
#include "shell/RecordDemo.h"

#include <iterator>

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
// One more than the text length: Describe prints kNameSize - 1, so a name holds at most 20
// characters.
constexpr int32_t kNameSize = 21;

// Count every record of the file.
constexpr uint32_t kCountAll = 0x10;
// What a read asks for.
constexpr int32_t kReadFirst = 0;
constexpr int32_t kReadLast = 1;
constexpr int32_t kReadNext = 2;

// The later steps depend on these values. The two Figs (ids 2 and 4) exercise the key with
// duplicates, id 2 is modified, id 3 is deleted, the first record supplies the refused duplicate,
// and the number of records bounds the loop in ReadAlong.
const stDemoRecord kRecords[] = {
    {1, "Pear", 2.5}, {2, "Fig", 4.25}, {3, "Apple", 1.75}, {4, "Fig", 3.5}, {5, "Quince", 6},
};

std::string Utf8(const std::u16string& text) { return ToUtf8(text); }
std::u16string Utf16(const std::string& text) { return standin::CConnectionDescription::FromUtf8(text); }

// A value's text as the host shows it; "NULL" for a NULL value.
std::string Shown(const CHostValue& value) {
    if (value.IsNull()) return "NULL";
    // The conversion changes the value's type in place, so it runs on a copy and the caller's
    // value stays as it was.
    CHostValue text(value);
    std::u16string wide;
    // Statuses below HOSTSTATUS_OUT_OF_MEMORY pass as usable; from there upwards, or when no text
    // can be taken from the value, the reader sees a question mark instead of a failed step.
    if (text.ConvertTo(HOSTTYPE_WIDE_CSTRING) >= HOSTSTATUS_OUT_OF_MEMORY || !standin::CSqlClient::TextOf(text, wide))
        return "?";
    return Utf8(wide);
}

const char* KindName(int32_t kind) {
    switch (kind) {
    case kReadFirst: return "first";
    case kReadLast: return "last";
    case kReadNext: return "next";
    // Every kind other than the three named ones reads as "previous"; the demo itself passes only
    // first and next.
    default: return "previous";
    }
}

// The price goes through a host value so that it is written just as ShowCurrent writes the price
// it reads back, and the two lines can be compared.
std::string Shown(const stDemoRecord& record) {
    CHostValue price;
    price.SetDouble(record.price);
    return std::to_string(record.id) + " | " + record.name + " | " + Shown(price);
}

}  // namespace

CRecordDemo::CRecordDemo(IDriverModule* root, IHostConnectionDescription* connection, SqlRunner runSql,
                         std::FILE* out, std::FILE* err)
    : mRoot(root), mConnection(connection), mRunSql(std::move(runSql)), mOut(out), mErr(err) {
    // The items that Add returns are kept because the row buffer is addressed by item:
    // FillCurrent, SetCurrentPrice and ShowCurrent pass them to name a column. The key flags make
    // id and name the keys to read along; price gets none.
    mId = mTable.Add(u"id", kItemInt32, 4, kPrimaryKey);
    mName = mTable.Add(u"name", kItemText, kNameSize, kDuplicateKey);
    mPrice = mTable.Add(u"price", kItemReal64, 8);
}

CRecordDemo::~CRecordDemo() {
    // Null when Describe never ran or the root returned no object.
    if (mObject) mObject->Release();
}

// Returns the number of failed steps, or 1 at once when there is no object or table to work on. A
// failed step does not stop the later ones, so the table is still dropped at the end. The order
// matters: the steps after DeleteOne work on ids 1, 2, 4 and 5, and RefuseDuplicate needs id 1 to
// be there still.
int CRecordDemo::Run() {
    if (!Describe() || !CreateTable()) return 1;
    int failures = 0;
    if (!AddRecords()) ++failures;
    if (!CountRecords("The records counted")) ++failures;
    if (!ReadAlong("Read along the primary key, first then next to the end", u"id")) ++failures;
    if (!ReadAlong("Read along the text key (equal names in the order of the primary key)", u"name")) ++failures;
    if (!SearchValue()) ++failures;
    if (!ModifyAndReread()) ++failures;
    if (!DeleteOne()) ++failures;
    if (!SaveMoveRestore()) ++failures;
    if (!ShowServerRows()) ++failures;
    if (!RefuseDuplicate()) ++failures;
    if (!DropTable()) ++failures;
    return failures;
}

// The call has already been made when its name is printed, since its result arrives as an
// argument. Any non-zero result is a success.
bool CRecordDemo::Report(const std::string& call, int32_t result, const std::string& shown) {
    std::fprintf(mOut, "> %s\n", call.c_str());
    // Flushed before anything goes to the error stream, so that the call's name comes before its
    // error when both streams end in the same place.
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
    // Until Describe has an object, the only error context to ask is the root's.
    if (!mObject) {
        const std::u16string rootMessage = standin::CSqlClient::MessageOf(mRoot->GetErrorContext());
        return rootMessage.empty() ? "(no error given)" : Utf8(rootMessage);
    }
    IErrorContext* context = mObject->GetErrorContext(&mHandle);
    const standin::CHostErrorContextView view(context);
    // An error id of 0 together with a negative report level means that nothing was reported;
    // either one alone still leads to a message.
    if (!context || (view.ErrorId() == 0 && view.ReportLevel() < 0)) return "(no error given)";
    std::u16string message = standin::CSqlClient::MessageOf(context);
    // The context's message comes first; the host's own error text stands in only when that is
    // empty.
    if (message.empty()) message = view.ErrorText();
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

// Fills the buffer for a following AddRecord and sends nothing to the server by itself. The first
// column that fails stops the rest, but the buffer is still handed back, or its reference would
// stay taken.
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

// Changes the price alone; id and name keep what the preceding search loaded, so ModifyRecord
// works on that same record.
bool CRecordDemo::SetCurrentPrice(double price) {
    CRowBuffer* values = nullptr;
    if (!mObject->GetCurrentRecord(&mHandle, &values) || !values) return false;
    CHostValue value;
    value.SetDouble(price);
    bool set = values->SetColumnValue(mPrice, value, 0) != 0;
    if (!mObject->SetCurrentRecord(&mHandle, values)) set = false;
    return set;
}

bool CRecordDemo::ShowCurrent(std::string& shown) {
    CRowBuffer* values = nullptr;
    if (!mObject->GetCurrentRecord(&mHandle, &values) || !values) return false;
    shown.clear();
    bool read = true;
    for (standin::CHostItem* item : {mId, mName, mPrice}) {
        CHostValue value;
        // A column without a value in the buffer is shown as NULL and is no failure. A column that
        // cannot be read is one, but the loop runs on so that the buffer is handed back below.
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
        // The call stands left of the && on purpose: the other way round, the first failure would
        // keep all later records from being added.
        ok = Report(call, mObject->AddRecord(&mHandle, 0, 0)) && ok;
    }
    return ok;
}

bool CRecordDemo::CountRecords(const char* title) {
    std::fprintf(mOut, "\n== %s\n", title);
    int64_t count = -1;
    // A statement of its own, because the order in which arguments are evaluated is unspecified:
    // inside the Report call, the count could be turned into text before Count had set it.
    const int32_t result = mObject->Count(&mHandle, &count, kCountAll, 0);
    return Report("Count", result, std::to_string(count) + " records");
}

bool CRecordDemo::PrintCurrent(const std::string& what) {
    std::string shown;
    // Here one call can hold both: Report takes the text by reference, and ShowCurrent has filled
    // it before Report's body runs.
    return Report(what, ShowCurrent(shown), shown);
}

// Reads one record with ReadOnKey, or moves by several with MoveOnKey when count is not 1. Running
// off the end of the key is a success: it returns true, sets atEnd if the caller passed one, and
// prints no record. False means that a call failed.
bool CRecordDemo::Read(const char16_t* key, int32_t kind, int64_t count, bool* atEnd) {
    int64_t remaining = 0;
    std::string call = (count == 1 ? "ReadOnKey " : "MoveOnKey ") + Utf8(key) + ", " + KindName(kind);
    if (count != 1) call += " by " + std::to_string(count);
    const int32_t result = count == 1 ? mObject->ReadOnKey(&mHandle, key, kind, 1, 0, &remaining, 0)
                                      : mObject->MoveOnKey(&mHandle, key, kind, count, 1, 0, &remaining, 0);
    if (!result) return Report(call, 0);
    int32_t outOfRange = 0;
    if (!mObject->GetOutOfRange(&mHandle, key, &outOfRange)) return Report(call + ", GetOutOfRange", 0);
    if (atEnd) *atEnd = outOfRange != 0;
    if (outOfRange) return Report(call, 1, "out of range: no record there");
    return PrintCurrent(call);
}

// With five records the first read shows one, four next reads show the others and the fifth meets
// the end; the loop allows six. An empty file is out of range at the first read and skips the
// loop.
bool CRecordDemo::ReadAlong(const char* title, const char16_t* key) {
    std::fprintf(mOut, "\n== %s\n", title);
    bool atEnd = false;
    if (!Read(key, kReadFirst, 1, &atEnd)) return false;
    // One more read than there are records reaches the end.
    for (size_t reads = 0; !atEnd && reads <= std::size(kRecords); ++reads)
        if (!Read(key, kReadNext, 1, &atEnd)) return false;
    if (atEnd) return true;
    // Reached only when the allowed reads ran out without an end, which keeps a key that does not
    // advance from looping forever.
    std::fprintf(mErr, "ERROR: the reads along %s never reached the end\n", Utf8(key).c_str());
    return false;
}

bool CRecordDemo::SearchFor(const char16_t* item, const CHostValue& value, const std::string& shownValue) {
    // Search takes a pointer to a value it may change, so it gets a copy of the caller's constant
    // one.
    CHostValue searched(value);
    int64_t remaining = 0;
    const std::string call = "Search " + Utf8(item) + " = " + shownValue;
    if (!mObject->Search(&mHandle, item, &searched, 1, 1, 0, &remaining, 1, 0)) return Report(call, 0);
    int32_t found = 0, inRange = 0;
    if (!mObject->GetFoundState(&mHandle, item, &found, &inRange)) return Report(call + ", GetFoundState", 0);
    // A value that is not found is an answer, not a failure: the result is still true, and only a
    // failed call gives false.
    if (!found || !inRange) return Report(call, 1, "not found");
    return PrintCurrent(call);
}

bool CRecordDemo::SearchValue() {
    std::fprintf(mOut, "\n== A value searched, then the reads go on along its key\n");
    CHostValue fig;
    fig.SetWideCText(u"Fig");
    bool atEnd = false;
    // Along the name key the records stand as Apple 3, Fig 2, Fig 4, Pear 1, Quince 5. From Fig 2,
    // the two further reads give Fig 4 and then Pear 1.
    return SearchFor(u"name", fig, "'Fig'") && Read(u"name", kReadNext, 1, &atEnd) &&
           Read(u"name", kReadNext, 1, &atEnd);
}

bool CRecordDemo::ModifyAndReread() {
    std::fprintf(mOut, "\n== A record modified and read again from the server\n");
    CHostValue id;
    id.SetInt32(2);
    if (!SearchFor(u"id", id, "2")) return false;
    const double price = 4.75;
    CHostValue shownPrice;
    shownPrice.SetDouble(price);
    if (!SetCurrentPrice(price)) return Report("the current record's price set", 0);
    if (!Report("ModifyRecord with price " + Shown(shownPrice), mObject->ModifyRecord(&mHandle, 0, 0, 0)))
        return false;
    // Without this step the line printed below would only show the price set in the buffer; after
    // it, the price comes from the server's row.
    if (!Report("RereadRecord", mObject->RereadRecord(&mHandle, 0, 1, nullptr))) return false;
    return PrintCurrent("the current record");
}

bool CRecordDemo::DeleteOne() {
    std::fprintf(mOut, "\n== A record deleted\n");
    CHostValue id;
    id.SetInt32(3);
    if (!SearchFor(u"id", id, "3")) return false;
    if (!Report("DeleteRecord", mObject->DeleteRecord(&mHandle, 0, 0))) return false;
    uint32_t state = 0;
    const int32_t result = mObject->GetRecordState(&mHandle, 0, &state);
    // Bit 0x80 of the state marks a deleted record. Either answer is printed as a success; only a
    // failed call ends the step.
    if (!Report("GetRecordState", result, (state & 0x80) ? "deleted" : "not marked deleted")) return false;
    int64_t count = -1;
    const int32_t counted = mObject->Count(&mHandle, &count, kCountAll, 0);
    return Report("Count", counted, std::to_string(count) + " records");
}

bool CRecordDemo::SaveMoveRestore() {
    std::fprintf(mOut, "\n== A position saved, the file moved on, the position restored\n");
    if (!Read(u"id", kReadFirst, 1) || !Read(u"id", kReadNext, 1)) return false;
    int64_t position = 0;
    const int32_t saved = mObject->SavePosition(&mHandle, u"id", &position, 0);
    if (!Report("SavePosition id", saved, "saved as position " + std::to_string(position))) return false;
    bool atEnd = false;
    // Moves by two from the saved record. With id 3 deleted the ids are 1, 2, 4 and 5, so the
    // position saved on 2 is left for 5, and the restore should show 2 again.
    if (!Read(u"id", kReadNext, 2, &atEnd)) return false;
    char16_t keyName[256] = {};
    const int32_t restored = mObject->RestorePosition(&mHandle, position, keyName, 0, 0);
    if (!Report("RestorePosition", restored, "restored along " + Utf8(keyName))) return false;
    return PrintCurrent("the current record");
}

bool CRecordDemo::ShowServerRows() {
    std::fprintf(mOut, "\n== The table's rows as the SQL functions read them\n");
    const std::string statement = "SELECT id, name, price FROM " + Utf8(kTableName) + " ORDER BY id";
    std::fprintf(mOut, "> %s\n", statement.c_str());
    std::fflush(mOut);
    // Reads through the SQL runner instead of the record-access object, so it shows what the
    // server holds: ids 1, 2, 4 and 5, with 4.75 as the price of 2.
    return mRunSql(statement);
}

bool CRecordDemo::RefuseDuplicate() {
    std::fprintf(mOut, "\n== A record the server refuses (a duplicate primary key)\n");
    // A copy that keeps id 1. Only the name changes, and the name key allows duplicates, so the
    // primary key is what clashes.
    stDemoRecord duplicate = kRecords[0];
    duplicate.name = "Another pear";
    if (!FillCurrent(duplicate)) return Report("the current record filled", 0);
    const std::string call = "AddRecord " + Shown(duplicate);
    std::fprintf(mOut, "> %s\n", call.c_str());
    std::fflush(mOut);
    // Success and failure swap roles here: a refused record passes the step, and the message
    // printed below gives the reason.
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
