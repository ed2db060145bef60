/*
 * Checks the allocator, the aggregate builder and the arena on top of it, and the plain fill and
 * copy routines. Allocator tests walk the circular list of live block headers and compare it with
 * a snapshot taken before the test, so a leak or a broken link shows up as a difference. Aggregate
 * calls share one table: members are added first, then a single finish call measures, places or
 * allocates them and empties the table again. Arena blocks come from the same allocator and
 * therefore appear in the live list too. Expected failures are read from the captured log
 * messages.
 */
#include "rt/zarvel_log.h"
#include "rt/zarvel_memory.h"
#include "rt/zarvel_source_location.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace zarvel;

// The text after the "file(line): " prefix that every message carries.
std::string AfterLocation(const std::string& Text)
{
    // Cuts at the first "): " and skips its three characters. Text without one gives an empty
    // string, which matches no expected message.
    const size_t End = Text.find("): ");
    return End == std::string::npos ? std::string() : Text.substr(End + 3);
}

// Keeps only the low 32 bits, in lower case without padding: 0x7f0012345678 gives "12345678". The
// messages are expected to print addresses in this form, even where pointers are wider.
std::string Hex32(const void* Pointer)
{
    char Text[16];
    std::snprintf(Text, sizeof(Text), "%x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Pointer)));
    return Text;
}

// The address is what matters: it marks the end of the circular list and is compared with the
// links.
const AllocationHeader* Sentinel()
{
    return &GetLiveBlockSentinel();
}

// Plain address arithmetic with no check, so it is meaningful only for pointers that the allocator
// returned. The header ends where the caller's memory begins.
const AllocationHeader* HeaderOf(const void* Memory)
{
    return reinterpret_cast<const AllocationHeader*>(static_cast<const uint8_t*>(Memory) - AllocationHeaderSize);
}

// The live blocks in list order; fails the test when a back link does not match.
std::vector<const AllocationHeader*> LiveBlocks()
{
    std::vector<const AllocationHeader*> Blocks;
    const AllocationHeader* Previous = Sentinel();
    // The list is circular, so the walk ends on coming back to the sentinel, not on null.
    for (const AllocationHeader* At = Sentinel()->Next; At != Sentinel(); At = At->Next)
    {
        EXPECT_EQ(At->Prev, Previous) << "back link of block " << Blocks.size();
        Blocks.push_back(At);
        Previous = At;
        // Keeps a damaged list that loops without passing the sentinel from hanging the test.
        if (Blocks.size() > 100000)
        {
            ADD_FAILURE() << "the live-block list does not return to its sentinel";
            break;
        }
    }
    // Closes the ring: the sentinel's back link names the last block, or the sentinel itself when
    // the list is empty, because Previous has then never moved.
    EXPECT_EQ(Sentinel()->Prev, Previous);
    return Blocks;
}

// Front is taken by value, so passing BlocksAtStart extends a copy and the snapshot stays as it
// was.
std::vector<const AllocationHeader*> Concat(std::vector<const AllocationHeader*> Front,
                                            const std::vector<const AllocationHeader*>& Back)
{
    Front.insert(Front.end(), Back.begin(), Back.end());
    return Front;
}

// Integer division drops the remainder after the addition. If DefaultAlignment were 8, 3 would
// give 10 / 8 * 8 = 8, 8 would stay 8 and 9 would give 16. Value must be small enough that the
// addition does not wrap.
uint32_t RoundUp(uint32_t Value)
{
    return (Value + DefaultAlignment - 1) / DefaultAlignment * DefaultAlignment;
}

// Collects log messages for the test, and checks at the end that every block the test
// allocated has been freed again.
class MemoryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Blocks that already exist before the test are part of the expected state, so the tests
        // compare against this and never assume an empty list.
        BlocksAtStart = LiveBlocks();
    }
    void TearDown() override
    {
        // Compares header addresses in list order, so both a leaked block and a wrongly removed
        // older one fail here.
        EXPECT_EQ(LiveBlocks(), BlocksAtStart) << "the test left blocks allocated";
    }

    zvntest::LogCapture Log;
    // Refers into Log, so Log has to stay declared above it: members are initialised in
    // declaration order.
    std::vector<zvntest::LoggedMessage>& Messages = Log.Messages;
    std::vector<const AllocationHeader*> BlocksAtStart;
};

TEST_F(MemoryTest, CallbacksStartAsTheDefaults)
{
    // Holds in any test order only because tests that replace AllocateCallback put it back.
    EXPECT_EQ(AllocateCallback, &DefaultAllocate);
    EXPECT_EQ(DeallocateCallback, &DefaultDeallocate);
}

TEST_F(MemoryTest, SentinelCarriesTheMarkerAndTheModuleLocation)
{
    EXPECT_EQ(Sentinel()->Marker, AllocationMarker);
    // The sentinel is a list anchor and owns no memory, hence the zero sizes and the null pointer.
    EXPECT_EQ(Sentinel()->RequestedSize, 0);
    EXPECT_EQ(Sentinel()->ActualPointer, nullptr);
    EXPECT_EQ(Sentinel()->ActualSize, 0u);
    EXPECT_STREQ(Sentinel()->SourceFile, "zarvel_memory.cpp");
    // An exact match, so the line recorded for the sentinel cannot change without changing this
    // number.
    EXPECT_EQ(Sentinel()->SourceLine, 67);
}

