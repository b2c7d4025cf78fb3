// Records, memo lists and record identifiers: the serialized keys of both
// identifier kinds byte for byte, their hash and compare functions working in
// a real hash index, memo lists set by copy and by reference, the comparison
// of lists, and records whose parts are copied, cloned and replaced while a
// kind-1 identifier keeps pointing at the record's own storage (checked by
// an invariant checker after every change).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/HashTable.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/MemoList.h"
#include "records/Record.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/RowLayout.h"

namespace {

using tk::test::Layout;
using Bytes = std::vector<uint8_t>;

// Reference sum of the key hash: 32-bit little-endian words, then the
// remaining bytes, modulo 2^32.
uint32_t ReferenceHash(const Bytes& b) {
    // The 64-bit accumulator is narrowed only on return, which gives the modulo: two words of
    // 0xFFFFFFFF add up to 0x1FFFFFFFE and come back as 0xFFFFFFFE.
    uint64_t sum = 0;
    size_t i = 0;
    // Writing the bound as i + 4 <= size avoids the unsigned wrap that size - 4 would suffer on
    // inputs shorter than a word. {1, 2, 3} therefore skips this loop and is summed by bytes to 6,
    // while {1, 0, 0, 0, 5} gives 1 + 5 = 6.
    for (; i + 4 <= b.size(); i += 4) sum += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 |
                                             uint32_t(b[i + 3]) << 24;
    for (; i < b.size(); ++i) sum += b[i];
    return uint32_t(sum);
}

Bytes Serialized(const CRecordId& id) {
    // The 0xEE fill makes a byte that Serialize leaves unwritten show up as a fixed non-zero
    // value. Serialize gets no length, so it must stay within GetSerializedSize.
    Bytes key(size_t(id.GetSerializedSize()), 0xEE);
    id.Serialize(key.data());
    return key;
}

// Goes through memcpy because the keys are packed: an int64 at offset 4 or a pointer at 12 is not
// aligned for a direct read. The caller keeps offset + sizeof(T) within the key.
template <class T>
T Field(const Bytes& key, size_t offset) {
    T v;
    std::memcpy(&v, key.data() + offset, sizeof v);
    return v;
}

// A kind-1 identifier refers to the record's current block and memo list.
::testing::AssertionResult IdentifierFollowsRecord(const CRecord& r) {
    const CRecordId* id = r.GetRecordId();
    // A record without an identifier, or with one of another kind, passes here, so a test that
    // needs an identifier to exist has to assert that separately.
    if (!id || id->GetKind() != RECORD_ID_VALUES) return ::testing::AssertionSuccess();
    const CRecordValuesId* v = static_cast<const CRecordValuesId*>(id);
    // Without values the identifier must hold a null pointer, and its length must be what
    // RowBufferSize reports for a null buffer.
    const uint8_t* block = r.GetValues() ? r.GetValues()->GetBlock() : nullptr;
    if (v->GetData() != block) return ::testing::AssertionFailure() << "identifier points at another block";
    if (v->GetLength() != int64_t(RowBufferSize(r.GetValues())))
        return ::testing::AssertionFailure() << "identifier length " << v->GetLength();
    if (v->GetMemoList() != r.GetMemoList()) return ::testing::AssertionFailure() << "identifier's memo list";
    return ::testing::AssertionSuccess();
}

class RecordTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        ASSERT_TRUE(tk::test::InProcessCalculationsReady());
        mContext = new CErrorContext;
        // This is the fixture's own reference and brings the count to 1, the number TearDown
        // expects once the tracked objects are gone.
        mContext->AddRef();
    }
    void TearDown() override {
        // The tracked objects go first because records hold a reference to the context; checking
        // the count earlier would see theirs as well.
        for (CSharedObject* o : mObjects) ReleaseSharedObject(o);
        EXPECT_EQ(mContext->GetRefCount(), 1) << "a record kept its owner";
        mContext->Release();
    }

    // Takes over the reference the caller already has and adds none. An object passed here must
    // not be released by the test too.
    template <class T>
    T* Keep(T* object) {
        mObjects.push_back(object);
        return object;
    }
    CRecord* NewRecord() {
        CRecord* r = new CRecord(mContext);
        r->AddInternalReference();
        return Keep(r);
    }
    CItemValue* TextValue(const char* text) {
        CItemValue* v = new CItemValue(mContext, nullptr);
        v->AddInternalReference();
        // The size given here is 0, so a non-empty text is longer than the declared capacity. The
        // long-text key check depends on that.
        v->InitAsValue(HOSTTYPE_ANSI_STRING, 0);
        EXPECT_EQ(v->SetNarrowText(text, -1), 1);
        return Keep(v);
    }
    CItemValue* Int64Value(int64_t n) {
        CItemValue* v = new CItemValue(mContext, nullptr);
        v->AddInternalReference();
        v->InitAsValue(HOSTTYPE_INT64, 8);
        CHostValue h;
        h.SetInt64(n);
        EXPECT_EQ(v->SetValue(h), 1);
        return Keep(v);
    }
    // A record over the layout with an int32 written into item 0 and a
    // kind-1 identifier.
    CRecord* RowRecord(const Layout& layout, int32_t n) {
        CRecord* r = NewRecord();
        // The buffer's reference ends with this function, so the record has to stand on storage of
        // its own afterwards.
        const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
        // Only item 0 is written. The other columns stay as Build left them, which
        // ItemAndMemoValuesReadBack relies on when it reads item 1 as null.
        b->SetColumnBytes(layout[0], &n, 4, 0);
        EXPECT_EQ(r->SetValues(b.Get()), 1);
        // The prototype contributes only its kind. It carries a null pointer and length 0, yet the
        // check below requires the record's own block, length and memo list.
        CRecordValuesId prototype(nullptr, 0, nullptr);
        EXPECT_EQ(r->SetRecordIdFrom(&prototype), 1);
        EXPECT_TRUE(IdentifierFollowsRecord(*r));
        return r;
    }
    // Turns a memo into comparable text. "<NULL>" stands for a null value whatever the cause: no
    // list, a null entry or an index past the end. A value that yields no text pointer reads as an
    // empty string.
    std::string MemoText(const CRecord& r, int32_t index) {
        CHostValue v;
        EXPECT_EQ(r.GetMemoValue(v, index), 1);
        if (v.IsNull()) return "<NULL>";
        const char* t = nullptr;
        v.GetAnsiText(&t);
        return t ? t : "";
    }

    // Holds one reference from SetUp to TearDown.
    CErrorContext* mContext = nullptr;
    // Holds one reference per entry, released in TearDown, so raw pointers from the helpers stay
    // valid for the whole test.
    std::vector<CSharedObject*> mObjects;
};

