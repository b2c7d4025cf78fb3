// Result sets as the shell prints them: the column names over a rule, one
// line per row with every column padded to its widest cell, NULL cells shown
// as NULL, and the row count under the table.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace shell {

class CResultTable {
public:
    explicit CResultTable(std::vector<std::string> columns) : mColumns(std::move(columns)) {}

    // One row; a cell without a value is NULL.
    void AddRow(std::vector<std::optional<std::string>> cells) { mRows.push_back(std::move(cells)); }
    size_t RowCount() const { return mRows.size(); }
    void Print(std::FILE* out) const;

    // The display width of a UTF-8 text: its code points, control characters
    // shown as one each.
    static size_t DisplayWidth(const std::string& text);

private:
    std::vector<std::string> mColumns;
    std::vector<std::vector<std::optional<std::string>>> mRows;
};

// UTF-16 to UTF-8 for printing (an unpaired surrogate becomes U+FFFD).
std::string ToUtf8(const std::u16string& text);

}  // namespace shell
