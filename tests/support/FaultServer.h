// Servers for the fault tests, on this machine only: a throwaway MariaDB
// server of the test's own (the fixture script's, tests/server/
// mariadb-fixture.sh, with its unix socket and loopback port) that the test
// freezes (SIGSTOP), thaws, kills and starts again; and a silent listener on
// 127.0.0.1 that accepts connections and never says a word, standing in for
// an unreachable server.
//
// A frozen server never outlives the test: the destructor thaws and stops
// it, and a watchdog process does the same when the test process dies
// without running destructors (a crash, a sanitizer abort, a timeout kill).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "standin/ThrowawayServer.h"
#include "tests/support/ServerConnection.h"

namespace tk::test {

// Runs an action after a delay unless cancelled first (Cancel, or the
// destructor). Bounds how long a fault lasts, so that a test of code that
// would wait forever fails in time instead of hanging.
class CDeadline {
public:
    CDeadline() = default;
    ~CDeadline() { Cancel(); }
    CDeadline(const CDeadline&) = delete;
    CDeadline& operator=(const CDeadline&) = delete;

    void Start(std::chrono::milliseconds delay, std::function<void()> action);
    void Cancel();

private:
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mCancelled = false;
};

class CFaultServer {
public:
    CFaultServer() = default;
    ~CFaultServer();
    CFaultServer(const CFaultServer&) = delete;
    CFaultServer& operator=(const CFaultServer&) = delete;

    // Starts the server; false with Error() set when it cannot.
    bool Start();
    const std::string& Error() const { return mServer.Error(); }
    const standin::stServerParameters& Parameters() const { return mServer.Parameters(); }

    // A description of this server with the test user, by socket or by
    // loopback port, `extra` appended to the extended information.
    ServerDescriptionPtr Description(ServerTransport transport, const std::u16string& extra = u"") const;

    // SIGSTOP of the server process, and SIGCONT at the latest after
    // `thawAfter` (a test of code that would wait forever then fails).
    // Answers true once every thread of the server has stopped; false when
    // the server could not be stopped.
    bool Freeze(std::chrono::seconds thawAfter = std::chrono::seconds(20));
    // SIGCONT of a frozen server.
    void Thaw();
    // SIGKILL, and waits until the process is gone.
    void Kill();
    // Starts the killed server again on its data, socket and port.
    bool Restart();

private:
    pid_t ServerPid() const;
    void StartWatchdog();

    standin::CThrowawayServer mServer;
    std::mutex mFreezeMutex;
    bool mFrozen = false;
    CDeadline mThawDeadline;
    pid_t mWatchdog = -1;
    int mWatchdogPipe = -1;
};

// A listening TCP socket on 127.0.0.1 that never accepts: connects complete
// in the kernel and then wait for a greeting that never comes.
class CSilentListener {
public:
    // After `giveUpAfter` the socket is closed, which refuses the waiting
    // connects (a test of code that would wait forever then fails).
    explicit CSilentListener(std::chrono::seconds giveUpAfter = std::chrono::seconds(20));
    ~CSilentListener();
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;

    bool IsListening() const { return mSocket >= 0; }
    unsigned Port() const { return mPort; }

private:
    void CloseSocket();

    std::mutex mMutex;
    int mSocket = -1;
    unsigned mPort = 0;
    CDeadline mGiveUp;
};

}  // namespace tk::test
