// Column type names: the translation from an item type (records/ItemTypes.h)
// to the column type text that CREATE TABLE writes, and the parser of the
// type texts that the server reports for a table's columns. A connection
// (server/SqlConnection.h) owns one CColumnTypeMap, built on its first
// ColumnSqlType call: the generic entries of FillDefaults first, then the
// connection's own RegisterColumnTypeNames pass (the MySQL pass is in
// server/mysql/MySqlColumnTypeNames.cpp) replaces the entries its server
// names differently. The connection-side operations (ColumnSqlType,
// ParseServerTypeName and the dialect answers of the long-type retry) are
// members of CSqlConnection and live in server/ColumnTypeNames.cpp.
//
// Invariants: a type name that takes the parameter holds one "%d" (two for
// the generic numeric entry, which ColumnSqlType never formats: decimal
// numbers are written before the map is asked); the map holds one internal
// reference on each value and at most one value per item type.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "core/SharedObjectMap.h"
#include "core/TString.h"

class IItemDescription;

// One type name: a fixed text, or a format filled with the item's maximum
// length (characters for texts, bytes for binary).
class CSqlTypeName : public CSharedObject {
public:
    CSqlTypeName(const char16_t* text, int32_t takesParameter) : m_text(text), m_takesParameter(takesParameter) {}

    const CTString& GetText() const { return m_text; }
    int32_t TakesParameter() const { return m_takesParameter; }
    // The column type text of the item into `out`.
    void Format(IItemDescription* item, CTString& out) const;

private:
    CTString m_text;
    int32_t m_takesParameter;
};

// The map from item type (the integer as key) to its CSqlTypeName, with a
// single reference count of its own: the connection holds the one reference.
class CColumnTypeMap : public CSharedObjectMap {
public:
    CColumnTypeMap() = default;

    void AddRef() { ++m_refCount; }
    // The last reference deletes the map (and releases its values).
    int32_t Release();

    // The generic entries (the first registration pass); 1, or 0 when an
    // entry could not be entered.
    virtual int32_t FillDefaults();
    // The entry of an item type, null when there is none.
    CSqlTypeName* Lookup(int32_t itemType) const;

private:
    int32_t m_refCount = 0;
};

// The driver's references to a map are its own count (core/SharedRef.h).
inline void RetainReference(CColumnTypeMap* map) { map->AddRef(); }
inline void ReleaseReference(CColumnTypeMap* map) { map->Release(); }

// Makes a type name and enters it for the item type, first removing and
// releasing the entry already there. 1, or 0 when the map cannot grow.
int32_t RegisterSqlTypeName(CColumnTypeMap& map, int32_t itemType, const char16_t* text, int32_t takesParameter);

// The type text of the item's type from the map into `out`; 0 (out
// unchanged) when the type has no entry.
int32_t FormatColumnType(const CColumnTypeMap& map, IItemDescription* item, CTString& out);

// The number between parentheses where a type text's size begins, the
// keyword serving only by its length as that position: "varchar (40)" with
// "VARCHAR" gives 40. 1 for a text shorter than the keyword plus three
// characters and for any other shape ("(", blanks, digits, blanks, ")"),
// also for a number too large for a column size.
int32_t ParseTypeSize(const char16_t* typeText, const char16_t* keyword);

// Whether a server of that version has the character set utf8mb4 (from
// 5.5.3), which holds every UTF-16 text; ucs2 holds only the characters of
// the basic plane, so Unicode columns use utf8mb4 where it exists.
bool ServerHasUtf8mb4(int32_t major, int32_t minor, int32_t patch);