// ---- Identifier keys.

TEST(RecordIdHash, SumsLittleEndianWordsThenBytes) {
    // The lengths 0, 3, 4, 5, 8 and 6 cover no input, bytes only, whole words only and words with
    // a tail.
    const Bytes cases[] = {{}, {1, 2, 3}, {1, 0, 0, 0}, {1, 0, 0, 0, 5}, Bytes(8, 0xFF), {0x78, 0x56, 0x34, 0x12, 1, 1}};
    for (const Bytes& b : cases) {
        CRecordValuesId id(b.data(), int64_t(b.size()), nullptr);
        EXPECT_EQ(id.Hash(), ReferenceHash(b)) << b.size();
    }
    // These two literals pin the reference function itself, so that an error shared by both
    // implementations cannot pass unnoticed.
    EXPECT_EQ(ReferenceHash(Bytes(8, 0xFF)), 0xFFFFFFFEu) << "the sum wraps";
    EXPECT_EQ(ReferenceHash({0x78, 0x56, 0x34, 0x12, 1, 1}), 0x12345678u + 2);
}

TEST_F(RecordTest, ValuesKeyHoldsHashLengthAndBothPointers) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_BINARY, 95}});
    CRecord* r = RowRecord(layout, 7);
    // The columns alone take 4 + 95 = 99 bytes. The total is asserted first because the key, hash
    // and dump checks below use 100 as a literal.
    ASSERT_EQ(RowBufferSize(r->GetValues()), 100u);
    // With a list in place the last pointer of the key is non-null, so the check at offset 20
    // compares a real address.
    ASSERT_NE(r->CreateMemoList(), nullptr);
    const CRecordId* id = r->GetRecordId();
    // The layout is packed: 4 bytes of hash, 8 of length and two 8-byte pointers make 28, with
    // offsets 0, 4, 12 and 20. It presumes 64-bit pointers.
    ASSERT_EQ(id->GetSerializedSize(), 28);
    EXPECT_EQ(RecordIdSerializedSize(id), 28);
    const Bytes key = Serialized(*id);
    EXPECT_EQ(Field<uint32_t>(key, 0), id->Hash());
    EXPECT_EQ(Field<int64_t>(key, 4), 100);
    EXPECT_EQ(Field<const uint8_t*>(key, 12), r->GetValues()->GetBlock());
    EXPECT_EQ(Field<CMemoList*>(key, 20), r->GetMemoList());
    // The hash covers the row's bytes alone; neither the length nor the memo list pointer enters
    // it.
    EXPECT_EQ(id->Hash(), ReferenceHash(Bytes(r->GetValues()->GetBlock(), r->GetValues()->GetBlock() + 100)));
    EXPECT_EQ(StoredKeyHash(const_cast<uint8_t*>(key.data())), id->Hash());

    CRecordValuesId restored(nullptr, 0, nullptr);
    // Deserializing brings back the addresses, not a copy of the row. Such a key is usable only
    // while the record's block and memo list are alive and unmoved.
    EXPECT_EQ(DeserializeRecordIdFrom(key.data(), &restored), 1);
    EXPECT_EQ(restored.GetData(), r->GetValues()->GetBlock());
    EXPECT_EQ(restored.GetLength(), 100);
    EXPECT_EQ(restored.GetMemoList(), r->GetMemoList());
    EXPECT_TRUE(restored.Equals(id));

    CTString dump;
    id->AppendDumpText(dump, u"<Record ID> : ");
    EXPECT_TRUE(dump.Equals(u"<Record ID> : record values (100 bytes)"));
}

