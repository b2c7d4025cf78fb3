// Keeps passwords out of error texts. Connection descriptions carry their
// options as key=value pairs separated by ';' (the extended information and
// texts built from it); an error that quoted such a text would show the
// password. MaskPasswordOptions finds every option whose key names a password
// ("password", "pwd", "passwd", in any letter case, also as the last word of
// a longer key such as "SSL Key Password") and replaces its value by "***".
// The error object (host/XError.h) passes every text it takes in through it.
#pragma once

class CTString;

// Answers true when the text held a password option; `masked` then holds the
// text with every such value replaced. Answers false (and leaves `masked`
// alone) when there was nothing to mask.
bool MaskPasswordOptions(const char16_t* text, CTString& masked);
