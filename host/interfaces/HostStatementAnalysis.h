// The host's statement-analysis objects: what the host's SQL layer makes of
// a query it opens as a data file, or of a condition text it attaches to a
// filter. The driver never parses SQL itself; it keeps the analysis (through
// sql/ParsedStatement.h), walks its clauses, items and expression trees, and
// rebuilds the statement text from them. The stand-in host's analyser
// (standin/StatementAnalysis.h) implements these classes; the driver calls
// them by position, so every slot is listed in order, reserved ones included.
//
// Conventions shared by every class here:
//  - texts are UTF-16, owned by the object that answers them and valid while
//    the analysis lives; a missing text is answered as "" (never null) unless
//    the slot says null;
//  - positions index the statement text in UTF-16 units; a range is
//    {start, end} with `end` the position of the LAST character; an item or
//    node that has no text of its own answers {-1, -1};
//  - iterators take a restart flag: 1 starts again from the first element,
//    0 continues; null ends the walk, and further calls with 0 keep answering
//    null until restarted;
//  - objects handed out by iterators, getters and lookups are borrowed (no
//    reference added; valid while the analysis lives) unless the slot says
//    "with a reference", in which case the caller gives it back through the
//    object's Release;
//  - slots marked "may raise" can throw a C++ exception of the host's; the
//    driver catches every exception at those calls.
//
// Statement types (GetStatementType): 1 SELECT, 2 SELECT DISTINCT, 3 UPDATE,
// 4 INSERT, 5 DELETE, 6 CREATE TABLE, 7 DROP TABLE, 8 any other statement;
// an analysis of a condition text answers 0.
//
// The host numbers expression node kinds and functions its own way; the
// numbering below is this host's (the names are the HOSTNODE_ and HOSTFUNC_
// constants at the end of this header):
//   1 parentheses (child: the inner expression; first range the inner text,
//     second range the text with its parentheses), 2 AND, 3 parenthesised
//     list of values (children: the elements; ranges as for 1), 4 OR, 5 NOT,
//   6 COALESCE, 7 IFNULL, 8 NULLIF,
//   9 =, 10 <>, 11 <, 12 <=, 13 >, 14 >=,
//   15 +, 16 binary -, 17 *, 18 /, 19 %, 20 || (concatenation), 21 unary -,
//   22 BETWEEN, 23 IN, 24 EXISTS, 25 sub-query (opaque: no children, its text
//     is copied as written), 26 CASE,
//   27 COUNT, 28 SUM, 29 AVG, 30 MIN, 31 MAX (the aggregate kinds),
//   32 LIKE, 33 IS NULL (LIKE, IN, BETWEEN and IS NULL answer IsNegated 1 for
//     their NOT forms),
//   34 ABS, 35 ROUND, 36 FLOOR, 37 CEILING, 38 MOD, 39 POWER, 40 SQRT, 41 SIGN,
//   42 UPPER, 43 LOWER, 44 TRIM, 45 LTRIM, 46 RTRIM,
//   47 name (a column reference), 48 literal value (a text's range takes in
//     its character-set introducer, N'x' or _utf8'x'), 49 parameter left unbound
//     (a parameter of an analysed clause becomes a literal holding the
//     parameter set's value; see the names-and-parameters list below),
//   50 SUBSTRING, 51 REPLACE, 52 LEFT, 53 RIGHT, 54 LENGTH, 55 CHAR_LENGTH,
//   56 LOCATE, 57 ASCII, 58 "*" (the argument of COUNT(*)),
//   59 NOW, 60 CURRENT_DATE, 61 CURRENT_TIME, 62 YEAR, 63 MONTH, 64 DAY,
//   65 HOUR, 66 MINUTE, 67 SECOND, 68 CONCAT, 69 LPAD, 70 RPAD, 71 SPACE,
//   72 REPEAT, 73 a construct the host has and SQL servers lack (the host's
//   MATCHES operator), 74 CAST to a number, 88 CAST to text, 95 HEX,
//   96 QUOTE, 98 ADDDATE, 99 DAYOFWEEK, 100 DATEDIFF, 101 LAST_DAY,
//   102 DATE_FORMAT, 103 DATE, 110 any other function call (by name).
// Function numbers (GetFunctionNumber) name the function of a call node:
// COUNT 15, SUM 16, AVG 29, MIN 30, MAX 40 (the aggregate functions); every
// other function of the list above answers 1000 + its node kind; a call of
// kind 110 answers 1110; nodes that are no function call answer 0.
//
// Host SQL-layer column type codes (GetColumnType) are those the driver maps
// to item types (ItemTypeFromStatementType): 2 text, 3 int16, 4 int8, 5 int32,
// 6 real32, 7 real64, 9 uint16, 10 date text, 11 time, 12 character,
// 13 real64, 14 date, 17 currency, 18 binary memo, 23 fixed text, 24 64-bit
// automatic identifier, 25 int64, 26 uint32, 27 uint64, 28 binary,
// 33 int32, 34 date-time, 35 duration, 36 uint8, 37 boolean, 38 32-bit
// automatic identifier, 39 UTF-16 text, 40 UTF-16 memo, 41 numeric; any
// other code stands for a text memo.
#pragma once

