// The project's throwaway local MariaDB server for the shell (when it is
// given no server options) and the benchmarks: started with the tests'
// fixture script (tests/server/mariadb-fixture.sh) in a fresh state
// directory, and stopped, its data removed, when the object goes.
#pragma once

#include <string>

namespace standin {

struct stServerParameters {
    std::string socket;
    std::string host;
    unsigned port = 0;
    std::string user;
    std::string password;
    std::string database;
    // The server's folder: its data, socket and pid file (mariadbd.pid).
    std::string directory;
};

class CThrowawayServer {
public:
    CThrowawayServer() = default;
    ~CThrowawayServer() { Stop(); }
    CThrowawayServer(const CThrowawayServer&) = delete;
    CThrowawayServer& operator=(const CThrowawayServer&) = delete;

    // Starts the server; false with Error() set when it cannot.
    bool Start(const std::string& fixtureScript);
    // Starts the same server again (its data, socket and port) after it was
    // stopped or killed; false with Error() set when it does not answer.
    bool Restart();
    void Stop();
    // The fixture's state folder and script (empty before Start).
    const std::string& State() const { return mState; }
    const std::string& Script() const { return mScript; }
    const stServerParameters& Parameters() const { return mParameters; }
    const std::string& Error() const { return mError; }

private:
    std::string mScript;
    std::string mState;
    stServerParameters mParameters;
    std::string mError;
    bool mStarted = false;
};

}  // namespace standin