TEST_F(MemoryTest, ZeroBytesGiveAFreeablePointer)
{
    // ZARVEL_HERE supplies the file and line arguments, which other tests spell out to check them
    // in a header or message.
    void* Memory = DefaultAllocate(ZARVEL_HERE, DefaultAlignment, 0);
    ASSERT_NE(Memory, nullptr);
    EXPECT_EQ(HeaderOf(Memory)->RequestedSize, 0);
    // Even an empty block has a header in the list, so it has to be freed like the others.
    EXPECT_EQ(LiveBlocks().size(), BlocksAtStart.size() + 1);
    DefaultDeallocate(ZARVEL_HERE, Memory);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MemoryTest, HeaderDescribesTheBlockAndLinksItBeforeTheSentinel)
{
    // Held in one variable because the header is later compared by pointer, and two equal literals
    // need not share an address.
    const char* const CallerFile = "caller.cpp";
    void* First = DefaultAllocate(CallerFile, 123, 16, 100);
    void* Second = DefaultAllocate(CallerFile, 124, 16, 7);
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);

    const AllocationHeader* Header = HeaderOf(First);
    EXPECT_EQ(Header->Marker, AllocationMarker);
    EXPECT_EQ(Header->RequestedSize, 100);
    // Room for the header and the 100 bytes, plus up to 15 bytes lost in moving the start to a
    // multiple of 16.
    EXPECT_EQ(Header->ActualSize, 16 + 100 + AllocationHeaderSize - 1);
    EXPECT_EQ(Header->SourceFile, CallerFile); // the caller's pointer itself, not a copy
    EXPECT_EQ(Header->SourceLine, 123);
    // Header and block both lie inside what the platform handed out.
    const uint8_t* Actual = static_cast<const uint8_t*>(Header->ActualPointer);
    EXPECT_LE(Actual, reinterpret_cast<const uint8_t*>(Header));
    EXPECT_LE(static_cast<const uint8_t*>(First) + 100, Actual + Header->ActualSize);

    // New blocks go to the tail, just before the sentinel.
    EXPECT_EQ(LiveBlocks(), Concat(BlocksAtStart, {HeaderOf(First), HeaderOf(Second)}));
    EXPECT_EQ(HeaderOf(Second)->Next, Sentinel());
    EXPECT_EQ(Sentinel()->Prev, HeaderOf(Second));

    // First is freed while Second follows it, so its neighbours have to be joined to each other;
    // freeing Second then removes the tail.
    DefaultDeallocate(ZARVEL_HERE, First);
    EXPECT_EQ(LiveBlocks(), Concat(BlocksAtStart, {HeaderOf(Second)}));
    DefaultDeallocate(ZARVEL_HERE, Second);
    EXPECT_EQ(LiveBlocks(), BlocksAtStart);
    // The sentinel points at itself only when no older blocks exist, so this check is conditional.
    if (BlocksAtStart.empty())
    {
        EXPECT_EQ(Sentinel()->Next, Sentinel());
        EXPECT_EQ(Sentinel()->Prev, Sentinel());
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MemoryTest, AlignmentIsHonoured)
{
    for (const uint32_t Alignment : {1u, 4u, 8u, 16u, 64u, 4096u})
    {
        // Size 0 is included so that alignment is also checked for blocks without usable bytes.
        for (const uint32_t Size : {0u, 1u, 100u})
        {
            SCOPED_TRACE("alignment " + std::to_string(Alignment) + ", size " + std::to_string(Size));
            uint8_t* Memory = static_cast<uint8_t*>(DefaultAllocate(ZARVEL_HERE, Alignment, Size));
            ASSERT_NE(Memory, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(Memory) % Alignment, 0u);
            const AllocationHeader* Header = HeaderOf(Memory);
            // The size formula is checked only where the requested alignment also satisfies the
            // header's own. For alignment 4096 and size 100 it gives 4195 plus the header size.
            if (Alignment % alignof(AllocationHeader) == 0)
            {
                EXPECT_EQ(Header->ActualSize, Alignment + Size + AllocationHeaderSize - 1);
            }
            // The whole block is usable and writing it leaves the header alone.
            std::memset(Memory, 0xEE, Size);
            // Read after the memset: a header overlapping the block would have lost its marker to
            // the 0xEE bytes.
            EXPECT_EQ(Header->Marker, AllocationMarker);
            EXPECT_EQ(Header->RequestedSize, static_cast<int32_t>(Size));
            DefaultDeallocate(ZARVEL_HERE, Memory);
        }
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MemoryTest, DoubleFreeIsReportedOnceAndChangesNothing)
{
    // Three blocks, so that the one freed twice has a live neighbour on each side. A second
    // unlinking would disturb them.
    void* Before = DefaultAllocate(ZARVEL_HERE, DefaultAlignment, 24);
    void* Freed = DefaultAllocate(ZARVEL_HERE, DefaultAlignment, 24);
    void* After = DefaultAllocate(ZARVEL_HERE, DefaultAlignment, 24);
    ASSERT_TRUE(Before != nullptr && Freed != nullptr && After != nullptr);
    const std::vector<const AllocationHeader*> Expected = Concat(BlocksAtStart, {HeaderOf(Before), HeaderOf(After)});

    DefaultDeallocate("caller.cpp", 11, Freed);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(LiveBlocks(), Expected);

    // Only the address of Freed is used from here on; its memory no longer belongs to the test.
    DefaultDeallocate("caller.cpp", 12, Freed);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, ErrorLogMessage);
    EXPECT_EQ(Messages[0].Origin, MemoryLogOrigin);
    // A result of 0 from rfind with start position 0 means the text begins with this prefix. The
    // line number after it is left open.
    EXPECT_EQ(Messages[0].Text.rfind("zarvel_memory.cpp(", 0), 0u) << Messages[0].Text;
    EXPECT_EQ(AfterLocation(Messages[0].Text),
              "caller.cpp:12 Attempted to free 0x" + Hex32(Freed) + ", which was not allocated by this allocator.");
    EXPECT_EQ(LiveBlocks(), Expected);

    // The neighbours are untouched and still free normally.
    DefaultDeallocate(ZARVEL_HERE, Before);
    DefaultDeallocate(ZARVEL_HERE, After);
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(MemoryTest, ManyBlocksFreedInAnyOrderAreEachAcceptedOnce)
{
    // Enough blocks that any bookkeeping has to grow, freed in an order unrelated to the
    // order of allocation; every second free of the same pointer is refused.
    std::vector<void*> Blocks;
    for (uint32_t Index = 0; Index < 1000; ++Index)
    {
        // Sizes cycle through 0 to 39, so empty blocks are mixed in with the others.
        Blocks.push_back(DefaultAllocate(ZARVEL_HERE, DefaultAlignment, Index % 40));
        ASSERT_NE(Blocks.back(), nullptr);
    }
    EXPECT_EQ(LiveBlocks().size(), BlocksAtStart.size() + Blocks.size());
    for (size_t Step = 0; Step < Blocks.size(); ++Step)
    {
        // Visits each index once, in the order 0, 617, 234, 851 and so on. A factor sharing a
        // divisor with the block count would revisit some blocks and miss others.
        void* Memory = Blocks[(Step * 617) % Blocks.size()]; // 617 is coprime with 1000
        DefaultDeallocate(ZARVEL_HERE, Memory);
        // Each earlier step left exactly one message, from its second free, so the count still
        // equals Step if this first free was accepted.
        ASSERT_EQ(Messages.size(), Step) << "free number " << Step << " was refused";
        DefaultDeallocate(ZARVEL_HERE, Memory);
        ASSERT_EQ(Messages.size(), Step + 1) << "second free number " << Step << " was accepted";
    }
    EXPECT_EQ(LiveBlocks(), BlocksAtStart);
}

TEST_F(MemoryTest, PointerNeverAllocatedHereIsReportedAndLeftAlone)
{
    // Zeroed bytes stand in front of the pointers, where a header would be.
    alignas(64) uint8_t Buffer[512] = {};
    uint8_t* const Aligned = Buffer + 256;
    // One past an aligned address, so a header in front of it would be misaligned as well.
    uint8_t* const Misaligned = Buffer + 257;
    DefaultDeallocate("caller.cpp", 21, Aligned);
    DefaultDeallocate("caller.cpp", 22, Misaligned);

    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].Type, ErrorLogMessage);
    EXPECT_EQ(Messages[0].Origin, MemoryLogOrigin);
    EXPECT_EQ(AfterLocation(Messages[0].Text),
              "caller.cpp:21 Attempted to free 0x" + Hex32(Aligned) + ", which was not allocated by this allocator.");
    EXPECT_EQ(AfterLocation(Messages[1].Text),
              "caller.cpp:22 Attempted to free 0x" + Hex32(Misaligned) + ", which was not allocated by this allocator.");
    // The refused frees must not have written into memory the allocator does not own.
    EXPECT_TRUE(std::all_of(std::begin(Buffer), std::end(Buffer), [](uint8_t Byte) { return Byte == 0; }));
    EXPECT_EQ(LiveBlocks(), BlocksAtStart);
}

