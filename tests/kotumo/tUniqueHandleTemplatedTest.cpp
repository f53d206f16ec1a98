#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "kotumo/quarks/tUniqueHandleTemplated.h"

using nKoTumo_15_0::tUniqueHandleTemplated;

namespace {

// Every handle closed, in order, so a double close or a close of "none" shows.
std::vector<intptr_t> closedHandles;

void closeNumber(int handle)
{
    closedHandles.push_back(handle);
}
bool closePointer(void* handle)
{
    closedHandles.push_back(reinterpret_cast<intptr_t>(handle));
    return false;  // a failed close changes nothing for the owner
}

using tNumber = tUniqueHandleTemplated<int, -1, closeNumber>;
// Like INVALID_HANDLE_VALUE: a pointer handle whose "none" is -1, so null is a handle.
using tMinusOne = tUniqueHandleTemplated<void*, -1, closePointer>;
using tNullable = tUniqueHandleTemplated<void*, nullptr, closePointer>;

static_assert(!std::is_copy_constructible_v<tNumber> && !std::is_copy_assignable_v<tNumber>);
static_assert(std::is_nothrow_move_constructible_v<tNumber> &&
              std::is_nothrow_move_assignable_v<tNumber>);
static_assert(!std::is_convertible_v<int, tNumber>, "construction from a raw handle is explicit");

void* pointer(intptr_t value)
{
    return reinterpret_cast<void*>(value);
}

class UniqueHandle : public ::testing::Test {
protected:
    void SetUp() override { closedHandles.clear(); }
    using tLog = std::vector<intptr_t>;
};

TEST_F(UniqueHandle, ClosesAValidHandleOnceAndNeverTheInvalidValue)
{
    {
        const tNumber none;
        const tNumber invalid(-1);
        const tNumber zero(0);  // 0 is a handle when -1 is "none"
        EXPECT_FALSE(none.valid());
        EXPECT_FALSE(invalid);
        EXPECT_TRUE(zero.valid());
        EXPECT_EQ(none.get(), -1);
    }
    EXPECT_EQ(closedHandles, tLog{0});
}

TEST_F(UniqueHandle, InvalidValueOfAPointerHandleIsTheOneGiven)
{
    {
        const tMinusOne minusOne(pointer(-1));
        const tMinusOne null(nullptr);
        const tNullable nullNone(nullptr);
        const tNullable seven(pointer(7));
        EXPECT_FALSE(minusOne);
        EXPECT_TRUE(null);
        EXPECT_FALSE(nullNone);
        EXPECT_EQ(tMinusOne().get(), pointer(-1));
        EXPECT_EQ(tNullable().get(), nullptr);
    }
    EXPECT_EQ(closedHandles, (tLog{7, 0}));
}

TEST_F(UniqueHandle, MovingHandsTheHandleOverAndOnlyTheLastOwnerCloses)
{
    {
        tNumber first(3);
        tNumber second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), 3);

        tNumber third(5);
        third = std::move(second);  // closes 5, takes 3
        EXPECT_EQ(closedHandles, tLog{5});
        EXPECT_FALSE(second.valid());
        EXPECT_EQ(third.get(), 3);

        tNumber& alias = third;
        third = std::move(alias);  // a move onto itself keeps the handle open
        EXPECT_EQ(third.get(), 3);
        EXPECT_EQ(closedHandles, tLog{5});
    }
    EXPECT_EQ(closedHandles, (tLog{5, 3}));
}

TEST_F(UniqueHandle, ResetClosesTheOldHandleAndReleaseClosesNothing)
{
    {
        tNumber owner(1);
        owner.reset(2);
        EXPECT_EQ(closedHandles, tLog{1});
        owner.reset(2);  // the handle held: closing it would leave a dead handle behind
        EXPECT_EQ(closedHandles, tLog{1});
        owner.reset();
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(closedHandles, (tLog{1, 2}));

        owner.reset(4);
        EXPECT_EQ(owner.release(), 4);
        EXPECT_FALSE(owner.valid());
        EXPECT_EQ(owner.release(), -1);
    }
    EXPECT_EQ(closedHandles, (tLog{1, 2}));
}

}  // namespace