TEST_F(RecordTest, ValueKeyHoldsHashLengthAndTheValuesBytes) {
    // The constant stores as the bytes 1 to 8 on a little-endian machine, so a swapped or shifted
    // byte would be visible in the key.
    CValueRecordId id(Int64Value(0x0807060504030201LL));
    ASSERT_EQ(id.GetSerializedSize(), 16);
    const Bytes key = Serialized(id);
    EXPECT_EQ(Field<uint32_t>(key, 0), id.Hash());
    // The two words are 0x04030201 and 0x08070605, so the expected hash is 0x0C0A0806.
    EXPECT_EQ(id.Hash(), ReferenceHash({1, 2, 3, 4, 5, 6, 7, 8}));
    // The length is 32 bits wide in this kind, against 64 bits in the kind-1 key, so the data
    // starts at offset 8 and the key is 4 + 4 + 8 = 16 bytes.
    EXPECT_EQ(Field<uint32_t>(key, 4), 8u);
    EXPECT_EQ(Bytes(key.begin() + 8, key.end()), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));

    // Starting from a different value shows that Deserialize really overwrites it. The identifier
    // needs a value to receive the bytes.
    CValueRecordId other(Int64Value(0));
    EXPECT_FALSE(other.Equals(&id));
    EXPECT_EQ(other.Deserialize(key.data()), 1);
    EXPECT_TRUE(other.Equals(&id));
    EXPECT_EQ(Serialized(other), key);

    // A value longer than its capacity still fits its key.
    CItemValue* text = TextValue("abcdefghij");
    CValueRecordId long_(text);
    // Only a lower bound is asserted: the 8-byte header plus the ten characters. The key may be
    // longer than that.
    ASSERT_GE(long_.GetSerializedSize(), 8 + 10);
    const Bytes textKey = Serialized(long_);
    EXPECT_EQ(std::string(textKey.begin() + 8, textKey.begin() + 18), "abcdefghij");

    CTString dump;
    id.AppendDumpText(dump, u"<Record ID> : ");
    EXPECT_EQ(dump.Find(u"<Record ID> : "), 0);
    // The prefix is 14 characters long, so a greater length means that something follows it.
    EXPECT_GT(dump.GetLength(), 14);
    // An identifier without a value.
    CValueRecordId empty(nullptr);
    // With no value only the header remains, and Deserialize answers 0 because there is nothing to
    // fill.
    EXPECT_EQ(empty.GetSerializedSize(), 8);
    EXPECT_FALSE(empty.Equals(&id));
    EXPECT_EQ(empty.Deserialize(key.data()), 0);
}

TEST(RecordIdKeys, ValueKeysCompareByBytesThenLength) {
    // Builds a key by hand with the hash field left at zero, so the comparison is decided by
    // length and data alone.
    auto key = [](const std::string& data) {
        Bytes k(8 + data.size());
        const uint32_t length = uint32_t(data.size());
        std::memcpy(k.data() + 4, &length, 4);
        std::memcpy(k.data() + 8, data.data(), data.size());
        return k;
    };
    // Bytes decide before length: "b" sorts after "abc" although it is shorter. Length matters
    // only when the common part is equal, as with "ab" before "abc".
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"ab", "abc", -1}, {"abc", "ab", 1}, {"ab", "ab", 0}, {"abd", "abc", 1}, {"", "", 0}, {"", "a", -1},
                 {"b", "abc", 1}};
    for (const auto& c : cases) {
        Bytes a = key(c.a), b = key(c.b);
        const int r = CompareValueIdKeys(a.data(), b.data());
        // Only the sign is checked, as for memcmp; the magnitude is not part of the expectation.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(RecordIdKeys, ValuesKeysCompareTheirRowsNotTheirPointers) {
    // The equal rows live in separate vectors, so their keys hold different addresses. The
    // four-byte row is a prefix of the first, which leaves the length as the only difference.
    const Bytes rowA = {1, 2, 3, 4, 5}, rowA2 = {1, 2, 3, 4, 5}, rowB = {1, 2, 3, 4, 6}, shorter = {1, 2, 3, 4};
    CRecordValuesId a(rowA.data(), 5, nullptr), a2(rowA2.data(), 5, nullptr), b(rowB.data(), 5, nullptr),
        s(shorter.data(), 4, nullptr);
    Bytes ka = Serialized(a), ka2 = Serialized(a2), kb = Serialized(b), ks = Serialized(s);
    EXPECT_EQ(CompareRecordValuesIdKeys(ka.data(), ka2.data()), 0);
    EXPECT_NE(CompareRecordValuesIdKeys(ka.data(), kb.data()), 0);
    // The pair is tried in both orders, so that a length mismatch counts whichever key is passed
    // first.
    EXPECT_NE(CompareRecordValuesIdKeys(ka.data(), ks.data()), 0);
    EXPECT_NE(CompareRecordValuesIdKeys(ks.data(), ka.data()), 0);
    EXPECT_TRUE(a.Equals(&a2));
    EXPECT_FALSE(a.Equals(&b));
    EXPECT_FALSE(a.Equals(&s));
}

