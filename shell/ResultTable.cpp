// Printing result sets (shell/ResultTable.h).
#include "shell/ResultTable.h"

#include <algorithm>
#include <climits>

#include "platform/CodePage.h"

namespace shell {

namespace {

// Line ends and tabs inside a cell would break the table's lines.
std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
    return out;
}

// Pads by code points, because printf's own field width counts bytes: "Crème brûlée" is 12 wide
// but 15 bytes long. A text as wide as the column, or wider, gets no blanks.
void Pad(std::FILE* out, const std::string& text, size_t width, bool rightAligned) {
    const size_t used = CResultTable::DisplayWidth(text);
    const size_t fill = width > used ? width - used : 0;
    if (rightAligned) std::fprintf(out, "%*s", int(fill), "");
    std::fputs(text.c_str(), out);
    if (!rightAligned) std::fprintf(out, "%*s", int(fill), "");
}

// Takes an optional leading minus, then only digits and dots, with at least one digit: "-1.25"
// passes, while "-", "1e5" and "2024-05-01" do not.
bool LooksNumeric(const std::string& text) {
    if (text.empty()) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    bool digit = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            digit = true;
        else if (text[i] != '.')
            return false;
    }
    return digit;
}

}  // namespace

size_t CResultTable::DisplayWidth(const std::string& text) {
    size_t width = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts a code point once, so
    // "è" (C3 A8) adds 1.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

// Goes through the rows twice, since no line can be padded before the widest cell of its column is
// known.
void CResultTable::Print(std::FILE* out) const {
    std::vector<size_t> widths(mColumns.size());
    std::vector<bool> numeric(mColumns.size(), true);
    for (size_t i = 0; i < mColumns.size(); ++i) widths[i] = DisplayWidth(Printable(mColumns[i]));
    for (const auto& row : mRows) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            const std::string cell = row[i] ? Printable(*row[i]) : "NULL";
            widths[i] = std::max(widths[i], DisplayWidth(cell));
            // One value that is not a number makes the whole column left-aligned; a NULL does not
            // count against it.
            if (row[i] && !LooksNumeric(*row[i])) numeric[i] = false;
        }
    }
    for (size_t i = 0; i < mColumns.size(); ++i) {
        if (i) std::fputs(" | ", out);
        Pad(out, Printable(mColumns[i]), widths[i], false);
    }
    std::fputc('\n', out);
    for (size_t i = 0; i < mColumns.size(); ++i) {
        if (i) std::fputs("-+-", out);
        std::fputs(std::string(widths[i], '-').c_str(), out);
    }
    std::fputc('\n', out);
    for (const auto& row : mRows) {
        for (size_t i = 0; i < mColumns.size(); ++i) {
            if (i) std::fputs(" | ", out);
            // A row shorter than the header shows its missing cells as NULL, and a NULL is
            // left-aligned even in a numeric column.
            const bool present = i < row.size() && row[i].has_value();
            Pad(out, present ? Printable(*row[i]) : "NULL", widths[i], present && numeric[i]);
        }
        std::fputc('\n', out);
    }
    std::fprintf(out, "(%zu row%s)\n", mRows.size(), mRows.size() == 1 ? "" : "s");
}

std::string ToUtf8(const std::u16string& text) {
    // The platform's codec writes an unpaired surrogate as U+FFFD.
    if (text.empty() || text.size() > size_t(INT_MAX)) return {};
    const int units = int(text.size());
    // The first call has no buffer and only asks for the size in bytes; the second fills the
    // string.
    const int bytes = platform::WideToMultiByte(platform::CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    if (bytes > 0)
        platform::WideToMultiByte(platform::CP_UTF8, 0, text.data(), units, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace shell
