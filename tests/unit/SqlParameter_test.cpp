// The statement parameter: what a copy keeps and what it resets, the
// comparison that decides whether a prepared statement can be reused, the
// references it holds on its value item, source and item description, the
// item types it reports, and a value read from a file.
#include <gtest/gtest.h>

#include <string>

#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "server/SqlParameter.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/TempDir.h"

namespace {

// A source as the rewriter gives one: a shared object of the record model
// with an item description, a name and its two item types.
class FakeSource : public CSharedObject {
public:
    FakeSource(const char16_t* name, CItemDescription* description, int32_t itemType, int32_t alternateType)
        : mName(name), mDescription(description), mItemType(itemType), mAlternateType(alternateType) {}
    IItemDescription* GetDescription() const { return mDescription; }
    const char16_t* GetName() const { return mName.GetText(); }
    int32_t GetItemType() const { return mItemType; }
    int32_t GetServerAlternateType() const { return mAlternateType; }

private:
    CTString mName;
    // Kept as a bare pointer with no reference taken. A description must therefore outlive the
    // sources made on it, which is why the tests release their sources first and their
    // descriptions last.
    CItemDescription* mDescription;
    int32_t mItemType;
    int32_t mAlternateType;
};

// Returns a description carrying one internal reference that belongs to the caller, who gives it
// back with ReleaseInternal. The holds of a parameter are counted apart from it, in GetHostCount,
// which is why the tests expect that count to return to 0 while their own reference is still
// there.
CItemDescription* NewDescription(const char16_t* name, int32_t itemType = ITEM_INT32) {
    auto* d = new CItemDescription;
    d->AddRefInternal();
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns a pointer.
    EXPECT_EQ(d->InitFromDefinition(name, u"T", name, 1, 4, itemType, 0, -1, 0, 0, 0), 1);
    return d;
}

// Returns a 4-byte integer item whose single reference belongs to the caller. The counts expected
// in the tests start from this 1.
CItemValue* NewInt(int32_t v) {
    auto* value = new CItemValue(nullptr, nullptr);
    value->AddInternalReference();
    value->InitAsValue(HOSTTYPE_INT32, 4);
    CHostValue host;
    host.SetInt32(v);
    EXPECT_EQ(value->SetValue(host), 1);
    return value;
}

class SqlParameterTest : public tk::test::BoundHostTest {};

TEST_F(SqlParameterTest, CloneKeepsTheMarkerButNotTheRewritersIntegers) {
    CItemValue* value = NewInt(5);
    CItemDescription* description = NewDescription(u"COL");
    auto* source = new FakeSource(u"col", description, ITEM_INT32, 0);
    source->AddInternalReference();

    auto* p = new CSqlParameter(value, 42, 0x40000, u"name");
    p->AddInternalReference();
    // One reference from NewInt and one taken by the parameter's constructor.
    EXPECT_EQ(value->GetInternalCount(), 2);
    // The integers of a new parameter are -1, 0 and 1. The copy further down must show these
    // again, not the 7, 8 and 9 set in between.
    EXPECT_EQ(p->GetInteger(0), -1);
    EXPECT_EQ(p->GetInteger(1), 0);
    EXPECT_EQ(p->GetInteger(2), 1);
    EXPECT_EQ(p->GetValue16(), 0);
    p->SetSource(source);
    EXPECT_EQ(source->GetInternalCount(), 2);
    EXPECT_EQ(p->GetItemDescription(), description);
    // SetSource also takes over the source's description: the host count goes from 0 to 1 although
    // SetItemDescription was not called.
    EXPECT_EQ(description->GetHostCount(), 1);
    p->SetValue16(u'!');
    p->SetInteger(0, 7);
    p->SetInteger(1, 8);
    p->SetInteger(2, 9);

    CSqlParameter* copy = p->Clone();
    ASSERT_NE(copy, nullptr);
    // Clone hands over its result with a reference already counted for the caller, so no
    // AddInternalReference follows here as it does after new.
    EXPECT_EQ(copy->GetInternalCount(), 1);
    EXPECT_EQ(copy->GetValueItem(), value);  // the same value item, shared
    // The test, p and the copy hold one reference each.
    EXPECT_EQ(value->GetInternalCount(), 3);
    EXPECT_EQ(copy->GetKind(), 42);
    EXPECT_EQ(copy->GetFlags(), 0x40000);
    EXPECT_TRUE(copy->GetName().Equals(u"name"));
    EXPECT_EQ(copy->GetSource(), source);
    EXPECT_EQ(source->GetInternalCount(), 3);
    EXPECT_EQ(copy->GetItemDescription(), description);
    EXPECT_EQ(description->GetHostCount(), 2);
    EXPECT_EQ(copy->GetValue16(), u'!');
    EXPECT_EQ(copy->GetInteger(0), -1);
    EXPECT_EQ(copy->GetInteger(1), 0);
    EXPECT_EQ(copy->GetInteger(2), 1);

    // Both give back everything they hold.
    ReleaseSharedObject(copy);
    ReleaseSharedObject(p);
    // The counts are read while the test still has its own references, so the objects are certain
    // to be alive. A count left above these values would mean that a parameter kept something.
    EXPECT_EQ(value->GetInternalCount(), 1);
    EXPECT_EQ(source->GetInternalCount(), 1);
    EXPECT_EQ(description->GetHostCount(), 0);
    ReleaseSharedObject(source);
    ReleaseSharedObject(value);
    description->ReleaseInternal();
}

TEST_F(SqlParameterTest, SourcesAndDescriptionsReplaceEachOther) {
    CItemDescription* first = NewDescription(u"A");
    CItemDescription* second = NewDescription(u"B");
    auto* a = new FakeSource(u"a", first, ITEM_INT32, 0);
    auto* b = new FakeSource(u"b", second, ITEM_TEXT, ITEM_DATE);
    a->AddInternalReference();
    b->AddInternalReference();
    {
        // The parameter lives on the stack in a block of its own, so that its destructor has run
        // before the host count of the second description is checked below. It is not reference
        // counted itself.
        CSqlParameter p(nullptr, 0, 0, nullptr);
        p.SetSource(a);
        p.SetSource(a);  // the same source again keeps its one reference
        EXPECT_EQ(a->GetInternalCount(), 2);
        EXPECT_EQ(first->GetHostCount(), 1);
        p.SetSource(b);
        // Replacing the source gives back both things that came with the old one, its reference
        // and the hold on its description.
        EXPECT_EQ(a->GetInternalCount(), 1);
        EXPECT_EQ(first->GetHostCount(), 0);
        EXPECT_EQ(p.GetItemDescription(), second);
        int32_t alternate = -1, type = -1;
        // The alternate type comes out first and the item type second, the reverse of the order in
        // FakeSource's constructor: b was built with ITEM_TEXT, ITEM_DATE and answers ITEM_DATE,
        // ITEM_TEXT.
        EXPECT_EQ(p.GetItemTypes(&alternate, &type), 1);
        EXPECT_EQ(alternate, int32_t(ITEM_DATE));
        EXPECT_EQ(type, int32_t(ITEM_TEXT));
        // A description of its own, then no source at all.
        p.SetItemDescription(first);
        // A description set directly displaces the one that came from the source: the first goes
        // up to 1 and the second falls to 0.
        EXPECT_EQ(first->GetHostCount(), 1);
        EXPECT_EQ(second->GetHostCount(), 0);
        // Clearing the source clears the description too, even though this one was set separately.
        // The cast gives the null the source's type, which a bare nullptr would not carry.
        p.SetSource(static_cast<FakeSource*>(nullptr));
        EXPECT_EQ(p.GetSource(), nullptr);
        EXPECT_EQ(p.GetItemDescription(), nullptr);
        EXPECT_EQ(first->GetHostCount(), 0);
        EXPECT_EQ(b->GetInternalCount(), 1);
        // Without a source nor a value item there are no item types.
        EXPECT_EQ(p.GetItemTypes(&alternate, &type), 0);
        // On failure both outputs are overwritten with 0, so the ITEM_DATE and ITEM_TEXT left by
        // the earlier call do not survive.
        EXPECT_EQ(alternate, 0);
        EXPECT_EQ(type, 0);
        // Leaves the parameter holding a description when the block ends, so that the destructor
        // has something to give back.
        p.SetItemDescription(second);
    }
    EXPECT_EQ(second->GetHostCount(), 0);  // the destructor gave it back
    ReleaseSharedObject(a);
    ReleaseSharedObject(b);
    first->ReleaseInternal();
    second->ReleaseInternal();
}

TEST_F(SqlParameterTest, ItemTypesWithoutASourceComeFromTheValueItem) {
    CItemValue* value = NewInt(1);
    CItemDescription* primary = NewDescription(u"P", ITEM_INT16);
    CItemDescription* secondary = NewDescription(u"S", ITEM_INT32);
    value->SetDescriptions(primary, secondary);
    CSqlParameter p(value, 0, 0, nullptr);
    int32_t first = 0, second = 0;
    // The outputs run opposite to the arguments of SetDescriptions: the secondary's type is
    // written first and the primary's second.
    EXPECT_EQ(p.GetItemTypes(&first, &second), 1);
    EXPECT_EQ(first, int32_t(ITEM_INT32));   // the secondary's
    EXPECT_EQ(second, int32_t(ITEM_INT16));  // the primary's
    value->SetDescriptions(nullptr, nullptr);
    // A value item alone is not enough: once it has no descriptions, the call answers 0 as it does
    // without an item.
    EXPECT_EQ(p.GetItemTypes(&first, &second), 0);
    // The item is not destroyed here. The parameter still holds a reference and gives it back when
    // it goes out of scope at the end of the test.
    ReleaseSharedObject(value);
    primary->ReleaseInternal();
    secondary->ReleaseInternal();
}

TEST_F(SqlParameterTest, EqualityDecidesWhetherAStatementCanBeReused) {
    CItemDescription* colA = NewDescription(u"COL");
    CItemDescription* colB = NewDescription(u"COL");
    CItemDescription* other = NewDescription(u"col");  // names compare exactly
    // A and B have equal names but are different objects with different descriptions, so the
    // "identical" case passes only if names are compared and not pointers. C shares A's
    // description and differs in the case of its own name, which leaves the source name as the
    // sole difference when it is used.
    auto* sourceA = new FakeSource(u"col", colA, ITEM_INT32, 0);
    auto* sourceB = new FakeSource(u"col", colB, ITEM_INT32, 0);
    auto* sourceC = new FakeSource(u"COL", colA, ITEM_INT32, 0);
    for (auto* s : {sourceA, sourceB, sourceC}) s->AddInternalReference();

    struct Case {
        const char* what;
        // Alters the right-hand parameter or its value item. The arguments are that parameter, its
        // item, sourceA, sourceC and the description named "col"; a case leaves unnamed what it
        // does not use.
        void (*change)(CSqlParameter&, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*);
        bool equal;
    };
    // Of the changes listed, the one to the first integer alone leaves the parameters equal: 3
    // against -1 still matches, while 3 against 0 in the second or 3 against 1 in the third does
    // not.
    const Case cases[] = {
        {"identical", [](CSqlParameter&, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) {}, true},
        {"other kind", [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) { p.SetKind(2); },
         false},
        {"other flags",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) { p.SetFlags(0x10); }, false},
        {"other value",
         [](CSqlParameter&, CItemValue*& v, FakeSource*, FakeSource*, CItemDescription*) {
             // Changes the item behind the parameter, 6 against 5, to show that the comparison
             // looks at the item's present value.
             CHostValue h;
             h.SetInt32(6);
             v->SetValue(h);
         },
         false},
        {"one value NULL",
         [](CSqlParameter&, CItemValue*& v, FakeSource*, FakeSource*, CItemDescription*) { v->SetNull(); }, false},
        {"source of another name",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource* c, CItemDescription*) { p.SetSource(c); }, false},
        {"no source",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) {
             // This removes the description along with the source, so the case differs from the
             // left side in both.
             p.SetSource(static_cast<FakeSource*>(nullptr));
         },
         false},
        {"description of another name",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription* o) { p.SetItemDescription(o); },
         false},
        {"other 16-bit value",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) { p.SetValue16(1); }, false},
        {"other first integer",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) { p.SetInteger(0, 3); }, true},
        {"other second integer",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) { p.SetInteger(1, 3); }, false},
        {"other third integer",
         [](CSqlParameter& p, CItemValue*&, FakeSource*, FakeSource*, CItemDescription*) { p.SetInteger(2, 3); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Equal parameters made separately: their own value items and
        // sources, with equal values and equal names.
        CItemValue* left = NewInt(5);
        CItemValue* right = NewInt(5);
        CSqlParameter a(left, 1, 0x1, u"x");
        CSqlParameter b(right, 1, 0x1, u"x");
        a.SetSource(sourceA);
        b.SetSource(sourceB);
        EXPECT_TRUE(a.Equals(a));
        k.change(b, right, sourceA, sourceC, other);
        EXPECT_EQ(a.Equals(b), k.equal);
        // Asked in both directions, since a difference such as a source present on one side only
        // could be noticed from one side and overlooked from the other.
        EXPECT_EQ(b.Equals(a), k.equal);
        ReleaseSharedObject(left);
        ReleaseSharedObject(right);
    }
    for (auto* s : {sourceA, sourceB, sourceC}) ReleaseSharedObject(s);
    for (auto* d : {colA, colB, other}) d->ReleaseInternal();
}

