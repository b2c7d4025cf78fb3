// CBPlusTree: randomised runs against a sorted-vector reference (inserts,
// removals of pairs and of whole keys, seeks, ordinal jumps and moves in
// both directions, by values and by keys) at small orders that force
// rotations, splits, merges and borrows, with large duplicate sets that turn
// into nested trees and back; every step ends with the invariant checker.
// Then the shapes that matter on their own (split point, rotation instead of
// a split, merge, bulk-load shape), the duplicate-set classes, the cursor's
// edge cases, bad input and page-allocation failures.
#include "core/BPlusTree.h"
#include "core/BlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Values (and ascending keys) are stored big-endian, so that the byte order
// of the tree is the numeric order.
void PutBigEndian(uint32_t n, unsigned char* out) {
    out[0] = uint8_t(n >> 24);
    out[1] = uint8_t(n >> 16);
    out[2] = uint8_t(n >> 8);
    out[3] = uint8_t(n);
}

// Reverses PutBigEndian: the bytes 0, 0, 1, 4 give 1 * 256 + 4 = 260. The top bytes are widened to
// uint32_t before the shift, because an unsigned char would be promoted to int and a value of 128
// or more shifted by 24 would not fit there.
uint32_t GetBigEndian(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// An owner's compare: keys in native order, sorted descending.
int CompareDescending(const void* a, const void* b, size_t) {
    // The keys are copied out with memcpy, so the compare needs no alignment from the pointers it
    // is given. It compares instead of subtracting, since the difference of two uint32_t values
    // need not fit an int. For 3 and 7 it answers 1, which puts 7 first.
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? 1 : x > y ? -1 : 0;
}

// Page allocations that fail on demand: with a probability, or after a count.
std::mt19937 gFailureRandom;
// Chance that a single page request fails. At 0 the random generator is not consulted, so failures
// come from gFailAfter alone.
double gFailureRate = 0;
// Number of page requests that may still succeed. With 2, two requests pass and the third fails;
// the counter then stays at 0, so later requests fail too until a test sets it again. -1 switches
// the countdown off.
int gFailAfter = -1;
// Refused requests since the last FailingPages was built. Harness::DoInsert compares it before and
// after a call to tell a storage failure from a wrong refusal.
int gFailures = 0;
// Requests passed on to malloc since the last FailingPages was built; the bulk-load failure test
// uses it to learn how many failure points to try.
int gPageAllocations = 0;
void* FailingPageAllocator(size_t bytes) {
    if (gFailAfter == 0 || (gFailureRate > 0 && std::uniform_real_distribution<double>(0, 1)(gFailureRandom) < gFailureRate)) {
        ++gFailures;
        return nullptr;
    }
    if (gFailAfter > 0) --gFailAfter;
    ++gPageAllocations;
    return std::malloc(bytes);
}

// Scope guard that installs FailingPageAllocator and resets its global state. Declare it before
// the tree it serves, so that the tree is destroyed first. Guards must not be nested: the
// constructor overwrites the counters, and the destructor installs a plain malloc allocator
// instead of whatever was there before.
struct FailingPages {
    explicit FailingPages(double rate, uint32_t seed = 1) {
        gFailureRandom.seed(seed);
        gFailureRate = rate;
        gFailAfter = -1;
        gFailures = 0;
        gPageAllocations = 0;
        gBlockPoolPageAllocator = FailingPageAllocator;
    }
    ~FailingPages() {
        // The two counters are left alone here, so they can still be read after the guard is gone;
        // the next constructor clears them.
        gFailureRate = 0;
        gFailAfter = -1;
        gBlockPoolPageAllocator = [](size_t bytes) { return std::malloc(bytes); };
    }
};

struct Config {
    const char* name;
    // 0 asks the tree for its default order, which is 32.
    int32_t order;
    bool withValues;
    bool descending;   // the owner's compare instead of the byte comparison
    // Keys are drawn from 0 to keyDomain - 1. The hot keys 5, keyDomain / 2 and keyDomain - 3 must
    // lie in that range and differ from each other.
    uint32_t keyDomain;
    // Applies to the hot keys only; the other keys draw from six values, and a tree without values
    // uses 0 throughout.
    uint32_t valueDomain;
    int ops;
    uint32_t seed;
    // Chance of failure for each page request. Any value above 0 also makes the test install
    // FailingPages and changes the argument Verify gives to CheckInvariants.
    double failureRate = 0;
    // An upper limit, because BulkStart drops the repeats it draws.
    int bulkRecords = 0;  // a bulk load of about this many records first
};

using Pair = std::pair<uint32_t, uint32_t>;

// The tree under test and its reference: the sorted pairs and where the
// cursor should be.
class Harness {
public:
    // The setup is checked with EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit Harness(const Config& config) : m_config(config), m_random(config.seed) {
        EXPECT_EQ(m_tree.Setup(4, config.withValues ? 4 : 0, config.descending ? CompareDescending : nullptr,
                               nullptr, config.order),
                  1);
    }

    void Run() {
        if (m_config.bulkRecords) BulkStart();
        // An ASSERT that fails inside a helper returns from that helper only, so the loop has to
        // look for a fatal failure itself. Without this, one mismatch would be followed by
        // thousands more from a reference that no longer agrees with the tree.
        for (int op = 0; op < m_config.ops && !::testing::Test::HasFatalFailure(); ++op) {
            // Phases of growth and shrinkage, so that sets and nodes fill and
            // drain again.
            bool growing = (op / 3000) % 2 == 0;
            // Phases last 3000 operations: op 2999 gives 0 and grows, op 3500 gives 1 and shrinks,
            // op 6000 gives 2 and grows again.
            Step(growing);
            Verify(op);
            // Done at ops 499, 999 and so on, not after each step, because the full read leaves
            // the cursor at the end and would hide what the steps do to a cursor resting
            // elsewhere.
            if (op % 500 == 499) CompareContents();
        }
        CompareContents();
        // The run reached what it is meant to exercise.
        EXPECT_GE(m_tallest, m_config.order && m_config.order <= 4 ? 3 : 2);
        if (m_config.withValues) {
            EXPECT_TRUE(m_sawNestedSet);
        }
    }

private:
    // Must give the same order as the compare handed to Setup; the reference is sorted by it, so a
    // difference here would show up as a tree error.
    bool KeyLess(uint32_t a, uint32_t b) const { return m_config.descending ? a > b : a < b; }
    // Values ascend even when the keys descend. A descending run therefore sorts (7,1), (7,2),
    // (3,1).
    bool PairLess(const Pair& a, const Pair& b) const {
        if (a.first != b.first) return KeyLess(a.first, b.first);
        return a.second < b.second;
    }
    // Index of the first pair not before p, or the size when there is none. That is both where a
    // new p belongs and, once p has been removed, where its successor stands.
    size_t LowerBound(const Pair& p) const {
        return size_t(std::lower_bound(m_ref.begin(), m_ref.end(), p,
                                       [this](const Pair& a, const Pair& b) { return PairLess(a, b); }) -
                      m_ref.begin());
    }
    bool Contains(const Pair& p) const {
        size_t i = LowerBound(p);
        return i < m_ref.size() && m_ref[i] == p;
    }
    bool HasKey(uint32_t key) const {
        size_t i = FirstAtOrAbove(key);
        return i < m_ref.size() && m_ref[i].first == key;
    }
    // "Above" is meant in tree order. With descending keys 9, 7, 3, a search for 5 gives index 2,
    // the key 3. The size is returned when no key qualifies.
    size_t FirstAtOrAbove(uint32_t key) const {
        size_t i = 0;
        while (i < m_ref.size() && KeyLess(m_ref[i].first, key)) ++i;
        return i;
    }
    size_t CountOfKey(uint32_t key) const {
        return size_t(std::count_if(m_ref.begin(), m_ref.end(), [&](const Pair& p) { return p.first == key; }));
    }
    // Counting the changes from one pair to the next is enough because sorting keeps equal keys
    // together.
    size_t DistinctKeys() const {
        size_t n = 0;
        for (size_t i = 0; i < m_ref.size(); ++i)
            if (i == 0 || m_ref[i].first != m_ref[i - 1].first) ++n;
        return n;
    }
    // The distinct-key index of an ordinal (the key count at the end), and
    // the ordinal of a key index's first value.
    size_t KeyIndexOf(size_t ordinal) const {
        // For the keys a, a, b the ordinals 0 and 1 give key index 0, ordinal 2 gives 1, and
        // ordinal 3, the end, gives 2.
        size_t k = 0;
        for (size_t i = 1; i <= ordinal && i < m_ref.size(); ++i)
            if (m_ref[i].first != m_ref[i - 1].first) ++k;
        return ordinal >= m_ref.size() ? DistinctKeys() : k;
    }
    size_t OrdinalOfKeyIndex(size_t keyIndex) const {
        // For the keys a, a, b key index 1 gives ordinal 2. Index 2 is past the last key and gives
        // the size, 3, so the end maps to the end in both directions.
        size_t k = 0;
        for (size_t i = 0; i < m_ref.size(); ++i) {
            if (i > 0 && m_ref[i].first != m_ref[i - 1].first) ++k;
            if (k == keyIndex) return i;
        }
        return m_ref.size();
    }

    void EncodeKey(uint32_t key, unsigned char* out) const {
        // The encoding has to suit the compare in use: CompareDescending reads a native integer,
        // while the tree's byte comparison yields numeric order only for big-endian keys.
        if (m_config.descending)
            std::memcpy(out, &key, 4);
        else
            PutBigEndian(key, out);
    }
    uint32_t DecodeKey(const void* p) const {
        if (!m_config.descending) return GetBigEndian(p);
        uint32_t key;
        std::memcpy(&key, p, 4);
        return key;
    }

    // Cursor of the reference: -1 none, else an ordinal (size = end).
    int64_t ExpectedOrdinal() const {
        // The cursor is remembered as a pair, not as an index, so an insertion or removal in front
        // of it moves its ordinal without further bookkeeping. If the cursor is on (7,5) at
        // ordinal 3 and (2,1) is inserted, the next call finds it at 4.
        if (m_cursorNone) return -1;
        if (m_cursorEnd) return int64_t(m_ref.size());
        size_t i = LowerBound(m_cursorPair);
        // Guards the reference itself: DoRemove has to move the cursor off a pair that it erases.
        EXPECT_TRUE(i < m_ref.size() && m_ref[i] == m_cursorPair);
        return int64_t(i);
    }
    // Call this after m_ref has its new content, since both the size and the pair are read from
    // it. For an empty reference callers pass -1; 0 would be taken as the end, a state that an
    // empty tree does not have.
    void SetExpectedOrdinal(int64_t ordinal) {
        m_cursorNone = ordinal < 0;
        m_cursorEnd = !m_cursorNone && ordinal >= int64_t(m_ref.size());
        if (!m_cursorNone && !m_cursorEnd) m_cursorPair = m_ref[size_t(ordinal)];
    }

    uint32_t RandomKey() { return std::uniform_int_distribution<uint32_t>(0, m_config.keyDomain - 1)(m_random); }
    // Three hot keys collect enough values to need nested sets; the others
    // hold at most a few.
    bool IsHot(uint32_t key) const {
        return key == 5 || key == m_config.keyDomain / 2 || key == m_config.keyDomain - 3;
    }
    uint32_t RandomValue(uint32_t key) {
        if (!m_config.withValues) return 0;
        // Six possible values keep an ordinary key in small sets, while a hot key can pass the 64
        // values beyond which a set becomes a nested tree.
        uint32_t domain = IsHot(key) ? m_config.valueDomain : 6;
        return std::uniform_int_distribution<uint32_t>(0, domain - 1)(m_random);
    }
    uint32_t RandomHotKey() {
        const uint32_t hot[] = {5, m_config.keyDomain / 2, m_config.keyDomain - 3};
        return hot[Pick(3)];
    }
    // Uniform in 0 to n - 1. n must be at least 1, so callers that pass the size of the reference
    // check first that it is not empty.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // Draws one operation out of 100 chances. While growing, 0-49 insert and 50-59 remove; while
    // shrinking, 0-14 insert and 15-59 remove. The rest is the same in both phases: 60-69 seek a
    // key, 70-75 seek a pair, 76-81 jump and 82-99 move.
    void Step(bool growing) {
        int kind = Pick(100);
        int insertShare = growing ? 50 : 15;
        if (kind < insertShare) {
            // With values, three insertions in five go straight to a hot key; spread evenly over
            // the key domain they would seldom build a large set.
            uint32_t key = Pick(5) < 3 && m_config.withValues ? RandomHotKey() : RandomKey();
            DoInsert(key, RandomValue(key));
        } else if (kind < 60) {
            // Four removals in five aim at a pair that is present, and one in eight of those takes
            // the whole key. The others use a random key, which may be absent, to exercise the
            // refusal.
            if (!m_ref.empty() && Pick(5) != 0) {
                Pair p = m_ref[size_t(Pick(int(m_ref.size())))];
                DoRemove(p.first, p.second, Pick(8) == 0);
            } else {
                uint32_t key = RandomKey();
                DoRemove(key, RandomValue(key), Pick(3) == 0);
            }
        } else if (kind < 70) {
            DoSeek(Pick(4) == 0 ? RandomHotKey() : RandomKey(), Pick(4));
        } else if (kind < 76) {
            uint32_t key = RandomKey();
            DoSeekEntry(key, RandomValue(key));
        } else if (kind < 82) {
            DoGoTo();
        } else {
            DoMove();
        }
    }

    void DoInsert(uint32_t key, uint32_t value) {
        unsigned char k[4], v[4];
        EncodeKey(key, k);
        PutBigEndian(value, v);
        // Worked out before the call, from the reference alone. A tree with values refuses only a
        // repeated pair, one without values refuses a repeated key.
        bool present = m_config.withValues ? Contains({key, value}) : HasKey(key);
        int failuresBefore = gFailures;
        int answer = m_tree.Insert(k, m_config.withValues ? v : nullptr);
        if (present) {
            ASSERT_EQ(answer, 0) << "inserted a present pair " << key << "," << value;
            return;
        }
        if (answer == 0) {
            // An absent pair may be refused only if a page request failed during this very call.
            // The reference is then left as it was, so the Verify that follows also proves that
            // the failed insertion changed nothing.
            ASSERT_GT(gFailures, failuresBefore) << "refused an absent pair " << key << "," << value;
            return;
        }
        bool wasEmpty = m_ref.empty();
        m_ref.insert(m_ref.begin() + ptrdiff_t(LowerBound({key, value})), Pair{key, value});
        // The first entry of an empty tree leaves the cursor at the end, not on the entry. In a
        // tree that already has entries the cursor keeps its pair.
        if (wasEmpty) {
            m_cursorNone = false;
            m_cursorEnd = true;
        }
    }

    void DoRemove(uint32_t key, uint32_t value, bool wholeKey) {
        unsigned char k[4], v[4];
        EncodeKey(key, k);
        PutBigEndian(value, v);
        // A null value asks Remove for the key with all its values. Trees without values have no
        // other form.
        bool pairMode = m_config.withValues && !wholeKey;
        bool present = pairMode ? Contains({key, value}) : HasKey(key);
        int answer = m_tree.Remove(k, pairMode ? v : nullptr);
        // No allowance is made for failed pages: a removal has to succeed even when storage is
        // refused.
        ASSERT_EQ(answer, present ? 1 : 0) << "remove " << key << "," << value << " whole " << wholeKey;
        if (!present) return;
        m_ref.erase(std::remove_if(m_ref.begin(), m_ref.end(),
                                   [&](const Pair& p) { return p.first == key && (!pairMode || p.second == value); }),
                    m_ref.end());
        if (m_ref.empty()) {
            m_cursorNone = true;
            m_cursorEnd = false;
        } else if (!m_cursorNone && !m_cursorEnd && !Contains(m_cursorPair)) {
            // The cursor's pair is gone, so its lower bound is now its successor, or the end if it
            // was the last. With (7,3), (7,5), (7,9) and the cursor on (7,5), removing that pair
            // puts the cursor on (7,9).
            SetExpectedOrdinal(int64_t(LowerBound(m_cursorPair)));
        }
    }

    void DoSeek(uint32_t key, int flags) {
        unsigned char k[4];
        EncodeKey(key, k);
        bool below = flags & BPLUS_SEEK_BELOW, exact = flags & BPLUS_SEEK_EXACT;
        bool found = HasKey(key);
        int64_t position;
        if (!below) {
            position = int64_t(FirstAtOrAbove(key));
        } else {
            // The last pair whose key is not above the key.
            position = int64_t(m_ref.size()) - 1;
            while (position >= 0 && KeyLess(key, m_ref[size_t(position)].first)) --position;
        }
        // An upward seek past the last key gives the size and a downward seek before the first key
        // gives -1; neither is an entry that can be taken.
        bool onEntry = position >= 0 && position < int64_t(m_ref.size());
        // With the exact flag a neighbour is not good enough. When nothing is taken the expected
        // cursor stays put, and Verify checks that the tree's did too.
        bool take = onEntry && (found || !exact);
        const void* answer = m_tree.Seek(k, flags);
        if (take) {
            SetExpectedOrdinal(position);
            if (m_config.withValues) {
                ASSERT_NE(answer, nullptr);
                EXPECT_EQ(GetBigEndian(answer), m_ref[size_t(position)].second);
            } else {
                // Without values Seek answers null even for a key it found, so success shows only
                // in the cursor position that Verify compares.
                EXPECT_EQ(answer, nullptr);
            }
        } else {
            EXPECT_EQ(answer, nullptr) << "seek " << key << " flags " << flags;
        }
    }

    void DoSeekEntry(uint32_t key, uint32_t value) {
        unsigned char k[4], v[4];
        EncodeKey(key, k);
        PutBigEndian(value, v);
        int answer = m_tree.SeekEntry(k, v);
        bool exists = m_config.withValues ? Contains({key, value}) : HasKey(key);
        EXPECT_EQ(answer, exists ? 1 : 0);
        // Unlike Seek, SeekEntry moves the cursor even when the pair is absent: to the first pair
        // after it, or to the end. With (7,3) and (7,9) present, a seek of (7,5) answers 0 and
        // rests on (7,9). An empty tree keeps no cursor.
        if (!m_ref.empty()) SetExpectedOrdinal(int64_t(LowerBound({key, value})));
    }

    void DoGoTo() {
        int64_t size = int64_t(m_ref.size());
        int choice = Pick(6);
        if (choice == 0) {
            m_tree.GoFirst();
            SetExpectedOrdinal(size ? 0 : -1);
        } else if (choice == 1) {
            m_tree.GoEnd();
            SetExpectedOrdinal(size ? size : -1);
        } else {
            // Reaches two past either side of the valid ordinals. Whatever lies outside 0 to size
            // - 1 is expected to land at the end, negative numbers included.
            int32_t n = int32_t(std::uniform_int_distribution<int64_t>(-2, size + 2)(m_random));
            m_tree.GoTo(n);
            if (!size)
                SetExpectedOrdinal(-1);
            else
                SetExpectedOrdinal(n >= 0 && n < size ? n : size);
        }
    }

    void DoMove() {
        static const int32_t kSteps[] = {0, 1, -1, 1, -1, 2, -2, 3, -3, 7, -7, 40, -40, 1000, -1000, INT_MAX, INT_MIN};
        int32_t n = kSteps[Pick(int(sizeof kSteps / sizeof kSteps[0]))];
        // Draws from 0 to 7 and decodes the number with the tree's own flag constants, so the
        // reference and the tree read the same request.
        int32_t flags = Pick(8);
        bool byKey = flags & BPLUS_MOVE_KEYS, partial = flags & BPLUS_MOVE_PARTIAL, allowEnd = flags & BPLUS_MOVE_ALLOW_END;
        // A value that no move here can report, which shows that Move writes the step count even
        // when it refuses.
        int32_t steps = 12345;
        int answer = m_tree.Move(n, &steps, flags);

        // The tree has already moved, but the reference still holds the old position, which is the
        // starting point the prediction needs.
        int64_t from = ExpectedOrdinal();
        if (from < 0) {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(steps, 0);
            return;
        }
        int64_t size = int64_t(m_ref.size());
        bool atEnd = from == size;
        if (n == 0) {
            // A move by zero only asks whether the current position is acceptable; the end is
            // acceptable only if the caller allows it.
            EXPECT_EQ(answer, (!atEnd || allowEnd) ? 1 : 0);
            EXPECT_EQ(steps, 0);
            return;
        }
        // Widened before the sign is changed, because the negative of INT_MIN, 2147483648, does
        // not fit in 32 bits.
        int64_t wanted = n < 0 ? -int64_t(n) : n;
        int64_t made = 0, to = from;
        if (!byKey) {
            if (n > 0) {
                if (!atEnd) {
                    to = std::min(from + wanted, size);
                    made = to - from;
                    // If the end is not allowed, the move stops one short of it. From ordinal 0 of
                    // 5 entries a move by 10 is first cut to 5 steps, then to 4, on the last
                    // entry.
                    if (to == size && !allowEnd && made > 0) --to, --made;
                }
            } else {
                // The end counts as a position of its own, so from the end of 5 entries five steps
                // back reach ordinal 0.
                to = std::max<int64_t>(from - wanted, 0);
                made = from - to;
            }
        } else {
            // The same arithmetic as for values, done on key indexes, with the number of keys
            // standing for the end.
            int64_t keys = int64_t(DistinctKeys());
            int64_t keyFrom = int64_t(KeyIndexOf(size_t(from))), keyTo = keyFrom;
            if (n > 0) {
                if (!atEnd) {
                    keyTo = std::min(keyFrom + wanted, keys);
                    made = keyTo - keyFrom;
                    if (keyTo == keys && !allowEnd && made > 0) --keyTo, --made;
                }
            } else {
                keyTo = std::max<int64_t>(keyFrom - wanted, 0);
                made = keyFrom - keyTo;
            }
            // A move by keys lands on the first value of the key it reaches, whichever value it
            // started from. With a1, a2, b1, b2 and the cursor on b2, one key back gives ordinal
            // 0, not a2.
            to = int64_t(OrdinalOfKeyIndex(size_t(keyTo)));
        }
        // A move that is cut short counts only with the partial flag, and only if it made at least
        // one step.
        bool accepted = made == wanted || (partial && made >= 1);
        EXPECT_EQ(answer, accepted ? 1 : 0) << "move " << n << " flags " << flags << " from " << from;
        // The count carries the direction's sign and is reported for refused moves as well: ten
        // steps forward over five entries from ordinal 0 are refused with a count of 4.
        EXPECT_EQ(steps, int32_t(n > 0 ? made : -made)) << "move " << n << " flags " << flags << " from " << from;
        if (accepted) SetExpectedOrdinal(to);
    }

    void Verify(int op) {
        // The argument is true only for runs without page failures.
        const char* why = m_tree.CheckInvariants(m_config.failureRate == 0);
        ASSERT_EQ(why, nullptr) << why << " after op " << op;
        ASSERT_EQ(m_tree.GetCount(), int32_t(m_ref.size())) << "after op " << op;
        ASSERT_EQ(m_tree.GetKeyCount(), int32_t(DistinctKeys())) << "after op " << op;
        m_tallest = std::max(m_tallest, m_tree.GetHeight());
        // The set class can be read only under the cursor, so this remembers whether any step left
        // the cursor on a key with a nested set.
        m_sawNestedSet = m_sawNestedSet || m_tree.GetCurrentSetClass() == kNestedTreeClass;
        int64_t ordinal = ExpectedOrdinal();
        ASSERT_EQ(m_tree.GetCurrentOrdinal(), int32_t(ordinal)) << "after op " << op;
        if (ordinal >= 0 && ordinal < int64_t(m_ref.size())) {
            const Pair& p = m_ref[size_t(ordinal)];
            // Fatal, because the next line reads through the pointer.
            ASSERT_NE(m_tree.GetCurrentKey(), nullptr);
            EXPECT_EQ(DecodeKey(m_tree.GetCurrentKey()), p.first);
            if (m_config.withValues) {
                EXPECT_EQ(GetBigEndian(m_tree.GetCurrentValue()), p.second);
            }
            EXPECT_EQ(m_tree.GetCurrentDuplicateCount(), int32_t(CountOfKey(p.first)));
        } else {
            // No cursor and cursor at the end look the same through these three calls; the ordinal
            // compared above tells them apart.
            EXPECT_EQ(m_tree.GetCurrentKey(), nullptr);
            EXPECT_EQ(m_tree.GetCurrentValue(), nullptr);
            EXPECT_EQ(m_tree.GetCurrentDuplicateCount(), 0);
        }
    }

    // Reads every entry through the cursor, which then rests at the end.
    void CompareContents() {
        std::vector<Pair> seen;
        m_tree.GoFirst();
        while (m_tree.IsCursorOnEntry()) {
            const void* value = m_tree.GetCurrentValue();
            // Trees without values give a null value here; 0 is what RandomValue puts in the
            // reference for them.
            seen.emplace_back(DecodeKey(m_tree.GetCurrentKey()), value ? GetBigEndian(value) : 0);
            // The end must be allowed: the step off the last entry is what ends the loop and
            // leaves the cursor where the reference is then set.
            if (!m_tree.Move(1, nullptr, BPLUS_MOVE_ALLOW_END)) break;
        }
        ASSERT_EQ(seen, m_ref);
        SetExpectedOrdinal(m_ref.empty() ? -1 : int64_t(m_ref.size()));
    }

    void BulkStart() {
        std::vector<Pair> pairs;
        for (int i = 0; i < m_config.bulkRecords; ++i) {
            uint32_t key = Pick(4) == 0 ? RandomHotKey() : RandomKey();
            Pair p{key, RandomValue(key)};
            // BuildFromSorted refuses a repeated pair, and a repeated key in a tree without
            // values, so both are filtered out before the load.
            if (std::find(pairs.begin(), pairs.end(), p) == pairs.end() &&
                (m_config.withValues || std::none_of(pairs.begin(), pairs.end(), [&](const Pair& q) { return q.first == key; })))
                pairs.push_back(p);
        }
        std::sort(pairs.begin(), pairs.end(), [this](const Pair& a, const Pair& b) { return PairLess(a, b); });
        // Values of one key in descending order: the load sorts them itself.
        std::vector<unsigned char> records;
        size_t recordSize = m_config.withValues ? 8 : 4;
        for (size_t i = 0; i < pairs.size();) {
            size_t j = i;
            while (j < pairs.size() && pairs[j].first == pairs[i].first) ++j;
            // Walks the group of one key backwards. The test comes before the decrement, so the
            // unsigned index cannot wrap: for i = 2 and j = 5 it visits 4, 3 and 2.
            for (size_t r = j; r-- > i;) {
                size_t at = records.size();
                records.resize(at + recordSize);
                // The address is taken after the resize, which may have moved the buffer. A record
                // is the 4 key bytes followed directly by the value, if there is one.
                EncodeKey(pairs[r].first, &records[at]);
                if (m_config.withValues) PutBigEndian(pairs[r].second, &records[at + 4]);
            }
            i = j;
        }
        ASSERT_EQ(m_tree.BuildFromSorted(records.data(), int32_t(pairs.size())), 1);
        m_ref = pairs;
        // A bulk load leaves the cursor at the end, as the first insertion into an empty tree
        // does.
        SetExpectedOrdinal(int64_t(m_ref.size()));
        Verify(-1);
        CompareContents();
    }

    Config m_config;
    std::mt19937 m_random;
    CBPlusTree m_tree;
    // Sorted by PairLess and free of repeats; the binary searches and the counting of distinct
    // keys depend on both.
    std::vector<Pair> m_ref;
    // The cursor is in one of three states: none, at the end, or on m_cursorPair, which means
    // something only while both flags are false. An empty reference goes with none.
    bool m_cursorNone = true;
    bool m_cursorEnd = false;
    Pair m_cursorPair{};
    // Greatest height seen after any step, so a tree that shrinks later still counts. A root
    // directly above its leaves has height 1.
    int32_t m_tallest = 0;
    bool m_sawNestedSet = false;
};

