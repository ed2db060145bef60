/*
 * Converts a decoded legacy scene into the flat tool scene that the export reads, then poses that
 * scene for animation sampling. Bones, textures, materials, meshes and animations are built in
 * that order, because later stages look up records and counts left by earlier ones. Records live
 * in the caller's arena and partly point into the legacy scene, while the track objects are
 * separate and need their own release. References outside their arrays are replaced or dropped and
 * tallied, whereas a refused allocation fails the whole build. Sampling writes current transforms
 * and marks world transforms stale, and these are then computed per bone on request.
 */
#include "export/zvn2zv2/zvn2zv2_tool_scene.h"

#include "export/zvn2zv2/legacy/zvn_damage.h"
#include "export/zvn2zv2/legacy/zvn_texture_decoding.h"
#include "rt/zarvel_context.h"
#include "rt/zarvel_string.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace zvn2zv2
{

using namespace zarvel;

namespace
{

// Used for choosing an animation's frame count; the time step is then fitted to the duration and
// need not be exactly 1/60 s.
constexpr double FramesPerSecond = 60.0;

// References outside their arrays that the build drops, and what it does instead; reported
// once per kind with a count when the build ends.
constexpr DamageKind FormSkeletonsOutside = {
    "form", "forms", "refers to a skeleton outside the skeleton array; its bones were dropped",
    "refer to a skeleton outside the skeleton array; their bones were dropped"};
// The four texts are the noun and the predicate, each in singular and plural, so the two nouns and
// the two predicates must keep agreeing when one is edited.
constexpr DamageKind BonesPastChannels = {
    "bone", "bones", "lies past its form's bone channel array; it has channel 0, no name and no animation",
    "lie past their form's bone channel array; they have channel 0, no name and no animation"};
// Differs from the kind above: here the bone's channel number lies outside the scene's channel
// array, there the bone's own index lies past its form's list.
constexpr DamageKind ChannelsOutside = {
    "bone", "bones", "refers to a transform channel outside the channel array; it has no name and no animation",
    "refer to a transform channel outside the channel array; they have no name and no animation"};
constexpr DamageKind ParentsOutside = {"bone", "bones",
                                       "refers to a parent outside its skeleton; it became a root",
                                       "refer to a parent outside their skeleton; they became roots"};
// Tallied in one go after all bones are linked, since a cycle cannot be recognised while parents
// are still being set.
constexpr DamageKind ParentCycles = {"bone parent cycle", "bone parent cycles",
                                     "was cut; the first of its bones met became a root",
                                     "were cut; the first of each cycle's bones met became a root"};
constexpr DamageKind ExtensionsOutside = {
    "data extension reference", "data extension references",
    "lies outside the data extension array; a name it would give reads as empty",
    "lie outside the data extension array; names they would give read as empty"};
constexpr DamageKind TexturesOutside = {"material", "materials",
                                        "refers to a texture outside the texture array; it has no texture",
                                        "refer to a texture outside the texture array; they have no texture"};
constexpr DamageKind FormsOutside = {"model", "models",
                                     "refers to a form outside the form array; it was dropped",
                                     "refer to a form outside the form array; they were dropped"};
// Tallied per model and form mesh, so one bad form mesh used by two models counts twice.
constexpr DamageKind MeshesOutside = {"form mesh", "form meshes",
                                      "refers to a mesh outside the mesh array; it was dropped",
                                      "refer to a mesh outside the mesh array; they were dropped"};
constexpr DamageKind PassesOutside = {
    "render pass", "render passes", "draws a form mesh its model's form does not have; it was dropped",
    "draw a form mesh their model's form does not have; they were dropped"};
constexpr DamageKind MeshBonesOutside = {
    "form mesh bone", "form mesh bones", "refers to a bone outside its form's skeleton; the mesh has no bone for it",
    "refer to a bone outside their form's skeleton; the meshes have no bone for them"};
constexpr DamageKind MaterialsOutside = {
    "render pass", "render passes", "refers to a material outside the material array; it has no material",
    "refer to a material outside the material array; they have no material"};
constexpr DamageKind PassFieldsOutside = {
    "material channel", "material channels", "names a render-pass field its render pass does not have; it reads as 0",
    "name a render-pass field their render pass does not have; they read as 0"};
constexpr DamageKind MeshFieldsOutside = {
    "render-pass field", "render-pass fields", "refers to a mesh field outside its vertex set; it reads as 0",
    "refer to a mesh field outside their vertex set; they read as 0"};
constexpr DamageKind TrianglesOutside = {
    "render-pass triangle", "render-pass triangles", "refers to a triangle outside its mesh; it was left out",
    "refer to a triangle outside their mesh; they were left out"};
constexpr DamageKind VerticesOutside = {
    "triangle", "triangles", "refers to a vertex outside its mesh's positions; it was left out",
    "refer to a vertex outside their mesh's positions; they were left out"};
constexpr DamageKind NormalsOutside = {
    "triangle corner", "triangle corners", "refers to a normal outside its mesh's normals; its normal reads as 0",
    "refer to a normal outside their mesh's normals; their normals read as 0"};
constexpr DamageKind ElementsOutside = {
    "triangle corner value", "triangle corner values",
    "refers to an element outside its mesh field; it reads as 0",
    "refer to an element outside their mesh field; they read as 0"};
// The track is still created and its duration still counts towards the animation; SampleAnimation
// skips it because its channel has no slot in BoneByChannel.
constexpr DamageKind TrackChannelsOutside = {
    "animation track", "animation tracks", "refers to a transform channel outside the channel array; it animates nothing",
    "refer to a transform channel outside the channel array; they animate nothing"};
constexpr DamageKind DamagedTrackKeys = {
    "animation track", "animation tracks", "has keys that do not fit its data; what did not fit was dropped",
    "have keys that do not fit their data; what did not fit was dropped"};

// Count zero-filled records of T from the arena, or null (also when the size does not fit).
template <typename T>
T* AllocateZeroed(MemoryArena* Arena, uint64_t Count)
{
    // The product is taken in 64 bits so that it can be tested: 0x20000000 records of 8 bytes make
    // 2^32, which a 32-bit size would turn into 0.
    const uint64_t Size = Count * sizeof(T);
    if (Size > UINT32_MAX)
    {
        return nullptr;
    }
    // A Count of 0 still asks the arena for a block. The callers read null as failure, so a scene
    // without objects builds only while the arena answers such a request with a non-null pointer.
    void* Memory = ArenaAllocate(Arena, static_cast<uint32_t>(Size));
    if (Memory != nullptr)
    {
        // The build relies on the zeros: counters such as MeshCount and TriangleCount are
        // incremented without being set first, and pointers not yet filled must read as null.
        FillBytes(static_cast<uint32_t>(Size), 0, Memory);
    }
    return static_cast<T*>(Memory);
}

// An arena copy of Text; a missing text is the empty string.
const char* CopyName(MemoryArena* Arena, const char* Text)
{
    // Null here means that the copy failed, not that the text was missing, and the callers give up
    // on it.
    return ArenaAllocateString(Arena, Text != nullptr ? Text : "");
}

// Number of objects in a legacy array (its element 0 is never an object).
uint32_t ObjectCount(uint32_t ArrayCount)
{
    // An array of 5 elements holds the objects 1 to 4. The test for an empty array keeps 0 - 1
    // from wrapping to the largest count.
    return ArrayCount == 0 ? 0 : ArrayCount - 1;
}

// Length and direction of an axis; a vector of length 1e-5 or less has no direction.
float NormaliseAxis(const float* Axis, float Out[3])
{
    // Squaring in double keeps large axes finite: 1e30 squared is beyond float but well within
    // double.
    const double Length = std::sqrt(double(Axis[0]) * Axis[0] + double(Axis[1]) * Axis[1] + double(Axis[2]) * Axis[2]);
    for (int Index = 0; Index < 3; ++Index)
    {
        // An axis of (0, 0, 100) gives the direction (0, 0, 1) and the length 100. Near zero the
        // direction becomes all zeros instead of a division by almost nothing, while the length is
        // returned as it is.
        Out[Index] = Length > 1e-5 ? static_cast<float>(Axis[Index] / Length) : 0.0f;
    }
    return static_cast<float>(Length);
}

// The nine values are stored row after row, so Flat[3] becomes Rows[1][0]. A plain copy suffices
// because a 3 x 3 float array has the same contiguous layout.
void ScaleShearRows(const float Flat[9], float Rows[3][3])
{
    std::memcpy(Rows, Flat, 9 * sizeof(float));
}

// Of a form's skeletons, the build uses number 0 alone.
const LegacyFormSkeleton* FirstFormSkeleton(const LegacyScene& Scene, uint32_t Form)
{
    const LegacyForm* Record = GetForm(Scene, Form);
    return Record != nullptr ? GetFormSkeleton(*Record, 0) : nullptr;
}

// Null has two causes: the form has no form skeleton, or its skeleton reference leads nowhere.
// BuildBones tells them apart by asking FirstFormSkeleton as well, since only the second is
// damage.
const LegacySkeleton* SkeletonOfForm(const LegacyScene& Scene, uint32_t Form)
{
    const LegacyFormSkeleton* FormSkeleton = FirstFormSkeleton(Scene, Form);
    return FormSkeleton != nullptr ? GetSkeleton(Scene, GetFormSkeletonIndex(*FormSkeleton)) : nullptr;
}

// A bone whose parent chain returns to a bone on the chain gets no parent there. Bones are
// walked in order; the first bone of a cycle met on a walk becomes a root.
uint32_t BreakParentCycles(ToolScene& Tool)
{
    // Later code follows Parent until null, so a cycle left in place would make
    // ComputeWorldTransform loop without end. Each bone joins one path in total, which keeps the
    // work linear in the number of bones. With parents 0 to 1, 1 to 2 and 2 to 1, the walk from 0
    // returns to 1, which becomes the root of both others.
    uint32_t Cut = 0;
    enum : uint8_t
    {
        Unseen,
        // On the chain being walked now; meeting such a bone again proves a cycle.
        OnPath,
        // Walked earlier, with a chain known to end at a root, so a new walk may stop here.
        Done
    };
    // States are indexed by a bone's distance from Tool.Bones, so every Parent must point into
    // that array or be null.
    zarvel::Vector<uint8_t> State(static_cast<size_t>(Tool.BoneCount), Unseen);
    zarvel::Vector<BoneRecord*> Path;
    for (int32_t Start = 0; Start < Tool.BoneCount; ++Start)
    {
        Path.clear();
        BoneRecord* At = &Tool.Bones[Start];
        // The walk ends at a root, at a bone finished earlier, or at a bone of this same path; the
        // last case alone is a cycle.
        while (At != nullptr && State[static_cast<size_t>(At - Tool.Bones)] == Unseen)
        {
            State[static_cast<size_t>(At - Tool.Bones)] = OnPath;
            Path.push_back(At);
            At = At->Parent;
        }
        if (At != nullptr && State[static_cast<size_t>(At - Tool.Bones)] == OnPath)
        {
            At->Parent = nullptr; // At's chain came back to At
            ++Cut;
        }
        for (BoneRecord* Bone : Path)
        {
            // The path must be marked before the next walk starts, or a later bone joining this
            // chain would be taken for a cycle.
            State[static_cast<size_t>(Bone - Tool.Bones)] = Done;
        }
    }
    return Cut;
}

// Works in two passes over the forms: the first counts, the second fills. The array needs its
// final size up front because parents, channels and meshes keep pointers into it. A skeleton used
// by two forms yields separate bones for each of them.
bool BuildBones(ToolScene& Tool, const LegacyScene& Scene, MemoryArena* Arena, DamageTally& Damage)
{
    Tool.BoneByChannelCount = static_cast<int32_t>(GetTransformChannelCount(Scene));
    // Maps a transform channel to its bone for FillMesh and SampleAnimation; a channel that no
    // bone claims stays null.
    Tool.BoneByChannel = AllocateZeroed<BoneRecord*>(Arena, GetTransformChannelCount(Scene));
    uint64_t BoneCount = 0;
    for (uint32_t Form = 1; Form < GetFormCount(Scene); ++Form)
    {
        const LegacySkeleton* Skeleton = SkeletonOfForm(Scene, Form);
        BoneCount += Skeleton != nullptr ? GetBoneCount(*Skeleton) : 0;
        // A form skeleton exists but its skeleton does not. A form without any form skeleton
        // simply has no bones and is not counted.
        if (Skeleton == nullptr && FirstFormSkeleton(Scene, Form) != nullptr)
        {
            Damage.Add(FormSkeletonsOutside);
        }
    }
    Tool.Bones = AllocateZeroed<BoneRecord>(Arena, BoneCount);
    // The limit is checked before the cast below, because the tool scene keeps its counts as
    // signed 32-bit numbers.
    if (Tool.BoneByChannel == nullptr || Tool.Bones == nullptr || BoneCount > INT32_MAX)
    {
        return false;
    }
    Tool.BoneCount = static_cast<int32_t>(BoneCount);

    uint32_t Next = 0;
    for (uint32_t Form = 1; Form < GetFormCount(Scene); ++Form)
    {
        const LegacyFormSkeleton* FormSkeleton = FirstFormSkeleton(Scene, Form);
        const LegacySkeleton* Skeleton = SkeletonOfForm(Scene, Form);
        if (Skeleton == nullptr)
        {
            continue;
        }
        // Parent indices count within their skeleton, so they are offset by the form's first bone.
        // If an earlier form took 3 bones, parent 1 of this form is Tool.Bones[4].
        const uint32_t Base = Next;
        const uint32_t Count = GetBoneCount(*Skeleton);
        for (uint32_t Bone = 0; Bone < Count; ++Bone)
        {
            BoneRecord& Record = Tool.Bones[Next++];
            const uint32_t Channel = GetBoneChannel(*FormSkeleton, Bone);
            if (Bone >= GetBoneChannelCount(*FormSkeleton))
            {
                Damage.Add(BonesPastChannels);
            }
            if (Channel < GetTransformChannelCount(Scene))
            {
                Tool.BoneByChannel[Channel] = &Record; // a later form's bone takes the channel over
                Damage.Add(ExtensionsOutside, 0, CountReferencesOutside(Scene, *GetTransformChannel(Scene, Channel)));
            }
            else
            {
                Damage.Add(ChannelsOutside);
            }
            Record.Name = CopyName(Arena, GetTransformChannelName(Scene, Channel));
            const uint32_t Parent = GetBoneParentIndex(*Skeleton, Bone);
            // A bone that names itself as parent is a regular root; any other index at or past
            // Count is damage, although it also ends up as a root.
            if (Parent != Bone && Parent >= Count)
            {
                Damage.Add(ParentsOutside);
            }
            Record.Parent = Parent != Bone && Parent < Count ? &Tool.Bones[Base + Parent] : nullptr;
            float Position[3];
            float Orientation[4];
            float ScaleShear[9];
            float Rows[3][3];
            GetBonePosition(*Skeleton, Bone, Position);
            GetBoneOrientation(*Skeleton, Bone, Orientation);
            GetBoneScaleShear(*Skeleton, Bone, ScaleShear);
            ScaleShearRows(ScaleShear, Rows);
            SetTransformWithIdentityCheck(Record.RestTransform, Position, Orientation, Rows);
            // A placeholder: WorldValid is still zero from the allocation, so
            // ComputeWorldTransform replaces this before relying on it.
            MakeIdentityTransform(Record.WorldTransform);
            if (Record.Name == nullptr)
            {
                return false;
            }
        }
    }
    // Has to wait until all bones are filled, since a parent may come later in the array than its
    // child.
    Damage.Add(ParentCycles, 0, BreakParentCycles(Tool));
    return true;
}

// Legacy texture n becomes record n - 1, a shift that BuildMaterials undoes when it resolves a
// texture index. An image that cannot be decoded leaves Pixels null and the build goes on, but
// failed memory ends it.
bool BuildTextures(ToolScene& Tool, const LegacyScene& Scene, MemoryArena* Arena, DamageTally& Damage)
{
    const uint32_t Count = ObjectCount(GetTextureCount(Scene));
    Tool.Textures = AllocateZeroed<TextureRecord>(Arena, Count);
    if (Tool.Textures == nullptr)
    {
        return false;
    }
    Tool.TextureCount = static_cast<int32_t>(Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const LegacyTexture& Legacy = *GetTexture(Scene, Index + 1);
        TextureRecord& Record = Tool.Textures[Index];
        Damage.Add(ExtensionsOutside, 0, CountReferencesOutside(Scene, Legacy.References));
        Record.Name = CopyName(Arena, GetTextureName(Scene, Legacy));
        Record.FileName = CopyName(Arena, GetTextureFileName(Scene, Legacy));
        if (Record.Name == nullptr || Record.FileName == nullptr)
        {
            return false;
        }
        if (!Legacy.Images.empty())
        {
            // The first image supplies the size, the format and the pixels; further images are not
            // read.
            const LegacyTextureImage& Image = Legacy.Images[0];
            const uint32_t Format = GetTextureImageFormat(Image);
            Record.Width = static_cast<int32_t>(GetTextureImageWidth(Image));
            Record.Height = static_cast<int32_t>(GetTextureImageHeight(Image));
            Record.HasAlpha = TextureFormatHasAlpha(Format) ? 1 : 0;
            // Formats without an image and images without area keep null pixels: the
            // exporter stores them by reference only.
            const uint64_t Size = Record.Width > 0 && Record.Height > 0
                                      ? uint64_t(Record.Width) * uint64_t(Record.Height) * 4u
                                      : 0;
            // An image object shorter than its 12-byte header carries no image, nor does one
            // whose rows of 4-byte pixels would not fit a 32-bit signed stride.
            const bool RowsFit = uint64_t(Record.Width) * 4u <= uint64_t(INT32_MAX);
            // Four bytes per pixel set the row limit: a width of 536870911 gives 2147483644 bytes
            // and passes, one pixel more gives 2147483648 and does not. The area test comes first
            // because Size is 0 when a dimension is zero or negative.
            if (Size > 0 && RowsFit && Image.Header.Has(0, 12) && CanDecodeTextureImage(Format))
            {
                // An image past 32 bits can never be within the memory limit.
                Record.Pixels = Size <= UINT32_MAX ? static_cast<uint8_t*>(ArenaAllocate(Arena, uint32_t(Size)))
                                                   : nullptr;
                // Null also stands for an image whose Size does not fit 32 bits. It fails the
                // build, so that lost memory is not mistaken for a texture stored by reference.
                if (Record.Pixels == nullptr)
                {
                    return false;
                }
                // The payload's byte count goes along with the dimensions, as the two come from
                // separate parts of the image and need not agree.
                const TextureImageInfo Info = {Format, Record.Width, Record.Height, Image.Payload.Size, Record.Name};
                DecodeTextureImage(Info, Image.Payload.Data, Record.Pixels);
            }
        }
    }
    return true;
}

// Each legacy material becomes a pair of neighbours, a surface and the map it points to. Legacy
// material m, counted from 1, has its surface at 2 * (m - 1) and its map right after it, so
// material 3 occupies records 4 and 5. FillMesh uses the same formula, so the two must change
// together.
bool BuildMaterials(ToolScene& Tool, const LegacyScene& Scene, MemoryArena* Arena, DamageTally& Damage)
{
    const uint32_t Count = ObjectCount(GetMaterialCount(Scene));
    Tool.Materials = AllocateZeroed<MaterialRecord>(Arena, 2 * uint64_t(Count));
    if (Tool.Materials == nullptr)
    {
        return false;
    }
    // This 32-bit product cannot wrap: the allocation above would have failed for so many records.
    Tool.MaterialCount = static_cast<int32_t>(2 * Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const LegacyMaterial& Legacy = *GetMaterial(Scene, Index + 1);
        MaterialRecord& Surface = Tool.Materials[2 * Index];
        MaterialRecord& Map = Tool.Materials[2 * Index + 1];
        Surface.Name = "(unnamed)";
        Surface.Map = &Map;
        Map.Name = "(unnamed)";
        const uint32_t Texture = GetMaterialTextureIndex(Legacy);
        // Index 0 means that no texture is named and is not damage. The upper test needs
        // TextureCount, so BuildTextures must have run before.
        if (MaterialHasTexture(Legacy) && Texture != 0 && Texture <= uint32_t(Tool.TextureCount))
        {
            Map.Texture = &Tool.Textures[Texture - 1];
            // The map shares the texture's name string, which lives in the same arena.
            Map.Name = Map.Texture->Name;
        }
        else if (MaterialHasTexture(Legacy) && Texture != 0)
        {
            Damage.Add(TexturesOutside);
        }
    }
    return true;
}

// Where a triangle corner's colour or texture coordinates come from.
struct ChannelSource
{
    // The defaults describe the constant 0, which is what a corner reads when its material is
    // missing or has no texture.
    bool Constant = true;
    float Value[3] = {0, 0, 0}; // the constant
    uint32_t PassField = 0;     // else the render-pass field giving the element per corner
    uint32_t MeshField = 0;     // of this mesh field
};

// Decides once per render pass where a value comes from, so that ReadSource need not repeat the
// lookup for every corner. A constant wins over a mesh field, and a field number past the pass's
// list gives the constant 0.
ChannelSource SourceOf(const LegacyRenderPass& Pass, uint32_t Field)
{
    ChannelSource Source;
    if (Field >= Pass.Fields.size())
    {
        return Source; // no such field: the constant 0
    }
    if (const uint8_t* Constant = GetRenderPassConstant(Pass, Field))
    {
        const uint32_t Count = GetRenderPassConstantCount(Pass, Field);
        // Shorter constants are padded with zeros: two values (u, v) become (u, v, 0).
        for (uint32_t Index = 0; Index < 3 && Index < Count; ++Index)
        {
            Source.Value[Index] = ReadElementReal(Constant, Index);
        }
        return Source;
    }
    Source.Constant = false;
    Source.PassField = Field;
    Source.MeshField = GetRenderPassMeshField(Pass, Field);
    return Source;
}

// The first three values of the source at one corner; values past the field's Dimension or
// a missing element read as 0. False when the element lies outside a mesh field that has
// elements (a damaged reference, where an empty or missing field is reported on its own).
bool ReadSource(const ChannelSource& Source, const LegacyRenderPass& Pass, const LegacyVertexSet* Set,
                uint32_t Triangle, uint32_t Corner, float Out[4])
{
    // Clearing everything first makes each early return below leave defined values; the fourth
    // value is not written again and stays 0.
    Out[0] = Out[1] = Out[2] = Out[3] = 0.0f;
    if (Source.Constant)
    {
        std::memcpy(Out, Source.Value, sizeof(Source.Value));
        return true;
    }
    if (Set == nullptr)
    {
        // Without a vertex set there is nothing to refer to, so zeros are returned without
        // counting as damage.
        return true;
    }
    const uint32_t Element = GetRenderPassFieldIndex(Pass, Source.PassField, Triangle, Corner);
    const uint8_t* Values = GetFieldElement(*Set, Source.MeshField, Element);
    const uint32_t Dimension = GetFieldDimension(*Set, Source.MeshField);
    // Dimension may be below 3: a field of two values leaves Out[2] at 0.
    for (uint32_t Index = 0; Index < 3 && Index < Dimension && Values != nullptr; ++Index)
    {
        Out[Index] = ReadElementReal(Values, Index);
    }
    // A null element in a field that has elements means that the index was out of range, which the
    // caller tallies. In an empty field nothing could have been found, so that is not reported per
    // corner.
    return Values != nullptr || GetFieldElementCount(*Set, Source.MeshField) == 0;
}

// The render passes of Model that draw its form mesh FormMesh.
template <typename Handler>
void ForEachPassOf(const LegacyModel& Model, uint32_t FormMesh, Handler&& Handle)
{
    // FillMesh runs this twice, first to size its arrays and then to fill them, so both runs must
    // visit the same passes in the same order.
    for (const LegacyRenderPass& Pass : Model.RenderPasses)
    {
        if (GetRenderPassFormMesh(Pass) == FormMesh)
        {
            Handle(Pass);
        }
    }
}

// The positions of Mesh, made once and shared by the records of every model that uses the
// mesh (they are only read), so a large mesh drawn by many models is held once. Shared is
// the mesh's slot: null until made.
float (*MeshPositions(const LegacyMesh& Mesh, float (*&Shared)[3], MemoryArena* Arena))[3]
{
    // A mesh drawn by three models is converted on the first call, and the other two get the same
    // array.
    if (Shared != nullptr)
    {
        return Shared;
    }
    const LegacyVertexSet* Set = GetVertexSet(Mesh, 0);
    const uint32_t VertexCount = Set != nullptr ? GetPositionCount(*Set) : 0;
    float (*Positions)[3] = AllocateZeroed<float[3]>(Arena, VertexCount);
    if (Positions == nullptr)
    {
        return nullptr;
    }
    for (uint32_t Vertex = 0; Vertex < VertexCount; ++Vertex)
    {
        const uint8_t* Position = GetPosition(*Set, Vertex);
        for (uint32_t Axis = 0; Axis < 3; ++Axis)
        {
            Positions[Vertex][Axis] = ReadElementReal(Position, Axis);
        }
    }
    // The slot is set after the array is complete, so a failed allocation leaves it null.
    Shared = Positions;
    return Positions;
}

// Builds the record of one form mesh as drawn by one model. Arrays are sized from the counts the
// render passes claim and filled afterwards; dropped triangles make the final TriangleCount
// smaller than the space reserved. False means that memory or a 32-bit limit was exceeded, while
// bad references are tallied and worked around.
bool FillMesh(MeshRecord& Record, ToolScene& Tool, const LegacyScene& Scene, const LegacyModel& Model,
              const LegacyFormSkeleton* FormSkeleton, const LegacyFormMesh& FormMesh, uint32_t FormMeshIndex,
              const LegacyMesh& Mesh, float (*&SharedPositions)[3], MemoryArena* Arena, DamageTally& Damage)
{
    const LegacyVertexSet* Set = GetVertexSet(Mesh, 0);
    Record.Name = "(unnamed)";
    // Points into the legacy scene, which must therefore outlive the tool scene.
    Record.LegacyMesh = &Mesh;
    const uint32_t VertexCount = Set != nullptr ? GetPositionCount(*Set) : 0;
    if (VertexCount > INT32_MAX)
    {
        return false;
    }
    Record.Positions = MeshPositions(Mesh, SharedPositions, Arena);
    if (Record.Positions == nullptr)
    {
        return false;
    }
    Record.VertexCount = static_cast<int32_t>(VertexCount);

    const uint32_t BoneCount = GetMeshBoneCount(FormMesh);
    Record.Bones = AllocateZeroed<BoneRecord*>(Arena, BoneCount);
    if (Record.Bones == nullptr)
    {
        return false;
    }
    Record.BoneCount = static_cast<int32_t>(BoneCount);
    for (uint32_t Bone = 0; Bone < BoneCount; ++Bone)
    {
        const uint32_t Channel =
            FormSkeleton != nullptr ? GetBoneChannel(*FormSkeleton, GetMeshBone(FormMesh, Bone)) : 0;
        // The path runs from the mesh's bone number to the form's bone, to its channel, to the
        // bone record. Where several forms share a channel, this finds the bone that claimed it
        // last. An unresolved bone stays as a null entry, so the numbers of the bones after it do
        // not shift.
        Record.Bones[Bone] = Channel < uint32_t(Tool.BoneByChannelCount) ? Tool.BoneByChannel[Channel] : nullptr;
        if (FormSkeleton == nullptr || GetMeshBone(FormMesh, Bone) >= GetBoneChannelCount(*FormSkeleton) ||
            Channel >= uint32_t(Tool.BoneByChannelCount))
        {
            Damage.Add(MeshBonesOutside);
        }
    }

    uint64_t TriangleCount = 0;
    uint32_t PassCount = 0;
    // An upper bound: triangles with bad references are still counted here and are left out when
    // the array is filled.
    ForEachPassOf(Model, FormMeshIndex, [&](const LegacyRenderPass& Pass) {
        TriangleCount += GetRenderPassTriangleCount(Pass);
        ++PassCount;
    });
    Record.Triangles = AllocateZeroed<TriangleRecord>(Arena, TriangleCount);
    Record.Materials = AllocateZeroed<MaterialRecord*>(Arena, PassCount);
    if (Record.Triangles == nullptr || Record.Materials == nullptr || TriangleCount > INT32_MAX)
    {
        return false;
    }

    ForEachPassOf(Model, FormMeshIndex, [&](const LegacyRenderPass& Pass) {
        // Slots follow the order of the passes, one for each, even when two passes use the same
        // material.
        const uint32_t Slot = static_cast<uint32_t>(Record.MaterialCount++);
        const uint32_t Material = GetRenderPassMaterial(Pass);
        // Turns the 1-based legacy index into the surface record of its pair, so material 3 gives
        // record 4. The doubling is done in 64 bits so that a huge index cannot wrap into range,
        // and a bad one keeps its slot as null.
        Record.Materials[Slot] =
            Material != 0 && 2 * uint64_t(Material - 1) < uint64_t(Tool.MaterialCount) ? &Tool.Materials[2 * (Material - 1)]
                                                                                         : nullptr;
        ChannelSource Color;
        ChannelSource Coordinates;
        const LegacyMaterial* Legacy = GetMaterial(Scene, Material);
        if (Legacy == nullptr)
        {
            Damage.Add(MaterialsOutside);
        }
        // For a missing or untextured material both sources keep their defaults, so colours and
        // coordinates read as 0.
        if (Legacy != nullptr && MaterialHasTexture(*Legacy))
        {
            Color = SourceOf(Pass, GetMaterialColorField(*Legacy));
            Coordinates = SourceOf(Pass, GetMaterialTextureCoordinateField(*Legacy));
            // Checked per pass and field, outside the triangle loop, so one bad field number is
            // not counted again for every corner.
            for (const uint32_t Field : {GetMaterialColorField(*Legacy), GetMaterialTextureCoordinateField(*Legacy)})
            {
                if (Field >= Pass.Fields.size())
                {
                    Damage.Add(PassFieldsOutside);
                }
            }
            for (const ChannelSource* Source : {&Color, &Coordinates})
            {
                // A constant source refers to no mesh field, so its MeshField has no meaning and
                // must not be tested.
                if (!Source->Constant && Set != nullptr && Source->MeshField >= GetFieldCount(*Set))
                {
                    Damage.Add(MeshFieldsOutside);
                }
            }
        }
        for (uint32_t Triangle = 0; Triangle < GetRenderPassTriangleCount(Pass); ++Triangle)
        {
            const uint32_t MeshTriangle = GetRenderPassMeshTriangle(Pass, Triangle);
            if (MeshTriangle >= GetTriangleCount(Mesh))
            {
                Damage.Add(TrianglesOutside);
                continue; // names no triangle of the mesh
            }
            // Written in place at the next free position, which is taken only when TriangleCount
            // advances below; a rejected triangle's position is used again.
            TriangleRecord& Out = Record.Triangles[Record.TriangleCount];
            bool Inside = true;
            uint32_t NormalsMissing = 0;
            uint32_t ElementsMissing = 0;
            for (uint32_t Corner = 0; Corner < 3; ++Corner)
            {
                TriangleCorner& To = Out.Corners[Corner];
                To.VertexIndex = GetTrianglePositionIndex(Mesh, MeshTriangle, Corner);
                // One bad corner rejects the whole triangle, and later corners cannot set Inside
                // back to true.
                Inside = Inside && To.VertexIndex < VertexCount;
                const uint8_t* Normal = Set != nullptr ? GetNormal(*Set, GetTriangleNormalIndex(Mesh, MeshTriangle, Corner))
                                                       : nullptr;
                for (uint32_t Axis = 0; Axis < 3; ++Axis)
                {
                    To.Normal[Axis] = ReadElementReal(Normal, Axis);
                }
                // A mesh without normals has none to miss.
                NormalsMissing += Normal == nullptr && Set != nullptr && GetNormalCount(*Set) != 0 ? 1 : 0;
                ElementsMissing += ReadSource(Color, Pass, Set, Triangle, Corner, To.Color) ? 0 : 1;
                ElementsMissing += ReadSource(Coordinates, Pass, Set, Triangle, Corner, To.TextureCoordinates) ? 0 : 1;
            }
            if (Inside)
            {
                // Links the triangle to the material of the pass that draws it.
                Out.MaterialSlot = Slot;
                ++Record.TriangleCount;
                // Missing normals and elements are tallied for kept triangles only; a rejected one
                // is reported once, as having a vertex outside.
                Damage.Add(NormalsOutside, 0, NormalsMissing);
                Damage.Add(ElementsOutside, 0, ElementsMissing);
            }
            else
            {
                // Wipes the corners already written, so a position that is never used again stays
                // zeroed like the rest of the spare space.
                Out = TriangleRecord{};
                Damage.Add(VerticesOutside);
            }
        }
    });
    return true;
}

// A form with 2 meshes used by 3 models gives 6 records, while the positions are converted twice,
// once per mesh. Counting and filling share one walk so that both apply the same conditions;
// otherwise the fill could run past the array.
bool BuildMeshes(ToolScene& Tool, const LegacyScene& Scene, MemoryArena* Arena, DamageTally& Damage)
{
    // One record per (model, form mesh) pair whose mesh exists. The first walk, which counts,
    // also counts what it drops.
    DamageTally* Dropped = &Damage;
    // Handle returns false to stop the walk, and that false becomes the result of the walk.
    const auto ForEachPair = [&](auto&& Handle) {
        for (uint32_t Model = 1; Model < GetModelCount(Scene); ++Model)
        {
            const LegacyModel& Legacy = *GetModel(Scene, Model);
            const LegacyForm* Form = GetForm(Scene, GetModelFormIndex(Legacy));
            if (Form == nullptr)
            {
                if (Dropped != nullptr)
                {
                    Dropped->Add(FormsOutside);
                }
                continue;
            }
            for (const LegacyRenderPass& Pass : Legacy.RenderPasses)
            {
                // No form mesh would ever match such a pass in ForEachPassOf, so it would vanish
                // unreported if it were not counted here.
                if (Dropped != nullptr && GetRenderPassFormMesh(Pass) >= Form->FormMeshes.size())
                {
                    Dropped->Add(PassesOutside);
                }
            }
            for (uint32_t Index = 0; Index < Form->FormMeshes.size(); ++Index)
            {
                const LegacyMesh* Mesh = GetMesh(Scene, GetFormMeshIndex(Form->FormMeshes[Index]));
                if (Mesh == nullptr && Dropped != nullptr)
                {
                    Dropped->Add(MeshesOutside);
                }
                if (Mesh != nullptr && !Handle(Legacy, *Form, Index, *Mesh))
                {
                    return false;
                }
            }
        }
        return true;
    };
    uint64_t Count = 0;
    ForEachPair([&](const LegacyModel&, const LegacyForm&, uint32_t, const LegacyMesh&) {
        ++Count;
        return true;
    });
    // The second walk meets the same bad references again; without this they would be reported
    // twice.
    Dropped = nullptr;
    Tool.Meshes = AllocateZeroed<MeshRecord>(Arena, Count);
    if (Tool.Meshes == nullptr || Count > INT32_MAX)
    {
        return false;
    }
    // Slot 0 is unused: mesh indices are 1-based.
    float (**Positions)[3] = AllocateZeroed<float (*)[3]>(Arena, uint64_t(GetMeshCount(Scene)) + 1);
    // Each slot holds the shared positions of one legacy mesh and starts as null, which
    // MeshPositions reads as not made yet.
    if (Positions == nullptr)
    {
        return false;
    }
    return ForEachPair([&](const LegacyModel& Model, const LegacyForm& Form, uint32_t Index, const LegacyMesh& Mesh) {
        // Stays inside the array because the first walk counted exactly the pairs that reach this
        // handler.
        MeshRecord& Record = Tool.Meshes[Tool.MeshCount++];
        const uint32_t MeshIndex = GetFormMeshIndex(Form.FormMeshes[Index]);
        // The slot is passed by reference, so the first record that uses a mesh stores the
        // positions for later ones.
        return FillMesh(Record, Tool, Scene, Model, GetFormSkeleton(Form, 0), Form.FormMeshes[Index], Index, Mesh,
                        Positions[MeshIndex], Arena, Damage);
    });
}

// Makes one record per legacy animation, whose duration is that of its longest track. It runs
// after BuildBones, whose channel count it needs to recognise tracks that animate nothing.
bool BuildAnimations(ToolScene& Tool, const LegacyScene& Scene, MemoryArena* Arena, DamageTally& Damage)
{
    const uint32_t Count = ObjectCount(GetAnimationCount(Scene));
    Tool.Animations = AllocateZeroed<AnimationRecord>(Arena, Count);
    if (Tool.Animations == nullptr)
    {
        return false;
    }
    // Set before any track is made, so that ReleaseAnimationTracks can clean up after a failure
    // partway; animations not yet reached still have a TrackCount of 0.
    Tool.AnimationCount = static_cast<int32_t>(Count);
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const LegacyAnimation& Legacy = *GetAnimation(Scene, Index + 1);
        AnimationRecord& Record = Tool.Animations[Index];
        Record.Tracks = AllocateZeroed<AnimationTrackEntry>(Arena, Legacy.TransformTracks.size());
        if (Record.Tracks == nullptr)
        {
            return false;
        }
        float Duration = 0.0f;
        for (const LegacyTrack& Track : Legacy.TransformTracks)
        {
            // The entry is counted before its track is created. If the creation throws, the
            // release finds a null Track here and still reaches the earlier ones.
            AnimationTrackEntry& Entry = Record.Tracks[Record.TrackCount++];
            Entry.Channel = GetTransformTrackChannel(Track);
            bool KeysDamaged = false;
            Entry.Track = CreateTransformTrack(GetTrackType(Track), Track.Payload.Size, Track.Payload.Data, &KeysDamaged);
            Damage.Add(DamagedTrackKeys, 0, KeysDamaged ? 1 : 0);
            Damage.Add(TrackChannelsOutside, 0, Entry.Channel >= uint32_t(Tool.BoneByChannelCount) ? 1 : 0);
            if (Entry.Track != nullptr && Entry.Track->GetDuration() > Duration)
            {
                Duration = Entry.Track->GetDuration();
            }
        }
        Record.Duration = Duration;
        // An animation without length still gets one frame and a nonzero step.
        Record.FrameCount = 1;
        Record.TimeStep = 1.0f;
        if (Duration > 0.0f)
        {
            // Ties to even; a duration beyond any frame count a file can mean is cut to the
            // largest count rather than overflowing.
            const double Frames = std::nearbyint(double(Duration) * FramesPerSecond);
            // A duration of 0.375 s times 60 is 22.5, which rounds to 22 frames. A very short one
            // of 0.005 s gives 0.3 and so 0 frames, which is why the division below is guarded.
            // The comparison comes before the cast because converting a double beyond the int32_t
            // range is undefined.
            Record.FrameCount = Frames < double(INT32_MAX) ? static_cast<int32_t>(Frames) : INT32_MAX;
            // FrameCount intervals of TimeStep make up the Duration, so the exporter's
            // samples (sample s at s x TimeStep / Oversampling) end exactly at the last key.
            if (Record.FrameCount >= 1)
            {
                // For 0.375 s in 22 frames the step is about 0.01705 s, slightly more than 1/60 s,
                // so that 22 steps cover the full duration.
                Record.TimeStep = static_cast<float>(double(Duration) / Record.FrameCount);
            }
        }
    }
    return true;
}

} // namespace

