/*
 * Walks one stack of 4-byte units, 256 to a block, through growth, copying, popping and reuse. The
 * steps depend on their order: addresses recorded while filling are compared after growth and
 * after the pop, to show that existing units do not move.
 */
#include "rt/zarvel_stack_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using namespace zarvel;

TEST(StackAllocator, UnitsKeepTheirAddressesAcrossBlocksAndPopWholeBlocks)
{
    StackAllocator Stack;
    InitStackAllocator(Stack, sizeof(uint32_t), 256);
    std::vector<uint32_t*> Addresses;
    // 300 units fill the first block and put 44 in a second one.
    for (uint32_t Unit = 0; Unit < 300; ++Unit)
    {
        uint32_t Index = 0;
        ASSERT_TRUE(AllocateUnit(Stack, &Index));
        ASSERT_EQ(Index, Unit);
        uint32_t* Address = static_cast<uint32_t*>(GetUnit(Stack, Index));
        *Address = Unit * 7;
        Addresses.push_back(Address);
    }
    EXPECT_EQ(UnitCount(Stack), 300u);
    // 255 is the last unit of the first block, 256 the first of the second.
    EXPECT_EQ(GetUnit(Stack, 255), Addresses[255]);
    EXPECT_EQ(GetUnit(Stack, 256), Addresses[256]);
    EXPECT_NE(static_cast<uint8_t*>(GetUnit(Stack, 256)), static_cast<uint8_t*>(GetUnit(Stack, 255)) + 4);
    EXPECT_EQ(*static_cast<uint32_t*>(GetUnit(Stack, 10)), 70u);
    // Valid indices end at the count minus one; the count itself already gives null.
    EXPECT_EQ(GetUnit(Stack, 300), nullptr);

    std::vector<uint32_t> Copied(300);
    EXPECT_EQ(CopyUnitsOut(Stack, Copied.data()), 300u);
    for (uint32_t Unit = 0; Unit < 300; ++Unit)
    {
        ASSERT_EQ(Copied[Unit], Unit * 7);
    }

    // 300 - 257 leaves 43 units, so index 42 is the last valid one.
    PopUnits(Stack, 257); // the newest block (44 units) and 213 of the first
    EXPECT_EQ(UnitCount(Stack), 43u);
    EXPECT_EQ(GetUnit(Stack, 42), Addresses[42]);
    EXPECT_EQ(GetUnit(Stack, 43), nullptr);
    uint32_t Index = 0;
    ASSERT_TRUE(AllocateUnit(Stack, &Index));
    EXPECT_EQ(Index, 43u);
    EXPECT_EQ(GetUnit(Stack, 43), Addresses[43]); // the slot is reused in place
    FreeStack(Stack);
    EXPECT_EQ(UnitCount(Stack), 0u);
}

} // namespace