class RandomisedTree : public ::testing::TestWithParam<Config> {};

TEST_P(RandomisedTree, MatchesTheReference) {
    const Config& config = GetParam();
    if (config.failureRate > 0) {
        // Built before the harness so that the harness and its tree are destroyed while the guard
        // still stands. Its constructor also clears gFailures, which the check below relies on.
        FailingPages failing(config.failureRate, config.seed);
        Harness harness(config);
        harness.Run();
        // Without a single refused page the run would have said nothing about storage failures.
        EXPECT_GT(gFailures, 0);
    } else {
        Harness harness(config);
        harness.Run();
    }
}

// The fields are positional: name, order, values, descending, key domain, value domain,
// operations, seed, failure rate, bulk records. The name becomes part of the test's name, so it
// must be unique and use only letters, digits and underscores. The order-32 entry passes 0 to get
// there through the default. 15000 operations make five phases, three growing and two shrinking.
INSTANTIATE_TEST_SUITE_P(
    Orders, RandomisedTree,
    ::testing::Values(Config{"order2_values", 2, true, false, 300, 300, 15000, 11},
                      Config{"order3_values_descending", 3, true, true, 300, 300, 15000, 12},
                      Config{"order4_values", 4, true, false, 500, 300, 15000, 13},
                      Config{"order5_keys_only", 5, false, false, 800, 1, 12000, 14},
                      Config{"order7_values_bulk", 7, true, false, 400, 200, 12000, 15, 0, 600},
                      Config{"order2_keys_only_bulk", 2, false, true, 600, 1, 10000, 16, 0, 300},
                      Config{"order32_values_bulk", 0, true, false, 3000, 200, 12000, 17, 0, 2500},
                      Config{"order3_values_failing_pages", 3, true, false, 300, 200, 12000, 18, 0.05},
                      Config{"order4_keys_only_failing_pages", 4, false, false, 500, 1, 8000, 19, 0.4}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Shapes

std::vector<int32_t> LeafCounts(const CBPlusTree& tree) {
    // The first call, without a buffer, only answers how many leaves there are; the second fills
    // in the counts from left to right.
    std::vector<int32_t> counts(size_t(tree.GetLeafKeyCounts(nullptr, 0)));
    tree.GetLeafKeyCounts(counts.data(), int32_t(counts.size()));
    return counts;
}

// The assertion ends only this helper, so a test goes on after a refused insertion. The value is
// ignored by a tree without values.
void InsertKey(CBPlusTree& tree, uint32_t key, uint32_t value = 0) {
    unsigned char k[4], v[4];
    PutBigEndian(key, k);
    PutBigEndian(value, v);
    ASSERT_EQ(tree.Insert(k, tree.GetValueSize() ? v : nullptr), 1) << key;
}

int RemoveKey(CBPlusTree& tree, uint32_t key) {
    unsigned char k[4];
    PutBigEndian(key, k);
    return tree.Remove(k, nullptr);
}

TEST(BPlusTreeShape, DefaultOrderSplitsAFullLeafAfterItsSixteenthKey) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(tree.GetOrder(), 32);
    EXPECT_EQ(tree.GetHalfOrder(), 16);
    for (uint32_t k = 0; k < 32; ++k) InsertKey(tree, k);
    EXPECT_EQ(LeafCounts(tree), std::vector<int32_t>{32});
    InsertKey(tree, 32);
    // The 33rd key does not fit: keys 0 to 15 stay, and 16 to 32 form the new right leaf.
    EXPECT_EQ(LeafCounts(tree), (std::vector<int32_t>{16, 17}));
    EXPECT_EQ(tree.GetRootKeyCount(), 1);
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

TEST(BPlusTreeShape, AFullLeafHandsAKeyToANextSiblingWithRoom) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 0, nullptr, nullptr, 4), 1);
    for (uint32_t k : {0, 10, 20, 30, 40}) InsertKey(tree, k);
    // 0 10 20 30 fill the first leaf and 40 splits it into 0 10 | 20 30 40.
    ASSERT_EQ(LeafCounts(tree), (std::vector<int32_t>{2, 3}));
    InsertKey(tree, 5);
    InsertKey(tree, 7);
    // Now 0 5 7 10 | 20 30 40, so only the right leaf has room.
    ASSERT_EQ(LeafCounts(tree), (std::vector<int32_t>{4, 3}));
    // The left leaf is full: its last key moves over instead of a split.
    InsertKey(tree, 8);
    // 10 has moved over, leaving 0 5 7 8 | 10 20 30 40.
    EXPECT_EQ(LeafCounts(tree), (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
    // Both full now: the next insertion splits.
    InsertKey(tree, 9);
    EXPECT_EQ(LeafCounts(tree).size(), 3u);
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

TEST(BPlusTreeShape, AFullLeafHandsAKeyToAPreviousSiblingWithRoom) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 0, nullptr, nullptr, 4), 1);
    for (uint32_t k : {0, 10, 20, 30, 40}) InsertKey(tree, k);
    InsertKey(tree, 50);  // right leaf: 20 30 40 50, full; left: 0 10
    ASSERT_EQ(LeafCounts(tree), (std::vector<int32_t>{2, 4}));
    InsertKey(tree, 35);  // its first key (20) moves left
    // Now 0 10 20 | 30 35 40 50.
    EXPECT_EQ(LeafCounts(tree), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
    unsigned char k[4];
    PutBigEndian(20, k);
    // Looks up the key that changed leaves: a root key that was not updated with the rotation
    // would send this search to the wrong leaf.
    tree.Seek(k, BPLUS_SEEK_EXACT);
    EXPECT_EQ(GetBigEndian(tree.GetCurrentKey()), 20u);
    EXPECT_EQ(tree.GetCurrentOrdinal(), 2);
}