// Returns null when a stage fails, and lets exceptions through after releasing the tracks. In both
// cases the arena keeps the unfinished records until its owner destroys it. On success the caller
// must call ReleaseAnimationTracks before destroying the arena, because the arrays leading to the
// tracks lie in it.
ToolScene* BuildToolScene(const char* SourceFileName, const LegacyScene& Scene, MemoryArena* Arena)
{
    ToolScene* Tool = AllocateZeroed<ToolScene>(Arena, 1);
    if (Tool == nullptr)
    {
        return nullptr;
    }
    Tool->FromArtToolName = "zvn2zv2";
    const float* Axes = Scene.Version.AxisSystem;
    // The axis system is read as vectors of three floats, with right, up and back at offsets 3, 6
    // and 9. The length of the right axis alone sets the scale; the other two lengths are
    // discarded.
    Tool->UnitsPerMeter = NormaliseAxis(Axes + 3, Tool->RightVector);
    NormaliseAxis(Axes + 6, Tool->UpVector);
    NormaliseAxis(Axes + 9, Tool->BackVector);
    // The pointer is kept and the text is not copied, so the file name must outlive the scene.
    Tool->FromFileName = SourceFileName;
    DamageTally Damage;
    bool Built = false;
    try
    {
        // The order matters: materials look up textures, meshes look up materials and bones by
        // channel, and animations check against the channel count. The first stage to fail keeps
        // the rest from running.
        Built = BuildBones(*Tool, Scene, Arena, Damage) && BuildTextures(*Tool, Scene, Arena, Damage) &&
                BuildMaterials(*Tool, Scene, Arena, Damage) && BuildMeshes(*Tool, Scene, Arena, Damage) &&
                BuildAnimations(*Tool, Scene, Arena, Damage);
        // Reached after a failed stage too, so damage met up to that point is still reported.
        Damage.Report("");
    }
    catch (...)
    {
        // The track objects are the language's own heap objects, not the arena's: the caller
        // never sees this scene, so they are released here before the failure goes on.
        ReleaseAnimationTracks(*Tool);
        throw;
    }
    if (!Built)
    {
        // BuildAnimations may have failed after creating the tracks of earlier animations.
        ReleaseAnimationTracks(*Tool);
        return nullptr;
    }
    return Tool;
}

