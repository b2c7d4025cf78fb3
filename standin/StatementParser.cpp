// The stand-in host's statement analyser (standin/StatementParser.h): the
// parser proper, then the passes that resolve names against the tables,
// give select items, ORDER BY and GROUP BY items their select-list places,
// type the nodes and list names and parameters.
#include "standin/StatementParser.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "host/HostRef.h"
#include "standin/SqlTokenizer.h"

namespace standin {

namespace {

// Thrown by FailAt and caught in Analyse, which turns it into a null result and an error text.
// Throwing lets a failure deep inside an expression leave every recursive parse method at once,
// without each of them checking a result.
struct stParseFailure {
    std::u16string message;
};

// One name the parser knows as a function, with the fewest and the most arguments it takes.
// Several names may share one kind, as SUBSTR and SUBSTRING do; the node then keeps the name as
// written in functionName.
struct stFunctionSpec {
    const char16_t* name;
    int32_t kind;
    int32_t minArguments;
    int32_t maxArguments;
};

// The upper bound for functions that take a list of arguments. It is compared like any other
// maximum in ParseCall, so CONCAT with 1001 arguments is refused.
constexpr int32_t kMany = 1000;

// The deepest nesting of expressions (parentheses, calls, CASE, NOT and
// signs) the parser descends into; a deeper text is refused, as a host's
// analyser does, instead of running the recursion off the stack.
constexpr int32_t kMaxNesting = 256;

// FindFunction searches this table from the top and returns the first match. ParsePrimary relies
// on CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP being listed, since it uses their entries
// without a null check. A name that is absent still parses as a call, but as HOSTNODE_FUNCTION and
// with no check of its argument count.
constexpr stFunctionSpec kFunctions[] = {
    {u"COALESCE", HOSTNODE_COALESCE, 1, kMany}, {u"IFNULL", HOSTNODE_IFNULL, 2, 2},
    {u"NULLIF", HOSTNODE_NULLIF, 2, 2},         {u"COUNT", HOSTNODE_COUNT, 1, 1},
    {u"SUM", HOSTNODE_SUM, 1, 1},               {u"AVG", HOSTNODE_AVG, 1, 1},
    {u"MIN", HOSTNODE_MIN, 1, 1},               {u"MAX", HOSTNODE_MAX, 1, 1},
    {u"ABS", HOSTNODE_ABS, 1, 1},               {u"ROUND", HOSTNODE_ROUND, 1, 2},
    {u"FLOOR", HOSTNODE_FLOOR, 1, 1},           {u"CEILING", HOSTNODE_CEILING, 1, 1},
    {u"CEIL", HOSTNODE_CEILING, 1, 1},          {u"MOD", HOSTNODE_MOD, 2, 2},
    {u"POWER", HOSTNODE_POWER, 2, 2},           {u"POW", HOSTNODE_POWER, 2, 2},
    {u"SQRT", HOSTNODE_SQRT, 1, 1},             {u"SIGN", HOSTNODE_SIGN, 1, 1},
    {u"UPPER", HOSTNODE_UPPER, 1, 1},           {u"UCASE", HOSTNODE_UPPER, 1, 1},
    {u"LOWER", HOSTNODE_LOWER, 1, 1},           {u"LCASE", HOSTNODE_LOWER, 1, 1},
    {u"TRIM", HOSTNODE_TRIM, 1, 1},             {u"LTRIM", HOSTNODE_LTRIM, 1, 1},
    {u"RTRIM", HOSTNODE_RTRIM, 1, 1},           {u"SUBSTRING", HOSTNODE_SUBSTRING, 2, 3},
    {u"SUBSTR", HOSTNODE_SUBSTRING, 2, 3},      {u"REPLACE", HOSTNODE_REPLACE, 3, 3},
    {u"LEFT", HOSTNODE_LEFT, 2, 2},             {u"RIGHT", HOSTNODE_RIGHT, 2, 2},
    {u"LENGTH", HOSTNODE_LENGTH, 1, 1},         {u"CHAR_LENGTH", HOSTNODE_CHAR_LENGTH, 1, 1},
    {u"LOCATE", HOSTNODE_LOCATE, 2, 3},         {u"ASCII", HOSTNODE_ASCII, 1, 1},
    {u"NOW", HOSTNODE_NOW, 0, 0},               {u"CURRENT_TIMESTAMP", HOSTNODE_NOW, 0, 0},
    {u"CURRENT_DATE", HOSTNODE_CURRENT_DATE, 0, 0}, {u"CURDATE", HOSTNODE_CURRENT_DATE, 0, 0},
    {u"CURRENT_TIME", HOSTNODE_CURRENT_TIME, 0, 0}, {u"CURTIME", HOSTNODE_CURRENT_TIME, 0, 0},
    {u"YEAR", HOSTNODE_YEAR, 1, 1},             {u"MONTH", HOSTNODE_MONTH, 1, 1},
    {u"DAY", HOSTNODE_DAY, 1, 1},               {u"HOUR", HOSTNODE_HOUR, 1, 1},
    {u"MINUTE", HOSTNODE_MINUTE, 1, 1},         {u"SECOND", HOSTNODE_SECOND, 1, 1},
    {u"CONCAT", HOSTNODE_CONCAT, 1, kMany},     {u"LPAD", HOSTNODE_LPAD, 3, 3},
    {u"RPAD", HOSTNODE_RPAD, 3, 3},             {u"SPACE", HOSTNODE_SPACE, 1, 1},
    {u"REPEAT", HOSTNODE_REPEAT, 2, 2},         {u"HEX", HOSTNODE_HEX, 1, 1},
    {u"QUOTE", HOSTNODE_QUOTE, 1, 1},           {u"ADDDATE", HOSTNODE_ADDDATE, 2, 2},
    {u"DAYOFWEEK", HOSTNODE_DAYOFWEEK, 1, 1},   {u"DATEDIFF", HOSTNODE_DATEDIFF, 2, 2},
    {u"LAST_DAY", HOSTNODE_LAST_DAY, 1, 1},     {u"DATE_FORMAT", HOSTNODE_DATE_FORMAT, 2, 3},
    {u"DATE", HOSTNODE_DATE, 1, 1},
};

// Words that never name a column, table or alias.
constexpr const char16_t* kReservedWords[] = {
    u"SELECT", u"DISTINCT", u"ALL", u"FROM", u"WHERE", u"GROUP", u"BY", u"HAVING", u"ORDER", u"ASC", u"DESC",
    u"LIMIT", u"OFFSET", u"AND", u"OR", u"NOT", u"IN", u"LIKE", u"ESCAPE", u"BETWEEN", u"IS", u"NULL", u"AS",
    u"ON", u"JOIN", u"INNER", u"LEFT", u"RIGHT", u"OUTER", u"CROSS", u"FULL", u"UNION", u"CASE", u"WHEN",
    u"THEN", u"ELSE", u"END", u"EXISTS", u"INSERT", u"INTO", u"VALUES", u"UPDATE", u"SET", u"DELETE",
    u"CREATE", u"DROP", u"TABLE", u"FOR", u"LOCK", u"PROCEDURE", u"MATCHES", u"TRUE", u"FALSE", u"CAST",
};

// Words after the last clause that begin the tail kept as written.
constexpr const char16_t* kTailWords[] = {u"LIMIT", u"OFFSET", u"FOR", u"LOCK", u"PROCEDURE", u"INTO"};

// Applied to unquoted names by IsNameToken. It is what keeps "FROM t LEFT JOIN u" from reading
// LEFT as an alias of t, and "SELECT a FROM t" from reading FROM as an alias of a.
bool IsReservedWord(std::u16string_view word) {
    for (const char16_t* reserved : kReservedWords)
        if (EqualsNoCaseAscii(word, reserved)) return true;
    return false;
}

// Returns null for a name that is not in kFunctions; ParseCall treats that as a function known by
// name alone. The pointer refers to the static table, so nobody has to free it.
const stFunctionSpec* FindFunction(std::u16string_view name) {
    for (const stFunctionSpec& spec : kFunctions)
        if (EqualsNoCaseAscii(name, spec.name)) return &spec;
    return nullptr;
}

// The five aggregates have function numbers of their own; each other kind is numbered as an offset
// from HOSTFUNC_KIND_BASE. Calls to functions outside kFunctions share one kind and therefore one
// number, and differ in functionName alone.
int32_t FunctionNumberOfKind(int32_t kind) {
    switch (kind) {
    case HOSTNODE_COUNT: return HOSTFUNC_COUNT;
    case HOSTNODE_SUM: return HOSTFUNC_SUM;
    case HOSTNODE_AVG: return HOSTFUNC_AVG;
    case HOSTNODE_MIN: return HOSTFUNC_MIN;
    case HOSTNODE_MAX: return HOSTFUNC_MAX;
    default: return HOSTFUNC_KIND_BASE + kind;
    }
}

// The digits and the minus sign from std::to_string are ASCII, so widening them one by one gives
// correct UTF-16.
std::u16string Number16(int64_t value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The text without blanks, ASCII letters folded: expressions written with
// other spacing or case compare equal.
std::u16string Normalised(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
        // Lower-case ASCII letters lie 32 above their upper-case forms, so u'a' (97) becomes u'A'
        // (65). Letters outside ASCII are kept as they are.
        out += c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    }
    return out;
}

// The column type of a host value (parameters).
int32_t ColumnTypeOfHostType(uint32_t hostType) {
    switch (hostType) {
    case HOSTTYPE_INT8: return 4;
    case HOSTTYPE_INT16: return 3;
    case HOSTTYPE_INT32: return 33;
    case HOSTTYPE_INT64: return 25;
    case HOSTTYPE_DOUBLE: return 7;
    case HOSTTYPE_FLOAT: return 6;
    case HOSTTYPE_NUMERIC: return 41;
    case HOSTTYPE_CURRENCY: return 17;
    case HOSTTYPE_DATETIME: return 34;
    case HOSTTYPE_DATE_TEXT:
    case HOSTTYPE_ANSI_DATE_TEXT: return 14;
    case HOSTTYPE_TIME_TEXT:
    case HOSTTYPE_ANSI_TIME_TEXT: return 11;
    case HOSTTYPE_BOOLEAN: return 37;
    case HOSTTYPE_BINARY: return 28;
    case HOSTTYPE_EMPTY: return 0;
    default: return 2;
    }
}

// TypeOf uses this to choose the result of +, -, * and %: 25 when both operands pass, 7 otherwise.
// Type 0, which a NULL or an untyped parameter has, does not pass, so "a + NULL" becomes 7.
bool IsIntegerColumnType(int32_t type) {
    return type == 3 || type == 4 || type == 5 || type == 9 || type == 24 || type == 25 || type == 26 ||
           type == 27 || type == 33 || type == 36 || type == 38;
}

// The size in bytes a select item of a computed column type reports.
int32_t SizeOfColumnType(int32_t type) {
    switch (type) {
    case 3: case 9: return 2;
    case 4: case 36: case 37: case 12: return 1;
    case 5: case 33: case 26: case 38: case 6: return 4;
    case 7: case 13: case 24: case 25: case 27: case 34: case 35: return 8;
    case 14: return 9;
    case 11: return 10;
    case 17: return 10;
    case 41: return 16;
    default: return 256;
    }
}

// A recursive-descent parser over one token list, used for a single text. Parsing fills the
// analysis with nodes and clause items and collects side lists: names, parameters and select
// entries. The passes then work from those lists, so they need parsing to be finished. Nodes and
// items are created through the analysis, so they outlive the parser. All text positions are
// indexes into A.text, and ranges include their last character.
class CParser {
public:
    // The analysis is held by reference and must outlive the parser. A null parameter set is
    // allowed and changes what ParseParameter builds.
    CParser(CStatementAnalysis& analysis, IHostParameterSet* parameters, std::vector<stToken> tokens)
        : A(analysis), mParameters(parameters), T(std::move(tokens)) {}

