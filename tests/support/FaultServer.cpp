// The fault tests' servers (see FaultServer.h). The fixture script's path
// comes from the build (TK_SERVER_FIXTURE).
#include "tests/support/FaultServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>


#ifndef TK_SERVER_FIXTURE
#error "TK_SERVER_FIXTURE names the throwaway server's fixture script"
#endif

namespace tk::test {

namespace {

// The pid in a pid file; -1 when there is none.
pid_t ReadPid(const std::string& path) {
    std::ifstream in(path);
    long pid = -1;
    if (!(in >> pid) || pid <= 0) return -1;
    return pid_t(pid);
}

// Whether every thread of the process has taken its stop: kill() returns
// before a busy thread does, and one still running could answer a query.
bool AllThreadsStopped(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // The state follows the command name, which is in parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) return false;
        if (stat[close + 2] != 'T' && stat[close + 2] != 't') return false;
        any = true;
    }
    return any && !error;
}

}  // namespace

void CDeadline::Start(std::chrono::milliseconds delay, std::function<void()> action) {
    Cancel();
    mCancelled = false;
    mThread = std::thread([this, delay, action = std::move(action)] {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mWake.wait_for(lock, delay, [this] { return mCancelled; })) return;
        lock.unlock();
        action();
    });
}

void CDeadline::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCancelled = true;
    }
    mWake.notify_all();
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

CFaultServer::~CFaultServer() {
    mThawDeadline.Cancel();
    Thaw();
    mServer.Stop();
    if (mWatchdogPipe >= 0) close(mWatchdogPipe);
    if (mWatchdog > 0) {
        while (waitpid(mWatchdog, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool CFaultServer::Start() {
    if (!mServer.Start(TK_SERVER_FIXTURE)) return false;
    StartWatchdog();
    return true;
}

void CFaultServer::StartWatchdog() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string pidFile = mServer.Parameters().directory + "/mariadbd.pid";
    const std::string script = mServer.Script();
    const std::string state = mServer.State();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (child == 0) {
        // The watchdog: it holds none of the test's output, waits for the
        // test process to close the pipe (at its end, whatever the end), and
        // then makes sure the server runs no more.
        close(fds[1]);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        char byte;
        while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        const pid_t server = ReadPid(pidFile);
        if (server > 0) {
            kill(server, SIGCONT);
            kill(server, SIGKILL);
        }
        // The fixture stops the server and removes its data, then the state
        // folder goes; the paths are arguments, never part of the command.
        execlp("bash", "bash", "-c", "bash \"$0\" stop \"$1\"; rm -rf \"$1\"", script.c_str(), state.c_str(),
               static_cast<char*>(nullptr));
        _exit(0);
    }
    close(fds[0]);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    mWatchdog = child;
    mWatchdogPipe = fds[1];
}

ServerDescriptionPtr CFaultServer::Description(ServerTransport transport, const std::u16string& extra) const {
    const standin::stServerParameters& p = mServer.Parameters();
    ServerEnv env;
    env.socket = p.socket;
    env.host = p.host;
    env.port = p.port;
    env.user = p.user;
    env.password = p.password;
    env.database = p.database;
    return ServerDescriptionOf(env, transport, extra);
}

pid_t CFaultServer::ServerPid() const { return ReadPid(mServer.Parameters().directory + "/mariadbd.pid"); }

bool CFaultServer::Freeze(std::chrono::seconds thawAfter) {
    mThawDeadline.Cancel();
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(mFreezeMutex);
        pid = ServerPid();
        if (pid <= 0 || kill(pid, SIGSTOP) != 0) return false;
        mFrozen = true;
    }
    mThawDeadline.Start(thawAfter, [this] { Thaw(); });
    for (int i = 0; i < 500; ++i) {
        if (AllThreadsStopped(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void CFaultServer::Thaw() {
    std::lock_guard<std::mutex> lock(mFreezeMutex);
    if (!mFrozen) return;
    mFrozen = false;
    const pid_t pid = ServerPid();
    if (pid > 0) kill(pid, SIGCONT);
}

void CFaultServer::Kill() {
    const pid_t pid = ServerPid();
    if (pid <= 0) return;
    mThawDeadline.Cancel();
    kill(pid, SIGCONT);
    kill(pid, SIGKILL);
    {
        std::lock_guard<std::mutex> lock(mFreezeMutex);
        mFrozen = false;
    }
    // Gone once it is no process any more (it is not our child: its parent,
    // the fixture's shell, is long gone, so someone else reaps it).
    for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

bool CFaultServer::Restart() { return mServer.Restart(); }

CSilentListener::CSilentListener(std::chrono::seconds giveUpAfter) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(s);
        return;
    }
    mSocket = s;
    mPort = ntohs(address.sin_port);
    mGiveUp.Start(giveUpAfter, [this] { CloseSocket(); });
}

CSilentListener::~CSilentListener() {
    mGiveUp.Cancel();
    CloseSocket();
}

void CSilentListener::CloseSocket() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSocket >= 0) close(mSocket);
    mSocket = -1;
}

}  // namespace tk::test
