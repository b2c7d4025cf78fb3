// CSqlRewriter, the statement under construction. The table cursor and the
// table context write every statement they send into one: SQL text is
// appended to the template, and each value goes in as a value marker (a
// CSqlParameter, server/SqlParameter.h) standing at a UTF-16 position of
// the template. Parameters are never bound on the server: finalisation
// copies the template into the output text and writes each marker as a SQL
// literal through the connection (LIKE values escaped, with an ESCAPE
// clause when they hold their escape character), then adds the MySQL row
// limit. The rewriter
// also keeps the select columns of the statement (sql/SelectColumn.h) and
// the item set that records which columns its condition lets through when
// they are NULL or empty (sql/ItemFlagList.h). The root's factory makes
// rewriters for an error context and a connection.
//
// SqlRewriter.cpp holds the template, the kinds and the markers;
// SqlRewriterFinalise.cpp the finalisation; SqlRewriterColumns.cpp the
// select columns and the item set. A host query that the host opens as a
// data file is rebuilt from the host's analysis of it
// (sql/ParsedStatement.h): SqlRewriterRebuild.cpp collects the regions of
// the text (sql/RewriteRegion.h) and rewrites the WHERE (with a filter's
// condition added), GROUP BY and ORDER BY clauses; SqlRewriterExpression.cpp
// walks expressions (names resolved and quoted, calculated columns replaced
// by their expressions, literals turned into markers typed by the column
// they are compared with); SqlRewriterNames.cpp writes the select list,
// table references, assignments and the names and parameters of a text.
//
// Invariants:
//  - the template is UTF-16; markers are held in ascending position, each
//    with one driver reference, and a position never exceeds the template
//    length at the time the marker was added;
//  - the output text is produced once, on demand, while it is empty; only
//    Reset empties it. A finalisation that failed is remembered and the
//    getters answer null until Reset, so a statement with a missing
//    literal is never handed out;
//  - the output text and the literal buffers are in the connection's code
//    page (bytes of binary values travel as they are), taken when the
//    statement is finalised.
// Used under gDriverLock.
#pragma once

#include <cstdint>

#include "core/DualTextBuffer.h"
#include "core/PtrArray.h"
#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "host/HostRef.h"

class CErrorContext;
class CHostValue;
class CRewriteWalk;
class CTString;
class IHostExpressionNode;
class IHostNameList;
class IHostOrderItem;
class IHostSelectItem;
class IHostStatementAnalysis;
class IHostTableItem;
class IItemDescription;
class CItemFlagList;
class CItemValue;
class CParsedStatement;
class CRuntimeFile;
class CRuntimeItem;
class CSelectColumn;
class CSqlConnection;
class CSqlParameter;
class IHostParameterSet;
struct stHostTextPiece;

// The statement a rewriter holds.
enum SQL_STATEMENT_KIND : int32_t {
    SQL_STATEMENT_NONE = 0,
    SQL_STATEMENT_SELECT = 1,
    SQL_STATEMENT_UPDATE = 2,
    SQL_STATEMENT_INSERT = 3,
    SQL_STATEMENT_DELETE = 4,
    SQL_STATEMENT_DELETE_ALL = 5,
    SQL_STATEMENT_CREATE_TABLE = 6,
    SQL_STATEMENT_OTHER = 8,
    SQL_STATEMENT_DROP_TABLE = 9,
    SQL_STATEMENT_SET = 10,
};

// Marker flags the rewriter reads.
// The value item names a file whose content is the value.
inline constexpr int32_t kMarkerFromFile = 0x1;
// With kMarkerFromFile: the file is text.
inline constexpr int32_t kMarkerFileAsText = 0x10;
// Bound at finalisation from the host parameter of the marker's name.
inline constexpr int32_t kMarkerBindByName = 0x10000;
// Left out of binding by name.
inline constexpr int32_t kMarkerNoBinding = 0x20000;
// A LIKE pattern.
inline constexpr int32_t kMarkerLikePattern = 0x40000;
// Made from a literal of a host expression.
inline constexpr int32_t kMarkerFromLiteral = 0x80000;

