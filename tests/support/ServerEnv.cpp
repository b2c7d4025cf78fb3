/*
 * Reads the test server's parameters from environment variables once per process and shares them
 * with callers.
 */
#include "tests/support/ServerEnv.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tk::test {

static bool ReadVar(const char* name, std::string& out) {
    const char* v = std::getenv(name);
    if (v == nullptr) return false;
    out = v;
    return true;
}

bool ServerEnv::Load() {
    std::string portText;
    // Reading stops at the first unset variable: earlier fields stay filled and port stays 0.
    bool ok = ReadVar("TK_TEST_SOCKET", socket) && ReadVar("TK_TEST_HOST", host) &&
              ReadVar("TK_TEST_PORT", portText) && ReadVar("TK_TEST_USER", user) &&
              ReadVar("TK_TEST_PASSWORD", password) && ReadVar("TK_TEST_DATABASE", database);
    if (ok) port = static_cast<unsigned>(std::strtoul(portText.c_str(), nullptr, 10));
    return ok;
}

const ServerEnv& TestServer() {
    static ServerEnv env;
    static bool loaded = env.Load();
    // Loading happens once, but each call after a failed load fails its test again.
    if (!loaded) ADD_FAILURE() << "no test server parameters in the environment";
    return env;
}

}  // namespace tk::test