TEST_F(MemoryTest, NullFreeIsIgnored)
{
    // Freeing null is no error: it logs nothing, unlike other pointers the allocator does not
    // know.
    DefaultDeallocate(ZARVEL_HERE, nullptr);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MemoryTest, FailedAllocationIsReportedAndGivesNull)
{
    struct Case
    {
        uint32_t Size;
        const char* Requested; // the size as the message prints it (%d)
    };
    // Both sizes exceed the signed 32-bit range, so %d prints them as negative numbers: 0xFFFFFFFF
    // as -1 and 0x80000000 as -2147483648.
    const Case Cases[] = {{0xFFFFFFFFu, "-1"}, {0x80000000u, "-2147483648"}};
    for (const Case& Each : Cases)
    {
        SCOPED_TRACE(Each.Requested);
        Messages.clear();
        EXPECT_EQ(DefaultAllocate("caller.cpp", 9, DefaultAlignment, Each.Size), nullptr);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].Type, ErrorLogMessage);
        EXPECT_EQ(Messages[0].Origin, MemoryLogOrigin);
        EXPECT_EQ(Messages[0].Text.rfind("zarvel_memory.cpp(", 0), 0u) << Messages[0].Text;
        const std::string Text = AfterLocation(Messages[0].Text);
        // The message is matched from both ends. The byte count between them is not checked.
        EXPECT_EQ(Text.rfind("Unable to allocate ", 0), 0u) << Text;
        const std::string Tail = std::string(" bytes (") + Each.Requested + " requested by caller.cpp:9).";
        // Guards the subtraction below, which would wrap if the text were shorter than the tail.
        ASSERT_GE(Text.size(), Tail.size());
        EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail);
        EXPECT_EQ(LiveBlocks(), BlocksAtStart);
    }
}