// Keys installed with their kind's functions in a hash index: a row is found
// again from another record holding the same values.
TEST_F(RecordTest, HashIndexFindsRowsBySerializedIdentifier) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT, 12}});
    CHashTable index;
    // The temporary identifier is gone after this statement, so the functions it installs must not
    // depend on it.
    CRecordValuesId(nullptr, 0, nullptr).RegisterComparators(&index);
    std::vector<Bytes> keys;
    // The keys contain addresses into their records, which stay alive because RowRecord tracks
    // them for TearDown. The key buffers themselves outlast the lookups too.
    for (int32_t i = 0; i < 60; ++i) keys.push_back(Serialized(*RowRecord(layout, i * 7)->GetRecordId()));
    // The stored data is i + 1 because Find answers null for a missing key; storing 0 for the
    // first row would look like a miss.
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(index.Insert(keys[i].data(), reinterpret_cast<void*>(i + 1)), 1);
    ASSERT_TRUE(index.CheckInvariants());
    // These are the rows with 0, 91 and 413. The probe comes from a new record with another block
    // address, so it is found only if the comparison reads the rows.
    for (int32_t i : {0, 13, 59}) {
        Bytes probe = Serialized(*RowRecord(layout, i * 7)->GetRecordId());
        EXPECT_EQ(index.Find(probe.data()), reinterpret_cast<void*>(uintptr_t(i) + 1)) << i;
    }
    // The stored rows hold multiples of 7, so 3 cannot be among them.
    Bytes missing = Serialized(*RowRecord(layout, 3)->GetRecordId());
    EXPECT_EQ(index.Find(missing.data()), nullptr);

    CHashTable values;
    CValueRecordId(nullptr).RegisterComparators(&values);
    std::vector<Bytes> valueKeys;
    // "al" is a prefix of "alpha", and the absent probe "alp" lies between the two, so a
    // comparison that ignored the length would find a false match.
    for (const char* t : {"alpha", "beta", "gamma", "al"}) valueKeys.push_back(Serialized(CValueRecordId(TextValue(t))));
    for (size_t i = 0; i < valueKeys.size(); ++i) values.Insert(valueKeys[i].data(), reinterpret_cast<void*>(i + 1));
    Bytes probe = Serialized(CValueRecordId(TextValue("gamma")));
    EXPECT_EQ(values.Find(probe.data()), reinterpret_cast<void*>(3));
    Bytes absent = Serialized(CValueRecordId(TextValue("alp")));
    EXPECT_EQ(values.Find(absent.data()), nullptr);
}

// ---- Memo lists.

TEST_F(RecordTest, MemoListSetsByCopyIntoExistingEntriesAndPadsNewOnes) {
    CMemoList* list = new CMemoList;
    list->AddRef();
    CItemValue* a = TextValue("first");
    // Setting index 2 of an empty list grows it to three entries, with null pointers at 0 and 1.
    EXPECT_EQ(list->SetAt(2, a), 1);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetAt(0), nullptr);
    EXPECT_EQ(list->GetAt(1), nullptr);
    CItemValue* entry = list->GetAt(2);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry, a) << "a new index holds a clone";
    EXPECT_TRUE(ValueHoldersEqual(entry, a));

    // An existing entry takes the value in place: holders of the entry see it.
    EXPECT_EQ(list->SetAt(2, TextValue("second")), 1);
    EXPECT_EQ(list->GetAt(2), entry);
    EXPECT_TRUE(ValueHoldersEqual(entry, TextValue("second")));
    // Null given for an existing entry keeps the object and sets it to NULL. Given for a new
    // index, as at 4 below, it only grows the list and leaves a null pointer there.
    EXPECT_EQ(list->SetAt(2, nullptr), 1);
    EXPECT_EQ(list->GetAt(2), entry);
    EXPECT_TRUE(entry->IsNull());
    EXPECT_EQ(list->SetAt(4, nullptr), 1);
    EXPECT_EQ(list->GetCount(), 5);
    EXPECT_EQ(list->GetAt(4), nullptr);
    // A negative index is refused with 0, while reading outside the list on either side answers
    // null.
    EXPECT_EQ(list->SetAt(-1, a), 0);
    EXPECT_EQ(list->GetAt(-1), nullptr);
    EXPECT_EQ(list->GetAt(5), nullptr);

    // By reference: the value itself, one more reference.
    const int32_t before = a->GetInternalCount();
    EXPECT_EQ(list->PutAt(0, a), 1);
    EXPECT_EQ(list->GetAt(0), a);
    EXPECT_EQ(a->GetInternalCount(), before + 1);
    list->Release();
    EXPECT_EQ(a->GetInternalCount(), before);
}

