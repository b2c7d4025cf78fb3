// Fetching a large result: the raw client-library loop against the driver's
// SQL functions. A table of 1,000,000 rows of 8 mixed columns (int key,
// varchar, int, decimal, double, datetime, char, varchar) is made on the
// throwaway server (or on the server of TK_TEST_* in the environment); then,
// alternating in one process (each loop going first in every other round),
// (a) mysql_real_query + mysql_store_result + mysql_fetch_row with the cell
// lengths over every cell, and (b) the driver's SqlExec + SqlFetch +
// column-text read of every cell, through the stand-in host and the built
// library. Prints each loop's median wall time and the ratio b/a, and the
// medians of the time after the execute. Measures only: nothing here
// asserts a time.
//
//     sqlfetch_bench [rounds] [rows]
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ErrorContext.h"
#include "host/Exports.h"
#include "host/HostServices.h"
#include "host/HostValue.h"
#include "host/interfaces/HostRecords.h"
#include "server/mysql/ClientLibrary.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostRuntime.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "standin/ThrowawayServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The value classes linked into this program, bound to the stand-in runtime
// (the host's values of the driver's SQL functions).
bool BindHostValues() {
    static standin::CHostRuntime runtime;
    if (!runtime.Load()) return false;
    static stHostBindingRecord record{};
    record.size = sizeof record.size;
    record.hostModule = runtime.Handle();
    bInitLibrary(nullptr);
    if (Execution(kMessageBind, &record, 0, 0) != 1 || !gHostStringAllocator) return false;
    bInitDVConvFromVM(runtime.Handle(), 2, 2);
    bInitDVCalcFromVM(runtime.Handle(), 2, 2);
    return true;
}

bool ServerFromEnvironment(standin::stServerParameters& server) {
    const char* socket = std::getenv("TK_TEST_SOCKET");
    const char* user = std::getenv("TK_TEST_USER");
    if (!socket || !user) return false;
    server.socket = socket;
    server.user = user;
    const char* password = std::getenv("TK_TEST_PASSWORD");
    const char* database = std::getenv("TK_TEST_DATABASE");
    server.password = password ? password : "";
    server.database = database ? database : "";
    return true;
}

MYSQL* RawConnect(const standin::stServerParameters& server) {
    MYSQL* handle = gMySqlEntryPoints.mysql_init(nullptr);
    if (!handle) return nullptr;
    if (!gMySqlEntryPoints.mysql_real_connect(handle, "localhost", server.user.c_str(), server.password.c_str(),
                                              server.database.c_str(), 0, server.socket.c_str(), 0)) {
        std::fprintf(stderr, "connect: %s\n", gMySqlEntryPoints.mysql_error(handle));
        gMySqlEntryPoints.mysql_close(handle);
        return nullptr;
    }
    return handle;
}

bool Run(MYSQL* handle, const std::string& sql) {
    if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0) {
        std::fprintf(stderr, "%s: %s\n", sql.substr(0, 60).c_str(), gMySqlEntryPoints.mysql_error(handle));
        return false;
    }
    if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle)) gMySqlEntryPoints.mysql_free_result(result);
    return true;
}

bool MakeTable(MYSQL* handle, long rows) {
    if (!Run(handle, "DROP TABLE IF EXISTS tk_bench_rows") ||
        !Run(handle,
             "CREATE TABLE tk_bench_rows (k INT PRIMARY KEY, name VARCHAR(32), qty INT, price DECIMAL(12,2), "
             "ratio DOUBLE, stamp DATETIME, code CHAR(8), note VARCHAR(64)) ENGINE=InnoDB"))
        return false;
    // Batches of generated rows; the sequence of a recursive query keeps the
    // text small.
    const long batch = 50000;
    Run(handle, "SET SESSION max_recursive_iterations = 1000000");
    for (long start = 1; start <= rows; start += batch) {
        const long end = std::min(rows, start + batch - 1);
        const std::string sql =
            "INSERT INTO tk_bench_rows WITH RECURSIVE s(n) AS (SELECT " + std::to_string(start) +
            " UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(end) +
            ") SELECT n, CONCAT('name-', n), n * 7 % 1000, n / 100, n * 1.5, "
            "'2024-01-01 00:00:00' + INTERVAL n SECOND, LPAD(n % 100000, 8, 'x'), REPEAT('ab', 1 + n % 30) FROM s";
        if (!Run(handle, sql)) return false;
    }
    return true;
}

