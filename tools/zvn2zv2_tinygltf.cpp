// The one translation unit that holds the glTF writer's implementation.
#define TINYGLTF_IMPLEMENTATION
#include "zvn2zv2_gltf_document.h"