TEST_F(RecordTest, MemoListCopyLeavesOwnExtraEntriesNull) {
    CMemoList* three = new CMemoList;
    three->AddRef();
    CMemoList* two = new CMemoList;
    two->AddRef();
    for (int i = 0; i < 3; ++i) three->SetAt(i, TextValue("old"));
    two->SetAt(0, TextValue("x"));
    two->SetAt(1, TextValue("y"));
    // Remembered before the copy, to show that the surplus entry is the same object afterwards and
    // not a replacement.
    CItemValue* third = three->GetAt(2);
    EXPECT_EQ(three->CopyFrom(two), 1);
    ASSERT_EQ(three->GetCount(), 3);
    EXPECT_TRUE(ValueHoldersEqual(three->GetAt(0), two->GetAt(0)));
    EXPECT_TRUE(ValueHoldersEqual(three->GetAt(1), two->GetAt(1)));
    EXPECT_EQ(three->GetAt(2), third) << "not removed";
    EXPECT_TRUE(third->IsNull());
    // Equality holds although the counts are 3 and 2, because the surplus entry is NULL.
    EXPECT_TRUE(MemoListsEqual(three, two));
    // A null source acts like an empty list: the count stays 3 and the existing entries become
    // NULL.
    EXPECT_EQ(three->CopyFrom(nullptr), 1);
    EXPECT_EQ(three->GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(three->GetAt(i)->IsNull());
    three->Release();
    two->Release();
}

TEST_F(RecordTest, MemoListsCompareByPositionWithMissingEntriesAsNull) {
    // A null pointer in the texts makes a missing entry, while the text "NULL" makes a present
    // entry whose value is NULL. The returned list carries one reference, which the loop at the
    // end of the test releases.
    auto list = [this](std::initializer_list<const char*> texts) {
        CMemoList* l = new CMemoList;
        l->AddRef();
        int i = 0;
        for (const char* t : texts) {
            if (t == nullptr) {
                l->SetAt(i, nullptr);
            } else if (std::string(t) == "NULL") {
                CItemValue* v = TextValue("");
                v->SetNull();
                l->SetAt(i, v);
            } else {
                l->SetAt(i, TextValue(t));
            }
            ++i;
        }
        return l;
    };
    CMemoList* ab = list({"a", "b"});
    CMemoList* ab2 = list({"a", "b"});
    CMemoList* abNull = list({"a", "b", "NULL"});
    CMemoList* abMissing = list({"a", "b", nullptr});
    CMemoList* abc = list({"a", "b", "c"});
    CMemoList* aX = list({"a", "x"});
    CMemoList* empty = list({});
    CMemoList* nulls = list({"NULL", nullptr});
    // Unequal pairs of different length appear in both orders, since the extra entry may be on
    // either side. A null list equals an empty one and one holding only NULL or missing entries.
    const struct {
        const CMemoList* a;
        const CMemoList* b;
        bool equal;
    } cases[] = {{ab, ab2, true},          {ab, abNull, true},     {abNull, abMissing, true}, {ab, abc, false},
                 {abc, ab, false},         {ab, aX, false},        {nullptr, nullptr, true},  {nullptr, empty, true},
                 {nullptr, nulls, true},   {nullptr, ab, false},   {ab, nullptr, false}};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(MemoListsEqual(cases[i].a, cases[i].b), cases[i].equal) << i;
    for (CMemoList* l : {ab, ab2, abNull, abMissing, abc, aX, empty, nulls}) l->Release();
}

// ---- Records.

TEST_F(RecordTest, CloneTakesOnlyTheRequestedParts) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT_MEMO, 8}});
    CRecord* r = RowRecord(layout, 11);
    r->SetState(RECORD_STATE_DELETED);
    ASSERT_EQ(r->SetMemoValue(0, TextValue("memo")), 1);
    ASSERT_TRUE(IdentifierFollowsRecord(*r));

    // Clone hands its reference to the caller, so Keep can take it without another AddRef. The
    // state comes along although only the values were requested.
    CRecord* values = Keep(r->Clone(RECORD_PART_VALUES));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->GetState(), RECORD_STATE_DELETED);
    EXPECT_TRUE(values->GetValues()->Equals(r->GetValues()));
    EXPECT_NE(values->GetValues(), r->GetValues());
    EXPECT_EQ(values->GetMemoList(), nullptr);
    EXPECT_EQ(values->GetRecordId(), nullptr);
    // The second argument decides whether memos count. The lack of an identifier in the clone does
    // not matter to this comparison.
    EXPECT_TRUE(values->Equals(r, false));
    EXPECT_FALSE(values->Equals(r, true));

    CRecord* all = Keep(r->Clone(RECORD_PART_ALL));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetOwner(), mContext);
    EXPECT_TRUE(all->Equals(r, true));
    ASSERT_NE(all->GetMemoList(), nullptr);
    EXPECT_NE(all->GetMemoList(), r->GetMemoList());
    // The copy is deep: both the list and its entry are new objects, so changing a memo in the
    // clone leaves the source alone.
    EXPECT_NE(all->GetMemoList()->GetAt(0), r->GetMemoList()->GetAt(0));
    EXPECT_EQ(MemoText(*all, 0), "memo");
    ASSERT_NE(all->GetRecordId(), nullptr);
    // The identifiers are equal although they point at different blocks, because they compare row
    // bytes.
    EXPECT_TRUE(all->GetRecordId()->Equals(r->GetRecordId()));
    EXPECT_TRUE(IdentifierFollowsRecord(*all)) << "the clone's identifier names the clone's own storage";

    // The clone has no values to point at, so its kind-1 identifier holds a null pointer, and the
    // hash over no bytes is 0.
    CRecord* idOnly = Keep(r->Clone(RECORD_PART_RECORD_ID));
    EXPECT_EQ(idOnly->GetValues(), nullptr);
    EXPECT_TRUE(IdentifierFollowsRecord(*idOnly));
    EXPECT_EQ(idOnly->GetRecordId()->Hash(), 0u);
}

