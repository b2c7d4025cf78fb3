// CSqlTableAccess, the table cursor: it reads one file along one key and
// writes every statement a record operation sends to the server into a
// CSqlRewriter (sql/SqlRewriter.h): the SELECT along a key with its ORDER BY
// completed by the identifying items, the SELECT COUNT, INSERT, UPDATE and
// DELETE on the values as read, the DELETE of all rows, CREATE TABLE and DROP
// TABLE. Values never enter the text: they go in as value markers that the
// rewriter writes as literals when it finalises the statement. Key and
// filter conditions come from the cursor's CKeyNavigation and CSqlFilter
// (sql/KeyNavigation.h, sql/SqlFilter.h). CMySqlTableAccess
// (access/mysql/MySqlTableAccess.h) adds the MySQL forms of CREATE TABLE.
//
// The cursor reads its table context through ITableAccessContext, a small
// seam the table context implements, so that the statement writers need
// nothing else of it. This header holds the statement-writing part of the
// class (SqlTableAccess.cpp, SqlTableAccessSelect.cpp,
// SqlTableAccessWrite.cpp); the execution, the reading of rows, the row
// cache and the positions join it as the rest of the class.
//
// Invariants: the description is held with a host reference, the runtime
// file, the statement, the key navigation and the filter with one internal
// reference each, the error context with its AddRef; the reversed flag
// belongs to the attached statement and is cleared whenever another
// statement is attached. Used under gDriverLock.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "core/TString.h"

class CErrorContext;
class CKeyNavigation;
class CListTextBuilder;
class CParsedStatement;
class CRuntimeFile;
class CRuntimeItem;
class CSqlConnection;
class CSqlFilter;
class CSqlRewriter;
class IFileDescription;
class IItemDescription;

// What a cursor reads of the table context that owns it.
class ITableAccessContext {
public:
    // The file's name as errors name it ("" without a description).
    virtual const char16_t* GetFileName() = 0;
    // The description's SQL name quoted for the connection.
    virtual const CTString& GetQuotedTableName() = 0;
    // The file is a query (its items come from a result).
    virtual bool IsQueryFile() = 0;
    // Query flags (kQueryFlag... below).
    virtual uint32_t GetQueryFlags() = 0;
    // The query's parsed statement, or null (always null for a table).
    virtual CParsedStatement* GetQueryStatement() = 0;
    virtual CSqlConnection* GetConnection() = 0;
    // The description the file was opened with (no reference added).
    virtual IFileDescription* GetFileDescription() = 0;
    // The file's runtime file (no reference added).
    virtual CRuntimeFile* GetRuntimeFile() = 0;
    // Stores the next client-computed identifier (the column's maximum plus
    // 1) into the automatic-identifier item. 1, or 0 after a reported error.
    virtual int32_t AssignNextAutoId() = 0;

protected:
    ~ITableAccessContext() = default;
};

// Query flags of the table context that the statement writers read.
inline constexpr uint32_t kQueryFlagSqlText = 0x04;

// Read directions of a SELECT.
inline constexpr int32_t kReadBackward = 0;
inline constexpr int32_t kReadForward = 1;

// Read flags.
inline constexpr uint32_t kReadFlagDistinct = 0x800;
inline constexpr uint32_t kReadFlagQueryOrder = 0x20000;
inline constexpr uint32_t kReadFlagNoCompletion = 0x100000;

// Write flags.
inline constexpr uint32_t kWriteFlagOwnAutoId = 0x100;
inline constexpr uint32_t kWriteFlagClientAutoId = 0x200;
inline constexpr uint32_t kWriteFlagOwnAutoIdAlt = 0x400;

// Bits of the ORDER BY completion mask.
inline constexpr int32_t kCompleteForward = 0x1;
inline constexpr int32_t kCompleteBackward = 0x2;

// Location file number of the statement writers' raise sites.
inline constexpr uint32_t kTableAccessLocationFile = 4;