#include <cstdint>

class CHostValue;
class IItemDescription;

// A stretch of the statement text; `end` is the last character.
struct stHostTextRange {
    int64_t start;
    int64_t end;
};
static_assert(sizeof(stHostTextRange) == 16);

// The values of a query's parameters, by name. It is also the host's
// parameter object of a query opened as a data file, which carries the read
// flags and the name of the key to browse.
class IHostParameterSet {
public:
    virtual int32_t AddRef() = 0;                                      // 0
    virtual int32_t Release() = 0;                                     // 1
    // 2: the value of the parameter of that name (case ignored), or null.
    virtual CHostValue* GetValueByName(const char16_t* name) = 0;
    // 3: 0 until the host has set the values again for a re-run, then the
    // number of the setting.
    virtual int32_t GetState() = 0;
    virtual int32_t GetReadFlags() = 0;                                // 4
    virtual const char16_t* GetKeyName() = 0;                          // 5

protected:
    ~IHostParameterSet() = default;
};

// One node of an expression tree. The whole tree shares the analysis's
// lifetime: AddRef and Release count on the analysis, so a node handed out
// "with a reference" keeps the whole analysis alive.
class IHostExpressionNode {
public:
    virtual int32_t AddRef() = 0;                                      // 0
    virtual int32_t Release() = 0;                                     // 1
    virtual int32_t GetKind() = 0;                                     // 2
    virtual int32_t GetChildCount() = 0;                               // 3
    // 4: the child at *position (counted from 0), advancing *position; null
    // after the last child.
    virtual IHostExpressionNode* NextChild(int32_t* position) = 0;
    // 5: the node's own text. Nodes of kinds 1 and 3 answer their inner text
    // here and their whole text in slot 6; every other node answers the same
    // range in both.
    virtual stHostTextRange GetFirstRange() = 0;
    virtual stHostTextRange GetSecondRange() = 0;                      // 6
    virtual const char16_t* GetColumnName() = 0;                       // 7: name nodes
    virtual const char16_t* GetTableQualifier() = 0;                   // 8: name nodes; "" when none
    // 9: a literal's value; null for other nodes. A NULL literal is an empty
    // value (host type 0) with the NULL flag.
    virtual CHostValue* GetValue() = 0;
    virtual char16_t GetEscapeCharacter() = 0;                         // 10: LIKE; 0 when none
    virtual int32_t GetFunctionNumber() = 0;                           // 11
    virtual int32_t GetColumnType() = 0;                               // 12: of the node's result
    // 13: for a literal made from a parameter (and a kind 49 node), the
    // parameter's name; "" otherwise.
    virtual const char16_t* GetParameterName() = 0;
    virtual IHostExpressionNode* GetChild(int32_t index) = 0;          // 14: null outside
    virtual int32_t IsNegated() = 0;                                   // 15
    virtual const char16_t* GetFunctionName() = 0;                     // 16: call nodes, as written
    // 17: name nodes: the name by which the statement knows the table the
    // host resolved the name to (the table's alias, else its name); "" when
    // the name stands for a select item, and for other nodes.
    virtual const char16_t* GetResolvedTable() = 0;
    virtual int64_t Reserved18() = 0;                                  // 18..27: 0
    virtual int64_t Reserved19() = 0;
    virtual int64_t Reserved20() = 0;
    virtual int64_t Reserved21() = 0;
    virtual int64_t Reserved22() = 0;
    virtual int64_t Reserved23() = 0;
    virtual int64_t Reserved24() = 0;
    virtual int64_t Reserved25() = 0;
    virtual int64_t Reserved26() = 0;
    virtual int64_t Reserved27() = 0;
    // 28: a name node written with the outer-join mark "(+)" (after the
    // node's range).
    virtual int32_t HasOuterJoinMark() = 0;

protected:
    ~IHostExpressionNode() = default;
};

