// The throwaway test server's connection parameters, as the fixture hands them
// to a server test through its environment.
#pragma once
#include <string>

namespace tk::test {

struct ServerEnv {
    std::string socket;
    std::string host;
    unsigned port = 0;
    std::string user;
    std::string password;
    std::string database;

    // Reads TK_TEST_*; returns false when a parameter is missing.
    bool Load();
};

// The parameters, loaded once; a test that needs a server fails when absent.
const ServerEnv& TestServer();

}  // namespace tk::test