// Replaces the process-wide AllocateCallback for one scope.
class AllocateCallbackOverride
{
  public:
    // Saved takes the current callback in the initialiser list, before the body replaces it.
    explicit AllocateCallbackOverride(AllocateCallbackFunction Replacement) : Saved(AllocateCallback)
    {
        AllocateCallback = Replacement;
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the scope early.
    ~AllocateCallbackOverride() { AllocateCallback = Saved; }
    // A copy would restore the callback a second time, possibly after a later override had been
    // installed.
    AllocateCallbackOverride(const AllocateCallbackOverride&) = delete;
    AllocateCallbackOverride& operator=(const AllocateCallbackOverride&) = delete;

  private:
    AllocateCallbackFunction Saved;
};

// Fails without logging, so tests using it must not expect an allocator message.
void* RefuseAllocation(const char*, int32_t, uint32_t, uint32_t)
{
    return nullptr;
}

// Adds nothing to the fixture; it gives these tests their own suite name while keeping the leak
// check.
class AggregateTest : public MemoryTest
{
};

struct MeshMaterial
{
    uint32_t Flags;
};

// Each count and its pointer are separate fields, because adding a member array takes the offsets
// of both and the finish call fills in both.
struct Mesh
{
    uint32_t VertexCount;
    float* Vertices;
    uint32_t IndexCount;
    uint16_t* Indices;
    MeshMaterial* Material;
};

// Adds a tag byte string, a Mesh, its two arrays and its material, the way a builder does.
// Returns the offsets the Add calls reported, in order.
std::vector<uint32_t> AddMeshAggregate(char** Tag, Mesh** Result, uint32_t VertexCount, uint32_t IndexCount)
{
    std::vector<uint32_t> Offsets;
    // Three bytes, so the Mesh that follows cannot start directly behind them and has to be
    // rounded up.
    Offsets.push_back(AggregateAddPointer(Tag, 3));
    // The Mesh must be added before its members: their calls name the fields to patch relative to
    // this offset.
    const uint32_t MeshOffset = AggregateAddPointer(Result, sizeof(Mesh));
    Offsets.push_back(MeshOffset);
    Offsets.push_back(AggregateAddMemberArray(MeshOffset, offsetof(Mesh, VertexCount), offsetof(Mesh, Vertices),
                                              VertexCount, sizeof(float)));
    Offsets.push_back(AggregateAddMemberArray(MeshOffset, offsetof(Mesh, IndexCount), offsetof(Mesh, Indices),
                                              IndexCount, sizeof(uint16_t)));
    // A single object has no count, so only the pointer field is named.
    Offsets.push_back(AggregateAddMemberPointer(MeshOffset, offsetof(Mesh, Material), sizeof(MeshMaterial)));
    return Offsets;
}

TEST_F(AggregateTest, MembersArePlacedAtRoundedOffsetsAndPatchedIntoOneBlock)
{
    char* Tag = nullptr;
    Mesh* Result = nullptr;
    const std::vector<uint32_t> Offsets = AddMeshAggregate(&Tag, &Result, 5, 3);

    // Each member starts at the running total rounded up to the alignment.
    const uint32_t MeshAt = RoundUp(3);
    // With 8-byte pointers Mesh takes 40 bytes. If DefaultAlignment were 8, the mesh would start
    // at 8, the vertices at 48, the indices at 72 (68 rounded up) and the material at 80 (78
    // rounded up), and the block would be 84 bytes.
    const uint32_t VerticesAt = RoundUp(MeshAt + sizeof(Mesh));
    const uint32_t IndicesAt = RoundUp(VerticesAt + 5 * sizeof(float));
    const uint32_t MaterialAt = RoundUp(IndicesAt + 3 * sizeof(uint16_t));
    EXPECT_EQ(Offsets, (std::vector<uint32_t>{0, MeshAt, VerticesAt, IndicesAt, MaterialAt}));
    // Until the finish the variables hold their offsets.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Tag), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Result), MeshAt);

    uint8_t* Block = static_cast<uint8_t*>(AggregateFinishAllocate("caller.cpp", 40));
    ASSERT_NE(Block, nullptr);
    // The size ends with the last member; nothing is rounded up after it.
    EXPECT_EQ(HeaderOf(Block)->RequestedSize, static_cast<int32_t>(MaterialAt + sizeof(MeshMaterial)));
    EXPECT_STREQ(HeaderOf(Block)->SourceFile, "caller.cpp");
    EXPECT_EQ(HeaderOf(Block)->SourceLine, 40);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % DefaultAlignment, 0u);