// One item of the select list (also what the analysis's FindItemByName
// answers).
class IHostSelectItem {
public:
    virtual int32_t AddRef() = 0;                                      // 0
    virtual int32_t Release() = 0;                                     // 1
    // 2: where the item comes from: "table.column" with the table's own name
    // for a plain column, the expression text for a calculated item.
    virtual const char16_t* GetSourceText() = 0;
    // 3: the item's name: its alias, else the column's name, else (for a
    // calculated item) its expression text as written.
    virtual const char16_t* GetName() = 0;
    // 4: the expression as written, alias excluded; {-1, -1} for the items
    // that "*" stands for.
    virtual stHostTextRange GetRange() = 0;
    // 5: the name by which the statement knows the item's table (its alias,
    // else its name); "" for a calculated item.
    virtual const char16_t* GetTableName() = 0;
    virtual int32_t GetSize() = 0;                                     // 6: in bytes
    virtual int32_t GetDecimalDigits() = 0;                            // 7
    virtual int32_t GetColumnType() = 0;                               // 8
    // 9: the column's own name in its table; a calculated item's name.
    virtual const char16_t* GetSqlName() = 0;
    // 10: the expression node (a name node for a plain column); null for
    // the items that "*" stands for.
    virtual IHostExpressionNode* GetExpression() = 0;
    // 11: 0 for a plain column; 1 for an expression the server computes.
    virtual int32_t GetCalculatedMark() = 0;
    // 12: 1 when a write through the query can change the column (a plain
    // column of a statement over one table, without DISTINCT or GROUP BY).
    virtual int32_t IsUpdatable() = 0;
    virtual int32_t GetSelectIndex() = 0;                              // 13: from 0
    // 14: the table's own name for a plain column; "" for a calculated item.
    virtual const char16_t* GetSourceTableName() = 0;
    virtual const char16_t* GetAlias() = 0;                            // 15: "" when none
    virtual stHostTextRange GetAliasRange() = 0;                       // 16: {-1, -1} when none
    virtual int64_t Reserved17() = 0;                                  // 17..20: 0
    virtual int64_t Reserved18() = 0;
    virtual int64_t Reserved19() = 0;
    virtual int64_t Reserved20() = 0;
    // 21: the item's expression text exactly as written ("c.name", "a+1").
    virtual const char16_t* GetExpressionText() = 0;

protected:
    ~IHostSelectItem() = default;
};

// One table reference of the FROM clause (or the table of an UPDATE, INSERT,
// DELETE or DROP TABLE).
class IHostTableItem {
public:
    virtual int32_t AddRef() = 0;                                      // 0
    virtual int32_t Release() = 0;                                     // 1
    virtual const char16_t* GetName() = 0;                             // 2: as written ("db.t" kept)
    virtual const char16_t* GetAlias() = 0;                            // 3: the alias, else the name
    virtual stHostTextRange GetRange() = 0;                            // 4: name and alias
    virtual stHostTextRange GetNameRange() = 0;                        // 5
    virtual stHostTextRange GetAliasRange() = 0;                       // 6: {-1, -1} without alias
    virtual int32_t HasAlias() = 0;                                    // 7

protected:
    ~IHostTableItem() = default;
};

// The object that names a table for quoting and knows its columns; the
// analysis hands it out for a table item, with a reference.
class IHostTableObject {
public:
    virtual int32_t AddRef() = 0;                                      // 0
    virtual int32_t Release() = 0;                                     // 1
    // 2: the table's own name (its name in the database), unevaluated.
    virtual const char16_t* GetName() = 0;
    // 3: the description of the column of that name (case ignored), or null.
    virtual IItemDescription* FindColumn(const char16_t* name) = 0;
    // 4: the table's own name of the column of that name, or null.
    virtual const char16_t* MapColumnName(const char16_t* name) = 0;

protected:
    ~IHostTableObject() = default;
};

// One item of the ORDER BY clause.
class IHostOrderItem {
public:
    virtual int32_t AddRef() = 0;                                      // 0
    virtual int32_t Release() = 0;                                     // 1
    virtual int32_t GetDirection() = 0;                                // 2: 1 descending, 0 ascending
    // 3: the index in the select list of the select item it names (by name,
    // alias, the same expression or a position number), -1 when none.
    virtual int32_t GetSelectIndex() = 0;
    // 4: the item with its ASC or DESC, and whatever stands between them
    // (blanks, line ends, comments); the expression's own text is the
    // range of its node (slot 6).
    virtual stHostTextRange GetRange() = 0;
    virtual const char16_t* GetText() = 0;                             // 5: the expression as written
    virtual IHostExpressionNode* GetExpression() = 0;                  // 6

protected:
    ~IHostOrderItem() = default;
};

