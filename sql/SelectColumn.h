// CSelectColumn, one entry of the select list that the SQL rewriter
// (sql/SqlRewriter.h) writes for the table cursor: a column of the file
// (its runtime item and the item value that receives the column), or the
// row-count expression with the value item that receives the count. The
// result reader matches the returned columns to these entries in order.
//
// Invariants: the item (when there is one) and the value are held with a
// driver reference each; a count entry has no item and the expression text
// kCountColumnExpression; a column entry has an empty expression. Entries
// are shared between rewriters that append one another.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "core/TString.h"

class CItemValue;
class CRuntimeItem;

// The select-list text of the row count.
inline constexpr const char16_t* kCountColumnExpression = u"COUNT(*) AS ZOZODOVOZUDE_DEDIV";

class CSelectColumn : public CSharedObject {
public:
    // A column: the item and its own value item.
    explicit CSelectColumn(CRuntimeItem* item);
    // The count expression with the value item that receives the count.
    explicit CSelectColumn(CItemValue* countValue);
    ~CSelectColumn() override;
    CSelectColumn(const CSelectColumn&) = delete;
    CSelectColumn& operator=(const CSelectColumn&) = delete;

    // The third operation of the class: reserved, answers 0.
    virtual int32_t Reserved2() const { return 0; }

    CRuntimeItem* GetItem() const { return m_item.Get(); }
    const CTString& GetExpression() const { return m_expression; }
    CItemValue* GetValue() const { return m_value.Get(); }
    bool IsCountColumn() const { return !m_item; }

private:
    CSharedRef<CRuntimeItem> m_item;
    CTString m_expression;
    CSharedRef<CItemValue> m_value;
};
