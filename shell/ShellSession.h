// One shell session: the stand-in host brought up with the built driver, the
// root and its SQL-function object, and one SQL connection to the chosen
// server. Statements run through SqlExec with their '?' markers bound to the
// given parameters; result sets are printed as tables with their row count,
// and failures as the driver's error text. "begin", "commit" and "rollback"
// run the driver's own transaction functions.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/HostValue.h"
#include "standin/ThrowawayServer.h"
#include "standin/ConnectionDescription.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"

namespace shell {

class CShellSession {
public:
    CShellSession(std::FILE* out, std::FILE* err) : mOut(out), mErr(err) {}
    ~CShellSession() { Close(); }
    CShellSession(const CShellSession&) = delete;
    CShellSession& operator=(const CShellSession&) = delete;

    // Brings the driver up and connects; false with the reason printed.
    bool Open(const standin::stServerParameters& server, const char* driverPath, const char* runtimePath);
    void Close();

    // Runs one statement (or transaction command); true on success.
    bool Run(const std::string& statement, const std::vector<CHostValue>& parameters = {});
    // The root and the connection description the session connected with
    // (null before Open).
    IDriverModule* Root() const { return mClient ? mClient->Root() : nullptr; }
    IHostConnectionDescription* Description() const { return mDescription; }
    // Prints every step of the host's bring-up (for the demo).
    void SetVerbose(bool verbose) { mVerbose = verbose; }

private:
    bool RunTransactionCommand(const std::string& command);
    void PrintError(const char* what);
    void PrintResult(int32_t query);

    std::FILE* mOut;
    std::FILE* mErr;
    bool mVerbose = false;
    standin::CStandInHost mHost;
    std::unique_ptr<standin::CSqlClient> mClient;
    standin::CConnectionDescription* mDescription = nullptr;
    int32_t mConnection = 0;
};

}  // namespace shell