TEST(BPlusTreeShape, TwoLeavesMergeWhenOneFallsBelowHalfAndBothFit) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 0, nullptr, nullptr, 0), 1);
    for (uint32_t k = 0; k < 33; ++k) InsertKey(tree, k);
    ASSERT_EQ(LeafCounts(tree), (std::vector<int32_t>{16, 17}));
    // 15 + 17 keys fit in one leaf.
    EXPECT_EQ(RemoveKey(tree, 3), 1);
    EXPECT_EQ(LeafCounts(tree), std::vector<int32_t>{32});
    // With a single leaf left the root has nothing to separate.
    EXPECT_EQ(tree.GetRootKeyCount(), 0);
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

TEST(BPlusTreeShape, ALeafBelowHalfBorrowsWhenAMergeWouldNotFit) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 0, nullptr, nullptr, 4), 1);
    for (uint32_t k : {0, 10, 20, 30, 40}) InsertKey(tree, k);  // 0 10 | 20 30 40
    InsertKey(tree, 50);                                        // 0 10 | 20 30 40 50
    EXPECT_EQ(RemoveKey(tree, 0), 1);                           // 10 is alone: borrows 20
    // A merge would need 1 + 4 = 5 places where a leaf has 4. Borrowing gives 10 20 | 30 40 50.
    EXPECT_EQ(LeafCounts(tree), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

TEST(BPlusTreeShape, BulkLoadSpreadsKeysEvenly) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 0, nullptr, nullptr, 0), 1);
    std::vector<unsigned char> records(400);
    for (uint32_t k = 0; k < 100; ++k) PutBigEndian(k * 3, &records[k * 4]);
    ASSERT_EQ(tree.BuildFromSorted(records.data(), 100), 1);
    // Three leaves hold at most 96 keys, so four are needed; they share the keys as 25 each
    // instead of 32, 32, 32 and 4.
    EXPECT_EQ(LeafCounts(tree), (std::vector<int32_t>{25, 25, 25, 25}));
    EXPECT_EQ(tree.GetRootKeyCount(), 3);
    EXPECT_EQ(tree.GetHeight(), 1);
    EXPECT_EQ(tree.GetCount(), 100);
    EXPECT_TRUE(tree.IsCursorAtEnd());
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

