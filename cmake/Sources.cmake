# Sources of the core library, by subsystem.
set(ZVN2ZV2_CORE_SOURCES
  src/rt/zarvel_format.cpp
  src/rt/zarvel_log.cpp
  src/rt/zarvel_memory.cpp
  src/rt/posix/posix_zarvel_error.cpp
  src/rt/posix/posix_zarvel_file_reader.cpp
  src/rt/posix/posix_zarvel_heap.cpp
  src/export/zvn2zv2/legacy/zvn_container.cpp
  src/export/zvn2zv2/legacy/zvn_dump_reader.cpp
  src/export/zvn2zv2/legacy/zvn_file.cpp
  src/export/zvn2zv2/legacy/zvn_magic_values.cpp
  src/export/zvn2zv2/legacy/zvn_read_stream.cpp
  src/export/zvn2zv2/zvn2zv2_dump.cpp
)