    // Each of the two entry points reads from the first token and is meant to be called once per
    // parser, because positions, lists and the parameter counter are not reset.
    void ParseStatement();
    void ParseCondition(const std::vector<std::u16string>& tables);

private:
    // One written entry of the select list. Entries are kept aside because a star can be expanded
    // only once FROM has been read; BuildSelectItems then turns them into select items.
    struct stSelectEntry {
        CAnalysisNode* expression = nullptr;  // null for a star
        bool star = false;
        std::u16string starTable;             // "t" of "t.*"
        stHostTextRange range = kNoTextRange;
        std::u16string alias;
        stHostTextRange aliasRange = kNoTextRange;
    };
    // One occurrence of a parameter in the text. A parameter used twice by name gives two entries,
    // each with its own node.
    struct stParameterUse {
        int64_t start;
        int64_t end;
        CAnalysisNode* node;
        std::u16string name;
    };

    // ---- Tokens.
    const stToken& Cur() const { return T[mPos]; }
    // Clamped to the last token, the End token, so looking past the end sees End and does not read
    // beyond the list. Cur has no such guard: code may step over a token only after it has seen
    // that the token is not End.
    const stToken& Ahead(size_t k) const { return T[std::min(mPos + k, T.size() - 1)]; }
    bool IsKeyword(const char16_t* word) const { return Cur().IsKeyword(word); }
    bool IsSymbol(const char16_t* symbol) const { return Cur().IsSymbol(symbol); }
    bool AcceptKeyword(const char16_t* word) {
        if (!IsKeyword(word)) return false;
        ++mPos;
        return true;
    }
    bool AcceptSymbol(const char16_t* symbol) {
        if (!IsSymbol(symbol)) return false;
        ++mPos;
        return true;
    }
    // Returns the matched token so that callers can take its position; ParseCase, for example,
    // uses the end of END as the end of its own range. On a mismatch nothing is consumed and the
    // failure points at the token found instead.
    const stToken& ExpectKeyword(const char16_t* word) {
        if (!IsKeyword(word)) Fail(std::u16string(word) + u" expected");
        return T[mPos++];
    }
    const stToken& ExpectSymbol(const char16_t* symbol) {
        if (!IsSymbol(symbol)) Fail(u"\"" + std::u16string(symbol) + u"\" expected");
        return T[mPos++];
    }
    // A quoted name counts even when it spells a reserved word, so a column called "order" can be
    // used in quotes but not without them.
    static bool IsNameToken(const stToken& token) {
        return token.kind == ETokenKind::QuotedName || (token.kind == ETokenKind::Name && !IsReservedWord(token.text));
    }
    // The tail words are also in kReservedWords, and a new one must be added to both lists.
    // Otherwise "FROM t LIMIT 5" would take LIMIT as the alias of t before ParseTail could see it.
    bool IsTailStart() const {
        for (const char16_t* word : kTailWords)
            if (IsKeyword(word)) return true;
        return false;
    }
    [[noreturn]] void Fail(const std::u16string& what) const { FailAt(what, Cur().start); }
    // Takes an explicit position for failures found after the parser has moved on, such as a wrong
    // argument count, or found in the passes, where the current token no longer says anything.
    [[noreturn]] static void FailAt(const std::u16string& what, int64_t position) {
        throw stParseFailure{what + u" at position " + Number16(position)};
    }
    std::u16string Slice(stHostTextRange range) const {
        // A negative start, or an end before the start, gives an empty text. The end is inclusive,
        // hence the + 1: range {7, 9} yields three characters.
        if (range.start < 0 || range.end < range.start) return {};
        return A.text.substr(size_t(range.start), size_t(range.end - range.start + 1));
    }

    // ---- Nodes.
    CAnalysisNode* Node(int32_t kind, int64_t start, int64_t end) {
        CAnalysisNode* node = A.NewNode(kind);
        // Both ranges start out equal. They part in ParseParenthesised, where second spans the
        // parentheses and first only what is inside them.
        node->first = node->second = {start, end};
        return node;
    }
    CAnalysisNode* Binary(int32_t kind, CAnalysisNode* left, CAnalysisNode* right) {
        // The outer ranges of the operands are used so that parentheses stay in the text: in "(a +
        // b) * c" the product starts at the opening parenthesis, not at a.
        CAnalysisNode* node = Node(kind, left->second.start, right->second.end);
        node->children = {left, right};
        return node;
    }

    // ---- Expressions.
    // One level of nesting for the scope of a descent.
    class CNestingLevel {
    public:
        explicit CNestingLevel(CParser& parser) : m_parser(parser) {
            // 256 levels are accepted and the 257th fails. When this throws, the destructor does
            // not run and the count stays raised, which does not matter because the failure ends
            // the whole parse.
            if (++m_parser.mNesting > kMaxNesting) m_parser.Fail(u"an expression nested too deeply");
        }
        ~CNestingLevel() { --m_parser.mNesting; }
        CNestingLevel(const CNestingLevel&) = delete;
        CNestingLevel& operator=(const CNestingLevel&) = delete;

    private:
        CParser& m_parser;
    };
    // The entry for every nested expression, and the place where parentheses, arguments and CASE
    // parts are counted as a level. Precedence comes from the call chain, loosest first: OR, AND,
    // NOT, predicates, additive, multiplicative, sign, primary.
    CAnalysisNode* ParseExpression() {
        CNestingLevel level(*this);
        return ParseOr();
    }
    CAnalysisNode* ParseOr();
    CAnalysisNode* ParseAnd();
    CAnalysisNode* ParseNot();
    CAnalysisNode* ParsePredicate();
    CAnalysisNode* ParseAdditive();
    CAnalysisNode* ParseMultiplicative();
    CAnalysisNode* ParseUnary();
    CAnalysisNode* ParsePrimary();
    CAnalysisNode* ParseParenthesised();
    CAnalysisNode* ParseSubquery();
    CAnalysisNode* ParseCall();
    CAnalysisNode* ParseCast();
    CAnalysisNode* ParseCase();
    CAnalysisNode* ParseName();
    CAnalysisNode* ParseNumber(bool negative, int64_t start);
    CAnalysisNode* ParseParameter();

    // ---- Statements.
    void ParseSelect();
    void ParseSelectList();
    void ParseFrom();
    CAnalysisTable* ParseTableReference();
    void ParseWhere();
    void ParseTail();
    void ParseUpdate();
    void ParseInsert();
    void ParseDelete();
    void ParseTableStatement(int32_t type);

    // ---- Passes after parsing.
    void BuildSelectItems();
    void ResolveNames();
    void FinishSelectItems();
    int32_t SelectIndexOf(CAnalysisNode* expression) const;
    void FinishOrderAndGroupItems();
    void TypeTree(CAnalysisNode* node);
    // The type of a node whose children are typed.
    int32_t TypeOf(CAnalysisNode* node);
    void ListNamesAndParameters();
    void ListParametersOnly();
    bool SelectHasAggregate() const;
    static bool TreeHasAggregate(const CAnalysisNode* node);

