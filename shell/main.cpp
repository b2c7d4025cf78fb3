// tkshell, the project's command-line program on the stand-in host: it loads
// the driver as the host framework does, binds it, connects through
// the SQL-function object and runs SQL statements given as arguments or read
// line by line from standard input, printing result sets as tables and
// failures as the driver's error text. Server options choose a server; the
// password comes from the TKSHELL_PASSWORD environment variable or a prompt,
// never from the command line. Without server options it starts the
// project's throwaway local server and uses it. --demo runs a short script:
// a table, rows inserted with parameters, a query, a transaction committed
// and one rolled back, then the record functions on a table opened as a host
// data file (shell/RecordDemo.h). The driver and the stand-in runtime are
// taken from beside the program (the build folder) or, in an install tree,
// from the library folder next to the program's folder.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/HostValue.h"
#include "platform/Module.h"
#include "shell/HostValueBinding.h"
#include "shell/RecordDemo.h"
#include "shell/ResultTable.h"
#include "shell/ShellSession.h"
#include "standin/ThrowawayServer.h"
#include "standin/ConnectionDescription.h"

namespace {

// A signal handler may portably write only an object of this type; the statement loops in main
// poll it.
volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

void PrintUsage(std::FILE* out) {
    std::fputs(
        "usage: tkshell [server options] [--param TEXT | --null-param]... [STATEMENT]...\n"
        "       tkshell --demo\n"
        "\n"
        "Runs each STATEMENT (or, without any, each line of standard input) through\n"
        "the driver and prints result sets as tables. 'begin', 'commit' and\n"
        "'rollback' use the driver's transaction functions. The parameters given\n"
        "are bound, in order, to the '?' markers of every statement.\n"
        "\n"
        "server options (without any, a throwaway local server is started):\n"
        "  --socket PATH      connect through a unix socket\n"
        "  --host HOST        connect to HOST (default 127.0.0.1)\n"
        "  --port N           the server's port\n"
        "  --user NAME        the user\n"
        "  --database NAME    the database\n"
        "The password is read from TKSHELL_PASSWORD, or asked for on the terminal.\n"
        "\n"
        "  --driver PATH      the driver library (default: " TK_SHELL_DRIVER_FILE " beside this\n"
        "                     program, else in " TK_SHELL_LIBRARY_DIR " from this program's folder)\n"
        "  --runtime PATH     the stand-in runtime module (default: " TK_SHELL_RUNTIME_FILE ", found the\n"
        "                     same way)\n"
        "  --demo             run the demo script\n",
        out);
}

// The path of a library of this project for the program to load: beside the
// program's file, as the build folder lays them out, or else in the library
// folder of the install tree the program lies in (TK_SHELL_LIBRARY_DIR,
// relative to the program's folder). Never a path of the folder it was built
// in, so that an installed or moved tree loads its own libraries.
std::string ProjectLibraryPath(const char* fileName) {
    // The directory has to end in a slash, because the file name is appended to it directly.
    const std::string programDirectory = platform::ProgramDirectory();
    const std::string beside = programDirectory + fileName;
    // Without a known program directory the bare file name is returned. The library folder is only
    // the fallback when nothing lies beside the program, and its file is not checked for existence
    // here.
    if (programDirectory.empty() || access(beside.c_str(), F_OK) == 0) return beside;
    return programDirectory + TK_SHELL_LIBRARY_DIR "/" + fileName;
}

// Reads the password from the terminal without echo; empty without one.
std::string PromptPassword() {
    // Opens the terminal itself rather than standard input, which may be a pipe of statements
    // whose first line would otherwise be taken as the password.
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return {};
    std::fputs("Password: ", tty);
    std::fflush(tty);
    termios saved{};
    // The saved settings are written back below only if they could be read.
    const bool haveTerminal = tcgetattr(fileno(tty), &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        // Only the echo is turned off; line editing stays, so fgets still gets a finished line.
        // TCSAFLUSH also drops anything typed before the prompt.
        quiet.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    char buffer[512];
    std::string password;
    if (std::fgets(buffer, sizeof buffer, tty)) password = buffer;
    if (haveTerminal) tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    // With the echo off, the user's Enter did not move the cursor to a new line.
    std::fputs("\n", tty);
    std::fclose(tty);
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    return password;
}

CHostValue TextValue(const std::string& utf8) {
    CHostValue value;
    value.SetWideCText(standin::CConnectionDescription::FromUtf8(utf8).c_str());
    return value;
}
CHostValue IntValue(int32_t number) {
    CHostValue value;
    value.SetInt32(number);
    return value;
}
CHostValue DoubleValue(double number) {
    CHostValue value;
    value.SetDouble(number);
    return value;
}
CHostValue NullValue() {
    CHostValue value;
    // The text comes first and the null flag second, so the parameter is a null of the text kind.
    value.SetWideCText(u"");
    value.SetNullFlag();
    return value;
}

// A step with a null title prints no heading and so continues the group above it.
struct stDemoStep {
    const char* title;
    std::string statement;
    std::vector<CHostValue> parameters;
};

// Runs the SQL steps in order through the session, then the record functions over the same root
// and connection description. A failed step is counted and the rest still run; the result is the
// program's exit status, 0 or 1.
int RunDemo(shell::CShellSession& session) {
    std::vector<stDemoStep> steps;
    // Clears what an earlier run may have left. With server options the demo works on the chosen
    // server, so a table of this name there is lost.
    steps.push_back({"A table for the demo", "DROP TABLE IF EXISTS tk_demo", {}});
    // The rollback step depends on InnoDB: an engine without transactions would keep the DELETE.
    steps.push_back({nullptr,
                     "CREATE TABLE tk_demo (id INT PRIMARY KEY, name VARCHAR(40), price DECIMAL(10,2), "
                     "added DATETIME, note VARCHAR(40)) ENGINE=InnoDB",
                     {}});
    const char* insert = "INSERT INTO tk_demo VALUES (?, ?, ?, ?, ?)";
    steps.push_back({"Rows inserted with parameters (one marker per value)",
                     insert,
                     {IntValue(1), TextValue("Apple"), DoubleValue(1.25), TextValue("2024-05-01 09:30:00"),
                      TextValue("O'Brien's choice")}});
    steps.push_back(
        {nullptr, insert, {IntValue(2), TextValue("Crème brûlée"), DoubleValue(4.5), TextValue("2024-05-02 12:00:00"), NullValue()}});
    // Pasted between quotes into the statement, this text would end the literal and start a DROP
    // TABLE. It travels as a parameter instead, apart from the statement's text.
    steps.push_back({nullptr,
                     insert,
                     {IntValue(3), TextValue("Tea"), DoubleValue(2), TextValue("2024-05-03 16:45:10"),
                      TextValue("'; DROP TABLE tk_demo; --")}});
    steps.push_back({"The rows read back", "SELECT id, name, price, added, note FROM tk_demo ORDER BY id", {}});
    steps.push_back({"A transaction that is committed", "begin", {}});
    steps.push_back({nullptr, insert, {IntValue(4), TextValue("Bread"), DoubleValue(3.1), TextValue("2024-05-04 08:00:00"), NullValue()}});
    steps.push_back({nullptr, "commit", {}});
    // Three rows plus the committed one make 4. The next transaction counts 0 after its DELETE,
    // and the count after the rollback is 4 again.
    steps.push_back({nullptr, "SELECT COUNT(*) AS rows_after_commit FROM tk_demo", {}});
    steps.push_back({"A transaction that is rolled back", "begin", {}});
    steps.push_back({nullptr, "DELETE FROM tk_demo", {}});
    steps.push_back({nullptr, "SELECT COUNT(*) AS rows_inside_the_transaction FROM tk_demo", {}});
    steps.push_back({nullptr, "rollback", {}});
    steps.push_back({nullptr, "SELECT COUNT(*) AS rows_after_rollback FROM tk_demo", {}});
    steps.push_back({"A statement the server refuses", "SELECT * FROM tk_no_such_table", {}});
    steps.push_back({"Cleaning up", "DROP TABLE tk_demo", {}});

    int failures = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const stDemoStep& step = steps[i];
        if (step.title) std::printf("\n== %s\n", step.title);
        std::printf("> %s\n", step.statement.c_str());
        for (size_t p = 0; p < step.parameters.size(); ++p) {
            std::u16string text;
            // Converts a copy for display, so the parameter that is bound keeps its own type, such
            // as the double 1.25.
            CHostValue shown(step.parameters[p]);
            if (!shown.IsNull() && shown.ConvertTo(HOSTTYPE_WIDE_CSTRING) < HOSTSTATUS_OUT_OF_MEMORY)
                standin::CSqlClient::TextOf(shown, text);
            std::printf("    ?%zu = %s\n", p + 1,
                        step.parameters[p].IsNull() ? "NULL" : shell::ToUtf8(text).c_str());
        }
        // Results go to stdout and errors to stderr; flushing each in turn keeps them in order
        // when both end in the same file.
        std::fflush(stdout);
        // The failure of this one step is part of the script and is not counted.
        const bool expectedToFail = step.statement.find("tk_no_such_table") != std::string::npos;
        if (!session.Run(step.statement, step.parameters) && !expectedToFail) ++failures;
        std::fflush(stderr);
    }

    // The record demo gets plain pointers that belong to the session, so it must finish while the
    // session is still open.
    shell::CRecordDemo records(
        session.Root(), session.Description(),
        [&session](const std::string& statement) { return session.Run(statement); }, stdout, stderr);
    failures += records.Run();
    std::printf("\n%s\n", failures ? "The demo had failures." : "Done.");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false;
    // Kept in named strings because driverPath and runtimePath point into them until an option
    // replaces them.
    const std::string defaultDriverPath = ProjectLibraryPath(TK_SHELL_DRIVER_FILE);
    const std::string defaultRuntimePath = ProjectLibraryPath(TK_SHELL_RUNTIME_FILE);
    const char* driverPath = defaultDriverPath.c_str();
    const char* runtimePath = defaultRuntimePath.c_str();
    standin::stServerParameters server;
    bool serverGiven = false;
    std::vector<std::string> statements;
    // Parameters stay plain text while the arguments are read, since host values are bound only
    // further down; an entry without a value stands for --null-param.
    std::vector<std::optional<std::string>> parameterTexts;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures the loop's index by reference and moves it onto the value, so the loop does not
        // read it again as an option. The next argument is taken whatever it looks like, even with
        // a leading dash.
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", option);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--demo") {
            demo = true;
        } else if (arg == "--driver") {
            driverPath = value("--driver");
        } else if (arg == "--runtime") {
            runtimePath = value("--runtime");
        } else if (arg == "--socket") {
            server.socket = value("--socket");
            serverGiven = true;
        } else if (arg == "--host") {
            server.host = value("--host");
            serverGiven = true;
        } else if (arg == "--port") {
            // Text that is not a number gives 0, which the session treats as no port given.
            server.port = unsigned(std::strtoul(value("--port"), nullptr, 10));
            serverGiven = true;
        } else if (arg == "--user") {
            server.user = value("--user");
            serverGiven = true;
        } else if (arg == "--database") {
            server.database = value("--database");
            serverGiven = true;
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0 || arg == "-p") {
            // Arguments can show up in process listings and in the shell's history, so the option
            // is refused instead of ignored.
            std::fputs("the password is never taken from the command line: set TKSHELL_PASSWORD or answer the "
                       "prompt\n",
                       stderr);
            return 2;
        } else if (arg == "--param") {
            parameterTexts.emplace_back(value("--param"));
        } else if (arg == "--null-param") {
            parameterTexts.emplace_back(std::nullopt);
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1) {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        } else {
            // A lone "-" and an empty argument also land here as statements; the session accepts
            // an empty one without doing anything.
            statements.push_back(arg);
        }
    }

    // The flags stay zero, without SA_RESTART, so a signal breaks off a waiting read and the input
    // loop can end at once. Handling the signal instead of dying from it lets main return normally
    // and the session's destructor run.
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::string error;
    // Has to come before the first host value is built, both for the parameters below and in
    // RunDemo.
    if (!shell::BindHostValues(runtimePath, error)) {
        std::fprintf(stderr, "cannot make host values: %s\n", error.c_str());
        return 1;
    }

    // Declared outside the session's block so that it outlives the session, which disconnects
    // while the server object still exists.
    standin::CThrowawayServer throwaway;
    // Any single server option, even --user alone, selects a given server instead of the throwaway
    // one.
    if (serverGiven) {
        if (server.user.empty()) {
            const char* user = std::getenv("USER");
            server.user = user ? user : "";
        }
        const char* password = std::getenv("TKSHELL_PASSWORD");
        // Only an unset variable leads to the prompt; one that is set but empty counts as an empty
        // password.
        server.password = password ? password : PromptPassword();
    } else {
        std::fprintf(stderr, "Starting a throwaway local MariaDB server...\n");
        if (!throwaway.Start(TK_SERVER_FIXTURE)) {
            std::fprintf(stderr, "%s\n", throwaway.Error().c_str());
            return 1;
        }
        server = throwaway.Parameters();
    }

    int status = 0;
    {
        shell::CShellSession session(stdout, stderr);
        // Has to precede Open, which decides by this flag whether to print the bring-up steps.
        session.SetVerbose(demo);
        if (demo) std::puts("Bringing the driver up through the stand-in host:");
        if (!session.Open(server, driverPath, runtimePath)) return 1;
        if (demo) std::printf("Connected to %s through the SQL-function object.\n",
                              server.socket.empty() ? server.host.c_str() : server.socket.c_str());

        std::vector<CHostValue> parameters;
        // The same list is bound to every statement, so with parameters given, a statement with a
        // different number of markers is refused by Run.
        for (const auto& text : parameterTexts) parameters.push_back(text ? TextValue(*text) : NullValue());

        if (demo) {
            status = RunDemo(session);
        } else if (!statements.empty()) {
            for (const std::string& statement : statements) {
                // Looked at between statements only; the flag does not stop one that is already
                // running.
                if (gInterrupted) break;
                if (!session.Run(statement, parameters)) status = 1;
                std::fflush(stdout);
            }
        } else {
            const bool interactive = isatty(STDIN_FILENO);
            std::string line;
            char buffer[4096];
            for (;;) {
                // An empty line buffer means a new statement begins; while the pieces of a long
                // line are being joined no prompt appears.
                if (interactive && line.empty()) {
                    std::fputs("tkshell> ", stdout);
                    std::fflush(stdout);
                }
                if (!std::fgets(buffer, sizeof buffer, stdin) || gInterrupted) break;
                // fgets hands over at most 4095 bytes at a time: a line of 5000 characters arrives
                // as 4095 bytes, then 906 with its newline, and is run only once it is whole.
                line += buffer;
                if (line.empty() || line.back() != '\n') continue;  // a line longer than the buffer
                line.pop_back();
                // Input with CRLF line ends leaves a carriage return here.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const size_t first = line.find_first_not_of(" \t");
                // Blank lines and lines starting with '#' are skipped. A failed statement sets the
                // exit status, but reading goes on.
                if (first != std::string::npos && line[first] != '#' && !session.Run(line, parameters)) status = 1;
                line.clear();
                std::fflush(stdout);
            }
            // Input that ends without a newline leaves its last line here, not yet run; after an
            // interrupt it is dropped.
            if (!line.empty() && !gInterrupted && !session.Run(line, parameters)) status = 1;
        }
        // Printed just before the block ends, because the session's destructor then lists the
        // steps under this heading.
        if (demo) std::puts("Taking the driver down:");
    }
    return status;
}