// Puts every bone back to its rest transform and marks all world transforms stale, so nothing from
// the previously sampled frame carries over.
void ResetToRestPose(ToolScene& Scene)
{
    for (int32_t Index = 0; Index < Scene.BoneCount; ++Index)
    {
        Scene.Bones[Index].CurrentTransform = Scene.Bones[Index].RestTransform;
        // Has to be cleared for all bones together: ComputeWorldTransform stops at the first valid
        // ancestor and would build on an outdated one.
        Scene.Bones[Index].WorldValid = false;
    }
}

// Brings the bone and its stale ancestors up to date. Ancestors computed for one bone are reused
// by the next, so asking for all bones after a reset computes each of them once. The parent chain
// must be free of cycles, which BreakParentCycles ensures during the build.
void ComputeWorldTransform(BoneRecord& Bone)
{
    // Iterative, so that a long parent chain cannot exhaust the call stack: collect the bones
    // up to the first one whose world transform is valid, then compute them from the top.
    std::array<BoneRecord*, 64> Near;
    // Takes the bones beyond the first 64 of a chain, so usual depths get by with the fixed array.
    zarvel::Vector<BoneRecord*> Far;
    size_t Count = 0;
    for (BoneRecord* At = &Bone; At != nullptr && !At->WorldValid; At = At->Parent)
    {
        if (Count < Near.size())
        {
            Near[Count] = At;
        }
        else
        {
            Far.push_back(At);
        }
        ++Count;
    }
    while (Count != 0)
    {
        --Count;
        // Bones were collected from child to ancestor and are taken in reverse. In a chain of 66,
        // positions 65 and 64 come from Far[1] and Far[0], then Near[63] follows.
        BoneRecord* At = Count < Near.size() ? Near[Count] : Far[Count - Near.size()];
        if (At->Parent != nullptr)
        {
            // The parent is ready at this point: it was either valid when the walk stopped or
            // computed in the previous round.
            Multiply(At->WorldTransform, At->Parent->WorldTransform, At->CurrentTransform);
        }
        else
        {
            At->WorldTransform = At->CurrentTransform;
        }
        At->WorldValid = true;
    }
}