// Dialect options: bit 0x1, a column named in a HAVING clause keeps the
// name written in the statement (MySQL); bit 0x2, literals of a SELECT's
// select list stay as written.
inline constexpr int32_t kDialectHavingKeepsNames = 0x1;
inline constexpr int32_t kDialectSelectListLiterals = 0x2;

// The rewriting region of the select list (other regions belong to the
// rewriting of host queries).
inline constexpr int32_t kRewriteRegionSelectList = 1;

// The integers of a marker that the rewriter sets: the value type, the
// bound indicator and the caller's last integer.
inline constexpr int kMarkerValueTypeSlot = 0;
inline constexpr int kMarkerBoundSlot = 1;
inline constexpr int kMarkerLastIntSlot = 2;

// Location of the rewriter's own raise sites.
inline constexpr uint32_t kRewriterLocationFile = 10;

class CSqlRewriter : public CSharedObject {
public:
    // Both are held (the context with its AddRef, the connection with a
    // driver reference) and must not be null.
    CSqlRewriter(CErrorContext* context, CSqlConnection* connection);
    ~CSqlRewriter() override;
    CSqlRewriter(const CSqlRewriter&) = delete;
    CSqlRewriter& operator=(const CSqlRewriter&) = delete;

    // ---- Virtual operations, in the order of the class's table.
    virtual int32_t Reserved2() { return 1; }
    // The template has neither a narrow nor a wide form.
    virtual bool IsTemplateEmpty() const;
    virtual int32_t GetMarkerCount() const { return m_markers.GetCount(); }
    // Releases every select column, empties the template and the output,
    // releases every marker unless told to keep them, and clears the row
    // limit and offset.
    virtual void Reset(bool keepMarkers);
    // The text of a host expression (an analysis of a text with its names
    // and parameters) appended with its names resolved and qualified and its
    // parameters as markers. 1, or 0 when a name or marker fails.
    virtual int32_t SpliceExpression(IHostStatementAnalysis* expression);
    // Appends the other's template, then its markers moved by this
    // template's former length (copies with `clone`, else the other's own
    // markers, their positions changed in place), then shares its select
    // columns. 1, or 0 when a copy fails.
    virtual int32_t AppendRewriter(CSqlRewriter* other, bool clone);
    // A marker for the value item at the template's current length. 1 when
    // it was added.
    virtual int32_t AddMarker(CItemValue* valueItem, int32_t valueType, int32_t flags, CRuntimeItem* source,
                              const char16_t* name, char16_t escape, int32_t lastInt);
    // Every item of the file that is selectable under the column selection
    // flags, in order; stops at the first failure.
    virtual int32_t AppendColumns(CRuntimeFile* file, int32_t nameForm);
    // The item's qualified name as a list item, then its select column.
    virtual int32_t AppendColumn(CRuntimeItem* item, int32_t nameForm);
    // The quoted column wrapped so that it reads as compact digit text (the
    // connection's expression for the description's type) into `out`; 1,
    // or 0 with `out` the quoted column when the type needs none.
    virtual int32_t AppendDateTimeColumnExpression(CTString& out, const char16_t* quotedColumn,
                                                   IItemDescription* description);
    // The item type a column of the item type is compared as in the region
    // under a node of the host kind: 2 (its compact text against text) or 0
    // (as it is).
    virtual int32_t NeedsDateTimeConversion(int32_t region, int32_t itemType, int32_t kind) const;
    // The marker's literal into the output text (the plain road).
    virtual int32_t AppendMarkerLiteral(CSqlParameter* marker, int32_t columnType, int32_t itemType);
    // Writes one marker: prepares a file-backed value, then the LIKE road or
    // the plain road.
    virtual int32_t AppendMarkerValue(CSqlParameter* marker);
    // The marker's value as an escaped LIKE pattern.
    virtual int32_t AppendLikeValue(CSqlParameter* marker, int32_t columnType, int32_t itemType);
    virtual void Reserved16() {}
    virtual int32_t AppendLikeLiteral(CSqlParameter* marker, const CHostValue& value, int32_t columnType,
                                      int32_t itemType);
    // " ESCAPE " and the escape character's literal after a written LIKE
    // literal that holds the escape character, unless the template names an
    // escape itself right after the marker.
    virtual int32_t AppendEscapeClause(CDualTextBuffer& literal, const CSqlParameter* marker);
    // Writes the output text; 1, or 0 when a marker failed.
    virtual int32_t Finalise();
    // ComposeName of a column for the WHERE clause under the comparison
    // kind, into `out`.
    virtual int32_t AppendQualifiedColumn(CTString& out, IItemDescription* description, const char16_t* table,
                                          const char16_t* column, int32_t kind);
    // The select item as a column reference appended to the template: its
    // quoted name, qualified by its table (resolved through the statement)
    // when asked and it is not calculated.
    virtual int32_t AppendColumnReference(CParsedStatement* statement, IHostSelectItem* item, bool qualify);
    // Dialect hooks of the expression walk; MySQL keeps the host's text.
    virtual int32_t DialectRewriteNode(IHostExpressionNode*) { return 1; }
    virtual int32_t DialectSkipsArgument(IHostExpressionNode*, int32_t) { return 0; }
    virtual void DialectArgumentText(IHostExpressionNode*, int32_t) {}
    virtual int32_t DialectFunctionArguments(IHostExpressionNode*, int32_t) { return 1; }
    // Converts a literal compared in the region (under the parent, with the
    // remembered column and the expected item type, 0 for none) to the type
    // it is compared as; *targetType gets that item type (0: none). 1, or 0
    // when the value cannot take the type (reported).
    virtual int32_t ConvertComparedLiteral(CHostValue& value, IHostExpressionNode* parent, int32_t region,
                                           IItemDescription* column, int32_t expectedType, int32_t* targetType);
    // ComposeName with the parent node's kind.
    virtual int32_t ComposeColumnName(CTString& out, int32_t region, int32_t parentKind,
                                      IItemDescription* description, const char16_t* table, const char16_t* column);
    // The dialect's name of a host function into `out`; 0 keeps the host's.
    virtual int32_t DialectFunctionName(IHostExpressionNode*, CTString&) { return 0; }
    // "{" and "}" into a caller's buffer of `size` units (with the NUL).
    virtual int32_t OpenOdbcEscape(char16_t* buffer, int32_t size);
    virtual int32_t CloseOdbcEscape(char16_t* buffer, int32_t size);
    // The table of a table item as the server knows it, quoted: the evaluated
    // form of its table object's name, else the name as written.
    virtual int32_t QuoteTableName(CParsedStatement* statement, IHostTableItem* table, CTString& out);
    // An alias quoted the same way.
    virtual int32_t QuoteHostName(const char16_t* alias, CTString& out);
    // Whether a literal of a host expression becomes a marker in the region.
    virtual bool ShouldMarkLiteral(int32_t region) const;

