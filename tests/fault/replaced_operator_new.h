#pragma once

#include <cstdint>

namespace faulttest
{

// Blocks of operator new not yet deleted, in the whole process.
int64_t LiveOperatorNewBlocks();

} // namespace faulttest