    CStatementAnalysis& A;
    IHostParameterSet* mParameters;
    std::vector<stToken> T;
    // Index of the current token. Parsing moves it forward; ListParametersOnly sets it back to 0
    // for a fresh scan.
    size_t mPos = 0;
    int32_t mNesting = 0;
    // How many unnamed parameters have been seen; the count supplies their names "1", "2" and so
    // on.
    int32_t mPositional = 0;
    // Every column name parsed outside sub-queries, in parse order, including the columns
    // ParseInsert supplies itself. ResolveNames and ListNamesAndParameters walk this list instead
    // of the trees.
    std::vector<CAnalysisNode*> mNames;
    std::vector<stParameterUse> mParameterUses;
    std::vector<stSelectEntry> mSelect;
    std::vector<CAnalysisNode*> mGroupExpressions;
    // Nodes that TypeTree has taken up, marked when they are pushed and not when their type is
    // set. That keeps a node from being typed twice and also ends the descent when select items
    // refer to each other.
    std::unordered_set<const CAnalysisNode*> mTyped;
};

// ---- Expressions

CAnalysisNode* CParser::ParseOr() {
    // The loop builds a left-leaning tree without using nesting levels: "a OR b OR c" becomes
    // OR(OR(a, b), c). A chain of thousands of terms therefore passes the nesting limit, which is
    // why the later passes must not recurse over children.
    CAnalysisNode* left = ParseAnd();
    while (AcceptKeyword(u"OR")) left = Binary(HOSTNODE_OR, left, ParseAnd());
    return left;
}

CAnalysisNode* CParser::ParseAnd() {
    // AND binds tighter than OR because ParseOr takes its operands from here: "a OR b AND c"
    // becomes OR(a, AND(b, c)).
    CAnalysisNode* left = ParseNot();
    while (AcceptKeyword(u"AND")) left = Binary(HOSTNODE_AND, left, ParseNot());
    return left;
}

CAnalysisNode* CParser::ParseNot() {
    if (!IsKeyword(u"NOT")) return ParsePredicate();
    const int64_t start = Cur().start;
    ++mPos;
    CNestingLevel level(*this);
    // NOT takes a whole predicate as its operand, so "NOT a = b" is NOT(a = b). "NOT NOT a"
    // recurses here directly, without passing ParseExpression, and so has to count its own level.
    CAnalysisNode* operand = ParseNot();
    CAnalysisNode* node = Node(HOSTNODE_NOT, start, operand->second.end);
    node->children = {operand};
    return node;
}

CAnalysisNode* CParser::ParsePredicate() {
    CAnalysisNode* left = ParseAdditive();
    static constexpr std::pair<const char16_t*, int32_t> kComparisons[] = {
        {u"=", HOSTNODE_EQUAL},      {u"<>", HOSTNODE_NOT_EQUAL},    {u"!=", HOSTNODE_NOT_EQUAL},
        {u"<", HOSTNODE_LESS},       {u"<=", HOSTNODE_LESS_EQUAL},   {u">", HOSTNODE_GREATER},
        {u">=", HOSTNODE_GREATER_EQUAL},
    };
    for (const auto& [symbol, kind] : kComparisons) {
        // A comparison returns at once and does not chain: in "a = b = c" the second "=" is left
        // for the caller, which refuses it as unexpected.
        if (AcceptSymbol(symbol)) return Binary(kind, left, ParseAdditive());
    }
    bool negated = false;
    // NOT is consumed only when the next word shows that it belongs to this predicate. Any other
    // NOT after an operand stays in place and is refused by whoever reads on.
    if (IsKeyword(u"NOT") &&
        (Ahead(1).IsKeyword(u"LIKE") || Ahead(1).IsKeyword(u"IN") || Ahead(1).IsKeyword(u"BETWEEN"))) {
        negated = true;
        ++mPos;
    }
    if (AcceptKeyword(u"LIKE")) {
        CAnalysisNode* pattern = ParseAdditive();
        CAnalysisNode* node = Binary(HOSTNODE_LIKE, left, pattern);
        node->negated = negated;
        if (AcceptKeyword(u"ESCAPE")) {
            const stToken& escape = Cur();
            // The escape must be a text of exactly one UTF-16 unit. The check comes before the
            // token is passed, so the failure points at the text itself.
            if (escape.kind != ETokenKind::Text || escape.text.size() != 1) Fail(u"an escape character expected");
            node->escape = escape.text[0];
            // The node was built when only the pattern was known, so both ranges are extended to
            // cover the ESCAPE text. Without this, a slice of the predicate would lose its escape.
            node->first.end = node->second.end = escape.end;
            ++mPos;
        }
        return node;
    }
    if (AcceptKeyword(u"IN")) {
        if (!IsSymbol(u"(")) Fail(u"\"(\" expected");
        // A sub-query is recognised by SELECT right after the parenthesis. Everything else is read
        // as a list, where "(5)" comes back as HOSTNODE_PARENTHESES and "(5, 6)" as
        // HOSTNODE_VALUE_LIST.
        CAnalysisNode* list = Ahead(1).IsKeyword(u"SELECT") ? ParseSubquery() : ParseParenthesised();
        if (list->kind == HOSTNODE_PARENTHESES) {
            // One value in parentheses is still a list of values.
            list->kind = HOSTNODE_VALUE_LIST;
        }
        CAnalysisNode* node = Binary(HOSTNODE_IN, left, list);
        node->negated = negated;
        return node;
    }
    if (AcceptKeyword(u"BETWEEN")) {
        // The bounds are read with ParseAdditive so that neither can swallow an AND. "a BETWEEN 1
        // AND 2 AND b" thus becomes AND(BETWEEN(a, 1, 2), b), with the second AND left to
        // ParseAnd.
        CAnalysisNode* low = ParseAdditive();
        ExpectKeyword(u"AND");
        CAnalysisNode* high = ParseAdditive();
        CAnalysisNode* node = Node(HOSTNODE_BETWEEN, left->second.start, high->second.end);
        node->children = {left, low, high};
        node->negated = negated;
        return node;
    }
    if (negated) Fail(u"LIKE, IN or BETWEEN expected");
    if (AcceptKeyword(u"IS")) {
        const bool isNot = AcceptKeyword(u"NOT");
        const stToken& null = ExpectKeyword(u"NULL");
        CAnalysisNode* node = Node(HOSTNODE_IS_NULL, left->second.start, null.end);
        node->children = {left};
        node->negated = isNot;
        return node;
    }
    // MATCHES is parsed so that the statement still gets its ranges and names, but the node's kind
    // marks the predicate as one that is not supported.
    if (AcceptKeyword(u"MATCHES")) return Binary(HOSTNODE_UNSUPPORTED, left, ParseAdditive());
    return left;
}

CAnalysisNode* CParser::ParseAdditive() {
    CAnalysisNode* left = ParseMultiplicative();
    // Operators of equal rank group to the left: "a - b - c" becomes (a - b) - c. The
    // concatenation sign || has the same rank as + and - here.
    for (;;) {
        if (AcceptSymbol(u"+")) left = Binary(HOSTNODE_ADD, left, ParseMultiplicative());
        else if (AcceptSymbol(u"-")) left = Binary(HOSTNODE_SUBTRACT, left, ParseMultiplicative());
        else if (AcceptSymbol(u"||")) left = Binary(HOSTNODE_CONCATENATE, left, ParseMultiplicative());
        else return left;
    }
}

CAnalysisNode* CParser::ParseMultiplicative() {
    // Operands come from ParseUnary, so a sign binds tighter than the operator: "a * -b" is a *
    // (-b).
    CAnalysisNode* left = ParseUnary();
    for (;;) {
        if (AcceptSymbol(u"*")) left = Binary(HOSTNODE_MULTIPLY, left, ParseUnary());
        else if (AcceptSymbol(u"/")) left = Binary(HOSTNODE_DIVIDE, left, ParseUnary());
        else if (AcceptSymbol(u"%")) left = Binary(HOSTNODE_MODULO, left, ParseUnary());
        else return left;
    }
}

CAnalysisNode* CParser::ParseUnary() {
    // A minus between two operands does not arrive here, since ParseAdditive has already taken it:
    // "a - 1" is a subtraction with the literal 1, and "a - -1" a subtraction with the literal -1.
    if (IsSymbol(u"-")) {
        const int64_t start = Cur().start;
        ++mPos;
        // A minus before a number is the number's sign: one literal.
        if (Cur().kind == ETokenKind::Number) return ParseNumber(true, start);
        CNestingLevel level(*this);
        CAnalysisNode* operand = ParseUnary();
        CAnalysisNode* node = Node(HOSTNODE_NEGATE, start, operand->second.end);
        node->children = {operand};
        return node;
    }
    // A plus sign leaves no node, and the operand's range does not include it. The level is still
    // counted, because a run of plus signs recurses.
    if (AcceptSymbol(u"+")) {
        CNestingLevel level(*this);
        return ParseUnary();
    }
    return ParsePrimary();
}

// Expects the number as the current token and, for a negative one, the minus already passed, with
// start as the position of that minus. For "-12" at position 4 the range is {4, 6} and the text is
// "-12".
CAnalysisNode* CParser::ParseNumber(bool negative, int64_t start) {
    const stToken& token = T[mPos++];
    CAnalysisNode* node = Node(HOSTNODE_LITERAL, negative ? start : token.start, token.end);
    // A point or an exponent makes the literal Decimal, so "1e3" is Decimal and "1000" is Integer.
    // SelectIndexOf depends on this: only an Integer literal is read as a position in the select
    // list.
    const bool decimal = token.text.find_first_of(u".eE") != std::u16string::npos;
    node->literal = decimal ? ELiteralForm::Decimal : ELiteralForm::Integer;
    node->literalText = (negative ? u"-" : u"") + token.text;
    return node;
}

// Called wherever a parameter can occur, also inside sub-queries, after TOP and in the tail, so
// that each occurrence lands in mParameterUses. It moves past the token itself; callers that scan
// token by token must not step again.
CAnalysisNode* CParser::ParseParameter() {
    const stToken& token = T[mPos++];
    // An unnamed parameter is named by its place among the unnamed ones: in "a = ? AND b = :x AND
    // c = ?" the names are 1, x and 2. The number grows in parse order, which is text order.
    std::u16string name = token.text.empty() ? Number16(++mPositional) : token.text;
    CAnalysisNode* node = Node(mParameters ? HOSTNODE_LITERAL : HOSTNODE_PARAMETER, token.start, token.end);
    node->parameterName = name;
    // With a parameter set, the parameter becomes a literal that carries a value object of its
    // own, null when the set has no value under that name. Without a set it stays a
    // HOSTNODE_PARAMETER, to which TypeOf gives type 0.
    if (mParameters) {
        node->literal = ELiteralForm::Parameter;
        node->value = std::make_unique<CHostValue>();
        if (CHostValue* given = mParameters->GetValueByName(name.c_str())) *node->value = *given;
        else node->value->SetNullFlag();
    }
    mParameterUses.push_back({token.start, token.end, node, std::move(name)});
    return node;
}

CAnalysisNode* CParser::ParsePrimary() {
    // The reference stays valid while mPos moves, because the token list is not changed after
    // construction.
    const stToken& token = Cur();
    switch (token.kind) {
    case ETokenKind::Number:
        return ParseNumber(false, token.start);
    case ETokenKind::Text: {
        CAnalysisNode* node = Node(HOSTNODE_LITERAL, token.start, token.end);
        node->literal = ELiteralForm::Text;
        node->literalText = token.text;
        ++mPos;
        return node;
    }
    case ETokenKind::Parameter:
        return ParseParameter();
    case ETokenKind::Symbol:
        if (IsSymbol(u"(")) return Ahead(1).IsKeyword(u"SELECT") ? ParseSubquery() : ParseParenthesised();
        Fail(u"an expression expected");
    case ETokenKind::QuotedName:
        // A quoted name goes straight to ParseName, so it is read as a column even when "("
        // follows; it is neither a function nor one of the keywords tested below.
        return ParseName();
    case ETokenKind::End:
        Fail(u"an expression expected");
    case ETokenKind::Name:
        break;
    }
    // TRUE and FALSE become the integer literals 1 and 0, so they are typed like numbers and not
    // like predicates.
    if (IsKeyword(u"NULL") || IsKeyword(u"TRUE") || IsKeyword(u"FALSE")) {
        CAnalysisNode* node = Node(HOSTNODE_LITERAL, token.start, token.end);
        if (IsKeyword(u"NULL")) {
            node->literal = ELiteralForm::Null;
        } else {
            node->literal = ELiteralForm::Integer;
            node->literalText = IsKeyword(u"TRUE") ? u"1" : u"0";
        }
        ++mPos;
        return node;
    }
    if (IsKeyword(u"CASE")) return ParseCase();
    // CAST has to be tested before the general call below: ParseCall would read "a" in "CAST(a AS
    // CHAR)" as an argument and then stop at AS.
    if (IsKeyword(u"CAST")) return ParseCast();
    if (IsKeyword(u"EXISTS")) {
        const int64_t start = token.start;
        ++mPos;
        if (!IsSymbol(u"(") || !Ahead(1).IsKeyword(u"SELECT")) Fail(u"a sub-query expected");
        CAnalysisNode* query = ParseSubquery();
        CAnalysisNode* node = Node(HOSTNODE_EXISTS, start, query->second.end);
        node->children = {query};
        return node;
    }
    // Tested before the reserved words are refused, because LEFT and RIGHT are both reserved words
    // and functions: "LEFT(a, 2)" is a call, while a bare LEFT fails below.
    if (Ahead(1).IsSymbol(u"(")) return ParseCall();
    // The niladic functions written without parentheses.
    if (IsKeyword(u"CURRENT_DATE") || IsKeyword(u"CURRENT_TIME") || IsKeyword(u"CURRENT_TIMESTAMP")) {
        // The result is not checked because all three words are entries of kFunctions. Written
        // with parentheses, these functions have already gone to ParseCall above.
        const stFunctionSpec* spec = FindFunction(token.text);
        CAnalysisNode* node = Node(spec->kind, token.start, token.end);
        node->function = FunctionNumberOfKind(spec->kind);
        node->functionName = token.text;
        ++mPos;
        return node;
    }
    if (!IsNameToken(token)) Fail(u"an expression expected");
    return ParseName();
}

CAnalysisNode* CParser::ParseParenthesised() {
    const int64_t open = ExpectSymbol(u"(").start;
    std::vector<CAnalysisNode*> elements{ParseExpression()};
    while (AcceptSymbol(u",")) elements.push_back(ParseExpression());
    const int64_t close = ExpectSymbol(u")").end;
    CAnalysisNode* node = Node(elements.size() == 1 ? HOSTNODE_PARENTHESES : HOSTNODE_VALUE_LIST, open, close);
    // For "(a, b)" starting at position 0, second is {0, 5} with the parentheses and first is {1,
    // 4} without them. ParseExpression runs at least once, so elements is not empty here and "()"
    // is refused.
    node->first = {elements.front()->second.start, elements.back()->second.end};
    node->children = std::move(elements);
    return node;
}

// The sub-query is not parsed, only measured: the loop counts parentheses until the first one is
// closed. In "(SELECT MAX(x) FROM t)" the depth goes 1, 2, 1, 0. Its names are therefore neither
// resolved nor listed, and the node has no children.
CAnalysisNode* CParser::ParseSubquery() {
    const int64_t open = ExpectSymbol(u"(").start;
    int depth = 1;
    while (depth > 0) {
        if (Cur().kind == ETokenKind::End) Fail(u"\")\" expected");
        if (Cur().kind == ETokenKind::Parameter) {
            // Listed with the statement's parameters; the sub-query's text
            // is otherwise taken as written.
            ParseParameter();
            // ParseParameter has already moved past the token; falling through to the step below
            // would skip the token after it, which might be the closing parenthesis.
            continue;
        }
        if (IsSymbol(u"(")) ++depth;
        else if (IsSymbol(u")")) --depth;
        ++mPos;
    }
    // The loop stops one token after the closing parenthesis, so the token before the current one
    // gives the end of the range.
    return Node(HOSTNODE_SUBQUERY, open, T[mPos - 1].end);
}

CAnalysisNode* CParser::ParseCall() {
    const stToken& name = T[mPos++];
    ExpectSymbol(u"(");
    const stFunctionSpec* spec = FindFunction(name.text);
    const int32_t kind = spec ? spec->kind : HOSTNODE_FUNCTION;
    std::vector<CAnalysisNode*> arguments;
    if (!IsSymbol(u")")) {
        // Relies on the aggregates having consecutive kinds from HOSTNODE_COUNT to HOSTNODE_MAX,
        // as TreeHasAggregate does. A new aggregate outside that run would be missed in both
        // places.
        const bool aggregate = kind >= HOSTNODE_COUNT && kind <= HOSTNODE_MAX;
        if (aggregate && !AcceptKeyword(u"DISTINCT")) AcceptKeyword(u"ALL");
        if (kind == HOSTNODE_COUNT && IsSymbol(u"*")) {
            // The star becomes a child node, so "COUNT(*)" has one argument and passes the count
            // check, while "COUNT()" has none and is refused.
            arguments.push_back(Node(HOSTNODE_STAR, Cur().start, Cur().end));
            ++mPos;
        } else {
            arguments.push_back(ParseExpression());
            while (AcceptSymbol(u",")) arguments.push_back(ParseExpression());
        }
    }
    const int64_t close = ExpectSymbol(u")").end;
    // Only functions from kFunctions have bounds. The check waits until the closing parenthesis is
    // read, so the failure is placed at the function's name.
    if (spec && (int32_t(arguments.size()) < spec->minArguments || int32_t(arguments.size()) > spec->maxArguments))
        FailAt(u"wrong number of arguments to " + name.text, name.start);
    CAnalysisNode* node = Node(kind, name.start, close);
    node->function = FunctionNumberOfKind(kind);
    node->functionName = name.text;
    node->children = std::move(arguments);
    return node;
}

CAnalysisNode* CParser::ParseCast() {
    const int64_t start = Cur().start;
    ++mPos;
    ExpectSymbol(u"(");
    CAnalysisNode* operand = ParseExpression();
    ExpectKeyword(u"AS");
    if (Cur().kind != ETokenKind::Name) Fail(u"a type name expected");
    const std::u16string type = Cur().text;
    // Starts at 1 for the parenthesis that CAST opened. The loop skips the type with its length or
    // precision: for "DECIMAL(10, 2))" the depth goes 1, 2, 1, 0, and only the word DECIMAL has
    // been kept.
    int depth = 1;
    while (depth > 0) {
        if (Cur().kind == ETokenKind::End) Fail(u"\")\" expected");
        if (IsSymbol(u"(")) ++depth;
        else if (IsSymbol(u")")) --depth;
        ++mPos;
    }
    static constexpr const char16_t* kTextTypes[] = {u"CHAR", u"VARCHAR", u"NCHAR", u"NVARCHAR", u"TEXT"};
    // Any type name outside the text types yields a numeric cast, which TypeOf gives type 7; a
    // text cast falls to its default, type 2.
    int32_t kind = HOSTNODE_CAST_NUMBER;
    for (const char16_t* text : kTextTypes)
        if (EqualsNoCaseAscii(type, text)) kind = HOSTNODE_CAST_TEXT;
    CAnalysisNode* node = Node(kind, start, T[mPos - 1].end);
    node->function = FunctionNumberOfKind(kind);
    node->functionName = u"CAST";
    node->children = {operand};
    return node;
}

CAnalysisNode* CParser::ParseCase() {
    const int64_t start = Cur().start;
    ++mPos;
    // The children lie flat: the operand if there is one, then pairs of WHEN and THEN, then the
    // ELSE value if there is one. "CASE a WHEN 1 THEN x ELSE y END" gives a, 1, x, y. caseOperand
    // tells readers whether the pairs start at 1 or 0, and one node left over after the pairs is
    // the ELSE value.
    std::vector<CAnalysisNode*> parts;
    const bool withOperand = !IsKeyword(u"WHEN");
    if (withOperand) parts.push_back(ParseExpression());
    if (!IsKeyword(u"WHEN")) Fail(u"WHEN expected");
    while (AcceptKeyword(u"WHEN")) {
        parts.push_back(ParseExpression());
        ExpectKeyword(u"THEN");
        parts.push_back(ParseExpression());
    }
    if (AcceptKeyword(u"ELSE")) parts.push_back(ParseExpression());
    const int64_t end = ExpectKeyword(u"END").end;
    CAnalysisNode* node = Node(HOSTNODE_CASE, start, end);
    node->children = std::move(parts);
    node->caseOperand = withOperand;
    return node;
}

CAnalysisNode* CParser::ParseName() {
    std::vector<std::u16string> parts{Cur().text};
    const int64_t start = Cur().start;
    int64_t end = Cur().end;
    ++mPos;
    // The point is consumed only together with a name after it. In "t.*" the point stays in place,
    // which is why ParseSelectList has to test for that form before it parses an expression.
    while (IsSymbol(u".") && IsNameToken(Ahead(1))) {
        parts.push_back(Ahead(1).text);
        end = Ahead(1).end;
        mPos += 2;
    }
    if (parts.size() > 3) FailAt(u"a name of more than three parts", start);
    CAnalysisNode* node = Node(HOSTNODE_NAME, start, end);
    node->column = parts.back();
    // Everything before the last part becomes the qualifier: "s.t.c" gives column "c" and
    // qualifier "s.t". A single name leaves the qualifier empty, and ResolveNames takes that as a
    // name to look up in all tables.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i) node->qualifier += u'.';
        node->qualifier += parts[i];
    }
    // The outer join mark is recorded on the name but not added to its range, so the listed name
    // covers the column reference alone.
    if (IsSymbol(u"(+)")) {
        node->outerJoin = true;
        ++mPos;
    }
    mNames.push_back(node);
    return node;
}

// ---- Statements

void CParser::ParseStatement() {
    // Checked first so that an empty text gets its own message; otherwise it would be taken for a
    // statement of another kind.
    if (Cur().kind == ETokenKind::End) Fail(u"an empty statement");
    if (IsKeyword(u"SELECT")) {
        ParseSelect();
    } else if (IsKeyword(u"UPDATE")) {
        ParseUpdate();
    } else if (IsKeyword(u"INSERT")) {
        ParseInsert();
    } else if (IsKeyword(u"DELETE")) {
        ParseDelete();
    } else if (IsKeyword(u"CREATE") && Ahead(1).IsKeyword(u"TABLE")) {
        ParseTableStatement(HOSTSTATEMENT_CREATE_TABLE);
        return;
    } else if (IsKeyword(u"DROP") && Ahead(1).IsKeyword(u"TABLE")) {
        ParseTableStatement(HOSTSTATEMENT_DROP_TABLE);
        return;
    } else {
        A.statementType = HOSTSTATEMENT_OTHER;
        // Statements of other kinds are not an error: they succeed with their type and parameters
        // and without clauses.
        ListParametersOnly();
        return;
    }
    // The order of these steps matters. The tail is checked first, so leftover text is reported
    // before unknown names. Select items must exist before names are resolved, since a name may
    // refer to an item. Their expressions are typed before FinishSelectItems reads columnType, and
    // the items are finished before ORDER BY and GROUP BY look them up.
    ParseTail();
    BuildSelectItems();
    ResolveNames();
    // Items that come from a star have no expression; TypeTree accepts the null.
    for (CAnalysisSelectItem* item : A.clauses.selectItems) TypeTree(item->expression);
    FinishSelectItems();
    FinishOrderAndGroupItems();
    TypeTree(A.where);
    TypeTree(A.having);
    for (CAnalysisOrderItem* order : A.clauses.orderItems) TypeTree(order->expression);
    for (CAnalysisGroupItem* group : A.clauses.groupItems) TypeTree(group->expression);
    for (CAnalysisConditionItem* condition : A.clauses.conditionItems) TypeTree(condition->condition);
    for (CAnalysisAssignment* set : A.clauses.assignments) TypeTree(set->column), TypeTree(set->value);
    for (CAnalysisAssignment* pair : A.clauses.insertPairs) TypeTree(pair->column), TypeTree(pair->value);
    ListNamesAndParameters();
}

void CParser::ParseCondition(const std::vector<std::u16string>& tables) {
    A.statementType = HOSTSTATEMENT_CONDITION;
    // The tables come from the caller and not from the text, so they have no ranges. With no
    // schema, or a table the schema does not supply, schemaTable is null and ResolveNames can
    // attach unknown names to that table.
    for (const std::u16string& name : tables) {
        CAnalysisTable* table = A.NewTable();
        table->name = name;
        table->schemaTable = A.schema ? A.schema->FindTable(name) : nullptr;
        A.clauses.tables.push_back(table);
    }
    if (Cur().kind == ETokenKind::End) Fail(u"an empty condition");
    A.where = ParseExpression();
    // A condition has no tail, so whatever follows the expression is refused, a closing ";"
    // included.
    if (Cur().kind != ETokenKind::End) Fail(u"the end of the condition expected");
    A.whereStart = 0;
    A.whereEnd = A.where->second.end;
    ResolveNames();
    TypeTree(A.where);
}

void CParser::ParseSelect() {
    ++mPos;
    A.statementType = HOSTSTATEMENT_SELECT;
    // TOP and a row count (a number or a parameter) right after SELECT.
    if (IsKeyword(u"TOP") && (Ahead(1).kind == ETokenKind::Number || Ahead(1).kind == ETokenKind::Parameter)) {
        ++mPos;
        if (Cur().kind == ETokenKind::Parameter) ParseParameter();
        else ++mPos;
    }
    if (AcceptKeyword(u"DISTINCT")) {
        A.distinct = true;
        A.statementType = HOSTSTATEMENT_SELECT_DISTINCT;
    } else {
        AcceptKeyword(u"ALL");
    }
    ParseSelectList();
    ExpectKeyword(u"FROM");
    ParseFrom();
    ParseWhere();
    if (IsKeyword(u"GROUP")) {
        ++mPos;
        ExpectKeyword(u"BY");
        do {
            CAnalysisNode* expression = ParseExpression();
            CAnalysisGroupItem* group = A.NewGroupItem();
            group->expression = expression;
            group->range = expression->second;
            group->text = Slice(group->range);
            A.clauses.groupItems.push_back(group);
            // Overwritten for each item, so after the loop it holds the last character of the last
            // one. The ORDER BY loop below treats orderByEnd the same way.
            A.groupByEnd = group->range.end;
        } while (AcceptSymbol(u","));
    }
    if (IsKeyword(u"HAVING")) {
        A.havingStart = Cur().start;
        ++mPos;
        A.having = ParseExpression();
        A.havingEnd = A.having->second.end;
    }
    if (IsKeyword(u"ORDER")) {
        A.orderByStart = Cur().start;
        ++mPos;
        ExpectKeyword(u"BY");
        do {
            CAnalysisNode* expression = ParseExpression();
            CAnalysisOrderItem* order = A.NewOrderItem();
            order->expression = expression;
            order->range = expression->second;
            // The text is cut before the direction is read: for "price DESC" text is "price",
            // while range and orderByEnd go on to cover DESC.
            order->text = Slice(order->range);
            A.orderByEnd = order->range.end;
            if (IsKeyword(u"ASC") || IsKeyword(u"DESC")) {
                order->descending = IsKeyword(u"DESC");
                order->range.end = A.orderByEnd = Cur().end;
                ++mPos;
            }
            A.clauses.orderItems.push_back(order);
        } while (AcceptSymbol(u","));
    }
}

void CParser::ParseSelectList() {
    do {
        stSelectEntry entry;
        if (IsSymbol(u"*")) {
            entry.star = true;
            entry.range = {Cur().start, Cur().end};
            ++mPos;
        } else if (IsNameToken(Cur()) && Ahead(1).IsSymbol(u".") && Ahead(2).IsSymbol(u"*")) {
            entry.star = true;
            entry.starTable = Cur().text;
            entry.range = {Cur().start, Ahead(2).end};
            mPos += 3;
        } else {
            entry.expression = ParseExpression();
            entry.range = entry.expression->second;
            const bool withAs = AcceptKeyword(u"AS");
            // Without AS, only a name that is not reserved can be an alias. After AS a quoted text
            // is accepted too, as in "price AS 'Unit price'".
            if (IsNameToken(Cur()) || (withAs && Cur().kind == ETokenKind::Text)) {
                entry.alias = Cur().text;
                entry.aliasRange = {Cur().start, Cur().end};
                ++mPos;
            } else if (withAs) {
                Fail(u"an alias expected");
            }
        }
        mSelect.push_back(std::move(entry));
    } while (AcceptSymbol(u","));
    // One past the last character of the list, unlike the inclusive ends of the ranges: for
    // "SELECT a FROM t" it is 8, directly after the "a" at position 7.
    A.selectListEnd = T[mPos - 1].end + 1;
}

// Tables are appended in the order written, and ResolveNames searches them in that order. Each ON
// condition becomes a condition item of its own, kept apart from A.where; ON may be left out after
// any JOIN.
void CParser::ParseFrom() {
    ParseTableReference();
    for (;;) {
        if (AcceptSymbol(u",")) {
            ParseTableReference();
            continue;
        }
        if (IsKeyword(u"FULL")) Fail(u"FULL joins are not supported");
        if (AcceptKeyword(u"INNER") || AcceptKeyword(u"CROSS")) {
            ExpectKeyword(u"JOIN");
        } else if (AcceptKeyword(u"LEFT") || AcceptKeyword(u"RIGHT")) {
            AcceptKeyword(u"OUTER");
            ExpectKeyword(u"JOIN");
        } else if (!AcceptKeyword(u"JOIN")) {
            return;
        }
        ParseTableReference();
        if (AcceptKeyword(u"ON")) {
            CAnalysisConditionItem* condition = A.NewConditionItem();
            condition->condition = ParseExpression();
            condition->range = condition->condition->second;
            A.clauses.conditionItems.push_back(condition);
        }
    }
}

// Reads one table with an optional alias for every statement that names one. nameRange covers the
// name alone, while range runs on to the end of the alias.
CAnalysisTable* CParser::ParseTableReference() {
    if (IsSymbol(u"(")) Fail(u"derived tables are not supported");
    if (!IsNameToken(Cur())) Fail(u"a table name expected");
    CAnalysisTable* table = A.NewTable();
    table->name = Cur().text;
    table->nameRange = {Cur().start, Cur().end};
    ++mPos;
    while (IsSymbol(u".") && IsNameToken(Ahead(1))) {
        table->name += u'.';
        table->name += Ahead(1).text;
        table->nameRange.end = Ahead(1).end;
        mPos += 2;
    }
    table->range = table->nameRange;
    const bool withAs = AcceptKeyword(u"AS");
    if (IsNameToken(Cur())) {
        table->alias = Cur().text;
        table->aliasRange = {Cur().start, Cur().end};
        table->range.end = Cur().end;
        ++mPos;
    } else if (withAs) {
        Fail(u"an alias expected");
    }
    // Aliases must differ, ignoring ASCII case, because "t.*" finds its table by alias. The new
    // table joins the list after this loop, so it is not compared with itself. A self-join works
    // with distinct aliases, as in "orders a, orders b".
    for (CAnalysisTable* other : A.clauses.tables)
        if (EqualsNoCaseAscii(other->GetAlias(), table->GetAlias()))
            FailAt(u"the table name or alias " + std::u16string(table->GetAlias()) + u" is used twice",
                   table->range.start);
    // A null schemaTable is not an error at this point. It becomes one when the columns are
    // needed, for a star or for an INSERT without a column list.
    table->schemaTable = A.schema ? A.schema->FindTable(table->name) : nullptr;
    A.clauses.tables.push_back(table);
    return table;
}

void CParser::ParseWhere() {
    if (!IsKeyword(u"WHERE")) return;
    A.whereStart = Cur().start;
    ++mPos;
    A.where = ParseExpression();
    A.whereEnd = A.where->second.end;
}

void CParser::ParseTail() {
    if (Cur().kind == ETokenKind::End) return;
    // One semicolon is allowed if nothing follows it.
    if (IsSymbol(u";") && Ahead(1).kind == ETokenKind::End) return;
    // Whatever the clause methods did not consume ends up here, so this is where a stray word or a
    // misplaced clause is reported.
    if (!IsTailStart()) Fail(u"unexpected \"" + Cur().text + u"\"");
    // The tail is kept as written; its parameters (LIMIT :n) are listed.
    while (Cur().kind != ETokenKind::End) {
        if (Cur().kind == ETokenKind::Parameter) ParseParameter();
        else ++mPos;
    }
}

void CParser::ParseUpdate() {
    ++mPos;
    A.statementType = HOSTSTATEMENT_UPDATE;
    ParseTableReference();
    ExpectKeyword(u"SET");
    do {
        if (!IsNameToken(Cur())) Fail(u"a column name expected");
        CAnalysisAssignment* set = A.NewAssignment();
        // The column is read with ParseName because ParseExpression would take "a = 1" as a
        // comparison. ParseName also enters the column in mNames, so it is resolved and listed
        // like any other name.
        set->column = ParseName();
        ExpectSymbol(u"=");
        set->value = ParseExpression();
        set->range = {set->column->second.start, set->value->second.end};
        A.clauses.assignments.push_back(set);
    } while (AcceptSymbol(u","));
    ParseWhere();
}

void CParser::ParseDelete() {
    ++mPos;
    A.statementType = HOSTSTATEMENT_DELETE;
    ExpectKeyword(u"FROM");
    ParseTableReference();
    ParseWhere();
}

void CParser::ParseInsert() {
    ++mPos;
    A.statementType = HOSTSTATEMENT_INSERT;
    ExpectKeyword(u"INTO");
    CAnalysisTable* table = ParseTableReference();
    std::vector<CAnalysisNode*> columns;
    if (AcceptSymbol(u"(")) {
        do {
            if (!IsNameToken(Cur())) Fail(u"a column name expected");
            columns.push_back(ParseName());
        } while (AcceptSymbol(u","));
        ExpectSymbol(u")");
    }
    // Kept for the failures below, which are found only after the values have been read.
    const int64_t valuesAt = Cur().start;
    ExpectKeyword(u"VALUES");
    ExpectSymbol(u"(");
    std::vector<CAnalysisNode*> values{ParseExpression()};
    while (AcceptSymbol(u",")) values.push_back(ParseExpression());
    ExpectSymbol(u")");
    if (columns.empty()) {
        // Without a column list the values go to the table's columns in order.
        if (!table->schemaTable) FailAt(u"the columns of " + table->name + u" are unknown", valuesAt);
        // Stops at the shorter of the two lists. Three values for a table of five columns fill the
        // first three; three values for a table of two columns leave columns at 2, and the check
        // below refuses the statement.
        for (int32_t i = 0; i < table->schemaTable->ColumnCount() && size_t(i) < values.size(); ++i) {
            // Made without the Node helper so that it has no place in the text;
            // ListNamesAndParameters leaves out names with a negative start. It still goes into
            // mNames so that ResolveNames binds it to its schema column.
            CAnalysisNode* column = A.NewNode(HOSTNODE_NAME);
            column->column = table->schemaTable->ColumnAt(i)->Definition().name;
            mNames.push_back(column);
            columns.push_back(column);
        }
    }
    if (columns.size() != values.size())
        FailAt(Number16(int64_t(columns.size())) + u" columns but " + Number16(int64_t(values.size())) + u" values",
               valuesAt);
    for (size_t i = 0; i < columns.size(); ++i) {
        CAnalysisAssignment* pair = A.NewAssignment();
        pair->column = columns[i];
        pair->value = values[i];
        pair->range = values[i]->second;
        A.clauses.insertPairs.push_back(pair);
    }
}

void CParser::ParseTableStatement(int32_t type) {
    A.statementType = type;
    // Skips the two keywords that ParseStatement has already recognised.
    mPos += 2;
    // IF is not reserved, so without this step ParseTableReference would take it as the table's
    // name. IF NOT EXISTS after CREATE TABLE is skipped for the same reason.
    if (type == HOSTSTATEMENT_DROP_TABLE && IsKeyword(u"IF") && Ahead(1).IsKeyword(u"EXISTS")) mPos += 2;
    if (type == HOSTSTATEMENT_CREATE_TABLE && IsKeyword(u"IF") && Ahead(1).IsKeyword(u"NOT") &&
        Ahead(2).IsKeyword(u"EXISTS"))
        mPos += 3;
    CAnalysisTable* table = ParseTableReference();
    if (table->HasAlias()) FailAt(u"a table name expected", table->aliasRange.start);
    // The rest, such as the column definitions, is not parsed. This rescans from the first token,
    // and no parameter has been recorded before it, so none is listed twice.
    ListParametersOnly();
}

// ---- Passes

void CParser::BuildSelectItems() {
    auto add = [&](CAnalysisSelectItem* item) {
        // The index counts items after stars are expanded: in "SELECT t.*, b" with three columns
        // in t, b gets index 3. SelectIndexOf returns this index and positions in ORDER BY refer
        // to it.
        item->index = int32_t(A.clauses.selectItems.size());
        A.clauses.selectItems.push_back(item);
    };
    for (stSelectEntry& entry : mSelect) {
        if (!entry.star) {
            CAnalysisSelectItem* item = A.NewSelectItem();
            item->expression = entry.expression;
            item->range = entry.range;
            item->expressionText = Slice(entry.range);
            item->alias = entry.alias;
            item->aliasRange = entry.aliasRange;
            // The name known before resolution: the alias, else the column
            // as written, else the expression text.
            if (!entry.alias.empty()) item->name = entry.alias;
            else if (entry.expression->kind == HOSTNODE_NAME) item->name = entry.expression->column;
            else item->name = item->expressionText;
            add(item);
            continue;
        }
        // A bare star needs no match, so only a star with a table name can fail as unknown.
        bool found = entry.starTable.empty();
        for (CAnalysisTable* table : A.clauses.tables) {
            if (!entry.starTable.empty() && !EqualsNoCaseAscii(table->GetAlias(), entry.starTable)) continue;
            found = true;
            if (!table->schemaTable) FailAt(u"the columns of " + table->name + u" are unknown", entry.range.start);
            for (int32_t i = 0; i < table->schemaTable->ColumnCount(); ++i) {
                CHostItem* column = table->schemaTable->ColumnAt(i);
                CAnalysisSelectItem* item = A.NewSelectItem();
                // A star's items have a table and a column but no expression. FinishSelectItems
                // relies on one of the two being there: the table for these items, the expression
                // for calculated ones.
                item->table = table;
                item->columnItem = column;
                item->name = column->Definition().name;
                add(item);
            }
        }
        if (!found) FailAt(u"unknown table " + entry.starTable, entry.range.start);
    }
}

// Binds each collected name to a table and, where a schema is known, to a column. Both stay null
// for a name that refers to a select item, which is how TypeOf and FinishOrderAndGroupItems
// recognise such a name.
void CParser::ResolveNames() {
    for (CAnalysisNode* node : mNames) {
        if (!node->qualifier.empty()) {
            CAnalysisTable* table = A.FindTable(node->qualifier);
            if (!table) FailAt(u"unknown table " + node->qualifier, node->first.start);
            CHostItem* column = table->FindSchemaColumn(node->column);
            // A missing column is an error only if the table's columns are known. Otherwise
            // columnItem stays null and later steps work with the name as written.
            if (table->schemaTable && !column)
                FailAt(u"unknown column " + node->qualifier + u"." + node->column, node->first.start);
            node->table = table;
            node->columnItem = column;
            continue;
        }
        // The first table in FROM order that has the column wins, and a real column goes before a
        // select item with the same name.
        for (CAnalysisTable* table : A.clauses.tables) {
            if (CHostItem* column = table->FindSchemaColumn(node->column)) {
                node->table = table;
                node->columnItem = column;
                break;
            }
        }
        if (node->table) continue;
        // A name that is no column stands for the select item of that name
        // (in the select list too: a calculated column may name another),
        // unless it is that item's whole expression.
        const CAnalysisSelectItem* item = A.FindSelectItemByName(node->column);
        // In "SELECT price * 2 AS total FROM t ORDER BY total" the name total is no column,
        // matches the item and is left without a table. In "SELECT x FROM t" the item named x is
        // this very node, so it cannot explain itself and the search goes on.
        if (item && item->expression != node) continue;
        // A last resort: the name is credited to the first table whose columns are unknown. It
        // fails only if every table has a schema.
        for (CAnalysisTable* table : A.clauses.tables) {
            if (!table->schemaTable) {
                node->table = table;
                break;
            }
        }
        if (!node->table) FailAt(u"unknown column " + node->column, node->first.start);
    }
}

// The passes over trees keep their own stacks: a long chain of operators
// ("a OR b OR ...") makes a tree as deep as it is long.
bool CParser::TreeHasAggregate(const CAnalysisNode* node) {
    std::vector<const CAnalysisNode*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        const CAnalysisNode* next = pending.back();
        pending.pop_back();
        if (next->kind >= HOSTNODE_COUNT && next->kind <= HOSTNODE_MAX) return true;
        pending.insert(pending.end(), next->children.begin(), next->children.end());
    }
    return false;
}

