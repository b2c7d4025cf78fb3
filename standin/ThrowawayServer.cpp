// Starting and stopping the throwaway server (standin/ThrowawayServer.h). The
// script runs without a shell of our own between (fork and exec), so no
// path reaches a command line as text.
#include "standin/ThrowawayServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace standin {

namespace {

// Runs "bash script command state", its output to our standard error.
bool RunFixture(const std::string& script, const char* command, const std::string& state) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The script's standard output joins standard error, so nothing it prints mixes with what
        // this process writes to its own standard output.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execlp("bash", "bash", script.c_str(), command, state.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit skips the exit handlers and the flushing of stdio
        // buffers that fork copied from the parent; 127 then counts as a failure below.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A script that a signal ended counts as failed, whatever else its status holds.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool CThrowawayServer::Start(const std::string& fixtureScript) {
    Stop();
    mScript = fixtureScript;
    // mkdtemp replaces the X's in place, so it needs a writable string; afterwards pattern is the
    // real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tkserver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        mError = "cannot make a state directory";
        return false;
    }
    mState = pattern;
    // Set before the script runs, because Stop() returns at once without it and a failed start
    // would leave the state folder behind.
    mStarted = true;
    if (!RunFixture(mScript, "start", mState)) {
        mError = "the throwaway server did not start (" + mScript + ")";
        Stop();
        return false;
    }
    std::ifstream env(mState + "/server.env");
    std::string line;
    while (std::getline(env, line)) {
        // Only the first "=" splits the line, so a value may hold more of them:
        // "TK_TEST_PASSWORD=a=b" gives "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "TK_TEST_SOCKET") mParameters.socket = value;
        else if (key == "TK_TEST_HOST") mParameters.host = value;
        else if (key == "TK_TEST_PORT") mParameters.port = unsigned(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "TK_TEST_USER") mParameters.user = value;
        else if (key == "TK_TEST_PASSWORD") mParameters.password = value;
        else if (key == "TK_TEST_DATABASE") mParameters.database = value;
        else if (key == "TK_TEST_SERVER_DIR") mParameters.directory = value;
    }
    if (mParameters.socket.empty() || mParameters.user.empty()) {
        mError = "the throwaway server wrote no connection parameters";
        Stop();
        return false;
    }
    return true;
}

bool CThrowawayServer::Restart() {
    if (!mStarted) return false;
    // The same state folder is passed again. On failure mStarted stays true, so Stop() still
    // cleans up.
    if (RunFixture(mScript, "restart", mState)) return true;
    mError = "the throwaway server did not start again";
    return false;
}

void CThrowawayServer::Stop() {
    if (!mStarted) return;
    mStarted = false;
    RunFixture(mScript, "stop", mState);
    std::error_code ignored;
    // The error_code form reports failure without throwing, which matters because the destructor
    // calls Stop().
    std::filesystem::remove_all(mState, ignored);
}

}  // namespace standin