TEST(BPlusTreeShape, EmptyingTheTreeStartsOver) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 4, nullptr, nullptr, 0), 1);
    InsertKey(tree, 7, 1);
    EXPECT_TRUE(tree.IsCursorAtEnd());
    // Puts the cursor on the only entry, so that the removal has to take the entry away from under
    // it.
    tree.GoFirst();
    EXPECT_EQ(RemoveKey(tree, 7), 1);
    EXPECT_EQ(tree.GetCount(), 0);
    EXPECT_EQ(tree.GetHeight(), 0);
    EXPECT_EQ(tree.GetCurrentOrdinal(), -1);
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
    InsertKey(tree, 9, 2);
    EXPECT_EQ(tree.GetCount(), 1);
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

// ---------------------------------------------------------------------------
// Duplicate sets

class DuplicateSets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tree.Setup(4, 4, nullptr, nullptr, 0), 1); }
    int Add(uint32_t key, uint32_t value) {
        unsigned char k[4], v[4];
        PutBigEndian(key, k);
        PutBigEndian(value, v);
        return tree.Insert(k, v);
    }
    int Drop(uint32_t key, uint32_t value) {
        unsigned char k[4], v[4];
        PutBigEndian(key, k);
        PutBigEndian(value, v);
        return tree.Remove(k, v);
    }
    // Moves the cursor to the key. The key must be present: an exact seek that fails leaves the
    // cursor where it was, and the answer would then belong to another key. A key with a single
    // value has class -1.
    int32_t ClassOf(uint32_t key) {
        unsigned char k[4];
        PutBigEndian(key, k);
        tree.Seek(k, BPLUS_SEEK_EXACT);
        return tree.GetCurrentSetClass();
    }
    std::vector<uint32_t> ValuesOf(uint32_t key) {
        unsigned char k[4];
        PutBigEndian(key, k);
        std::vector<uint32_t> values;
        if (!tree.Seek(k, BPLUS_SEEK_EXACT)) return values;
        // Read before the loop, since the last move leaves the set for the next key or the end,
        // where the count is a different one.
        int32_t n = tree.GetCurrentDuplicateCount();
        for (int32_t i = 0; i < n; ++i) {
            values.push_back(GetBigEndian(tree.GetCurrentValue()));
            tree.Move(1, nullptr, BPLUS_MOVE_ALLOW_END);
        }
        return values;
    }
    CBPlusTree tree;
};