// One item of the GROUP BY clause. The driver copies the first seven
// answers once (CGroupItemSnapshot), so these objects are not counted.
class IHostGroupItem {
public:
    virtual const char16_t* GetText() = 0;                             // 0: as written
    virtual int32_t GetSelectIndex() = 0;                              // 1: -1 when none
    // 2: "table.column" with the table's own name for a column, else the text.
    virtual const char16_t* GetSourceText() = 0;
    // 3: the column's name; "" for an expression or a position number.
    virtual const char16_t* GetColumnName() = 0;
    virtual stHostTextRange GetRange() = 0;                            // 4
    // 5: the qualifier as written, else the name by which the statement
    // knows the column's table; "" for an expression.
    virtual const char16_t* GetTableName() = 0;
    // 6: when the column name is empty, the name of the select item the item
    // stands for (a position number or an alias); "" otherwise.
    virtual const char16_t* GetFurtherText() = 0;
    virtual IHostExpressionNode* GetExpression() = 0;                  // 7

protected:
    ~IHostGroupItem() = default;
};

// A condition the analysis lists outside WHERE and HAVING: the ON condition
// of a join.
class IHostConditionItem {
public:
    virtual stHostTextRange GetRange() = 0;                            // 0
    virtual IHostExpressionNode* GetCondition() = 0;                   // 1

protected:
    ~IHostConditionItem() = default;
};

// An UPDATE SET item (column = value) or an INSERT column/value pair.
class IHostAssignment {
public:
    virtual IHostExpressionNode* GetColumn() = 0;                      // 0: a name node
    virtual IHostExpressionNode* GetValue() = 0;                       // 1
    // 2: the SET item's whole text; for an INSERT pair, the value's range.
    virtual stHostTextRange GetRange() = 0;

protected:
    ~IHostAssignment() = default;
};

// The clauses of the statement, walked by iterators.
class IHostClauseStructure {
public:
    virtual IHostSelectItem* NextSelectItem(int32_t restart) = 0;      // 0
    virtual IHostGroupItem* NextGroupItem(int32_t restart) = 0;        // 1
    virtual IHostOrderItem* NextOrderItem(int32_t restart) = 0;        // 2
    virtual IHostConditionItem* NextConditionItem(int32_t restart) = 0;  // 3
    virtual IHostAssignment* NextAssignment(int32_t restart) = 0;      // 4: UPDATE SET items
    virtual IHostAssignment* NextInsertPair(int32_t restart) = 0;      // 5
    virtual IHostTableItem* NextTable(int32_t restart) = 0;            // 6
    virtual int32_t GetGroupItemCount() = 0;                           // 7

protected:
    ~IHostClauseStructure() = default;
};

// Kinds of the entries of the names-and-parameters list.
enum : int32_t {
    HOSTNAME_ENTRY_NAME = 1,
    HOSTNAME_ENTRY_PARAMETER = 2,
};

// Flag of a parameter occurrence: its value is to be taken again, by name,
// from the parameter set when the statement is finalised.
inline constexpr int32_t HOSTPARAMETER_BIND_BY_NAME = 0x10000;

// The column references and parameter occurrences of the whole text, in
// text order, for every statement (the parameters of a sub-query too); a
// condition text lists nothing. A name's entry covers the name alone,
// never an outer-join mark written after it.
class IHostNameList {
public:
    virtual int32_t GetCount() = 0;                                    // 0
    virtual int32_t GetKind(int32_t index) = 0;                        // 1: HOSTNAME_ENTRY_
    virtual int64_t GetPosition(int32_t index) = 0;                    // 2
    virtual int64_t GetLength(int32_t index) = 0;                      // 3
    virtual const char16_t* GetTableName(int32_t index) = 0;           // 4: names; "" when none
    virtual const char16_t* GetColumnName(int32_t index) = 0;          // 5: names
    // 6: a parameter's value (the parameter set's, else a NULL value).
    virtual CHostValue* GetValue(int32_t index) = 0;
    virtual int32_t GetFlags(int32_t index) = 0;                       // 7: parameters
    virtual const char16_t* GetParameterName(int32_t index) = 0;       // 8: parameters

protected:
    ~IHostNameList() = default;
};

