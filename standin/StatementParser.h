// The stand-in host's statement analyser: a recursive-descent parser of the
// host's query language that turns a statement or a condition text into the
// analysis objects of standin/StatementAnalysis.h, resolving its names
// against a schema (standin/HostSchema.h). It knows
//   SELECT [TOP n | TOP :p] [DISTINCT] list FROM tables [WHERE c] [GROUP BY items]
//          [HAVING c] [ORDER BY items [ASC|DESC]] [tail],
// where tables are joined by "," or [INNER | LEFT [OUTER] | RIGHT [OUTER] |
// CROSS] JOIN ... [ON c] and the tail (LIMIT, OFFSET, FOR, LOCK, PROCEDURE,
// INTO) is kept as written;
//   UPDATE table SET column = value, ... [WHERE c];
//   INSERT INTO table [(columns)] VALUES (values);
//   DELETE FROM table [WHERE c];
//   CREATE TABLE name ... and DROP TABLE [IF EXISTS] name (only the table is
// analysed); any other statement is kept as text, its parameters listed.
// Expressions: OR, AND, NOT, comparisons, [NOT] LIKE ... [ESCAPE 'c'],
// [NOT] IN (values | SELECT ...), [NOT] BETWEEN, IS [NOT] NULL, MATCHES,
// + - * / % ||, unary minus, CASE, EXISTS, CAST, function calls, names
// (qualified, quoted, with the outer-join mark "(+)"), literals (texts with
// a character-set introducer too) and parameters. Node kinds and function numbers are those listed in
// host/interfaces/HostStatementAnalysis.h.
//
// Parameters of analysed clauses become literals holding the parameter
// set's value (a NULL literal when the set lacks the name); without a set
// they stay parameter nodes (kind 49). Every statement also lists its names
// and parameters in text order (the parameters of its sub-queries, TOP and
// tail too, whose text is otherwise kept as written). A name that is no
// column of the tables stands for the select item of that name, and each
// name node says which table it resolved to.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "standin/StatementAnalysis.h"

namespace standin {

// The analysis of a statement with one reference, or null with the reason
// (and its position) in *error.
CStatementAnalysis* AnalyseStatement(std::shared_ptr<CHostSchema> schema, std::u16string_view text,
                                     IHostParameterSet* parameters = nullptr, std::u16string* error = nullptr);

// The analysis of a condition text over the given tables (statement type 0,
// the condition as its WHERE), or null with the reason in *error.
CStatementAnalysis* AnalyseCondition(std::shared_ptr<CHostSchema> schema, const std::vector<std::u16string>& tables,
                                     std::u16string_view text, IHostParameterSet* parameters = nullptr,
                                     std::u16string* error = nullptr);

}  // namespace standin