TEST_F(DuplicateSets, ThreeValuesOfOneKeyCountAsThreeEntriesAndOneKey) {
    for (uint32_t v : {1, 2, 3}) ASSERT_EQ(Add(5, v), 1);
    EXPECT_EQ(tree.GetCount(), 3);
    EXPECT_EQ(tree.GetKeyCount(), 1);
    EXPECT_EQ(Add(5, 2), 0);
    EXPECT_EQ(tree.GetCount(), 3);
    EXPECT_EQ(Drop(5, 9), 0);
    EXPECT_EQ(Drop(5, 2), 1);
    EXPECT_EQ(ValuesOf(5), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

TEST_F(DuplicateSets, ASingleValueMustMatchToBeRemoved) {
    ASSERT_EQ(Add(5, 1), 1);
    EXPECT_EQ(Drop(5, 2), 0);
    EXPECT_EQ(tree.GetCount(), 1);
    EXPECT_EQ(Drop(5, 1), 1);
    EXPECT_EQ(tree.GetCount(), 0);
}

TEST_F(DuplicateSets, SetsClimbTheClassesToANestedTreeAndComeBack) {
    std::mt19937 random(3);
    std::vector<uint32_t> values(100);
    for (uint32_t i = 0; i < 100; ++i) values[i] = i * 7;
    std::shuffle(values.begin(), values.end(), random);
    // Neighbours on both sides of key 5, so that its set changes class between other entries. They
    // also make up two of the three entries left at the end.
    ASSERT_EQ(Add(4, 1000), 1);
    ASSERT_EQ(Add(6, 1000), 1);
    // Class capacities 2, 4, 8, 16, 32, 64.
    const std::pair<int, int32_t> kExpected[] = {{2, 0}, {3, 1}, {5, 2}, {9, 3}, {17, 4}, {33, 5}, {64, 5}, {65, 6}};
    size_t next = 0;
    for (int n = 1; n <= 100; ++n) {
        ASSERT_EQ(Add(5, values[size_t(n - 1)]), 1);
        // Each entry names a value count and the class expected there. The 3rd value exceeds the 2
        // places of class 0 and gives class 1; 64 values still fit class 5, and the 65th makes the
        // set a nested tree, class 6.
        if (next < std::size(kExpected) && kExpected[next].first == n) {
            EXPECT_EQ(ClassOf(5), kExpected[next].second) << n << " values";
            ++next;
        }
    }
    std::vector<uint32_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ValuesOf(5), sorted);
    ASSERT_EQ(tree.CheckInvariants(), nullptr);

    // Down again: 56 values stay nested, 55 make a class-5 block; then the
    // demotion counts 18, 9, 6 and 2 move the set down a class each.
    const std::pair<int, int32_t> kDown[] = {{56, 6}, {55, 5}, {18, 5}, {17, 4}, {9, 4}, {8, 3}, {6, 3}, {5, 2}, {2, 2}};
    size_t down = 0;
    // n is the number of values left after the removal: the first round drops values[99] and
    // leaves 99, the last drops values[2] and leaves 2.
    for (int n = 99; n >= 2; --n) {
        ASSERT_EQ(Drop(5, values[size_t(n)]), 1);
        ASSERT_EQ(tree.CheckInvariants(), nullptr) << n;
        // Sets shrink later than they grow: 9 values are class 3 on the way up but still class 4
        // on the way down. A set near a limit therefore does not change its class with each
        // insertion and removal.
        if (down < std::size(kDown) && kDown[down].first == n) {
            EXPECT_EQ(ClassOf(5), kDown[down].second) << n << " values";
            ++down;
        }
    }
    ASSERT_EQ(Drop(5, values[1]), 1);
    EXPECT_EQ(ClassOf(5), -1);
    EXPECT_EQ(ValuesOf(5), std::vector<uint32_t>{values[0]});
    EXPECT_EQ(tree.GetCount(), 3);
}

TEST_F(DuplicateSets, TheCursorFollowsItsValueThroughClassChanges) {
    // The values 100, 102 and so on up to 226: 64 of them, exactly what the largest block holds.
    for (uint32_t v = 0; v < 64; ++v) ASSERT_EQ(Add(5, v * 2 + 100), 1);
    unsigned char k[4], v[4];
    PutBigEndian(5, k);
    PutBigEndian(140, v);  // the 21st value
    ASSERT_EQ(tree.SeekEntry(k, v), 1);
    ASSERT_EQ(tree.GetCurrentOrdinal(), 20);
    ASSERT_EQ(Add(5, 1), 1);  // before it, and the set becomes nested
    EXPECT_EQ(tree.GetCurrentSetClass(), 6);
    EXPECT_EQ(GetBigEndian(tree.GetCurrentValue()), 140u);
    EXPECT_EQ(tree.GetCurrentOrdinal(), 21);
    // Removes 180 to 218, which leaves 65 - 20 = 45 values, below the 56 at which a nested set can
    // still stay nested.
    for (uint32_t n = 0; n < 20; ++n) ASSERT_EQ(Drop(5, n * 2 + 180), 1);  // after it; back to a block
    EXPECT_EQ(tree.GetCurrentSetClass(), 5);
    EXPECT_EQ(GetBigEndian(tree.GetCurrentValue()), 140u);
    EXPECT_EQ(tree.GetCurrentOrdinal(), 21);
    ASSERT_EQ(Drop(5, 140), 1);  // its own value: the next one takes its place
    EXPECT_EQ(GetBigEndian(tree.GetCurrentValue()), 142u);
    EXPECT_EQ(tree.CheckInvariants(), nullptr);
}

// ---------------------------------------------------------------------------
// Cursor

// Keys 10, 20, 30, 40, 50, one value each (the value is the key + 1).
class FiveEntries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.Setup(4, 4, nullptr, nullptr, 0), 1);
        for (uint32_t k = 10; k <= 50; k += 10) InsertKey(tree, k, k + 1);
    }
    CBPlusTree tree;
};