    EXPECT_EQ(reinterpret_cast<uint8_t*>(Tag), Block);
    // An ASSERT, because the checks below read through Result.
    ASSERT_EQ(reinterpret_cast<uint8_t*>(Result), Block + MeshAt);
    EXPECT_EQ(Result->VertexCount, 5u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Result->Vertices), Block + VerticesAt);
    EXPECT_EQ(Result->IndexCount, 3u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Result->Indices), Block + IndicesAt);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Result->Material), Block + MaterialAt);

    // Every member is usable to its end (the sanitizer checks the bounds).
    std::memcpy(Tag, "ab", 3);
    std::fill(Result->Vertices, Result->Vertices + 5, 1.0f);
    std::fill(Result->Indices, Result->Indices + 3, uint16_t(7));
    Result->Material->Flags = 9;
    // One free releases the mesh and its members, since they share this block. The member pointers
    // must not be freed themselves.
    DeallocateCallback(ZARVEL_HERE, Block);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(AggregateTest, FinishPlacePatchesCallerMemoryAndWritesNothingElse)
{
    char* Tag = nullptr;
    Mesh* Measured = nullptr;
    AddMeshAggregate(&Tag, &Measured, 2, 0);
    // Returns the size a caller has to provide and empties the table, so the members must be added
    // again before placing.
    const uint32_t Total = AggregateFinishMeasure(ZARVEL_HERE);
    // Measuring patches nothing: the variable still holds its offset.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Measured), RoundUp(3));

    const uint32_t MeshAt = RoundUp(3);
    const uint32_t VerticesAt = RoundUp(MeshAt + sizeof(Mesh));
    const uint32_t IndicesAt = RoundUp(VerticesAt + 2 * sizeof(float));
    // An empty index array takes no space, so the material gets the same offset as the indices.
    const uint32_t MaterialAt = RoundUp(IndicesAt);
    EXPECT_EQ(Total, MaterialAt + sizeof(MeshMaterial));

    alignas(Mesh) uint8_t Memory[256];
    // Stops the test before placing could write beyond Memory.
    ASSERT_LE(Total, sizeof(Memory));
    // A known filler, so that a stray write shows up in the scan below.
    std::memset(Memory, 0xCD, sizeof(Memory));
    Mesh* Result = nullptr;
    // Same counts as in the measured round, so the same total applies.
    AddMeshAggregate(&Tag, &Result, 2, 0);
    EXPECT_EQ(AggregateFinishPlace(ZARVEL_HERE, Memory), Memory);

    EXPECT_EQ(reinterpret_cast<uint8_t*>(Tag), Memory);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(Result), Memory + MeshAt);
    EXPECT_EQ(Result->VertexCount, 2u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Result->Vertices), Memory + VerticesAt);
    EXPECT_EQ(Result->IndexCount, 0u); // an empty array still gets its count and address
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Result->Indices), Memory + IndicesAt);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Result->Material), Memory + MaterialAt);

    // Only the patched fields changed.
    const size_t Patched[][2] = {
        {MeshAt + offsetof(Mesh, VertexCount), sizeof(uint32_t)}, {MeshAt + offsetof(Mesh, Vertices), sizeof(void*)},
        {MeshAt + offsetof(Mesh, IndexCount), sizeof(uint32_t)},  {MeshAt + offsetof(Mesh, Indices), sizeof(void*)},
        {MeshAt + offsetof(Mesh, Material), sizeof(void*)},
    };
    for (size_t Index = 0; Index < sizeof(Memory); ++Index)
    {
        // A byte counts as patched if it lies in the half-open range of one field. The padding
        // inside Mesh belongs to no range and must therefore keep its filler.
        const bool IsPatched = std::any_of(std::begin(Patched), std::end(Patched), [Index](const size_t* Field) {
            return Index >= Field[0] && Index < Field[0] + Field[1];
        });
        if (!IsPatched)
        {
            ASSERT_EQ(Memory[Index], 0xCD) << "byte " << Index;
        }
    }
    // Nothing was allocated for a placed aggregate.
    EXPECT_EQ(LiveBlocks(), BlocksAtStart);
}

TEST_F(AggregateTest, EveryFinishLeavesTheTableEmpty)
{
    // A fresh sequence after any finish starts at offset 0 with a total of 0.
    void* First = nullptr;
    void* Second = nullptr;
    uint8_t Memory[64];

    // Had these 10 bytes survived the finish, the next member would start at 10 rounded up instead
    // of at 0.
    AggregateAddPointer(&First, 10);
    AggregateFinishMeasure(ZARVEL_HERE);
    EXPECT_EQ(AggregateAddPointer(&Second, 4), 0u);
    EXPECT_EQ(AggregateFinishMeasure(ZARVEL_HERE), 4u);

    AggregateAddPointer(&First, 10);
    AggregateFinishPlace(ZARVEL_HERE, Memory);
    EXPECT_EQ(AggregateAddPointer(&Second, 4), 0u);
    EXPECT_EQ(AggregateFinishMeasure(ZARVEL_HERE), 4u);

    AggregateAddPointer(&First, 10);
    void* Block = AggregateFinishAllocate(ZARVEL_HERE);
    ASSERT_NE(Block, nullptr);
    DeallocateCallback(ZARVEL_HERE, Block);
    EXPECT_EQ(AggregateAddPointer(&Second, 4), 0u);
    EXPECT_EQ(AggregateFinishMeasure(ZARVEL_HERE), 4u);

    {
        // The braces end the override before the final check, so the allocator is restored by
        // then.
        AllocateCallbackOverride Refusing(RefuseAllocation);
        AggregateAddPointer(&First, 10);
        // A failed finish has to empty the table as well, or its members would be patched by the
        // next one.
        EXPECT_EQ(AggregateFinishAllocate(ZARVEL_HERE), nullptr);
    }
    EXPECT_EQ(AggregateAddPointer(&Second, 4), 0u);
    EXPECT_EQ(AggregateFinishMeasure(ZARVEL_HERE), 4u);
}

