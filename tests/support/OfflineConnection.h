// A generic connection that never reaches a server, for code that only
// needs a connection's own state: its type names and their parser, its
// literals, its code pages. Opening and statements fail; whether it reads
// as open is the test's choice.
#pragma once

#include <cstdint>

#include "server/SqlConnection.h"

namespace tk::test {

class COfflineConnection final : public CSqlConnection {
public:
    using CSqlConnection::CSqlConnection;
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return m_open; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
    void SetOpen(bool open) { m_open = open ? 1 : 0; }

private:
    int32_t m_open = 0;
};

}  // namespace tk::test