TEST_F(FiveEntries, MovesAtTheEdges) {
    // One move from a given ordinal, with the answer, the reported steps and the resting place it
    // must give.
    struct Case {
        int32_t start;   // ordinal (5 = end)
        int32_t n;
        int32_t flags;
        int answer;
        int32_t steps;
        int32_t end;     // ordinal afterwards
    };
    const Case kCases[] = {
        {4, 1, 0, 0, 0, 4},
        {4, 1, BPLUS_MOVE_ALLOW_END, 1, 1, 5},
        {0, 10, 0, 0, 4, 0},
        {0, 10, BPLUS_MOVE_PARTIAL, 1, 4, 4},
        {0, 10, BPLUS_MOVE_PARTIAL | BPLUS_MOVE_ALLOW_END, 1, 5, 5},
        {0, -1, 0, 0, 0, 0},
        {5, 1, BPLUS_MOVE_ALLOW_END, 0, 0, 5},
        {5, -1, 0, 1, -1, 4},
        {5, -5, 0, 1, -5, 0},
        {5, 0, 0, 0, 0, 5},
        {5, 0, BPLUS_MOVE_ALLOW_END, 1, 0, 5},
        {3, INT_MIN, 0, 0, -3, 3},
        {3, INT_MIN, BPLUS_MOVE_PARTIAL | BPLUS_MOVE_KEYS, 1, -3, 0},
        {1, 3, BPLUS_MOVE_KEYS, 1, 3, 4},
    };
    for (const Case& c : kCases) {
        // Ordinal 5 is one past the last entry, so GoTo puts the cursor at the end.
        tree.GoTo(c.start);
        // A value none of the cases expects, so a count that Move failed to write would be
        // noticed.
        int32_t steps = 99;
        EXPECT_EQ(tree.Move(c.n, &steps, c.flags), c.answer) << c.start << " " << c.n << " " << c.flags;
        EXPECT_EQ(steps, c.steps) << c.start << " " << c.n << " " << c.flags;
        EXPECT_EQ(tree.GetCurrentOrdinal(), c.end) << c.start << " " << c.n << " " << c.flags;
    }
}