// The analysis of one statement or condition text.
class IHostStatementAnalysis {
public:
    virtual int32_t AddRef() = 0;                                      // 0
    virtual int32_t Release() = 0;                                     // 1
    virtual const char16_t* GetStatementText() = 0;                    // 2
    // 3: the WHERE keyword; 0 or less when none. An analysis of a condition
    // text answers 0 here and the condition's last character in slot 4.
    virtual int64_t GetWhereStart() = 0;
    virtual int64_t GetWhereEnd() = 0;       // 4: last character of the condition; -1 when none
    virtual int64_t GetOrderByStart() = 0;   // 5: the ORDER keyword; 0 or less when none
    virtual int64_t Reserved6() = 0;                                   // 6..10: 0
    virtual int64_t Reserved7() = 0;
    virtual int64_t Reserved8() = 0;
    virtual int64_t Reserved9() = 0;
    virtual int64_t Reserved10() = 0;
    virtual IHostClauseStructure* GetClauseStructure() = 0;            // 11
    virtual int64_t GetHavingStart() = 0;    // 12: the HAVING keyword; 0 or less when none
    virtual int64_t GetHavingEnd() = 0;      // 13: -1 when none
    // 14: the root of the WHERE condition (for a condition text, of the
    // whole text), with a reference; null when none.
    virtual IHostExpressionNode* GetWhereCondition() = 0;
    virtual IHostNameList* GetNamesAndParameters() = 0;                // 15
    // 16: the description of the column a plain select item reads (its
    // table's column), or null; may raise.
    virtual IItemDescription* GetItemKeyInfo(IHostSelectItem* item) = 0;
    // 17: the select item of that name (case ignored), or null.
    virtual IHostSelectItem* FindItemByName(const char16_t* name) = 0;
    // 18: the object that names the table item's table, with a reference;
    // null for a table item that is not this analysis's.
    virtual IHostTableObject* GetTableObject(IHostTableItem* table) = 0;
    virtual int32_t GetStatementType() = 0;                            // 19
    virtual IHostExpressionNode* GetHavingCondition() = 0;             // 20: with a reference
    // 21: the last character of the ORDER BY clause, -1 when none.
    virtual int64_t GetFirstClauseEnd() = 0;
    // 22: the last character of the GROUP BY clause, -1 when none.
    virtual int64_t GetSecondClauseEnd() = 0;
    // 23: the position just after the last character of the select list.
    virtual int64_t GetSelectListEnd() = 0;
    // 24: writes the evaluated form of an expression text (a name the host
    // maps to another, such as a logical table name to the server's) with a
    // NUL into the buffer when it fits; answers its length, 0 when the text
    // has no evaluated form. A length of `capacity` or more means nothing
    // was written. May raise.
    virtual int32_t EvaluateText(const char16_t* text, char16_t* buffer, int32_t capacity) = 0;
    // 25: the description of a column of a table of the statement (the
    // table's alias or name; "" searches every table in FROM order), or null.
    virtual IItemDescription* FindColumn(const char16_t* table, const char16_t* column) = 0;
    // 26: the own name of the table that a qualifier (an alias or a name)
    // names in the statement, or null.
    virtual const char16_t* GetTableNameFor(const char16_t* qualifier) = 0;

protected:
    ~IHostStatementAnalysis() = default;
};