    // ---- Template and output.
    // Length -1: up to the NUL. In direct mode the text also goes to the
    // output once that holds text. Answers 1.
    int32_t AppendText(const char16_t* text, int64_t length = -1);
    // AppendText of the whole text; the column selection flags become 3.
    int32_t SetRawText(const char16_t* text);
    const char16_t* GetTemplateText() { return m_template.GetWide(); }
    int64_t GetTemplateLength() { return m_template.GetWideLength(); }
    // The output text, finalised first when empty; null when finalisation
    // failed. As UTF-16, in the connection's code page, or the buffer.
    const char16_t* GetSqlText();
    const char* GetSqlTextNarrow();
    CDualTextBuffer* GetOutputBuffer();
    // Forgets the output text, so that the next use finalises the template
    // again (markers that took new values write them).
    void DiscardOutput();
    // Cuts the template at a position and releases, last first, every
    // marker at or after it.
    void TruncateTemplate(int64_t position);
    // Cuts the template at a position and keeps only the first
    // `markerCount` markers (a marker written right at the position stays).
    void TruncateTemplateKeeping(int64_t position, int32_t markerCount);
    // " " and the connection's record-lock text, when it has one.
    int32_t AppendRecordLockHint();

    // ---- Statement kind and parsed statement.
    void SetStatementKindFromType(int32_t statementType);
    static int32_t StatementKindFromType(int32_t statementType);
    int32_t GetStatementKind() const { return m_statementKind; }
    void SetStatementKind(int32_t kind) { m_statementKind = kind; }
    // Keeps the statement (counted; null allowed). In direct mode a SET
    // statement makes the kind 10; otherwise a kind still 0 follows the
    // statement's type.
    void SetParsedStatement(CParsedStatement* statement);
    CParsedStatement* GetParsedStatement() const { return m_parsedStatement.Get(); }

