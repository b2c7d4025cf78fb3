// Item flag lists of conditions: the per-entry rules of Set, Append and
// Merge, lookups by item and by name, and the lists of AND and OR nodes
// checked against what the conditions let through: a column is admitted
// (flag 1) by an AND node only when both children admit it, by an OR node
// when either does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/ErrorContext.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeItem.h"
#include "sql/ItemFlagList.h"
#include "tests/support/InProcessHost.h"

namespace {

// Fixture with four runtime items, alpha to delta, built on one error context. It holds a
// reference to each item, each description and the context. TearDown gives them back against the
// order of creation: the items first, then the descriptions they were made from, then the context.
class ItemFlagListTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mContext = new CErrorContext;
        mContext->AddRef();
        for (const char16_t* name : {u"alpha", u"beta", u"gamma", u"delta"}) mItems.push_back(NewItem(name));
    }
    void TearDown() override {
        for (CRuntimeItem* item : mItems) item->ReleaseInternalReference();
        for (CItemDescription* d : mDescriptions) d->ReleaseInternal();
        mContext->Release();
    }
    CRuntimeItem* NewItem(const char16_t* name) {
        auto* d = new CItemDescription;
        d->AddRefInternal();
        mDescriptions.push_back(d);
        // EXPECT rather than ASSERT, because the fatal macros need a function returning void and
        // this one returns the item.
        EXPECT_EQ(d->InitFromDefinition(name, u"t", name, 1, 4, ITEM_INT32, 0, 0, 0, 0, 0), 1);
        CRuntimeItem* item = NewMemoRuntimeItem(mContext, d);
        item->AddInternalReference();
        return item;
    }
    // A list from flags per item: -1 leaves the item out.
    static void Fill(CItemFlagList& list, const std::vector<CRuntimeItem*>& items, const std::vector<int>& flags) {
        // The index runs over items, so flags must have at least as many entries. With {0, -1, 1,
        // -1} the list gets alpha with 0 and gamma with 1, while beta and delta stay absent and
        // count as 1.
        for (size_t i = 0; i < items.size(); ++i)
            if (flags[i] >= 0) list.Set(items[i], flags[i]);
    }

    CErrorContext* mContext = nullptr;
    std::vector<CItemDescription*> mDescriptions;
    std::vector<CRuntimeItem*> mItems;
};

TEST_F(ItemFlagListTest, SetAppendAndLookups) {
    CRuntimeItem* a = mItems[0];
    CRuntimeItem* b = mItems[1];
    CItemFlagList list;
    list.Set(nullptr, 0);
    EXPECT_EQ(list.GetCount(), 0);
    // Setting an item that is already listed rewrites its flag in place: the four calls leave two
    // entries, a at index 0 with the last flag given, 0, and b at index 1.
    list.Set(a, 0);
    list.Set(b, 1);
    list.Set(a, 1);
    list.Set(a, 0);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.IndexOf(a), 0);
    EXPECT_EQ(list.IndexOf(b), 1);
    EXPECT_EQ(list.IndexOf(mItems[2]), -1);
    EXPECT_EQ(list.FlagOf(a), 0);
    EXPECT_EQ(list.FlagOf(mItems[2]), 1) << "an absent item counts as 1";
    EXPECT_EQ(list.FlagOfName(u"ALPHA"), 0) << "names are compared without regard to case";
    EXPECT_EQ(list.IndexOfName(u"Beta"), 1);
    EXPECT_EQ(list.FlagOfName(u"gamma"), 1);
    EXPECT_EQ(list.IndexOfName(nullptr), -1);

    CItemFlagList copy;
    copy.Append(&list, false);
    // The second argument inverts the flags on the way in, so copy now holds a:0, b:1, a:1, b:0.
    copy.Append(&list, true);
    ASSERT_EQ(copy.GetCount(), 4) << "Append keeps duplicates";
    EXPECT_EQ(copy.GetFlagAt(2), 1);
    EXPECT_EQ(copy.GetFlagAt(3), 0);
    EXPECT_EQ(copy.FlagOf(a), 0) << "a lookup answers the first entry";
    copy.Append(nullptr, false);
    EXPECT_EQ(copy.GetCount(), 4);

    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_EQ(copy.FlagOf(a), 1);
}