TEST_F(FiveEntries, SeeksOfAnAbsentKey) {
    unsigned char k[4];
    PutBigEndian(25, k);
    tree.GoTo(4);
    EXPECT_EQ(tree.Seek(k, BPLUS_SEEK_EXACT), nullptr);
    // The exact seek found nothing and left the cursor on the last entry.
    EXPECT_EQ(tree.GetCurrentOrdinal(), 4);
    const void* above = tree.Seek(k, 0);
    ASSERT_NE(above, nullptr);
    // 25 lies between 20 and 30: the upward seek takes 30, whose value is 31, and the downward one
    // below takes 20, whose value is 21.
    EXPECT_EQ(GetBigEndian(above), 31u);
    const void* below = tree.Seek(k, BPLUS_SEEK_BELOW);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(GetBigEndian(below), 21u);
    // Beyond every key: nothing to take, the cursor stays.
    PutBigEndian(99, k);
    EXPECT_EQ(tree.Seek(k, 0), nullptr);
    // Still on 20, where the last successful seek left it.
    EXPECT_EQ(tree.GetCurrentOrdinal(), 1);
    PutBigEndian(1, k);
    EXPECT_EQ(tree.Seek(k, BPLUS_SEEK_BELOW), nullptr);
    EXPECT_EQ(tree.GetCurrentOrdinal(), 1);
    tree.GoEnd();
    EXPECT_EQ(tree.GetCurrentDuplicateCount(), 0);
    EXPECT_EQ(tree.GetCurrentValue(), nullptr);
}

TEST(BPlusTreeCursor, MovesByKeysAndByValuesOverSets) {
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 4, nullptr, nullptr, 0), 1);
    for (uint32_t v : {1, 2, 3}) InsertKey(tree, 'a', v);
    for (uint32_t v : {1, 2, 3, 4}) InsertKey(tree, 'b', v);
    tree.GoFirst();
    EXPECT_EQ(tree.Move(1, nullptr, BPLUS_MOVE_KEYS), 1);
    EXPECT_EQ(GetBigEndian(tree.GetCurrentKey()), uint32_t('b'));
    EXPECT_EQ(GetBigEndian(tree.GetCurrentValue()), 1u);
    tree.GoFirst();
    EXPECT_EQ(tree.Move(1, nullptr, 0), 1);
    EXPECT_EQ(GetBigEndian(tree.GetCurrentKey()), uint32_t('a'));
    EXPECT_EQ(GetBigEndian(tree.GetCurrentValue()), 2u);
    // The entries are a1 a2 a3 b1 b2 b3 b4, so ordinal 5 is the third value of b.
    tree.GoTo(5);
    EXPECT_EQ(GetBigEndian(tree.GetCurrentKey()), uint32_t('b'));
    EXPECT_EQ(GetBigEndian(tree.GetCurrentValue()), 3u);
    // A found key is taken at its last value when seeking from below.
    unsigned char k[4];
    PutBigEndian('a', k);
    EXPECT_EQ(GetBigEndian(tree.Seek(k, BPLUS_SEEK_BELOW)), 3u);
    EXPECT_EQ(GetBigEndian(tree.Seek(k, 0)), 1u);
    // The ordinal as the owner reads it: the steps of the largest move back.
    tree.GoTo(6);
    int32_t steps = 0;
    // The move is refused, so the cursor stays on ordinal 6, yet the steps tell how many entries
    // lie before it.
    EXPECT_EQ(tree.Move(INT_MIN, &steps, 0), 0);
    EXPECT_EQ(steps, -6);
}

// ---------------------------------------------------------------------------
// Bad input and storage failures

TEST(BPlusTreeInput, SetupRefusesBadParameters) {
    struct Case {
        int32_t keySize, valueSize, order;
    };
    for (Case c : {Case{0, 4, 0}, Case{4, -1, 0}, Case{4, 4, 1}, Case{4, 4, -3}, Case{4, 4, 1 << 20},
                   Case{1 << 26, 0, 32}}) {
        CBPlusTree tree;
        EXPECT_EQ(tree.Setup(c.keySize, c.valueSize, nullptr, nullptr, c.order), 0)
            << c.keySize << " " << c.valueSize << " " << c.order;
        // A tree whose setup was refused must refuse insertions too, not work with half-set sizes.
        unsigned char k[4] = {}, v[4] = {};
        EXPECT_EQ(tree.Insert(k, v), 0);
        EXPECT_EQ(tree.GetCount(), 0);
    }
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(4, 0, nullptr, nullptr, 2), 1);
    // A tree can be set up once; even the same parameters are refused the second time.
    EXPECT_EQ(tree.Setup(4, 0, nullptr, nullptr, 2), 0);
}

