// The project's own printf-style formatter, for UTF-16 and for narrow text.
// CTString::FormatV, the text builders and FormatWideToBuffer all format
// through it, so every format of the driver follows one set of conventions:
// those of the Windows run-time library's wide printf, which the driver's
// formats were written for.
//
// Conventions (wide format; a narrow format swaps the meaning of s/S and c/C):
//   %s   UTF-16 text (char16_t*)          %S   narrow text (char*), read as 1252
//   %hs  always narrow, %ls / %ws always UTF-16; the same modifiers on %c / %C
//   %c   UTF-16 unit (int)                %C   narrow character (int)
//   %d %i %u %o %x %X with no modifier or with l or I32: 32-bit
//   with ll, I64, I, z, j or t: 64-bit; with h: 16-bit; with hh: 8-bit
//   %p   16 upper-case hexadecimal digits
//   %e %E %f %F %g %G %a %A: double (L reads a double too: on the platform the
//        formats were written for, long double is double), always C locale
//   %n   consumes its pointer and writes nothing
//   A null string prints "(null)". Flags - + space # 0, widths, precisions
//   and '*' work as in printf; a precision on a UTF-16 string never keeps
//   half a surrogate pair. An unknown conversion is copied as it stands.
//
// Every function writes at most size - 1 units and a NUL (nothing when size
// is 0), never beyond the buffer, and never ends a truncated wide result on
// half a surrogate pair.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats into the buffer and answers the length of the whole result in
// units (not counting the NUL), which may exceed what was written: calling it
// with a null buffer and size 0 measures. The argument list is not consumed
// (the function works on its own copy).
size_t FormatWideV(char16_t* buffer, size_t size, const char16_t* format, va_list args);
size_t FormatNarrowV(char* buffer, size_t size, const char* format, va_list args);

// Wide formatting into a caller's buffer of size units; answers the units
// written (not counting the NUL), so a result cut at the buffer's end answers
// what the buffer holds.
int64_t FormatWideToBuffer(char16_t* buffer, size_t size, const char16_t* format, ...);
int64_t FormatNarrowToBuffer(char* buffer, size_t size, const char* format, ...);
