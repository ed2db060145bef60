#pragma once

// The typed tree writer: walks a graph of native records from its root by their type
// definitions and writes every object, array, string and type definition exactly once into
// a file builder, in its packed 32-bit file image, with a pointer fixup for every non-null
// pointer field and a marshalling fixup for every object of mixed marshalling.
//
// Placement: type definitions go to DefaultTypeSection, objects to the ObjectSection of their
// type (DefaultObjectSection unless SetTypeSection chose another), arrays to the section of
// the object that owns them unless PlaceObject fixed theirs, strings to the section of the
// `strings` type. Placement must be set before the first write.
//
// Output order: depth first in member order, an object's own bytes before what it refers to,
// array elements in index order after the whole array; the type definitions reached from the
// root type after the whole object tree, except those an object of mixed marshalling or a
// variant member needed earlier.

#include "rt/zarvel_data_type.h"
#include "rt/zarvel_file_builder.h"

#include <cstdint>

namespace zarvel
{

struct FileDataTreeWriter;

enum FileDataTreeWriterFlags : uint32_t
{
    WriteEmptyRootType = 1,     // the empty type in place of the root type definition
    WriteEmptyVariantTypes = 4, // the empty type in place of every variant's type definition
};

// Null when memory runs out.
FileDataTreeWriter* BeginFileDataTreeWriting(const MemberDefinition* RootType, const void* RootObject,
                                             int32_t DefaultTypeSection, int32_t DefaultObjectSection);
void SetTypeSection(FileDataTreeWriter* Writer, const MemberDefinition* Type, int32_t SectionIndex);
// The object or array at Address goes to SectionIndex, whatever its owner or type says.
void PlaceObject(FileDataTreeWriter* Writer, const void* Address, int32_t SectionIndex);
void SetWriterFlags(FileDataTreeWriter* Writer, uint32_t Flags);
// Writes the whole tree and sets the builder's root references. False, with a message, when
// the string table cannot be made or memory runs out on the way.
bool WriteFileDataTree(FileDataTreeWriter* Writer, FileBuilder* Builder);
void EndFileDataTreeWriting(FileDataTreeWriter* Writer); // null is ignored

} // namespace zarvel
