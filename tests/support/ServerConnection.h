// Connection scaffolding for the server tests: a stand-in host connection
// description of the throwaway server (by unix socket or loopback port, with
// extra options), the first cell of a query sent raw on a connection's handle,
// and an admin session of its own for preparing tables and looking at the
// server beside the connection under test. Parameters come from ServerEnv.h.
#pragma once
#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/interfaces/DriverRoot.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/ServerEnv.h"

namespace tk::test {

// A connection description the test holds: one host reference, given back
// when the holder goes.
using ServerDescriptionPtr = CHostRef<standin::CConnectionDescription>;

enum class ServerTransport { Socket, Port };

// The test server with the test user, password and database, reached by
// socket or by port; `extra` is appended to the extended information. The
// description has no name.
ServerDescriptionPtr TestServerDescription(ServerTransport transport = ServerTransport::Socket,
                                           const std::u16string& extra = u"");
// The same for the server of these parameters.
ServerDescriptionPtr ServerDescriptionOf(const ServerEnv& server, ServerTransport transport,
                                         const std::u16string& extra = u"");
// The test server by socket, under a connection name.
ServerDescriptionPtr NamedServerDescription(const std::u16string& name);
// The test server by socket with `options` after the socket and a
// separator, the separator written even when there are no options.
ServerDescriptionPtr SocketServerDescriptionWithOptions(const std::u16string& options);

// The first cell of the first row of a query sent as bytes on the
// connection's handle; "<no handle>", "<error TEXT>", "<no result>",
// "<no row>" or "<null>" for what is not a value.
std::string RawQueryValue(CMySqlConnection& connection, const std::string& sql);

// An independent session, opened on construction (a failed open fails the
// test), for preparing tables and counting sessions.
class CServerAdminSession {
public:
    explicit CServerAdminSession(ServerDescriptionPtr description);
    CServerAdminSession() : CServerAdminSession(NamedServerDescription(u"admin")) {}

    std::string Value(const std::string& sql) { return RawQueryValue(mConnection, sql); }
    // Runs a statement, failing the test when the server refuses it.
    bool Run(const std::string& sql);
    bool TableExists(const std::string& table);
    // Sessions of the test user on the server, this one included, once two
    // reads a moment apart agree: a client's close returns before the server
    // has taken the session off its list.
    int Sessions();
    // Waits up to five seconds for the count to become `expected`; answers
    // the last count read.
    int WaitForSessions(int expected);

private:
    int CountSessions();

    ServerDescriptionPtr mDescription;
    CMySqlConnection mConnection;
    CErrorContext mContext;
};

// A root object the test holds: one host reference, given back when the
// holder goes.
using RootObjectRef = CHostRef<IDriverModule>;

// UTF-8 to the stand-in host's UTF-16, and UTF-16 shown as ASCII ('?' for
// anything else) for failure messages.
inline std::u16string Utf16Of(const std::string& utf8) { return standin::CConnectionDescription::FromUtf8(utf8); }
inline std::string AsciiOf(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

}  // namespace tk::test