    // ---- Markers.
    // A value item holding the host value (typed like it; for the source's
    // column when given), then AddMarker with no name and last int 1.
    int32_t AddValueMarker(const CHostValue& value, int32_t valueType, int32_t flags, CRuntimeItem* source,
                           char16_t escape);
    CSqlParameter* GetMarker(int32_t index) const;
    // Binds every marker flagged kMarkerBindByName from the parsed
    // statement's parameter set; stops at the first failure. 1 without
    // markers, statement or set.
    int32_t BindMarkersByName();
    int32_t BindMarkerByName(CSqlParameter* marker, IHostParameterSet* parameters);
    int32_t BindMarkerFromStatement(CSqlParameter* marker);

    // ---- Select columns (SqlRewriterColumns.cpp).
    // "," first when the select columns are not empty, then the text.
    int32_t AppendListItem(const char16_t* text);
    int32_t RegisterColumn(CRuntimeItem* item);
    // The row count as a select column, with a new 32-bit value item.
    int32_t AddRecordCountColumn();
    int32_t AppendCountColumn(CItemValue* value);
    int32_t RegisterCountColumn(CItemValue* value);
    int32_t GetSelectColumnCount() const { return m_selectColumns.GetCount(); }
    CSelectColumn* GetSelectColumn(int32_t index) const;

    // ---- Item set (SqlRewriterColumns.cpp).
    // With a list: its entries appended to the set (made when absent); null
    // empties the set.
    int32_t MergeItemSet(const CItemFlagList* list);
    // The list merged into the set with the AND rule.
    int32_t AndItemSet(const CItemFlagList* list);
    // The item's flag; 1 without a set or for an item not in it.
    int32_t ItemFlag(const CRuntimeItem* item) const;
    CItemFlagList* GetItemSet() const { return m_itemSet; }
    // Makes the item set; 0 with error 12 when memory runs out.
    int32_t CreateItemSet();

    // ---- Rebuilding host queries (SqlRewriterRebuild.cpp).
    // Rebuilds the statement into the template: direct mode (query flags 1,
    // or bit 0x4) sends it nearly as written; otherwise its clauses are
    // rewritten, the filter's condition (may be null or empty) is ANDed into
    // its WHERE, and its ORDER BY is kept (rewritten, forward) or dropped.
    // 0 when a region fails; the template then holds what was written.
    int32_t RebuildFromParsedStatement(CParsedStatement* statement, CSqlRewriter* filter, int32_t keepOrderBy,
                                       int32_t queryFlags);
    // The steps of the rebuild. The regions it rewrites: the clauses (not in
    // direct mode), the WHERE or the filter's place, the ORDER BY.
    void MarkRebuildRegions(CParsedStatement* statement, IHostStatementAnalysis* analysis, bool direct, bool filtered,
                            int64_t length);
    // The regions of the select list or assignments, tables, condition
    // items, GROUP BY and HAVING.
    void MarkClauseRegions(CParsedStatement* statement, IHostStatementAnalysis* analysis);
    // Each region rewritten in the order of the text, with the text before
    // it copied; filter (null without one) goes into the WHERE. *droppedFrom
    // is where a dropped ORDER BY started. 0 when a region fails.
    int32_t RewriteRegionsInTextOrder(CRewriteWalk& walk, CSqlRewriter* filter, int32_t keepOrderBy,
                                      int64_t* droppedFrom);
    // In direct mode, the copy goes on after the dropped ORDER BY's clause.
    void SkipPastDroppedOrderBy(CRewriteWalk& walk, IHostStatementAnalysis* analysis, int64_t droppedFrom);
    // Where the tail that AppendTail writes starts, with the blanks before it.
    int64_t TailLeftToAppendTail(const CRewriteWalk& walk, CParsedStatement* statement);
    // The text after the last region copied; dropOrderBy leaves out the
    // statement's ORDER BY but keeps what follows it.
    int32_t CopyRestOfText(CRewriteWalk& walk, IHostStatementAnalysis* analysis, bool dropOrderBy);
    // A region appended to the list of the rebuild under way.
    int32_t AddRegion(int32_t kind, int64_t start, int64_t end);
    // The parsed statement's ORDER BY clause appended from its start,
    // reversed unless keepDirection; 1 and nothing without one. *unique
    // (may be null) tells whether a rewritten item made the order unique.
    int32_t RewriteOrderByOnly(int32_t keepDirection, bool* unique = nullptr);
    // The statement text after its last clause appended, unless the rebuild
    // already wrote it; nothing without a parsed statement or in direct mode.
    int32_t AppendTail();
    // Where the WHERE condition starts and ends, or where a new WHERE goes.
    int64_t GetWhereInsertPosition(CParsedStatement* statement);
    int64_t GetWhereEndPosition(CParsedStatement* statement);
    void ComputeWherePositions(CParsedStatement* statement, int64_t* start, int64_t* end);
    // The condition of a host condition statement rewritten as a WHERE
    // condition into the template; the statement's linked object's own
    // statement, when it has one, answers the names.
    int32_t RewriteWhereOfStatement(CParsedStatement* statement);