TEST_F(AggregateTest, FailedAllocationLeavesEveryResultNull)
{
    {
        AllocateCallbackOverride Refusing(RefuseAllocation);
        char* Tag = nullptr;
        Mesh* Result = nullptr;
        AddMeshAggregate(&Tag, &Result, 4, 4);
        // Result is the telling variable: its offset is nonzero, so a null afterwards was written
        // by the finish. Tag has offset 0, which already reads as null.
        ASSERT_NE(Result, nullptr); // holds its offset until the finish
        EXPECT_EQ(AggregateFinishAllocate(ZARVEL_HERE), nullptr);
        EXPECT_EQ(Tag, nullptr);
        EXPECT_EQ(Result, nullptr);
    }

    // A total far beyond 32 bits must fail, not wrap around to a small block.
    char* Tag = nullptr;
    Mesh* Result = nullptr;
    // The vertices alone need 0x40000000 * 4 = 0x100000000 bytes, which is 0 in 32 bits, and the
    // indices another 0x80000000.
    AddMeshAggregate(&Tag, &Result, 0x40000000u, 0x40000000u);
    EXPECT_EQ(AggregateFinishAllocate("caller.cpp", 50), nullptr);
    EXPECT_EQ(Tag, nullptr);
    EXPECT_EQ(Result, nullptr);
    // One message only: the refusing callback above logged nothing, so this comes from the
    // oversized request.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Origin, MemoryLogOrigin);
    EXPECT_NE(Messages[0].Text.find("Unable to allocate"), std::string::npos) << Messages[0].Text;
}

TEST_F(AggregateTest, MoreMembersThanTheTableHoldsFailCleanly)
{
    // One member more than the table can hold.
    constexpr uint32_t Count = AggregateMaximumMembers + 1;
    void* Members[Count];
    const auto AddAll = [&Members] {
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            // Cleared before the add, which stores the member's offset in the same variable.
            Members[Index] = nullptr;
            AggregateAddPointer(&Members[Index], 8);
        }
    };
    const auto AllNull = [&Members] {
        return std::all_of(std::begin(Members), std::end(Members), [](void* Member) { return Member == nullptr; });
    };

    // Measuring only needs the total, which counts every member.
    AddAll();
    // The total is not rounded after the last member, so it is (Count - 1) * RoundUp(8) + 8. That
    // equals this product only while 8 is a multiple of DefaultAlignment.
    EXPECT_EQ(AggregateFinishMeasure(ZARVEL_HERE), Count * RoundUp(8));

    AddAll();
    EXPECT_EQ(AggregateFinishAllocate("caller.cpp", 60), nullptr);
    // Covers the member beyond the limit too, so no variable is left holding an offset that looks
    // like a pointer.
    EXPECT_TRUE(AllNull());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Type, ErrorLogMessage);
    EXPECT_EQ(Messages[0].Origin, MemoryLogOrigin);

    // Placing would leave members unpatched, so it fails the same way and writes nothing.
    alignas(void*) uint8_t Memory[Count * 8];
    std::memset(Memory, 0xCD, sizeof(Memory));
    AddAll();
    // The buffer has room for the members, so it is their number that makes this fail.
    EXPECT_EQ(AggregateFinishPlace("caller.cpp", 61, Memory), nullptr);
    EXPECT_TRUE(AllNull());
    EXPECT_TRUE(std::all_of(std::begin(Memory), std::end(Memory), [](uint8_t Byte) { return Byte == 0xCD; }));
    EXPECT_EQ(Messages.size(), 2u);

    // The table is usable again afterwards.
    void* Single = nullptr;
    // Offset 0 shows that the failed place call also reset the running total.
    EXPECT_EQ(AggregateAddPointer(&Single, 8), 0u);
    void* Block = AggregateFinishAllocate(ZARVEL_HERE);
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(Single, Block);
    DeallocateCallback(ZARVEL_HERE, Block);
}

class ArenaTest : public MemoryTest
{
};

// The arena's blocks, newest first, following the link at the start of each block.
std::vector<void*> ArenaBlocks(const MemoryArena* Arena)
{
    std::vector<void*> Blocks;
    // The loop has no step of its own: the memcpy below replaces Block with the next link. The
    // limit ends the walk if the chain loops.
    for (void* Block = Arena->FirstBlock; Block != nullptr && Blocks.size() < 1000;)
    {
        Blocks.push_back(Block);
        std::memcpy(&Block, Block, sizeof(Block));
    }
    return Blocks;
}

