#pragma once

// The material stage, in two passes: every included material's record is made first, then
// each is filled (its maps may name any included material) with its maps and texture.

#include <cstdint>

namespace zarvel
{

struct MaterialNode;
struct ParseContext;

void CreateMaterialRecord(ParseContext& Context, MaterialNode* Material);
// Fills FileInfo.Materials[MaterialIndex] and then adds one to MaterialIndex.
void ExportMaterial(ParseContext& Context, MaterialNode* Material, int32_t& MaterialIndex);

} // namespace zarvel
