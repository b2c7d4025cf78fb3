// The record functions against the client library, side by side in one
// process. A table of 8 mixed columns (int key, text key with duplicates,
// int, decimal, double, datetime, two texts) is created through the
// driver's record-access object from a host description, filled on the
// server, and then, each loop going first in every other round:
//
//   - read along the primary key to the end: the driver's record-access
//     reads as the host does them (read first, then next until out of
//     range, two integer items taken from the current record each time)
//     against one streamed SELECT ... ORDER BY the key with the same two
//     integers read from each row;
//   - the same along the text key (equal names in key order) and backward
//     along the primary key (read last, then previous);
//   - records added: the current record filled and AddRecord, against the
//     same INSERTs one by one on a raw connection (both in autocommit).
//
// Prints the medians with their spread and the driver/raw ratios, and the
// driver process's peak resident memory during each read loop, over what it
// held before the loop. Measures only: nothing here asserts a time.
//
//     record_bench [rounds] [rows] [added]   (TK_BENCH_FULL=1: 1,000,000 rows, 100,000 added)
#include <cstring>

#include "bench/ServerBench.h"
#include "host/interfaces/DriverRoot.h"
#include "host/interfaces/RecordAccess.h"
#include "records/RowBuffer.h"
#include "standin/HostFileHandle.h"
#include "standin/HostTable.h"

namespace {

using bench::Clock;
using bench::MillisecondsSince;

constexpr int32_t kItemText = 2;
constexpr int32_t kItemInt32 = 5;
constexpr int32_t kItemReal64 = 7;
constexpr int32_t kItemDateTime = 24;
constexpr int32_t kItemNumeric = 31;
constexpr uint16_t kPrimaryKey = 0x8000;
constexpr uint16_t kDuplicateKey = 0x2000;

constexpr int32_t kReadFirst = 0, kReadLast = 1, kReadNext = 2, kReadPrevious = 3;

const char* const kTable = "tk_bench_records";
const char* const kColumns = "k, name, qty, price, ratio, stamp, code, note";

// The host's description of the table and its record-access object.
class CDriverTable {
public:
    explicit CDriverTable(IDriverModule* root) : mRoot(root) {
        mKey = mTable.Add(u"k", kItemInt32, 4, kPrimaryKey);
        mName = mTable.Add(u"name", kItemText, 33, kDuplicateKey);
        mQty = mTable.Add(u"qty", kItemInt32, 4);
        mPrice = mTable.Add(u"price", kItemNumeric, 6);
        mPrice->Definition().integerDigits = 10;
        mPrice->Definition().decimalDigits = 2;
        mRatio = mTable.Add(u"ratio", kItemReal64, 8);
        mStamp = mTable.Add(u"stamp", kItemDateTime, 8);
        mCode = mTable.Add(u"code", kItemText, 9);
        mNote = mTable.Add(u"note", kItemText, 65);
    }
    // The file is closed before the host's items go: the driver's table
    // context refers to them.
    ~CDriverTable() {
        if (!mObject) return;
        mObject->Close(&mHandle);
        mObject->Release();
    }

    bool Open(IHostConnectionDescription* connection) {
        mObject = static_cast<IRecordAccess*>(mRoot->OpenRecordAccess(connection, mTable.Description()));
        return mObject && Check("Create", mObject->Create(&mHandle, 0));
    }

    // Reads along the key from one end to the other; answers the sum of the
    // two integers of every record (-1 on failure) and counts the records.
    // Not inlined, so that a profiler can collect it alone.
    [[gnu::noinline]] long long ReadAlong(const char16_t* key, bool backward, long* records) {
        long long sum = 0;
        *records = 0;
        int32_t kind = backward ? kReadLast : kReadFirst;
        for (;;) {
            int64_t remaining = 0;
            if (!Check("ReadOnKey", mObject->ReadOnKey(&mHandle, key, kind, 1, 0, &remaining, 0))) return -1;
            int32_t outOfRange = 0;
            if (!mObject->GetOutOfRange(&mHandle, key, &outOfRange)) return -1;
            if (outOfRange) return sum;
            kind = backward ? kReadPrevious : kReadNext;
            CRowBuffer* values = nullptr;
            if (!mObject->GetCurrentRecord(&mHandle, &values) || !values) return -1;
            CHostValue k, qty;
            int32_t a = 0, b = 0;
            bool read = values->GetColumnValue(k, mKey, 0) && values->GetColumnValue(qty, mQty, 0);
            if (!mObject->SetCurrentRecord(&mHandle, values) || !read) return -1;
            std::memcpy(&a, k.GetStorageBytes(), sizeof a);
            std::memcpy(&b, qty.GetStorageBytes(), sizeof b);
            sum += a + b;
            ++*records;
        }
    }

