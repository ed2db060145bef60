#include "zvn_sample.h"

namespace zvntest
{

using namespace zvn2zv2;

ZVNFileSpec MakeSampleSpec()
{
    ZVNFileSpec Spec;
    // A short header of other data before the marker, as in files embedded in larger ones.
    Spec.Prefix = Concat({NonZeroBytes(16, 0x7E), ZeroBytes(496)});

    FrameDirectory& Version = Spec.AddFrameDirectory(VersionFrameDirectoryMagicValue);
    FrameEntry& VersionSection = Version.Add(VersionSectionMagicValue);
    VersionSection.Children.push_back({RuntimeVersionMagicValue, UInt32Bytes({2, 1}), {}});
    VersionSection.Children.push_back({ExporterVersionMagicValue, UInt32Bytes({2, 1}), {}});
    VersionSection.Children.push_back({ModelerAxisSystemMagicValue, UInt32Bytes({0, 1, 2}), {}});

    FrameDirectory& Standard = Spec.AddFrameDirectory(StandardFrameDirectoryMagicValue);
    Standard.Add(StringTableMagicValue, UInt32Bytes({0}));
    FrameEntry& Skeletons = Standard.Add(SkeletonSectionMagicValue);
    FrameEntry Skeleton{SkeletonMagicValue, UInt32Bytes({1}), {}};
    FrameEntry Bones{BoneSectionMagicValue, {}, {}};
    for (uint32_t Bone = 0; Bone < 3; ++Bone)
    {
        Bones.Children.push_back({BoneMagicValue, UInt32Bytes({Bone, Bone == 0 ? 0u : Bone}), {}});
    }
    Skeleton.Children.push_back(Bones);
    Skeletons.Children.push_back(Skeleton);
    FrameEntry& Meshes = Standard.Add(MeshSectionMagicValue);
    Meshes.Children.push_back({MeshMagicValue, UInt32Bytes({1, 3}), {}});
    FrameEntry& Materials = Standard.Add(MaterialSectionMagicValue);
    Materials.Children.push_back({MaterialMagicValue, UInt32Bytes({1}), {}});
    FrameEntry& Textures = Standard.Add(TextureSectionMagicValue);
    Textures.Children.push_back({TextureMapMagicValue, UInt32Bytes({4, 4}), {}});
    FrameEntry& Animations = Standard.Add(AnimationSectionMagicValue);
    Animations.Children.push_back({AnimationMagicValue, UInt32Bytes({1}), {}});
    return Spec;
}

} // namespace zvntest