TEST_F(RecordTest, IdentifierFollowsEveryChangeOfValuesAndMemoList) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT_MEMO, 8}});
    Layout otherLayout({{ITEM_INT32, 4}, {ITEM_TEXT_MEMO, 8}, {ITEM_INT8, 1}});
    CRecord* r = RowRecord(layout, 1);
    CRecord* source = RowRecord(layout, 2);
    // Remembered so that the in-place copy can be told from a replacement with equal content.
    const uint8_t* block = r->GetValues()->GetBlock();

    // Same layout: the block is copied in place.
    EXPECT_EQ(r->SetValues(source->GetValues()), 1);
    EXPECT_EQ(r->GetValues()->GetBlock(), block);
    EXPECT_TRUE(r->GetRecordId()->Equals(source->GetRecordId()));
    EXPECT_TRUE(IdentifierFollowsRecord(*r));

    // Another layout: the values are replaced, the identifier re-pointed.
    const auto wider = CSharedRef<CRowBuffer>::Adopt(otherLayout.Build());
    EXPECT_EQ(r->SetValues(wider.Get()), 1);
    EXPECT_TRUE(r->GetValues()->Equals(wider.Get()));
    EXPECT_TRUE(IdentifierFollowsRecord(*r));

    // The record has no memo list yet, so this call creates one, and the identifier must pick up
    // its address. Index 0 is padded with null.
    EXPECT_EQ(r->SetMemoValue(1, TextValue("m")), 1);
    EXPECT_TRUE(IdentifierFollowsRecord(*r));
    EXPECT_EQ(r->GetMemoList()->GetCount(), 2);
    EXPECT_EQ(r->GetMemoList()->GetAt(0), nullptr);

    // Both lists empty: the own list is dropped.
    r->ReleaseMemoList();
    EXPECT_TRUE(IdentifierFollowsRecord(*r));
    CMemoList* empty = new CMemoList;
    empty->AddRef();
    // The own list exists but has no entries. Given another empty list, the record ends with none
    // at all.
    ASSERT_NE(r->CreateMemoList(), nullptr);
    EXPECT_EQ(r->SetMemoList(empty), 1);
    EXPECT_EQ(r->GetMemoList(), nullptr);
    EXPECT_TRUE(IdentifierFollowsRecord(*r));
    // The own list with entries and none given: its entries become NULL.
    r->SetMemoValue(0, TextValue("kept?"));
    // Here the own list has an entry, so the list object stays and only its value is set to NULL.
    EXPECT_EQ(r->SetMemoList(nullptr), 1);
    ASSERT_NE(r->GetMemoList(), nullptr);
    EXPECT_EQ(MemoText(*r, 0), "<NULL>");
    empty->Release();

    // Copying every part from a record of the first layout.
    EXPECT_EQ(r->CopyPartsFrom(*source, RECORD_PART_ALL), 1);
    // The record still has a list with one NULL entry and the source has none; they count as equal
    // because a missing memo compares as NULL.
    EXPECT_TRUE(r->Equals(source, true));
    EXPECT_TRUE(IdentifierFollowsRecord(*r));

    // Without values the identifier names nothing, and nothing dangles.
    EXPECT_EQ(r->SetValues(nullptr), 1);
    EXPECT_EQ(r->GetValues(), nullptr);
    EXPECT_TRUE(IdentifierFollowsRecord(*r));
    EXPECT_FALSE(r->Equals(source, false));
    r->ReleaseValues();
    EXPECT_EQ(r->GetRecordId(), nullptr);
}

