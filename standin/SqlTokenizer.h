// The tokenizer of the stand-in host's query language: it cuts a statement
// or condition text into names, quoted names, numbers, texts, parameters and
// symbols, each with its position in UTF-16 units, for the statement
// analyser (standin/StatementParser.h). The language is SQL as the host
// writes it: texts in single quotes (a quote doubled inside; a character-
// set introducer such as N'x' or _utf8'x' is part of the text), names quoted
// with grave accents, double quotes or square brackets, parameters written
// ":name" or "?", comments "-- ..." to the end of the line and "/* ... */".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

enum class ETokenKind {
    Name,        // a bare word: a name or a keyword
    QuotedName,  // `x`, "x" or [x]; the text is the name without its quotes
    Number,      // digits, with an optional fraction and exponent
    Text,        // '...'; the text is the value, doubled quotes undone
    Parameter,   // :name (the text is the name) or ? (the text is empty)
    Symbol,      // one of ( ) , . ; * + - / % = < > <= >= <> != || and (+)
    End,         // after the last token
};

struct stToken {
    ETokenKind kind = ETokenKind::End;
    std::u16string text;
    int64_t start = 0;  // the first character
    int64_t end = -1;   // the last character

    // A bare word equal to the keyword without regard to ASCII case.
    bool IsKeyword(std::u16string_view keyword) const;
    bool IsSymbol(std::u16string_view symbol) const { return kind == ETokenKind::Symbol && text == symbol; }
};

// Cuts the text into tokens, the End token last (at the text's length).
// Answers false with a message and the position of the fault for a text,
// quoted name or comment left open, or a character the language lacks.
bool TokenizeSql(std::u16string_view text, std::vector<stToken>& tokens, std::u16string& error);

// ASCII case-insensitive equality, as the host compares its keywords and
// names.
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b);

}  // namespace standin