// Sets the pose of one frame. Bones without a usable track stay at rest, and world transforms are
// left stale for ComputeWorldTransform. With a duration of 2 s and 120 intervals, frame 30 is
// sampled at 0.5 s.
void SampleAnimation(ToolScene& Scene, const AnimationRecord& Animation, int32_t Frame, int32_t FrameCountForSampling)
{
    ResetToRestPose(Scene);
    // Frame of FrameCountForSampling intervals over the duration: frame N is the end, and no
    // frame lies beyond it. Without intervals there is only the start.
    float Time = FrameCountForSampling > 0
                     ? static_cast<float>(double(Frame) * Animation.Duration / FrameCountForSampling)
                     : 0.0f;
    // Catches a frame number past the interval count: frame 130 of 120 over 2 s would give about
    // 2.17 s and is cut to 2 s.
    if (Time > Animation.Duration)
    {
        Time = Animation.Duration;
    }
    for (int32_t Index = 0; Index < Animation.TrackCount; ++Index)
    {
        const AnimationTrackEntry& Entry = Animation.Tracks[Index];
        // Skips entries without a track object, with a channel outside the array, or with a
        // channel that no bone claimed.
        if (Entry.Track == nullptr || Entry.Channel >= uint32_t(Scene.BoneByChannelCount) ||
            Scene.BoneByChannel[Entry.Channel] == nullptr)
        {
            continue;
        }
        float Position[3] = {0, 0, 0};
        float Orientation[4] = {0, 0, 0, 1};
        float ScaleShear[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // When sampling yields nothing, the bone keeps the rest transform set above.
        if (Entry.Track->Sample(Time, Position, Orientation, ScaleShear))
        {
            float Rows[3][3];
            ScaleShearRows(ScaleShear, Rows);
            // The sampled transform replaces the rest transform and is not combined with it. If
            // two tracks name the same channel, the later one wins.
            SetTransformWithIdentityCheck(Scene.BoneByChannel[Entry.Channel]->CurrentTransform, Position, Orientation,
                                          Rows);
        }
    }
}

// Releases the track objects, while the arrays holding them remain the arena's. It must therefore
// run while the arena still exists.
void ReleaseAnimationTracks(ToolScene& Scene)
{
    for (int32_t Index = 0; Index < Scene.AnimationCount; ++Index)
    {
        AnimationRecord& Animation = Scene.Animations[Index];
        for (int32_t Track = 0; Track < Animation.TrackCount; ++Track)
        {
            ReleaseTransformTrack(Animation.Tracks[Track].Track);
            // Clearing the pointer keeps a second call from releasing the same object again, and
            // SampleAnimation then skips the entry.
            Animation.Tracks[Track].Track = nullptr;
        }
    }
}

} // namespace zvn2zv2