    // Adds records with keys first .. first + count - 1.
    [[gnu::noinline]] bool Add(long first, long count) {
        for (long n = first; n < first + count; ++n) {
            CRowBuffer* values = nullptr;
            if (!mObject->GetCurrentRecord(&mHandle, &values) || !values) return false;
            CHostValue k, name, qty, price, ratio, stamp, code, note;
            k.SetInt32(int32_t(n));
            const std::u16string nameText = u"added-" + Digits(n % 1000);
            name.SetWideCText(nameText.c_str());
            qty.SetInt32(int32_t(n * 7 % 1000));
            price.SetDouble(double(n) / 100);
            ratio.SetDouble(double(n) * 1.5);
            const int32_t dateTime[2] = {2024 << 16 | 1 << 8 | 1, int32_t(n % 86400) * 1000};
            stamp.SetType(HOSTTYPE_DATETIME);
            stamp.SetData(dateTime, sizeof dateTime);
            code.SetWideCText(u"xcode");
            note.SetWideCText(u"abababab");
            bool filled = values->SetColumnValue(mKey, k, 0) && values->SetColumnValue(mName, name, 0) &&
                          values->SetColumnValue(mQty, qty, 0) && values->SetColumnValue(mPrice, price, 0) &&
                          values->SetColumnValue(mRatio, ratio, 0) && values->SetColumnValue(mStamp, stamp, 0) &&
                          values->SetColumnValue(mCode, code, 0) && values->SetColumnValue(mNote, note, 0);
            if (!mObject->SetCurrentRecord(&mHandle, values) || !filled) return false;
            if (!Check("AddRecord", mObject->AddRecord(&mHandle, 0, 0))) return false;
        }
        return true;
    }

private:
    static std::u16string Digits(long n) {
        const std::string text = std::to_string(n);
        return std::u16string(text.begin(), text.end());
    }
    bool Check(const char* what, int32_t result) {
        if (!result) std::fprintf(stderr, "%s failed\n", what);
        return result != 0;
    }

    IDriverModule* mRoot;
    standin::CHostTable mTable{u"tk_bench_records"};
    standin::CHostItem *mKey, *mName, *mQty, *mPrice, *mRatio, *mStamp, *mCode, *mNote;
    standin::CHostFileHandle mHandle{1, 1};
    IRecordAccess* mObject = nullptr;
};

bool FillTable(MYSQL* handle, long rows) {
    const long batch = 50000;
    bench::Run(handle, "SET SESSION max_recursive_iterations = 1000000");
    // Ten records of each name, spread over the key's range.
    const long names = std::max(1L, rows / 10);
    for (long start = 1; start <= rows; start += batch) {
        const long end = std::min(rows, start + batch - 1);
        const std::string sql = std::string("INSERT INTO ") + kTable + " (" + kColumns +
                                ") WITH RECURSIVE s(n) AS (SELECT " + std::to_string(start) +
                                " UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(end) +
                                ") SELECT n, CONCAT('name-', n % " + std::to_string(names) +
                                "), n * 7 % 1000, n / 100, n * 1.5, "
                                "'2024-01-01 00:00:00' + INTERVAL n SECOND, LPAD(n % 100000, 8, 'x'), "
                                "REPEAT('ab', 1 + n % 30) FROM s";
        if (!bench::Run(handle, sql)) return false;
    }
    return true;
}

// One streamed SELECT in the order given, the two integers of every row
// summed; -1 on failure.
long long RawRead(MYSQL* handle, const std::string& order, long* records) {
    const std::string sql = std::string("SELECT ") + kColumns + " FROM " + kTable + " ORDER BY " + order;
    if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0) return -1;
    MYSQL_RES* result = gMySqlEntryPoints.mysql_use_result(handle);
    if (!result) return -1;
    long long sum = 0;
    *records = 0;
    while (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) {
        sum += std::atol(row[0]) + std::atol(row[2]);
        ++*records;
    }
    gMySqlEntryPoints.mysql_free_result(result);
    return sum;
}

// The same records as CDriverTable::Add, as INSERTs one by one.
bool RawAdd(MYSQL* handle, long first, long count) {
    char sql[512];
    for (long n = first; n < first + count; ++n) {
        const int length = std::snprintf(
            sql, sizeof sql,
            "INSERT INTO %s (%s) VALUES (%ld, 'added-%ld', %ld, %.2f, %.17g, '2024-01-01 %02ld:%02ld:%02ld', "
            "'xcode', 'abababab')",
            kTable, kColumns, n, n % 1000, n * 7 % 1000, double(n) / 100, double(n) * 1.5, n % 86400 / 3600,
            n % 3600 / 60, n % 60);
        if (gMySqlEntryPoints.mysql_real_query(handle, sql, size_t(length)) != 0) {
            std::fprintf(stderr, "INSERT: %s\n", gMySqlEntryPoints.mysql_error(handle));
            return false;
        }
    }
    return true;
}