    // ---- Expressions, names and tables (SqlRewriterExpression.cpp,
    // SqlRewriterNames.cpp).
    // The calculated select item of that name rewritten by a new rewriter,
    // as text in parentheses, its literals written out as MySQL literals.
    // 0 when there is no such item or it fails.
    static int32_t RewriteNamedExpression(CTString& out, CParsedStatement* statement, const char16_t* name,
                                          int32_t region, CErrorContext* context, CSqlConnection* connection);
    // The first select item named `column` (and, with a table, of that table
    // and not calculated); names compared without regard to case.
    static IHostSelectItem* FindSelectItemFor(CParsedStatement* statement, const char16_t* table,
                                              const char16_t* column);
    // The names and parameters of a text written from the copy position of
    // the walk to its end: parameters as markers, names quoted (resolved
    // and qualified in resolve mode).
    int32_t SpliceNamesAndParameters(CRewriteWalk& walk, IHostNameList* list, IHostStatementAnalysis* analysis,
                                     bool resolve);
    // A condition walked into the template; in the WHERE region with a
    // filter that holds text, the filter's condition is ANDed in.
    int32_t RewriteCondition(CRewriteWalk& walk, IHostExpressionNode* condition, CSqlRewriter* filter);
    // The walk of one expression (Algorithms of the expression rewriting).
    int32_t RewriteExpression(CRewriteWalk& walk, IHostExpressionNode* parent, IHostExpressionNode* node,
                              int32_t expectedType);
    // The text of a calculated select item's expression, rewritten by a sub-
    // rewriter, in parentheses, into `out`. With a position (0 or more) the
    // sub-rewriter's markers move to this rewriter, shifted to where `out`
    // is to be written, which the caller does at once; without one (-1) the
    // text stands alone, its literals written out.
    int32_t ExpandCalculatedColumn(CParsedStatement* statement, IHostSelectItem* item, IHostExpressionNode* parent,
                                   int32_t region, CTString& out, int64_t position);
    // Quoting through the connection.
    int32_t QuoteSimpleName(const char16_t* name, CTString& out) const;
    int32_t QuoteDottedName(const char16_t* name, CTString& out) const;
    // `out` := quoted column, or quoted table "." quoted column; the
    // column's compact text when the type test asks for it.
    int32_t ComposeName(CTString& out, int32_t region, int32_t kind, IItemDescription* description,
                        const char16_t* table, const char16_t* column);
    int32_t ComposeQuotedName(CTString& out, const char16_t* table, const char16_t* column) const;

