#pragma once

// The animation stage: every included animation becomes one animation record with one
// track_group per node group, its bones' local transforms sampled at the tool's frame rate
// times the oversampling, and each track fitted with b-spline curves to the tolerances of the
// bone's settings.

namespace zarvel
{

struct AnimationNode;
struct ParseContext;
struct ToolInterface;

void ExportAnimation(const ToolInterface& Tool, AnimationNode* Animation, ParseContext& Context);

} // namespace zarvel