bool CParser::SelectHasAggregate() const {
    for (CAnalysisSelectItem* item : A.clauses.selectItems)
        if (TreeHasAggregate(item->expression)) return true;
    return false;
}

void CParser::FinishSelectItems() {
    // Columns count as updatable only if one row of the result stands for one row of one table, so
    // joins, DISTINCT, GROUP BY and aggregates rule it out.
    const bool updatableStatement = A.clauses.tables.size() == 1 && !A.distinct && A.clauses.groupItems.empty() &&
                                    !SelectHasAggregate();
    for (CAnalysisSelectItem* item : A.clauses.selectItems) {
        CAnalysisNode* expression = item->expression;
        // Only a bare column name qualifies. A column in parentheses has the kind
        // HOSTNODE_PARENTHESES and is treated as calculated.
        if (expression && expression->kind == HOSTNODE_NAME && expression->table) {
            item->table = expression->table;
            item->columnItem = expression->columnItem;
        }
        if (item->table) {
            const stHostItemDefinition* column = item->columnItem ? &item->columnItem->Definition() : nullptr;
            if (item->alias.empty() && column) item->name = column->name;
            // Without a column item there must be an expression, because star items have their
            // column set in BuildSelectItems; that is why expression can be read here without a
            // check.
            item->sqlName = column ? column->sqlColumnName : expression->column;
            item->tableName = item->table->GetAlias();
            item->sourceTableName = item->table->OwnName();
            item->sourceText = item->sourceTableName + u"." + item->sqlName;
            item->size = column ? column->elementSize : 256;
            item->decimals = column ? column->decimalDigits : 0;
            item->columnType = column ? ColumnTypeOfItemType(column->itemType) : 2;
            item->calculated = 0;
            item->updatable = updatableStatement;
        } else {
            item->sqlName = item->name;
            item->sourceText = item->expressionText;
            // Needs TypeTree to have run over the select items, as ParseStatement arranges.
            item->columnType = expression->columnType;
            item->size = SizeOfColumnType(item->columnType);
            item->calculated = 1;
            item->updatable = false;
        }
    }
}