    // ---- Settings.
    int32_t GetDirectMode() const { return m_directMode; }
    void SetDirectMode(int32_t mode) { m_directMode = mode; }
    int32_t GetLiteralMarking() const { return m_literalMarking; }
    void SetLiteralMarking(int32_t marking) { m_literalMarking = marking; }
    int32_t GetDialectOptions() const { return m_dialectOptions; }
    void SetDialectOptions(int32_t options) { m_dialectOptions = options; }
    CDualTextBuffer& GetExtraColumnText() { return m_extraColumnText; }
    int32_t GetColumnSelectionFlags() const { return m_columnSelectionFlags; }
    void SetColumnSelectionFlags(int32_t flags) { m_columnSelectionFlags = flags; }
    int64_t GetRowLimit() const { return m_rowLimit; }
    void SetRowLimit(int64_t limit) { m_rowLimit = limit; }
    int64_t GetRowOffset() const { return m_rowOffset; }
    void SetRowOffset(int64_t offset) { m_rowOffset = offset; }
    const void* GetColumnBeingExpanded() const { return m_columnBeingExpanded; }
    void SetColumnBeingExpanded(const void* column) { m_columnBeingExpanded = column; }
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }
    CSqlConnection* GetConnection() const { return m_connection.Get(); }

protected:
    // One blank before the next character when the output does not end in
    // one and that character is not one.
    void SeparateTokens(char16_t next);
    // TOP n made a LIMIT, then " LIMIT n" or " LIMIT offset, n" (MySQL).
    void ApplyLimitClause();
    // A literal buffer in the connection's code page.
    void PrepareLiteralBuffer(CDualTextBuffer& buffer) const;
    int32_t FinaliseIfEmpty();
    // Replaces a file-backed marker's file name by the file's content. 1, or
    // 0 when the file cannot be read.
    int32_t LoadFileValue(CSqlParameter* marker);
    // A new value item through the root's factory; null (out of memory
    // reported) when it cannot be made.
    CItemValue* NewValueItem() const;
    // A narrow text value as a UTF-16 text value, converted from the code page.
    int32_t NarrowTextAsWide(const CHostValue& value, int32_t codePage, CHostValue& out);
    // The pattern of a LIKE value, escaped, as a host value.
    int32_t EscapeLikeWide(const CHostValue& value, char16_t escape, CHostValue& pattern);
    int32_t EscapeLikeNarrow(const CHostValue& value, char escape, CHostValue& pattern);
    void ReleaseMarkers();
    void ReleaseSelectColumns();

    // ---- The rewriting of host queries: one operation per region kind and
    // the pieces of the expression walk.
    // The host text from the walk's copy position up to `position` written
    // for MySQL, piece by piece: the host's names and parameters listed
    // there as quoted names and markers, texts as markers, names in the
    // host's quotes quoted, comments as a blank, character-set introducers
    // left to the markers; "||" and "(+)", which mean something else or
    // nothing to MySQL, fail the walk (error 48). 0 when the walk failed.
    int32_t CopyText(CRewriteWalk& walk, int64_t position);
    // A host text as a marker; after LIKE a pattern with the statement's
    // escape character.
    int32_t WriteHostTextLiteral(CRewriteWalk& walk, const stHostTextPiece& piece, bool pattern);
    // One entry of the walk's names and parameters.
    int32_t WriteListEntry(CRewriteWalk& walk, int32_t index);
    int32_t RewriteRegionAt(CRewriteWalk& walk, int32_t kind, int64_t start, int64_t end, CSqlRewriter* filter,
                            int32_t keepOrderBy);
    int32_t RewriteConditionItem(CRewriteWalk& walk, int64_t start, int64_t end);
    int32_t RewriteGroupBy(CRewriteWalk& walk);
    int32_t RewriteOrderBy(CRewriteWalk& walk, int32_t rewriteItems, int32_t keepDirection, bool* unique);
    int32_t RewriteOrderByItem(CRewriteWalk& walk, IHostOrderItem* item, bool* unique);
    int32_t RewriteTableReference(CRewriteWalk& walk, int64_t start, int64_t end);
    int32_t RewriteSelectList(CRewriteWalk& walk);
    // The alias of the item written before (its own alias range, else a
    // word after "AS" before `limit`), quoted.
    int32_t RewriteAlias(CRewriteWalk& walk, int64_t limit, IHostSelectItem* previous);
    int32_t RewriteAssignments(CRewriteWalk& walk);
    int32_t RewriteColumnOperandReference(CRewriteWalk& walk, IHostExpressionNode* node);
    // 1, or 0 with error 48 for a name written with the host's outer-join
    // mark.
    int32_t RefuseOuterJoinMark(IHostExpressionNode* node);
    int32_t RewriteColumnOperand(CRewriteWalk& walk, IHostExpressionNode* parent, IHostExpressionNode* node);
    int32_t RewriteColumnName(CRewriteWalk& walk, IHostExpressionNode* parent, IHostExpressionNode* node,
                              CTString& out);
    // A literal as a marker; `compared`: it is compared with (or assigned
    // to) the column met before it, whose type it then takes.
    int32_t RewriteLiteralOperand(CRewriteWalk& walk, IHostExpressionNode* parent, IHostExpressionNode* node,
                                  int32_t expectedType, bool compared);
    // Rewrites a comparison of a date column with NULL or an empty text as
    // the NULL test it means; false (nothing written) in any other case.
    bool RewriteNullComparison(CRewriteWalk& walk, IHostExpressionNode* node);
    int32_t ResultTypeOfNode(CRewriteWalk& walk, IHostExpressionNode* node, int32_t kind, int32_t child,
                             int32_t expectedType);
    int32_t SpliceConditionRegion(CRewriteWalk& walk, IHostExpressionNode* expression);
    int32_t ResolveQualifiedName(CTString& out, IHostStatementAnalysis* analysis, const char16_t* table,
                                 const char16_t* column, int32_t kind);
    // A qualifier as the server knows it: an alias of the statement as it
    // is, another name's evaluated form, else the analysis's table name.
    void ResolveQualifier(CParsedStatement* statement, const char16_t* qualifier, CTString& out) const;
    // The table and column of a select item as the server knows them.
    void ResolveAlias(CParsedStatement* statement, const char16_t* table, const char16_t* column, CTString& outTable,
                      CTString& outColumn) const;
    int32_t ResolveAndQuote(CParsedStatement* statement, const char16_t* table, const char16_t* column,
                            CTString& out);
    // A marker of a host value bound by name at finalisation.
    int32_t AddNamedValueMarker(const CHostValue& value, int32_t valueType, int32_t flags, CRuntimeItem* source,
                                const char16_t* name, char16_t escape);
    // Whether this rewriter or one it expands for is expanding the item.
    bool IsExpanding(const void* item) const;

