// Host values as the model of the record functions (tests/support/
// RecordModel.h) holds them, for the tests that drive the model through a
// table or a query file.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "host/HostValue.h"
#include "records/ValueHolder.h"
#include "tests/support/RecordModel.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/TableContextFixture.h"

namespace tk::test::model {

// The value an item gave, for a column of the kind: NULL, a number (as the
// 32-bit integer the model's columns hold) or a text; none when a number
// does not convert.
inline std::optional<Value> ModelValueOf(CHostValue& value, ColumnKind kind) {
    if (value.IsNull()) return Null();
    if (kind != ColumnKind::Number) return Text(ValueTextOf(value));
    CHostValue copy(value);
    int32_t n = 0;
    if (copy.ConvertTo(HOSTTYPE_INT32) != 0) return std::nullopt;
    std::memcpy(&n, copy.GetStorageBytes(), sizeof n);
    return Number(n);
}

// The value as an SQL literal.
inline std::u16string SqlOf(const Value& v) {
    if (IsNull(v)) return u"NULL";
    if (const int64_t* n = std::get_if<int64_t>(&v)) return Utf16Of(std::to_string(*n));
    return u"'" + Utf16Of(std::get<std::string>(v)) + u"'";
}

// The value as the host gives it: a 32-bit integer, a text, or NULL of the
// host type given.
inline void HostValueOfCell(const Value& v, uint32_t nullType, CHostValue& out) {
    if (IsNull(v))
        MakeNullValue(out, nullType);
    else if (const int64_t* n = std::get_if<int64_t>(&v))
        out.SetInt32(int32_t(*n));
    else
        out.SetWideText(Utf16Of(std::get<std::string>(v)).c_str());
}

}  // namespace tk::test::model