// Finds the select item that an ORDER BY or GROUP BY expression stands for, or returns -1 if there
// is none. It tries a position, then a name, then equal text, and needs finished items because it
// reads calculated, sqlName and the final names.
int32_t CParser::SelectIndexOf(CAnalysisNode* expression) const {
    const auto& items = A.clauses.selectItems;
    if (expression->kind == HOSTNODE_LITERAL && expression->literal == ELiteralForm::Integer) {
        int64_t position = 0;
        for (char16_t c : expression->literalText) {
            // The bound is tested before each further digit, so position stays far below the
            // int64_t limit however long the literal is. A minus sign is not a digit, so "-1" also
            // ends as -1 and fails.
            if (c < u'0' || c > u'9' || position > 1000000) {
                position = -1;
                break;
            }
            position = position * 10 + (c - u'0');
        }
        if (position < 1 || position > int64_t(items.size()))
            FailAt(u"no select item at position " + expression->literalText, expression->first.start);
        // Positions in the text count from 1 and indexes from 0: "ORDER BY 2" returns 1.
        return int32_t(position - 1);
    }
    if (expression->kind == HOSTNODE_NAME) {
        // An unqualified name is first compared with the item names, aliases included. For "SELECT
        // a AS b, b AS a FROM t ORDER BY a" this returns 1, the item called a, and not the item
        // made from column a.
        if (expression->qualifier.empty()) {
            for (CAnalysisSelectItem* item : items)
                if (EqualsNoCaseAscii(item->name, expression->column)) return item->index;
        }
        // Finds a column that was given another name: "SELECT price AS p FROM t ORDER BY price"
        // has no item called price, but item 0 has the same table and column. Without a schema
        // column the SQL names are compared instead.
        if (expression->table) {
            for (CAnalysisSelectItem* item : items) {
                if (item->calculated || item->table != expression->table) continue;
                if (expression->columnItem ? item->columnItem == expression->columnItem
                                           : EqualsNoCaseAscii(item->sqlName, expression->column))
                    return item->index;
            }
        }
        return -1;
    }
    // The outer range is compared, so "price*2" matches the item "PRICE * 2" but "(price * 2)"
    // does not, since parentheses are part of the text.
    const std::u16string text = Normalised(Slice(expression->second));
    for (CAnalysisSelectItem* item : items)
        if (item->calculated && Normalised(item->expressionText) == text) return item->index;
    return -1;
}