const char* const kSelect = "SELECT k, name, qty, price, ratio, stamp, code, note FROM tk_bench_rows";

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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
// `executeMs` as above (SqlExec).
long long DriverLoop(standin::CSqlClient& client, int32_t connection, double& executeMs) {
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long rows = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000000L;

    if (!BindHostValues()) {
        std::fprintf(stderr, "cannot bind the host values to the stand-in runtime\n");
        return 1;
    }
    standin::stServerParameters server;
    standin::CThrowawayServer throwaway;
    if (!ServerFromEnvironment(server)) {
        const std::string script =
            (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/server/mariadb-fixture.sh").string();
        std::fprintf(stderr, "starting a throwaway server...\n");
        if (!throwaway.Start(script)) {
            std::fprintf(stderr, "%s\n", throwaway.Error().c_str());
            return 1;
        }
        server = throwaway.Parameters();
    }

    CErrorContext context;
    if (!LoadClientLibrary(&context, nullptr)) {
        std::fprintf(stderr, "cannot load the client library\n");
        return 1;
    }
    MYSQL* raw = RawConnect(server);
    if (!raw) return 1;
    std::fprintf(stderr, "making %ld rows...\n", rows);
    if (!MakeTable(raw, rows)) return 1;

    standin::CStandInHost host;
    if (!host.Start()) {
        std::fprintf(stderr, "cannot bring the driver up: %s\n", host.Error().c_str());
        return 1;
    }
    double rawMedian = 0, driverMedian = 0;
    {
        standin::CSqlClient client(host);
        auto* description = new standin::CConnectionDescription();
        description->SetUser(standin::CConnectionDescription::FromUtf8(server.user));
        description->SetPassword(standin::CConnectionDescription::FromUtf8(server.password));
        description->SetDatabase(standin::CConnectionDescription::FromUtf8(server.database));
        description->SetDataSource(u"localhost");
        description->SetExtendedInformation(u"Unix Socket=" + standin::CConnectionDescription::FromUtf8(server.socket));
        const int32_t connection = client.IsReady() ? client.Connect(description) : 0;
        if (!connection) {
            std::fprintf(stderr, "the driver did not connect\n");
            description->Release();
            return 1;
        }

        std::vector<double> rawTimes, driverTimes, rawFetchTimes, driverFetchTimes;
        long long rawBytes = 0, driverBytes = 0;
        for (int round = 0; round < rounds; ++round) {
            // The loop that runs second in a round sends its statement a
            // moment after the first one's result was read and freed, and its
            // execute takes longer for it (some 20 ms here, whichever loop it
            // is): the two take turns in going first.
            double rawExecute = 0, driverExecute = 0, rawMs = 0, driverMs = 0;
            auto timeRaw = [&] {
                const auto start = Clock::now();
                rawBytes = RawLoop(raw, rawExecute);
                rawMs = MillisecondsSince(start);
            };
            auto timeDriver = [&] {
                const auto start = Clock::now();
                driverBytes = DriverLoop(client, connection, driverExecute);
                driverMs = MillisecondsSince(start);
            };
            if (round % 2 == 0) {
                timeRaw();
                timeDriver();
            } else {
                timeDriver();
                timeRaw();
            }
            if (rawBytes < 0 || driverBytes < 0) {
                std::fprintf(stderr, "a loop failed\n");
                return 1;
            }
            rawTimes.push_back(rawMs);
            driverTimes.push_back(driverMs);
            rawFetchTimes.push_back(rawTimes.back() - rawExecute);
            driverFetchTimes.push_back(driverTimes.back() - driverExecute);
            std::printf("round %d (%s first): raw %.1f ms (execute %.1f), driver %.1f ms (execute %.1f)\n", round + 1,
                        round % 2 == 0 ? "raw" : "driver", rawTimes.back(), rawExecute, driverTimes.back(),
                        driverExecute);
        }
        rawMedian = Median(rawTimes);
        driverMedian = Median(driverTimes);
        std::printf("rows %ld x 8 columns, %d rounds\n", rows, rounds);
        std::printf("(a) raw client loop:   median %.1f ms\n", rawMedian);
        std::printf("(b) driver SQL loop:   median %.1f ms\n", driverMedian);
        std::printf("ratio b/a: %.2f\n", driverMedian / rawMedian);
        std::printf("after the execute (rows and cells only): raw median %.1f ms, driver median %.1f ms\n",
                    Median(rawFetchTimes), Median(driverFetchTimes));
        client.Disconnect(connection);
        description->Release();
    }
    Run(raw, "DROP TABLE tk_bench_rows");
    gMySqlEntryPoints.mysql_close(raw);
    host.Stop();
    return 0;
}
