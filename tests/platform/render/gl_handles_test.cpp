// The GL layer's handles: a handle kept past its object's deletion resolves to nothing, even
// once the slot holds another object, and handles made in turn sort in the order they were made.
#include <gtest/gtest.h>

#include "platform/render/gl.h"

namespace sky {
namespace {

using Pool = GlPool<struct TestTag>;

TEST(GlHandles, AStaleHandleResolvesToNothingEvenWhenItsSlotIsReused) {
    Pool pool;
    auto a = pool.add(11);
    auto b = pool.add(12);
    EXPECT_EQ(pool.name(a), 11u);
    EXPECT_EQ(pool.name(b), 12u);
    EXPECT_EQ(pool.remove(a), 11u);
    EXPECT_FALSE(pool.live(a));
    EXPECT_EQ(pool.remove(a), 0u) << "deleted once only";
    auto c = pool.add(13);  // takes a's slot
    EXPECT_EQ(c.index, a.index);
    EXPECT_EQ(pool.name(a), 0u) << "the old handle is not the new object";
    EXPECT_EQ(pool.name(c), 13u);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(pool.name(b), 12u);
}

TEST(GlHandles, NoHandleAndForeignIndicesResolveToNothing) {
    Pool pool;
    EXPECT_EQ(pool.name({}), 0u);
    EXPECT_FALSE(Pool::Handle{});
    EXPECT_EQ(pool.name({7, 1}), 0u);
    auto a = pool.add(5);
    EXPECT_EQ(pool.name({a.index, a.generation + 1}), 0u);
}

TEST(GlHandles, ClearingStalesEveryHandleAndListsNothing) {
    Pool pool;
    auto a = pool.add(1), b = pool.add(2);
    std::vector<uint32_t> names;
    pool.forEachName([&](uint32_t n) { names.push_back(n); });
    EXPECT_EQ(names, (std::vector<uint32_t>{1, 2}));
    pool.clear();
    EXPECT_FALSE(pool.live(a));
    EXPECT_FALSE(pool.live(b));
    names.clear();
    pool.forEachName([&](uint32_t n) { names.push_back(n); });
    EXPECT_TRUE(names.empty());
    auto c = pool.add(3);
    EXPECT_EQ(pool.name(c), 3u);
    EXPECT_FALSE(pool.live(a));
    EXPECT_FALSE(pool.live(b));
}

TEST(GlHandles, HandlesMadeInTurnSortInThatOrder) {
    Pool pool;
    auto a = pool.add(30), b = pool.add(20), c = pool.add(10);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(c < a);
}

}  // namespace
}  // namespace sky