void CParser::FinishOrderAndGroupItems() {
    for (CAnalysisOrderItem* order : A.clauses.orderItems) order->selectIndex = SelectIndexOf(order->expression);
    for (CAnalysisGroupItem* group : A.clauses.groupItems) {
        CAnalysisNode* expression = group->expression;
        group->selectIndex = SelectIndexOf(expression);
        CAnalysisSelectItem* named =
            group->selectIndex >= 0 ? A.clauses.selectItems[size_t(group->selectIndex)] : nullptr;
        // A grouping by a real column is described by table and column. The source text uses the
        // table's own name and the SQL column name, while tableName keeps the qualifier as the
        // user wrote it.
        if (expression->kind == HOSTNODE_NAME && expression->table) {
            const std::u16string column =
                expression->columnItem ? expression->columnItem->Definition().name : expression->column;
            group->columnName = column;
            group->tableName = expression->qualifier.empty() ? expression->table->GetAlias() : expression->qualifier;
            const std::u16string sqlColumn =
                expression->columnItem ? expression->columnItem->Definition().sqlColumnName : expression->column;
            group->sourceText = std::u16string(expression->table->OwnName()) + u"." + sqlColumn;
        } else {
            group->sourceText = group->text;
            // An alias or a position says little by itself, so the name of the item it points to
            // is added: "GROUP BY 2" gets the name of the second select item.
            if (named && (expression->kind == HOSTNODE_NAME || expression->kind == HOSTNODE_LITERAL))
                group->furtherText = named->name;
        }
    }
}

