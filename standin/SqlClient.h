// The stand-in host's SQL functions: what a host program does with the
// driver's root object (host/interfaces/DriverRoot.h) and its SQL-function
// object (host/interfaces/SqlFunctions.h), called by position as the
// framework calls them. It takes a root from piQueryInterface of a started
// stand-in host and the SQL-function object from the root's
// QueryInterface(1), and gives both back (SQL-function object first) when it
// goes. Texts and values cross as host values of this process
// (host/HostValue.h): the program links the value classes and binds them to
// the stand-in runtime before it makes one (see standin/SqlParameterList.h).
// Header only, so that the stand-in library links no driver code.
#pragma once

#include <cstdint>
#include <string>

#include "host/HostValue.h"
#include "host/interfaces/DriverRoot.h"
#include "host/interfaces/HostError.h"
#include "host/interfaces/SqlFunctions.h"
#include "standin/HostErrorView.h"
#include "standin/StandInHost.h"

namespace standin {

class CSqlClient {
public:
    explicit CSqlClient(CStandInHost& host) {
        if (!host.IsStarted()) return;
        mRoot = static_cast<IDriverModule*>(host.Driver().QueryInterface());
        if (mRoot) mFunctions = static_cast<ISqlFunctionInterface*>(mRoot->QueryInterface(kRootInterfaceSqlFunctions));
    }
    ~CSqlClient() {
        if (mFunctions) mFunctions->Release();
        if (mRoot) mRoot->Release();
    }
    CSqlClient(const CSqlClient&) = delete;
    CSqlClient& operator=(const CSqlClient&) = delete;

    bool IsReady() const { return mRoot && mFunctions; }
    IDriverModule* Root() const { return mRoot; }
    ISqlFunctionInterface* Functions() const { return mFunctions; }

    // The connection identifier, 0 when the connect failed.
    int32_t Connect(IHostConnectionDescription* description) {
        int32_t id = 0;
        return mFunctions->SqlConnect(&id, description) ? id : 0;
    }
    void Disconnect(int32_t connectionId) { mFunctions->SqlDisconnect(connectionId); }

    // Runs a statement; true on success, with the query identifier (0 for a
    // statement without a result set).
    bool Exec(int32_t connectionId, const std::u16string& sql, int32_t* queryId,
              const stHostSqlParameterList* parameters = nullptr) {
        int32_t id = -1;
        const bool ok = mFunctions->SqlExec(&id, connectionId, sql.c_str(), parameters, 0) != 0;
        if (queryId) *queryId = id == -1 ? 0 : id;
        return ok;
    }
    bool Exec(int32_t connectionId, const std::u16string& sql) {
        int32_t id = 0;
        const bool ok = Exec(connectionId, sql, &id);
        if (id) Close(id);
        return ok;
    }
    bool Fetch(int32_t queryId) { return mFunctions->SqlFetch(nullptr, queryId, 0) != 0; }
    void Close(int32_t queryId) { mFunctions->SqlClose(nullptr, queryId); }
    int32_t ColumnCount(int32_t queryId) {
        int32_t count = 0;
        mFunctions->GetColumnCount(&count, nullptr, queryId);
        return count;
    }
    // Column numbers from 1. A NULL cell reads as not present.
    bool ColumnName(int32_t queryId, int32_t column, std::u16string& name) {
        CHostValue value;
        if (!mFunctions->GetColumnName(&value, nullptr, queryId, column, nullptr)) return false;
        return TextOf(value, name);
    }
    bool ColumnText(int32_t queryId, int32_t column, std::u16string& text, bool* isNull = nullptr) {
        CHostValue value;
        if (!mFunctions->GetColumnText(&value, nullptr, queryId, column, 0)) return false;
        if (isNull) *isNull = value.IsNull();
        return TextOf(value, text);
    }
    bool ColumnBytes(int32_t queryId, int32_t column, std::string& bytes, bool* isNull = nullptr) {
        CHostValue value;
        if (!mFunctions->GetColumnBinary(&value, nullptr, queryId, column, 0)) return false;
        if (isNull) *isNull = value.IsNull();
        bytes.clear();
        if (value.IsNull()) return true;
        const void* data = nullptr;
        int64_t size = 0;
        if (value.GetDataAddress(&data) >= HOSTSTATUS_OUT_OF_MEMORY ||
            value.GetDataSize(&size) >= HOSTSTATUS_OUT_OF_MEMORY)
            return false;
        if (data && size > 0) bytes.assign(static_cast<const char*>(data), size_t(size));
        return true;
    }

    bool Begin(int32_t connectionId) { return mFunctions->SqlTransactionBegin(nullptr, connectionId) != 0; }
    bool Commit(int32_t connectionId) { return mFunctions->SqlTransactionCommit(connectionId) != 0; }
    bool Rollback(int32_t connectionId) { return mFunctions->SqlTransactionRollback(connectionId) != 0; }

    // The error the last operation left, as the host shows it: the user
    // message of the held error (with its nested ones), empty when none.
    std::u16string ErrorMessage() const { return MessageOf(mFunctions ? mFunctions->GetErrorContext() : nullptr); }
    // The whole error text (the context's dump).
    std::u16string ErrorText() const {
        return mFunctions ? CHostErrorContextView(mFunctions->GetErrorContext()).ErrorText() : std::u16string();
    }
    uint32_t ErrorId() const {
        return mFunctions ? CHostErrorContextView(mFunctions->GetErrorContext()).ErrorId() : 0;
    }
    static std::u16string MessageOf(IErrorContext* context) {
        if (!context) return {};
        CHostErrorContextView view(context);
        if (view.ReportLevel() < 0 || !view.Error()) return {};
        const stHostErrorSnapshot error = ReadHostError(view.Error());
        std::u16string text = error.userMessage;
        for (const stHostErrorSnapshot& nested : error.nested) {
            if (nested.userMessage.empty() || text.find(nested.userMessage) != std::u16string::npos) continue;
            if (!text.empty()) text += u"\r\n";
            text += nested.userMessage;
        }
        return text;
    }

    // The text of a host value (its wide text; its characters when it holds
    // a counted text).
    static bool TextOf(const CHostValue& value, std::u16string& text) {
        text.clear();
        if (value.IsNull()) return true;
        const char16_t* wide = nullptr;
        if (value.GetWideText(&wide) >= HOSTSTATUS_OUT_OF_MEMORY) return false;
        int64_t characters = -1;
        if (value.GetTextLength(&characters) >= HOSTSTATUS_OUT_OF_MEMORY) characters = -1;
        if (!wide) return true;
        if (characters < 0) {
            text = wide;
        } else {
            text.assign(wide, size_t(characters));
        }
        return true;
    }

private:
    IDriverModule* mRoot = nullptr;
    ISqlFunctionInterface* mFunctions = nullptr;
};

}  // namespace standin
