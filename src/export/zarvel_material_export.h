#pragma once

// The texture and material stages. Every included texture becomes one texture record, its
// image resized to the allowed dimensions, given MIP levels when asked and encoded as its
// settings choose; a texture whose data is not wanted or whose image cannot be encoded is
// stored by reference only (0 x 0, raw RGBA 8888, keeping its file name).
//
// The material stage runs in two passes: every included material's record is made first,
// then each is filled (its maps may name any included material) with its maps and texture.

#include <cstdint>

namespace zarvel
{

struct MaterialNode;
struct ParseContext;
struct TextureNode;

// Sets Texture->Texture and appends the record to the file's textures (nothing when the
// record cannot be allocated).
void ExportTexture(ParseContext& Context, TextureNode* Texture);

void CreateMaterialRecord(ParseContext& Context, MaterialNode* Material);
// Fills FileInfo.Materials[MaterialIndex] and then adds one to MaterialIndex.
void ExportMaterial(ParseContext& Context, MaterialNode* Material, int32_t& MaterialIndex);

} // namespace zarvel
