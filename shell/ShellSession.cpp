// A shell session (shell/ShellSession.h).
#include "shell/ShellSession.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "shell/ResultTable.h"
#include "standin/SqlParameterList.h"

namespace shell {

namespace {

std::u16string FromUtf8(const std::string& text) { return standin::CConnectionDescription::FromUtf8(text); }

// The statement without blanks around it and without a final ';'.
std::string Trimmed(const std::string& statement) {
    size_t begin = 0, end = statement.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(statement[begin]))) ++begin;
    // Blanks and semicolons go in any mix, so "commit ; ;" becomes "commit" and still matches in
    // Run. The casts keep bytes above 127 from reaching isspace as negative numbers.
    while (end > begin && (std::isspace(static_cast<unsigned char>(statement[end - 1])) || statement[end - 1] == ';'))
        --end;
    return statement.substr(begin, end - begin);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

bool CShellSession::Open(const standin::stServerParameters& server, const char* driverPath,
                         const char* runtimePath) {
    // A second Open would otherwise lose the earlier connection and description without releasing
    // them.
    Close();
    int step = 0;
    if (mVerbose) {
        // The observer holds a reference to the local step counter, so it has to be removed before
        // this function returns, on the failure path too.
        mHost.SetObserver([this, &step](const std::string& text, bool ok) {
            std::fprintf(mOut, "  %2d. %-58s %s\n", ++step, text.c_str(), ok ? "ok" : "FAILED");
        });
    }
    const bool started = mHost.Start(driverPath, runtimePath);
    mHost.SetObserver(nullptr);
    if (!started) {
        std::fprintf(mErr, "cannot bring the driver up: %s\n", mHost.Error().c_str());
        return false;
    }
    mClient = std::make_unique<standin::CSqlClient>(mHost);
    if (!mClient->IsReady()) {
        std::fprintf(mErr, "the driver handed out no root or SQL-function object\n");
        Close();
        return false;
    }
    // Held by raw pointer and given up through Release in Close, not deleted.
    mDescription = new standin::CConnectionDescription();
    mDescription->SetName(u"tkshell");
    mDescription->SetUser(FromUtf8(server.user));
    mDescription->SetPassword(FromUtf8(server.password));
    if (!server.database.empty()) mDescription->SetDatabase(FromUtf8(server.database));
    // A socket wins over host and port: when it is set, the other two are not looked at.
    if (!server.socket.empty()) {
        mDescription->SetDataSource(u"localhost");
        mDescription->SetExtendedInformation(u"Unix Socket=" + FromUtf8(server.socket));
    } else {
        mDescription->SetDataSource(FromUtf8(server.host.empty() ? "127.0.0.1" : server.host));
        // Port 0 stands for "not given" and leaves the entry out.
        if (server.port) mDescription->SetExtendedInformation(u"Server Port=" + FromUtf8(std::to_string(server.port)));
    }
    mConnection = mClient->Connect(mDescription);
    if (mConnection == 0) {
        // The error text comes from the client, so it has to be printed before Close destroys the
        // client.
        PrintError("cannot connect");
        Close();
        return false;
    }
    return true;
}

// Takes things down in reverse order of Open: the connection needs the client and the client needs
// the host, so the host stops last. Each member is reset after use, because Close also runs at the
// start of Open, on its later failures and from the destructor.
void CShellSession::Close() {
    if (mClient && mConnection) mClient->Disconnect(mConnection);
    mConnection = 0;
    mClient.reset();
    if (mDescription) mDescription->Release();
    mDescription = nullptr;
    if (mVerbose && mHost.IsStarted()) {
        int step = 0;
        mHost.SetObserver([this, &step](const std::string& text, bool ok) {
            std::fprintf(mOut, "  %2d. %-58s %s\n", ++step, text.c_str(), ok ? "ok" : "FAILED");
        });
        mHost.Stop();
        mHost.SetObserver(nullptr);
    }
    mHost.Stop();
}

void CShellSession::PrintError(const char* what) {
    // Prefers the driver's message and falls back to its error text; without a client, or with
    // both empty, only the caller's words are printed.
    std::u16string message = mClient ? mClient->ErrorMessage() : std::u16string();
    if (message.empty() && mClient) message = mClient->ErrorText();
    std::fprintf(mErr, "ERROR: %s%s%s\n", what, message.empty() ? "" : ": ", ToUtf8(message).c_str());
}

// Whatever is not a begin or a commit is run as a rollback, so the caller must pass only the
// lower-case commands that Run has matched.
bool CShellSession::RunTransactionCommand(const std::string& command) {
    bool ok = false;
    if (command == "begin" || command == "start transaction")
        ok = mClient->Begin(mConnection);
    else if (command == "commit")
        ok = mClient->Commit(mConnection);
    else
        ok = mClient->Rollback(mConnection);
    if (ok)
        std::fprintf(mOut, "OK\n");
    else
        PrintError(command.c_str());
    return ok;
}

void CShellSession::PrintResult(int32_t query) {
    const int32_t columns = mClient->ColumnCount(query);
    std::vector<std::string> names;
    // The client numbers columns from 1. The query stays open here; Run closes it after printing.
    for (int32_t column = 1; column <= columns; ++column) {
        std::u16string name;
        mClient->ColumnName(query, column, name);
        names.push_back(ToUtf8(name));
    }
    CResultTable table(std::move(names));
    while (mClient->Fetch(query)) {
        std::vector<std::optional<std::string>> cells;
        for (int32_t column = 1; column <= columns; ++column) {
            std::u16string text;
            bool isNull = false;
            if (!mClient->ColumnText(query, column, text, &isNull) || isNull)
                cells.emplace_back(std::nullopt);
            else
                cells.emplace_back(ToUtf8(text));
        }
        table.AddRow(std::move(cells));
    }
    // A fetch that failed (rather than reached the end) left an error.
    if (mClient->ErrorId() != 0) PrintError("fetch");
    table.Print(mOut);
}

bool CShellSession::Run(const std::string& statement, const std::vector<CHostValue>& parameters) {
    const std::string text = Trimmed(statement);
    if (text.empty()) return true;
    // The lower-case copy serves only to recognise commands; the server gets the text as written.
    // The whole text must match, so "begin work" goes out as an ordinary statement.
    const std::string command = Lower(text);
    if (command == "begin" || command == "start transaction" || command == "commit" || command == "rollback")
        return RunTransactionCommand(command);

    const std::u16string sql = FromUtf8(text);
    standin::CSqlParameterList list;
    if (!parameters.empty()) {
        const std::vector<int32_t> markers = standin::CSqlParameterList::FindMarkers(sql);
        // Checked only when parameters are given: two markers with one parameter are refused here,
        // before the driver is called. Without parameters the statement goes out with no list at
        // all.
        if (markers.size() != parameters.size()) {
            std::fprintf(mErr, "ERROR: the statement has %zu markers for %zu parameters\n", markers.size(),
                         parameters.size());
            return false;
        }
        for (size_t i = 0; i < markers.size(); ++i) list.Add(markers[i], 1, parameters[i]);
    }
    int32_t query = 0;
    if (!mClient->Exec(mConnection, sql, &query, parameters.empty() ? nullptr : list.Get())) {
        PrintError("statement failed");
        return false;
    }
    // A statement that succeeded without a result set leaves the query at 0, so there is nothing
    // to print or close.
    if (query == 0) {
        std::fprintf(mOut, "OK\n");
        return true;
    }
    PrintResult(query);
    mClient->Close(query);
    return true;
}

}  // namespace shell