class CSqlTableAccess : public CSharedObject {
public:
    // Holds the error context (its AddRef), the table context's file
    // description (a host reference) and runtime file (an internal
    // reference). The table context is not counted: it owns the cursor.
    CSqlTableAccess(ITableAccessContext* tableContext, CErrorContext* context);
    ~CSqlTableAccess() override;
    CSqlTableAccess(const CSqlTableAccess&) = delete;
    CSqlTableAccess& operator=(const CSqlTableAccess&) = delete;

    // ---- Virtual operations of the statement writers, in the relative
    // order of the class's table. Each answers 1, or 0 with an error in the
    // cursor's error context (a failed builder leaves a partly written
    // statement that must not be sent).
    // SELECT along the key (null or "" for none) in the direction, with the
    // condition statement (null or empty for none) as its WHERE.
    virtual int32_t BuildSelect(CSqlRewriter* statement, uint32_t readFlags, const char16_t* keyName,
                                int32_t direction, CSqlRewriter* condition);
    // The key navigation's current condition with the filter into a separate
    // statement; nothing when neither holds one.
    virtual int32_t ApplyConditions(CSqlRewriter* statement);
    virtual int32_t BuildCreateTable(CSqlRewriter* statement);
    virtual int32_t BuildInsert(CSqlRewriter* statement, uint32_t writeFlags);
    virtual int32_t BuildUpdate(CSqlRewriter* statement, uint32_t writeFlags);
    virtual int32_t BuildDelete(CSqlRewriter* statement);
    // After an INSERT: the server's new automatic identifier into the item.
    // The generic cursor reads nothing back (answers 1); the MySQL cursor
    // asks the client library.
    virtual int32_t ReadBackAutoId(int32_t ignored, uint32_t writeFlags);
    // A new key navigation for the runtime file and the connection, with one
    // reference for the caller; null (out of memory reported) when it cannot
    // be made.
    virtual CKeyNavigation* NewKeyNavigation(CErrorContext* context);
    // The column's type for CREATE TABLE into `out`. 0 when the item type has
    // no type name.
    virtual int32_t ColumnTypeText(CRuntimeItem* item, CTString& out);
    // What follows the type in the column's definition ("" for nothing).
    virtual int32_t ColumnConstraintText(CRuntimeItem* item, CTString& out);
    // One ORDER BY term: the item's text, its sense (1 ascending, 0
    // descending) inverted when the query's own ORDER BY orders the column
    // descending.
    virtual int32_t OrderByTerm(CRuntimeItem* item, CParsedStatement* parsed, int32_t nameFlag, CTString& out,
                                int32_t& sense);
    // An identifier clause for an INSERT, for connections that report new
    // identifiers through the statement (none does here): answers 1.
    virtual int32_t AppendAutoIncrementColumn(int32_t kind, uint32_t writeFlags);
    // The item's value as a marker of the values statement; an identifier
    // the client computes is assigned first.
    virtual int32_t AppendItemValue(CSqlRewriter* values, CRuntimeItem* item, int32_t kind, uint32_t writeFlags);
    // SELECT COUNT(*) with the current conditions (none with noCondition).
    virtual int32_t BuildCount(CSqlRewriter* statement, int32_t ignored, int32_t noCondition);

    // ---- The statement of a record operation.
    // Attaches the statement, stores the kind and calls its builder: 1
    // SELECT (forward, no key, no condition), 2 UPDATE, 3 INSERT, 4 DELETE,
    // 5 DELETE of all rows (stored as 4), 6 CREATE TABLE, 9 DROP TABLE; any
    // other kind answers 0.
    int32_t BuildStatement(int32_t kind, CSqlRewriter* statement, uint32_t flags);
    int32_t BuildDeleteAll(CSqlRewriter* statement);
    int32_t BuildDropTable(CSqlRewriter* statement);
    // The default key compared with the values of the record as read (" WHERE "
    // first when asked); also the condition of re-reading the current record.
    int32_t AppendWhereOnKeyAsRead(CSqlRewriter* statement, bool addWhere);