TEST_F(RecordTest, IdentifiersAreReplacedOrReassignedByKind) {
    Layout layout({{ITEM_INT32, 4}});
    CRecord* r = RowRecord(layout, 5);
    CRecord* other = RowRecord(layout, 6);
    CRecordId* own = r->GetRecordId();
    // A source without identifier leaves the own one.
    CRecord* bare = NewRecord();
    bare->SetValues(other->GetValues());
    // The values are taken over, so the row changes from 5 to 6 while the identifier object stays
    // and refers to the record's own block.
    EXPECT_EQ(r->CopyPartsFrom(*bare, RECORD_PART_ALL), 1);
    EXPECT_EQ(r->GetRecordId(), own);
    EXPECT_TRUE(IdentifierFollowsRecord(*r));

    // Same kind: re-pointed, not replaced.
    EXPECT_EQ(r->SetRecordIdFrom(other->GetRecordId()), 1);
    EXPECT_EQ(r->GetRecordId(), own);
    EXPECT_TRUE(IdentifierFollowsRecord(*r));

    // A kind-3 identifier: cloned for the record, then its value copied.
    CValueRecordId* byValue = new CValueRecordId(Int64Value(77));
    byValue->AddRef();
    EXPECT_EQ(r->SetRecordIdFrom(byValue), 1);
    ASSERT_EQ(r->GetRecordId()->GetKind(), RECORD_ID_VALUE);
    CRecordId* cloned = r->GetRecordId();
    EXPECT_NE(cloned, byValue);
    EXPECT_TRUE(cloned->Equals(byValue));
    // This one may live on the stack because SetRecordIdFrom copies its value into the existing
    // identifier and keeps no reference.
    CValueRecordId second(Int64Value(78));
    EXPECT_EQ(r->SetRecordIdFrom(&second), 1);
    EXPECT_EQ(r->GetRecordId(), cloned);
    EXPECT_TRUE(cloned->Equals(&second));
    EXPECT_FALSE(cloned->Equals(byValue));

    // By reference.
    r->SetRecordId(byValue);
    EXPECT_EQ(r->GetRecordId(), byValue);
    // One reference is the test's and one the record's. ReleaseRecordId gives up only the latter,
    // so the identifier survives until the final Release.
    EXPECT_EQ(byValue->GetRefCount(), 2);
    r->ReleaseRecordId();
    EXPECT_EQ(byValue->GetRefCount(), 1);
    byValue->Release();
}

TEST_F(RecordTest, ItemAndMemoValuesReadBack) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT, 8}});
    CRecord* r = RowRecord(layout, 321);
    CHostValue v;
    ASSERT_EQ(r->GetItemValue(v, layout[0]), 1);
    EXPECT_FALSE(v.IsNull());
    int32_t n = 0;
    std::memcpy(&n, v.GetStorageBytes(), 4);
    EXPECT_EQ(n, 321);
    CHostValue absent;
    // The value is filled first, so that a null result proves that GetItemValue overwrote it.
    absent.SetInt32(9);
    ASSERT_EQ(r->GetItemValue(absent, layout[1]), 1);
    EXPECT_TRUE(absent.IsNull());
    CRecord* none = NewRecord();
    CHostValue noValues;
    // A record without values succeeds and yields null; it is not an error.
    EXPECT_EQ(none->GetItemValue(noValues, layout[0]), 1);
    EXPECT_TRUE(noValues.IsNull());

    EXPECT_EQ(MemoText(*r, 0), "<NULL>") << "no list";
    r->SetMemoValue(1, TextValue("second memo"));
    EXPECT_EQ(MemoText(*r, 0), "<NULL>") << "a null entry";
    EXPECT_EQ(MemoText(*r, 1), "second memo");
    EXPECT_EQ(MemoText(*r, 7), "<NULL>") << "beyond the list";
}