void CParser::TypeTree(CAnalysisNode* node) {
    // Children before their parent; a node met again (an expression that two
    // clauses share) keeps its type.
    struct stFrame {
        CAnalysisNode* node;
        bool childrenPushed;
    };
    std::vector<stFrame> pending;
    if (node && mTyped.insert(node).second) pending.push_back({node, false});
    while (!pending.empty()) {
        // This reference is dead once push_back below has to grow the vector. Hence childrenPushed
        // is set and the node copied into parent before any child is pushed, and frame is not used
        // after that.
        stFrame& frame = pending.back();
        if (frame.childrenPushed) {
            CAnalysisNode* typed = frame.node;
            pending.pop_back();
            TypeOf(typed);
            continue;
        }
        frame.childrenPushed = true;
        CAnalysisNode* parent = frame.node;
        for (CAnalysisNode* child : parent->children)
            if (mTyped.insert(child).second) pending.push_back({child, false});
    }
}

// Works out the type from the node's kind and the children's columnType, and stores it in the
// node. Children must be typed already, which TypeTree ensures; a child that does not exist counts
// as type 0.
int32_t CParser::TypeOf(CAnalysisNode* node) {
    auto childType = [&](size_t i) { return i < node->children.size() ? node->children[i]->columnType : 0; };
    int32_t type = 2;
    switch (node->kind) {
    case HOSTNODE_NAME:
        if (node->columnItem) {
            type = ColumnTypeOfItemType(node->columnItem->Definition().itemType);
        } else if (!node->table) {
            CAnalysisSelectItem* item = A.FindSelectItemByName(node->column);
            // The name refers to a select item that may not be typed yet, for instance one further
            // right in the list. Items that refer to each other do not loop, because TypeTree
            // skips nodes it has already marked.
            if (item && item->expression) TypeTree(item->expression);
            type = item && item->expression ? item->expression->columnType : 2;
        }
        break;
    case HOSTNODE_LITERAL:
        switch (node->literal) {
        case ELiteralForm::Integer: {
            // At most nine characters, the sign included, so the value stays within 999999999 and
            // fits 32 bits. "2147483647" would fit as well but has ten characters and gets 25, the
            // type of a 64-bit host value.
            const bool small = node->literalText.size() < 10;
            type = small ? 33 : 25;
            break;
        }
        case ELiteralForm::Decimal: type = 41; break;
        case ELiteralForm::Null: type = 0; break;
        case ELiteralForm::Parameter: type = node->value ? ColumnTypeOfHostType(node->value->GetTypeCode()) : 0; break;
        default: type = 2; break;
        }
        break;
    case HOSTNODE_PARAMETER: type = 0; break;
    case HOSTNODE_PARENTHESES:
    case HOSTNODE_COALESCE:
    case HOSTNODE_IFNULL:
    case HOSTNODE_NULLIF:
    case HOSTNODE_MIN:
    case HOSTNODE_MAX:
    case HOSTNODE_NEGATE:
    case HOSTNODE_ADDDATE: type = childType(0); break;
    case HOSTNODE_AND: case HOSTNODE_OR: case HOSTNODE_NOT: case HOSTNODE_EQUAL: case HOSTNODE_NOT_EQUAL:
    case HOSTNODE_LESS: case HOSTNODE_LESS_EQUAL: case HOSTNODE_GREATER: case HOSTNODE_GREATER_EQUAL:
    case HOSTNODE_BETWEEN: case HOSTNODE_IN: case HOSTNODE_EXISTS: case HOSTNODE_LIKE: case HOSTNODE_IS_NULL:
    case HOSTNODE_UNSUPPORTED: type = 37; break;
    case HOSTNODE_ADD: case HOSTNODE_SUBTRACT: case HOSTNODE_MULTIPLY: case HOSTNODE_MODULO:
        // Integers combine to 25, anything else to 7: "a + 1" with an integer column is 25, "a +
        // 1.5" is 7 because a decimal literal has type 41.
        type = IsIntegerColumnType(childType(0)) && IsIntegerColumnType(childType(1)) ? 25 : 7;
        break;
    case HOSTNODE_DIVIDE: case HOSTNODE_SUM: case HOSTNODE_AVG: case HOSTNODE_CAST_NUMBER:
    case HOSTNODE_ABS: case HOSTNODE_ROUND: case HOSTNODE_FLOOR: case HOSTNODE_CEILING: case HOSTNODE_MOD:
    case HOSTNODE_POWER: case HOSTNODE_SQRT: case HOSTNODE_SIGN: type = 7; break;
    case HOSTNODE_COUNT: type = 25; break;
    case HOSTNODE_LENGTH: case HOSTNODE_CHAR_LENGTH: case HOSTNODE_LOCATE: case HOSTNODE_ASCII:
    case HOSTNODE_YEAR: case HOSTNODE_MONTH: case HOSTNODE_DAY: case HOSTNODE_HOUR: case HOSTNODE_MINUTE:
    case HOSTNODE_SECOND: case HOSTNODE_DAYOFWEEK: case HOSTNODE_DATEDIFF: type = 33; break;
    case HOSTNODE_NOW: type = 34; break;
    case HOSTNODE_CURRENT_DATE: case HOSTNODE_LAST_DAY: case HOSTNODE_DATE: type = 14; break;
    case HOSTNODE_CURRENT_TIME: type = 11; break;
    // Takes the type of the first THEN value, which is child 2 after an operand and child 1
    // without one. The other branches do not influence the result.
    case HOSTNODE_CASE: type = childType(node->caseOperand ? 2 : 1); break;
    case HOSTNODE_VALUE_LIST: case HOSTNODE_SUBQUERY: case HOSTNODE_STAR: type = 0; break;
    default: type = 2; break;  // the text functions and calls by name
    }
    node->columnType = type;
    return type;
}