TEST_F(SqlParameterTest, AValueNamingAFileTakesTheFilesContent) {
    tk::test::TempDir dir;
    // A binary memo value naming a file of bytes: loaded as bytes.
    {
        // The length is given because the text begins with a NUL, at which the plain constructor
        // would stop and give an empty string. Three escaped bytes and the five of " text" make 8.
        const std::string bytes("\x00\x01\xFF text", 8);
        const std::string path = dir.Write("memo.bin", bytes);
        auto* value = new CItemValue(nullptr, nullptr);
        value->AddInternalReference();
        value->InitAsValue(HOSTTYPE_BINARY, 0);
        // At this point the value is the path itself. Loading replaces it with the content of the
        // file.
        value->SetRawBytes(path.data(), int64_t(path.size()));
        CSqlParameter p(value, 0, 0x1 | 0x40000, nullptr);
        CErrorContext context;
        ASSERT_EQ(p.LoadValueFromFile(&context), 1);
        // Bit 0x1 marks a value that still names a file. A successful load clears that bit and
        // leaves the others, so 0x40001 becomes 0x40000.
        EXPECT_EQ(p.GetFlags(), 0x40000);
        CHostValue loaded;
        ASSERT_EQ(value->GetValue(loaded), 1);
        EXPECT_EQ(loaded.GetTypeCode(), uint32_t(HOSTTYPE_BINARY));
        const void* data = nullptr;
        int64_t size = 0;
        loaded.GetDataAddress(&data);
        loaded.GetDataSizeNoTerminator(&size);
        // Built from pointer and size, so the NUL at the front and the 0xFF take part in the
        // comparison.
        EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), bytes);
        ReleaseSharedObject(value);
    }
    // A text value naming a text file (host code page 1252): loaded as text.
    {
        const std::string path = dir.Write("memo.txt", "\xE9t\xE9 'quoted'");
        // Widens byte by byte, which gives the right path as long as it is plain ASCII.
        const std::u16string widePath(path.begin(), path.end());
        auto* value = new CItemValue(nullptr, nullptr);
        value->AddInternalReference();
        value->InitAsValue(HOSTTYPE_STRING, 0);
        ASSERT_EQ(value->SetWideText(widePath.c_str(), int64_t(widePath.size())), 1);
        CSqlParameter p(value, 0, 0x11, nullptr);
        CErrorContext context;
        ASSERT_EQ(p.LoadValueFromFile(&context), 1);
        EXPECT_EQ(p.GetFlags(), 0x10);
        CHostValue loaded;
        ASSERT_EQ(value->GetValue(loaded), 1);
        // ConvertTo answers 0 for success, whereas GetValue and LoadValueFromFile answer 1.
        EXPECT_EQ(loaded.ConvertTo(HOSTTYPE_STRING), 0);
        const char16_t* text = nullptr;
        loaded.GetWideText(&text);
        // The single byte 0xE9 has become U+00E9, and the quotes come back undoubled: the content
        // is stored as text, not as an SQL literal.
        EXPECT_EQ(std::u16string(text), u"\u00E9t\u00E9 'quoted'");
        ReleaseSharedObject(value);
    }
    // A file that is not there: reported, and the flag stays.
    auto* value = new CItemValue(nullptr, nullptr);
    value->AddInternalReference();
    value->InitAsValue(HOSTTYPE_STRING, 0);
    const std::string missing = dir.File("nosuch");
    const std::u16string wideMissing(missing.begin(), missing.end());
    value->SetWideText(wideMissing.c_str(), int64_t(wideMissing.size()));
    CSqlParameter p(value, 0, 0x1, nullptr);
    CErrorContext context;
    EXPECT_EQ(p.LoadValueFromFile(&context), 0);
    EXPECT_TRUE(context.HasReport());
    // With the bit still set the parameter goes on saying that its value is a file name, which is
    // true, as nothing was loaded.
    EXPECT_EQ(p.GetFlags(), 0x1);
    ReleaseSharedObject(value);
}

}  // namespace
