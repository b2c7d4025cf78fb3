// What the two server benches (sqlfetch_bench, record_bench) share: the host
// values bound to the stand-in runtime, the server (the one of TK_TEST_* in
// the environment, else a throwaway one), a raw client-library connection
// and a driver connection through the stand-in host, the rounds in which the
// driver's loop and the raw loop take turns in going first, the series of
// times with their median and spread, and the process's peak memory. Every
// connection goes to this machine only (a unix socket).
//
// Sizes: small enough by default to run in a minute or two; TK_BENCH_FULL=1
// in the environment gives the sizes of the figures in the notes.
#pragma once

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchHost.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "server/mysql/ClientLibrary.h"
#include "standin/ConnectionDescription.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "standin/ThrowawayServer.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// True when the environment asks for the full sizes.
inline bool FullSizes() {
    const char* full = std::getenv("TK_BENCH_FULL");
    return full && *full && *full != '0';
}

// A positive number from argv[index], else the fallback.
inline long Argument(int argc, char** argv, int index, long fallback) {
    return argc > index ? std::max(1L, std::atol(argv[index])) : fallback;
}

// The times of one measured loop over the rounds.
class CSeries {
public:
    void Add(double ms) { mValues.push_back(ms); }
    double Median() const {
        std::vector<double> v = mValues;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        if (n == 0) return 0;
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double Min() const { return mValues.empty() ? 0 : *std::min_element(mValues.begin(), mValues.end()); }
    double Max() const { return mValues.empty() ? 0 : *std::max_element(mValues.begin(), mValues.end()); }
    // "median 123.4 ms (min-max 120.1-130.9)"
    std::string Shown() const {
        char text[96];
        std::snprintf(text, sizeof text, "median %.1f ms (min-max %.1f-%.1f)", Median(), Min(), Max());
        return text;
    }

private:
    std::vector<double> mValues;
};

// The ratios of two series, round by round: their median and spread say
// more than the ratio of the medians when the machine is loaded.
inline std::string RatioShown(const CSeries& driver, const CSeries& raw, const std::vector<double>& perRound) {
    CSeries ratios;
    for (double r : perRound) ratios.Add(r);
    char text[128];
    std::snprintf(text, sizeof text, "%.2f (of medians); per round median %.2f, min-max %.2f-%.2f",
                  raw.Median() > 0 ? driver.Median() / raw.Median() : 0.0, ratios.Median(), ratios.Min(),
                  ratios.Max());
    return text;
}

// A driver loop and a raw loop measured side by side: each round runs both,
// the raw loop first in even rounds and the driver's first in odd ones (the
// loop that runs second finds the server warmer or busier, whichever it is).
struct stPair {
    const char* name;
    CSeries driver, raw;
    std::vector<double> ratios;

    // Each function answers its time in ms, or a negative number on failure.
    bool Round(int round, const std::function<double()>& runDriver, const std::function<double()>& runRaw) {
        double d = 0, r = 0;
        if (round % 2 == 0) {
            r = runRaw();
            d = runDriver();
        } else {
            d = runDriver();
            r = runRaw();
        }
        if (d < 0 || r < 0) {
            std::fprintf(stderr, "%s: a loop failed in round %d\n", name, round + 1);
            return false;
        }
        driver.Add(d);
        raw.Add(r);
        ratios.push_back(r > 0 ? d / r : 0);
        std::printf("  %-28s round %d (%s first): raw %.1f ms, driver %.1f ms\n", name, round + 1,
                    round % 2 == 0 ? "raw" : "driver", r, d);
        std::fflush(stdout);
        return true;
    }
    void Print() const {
        std::printf("%s\n  raw:    %s\n  driver: %s\n  ratio driver/raw: %s\n", name, raw.Shown().c_str(),
                    driver.Shown().c_str(), RatioShown(driver, raw, ratios).c_str());
    }
};

// The load of the machine, printed with the figures.
inline void PrintLoad(const char* when) {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    std::printf("load average %s: %s %s %s\n", when, a.c_str(), b.c_str(), c.c_str());
}

// The process's peak resident memory: ResetPeakMemory starts a new peak
// (Linux clear_refs 5), PeakMemoryKiB reads it (VmHWM) and
// CurrentMemoryKiB the resident memory now (VmRSS).
inline void ResetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}
inline long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}
inline long PeakMemoryKiB() { return StatusKiB("VmHWM"); }
inline long CurrentMemoryKiB() { return StatusKiB("VmRSS"); }

inline bool ServerFromEnvironment(standin::stServerParameters& server) {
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

// The server of the environment, or a throwaway one started with the tests'
// fixture script.
inline bool FindServer(standin::CThrowawayServer& throwaway, standin::stServerParameters& server) {
    if (ServerFromEnvironment(server)) return true;
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/server/mariadb-fixture.sh").string();
    std::fprintf(stderr, "starting a throwaway server...\n");
    if (!throwaway.Start(script)) {
        std::fprintf(stderr, "%s\n", throwaway.Error().c_str());
        return false;
    }
    server = throwaway.Parameters();
    return true;
}

// A connection of the client library itself; null after printing why.
inline MYSQL* RawConnect(const standin::stServerParameters& server) {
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

// Runs a statement on the raw connection and drops its result.
inline bool Run(MYSQL* handle, const std::string& sql) {
    if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0) {
        std::fprintf(stderr, "%s: %s\n", sql.substr(0, 60).c_str(), gMySqlEntryPoints.mysql_error(handle));
        return false;
    }
    if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle)) gMySqlEntryPoints.mysql_free_result(result);
    return true;
}

// A connection description of the server for the driver; the caller
// releases it.
inline standin::CConnectionDescription* DescriptionOf(const standin::stServerParameters& server) {
    auto* description = new standin::CConnectionDescription();
    description->SetUser(standin::CConnectionDescription::FromUtf8(server.user));
    description->SetPassword(standin::CConnectionDescription::FromUtf8(server.password));
    description->SetDatabase(standin::CConnectionDescription::FromUtf8(server.database));
    description->SetDataSource(u"localhost");
    description->SetExtendedInformation(u"Unix Socket=" + standin::CConnectionDescription::FromUtf8(server.socket));
    return description;
}

// Loads the client library for the raw loops; false after printing why.
inline bool LoadRawClient() {
    CErrorContext context;
    if (!LoadClientLibrary(&context, nullptr)) {
        std::fprintf(stderr, "cannot load the client library\n");
        return false;
    }
    return true;
}

// What a server bench does first: the host values bound, the server found
// (or a throwaway one started), the client library loaded and a raw
// connection made; null after printing why.
inline MYSQL* StartRawSide(standin::CThrowawayServer& throwaway, standin::stServerParameters& server) {
    if (!BindHostValues()) {
        std::fprintf(stderr, "cannot bind the host values to the stand-in runtime\n");
        return nullptr;
    }
    if (!FindServer(throwaway, server) || !LoadRawClient()) return nullptr;
    return RawConnect(server);
}

}  // namespace bench
