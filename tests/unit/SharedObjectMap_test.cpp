// The shared-object maps: values released exactly once when a map goes,
// identifier keys, and string keys that ignore letter case as the host's
// locale sees it, with the keys owned and freed by the map and the one-entry
// cache cleared with the entry it names.
#include "core/SharedObjectMap.h"
#include "core/RecordAccessMap.h"  // compiles on its own; its value class lives elsewhere

#include "tests/support/InProcessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class CTracked : public CSharedObject {
public:
    CTracked(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    ~CTracked() override { m_log.push_back(m_id); }
    int Id() const { return m_id; }

private:
    std::vector<int>& m_log;
    int m_id;
};

CTracked* NewRetained(std::vector<int>& log, int id) {
    auto* object = new CTracked(log, id);
    RetainElement(object);
    return object;
}

int IdOf(CSharedObject* object) { return static_cast<CTracked*>(object)->Id(); }

class StringMapTest : public tk::test::BoundHostTest {};

}  // namespace

TEST(SharedObjectIdMap, FindsByIdentifierAndReleasesEveryValueOnce) {
    std::vector<int> log;
    auto* survivor = NewRetained(log, 5);
    survivor->AddHostReference();
    {
        CSharedObjectIdMap map;
        for (int id = 1; id <= 40; ++id) {
            CSharedObject* object = id == 5 ? survivor : NewRetained(log, id);
            ASSERT_EQ(map.Insert(CSharedObjectIdMap::IdKey(int64_t(id) << 32 | id), object), 1);
        }
        EXPECT_EQ(map.GetCount(), 40);
        for (int id = 1; id <= 40; ++id) {
            CSharedObject* found = map.FindObject(CSharedObjectIdMap::IdKey(int64_t(id) << 32 | id));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(IdOf(found), id);
        }
        // Same low 32 bits, another identifier: same bucket, no match.
        EXPECT_EQ(map.FindObject(CSharedObjectIdMap::IdKey(int64_t(7) << 32 | 1)), nullptr);
        EXPECT_TRUE(map.CheckInvariants());
        EXPECT_TRUE(log.empty());
    }
    std::sort(log.begin(), log.end());
    ASSERT_EQ(log.size(), 39u);
    EXPECT_TRUE(std::adjacent_find(log.begin(), log.end()) == log.end()) << "a value released twice";
    EXPECT_EQ(std::find(log.begin(), log.end(), 5), log.end()) << "the host still holds 5";
    EXPECT_EQ(survivor->ReleaseHostReference(), 0);
    EXPECT_EQ(log.size(), 40u);
}

TEST(SharedObjectMap, DuplicateKeysEachReleaseTheirValue) {
    std::vector<int> log;
    {
        CSharedObjectMap map;
        map.Insert(nullptr, NewRetained(log, 1));
        map.Insert(nullptr, NewRetained(log, 2));
        EXPECT_EQ(map.GetCount(), 2);
    }
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(StringMapTest, KeysThatDifferOnlyInCaseAreOneEntry) {
    std::vector<int> log;
    CSharedObjectStringMap map;
    std::u16string longKey(2000, u'k');
    std::u16string longKeyUpper(2000, u'K');
    struct Entry {
        const char16_t* inserted;
        const char16_t* lookedUp;
    } entries[] = {
        {u"Server=db;User=me", u"SERVER=DB;user=ME"},
        {u"\u00c9t\u00e9", u"\u00e9T\u00c9"},
        {longKey.c_str(), longKeyUpper.c_str()},  // mapped on the heap, not on the stack
        {u"", u""},
    };
    int id = 1;
    for (const Entry& e : entries) {
        EXPECT_EQ(HashNameKey(const_cast<char16_t*>(e.inserted)), HashNameKey(const_cast<char16_t*>(e.lookedUp)));
        ASSERT_EQ(map.InsertCopy(e.inserted, NewRetained(log, id++)), 1);
    }
    id = 1;
    for (const Entry& e : entries) {
        CSharedObject* found = map.FindByName(e.lookedUp);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(IdOf(found), id++);
    }
    EXPECT_EQ(map.FindByName(u"Server=db;User=you"), nullptr);
}

TEST_F(StringMapTest, OwnsItsKeysAndClearsTheCacheWithTheirEntry) {
    std::vector<int> log;
    {
        CSharedObjectStringMap map;
        char16_t buffer[] = u"Table=orders;main";
        ASSERT_EQ(map.InsertCopy(buffer, NewRetained(log, 1)), 1);
        buffer[0] = u'X';  // the map holds its own copy
        void* stored = nullptr;
        void* value = nullptr;
        ASSERT_EQ(map.Lookup(const_cast<char16_t*>(u"table=ORDERS;main"), &value, &stored), 1);
        EXPECT_NE(stored, buffer);
        EXPECT_EQ(std::u16string(static_cast<char16_t*>(stored)), u"Table=orders;main");
        map.SetCache(value, stored);

        ASSERT_EQ(map.InsertCopy(u"other", NewRetained(log, 2)), 1);
        CSharedObject* removed = nullptr;
        ASSERT_EQ(map.RemoveAndFreeKey(u"OTHER", &removed), 1);
        EXPECT_EQ(map.GetCachedValue(), value) << "the cache names another entry";
        EXPECT_EQ(IdOf(removed), 2);
        ReleaseSharedObject(removed);

        ASSERT_EQ(map.RemoveAndFreeKey(u"TABLE=orders;MAIN", nullptr), 1);
        EXPECT_EQ(map.GetCachedValue(), nullptr);
        EXPECT_EQ(map.GetCachedKey(), nullptr);
        EXPECT_EQ(map.RemoveAndFreeKey(u"TABLE=orders;MAIN", nullptr), 0);
        EXPECT_EQ(log, (std::vector<int>{2, 1}));

        // Many keys: growth and shrinking rehash through the host's mapping.
        for (int i = 0; i < 100; ++i) {
            std::u16string key = u"Key" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(size_t(i / 26 + 1), u'x');
            ASSERT_EQ(map.InsertCopy(key.c_str(), NewRetained(log, 100 + i)), 1);
        }
        EXPECT_EQ(map.GetCount(), 100);
        for (int i = 0; i < 97; ++i) {
            std::u16string key = u"KEY" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(size_t(i / 26 + 1), u'X');
            ASSERT_EQ(map.RemoveAndFreeKey(key.c_str(), nullptr), 1) << i;
        }
        EXPECT_EQ(map.GetBucketCount(), 17u);
        EXPECT_TRUE(map.CheckInvariants());
        EXPECT_NE(map.FindByName(u"keyvxxxx"), nullptr);
    }
    // The map's destructor released the three left and freed their keys (the
    // leak checker of the sanitizer build sees any key left behind).
    EXPECT_EQ(log.size(), 102u);
}