// Node kinds of this host (see the table at the top).
enum : int32_t {
    HOSTNODE_PARENTHESES = 1,
    HOSTNODE_AND = 2,
    HOSTNODE_VALUE_LIST = 3,
    HOSTNODE_OR = 4,
    HOSTNODE_NOT = 5,
    HOSTNODE_COALESCE = 6,
    HOSTNODE_IFNULL = 7,
    HOSTNODE_NULLIF = 8,
    HOSTNODE_EQUAL = 9,
    HOSTNODE_NOT_EQUAL = 10,
    HOSTNODE_LESS = 11,
    HOSTNODE_LESS_EQUAL = 12,
    HOSTNODE_GREATER = 13,
    HOSTNODE_GREATER_EQUAL = 14,
    HOSTNODE_ADD = 15,
    HOSTNODE_SUBTRACT = 16,
    HOSTNODE_MULTIPLY = 17,
    HOSTNODE_DIVIDE = 18,
    HOSTNODE_MODULO = 19,
    HOSTNODE_CONCATENATE = 20,
    HOSTNODE_NEGATE = 21,
    HOSTNODE_BETWEEN = 22,
    HOSTNODE_IN = 23,
    HOSTNODE_EXISTS = 24,
    HOSTNODE_SUBQUERY = 25,
    HOSTNODE_CASE = 26,
    HOSTNODE_COUNT = 27,
    HOSTNODE_SUM = 28,
    HOSTNODE_AVG = 29,
    HOSTNODE_MIN = 30,
    HOSTNODE_MAX = 31,
    HOSTNODE_LIKE = 32,
    HOSTNODE_IS_NULL = 33,
    HOSTNODE_ABS = 34,
    HOSTNODE_ROUND = 35,
    HOSTNODE_FLOOR = 36,
    HOSTNODE_CEILING = 37,
    HOSTNODE_MOD = 38,
    HOSTNODE_POWER = 39,
    HOSTNODE_SQRT = 40,
    HOSTNODE_SIGN = 41,
    HOSTNODE_UPPER = 42,
    HOSTNODE_LOWER = 43,
    HOSTNODE_TRIM = 44,
    HOSTNODE_LTRIM = 45,
    HOSTNODE_RTRIM = 46,
    HOSTNODE_NAME = 47,
    HOSTNODE_LITERAL = 48,
    HOSTNODE_PARAMETER = 49,
    HOSTNODE_SUBSTRING = 50,
    HOSTNODE_REPLACE = 51,
    HOSTNODE_LEFT = 52,
    HOSTNODE_RIGHT = 53,
    HOSTNODE_LENGTH = 54,
    HOSTNODE_CHAR_LENGTH = 55,
    HOSTNODE_LOCATE = 56,
    HOSTNODE_ASCII = 57,
    HOSTNODE_STAR = 58,
    HOSTNODE_NOW = 59,
    HOSTNODE_CURRENT_DATE = 60,
    HOSTNODE_CURRENT_TIME = 61,
    HOSTNODE_YEAR = 62,
    HOSTNODE_MONTH = 63,
    HOSTNODE_DAY = 64,
    HOSTNODE_HOUR = 65,
    HOSTNODE_MINUTE = 66,
    HOSTNODE_SECOND = 67,
    HOSTNODE_CONCAT = 68,
    HOSTNODE_LPAD = 69,
    HOSTNODE_RPAD = 70,
    HOSTNODE_SPACE = 71,
    HOSTNODE_REPEAT = 72,
    HOSTNODE_UNSUPPORTED = 73,
    HOSTNODE_CAST_NUMBER = 74,
    HOSTNODE_CAST_TEXT = 88,
    HOSTNODE_HEX = 95,
    HOSTNODE_QUOTE = 96,
    HOSTNODE_ADDDATE = 98,
    HOSTNODE_DAYOFWEEK = 99,
    HOSTNODE_DATEDIFF = 100,
    HOSTNODE_LAST_DAY = 101,
    HOSTNODE_DATE_FORMAT = 102,
    HOSTNODE_DATE = 103,
    HOSTNODE_FUNCTION = 110,
};

// Function numbers of the aggregate functions; other functions answer
// HOSTFUNC_KIND_BASE + their node kind.
enum : int32_t {
    HOSTFUNC_COUNT = 15,
    HOSTFUNC_SUM = 16,
    HOSTFUNC_AVG = 29,
    HOSTFUNC_MIN = 30,
    HOSTFUNC_MAX = 40,
    HOSTFUNC_KIND_BASE = 1000,
};

// Statement types.
enum : int32_t {
    HOSTSTATEMENT_CONDITION = 0,
    HOSTSTATEMENT_SELECT = 1,
    HOSTSTATEMENT_SELECT_DISTINCT = 2,
    HOSTSTATEMENT_UPDATE = 3,
    HOSTSTATEMENT_INSERT = 4,
    HOSTSTATEMENT_DELETE = 5,
    HOSTSTATEMENT_CREATE_TABLE = 6,
    HOSTSTATEMENT_DROP_TABLE = 7,
    HOSTSTATEMENT_OTHER = 8,
};

// Slot numbers the driver relies on by position.
inline constexpr int kAnalysisSlotClauseStructure = 11;
inline constexpr int kAnalysisSlotEvaluateText = 24;
inline constexpr int kClauseSlotNextSelectItem = 0;
inline constexpr int kClauseSlotNextTable = 6;
inline constexpr int kSelectItemSlotName = 3;
inline constexpr int kSelectItemSlotCalculatedMark = 11;
inline constexpr int kSelectItemSlotExpressionText = 21;
inline constexpr int kNodeSlotOuterJoinMark = 28;