// A read loop measured with the growth of the peak memory it caused.
struct stReadPeak {
    long driverKiB = 0, rawKiB = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const bool full = bench::FullSizes();
    const int rounds = int(bench::Argument(argc, argv, 1, 5));
    const long rows = bench::Argument(argc, argv, 2, full ? 1000000L : 100000L);
    const long added = bench::Argument(argc, argv, 3, full ? 100000L : 5000L);

    standin::stServerParameters server;
    standin::CThrowawayServer throwaway;
    MYSQL* raw = bench::StartRawSide(throwaway, server);
    if (!raw) return 1;

    standin::CStandInHost host;
    if (!host.Start()) {
        std::fprintf(stderr, "cannot bring the driver up: %s\n", host.Error().c_str());
        return 1;
    }
    int status = 1;
    {
        standin::CSqlClient client(host);
        standin::CConnectionDescription* description = bench::DescriptionOf(server);
        // Automatic fetch blocks: a first block of the root's rows, then a
        // megabyte of rows once a result has told its row size.
        description->SetRowsPerFetchBlock(-2);
        CDriverTable table(client.IsReady() ? client.Root() : nullptr);
        std::fprintf(stderr, "making %ld rows...\n", rows);
        if (client.IsReady() && table.Open(description) && FillTable(raw, rows)) {
            bench::PrintLoad("before");
            bench::stPair key{"read along the primary key"}, text{"read along the text key"},
                back{"read backward along the primary key"}, add{"records added"};
            struct stRead {
                bench::stPair* pair;
                const char16_t* key;
                bool backward;
                const char* order;
                long driverPeak = 0, rawPeak = 0;
            } reads[] = {{&key, u"k", false, "k"}, {&text, u"name", false, "name, k"}, {&back, u"k", true, "k DESC"}};
            bool ok = true;
            for (int round = 0; round < rounds && ok; ++round) {
                for (stRead& read : reads) {
                    long long driverSum = 0, rawSum = 0;
                    long driverRecords = 0, rawRecords = 0;
                    auto runDriver = [&] {
                        const long before = bench::CurrentMemoryKiB();
                        bench::ResetPeakMemory();
                        const auto start = Clock::now();
                        driverSum = table.ReadAlong(read.key, read.backward, &driverRecords);
                        const double ms = MillisecondsSince(start);
                        read.driverPeak = std::max(read.driverPeak, bench::PeakMemoryKiB() - before);
                        return driverSum < 0 ? -1.0 : ms;
                    };
                    auto runRaw = [&] {
                        const long before = bench::CurrentMemoryKiB();
                        bench::ResetPeakMemory();
                        const auto start = Clock::now();
                        rawSum = RawRead(raw, read.order, &rawRecords);
                        const double ms = MillisecondsSince(start);
                        read.rawPeak = std::max(read.rawPeak, bench::PeakMemoryKiB() - before);
                        return rawSum < 0 ? -1.0 : ms;
                    };
                    ok = read.pair->Round(round, runDriver, runRaw);
                    if (ok && (driverSum != rawSum || driverRecords != rawRecords || driverRecords != rows)) {
                        std::fprintf(stderr, "%s: the driver read %ld records (sum %lld), the raw loop %ld (sum %lld)\n",
                                     read.pair->name, driverRecords, driverSum, rawRecords, rawSum);
                        ok = false;
                    }
                    if (!ok) break;
                }
                if (!ok) break;
                const long first = rows + 1;
                ok = add.Round(
                    round,
                    [&] {
                        const auto start = Clock::now();
                        return table.Add(first, added) ? MillisecondsSince(start) : -1.0;
                    },
                    [&] {
                        const auto start = Clock::now();
                        return RawAdd(raw, first + added, added) ? MillisecondsSince(start) : -1.0;
                    });
                ok = bench::Run(raw, std::string("DELETE FROM ") + kTable + " WHERE k > " + std::to_string(rows)) && ok;
            }
            if (ok) {
                std::printf("rows %ld x 8 columns, %ld records added per loop, %d rounds\n", rows, added, rounds);
                for (const stRead& read : reads) {
                    read.pair->Print();
                    std::printf("  peak memory over the loop's start: driver %ld KiB, raw %ld KiB\n", read.driverPeak,
                                read.rawPeak);
                }
                add.Print();
                bench::PrintLoad("after");
                status = 0;
            }
        } else {
            std::fprintf(stderr, "the table could not be made\n");
        }
        description->Release();
    }
    bench::Run(raw, std::string("DROP TABLE IF EXISTS ") + kTable);
    gMySqlEntryPoints.mysql_close(raw);
    host.Stop();
    return status;
}