    // ---- Pieces of the builders.
    int32_t BuildSelectOnQuery(CSqlRewriter* statement, CParsedStatement* parsed, uint32_t readFlags,
                               const char16_t* keyName, int32_t direction, CSqlRewriter* condition);
    // " FROM " table, the record-lock text, the condition as WHERE, and (with
    // `order`) the ORDER BY along the key.
    int32_t AppendFromWhereOrder(CSqlRewriter* statement, uint32_t readFlags, const char16_t* keyName,
                                 int32_t direction, CSqlRewriter* condition, bool order);
    int32_t AppendOrderByKey(CSqlRewriter* statement, CParsedStatement* parsed, uint32_t readFlags,
                             const char16_t* keyName, int32_t direction);
    int32_t AppendOrderBy(CSqlRewriter* statement, CRuntimeItem* key, int32_t direction, CParsedStatement* parsed,
                          uint32_t readFlags);
    // "UPDATE ", "INSERT INTO " or "DELETE FROM " and the target table.
    int32_t AppendDmlHead(CSqlRewriter* statement, int32_t kind);
    int32_t BuildInsertOrUpdate(CSqlRewriter* statement, int32_t kind, uint32_t writeFlags);
    int32_t AppendWrittenItems(CSqlRewriter* values, CListTextBuilder& names, int32_t kind, uint32_t writeFlags);
    bool IsItemWritten(CRuntimeItem* item, int32_t kind, uint32_t writeFlags) const;
    int32_t AppendDefaultKeyCondition(CSqlRewriter* statement, bool addWhere);
    // The quoted column name, its type and its constraint.
    int32_t ColumnDefinition(CRuntimeItem* item, CTString& out);
    // A new empty statement on the cursor's connection and error context, with
    // one reference for the caller; null (out of memory reported) otherwise.
    CSqlRewriter* NewStatement();

    // ---- The statement and the cursor's state.
    // Keeps the statement (one reference; the previous one released; null
    // drops it); the reversed flag starts at 0.
    void AttachStatement(CSqlRewriter* statement);
    CSqlRewriter* GetStatement() const { return m_statement; }
    // The attached statement's ORDER BY was written in the backward sense:
    // reads on it mirror first and last, next and previous.
    bool IsStatementReversed() const { return m_statementReversed != 0; }
    void SetStatementReversed(bool reversed) { m_statementReversed = reversed ? 1 : 0; }
    int32_t GetCompletionMask() const { return m_completionMask; }
    void SetCompletionMask(int32_t mask) { m_completionMask = mask; }
    const CTString& GetKeyName() const { return m_keyName; }
    void SetKeyName(const char16_t* name) { m_keyName = name; }
    const CTString& GetOrderItemName() const { return m_orderItemName; }
    void SetOrderItemName(const char16_t* name) { m_orderItemName = name; }
    // Held with one reference each (null drops it).
    void SetFilter(CSqlFilter* filter);
    CSqlFilter* GetFilter() const { return m_filter; }
    void SetKeyNavigation(CKeyNavigation* navigation);
    CKeyNavigation* GetKeyNavigation() const { return m_keyNavigation; }
    ITableAccessContext* GetTableContext() const { return m_tableContext; }
    IFileDescription* GetDescription() const { return m_description; }
    CRuntimeFile* GetRuntimeFile() const { return m_runtimeFile; }
    CErrorContext* GetErrorContext() const { return m_errorContext; }
    CSqlConnection* GetConnection() const;

protected:
    // The error of a failing writer, located at the file and (when given)
    // the key or item name.
    void RaiseWriterError(int32_t reportLevel, uint32_t errorId, uint32_t site, const char16_t* item,
                          const char16_t* insert) const;
    const char16_t* FileName() const;
    // The base constraint: " UNIQUE " for a unique key, then " NOT NULL "
    // when a host description of this kind asks for it.
    void AppendBaseConstraint(CRuntimeItem* item, CTString& out);

    CErrorContext* m_errorContext = nullptr;
    int32_t m_completionMask = kCompleteForward | kCompleteBackward;
    ITableAccessContext* m_tableContext = nullptr;
    IFileDescription* m_description = nullptr;
    CTString m_orderItemName;
    CTString m_keyName;
    CSqlRewriter* m_statement = nullptr;
    int32_t m_statementReversed = 0;
    CRuntimeFile* m_runtimeFile = nullptr;
    CSqlFilter* m_filter = nullptr;
    CKeyNavigation* m_keyNavigation = nullptr;
};