TEST(BPlusTreeInput, InsertionsThatAreRefused) {
    CBPlusTree keys;
    ASSERT_EQ(keys.Setup(4, 0, nullptr, nullptr, 0), 1);
    InsertKey(keys, 1);
    unsigned char k[4];
    PutBigEndian(1, k);
    EXPECT_EQ(keys.Insert(k, nullptr), 0);
    EXPECT_EQ(keys.GetCount(), 1);
    CBPlusTree pairs;
    ASSERT_EQ(pairs.Setup(4, 4, nullptr, nullptr, 0), 1);
    EXPECT_EQ(pairs.Insert(k, nullptr), 0);  // a tree with values needs one
    EXPECT_EQ(pairs.Insert(nullptr, k), 0);
    EXPECT_EQ(pairs.GetCount(), 0);
}

TEST(BPlusTreeInput, BulkLoadRefusesUnorderedOrRepeatedRecords) {
    auto records = [](std::initializer_list<std::pair<uint32_t, uint32_t>> pairs) {
        std::vector<unsigned char> out;
        for (auto [key, value] : pairs) {
            // The buffer grows first, then key and value are written into its last 8 bytes; an
            // address taken before the resize could be stale.
            out.resize(out.size() + 8);
            PutBigEndian(key, &out[out.size() - 8]);
            PutBigEndian(value, &out[out.size() - 4]);
        }
        return out;
    };
    struct Case {
        std::vector<unsigned char> data;
        int32_t n;
        int answer;
    };
    const Case kCases[] = {
        {records({{1, 1}, {3, 1}, {2, 1}}), 3, 0},  // not ascending
        {records({{1, 1}, {2, 5}, {2, 5}}), 3, 0},  // a repeated pair
        {records({{1, 1}, {2, 5}, {2, 4}}), 3, 1},  // values of a key in any order
        {records({{1, 1}}), -1, 0},
    };
    for (const Case& c : kCases) {
        CBPlusTree tree;
        ASSERT_EQ(tree.Setup(4, 4, nullptr, nullptr, 2), 1);
        EXPECT_EQ(tree.BuildFromSorted(c.data.data(), c.n), c.answer);
        // A refused load leaves no entries behind, not even those that came before the bad record.
        EXPECT_EQ(tree.GetCount(), c.answer ? c.n : 0);
        EXPECT_EQ(tree.CheckInvariants(), nullptr);
    }
    // Keys repeated in a tree without values; a second load into a full tree.
    CBPlusTree keys;
    ASSERT_EQ(keys.Setup(4, 0, nullptr, nullptr, 0), 1);
    unsigned char twice[8] = {0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(keys.BuildFromSorted(twice, 2), 0);
    // The same tree accepts a load after a refused one; only the first of the two records is read
    // here.
    EXPECT_EQ(keys.BuildFromSorted(twice, 1), 1);
    // Refused because the tree already holds an entry: a bulk load needs an empty tree.
    EXPECT_EQ(keys.BuildFromSorted(twice, 1), 0);
    EXPECT_EQ(keys.GetCount(), 1);
}

TEST(BPlusTreeStorage, FailedInsertionsChangeNothing) {
    // Keys large enough that a page holds two leaves: splits need pages often.
    const int32_t kKeySize = 700;
    // A rate of 0 leaves the failures to gFailAfter, which the loop sets for each insertion.
    FailingPages failing(0);
    CBPlusTree tree;
    ASSERT_EQ(tree.Setup(kKeySize, 4, nullptr, nullptr, 3), 1);
    std::vector<unsigned char> key(kKeySize, 0);
    unsigned char value[4] = {0, 0, 0, 1};
    int inserted = 0;
    for (uint32_t n = 0; n < 400; ++n) {
        // Multiplying by an odd number modulo 2^32 maps different n to different keys, so no
        // insertion is refused as a repeat, while the keys arrive scattered over the range.
        PutBigEndian(n * 2654435761u, key.data());
        // An insertion that needs fewer pages than this allows succeeds at once, so both outcomes
        // occur in the loop.
        gFailAfter = int(n % 3);  // the first, second or third page request fails
        int answer = tree.Insert(key.data(), value);
        // Switched off before the checks, so that the retry below gets its pages.
        gFailAfter = -1;
        ASSERT_EQ(tree.CheckInvariants(), nullptr) << n;
        if (answer) {
            ++inserted;
        } else {
            // If the failed attempt had left the key behind, this retry would be refused as a
            // repeated pair.
            ASSERT_EQ(tree.Insert(key.data(), value), 1) << "a retry after a failure " << n;
            ++inserted;
        }
        ASSERT_EQ(tree.GetCount(), inserted);
    }
    EXPECT_GT(gFailures, 0);
}

TEST(BPlusTreeStorage, AFailedBulkLoadLeavesTheTreeEmpty) {
    // Keys with 80 values need nested sets, which have pools of their own.
    std::vector<unsigned char> records;
    // The keys 0, 50, 100 and 150 get 80 values and the other 196 keys one each, 516 records in
    // all.
    for (uint32_t k = 0; k < 200; ++k)
        for (uint32_t v = 0; v < (k % 50 == 0 ? 80u : 1u); ++v) {
            records.resize(records.size() + 8);
            PutBigEndian(k, &records[records.size() - 8]);
            PutBigEndian(v, &records[records.size() - 4]);
        }
    int pagesNeeded;
    {
        FailingPages counting(0);
        CBPlusTree tree;
        ASSERT_EQ(tree.Setup(4, 4, nullptr, nullptr, 2), 1);
        ASSERT_EQ(tree.BuildFromSorted(records.data(), int32_t(records.size() / 8)), 1);
        // The first pass runs without failures only to count the pages; its result sets how many
        // failure points the loop below covers.
        pagesNeeded = gPageAllocations;
    }
    ASSERT_GT(pagesNeeded, 4);
    // Lets each page request of the load be the first to fail in turn, so that every stage of the
    // build has to clean up after itself.
    for (int failAfter = 0; failAfter < pagesNeeded; ++failAfter) {
        FailingPages failing(0);
        CBPlusTree tree;
        ASSERT_EQ(tree.Setup(4, 4, nullptr, nullptr, 2), 1);
        // Set after Setup, so that only the load meets the failure.
        gFailAfter = failAfter;
        int answer = tree.BuildFromSorted(records.data(), int32_t(records.size() / 8));
        gFailAfter = -1;
        EXPECT_EQ(answer, 0) << failAfter;
        EXPECT_EQ(tree.GetCount(), 0);
        EXPECT_EQ(tree.CheckInvariants(), nullptr);
        // The same tree must load the full data once pages are available again, which shows that
        // the failed attempt left nothing in the way.
        EXPECT_EQ(tree.BuildFromSorted(records.data(), int32_t(records.size() / 8)), 1);
        EXPECT_EQ(tree.CheckInvariants(), nullptr);
    }
}

}  // namespace
