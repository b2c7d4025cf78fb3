// CStringArray, the array of owned CTString objects (core/TString.h) on
// CDynArray, with find, sort, join and split; and SortTextLines, which sorts
// the CRLF-separated lines of a text (the catalog lists are sorted so).
//
// Invariants: every slot holds a pointer to a heap CTString that the array
// made and deletes (never null); the elements are 8-byte pointers and the
// array grows by 1 (in blocks of 20 past 100 strings, as every CDynArray).
// Allocation failure throws std::bad_alloc and leaves the array as it was,
// except where an operation says it answers 0.
#pragma once

#include "core/DynArray.h"
#include "core/TString.h"

class CStringArray : public CDynArray {
public:
    CStringArray() : CDynArray(int32_t(sizeof(CTString*)), 1) {}
    ~CStringArray() override;

    // Appends copies of every string of the other array, in order.
    virtual void AppendArray(const CStringArray& other);
    // Appends a new string holding a copy of the text (null: empty); answers
    // its index.
    virtual int32_t Add(const char16_t* text);
    virtual int32_t AddString(const CTString& text);
    // Inserts a new copy of the text at the index (0..count).
    virtual void InsertAt(int32_t index, const char16_t* text);
    virtual void InsertStringAt(int32_t index, const CTString& text);
    // Replaces the string at the index by a new copy of the text.
    virtual void SetAt(int32_t index, const char16_t* text);
    virtual void SetStringAt(int32_t index, const CTString& text);
    // Deletes the string at the index and removes its place.
    virtual void RemoveAt(int32_t index);
    // Deletes every string; the storage stays allocated.
    virtual void RemoveAll();
    virtual CTString* GetAt(int32_t index) const;
    // The first index from `start` whose string equals the text, -1 when
    // none or when the start is at or beyond the count. Exact compares code
    // units (a null text is the empty text); otherwise the host's
    // case-insensitive comparison decides.
    virtual int32_t Find(const char16_t* text, bool exact, int32_t start = 0) const;
    // Ascending by unsigned code units.
    virtual void SortOrdinal();
    // Ascending with the ASCII letters A to Z folded to a to z.
    virtual void SortNoCase();
    virtual void SortOrdinalDescending();
    // All strings in order with the separator between them (null: none) into
    // `out`, sized once to the exact total. Answers 1, or 0 when the output
    // cannot be allocated (out is then unchanged); an empty array leaves out
    // unchanged and answers 1.
    virtual int Join(CTString& out, const char16_t* separator) const;
    virtual void SplitText(const char16_t* text, const char16_t* separator);
    // Empties the array, then appends every token of the text cut at the
    // separator; an empty text gives an empty array.
    virtual void Split(const CTString& text, const char16_t* separator);
    virtual void AddRepeated(const char16_t* text, int32_t n);
    // Appends a new string of at most n units of the text (stopping at its
    // NUL).
    virtual int32_t AddN(const char16_t* text, int32_t n);

    // Appends a new string that takes over the buffer of `text`, leaving it
    // empty.
    int32_t AddTaken(CTString& text);
    const char16_t* GetTextAt(int32_t index) const { return GetAt(index)->GetText(); }

private:
    CTString** Slots() const { return static_cast<CTString**>(const_cast<void*>(GetData())); }
    // Appends or inserts a string the array now owns; deletes it when the
    // array cannot grow.
    int32_t AdoptAt(int32_t index, CTString* string);
};

// Splits the text at "\r\n", sorts the lines as CStringArray::SortNoCase
// does and joins them with "\r\n" into `out`. Answers as CStringArray::Join.
int SortTextLines(const char16_t* text, CTString& out);
