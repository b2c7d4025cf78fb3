// Fetching a large result: the raw client-library loop against the driver's
// SQL functions. A table of rows of 8 mixed columns (int key, varchar, int,
// decimal, double, datetime, char, varchar) is made on the throwaway server
// (or on the server of TK_TEST_* in the environment); then, alternating in
// one process (each loop going first in every other round), (a)
// mysql_real_query + mysql_store_result + mysql_fetch_row with the cell
// lengths over every cell, and (b) the driver's SqlExec + SqlFetch +
// column-text read of every cell, through the stand-in host and the built
// library. Prints each loop's median wall time with its spread and the
// ratio b/a, and the same for the time after the execute. Measures only:
// nothing here asserts a time.
//
//     sqlfetch_bench [rounds] [rows]      (TK_BENCH_FULL=1: 1,000,000 rows)
#include "bench/ServerBench.h"

namespace {

using bench::Clock;
using bench::MillisecondsSince;

bool MakeTable(MYSQL* handle, long rows) {
    if (!bench::Run(handle, "DROP TABLE IF EXISTS tk_bench_rows") ||
        !bench::Run(handle,
                    "CREATE TABLE tk_bench_rows (k INT PRIMARY KEY, name VARCHAR(32), qty INT, price DECIMAL(12,2), "
                    "ratio DOUBLE, stamp DATETIME, code CHAR(8), note VARCHAR(64)) ENGINE=InnoDB"))
        return false;
    // Batches of generated rows; the sequence of a recursive query keeps the
    // text small.
    const long batch = 50000;
    bench::Run(handle, "SET SESSION max_recursive_iterations = 1000000");
    for (long start = 1; start <= rows; start += batch) {
        const long end = std::min(rows, start + batch - 1);
        const std::string sql =
            "INSERT INTO tk_bench_rows WITH RECURSIVE s(n) AS (SELECT " + std::to_string(start) +
            " UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(end) +
            ") SELECT n, CONCAT('name-', n), n * 7 % 1000, n / 100, n * 1.5, "
            "'2024-01-01 00:00:00' + INTERVAL n SECOND, LPAD(n % 100000, 8, 'x'), REPEAT('ab', 1 + n % 30) FROM s";
        if (!bench::Run(handle, sql)) return false;
    }
    return true;
}

const char* const kSelect = "SELECT k, name, qty, price, ratio, stamp, code, note FROM tk_bench_rows";

// (a) The client library's own loop; answers the bytes seen (so nothing is
// optimised away), -1 on failure. `executeMs` receives the time of the query
// and the stored result, before the first row is read.
long long RawLoop(MYSQL* handle, double& executeMs) {
    const auto start = Clock::now();
    if (gMySqlEntryPoints.mysql_real_query(handle, kSelect, std::char_traits<char>::length(kSelect)) != 0) return -1;
    MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
    if (!result) return -1;
    executeMs = MillisecondsSince(start);
    const unsigned columns = gMySqlEntryPoints.mysql_num_fields(result);
    long long bytes = 0;
    while (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) {
        unsigned long* lengths = gMySqlEntryPoints.mysql_fetch_lengths(result);
        for (unsigned i = 0; i < columns; ++i)
            if (row[i]) bytes += static_cast<long long>(lengths[i]) + static_cast<unsigned char>(row[i][0]);
    }
    gMySqlEntryPoints.mysql_free_result(result);
    return bytes;
}

// (b) The driver's SQL functions, called by position through the stand-in;
// `executeMs` as above (SqlExec). Not inlined, so that a profiler can
// collect it alone.
[[gnu::noinline]] long long DriverLoop(standin::CSqlClient& client, int32_t connection, double& executeMs) {
    ISqlFunctionInterface* functions = client.Functions();
    static const std::u16string select(kSelect, kSelect + std::char_traits<char>::length(kSelect));
    int32_t query = 0;
    const auto start = Clock::now();
    if (!functions->SqlExec(&query, connection, select.c_str(), nullptr, 0) || query == 0) return -1;
    executeMs = MillisecondsSince(start);
    int32_t columns = 0;
    functions->GetColumnCount(&columns, nullptr, query);
    long long bytes = 0;
    CHostValue cell;
    while (functions->SqlFetch(nullptr, query, 0)) {
        for (int32_t column = 1; column <= columns; ++column) {
            if (!functions->GetColumnText(&cell, nullptr, query, column, 0)) return -1;
            if (cell.IsNull()) continue;
            const char16_t* text = nullptr;
            int64_t length = 0;
            cell.GetWideText(&text);
            cell.GetTextLength(&length);
            if (text && length > 0) bytes += length + text[0];
        }
    }
    functions->SqlClose(nullptr, query);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = int(bench::Argument(argc, argv, 1, 7));
    const long rows = bench::Argument(argc, argv, 2, bench::FullSizes() ? 1000000L : 200000L);

    standin::stServerParameters server;
    standin::CThrowawayServer throwaway;
    MYSQL* raw = bench::StartRawSide(throwaway, server);
    if (!raw) return 1;
    std::fprintf(stderr, "making %ld rows...\n", rows);
    if (!MakeTable(raw, rows)) return 1;

    standin::CStandInHost host;
    if (!host.Start()) {
        std::fprintf(stderr, "cannot bring the driver up: %s\n", host.Error().c_str());
        return 1;
    }
    int status = 0;
    {
        standin::CSqlClient client(host);
        standin::CConnectionDescription* description = bench::DescriptionOf(server);
        const int32_t connection = client.IsReady() ? client.Connect(description) : 0;
        if (!connection) {
            std::fprintf(stderr, "the driver did not connect\n");
            description->Release();
            return 1;
        }
        bench::PrintLoad("before");
        bench::stPair whole{"whole loop (execute, rows and cells)"};
        bench::stPair fetch{"after the execute (rows and cells only)"};
        for (int round = 0; round < rounds && status == 0; ++round) {
            // The loop that runs second in a round sends its statement a
            // moment after the first one's result was read and freed, and its
            // execute takes longer for it (some 20 ms here, whichever loop it
            // is): the two take turns in going first.
            double rawExecute = 0, driverExecute = 0, rawMs = 0, driverMs = 0;
            auto timeRaw = [&] {
                const auto start = Clock::now();
                const long long bytes = RawLoop(raw, rawExecute);
                rawMs = MillisecondsSince(start);
                return bytes < 0 ? -1.0 : rawMs;
            };
            auto timeDriver = [&] {
                const auto start = Clock::now();
                const long long bytes = DriverLoop(client, connection, driverExecute);
                driverMs = MillisecondsSince(start);
                return bytes < 0 ? -1.0 : driverMs;
            };
            if (!whole.Round(round, timeDriver, timeRaw)) {
                status = 1;
                break;
            }
            // The fetch series takes the same round's figures.
            fetch.driver.Add(driverMs - driverExecute);
            fetch.raw.Add(rawMs - rawExecute);
            fetch.ratios.push_back((driverMs - driverExecute) / (rawMs - rawExecute));
        }
        if (status == 0) {
            std::printf("rows %ld x 8 columns, %d rounds\n", rows, rounds);
            whole.Print();
            fetch.Print();
            bench::PrintLoad("after");
        }
        client.Disconnect(connection);
        description->Release();
    }
    bench::Run(raw, "DROP TABLE tk_bench_rows");
    gMySqlEntryPoints.mysql_close(raw);
    host.Stop();
    return status;
}
