// The stand-in runtime's 24 calculation functions, from "bCanCompareEx" to
// "nModuloEx". The driver calls only the comparison ("nComparaisonEx") and
// the equality ("nEgaliteEx"): (storage, type word, other storage, other
// type word, out result, 0, 0) -> status, the result -1, 0 or 1 (equality: 1
// or 0). Numbers compare by value whatever their types, a text with a number
// as the number it holds, texts by UTF-16 code unit, date-times by date then
// time, bytes by content. The other functions exist as the host has them and
// answer 105 (not supported).
#include <cstring>

#include "standin/runtime/RuntimeExport.h"
#include "standin/runtime/ValueConversion.h"

namespace standin {
namespace {

constexpr uint32_t kNullFlag = 0x100;
constexpr int32_t kNullOperand = 103;
constexpr int32_t kUnsupported = 105;

using Kind = stRuntimeValue::Kind;

bool IsNumber(Kind k) { return k == Kind::Integer || k == Kind::Real || k == Kind::Decimal; }

int Sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

int32_t CompareValues(const stRuntimeValue& a, const stRuntimeValue& b, int* result) {
    if (a.kind == Kind::Empty || b.kind == Kind::Empty) {
        if (a.kind != b.kind) return kUnsupported;
        *result = 0;
        return 0;
    }
    bool numbers = IsNumber(a.kind) || IsNumber(b.kind);
    if (numbers) {
        if ((!IsNumber(a.kind) && a.kind != Kind::Text) || (!IsNumber(b.kind) && b.kind != Kind::Text))
            return kUnsupported;
        if (a.kind == Kind::Real || b.kind == Kind::Real) {
            // A real against anything compares as doubles.
            CStandInDecimal da, db;
            double x = a.kind == Kind::Real ? a.real : 0, y = b.kind == Kind::Real ? b.real : 0;
            if (a.kind != Kind::Real) {
                if (ValueAsDecimal(a, &da) >= 100) return kUnsupported;
                x = da.GetDouble();
            }
            if (b.kind != Kind::Real) {
                if (ValueAsDecimal(b, &db) >= 100) return kUnsupported;
                y = db.GetDouble();
            }
            if (x != x || y != y) return kUnsupported;
            *result = x < y ? -1 : x > y ? 1 : 0;
            return 0;
        }
        CStandInDecimal da, db;
        if (ValueAsDecimal(a, &da) >= 100 || ValueAsDecimal(b, &db) >= 100) return kUnsupported;
        *result = da.CompareWith(db);
        return 0;
    }
    if (a.kind == Kind::DateTime || b.kind == Kind::DateTime) {
        if (a.kind != b.kind) return kUnsupported;
        int64_t x = (int64_t(a.date) << 32) | uint32_t(a.milliseconds);
        int64_t y = (int64_t(b.date) << 32) | uint32_t(b.milliseconds);
        *result = x < y ? -1 : x > y ? 1 : 0;
        return 0;
    }
    if (a.kind == Kind::Bytes || b.kind == Kind::Bytes) {
        if (a.kind != b.kind) return kUnsupported;
        *result = Sign(a.bytes.compare(b.bytes));
        return 0;
    }
    *result = Sign(a.text.compare(b.text));
    return 0;
}

int32_t Compare(const void* s1, uint32_t t1, const void* s2, uint32_t t2, int* result) {
    if ((t1 | t2) & kNullFlag) return kNullOperand;
    if (!s1 || !s2) return kUnsupported;
    stRuntimeValue a, b;
    if (DecodeHostStorage(s1, t1 & 0xFF, &a) >= 100 || DecodeHostStorage(s2, t2 & 0xFF, &b) >= 100)
        return kUnsupported;
    return CompareValues(a, b, result);
}

}  // namespace
}  // namespace standin

TK_RUNTIME_EXPORT int32_t nComparaisonEx(const void* storage, uint32_t typeWord, const void* other,
                                         uint32_t otherTypeWord, int32_t* result, int64_t, int64_t) {
    int r = 0;
    int32_t s = standin::Compare(storage, typeWord, other, otherTypeWord, &r);
    if (s == 0 && result) *result = r;
    return s;
}

TK_RUNTIME_EXPORT int32_t nEgaliteEx(const void* storage, uint32_t typeWord, const void* other,
                                     uint32_t otherTypeWord, int32_t* result, int64_t, int64_t) {
    int r = 0;
    int32_t s = standin::Compare(storage, typeWord, other, otherTypeWord, &r);
    if (s == 0 && result) *result = r == 0 ? 1 : 0;
    return s;
}

// Whether two type words can be compared: both decode to comparable forms.
TK_RUNTIME_EXPORT int32_t bCanCompareEx(uint32_t typeWord, uint32_t otherTypeWord) {
    auto comparable = [](uint32_t t) {
        t &= 0xFF;
        return (t >= 1 && t <= 19) || (t >= 24 && t <= 28) || t == 81 || t == 110 || t == 128 || t == 129;
    };
    return comparable(typeWord) && comparable(otherTypeWord) ? 1 : 0;
}

#define TK_UNSUPPORTED_CALCULATION(name)                                                                    \
    TK_RUNTIME_EXPORT int32_t name(const void*, uint32_t, const void*, uint32_t, void*, int64_t, int64_t) { \
        return 105;                                                                                         \
    }

TK_UNSUPPORTED_CALCULATION(wAjouteEx)
TK_UNSUPPORTED_CALCULATION(wSoustraitEx)
TK_UNSUPPORTED_CALCULATION(wMultiplieEx)
TK_UNSUPPORTED_CALCULATION(wDiviseEx)
TK_UNSUPPORTED_CALCULATION(wModuloEx)
TK_UNSUPPORTED_CALCULATION(nSuperieurEx)
TK_UNSUPPORTED_CALCULATION(nInferieurEx)
TK_UNSUPPORTED_CALCULATION(nPresqueEgalEx)
TK_UNSUPPORTED_CALCULATION(nSoupleEgalEx)
TK_UNSUPPORTED_CALCULATION(nCommencePar)
TK_UNSUPPORTED_CALCULATION(nCommenceParSoupleEx)
TK_UNSUPPORTED_CALCULATION(nCommenceParTresSoupleEx)
TK_UNSUPPORTED_CALCULATION(nETLogiqueEx)
TK_UNSUPPORTED_CALCULATION(nOULogiqueEx)
TK_UNSUPPORTED_CALCULATION(nNONLogiqueEx)
TK_UNSUPPORTED_CALCULATION(nNegationEx)
TK_UNSUPPORTED_CALCULATION(nAdditionEx)
TK_UNSUPPORTED_CALCULATION(nSoustractionEx)
TK_UNSUPPORTED_CALCULATION(nMultiplicationEx)
TK_UNSUPPORTED_CALCULATION(nDivisionEx)
TK_UNSUPPORTED_CALCULATION(nModuloEx)
