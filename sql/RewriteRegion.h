// The pieces of the rebuilding of host queries that the SQL rewriter
// (sql/SqlRewriter.h) keeps while it rewrites: CRewriteRegion, one stretch of
// the host's statement text that a rewriting operation of the rewriter owns
// (the select list, a table reference, the WHERE, GROUP BY, HAVING or ORDER
// BY clause, a join condition, the assignments), and CRewriteWalk, the state
// of one walk over a statement text: the statement that answers the lookups,
// the text, its copy position, the column met last and the host's list of
// the text's names and parameters, which the text copied between rewritten
// pieces takes its markers and quoted names from.
//
// Regions live for one rebuild; a walk lives for one region or expression.
// Positions are UTF-16 units of the statement text; an end is the last
// character of its stretch.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "host/interfaces/HostStatementAnalysis.h"

class CParsedStatement;
class IHostNameList;
class IHostStatementAnalysis;
class IItemDescription;

// The kinds of regions, which are also the rewriting contexts that the
// expression rewriting is told. There is no kind 9.
enum REWRITE_REGION : int32_t {
    REWRITE_REGION_SELECT_LIST = 1,
    REWRITE_REGION_TABLE = 2,
    REWRITE_REGION_WHERE = 3,
    REWRITE_REGION_GROUP_BY = 4,
    REWRITE_REGION_HAVING = 5,
    REWRITE_REGION_ORDER_BY = 6,
    REWRITE_REGION_NAMES = 7,
    REWRITE_REGION_CONDITION_ITEM = 8,
    REWRITE_REGION_ASSIGNMENTS = 10,
};

// The text a host expression node covers: its first range, or its second
// when the first is {0, 0} and for kinds 1 and 3 (the text with its
// parentheses).
stHostTextRange NodeTextRange(IHostExpressionNode* node);

class CRewriteRegion : public CSharedObject {
public:
    CRewriteRegion(int32_t kind, int64_t start, int64_t end) : m_kind(kind), m_start(start), m_end(end) {}

    virtual int32_t Reserved1() { return 0; }

    int32_t GetKind() const { return m_kind; }
    int64_t GetStart() const { return m_start; }
    int64_t GetEnd() const { return m_end; }

private:
    int32_t m_kind;
    int64_t m_start;
    int64_t m_end;
};

// One walk over a statement text. The remembered column is an item
// description of the host's analysis, held with one host reference while it
// is remembered, so that a literal compared with it takes its type.
class CRewriteWalk {
public:
    // A null text walks an empty one. When the text is the statement's own,
    // its analysis's names and parameters come with it.
    CRewriteWalk(CParsedStatement* statement, const char16_t* text, int32_t region);
    ~CRewriteWalk() { Forget(); }
    CRewriteWalk(const CRewriteWalk&) = delete;
    CRewriteWalk& operator=(const CRewriteWalk&) = delete;

    IItemDescription* Column() const { return m_column; }
    void Remember(IItemDescription* column);
    void Forget() { Remember(nullptr); }

    // The statement whose select items, tables and columns the names of the
    // text resolve against.
    CParsedStatement* statement;
    const char16_t* text;
    int64_t length;
    int32_t region;
    // The text before this position has been written (or deliberately left
    // out).
    int64_t copy = 0;
    // Where the text of the last column operand began in the template, so
    // that a comparison that turns out constant can take it back.
    int64_t columnTextStart = -1;
    // The text is the statement's own, so its nodes are the statement's
    // analysis's: the tables they were resolved to are the statement's.
    bool ownText = false;
    // The names and parameters of the text (null: none are listed) and the
    // first entry that the copy has not passed yet.
    IHostNameList* names = nullptr;
    int32_t nextEntry = 0;
    // Names of the list are resolved through this analysis; without one they
    // are written as the host lists them.
    IHostStatementAnalysis* resolveThrough = nullptr;
    // A piece of the copied text has no MySQL form; the error is reported.
    bool failed = false;

private:
    IItemDescription* m_column = nullptr;
};
