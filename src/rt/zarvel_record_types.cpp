/*
 * Builds the constant tables that describe the fields of each record, then lists the named ones
 * with their placement settings. A table has one entry per field, in the order the struct declares
 * them, and is closed by EndOfRecord for the same record. DefinitionOf hands a table out as a bare
 * pointer, so the closing entry, not an array length, has to show where it stops. The tables may
 * stand in any order, but the rows of NamedRecordTypes are tied to the setting numbers.
 */
#include "rt/zarvel_record_types.h"

namespace zarvel
{

// A const array at namespace scope is private to its source file unless it was declared extern
// first. The included header does that, which lets other files link to these tables.
const MemberDefinition StringsType[] = {
    ZARVEL_MEMBER(strings, String),
    EndOfRecord<strings>(),
};

const MemberDefinition Int16ElementType[] = {
    ZARVEL_MEMBER(int16_element, Int16),
    EndOfRecord<int16_element>(),
};

const MemberDefinition Int32ElementType[] = {
    ZARVEL_MEMBER(int32_element, Int32),
    EndOfRecord<int32_element>(),
};

// Also describes arrays of bare uint8_t, such as Pixels in texture_mip_level, because
// DefinitionOf<uint8_t> points here.
const MemberDefinition UInt8ElementType[] = {
    ZARVEL_MEMBER(uint8_element, UInt8),
    EndOfRecord<uint8_element>(),
};

const MemberDefinition UInt32ElementType[] = {
    ZARVEL_MEMBER(uint32_element, UInt32),
    EndOfRecord<uint32_element>(),
};

// Written just like the entries for three and four floats below; the count can only come from the
// field's own type, float here against float[3] and float[4].
const MemberDefinition Real32ElementType[] = {
    ZARVEL_MEMBER(real32_element, Real32),
    EndOfRecord<real32_element>(),
};

const MemberDefinition Real32x3ElementType[] = {
    ZARVEL_MEMBER(real32x3_element, Real32),
    EndOfRecord<real32x3_element>(),
};

const MemberDefinition Real32x4ElementType[] = {
    ZARVEL_MEMBER(real32x4_element, Real32),
    EndOfRecord<real32x4_element>(),
};

const MemberDefinition TransformElementType[] = {
    ZARVEL_MEMBER(transform_element, Transform),
    EndOfRecord<transform_element>(),
};

// TrackGroups holds records whose table, TrackGroupType, is defined further down; the header has
// already declared it, so the order does not matter.
const MemberDefinition AnimationType[] = {
    ZARVEL_MEMBER(animation, Name),
    ZARVEL_MEMBER(animation, Duration),
    ZARVEL_MEMBER(animation, TimeStep),
    ZARVEL_MEMBER(animation, TrackGroups),
    EndOfRecord<animation>(),
};

const MemberDefinition ArtToolInfoType[] = {
    ZARVEL_MEMBER(art_tool_info, FromArtToolName),
    ZARVEL_MEMBER(art_tool_info, ArtToolMajorRevision),
    ZARVEL_MEMBER(art_tool_info, ArtToolMinorRevision),
    ZARVEL_MEMBER(art_tool_info, UnitsPerMeter),
    ZARVEL_MEMBER(art_tool_info, Origin),
    ZARVEL_MEMBER(art_tool_info, RightVector),
    ZARVEL_MEMBER(art_tool_info, UpVector),
    ZARVEL_MEMBER(art_tool_info, BackVector),
    EndOfRecord<art_tool_info>(),
};

// vector_track holds one curve by value and transform_track three, so a field added here also
// changes the size of those records and moves OrientationCurve and ScaleShearCurve.
const MemberDefinition CurveType[] = {
    ZARVEL_MEMBER(curve, Degree),
    ZARVEL_MEMBER(curve, Knots),
    ZARVEL_MEMBER(curve, Controls),
    EndOfRecord<curve>(),
};

const MemberDefinition ExporterInfoType[] = {
    ZARVEL_MEMBER(exporter_info, ExporterName),
    ZARVEL_MEMBER(exporter_info, ExporterMajorRevision),
    ZARVEL_MEMBER(exporter_info, ExporterMinorRevision),
    ZARVEL_MEMBER(exporter_info, ExporterCustomization),
    ZARVEL_MEMBER(exporter_info, ExporterBuildNumber),
    EndOfRecord<exporter_info>(),
};

// Map leads to material, and material leads back here through Maps, so the two types form a cycle.
// Code that follows types from record to record has to stop at those it has already seen.
const MemberDefinition MaterialMapType[] = {
    ZARVEL_MEMBER(material_map, Usage),
    ZARVEL_MEMBER(material_map, Map),
    EndOfRecord<material_map>(),
};

// ExtendedData is a VariantReference, whose C++ type names no record, so unlike Maps and Texture
// it gives no compiled-in table to follow.
const MemberDefinition MaterialType[] = {
    ZARVEL_MEMBER(material, Name),
    ZARVEL_MEMBER(material, Maps),
    ZARVEL_MEMBER(material, Texture),
    ZARVEL_MEMBER(material, ExtendedData),
    EndOfRecord<material>(),
};

// OBBMin and OBBMax are float[3] fields: each is one entry covering three floats, not three
// entries.
const MemberDefinition BoneBindingType[] = {
    ZARVEL_MEMBER(bone_binding, BoneName),
    ZARVEL_MEMBER(bone_binding, OBBMin),
    ZARVEL_MEMBER(bone_binding, OBBMax),
    ZARVEL_MEMBER(bone_binding, TriangleIndices),
    EndOfRecord<bone_binding>(),
};

// One pointer wrapped in a record, which gives the array in mesh an element type with its own
// definition and placement setting, 0x10008.
const MemberDefinition MaterialBindingType[] = {
    ZARVEL_MEMBER(material_binding, Material),
    EndOfRecord<material_binding>(),
};

const MemberDefinition MorphTargetType[] = {
    ZARVEL_MEMBER(morph_target, ScalarName),
    ZARVEL_MEMBER(morph_target, VertexData),
    EndOfRecord<morph_target>(),
};

// PrimaryVertexData and PrimaryTopology are pointers, while MorphTargets, MaterialBindings and
// BoneBindings are arrays of records. The entries look alike; only the field types tell them
// apart.
const MemberDefinition MeshType[] = {
    ZARVEL_MEMBER(mesh, Name),
    ZARVEL_MEMBER(mesh, PrimaryVertexData),
    ZARVEL_MEMBER(mesh, MorphTargets),
    ZARVEL_MEMBER(mesh, PrimaryTopology),
    ZARVEL_MEMBER(mesh, MaterialBindings),
    ZARVEL_MEMBER(mesh, BoneBindings),
    ZARVEL_MEMBER(mesh, ExtendedData),
    EndOfRecord<mesh>(),
};

const MemberDefinition ModelMeshBindingType[] = {
    ZARVEL_MEMBER(model_mesh_binding, Mesh),
    EndOfRecord<model_mesh_binding>(),
};

// InitialPlacement is stored inside the model, so the size of Transform affects where MeshBindings
// lies.
const MemberDefinition ModelType[] = {
    ZARVEL_MEMBER(model, Name),
    ZARVEL_MEMBER(model, Skeleton),
    ZARVEL_MEMBER(model, InitialPlacement),
    ZARVEL_MEMBER(model, MeshBindings),
    EndOfRecord<model>(),
};

const MemberDefinition PeriodicLoopType[] = {
    ZARVEL_MEMBER(periodic_loop, Radius),
    ZARVEL_MEMBER(periodic_loop, dAngle),
    ZARVEL_MEMBER(periodic_loop, dZ),
    ZARVEL_MEMBER(periodic_loop, BasisX),
    ZARVEL_MEMBER(periodic_loop, BasisY),
    ZARVEL_MEMBER(periodic_loop, Axis),
    EndOfRecord<periodic_loop>(),
};

// Three entries cover nine int32_t values, one scalar and two arrays of four. texture holds this
// record by value, so these 36 bytes are part of every texture.
const MemberDefinition PixelLayoutType[] = {
    ZARVEL_MEMBER(pixel_layout, BytesPerPixel),
    ZARVEL_MEMBER(pixel_layout, ShiftForComponent),
    ZARVEL_MEMBER(pixel_layout, BitsForComponent),
    EndOfRecord<pixel_layout>(),
};

// Has the same single field as camera_info, yet keeps its own table and setting, 0x1000F against
// 0x10010, so the two stay distinct kinds of record.
const MemberDefinition LightInfoType[] = {
    ZARVEL_MEMBER(light_info, ExtendedData),
    EndOfRecord<light_info>(),
};

const MemberDefinition CameraInfoType[] = {
    ZARVEL_MEMBER(camera_info, ExtendedData),
    EndOfRecord<camera_info>(),
};

// The two transforms differ in kind: Transform is a field of the Transform type, while
// InverseWorldTransform is sixteen plain floats.
const MemberDefinition BoneType[] = {
    ZARVEL_MEMBER(bone, Name),
    ZARVEL_MEMBER(bone, ParentIndex),
    ZARVEL_MEMBER(bone, Transform),
    ZARVEL_MEMBER(bone, InverseWorldTransform),
    ZARVEL_MEMBER(bone, LightInfo),
    ZARVEL_MEMBER(bone, CameraInfo),
    ZARVEL_MEMBER(bone, ExtendedData),
    EndOfRecord<bone>(),
};

const MemberDefinition SkeletonType[] = {
    ZARVEL_MEMBER(skeleton, Name),
    ZARVEL_MEMBER(skeleton, Bones),
    EndOfRecord<skeleton>(),
};

// Pixels is described as bytes whatever the texture's Encoding, so nothing in this table tells how
// wide a pixel is.
const MemberDefinition TextureMipLevelType[] = {
    ZARVEL_MEMBER(texture_mip_level, Stride),
    ZARVEL_MEMBER(texture_mip_level, Pixels),
    EndOfRecord<texture_mip_level>(),
};

const MemberDefinition TextureImageType[] = {
    ZARVEL_MEMBER(texture_image, MIPLevels),
    EndOfRecord<texture_image>(),
};

// TextureType means two things here: the array being defined, and the int32_t field named in the
// second entry. The field name belongs to the file format, so renaming the array must leave it
// alone.
const MemberDefinition TextureType[] = {
    ZARVEL_MEMBER(texture, FromFileName),
    ZARVEL_MEMBER(texture, TextureType),
    ZARVEL_MEMBER(texture, Width),
    ZARVEL_MEMBER(texture, Height),
    ZARVEL_MEMBER(texture, Encoding),
    ZARVEL_MEMBER(texture, SubFormat),
    ZARVEL_MEMBER(texture, Layout),
    ZARVEL_MEMBER(texture, Images),
    ZARVEL_MEMBER(texture, ExtendedData),
    EndOfRecord<texture>(),
};

const MemberDefinition VectorTrackType[] = {
    ZARVEL_MEMBER(vector_track, Name),
    ZARVEL_MEMBER(vector_track, Dimension),
    ZARVEL_MEMBER(vector_track, ValueCurve),
    EndOfRecord<vector_track>(),
};

// The three curve entries are complete embedded curves of the same type; only their names and
// places in the record differ.
const MemberDefinition TransformTrackType[] = {
    ZARVEL_MEMBER(transform_track, Name),
    ZARVEL_MEMBER(transform_track, PositionCurve),
    ZARVEL_MEMBER(transform_track, OrientationCurve),
    ZARVEL_MEMBER(transform_track, ScaleShearCurve),
    EndOfRecord<transform_track>(),
};

const MemberDefinition TextTrackEntryType[] = {
    ZARVEL_MEMBER(text_track_entry, TimeStamp),
    ZARVEL_MEMBER(text_track_entry, Text),
    EndOfRecord<text_track_entry>(),
};

const MemberDefinition TextTrackType[] = {
    ZARVEL_MEMBER(text_track, Name),
    ZARVEL_MEMBER(text_track, Entries),
    EndOfRecord<text_track>(),
};

// InitialPlacement sits inside the record, while PeriodicLoop and RootMotion are pointers.
// RootMotion refers to a single transform_track, the same type that TransformTracks holds in an
// array.
const MemberDefinition TrackGroupType[] = {
    ZARVEL_MEMBER(track_group, Name),
    ZARVEL_MEMBER(track_group, VectorTracks),
    ZARVEL_MEMBER(track_group, TransformTracks),
    ZARVEL_MEMBER(track_group, TransformLODErrors),
    ZARVEL_MEMBER(track_group, TextTracks),
    ZARVEL_MEMBER(track_group, InitialPlacement),
    ZARVEL_MEMBER(track_group, AccumulationFlags),
    ZARVEL_MEMBER(track_group, LoopTranslation),
    ZARVEL_MEMBER(track_group, PeriodicLoop),
    ZARVEL_MEMBER(track_group, RootMotion),
    ZARVEL_MEMBER(track_group, ExtendedData),
    EndOfRecord<track_group>(),
};

const MemberDefinition TriMaterialGroupType[] = {
    ZARVEL_MEMBER(tri_material_group, MaterialIndex),
    ZARVEL_MEMBER(tri_material_group, TriFirst),
    ZARVEL_MEMBER(tri_material_group, TriCount),
    EndOfRecord<tri_material_group>(),
};

// TriAnnotations is a VariantArrayReference, so unlike TriAnnotationIndices it has no element
// definition fixed by its C++ type.
const MemberDefinition TriAnnotationSetType[] = {
    ZARVEL_MEMBER(tri_annotation_set, Name),
    ZARVEL_MEMBER(tri_annotation_set, TriAnnotations),
    ZARVEL_MEMBER(tri_annotation_set, TriAnnotationIndices),
    EndOfRecord<tri_annotation_set>(),
};

// Indices and Indices16 differ in element type, int32_t against int16_t, so they lead to different
// element tables although both entries are written the same way.
const MemberDefinition TriTopologyType[] = {
    ZARVEL_MEMBER(tri_topology, Groups),
    ZARVEL_MEMBER(tri_topology, Indices),
    ZARVEL_MEMBER(tri_topology, Indices16),
    ZARVEL_MEMBER(tri_topology, VertexToVertexMap),
    ZARVEL_MEMBER(tri_topology, VertexToTriangleMap),
    ZARVEL_MEMBER(tri_topology, SideToNeighborMap),
    ZARVEL_MEMBER(tri_topology, BonesForTriangle),
    ZARVEL_MEMBER(tri_topology, TriangleToBoneIndices),
    ZARVEL_MEMBER(tri_topology, TriAnnotationSets),
    EndOfRecord<tri_topology>(),
};

const MemberDefinition VertexAnnotationSetType[] = {
    ZARVEL_MEMBER(vertex_annotation_set, Name),
    ZARVEL_MEMBER(vertex_annotation_set, VertexAnnotations),
    ZARVEL_MEMBER(vertex_annotation_set, VertexAnnotationIndices),
    EndOfRecord<vertex_annotation_set>(),
};

const MemberDefinition VertexDataType[] = {
    ZARVEL_MEMBER(vertex_data, Vertices),
    ZARVEL_MEMBER(vertex_data, VertexAnnotationSets),
    EndOfRecord<vertex_data>(),
};

// The root's table has no row in NamedRecordTypes. Outside the element types it is the only record
// left out.
const MemberDefinition FileInfoType[] = {
    ZARVEL_MEMBER(file_info, ArtToolInfo),
    ZARVEL_MEMBER(file_info, ExporterInfo),
    ZARVEL_MEMBER(file_info, FromFileName),
    ZARVEL_MEMBER(file_info, Textures),
    ZARVEL_MEMBER(file_info, Materials),
    ZARVEL_MEMBER(file_info, Skeletons),
    ZARVEL_MEMBER(file_info, VertexDatas),
    ZARVEL_MEMBER(file_info, TriTopologies),
    ZARVEL_MEMBER(file_info, Meshes),
    ZARVEL_MEMBER(file_info, Models),
    ZARVEL_MEMBER(file_info, TrackGroups),
    ZARVEL_MEMBER(file_info, Animations),
    ZARVEL_MEMBER(file_info, ExtendedData),
    EndOfRecord<file_info>(),
};

// Row i carries FirstPlacementSettingIdentifier + i: mesh is row 9, and 0x10001 + 9 is 0x1000A;
// the last row, 31, has 0x10020. A new type therefore goes at the end with the next number,
// 0x10021, and NamedRecordTypeCount grows with it. A row inserted in the middle would push every
// later type away from its number. Of the element types only strings is listed, between skeleton
// and texture_mip_level.
const NamedRecordType NamedRecordTypes[NamedRecordTypeCount] = {
    {"animation", AnimationType, 0x10001},
    {"art_tool_info", ArtToolInfoType, 0x10002},
    {"curve", CurveType, 0x10003},
    {"exporter_info", ExporterInfoType, 0x10004},
    {"material_map", MaterialMapType, 0x10005},
    {"material", MaterialType, 0x10006},
    {"bone_binding", BoneBindingType, 0x10007},
    {"material_binding", MaterialBindingType, 0x10008},
    {"morph_target", MorphTargetType, 0x10009},
    {"mesh", MeshType, 0x1000A},
    {"model_mesh_binding", ModelMeshBindingType, 0x1000B},
    {"model", ModelType, 0x1000C},
    {"periodic_loop", PeriodicLoopType, 0x1000D},
    {"pixel_layout", PixelLayoutType, 0x1000E},
    {"light_info", LightInfoType, 0x1000F},
    {"camera_info", CameraInfoType, 0x10010},
    {"bone", BoneType, 0x10011},
    {"skeleton", SkeletonType, 0x10012},
    {"strings", StringsType, 0x10013},
    {"texture_mip_level", TextureMipLevelType, 0x10014},
    {"texture_image", TextureImageType, 0x10015},
    {"texture", TextureType, 0x10016},
    {"vector_track", VectorTrackType, 0x10017},
    {"transform_track", TransformTrackType, 0x10018},
    {"text_track_entry", TextTrackEntryType, 0x10019},
    {"text_track", TextTrackType, 0x1001A},
    {"track_group", TrackGroupType, 0x1001B},
    {"tri_material_group", TriMaterialGroupType, 0x1001C},
    {"tri_annotation_set", TriAnnotationSetType, 0x1001D},
    {"tri_topology", TriTopologyType, 0x1001E},
    {"vertex_annotation_set", VertexAnnotationSetType, 0x1001F},
    {"vertex_data", VertexDataType, 0x10020},
};

} // namespace zarvel