TEST_F(ArenaTest, BlocksAreChainedNewestFirstAndCountAsLiveBlocks)
{
    MemoryArena* Arena = CreateMemoryArena();
    ASSERT_NE(Arena, nullptr);
    EXPECT_EQ(Arena->FirstBlock, nullptr);
    // The arena record is itself an allocated block, even before anything is taken from the arena.
    EXPECT_EQ(LiveBlocks().size(), BlocksAtStart.size() + 1);

    uint8_t* Payloads[3];
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        Payloads[Index] = static_cast<uint8_t*>(ArenaAllocate(Arena, 10 * (Index + 1)));
        ASSERT_NE(Payloads[Index], nullptr);
        // Fills each payload completely; if one overlapped a link, the walk below would go astray.
        std::memset(Payloads[Index], int(Index), 10 * (Index + 1));
    }
    const std::vector<void*> Blocks = ArenaBlocks(Arena);
    ASSERT_EQ(Blocks.size(), 3u);
    // Each payload follows its block's link.
    const uint32_t PayloadOffset = RoundUp(sizeof(void*));
    for (uint32_t Index = 0; Index < 3; ++Index)
    {
        // Newest first, so the payload with index 0 belongs to Blocks[2].
        EXPECT_EQ(static_cast<uint8_t*>(Blocks[2 - Index]) + PayloadOffset, Payloads[Index]);
        // Payload sizes are 10, 20 and 30. If the rounded link took 8 bytes, the requests would be
        // 18, 28 and 38.
        EXPECT_EQ(HeaderOf(Blocks[2 - Index])->RequestedSize, static_cast<int32_t>(PayloadOffset + 10 * (Index + 1)));
    }
    // Three blocks plus the arena record.
    EXPECT_EQ(LiveBlocks().size(), BlocksAtStart.size() + 4);

    DestroyMemoryArena(Arena);
    EXPECT_EQ(LiveBlocks(), BlocksAtStart);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(ArenaTest, EmptyStringIsOneZeroByte)
{
    MemoryArena* Arena = CreateMemoryArena();
    ASSERT_NE(Arena, nullptr);
    char* Empty = ArenaAllocateString(Arena, "");
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(Empty[0], '\0');
    const std::vector<void*> Blocks = ArenaBlocks(Arena);
    ASSERT_EQ(Blocks.size(), 1u);
    // The rounded link plus one byte for the terminator.
    EXPECT_EQ(HeaderOf(Blocks[0])->RequestedSize, static_cast<int32_t>(RoundUp(sizeof(void*)) + 1));
    DestroyMemoryArena(Arena);
}

TEST_F(ArenaTest, CopiesHoldTheirOwnBytes)
{
    MemoryArena* Arena = CreateMemoryArena();
    ASSERT_NE(Arena, nullptr);
    char Source[] = "name";
    char* String = ArenaAllocateString(Arena, Source);
    // The zero in the middle catches a copy that stops at a terminator, as a string copy would.
    const uint8_t Bytes[] = {1, 2, 3, 0, 5};
    uint8_t* Copy = static_cast<uint8_t*>(ArenaAllocateCopy(Arena, sizeof(Bytes), Bytes));
    ASSERT_NE(String, nullptr);
    ASSERT_NE(Copy, nullptr);
    // Changing the source afterwards shows that the arena string does not refer to it.
    Source[0] = 'X';
    EXPECT_STREQ(String, "name");
    EXPECT_EQ(std::memcmp(Copy, Bytes, sizeof(Bytes)), 0);
    DestroyMemoryArena(Arena);
}