private:
    CHostRef<CErrorContext> m_errorContext;
    CSharedRef<CSqlConnection> m_connection;
    int32_t m_directMode = 0;
    int32_t m_statementKind = SQL_STATEMENT_NONE;
    CSharedRef<CParsedStatement> m_parsedStatement;
    CDualTextBuffer m_template;
    CSharedObjectArray m_markers{50};
    int32_t m_literalMarking = 1;
    int32_t m_dialectOptions = 0;
    CDualTextBuffer m_extraColumnText;
    int32_t m_columnSelectionFlags = 3;
    CSharedObjectArray m_selectColumns{50};
    int64_t m_rowLimit = -1;
    int64_t m_rowOffset = -1;
    CDualTextBuffer m_output;
    // Scratch buffer of the literal being written.
    CDualTextBuffer m_literal;
    const void* m_columnBeingExpanded = nullptr;
    CItemFlagList* m_itemSet = nullptr;
    int32_t m_finaliseFailed = 0;
    // The regions of the rebuild under way (CRewriteRegion).
    CSharedObjectArray m_regions{10};
    // The end of the statement text that the rebuild has written into the
    // template (the tail after it not yet written), 0 when none was rebuilt.
    int64_t m_sourceWrittenEnd = 0;
    // The rewriter whose calculated column this one expands, null at the top.
    const CSqlRewriter* m_expandingFor = nullptr;
};