TEST_F(RecordTest, TwoIdentifiersOfEqualRowsAreEqualWhateverTheirMemos) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT_MEMO, 8}});
    CRecord* a = RowRecord(layout, 42);
    CRecord* b = RowRecord(layout, 42);
    a->SetMemoValue(0, TextValue("one"));
    b->SetMemoValue(0, TextValue("two"));
    EXPECT_TRUE(a->GetRecordId()->Equals(b->GetRecordId()));
    EXPECT_EQ(a->GetRecordId()->Hash(), b->GetRecordId()->Hash());
    // The two keys differ in their row and memo list addresses, yet the registered comparison must
    // call them equal, since it looks only at the rows.
    Bytes ka = Serialized(*a->GetRecordId()), kb = Serialized(*b->GetRecordId());
    EXPECT_EQ(CompareRecordValuesIdKeys(ka.data(), kb.data()), 0);
    EXPECT_TRUE(a->Equals(b, false));
    EXPECT_FALSE(a->Equals(b, true));
    EXPECT_FALSE(a->Equals(nullptr, false));
}

TEST_F(RecordTest, RecordHoldsItsOwnerUntilItGoes) {
    const int32_t before = mContext->GetRefCount();
    // Not passed to Keep, because the references have to be given back within the test for the
    // last count to be meaningful.
    CRecord* r = new CRecord(mContext);
    r->AddInternalReference();
    EXPECT_EQ(mContext->GetRefCount(), before + 1);
    CRecord* copy = r->Clone(RECORD_PART_ALL);
    EXPECT_EQ(mContext->GetRefCount(), before + 2);
    ReleaseSharedObject(copy);
    ReleaseSharedObject(r);
    EXPECT_EQ(mContext->GetRefCount(), before);
}

// Buffers and identifiers whose copies cannot be made, as when memory runs out.
class CUncopyableRowBuffer final : public CRowBuffer {
public:
    CRowBuffer* Clone() const override { return nullptr; }
};

// Claims the value kind so that a record with a kind-1 identifier has to clone it and cannot
// reassign its own. The clone is refused, and the other members are minimal answers to satisfy the
// interface.
class CUncopyableRecordId final : public CRecordId {
public:
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }
    int32_t GetKind() const override { return RECORD_ID_VALUE; }
    CRecordId* CloneForRecord(const CRecord*) const override { return nullptr; }
    bool Equals(const CRecordId* other) const override { return other == this; }
    int32_t AssignFor(const CRecord*, const CRecordId*) override { return 0; }
    int64_t GetSerializedSize() const override { return 8; }
    void Serialize(void* target) const override { std::memset(target, 0, 8); }
    int32_t Deserialize(const void*) override { return 0; }
    uint32_t Hash() const override { return 0; }
    void AppendDumpText(CTString& text, const char16_t* prefix) const override { text = prefix; }
    void RegisterComparators(CHashTable*) const override {}
};

TEST_F(RecordTest, CopiesThatCannotBeMadeAreReportedAndKeepTheParts) {
    Layout layout({{ITEM_INT32, 4}});
    // The extra column matters: with equal layouts SetValues copies the block in place, and the
    // failing Clone would not be reached.
    Layout otherLayout({{ITEM_INT32, 4}, {ITEM_INT32, 4}});
    CRecord* r = RowRecord(layout, 1);
    CRowBuffer* values = r->GetValues();
    CRecordId* id = r->GetRecordId();
    const auto source = CSharedRef<CRowBuffer>::Adopt(otherLayout.Build());
    CUncopyableRowBuffer failing;
    ASSERT_EQ(failing.InitCopyOf(*source), 1);

    EXPECT_EQ(r->SetValues(&failing), 0);
    EXPECT_EQ(mContext->GetReportLevel(), 0);
    EXPECT_EQ(mContext->GetErrorLevel(), 3) << "the out-of-memory error";
    // The old parts must survive the failure, which requires the copy to be made before anything
    // is released.
    EXPECT_EQ(r->GetValues(), values);
    EXPECT_EQ(r->GetRecordId(), id);
    EXPECT_TRUE(IdentifierFollowsRecord(*r));
    // Cleared so that the level 3 expected after the next failure cannot be left over from this
    // one.
    mContext->Clear();

    CUncopyableRecordId uncopyable;
    uncopyable.AddRef();  // the test's own reference: it lives on the stack
    EXPECT_EQ(r->SetRecordIdFrom(&uncopyable), 0);
    EXPECT_EQ(mContext->GetErrorLevel(), 3);
    EXPECT_EQ(r->GetRecordId(), id);
    mContext->Clear();

    CRecord* bare = NewRecord();
    // Setting by reference needs no clone, so the uncopyable identifier can be placed in a record
    // and serve as a source for CopyPartsFrom.
    bare->SetRecordId(&uncopyable);
    EXPECT_EQ(bare->GetValues(), nullptr);
    EXPECT_EQ(r->CopyPartsFrom(*bare, RECORD_PART_RECORD_ID), 0) << "the first failure answers 0";
    EXPECT_EQ(r->GetRecordId(), id);
    // The record lives until TearDown but the identifier ends with this function, so its reference
    // has to be dropped here. The count of 1 confirms that only the test's own remains.
    bare->ReleaseRecordId();
    EXPECT_EQ(uncopyable.GetRefCount(), 1);
    mContext->Clear();
}

}  // namespace