void CParser::ListNamesAndParameters() {
    std::vector<CAnalysisNameList::stEntry> entries;
    for (CAnalysisNode* node : mNames) {
        if (node->first.start < 0) continue;  // columns an INSERT names by position
        CAnalysisNameList::stEntry entry;
        entry.kind = HOSTNAME_ENTRY_NAME;
        entry.position = node->first.start;
        // The end is inclusive: a name from 7 to 9 has length 3.
        entry.length = node->first.end - node->first.start + 1;
        entry.table = node->qualifier;
        entry.column = node->column;
        entries.push_back(std::move(entry));
    }
    for (const stParameterUse& use : mParameterUses) {
        CAnalysisNameList::stEntry entry;
        entry.kind = HOSTNAME_ENTRY_PARAMETER;
        entry.position = use.start;
        entry.length = use.end - use.start + 1;
        entry.node = use.node;
        entry.flags = HOSTPARAMETER_BIND_BY_NAME;
        entry.parameterName = use.name;
        entries.push_back(std::move(entry));
    }
    // Names and parameters were collected in separate lists; sorting by position merges them into
    // the order in which they stand in the text.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    A.names.entries = std::move(entries);
}

void CParser::ListParametersOnly() {
    // Texts the host does not analyse: only their parameters are found.
    for (mPos = 0; Cur().kind != ETokenKind::End; ++mPos) {
        if (Cur().kind != ETokenKind::Parameter) continue;
        ParseParameter();
        // ParseParameter has stepped past the token and the loop steps once more; going back by
        // one keeps the next token from being skipped, as it might itself be a parameter or the
        // End token.
        --mPos;
    }
    ListNamesAndParameters();
}

// Shared by both public functions; conditionTables decides whether the text is a condition or a
// whole statement. On success the caller receives one reference and error is emptied. On failure
// the result is null and error holds the message. error may be null.
CStatementAnalysis* Analyse(std::shared_ptr<CHostSchema> schema, std::u16string_view text,
                            IHostParameterSet* parameters, std::u16string* error,
                            const std::vector<std::u16string>* conditionTables) {
    std::vector<stToken> tokens;
    std::u16string message;
    if (!TokenizeSql(text, tokens, message)) {
        if (error) *error = std::move(message);
        return nullptr;
    }
    // The analysis starts with the reference it is handed out with.
    auto analysis = CHostRef<CStatementAnalysis>::Adopt(new CStatementAnalysis(std::move(schema)));
    // Must be set before parsing, because Slice cuts all texts from it while the positions come
    // from the tokens of the same text.
    analysis->text = std::u16string(text);
    try {
        CParser parser(*analysis, parameters, std::move(tokens));
        if (conditionTables) parser.ParseCondition(*conditionTables);
        else parser.ParseStatement();
    } catch (stParseFailure& failure) {
        if (error) *error = std::move(failure.message);
        return nullptr;
    }
    if (error) error->clear();
    // Hands the reference over to the caller without releasing it, so the caller has to release
    // the analysis.
    return analysis.Detach();
}

}  // namespace

CStatementAnalysis* AnalyseStatement(std::shared_ptr<CHostSchema> schema, std::u16string_view text,
                                     IHostParameterSet* parameters, std::u16string* error) {
    return Analyse(std::move(schema), text, parameters, error, nullptr);
}

// The table names stand in for a FROM clause: columns in the condition are resolved against them
// in the order given.
CStatementAnalysis* AnalyseCondition(std::shared_ptr<CHostSchema> schema, const std::vector<std::u16string>& tables,
                                     std::u16string_view text, IHostParameterSet* parameters,
                                     std::u16string* error) {
    return Analyse(std::move(schema), text, parameters, error, &tables);
}

}  // namespace standin
