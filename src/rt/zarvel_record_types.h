/*
 * Ties each native record to the table that describes it, at compile time. The structs are ordered
 * so that whatever one embeds by value is complete before it, while pointers rely on the forward
 * declarations. The DefinitionOf specializations then map a C++ type to its table, so a template
 * that knows only the type of a field or element can find the definition. NamedRecordTypes gives a
 * second way to the same tables, by name or placement setting.
 */
#pragma once

// Every record type a ZV2 file holds: the native C++ records and their compiled-in type
// definitions. Record and field names are the file format's own; the definitions are built
// from the fields (zarvel_member_inference.h). The root of every file is one file_info.

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_member_inference.h"
#include "rt/zarvel_transform.h"

#include <cstdint>

namespace zarvel
{

// Needed where a record points to one defined later, as material_map does to material and mesh to
// tri_topology; a pointer needs only the name. A member held by value needs the full struct, so
// curve stands before vector_track and pixel_layout before texture.
struct animation;
struct art_tool_info;
struct bone;
struct bone_binding;
struct camera_info;
struct curve;
struct exporter_info;
struct file_info;
struct light_info;
struct material;
struct material_binding;
struct material_map;
struct mesh;
struct model;
struct model_mesh_binding;
struct morph_target;
struct periodic_loop;
struct pixel_layout;
struct skeleton;
struct strings;
struct text_track;
struct text_track_entry;
struct texture;
struct texture_image;
struct texture_mip_level;
struct track_group;
struct transform_track;
struct tri_annotation_set;
struct tri_material_group;
struct tri_topology;
struct vector_track;
struct vertex_annotation_set;
struct vertex_data;

// Element types: one-member records named after their kind, for arrays of plain values.
struct strings { const char* String; };
// The struct adds nothing around its value, so an array of int16_t is laid out like an array of
// these and can share their definition. The other one-value elements work the same way.
struct int16_element { int16_t Int16; };
struct int32_element { int32_t Int32; };
struct uint8_element { uint8_t UInt8; };
struct uint32_element { uint32_t UInt32; };
struct real32_element { float Real32; };
// Three floats count as one element: 30 floats make 10 of these, but 30 elements in an array of
// plain float.
struct real32x3_element { float Real32[3]; };
struct real32x4_element { float Real32[4]; };
// The type is written with its namespace because the member has the same name and hides it inside
// the struct; bone does the same.
struct transform_element { zarvel::Transform Transform; };

struct art_tool_info
{
    const char* FromArtToolName;
    int32_t ArtToolMajorRevision;
    int32_t ArtToolMinorRevision;
    float UnitsPerMeter;
    float Origin[3];
    float RightVector[3];
    float UpVector[3];
    float BackVector[3];
};

struct exporter_info
{
    const char* ExporterName;
    int32_t ExporterMajorRevision;
    int32_t ExporterMinorRevision;
    int32_t ExporterCustomization;
    int32_t ExporterBuildNumber;
};

// The curve does not say how many floats make up one control, since Controls is a flat list. The
// owner has to know: with a Dimension of 3 in vector_track, 30 floats are 10 controls.
struct curve
{
    int32_t Degree;
    ArrayReference<float> Knots;
    ArrayReference<float> Controls;
};

struct material_map
{
    const char* Usage;
    // A map leads to another material, which may have maps of its own. Nothing in the types rules
    // out a loop, so a walk over materials has to remember where it has been.
    material* Map;
};

struct material
{
    const char* Name;
    ArrayReference<material_map> Maps;
    texture* Texture;
    // The C++ type names no record, so the layout of what this refers to is not fixed here. The
    // same holds for ExtendedData in the other records.
    VariantReference ExtendedData;
};

struct bone_binding
{
    // The bone is given by name, with no index or pointer, so matching it to a bone of a skeleton
    // means comparing strings.
    const char* BoneName;
    float OBBMin[3];
    float OBBMax[3];
    ArrayReference<int32_t> TriangleIndices;
};

struct material_binding
{
    material* Material;
};

struct morph_target
{
    const char* ScalarName;
    // A full vertex_data, whose vertex format is its own, so it need not match the format of the
    // mesh's PrimaryVertexData.
    vertex_data* VertexData;
};

struct mesh
{
    const char* Name;
    // Held by pointer, like PrimaryTopology, so two meshes can refer to the same data; a change
    // made through one then shows in the other.
    vertex_data* PrimaryVertexData;
    ArrayReference<morph_target> MorphTargets;
    tri_topology* PrimaryTopology;
    ArrayReference<material_binding> MaterialBindings;
    ArrayReference<bone_binding> BoneBindings;
    VariantReference ExtendedData;
};

struct model_mesh_binding
{
    mesh* Mesh;
};

struct model
{
    const char* Name;
    skeleton* Skeleton;
    zarvel::Transform InitialPlacement;
    ArrayReference<model_mesh_binding> MeshBindings;
};

struct periodic_loop
{
    float Radius;
    float dAngle;
    float dZ;
    float BasisX[3];
    float BasisY[3];
    float Axis[3];
};

// Entry i of both arrays describes the same component. In a pixel of 4 bytes, a shift of 16 with 8
// bits places a component in bits 16 to 23.
struct pixel_layout
{
    int32_t BytesPerPixel;
    int32_t ShiftForComponent[4];
    int32_t BitsForComponent[4];
};

// Laid out like camera_info but a type of its own: DefinitionOf chooses by C++ type, so an alias
// could not have a separate definition.
struct light_info
{
    VariantReference ExtendedData;
};

struct camera_info
{
    VariantReference ExtendedData;
};

struct bone
{
    const char* Name;
    // A number, not a pointer, so it has meaning only against the array that holds the bones;
    // reordering that array means renumbering these too.
    int32_t ParentIndex;
    zarvel::Transform Transform;
    // Stored apart from Transform and in another form. Nothing in the record keeps the two in step
    // when one is edited.
    float InverseWorldTransform[16];
    light_info* LightInfo;
    camera_info* CameraInfo;
    VariantReference ExtendedData;
};

struct skeleton
{
    const char* Name;
    ArrayReference<bone> Bones;
};

struct texture_mip_level
{
    int32_t Stride;
    // Raw bytes. Neither the level nor its image records dimensions or encoding, so reading them
    // takes Width, Height, Encoding, SubFormat and Layout from the texture above.
    ArrayReference<uint8_t> Pixels;
};

struct texture_image
{
    ArrayReference<texture_mip_level> MIPLevels;
};

struct texture
{
    const char* FromFileName;
    // Inside the struct this name means the field; outside it, the member table declared below. It
    // is a plain int32_t, like Encoding and SubFormat, so the type does not limit it to known
    // values.
    int32_t TextureType;
    int32_t Width;
    int32_t Height;
    int32_t Encoding;
    int32_t SubFormat;
    pixel_layout Layout;
    ArrayReference<texture_image> Images;
    VariantReference ExtendedData;
};

struct vector_track
{
    const char* Name;
    int32_t Dimension;
    curve ValueCurve;
};

// Each part has a curve with its own degree and knots, so position, orientation and scale/shear
// need not share the number or times of their knots.
struct transform_track
{
    const char* Name;
    curve PositionCurve;
    curve OrientationCurve;
    curve ScaleShearCurve;
};

struct text_track_entry
{
    float TimeStamp;
    const char* Text;
};

struct text_track
{
    const char* Name;
    ArrayReference<text_track_entry> Entries;
};

struct track_group
{
    const char* Name;
    ArrayReference<vector_track> VectorTracks;
    ArrayReference<transform_track> TransformTracks;
    ArrayReference<float> TransformLODErrors;
    ArrayReference<text_track> TextTracks;
    zarvel::Transform InitialPlacement;
    int32_t AccumulationFlags;
    float LoopTranslation[3];
    // A pointer, like RootMotion, so it can be null and needs a check before use; InitialPlacement
    // is a value and is present in every group.
    periodic_loop* PeriodicLoop;
    transform_track* RootMotion;
    VariantReference ExtendedData;
};

struct animation
{
    const char* Name;
    float Duration;
    float TimeStep;
    // References, not the records themselves, so a group here can be the same one that file_info
    // lists in TrackGroups.
    ArrayOfReferences<track_group> TrackGroups;
};

// Describes a run of neighbouring triangles: TriFirst 10 with TriCount 5 covers triangles 10 to
// 14, and a count of 0 is an empty run.
struct tri_material_group
{
    int32_t MaterialIndex;
    int32_t TriFirst;
    int32_t TriCount;
};

struct tri_annotation_set
{
    const char* Name;
    VariantArrayReference TriAnnotations;
    ArrayReference<int32_t> TriAnnotationIndices;
};

struct tri_topology
{
    ArrayReference<tri_material_group> Groups;
    ArrayReference<int32_t> Indices;
    // The 16-bit counterpart of Indices. int16_t is signed, so the bits of 40000 read as -25536
    // until converted to uint16_t.
    ArrayReference<int16_t> Indices16;
    ArrayReference<int32_t> VertexToVertexMap;
    ArrayReference<int32_t> VertexToTriangleMap;
    ArrayReference<int32_t> SideToNeighborMap;
    ArrayReference<int32_t> BonesForTriangle;
    ArrayReference<int32_t> TriangleToBoneIndices;
    ArrayReference<tri_annotation_set> TriAnnotationSets;
};

struct vertex_annotation_set
{
    const char* Name;
    VariantArrayReference VertexAnnotations;
    ArrayReference<int32_t> VertexAnnotationIndices;
};

struct vertex_data
{
    VariantArrayReference Vertices; // the vertex format is a definition made at run time
    ArrayReference<vertex_annotation_set> VertexAnnotationSets;
};

struct file_info
{
    art_tool_info* ArtToolInfo;
    exporter_info* ExporterInfo;
    const char* FromFileName;
    // The lists from here to Animations hold references, so a record listed here can also be
    // pointed to from elsewhere, as a material points to its texture.
    ArrayOfReferences<texture> Textures;
    ArrayOfReferences<material> Materials;
    ArrayOfReferences<skeleton> Skeletons;
    ArrayOfReferences<vertex_data> VertexDatas;
    ArrayOfReferences<tri_topology> TriTopologies;
    ArrayOfReferences<mesh> Meshes;
    ArrayOfReferences<model> Models;
    ArrayOfReferences<track_group> TrackGroups;
    ArrayOfReferences<animation> Animations;
    VariantReference ExtendedData;
};

// The definitions.
extern const MemberDefinition StringsType[];
extern const MemberDefinition Int16ElementType[];
extern const MemberDefinition Int32ElementType[];
extern const MemberDefinition UInt8ElementType[];
extern const MemberDefinition UInt32ElementType[];
extern const MemberDefinition Real32ElementType[];
extern const MemberDefinition Real32x3ElementType[];
extern const MemberDefinition Real32x4ElementType[];
extern const MemberDefinition TransformElementType[];

// Declared without a bound, so a new field changes the struct and its table but not these lines.
extern const MemberDefinition AnimationType[];
extern const MemberDefinition ArtToolInfoType[];
extern const MemberDefinition CurveType[];
extern const MemberDefinition ExporterInfoType[];
extern const MemberDefinition MaterialMapType[];
extern const MemberDefinition MaterialType[];
extern const MemberDefinition BoneBindingType[];
extern const MemberDefinition MaterialBindingType[];
extern const MemberDefinition MorphTargetType[];
extern const MemberDefinition MeshType[];
extern const MemberDefinition ModelMeshBindingType[];
extern const MemberDefinition ModelType[];
extern const MemberDefinition PeriodicLoopType[];
extern const MemberDefinition PixelLayoutType[];
extern const MemberDefinition LightInfoType[];
extern const MemberDefinition CameraInfoType[];
extern const MemberDefinition BoneType[];
extern const MemberDefinition SkeletonType[];
extern const MemberDefinition TextureMipLevelType[];
extern const MemberDefinition TextureImageType[];
extern const MemberDefinition TextureType[];
extern const MemberDefinition VectorTrackType[];
extern const MemberDefinition TransformTrackType[];
extern const MemberDefinition TextTrackEntryType[];
extern const MemberDefinition TextTrackType[];
extern const MemberDefinition TrackGroupType[];
extern const MemberDefinition TriMaterialGroupType[];
extern const MemberDefinition TriAnnotationSetType[];
extern const MemberDefinition TriTopologyType[];
extern const MemberDefinition VertexAnnotationSetType[];
extern const MemberDefinition VertexDataType[];
extern const MemberDefinition FileInfoType[];

// Arrays of plain values use the element types; records their own definitions.
template <>
inline constexpr const MemberDefinition* DefinitionOf<const char*> = StringsType;
// A specialization must be seen before the first use that would instantiate the general template,
// so code asking for these definitions includes this header first. The pointer can be constexpr
// although the table is defined elsewhere, because the address of a static object is a constant
// expression. Being inline, the variable is shared by all files that include it.
template <>
inline constexpr const MemberDefinition* DefinitionOf<int16_t> = Int16ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<int32_t> = Int32ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<uint8_t> = UInt8ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<uint32_t> = UInt32ElementType;
// A bare float maps to the one-float element, so groups of three or four have to be asked for by
// their record types.
template <>
inline constexpr const MemberDefinition* DefinitionOf<float> = Real32ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<Transform> = TransformElementType;
// The element records lead to the same tables as the bare types, so an array of strings and one of
// const char* have the same definition.
template <>
inline constexpr const MemberDefinition* DefinitionOf<strings> = StringsType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<int16_element> = Int16ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<int32_element> = Int32ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<uint8_element> = UInt8ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<uint32_element> = UInt32ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<real32_element> = Real32ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<real32x3_element> = Real32x3ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<real32x4_element> = Real32x4ElementType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<transform_element> = TransformElementType;
// From here on each record maps to its own table. Every table has the same C++ type, so naming the
// wrong one would still compile.
template <>
inline constexpr const MemberDefinition* DefinitionOf<animation> = AnimationType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<art_tool_info> = ArtToolInfoType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<curve> = CurveType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<exporter_info> = ExporterInfoType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<material_map> = MaterialMapType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<material> = MaterialType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<bone_binding> = BoneBindingType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<material_binding> = MaterialBindingType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<morph_target> = MorphTargetType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<mesh> = MeshType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<model_mesh_binding> = ModelMeshBindingType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<model> = ModelType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<periodic_loop> = PeriodicLoopType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<pixel_layout> = PixelLayoutType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<light_info> = LightInfoType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<camera_info> = CameraInfoType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<bone> = BoneType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<skeleton> = SkeletonType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<texture_mip_level> = TextureMipLevelType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<texture_image> = TextureImageType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<texture> = TextureType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<vector_track> = VectorTrackType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<transform_track> = TransformTrackType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<text_track_entry> = TextTrackEntryType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<text_track> = TextTrackType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<track_group> = TrackGroupType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<tri_material_group> = TriMaterialGroupType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<tri_annotation_set> = TriAnnotationSetType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<tri_topology> = TriTopologyType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<vertex_annotation_set> = VertexAnnotationSetType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<vertex_data> = VertexDataType;
template <>
inline constexpr const MemberDefinition* DefinitionOf<file_info> = FileInfoType;

// A record type with a name and a placement setting, in the order of the settings.
struct NamedRecordType
{
    const char* Name;
    const MemberDefinition* Type;
    // Equals FirstPlacementSettingIdentifier plus the row's index; number and position say the
    // same thing and must agree.
    uint32_t PlacementSettingIdentifier;
};

// Fixes the bound of the array: an extra row does not compile, but a missing one leaves a last row
// with null pointers and identifier 0.
constexpr uint32_t NamedRecordTypeCount = 32;
// Subtracting this from an identifier gives its row: 0x1000A gives 9, mesh. The arithmetic is
// unsigned, so a smaller identifier wraps to a huge number, and a single comparison with
// NamedRecordTypeCount can rule out both ends.
constexpr uint32_t FirstPlacementSettingIdentifier = 0x10001;
extern const NamedRecordType NamedRecordTypes[NamedRecordTypeCount];

} // namespace zarvel