TEST_F(ItemFlagListTest, MergeRulesOfSingleEntries) {
    CRuntimeItem* a = mItems[0];
    CItemFlagList one, zero;
    one.Set(a, 1);
    zero.Set(a, 0);

    CItemFlagList target;
    // An absent item already counts as 1, and 1 AND 1 is 1, so an entry would add no information.
    // A 0 does change the answer and has to be stored.
    target.Merge(kItemFlagRuleAnd, &one);
    EXPECT_EQ(target.GetCount(), 0) << "AND of {a:1} into {} adds nothing";
    target.Merge(kItemFlagRuleAnd, &zero);
    ASSERT_EQ(target.GetCount(), 1) << "AND of {a:0} into {} adds a with 0";
    EXPECT_EQ(target.FlagOf(a), 0);

    CItemFlagList admitted;
    admitted.Set(a, 1);
    admitted.Merge(kItemFlagRuleOr, &zero);
    EXPECT_EQ(admitted.FlagOf(a), 1) << "OR of {a:0} into {a:1} leaves a at 1";
    CItemFlagList empty;
    empty.Merge(kItemFlagRuleOr, &zero);
    EXPECT_EQ(empty.GetCount(), 0) << "OR of {a:0} into {} adds nothing";

    CItemFlagList held;
    held.Set(a, 0);
    // A null list stands for a condition that admits every item. x AND 1 is x, so the 0 stays; x
    // OR 1 is 1, which the empty list expresses.
    held.Merge(kItemFlagRuleAnd, nullptr);
    EXPECT_EQ(held.FlagOf(a), 0) << "AND with no list changes nothing";
    held.Merge(kItemFlagRuleOr, nullptr);
    EXPECT_EQ(held.GetCount(), 0) << "OR with no list empties the list";

    CItemFlagList single;
    single.MergeItem(kItemFlagRuleOr, a, 0);
    EXPECT_EQ(single.GetCount(), 0);
    single.MergeItem(kItemFlagRuleAnd, a, 1);
    EXPECT_EQ(single.GetCount(), 0);
    single.MergeItem(kItemFlagRuleAnd, a, 0);
    EXPECT_EQ(single.FlagOf(a), 0);
    single.MergeItem(kItemFlagRuleOr, a, 1);
    EXPECT_EQ(single.FlagOf(a), 1);
}

// Every pair of lists over four items (each item excluded, admitted or not
// mentioned): the node's list must admit exactly what the node lets through.
TEST_F(ItemFlagListTest, AndAndOrNodesAdmitWhatTheirConditionsLetThrough) {
    // The fixed seed gives the same engine output on each run, so a round number in a failure
    // message can be replayed. Three states for four items make 81 possible lists per side.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> pick(-1, 1);
    for (int round = 0; round < 400; ++round) {
        std::vector<int> left(4), right(4);
        for (int& f : left) f = pick(random);
        for (int& f : right) f = pick(random);
        // Every seventh round passes no left list and every fifth no right one. Round 0 and the
        // multiples of 35 pass neither, and both nodes must then admit all four items.
        const bool leftGiven = round % 7 != 0;
        const bool rightGiven = round % 5 != 0;
        CItemFlagList l, r;
        Fill(l, mItems, left);
        Fill(r, mItems, right);
        // The expected answer comes from the raw flags: 0 excludes, 1 and -1 (not mentioned)
        // admit, and a list that is not given admits every item.
        auto admits = [](const std::vector<int>& flags, bool given, size_t i) { return !given || flags[i] != 0; };

        CItemFlagList andNode, orNode, notNode;
        andNode.Combine(kItemFlagRuleAnd, leftGiven ? &l : nullptr, rightGiven ? &r : nullptr);
        orNode.Combine(kItemFlagRuleOr, leftGiven ? &l : nullptr, rightGiven ? &r : nullptr);
        notNode.Append(&l, true);
        for (size_t i = 0; i < mItems.size(); ++i) {
            const bool a = admits(left, leftGiven, i);
            const bool b = admits(right, rightGiven, i);
            EXPECT_EQ(andNode.FlagOf(mItems[i]), (a && b) ? 1 : 0) << "round " << round << " item " << i;
            EXPECT_EQ(orNode.FlagOf(mItems[i]), (a || b) ? 1 : 0) << "round " << round << " item " << i;
            // notNode is built from l even in rounds where the other nodes got no left list, so
            // the check depends on left alone. An item left out has no entry to invert.
            if (left[i] >= 0) {
                EXPECT_EQ(notNode.FlagOf(mItems[i]), left[i] ? 0 : 1);
            }
        }
    }
}

TEST_F(ItemFlagListTest, OrOfAColumnExcludedOnOneSideOnlyAdmitsIt) {
    // (alpha IS NOT NULL) OR (beta = 1) lets rows with a NULL alpha through.
    CItemFlagList left, right, node;
    // alpha is 0 on the left and absent on the right, so OR sees 0 and 1 and answers 1; beta is
    // the mirror case.
    left.Set(mItems[0], 0);
    right.Set(mItems[1], 0);
    node.Combine(kItemFlagRuleOr, &left, &right);
    EXPECT_EQ(node.FlagOf(mItems[0]), 1);
    EXPECT_EQ(node.FlagOf(mItems[1]), 1);
    // (alpha > 1) OR (alpha < 0) still excludes NULL alphas.
    CItemFlagList both;
    // right now holds beta and alpha, both 0. alpha is excluded on both sides, and 0 OR 0 keeps it
    // out.
    right.Set(mItems[0], 0);
    both.Combine(kItemFlagRuleOr, &left, &right);
    EXPECT_EQ(both.FlagOf(mItems[0]), 0);
}

}  // namespace