TEST_F(ArenaTest, ResetFreesEveryBlockAndTheArenaStaysUsable)
{
    MemoryArena* Arena = CreateMemoryArena();
    ASSERT_NE(Arena, nullptr);
    ASSERT_NE(ArenaAllocate(Arena, 16), nullptr);
    ASSERT_NE(ArenaAllocateString(Arena, "abc"), nullptr);
    EXPECT_EQ(LiveBlocks().size(), BlocksAtStart.size() + 3);

    ResetMemoryArena(Arena);
    EXPECT_EQ(Arena->FirstBlock, nullptr);
    // Reset keeps the record itself, so the arena pointer stays valid and only the blocks are
    // gone.
    EXPECT_EQ(LiveBlocks(), Concat(BlocksAtStart, {HeaderOf(Arena)}));

    char* Again = ArenaAllocateString(Arena, "again");
    ASSERT_NE(Again, nullptr);
    EXPECT_STREQ(Again, "again");
    EXPECT_EQ(ArenaBlocks(Arena).size(), 1u);
    DestroyMemoryArena(Arena);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(ArenaTest, DestroyingAnEmptyArenaFreesOnlyTheRecord)
{
    MemoryArena* Arena = CreateMemoryArena();
    ASSERT_NE(Arena, nullptr);
    EXPECT_EQ(LiveBlocks(), Concat(BlocksAtStart, {HeaderOf(Arena)}));
    DestroyMemoryArena(Arena);
    EXPECT_EQ(LiveBlocks(), BlocksAtStart);
    EXPECT_TRUE(Messages.empty()); // nothing else was handed to the deallocator
}

TEST_F(ArenaTest, FailedAllocationLeavesTheArenaUnchanged)
{
    MemoryArena* Arena = CreateMemoryArena();
    ASSERT_NE(Arena, nullptr);
    ASSERT_NE(ArenaAllocate(Arena, 8), nullptr);
    // Remembered so that a failed call which had already linked a block, or cleared the chain,
    // would be noticed.
    void* const First = Arena->FirstBlock;
    const std::vector<const AllocationHeader*> Live = LiveBlocks();

    // Only 15 below the 32-bit maximum, so the space for the link and the header pushes the size
    // past it.
    EXPECT_EQ(ArenaAllocate(Arena, 0xFFFFFFF0u), nullptr);
    // The source is far smaller than the stated size, so nothing may be read from it once the
    // allocation has failed.
    EXPECT_EQ(ArenaAllocateCopy(Arena, 0xFFFFFFF0u, Arena), nullptr);
    EXPECT_EQ(Arena->FirstBlock, First);
    EXPECT_EQ(LiveBlocks(), Live);
    EXPECT_EQ(Messages.size(), 2u); // the allocator's "Unable to allocate", twice
    {
        AllocateCallbackOverride Refusing(RefuseAllocation);
        // A small request that fails only because the callback refuses it. It adds no log message.
        EXPECT_EQ(ArenaAllocateString(Arena, "x"), nullptr);
    }
    EXPECT_EQ(Arena->FirstBlock, First);
    DestroyMemoryArena(Arena);
}

// Guard words around the destination show that exactly Count elements were written.
TEST(FillRoutines, SetExactlyCountElements)
{
    uint8_t Bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Writing starts at the second element, so untouched zeros on both sides reveal a write before
    // or after the range.
    FillBytes(5, 0xAB, Bytes + 1);
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 8),
              (std::vector<uint8_t>{0, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0, 0}));

    uint32_t Words[5] = {0, 0, 0, 0, 0};
    // The four bytes of the value differ, which catches a fill that repeats a single byte.
    FillUInt32(3, 0x01020304u, Words + 1);
    EXPECT_EQ(std::vector<uint32_t>(Words, Words + 5),
              (std::vector<uint32_t>{0, 0x01020304u, 0x01020304u, 0x01020304u, 0}));

    float Reals[5] = {0, 0, 0, 0, 0};
    // -1.5 is exact in binary, so the comparison can be for equality.
    FillReal32(3, -1.5f, Reals + 1);
    EXPECT_EQ(std::vector<float>(Reals, Reals + 5), (std::vector<float>{0, -1.5f, -1.5f, -1.5f, 0}));
}

TEST(FillRoutines, CountZeroTouchesNothing)
{
    // An empty array may have no storage at all.
    FillBytes(0, 0xFF, nullptr);
    FillUInt32(0, 1, nullptr);
    FillReal32(0, 1.0f, nullptr);
    uint8_t Byte = 7;
    // Here the destination is real, so a routine that wrote one element before testing the count
    // would change it.
    FillBytes(0, 0xFF, &Byte);
    EXPECT_EQ(Byte, 7);
}

TEST(CopyRoutines, CopyExactlyCountElements)
{
    const uint8_t Source[4] = {1, 2, 3, 4};
    uint8_t Bytes[6] = {0, 0, 0, 0, 0, 0};
    // Arguments run count, source, destination. The source holds a fourth element, which must not
    // turn up in the result.
    CopyBytes(3, Source, Bytes + 1);
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 6), (std::vector<uint8_t>{0, 1, 2, 3, 0, 0}));

    const uint32_t Words[3] = {10, 20, 30};
    uint32_t Into[5] = {0, 0, 0, 0, 0};
    CopyUInt32(3, Words, Into + 1);
    EXPECT_EQ(std::vector<uint32_t>(Into, Into + 5), (std::vector<uint32_t>{0, 10, 20, 30, 0}));

    // With a count of zero neither pointer may be read through, so null is accepted for both.
    CopyBytes(0, nullptr, nullptr);
    CopyUInt32(0, nullptr, nullptr);
}

TEST(CopyRoutines, OverlappingCopiesRunFrontToBack)
{
    // Copying forward onto itself repeats the first element, unlike a memmove.
    char Forward[] = "abcdef";
    // Each step reads the byte just written: index 1 becomes a, then 2, 3 and 4 take it over. The
    // f at index 5 is out of range. Copying in larger chunks would give a different result.
    CopyBytes(4, Forward, Forward + 1);
    EXPECT_STREQ(Forward, "aaaaaf");

    char Backward[] = "abcdef";
    // With the destination below the source, each byte is read before it is overwritten, so the
    // text simply shifts left. The old e at index 4 stays.
    CopyBytes(4, Backward + 1, Backward);
    EXPECT_STREQ(Backward, "bcdeef");

    uint32_t Words[5] = {1, 2, 3, 4, 5};
    // The same rule for whole words: the 1 spreads to indices 1, 2 and 3, and the 5 is not
    // reached.
    CopyUInt32(3, Words, Words + 1);
    EXPECT_EQ(std::vector<uint32_t>(Words, Words + 5), (std::vector<uint32_t>{1, 1, 1, 1, 5}));
}

} // namespace
