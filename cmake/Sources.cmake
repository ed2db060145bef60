# Sources by layer. The exporter calls the art tool through plain functions
# (src/export/zarvel_tool_interface.h) that exactly one tool implements: the converter here,
# a small hand-made tool in the exporter's own tests.

# The runtime: hooks, data model, writers, builders.
set(ZARVEL_RUNTIME_SOURCES
  src/rt/zarvel_format.cpp
  src/rt/zarvel_log.cpp
  src/rt/zarvel_context.cpp
  src/rt/zarvel_memory.cpp
  src/rt/zarvel_string.cpp
  src/rt/zarvel_transform.cpp
  src/rt/zarvel_data_type.cpp
  src/rt/zarvel_data_type_convert.cpp
  src/rt/zarvel_object_image.cpp
  src/rt/zarvel_record_types.cpp
  src/rt/zarvel_crc.cpp
  src/rt/zarvel_zv2_format.cpp
  src/rt/zarvel_zv2_reader.cpp
  src/rt/zarvel_zv2_inspect.cpp
  src/rt/zarvel_stack_allocator.cpp
  src/rt/zarvel_string_table.cpp
  src/rt/zarvel_pointer_map.cpp
  src/rt/zarvel_sieve.cpp
  src/rt/zarvel_file_data_tree_writer.cpp
  src/rt/zarvel_file_compressor.cpp
  src/rt/zarvel_file_builder.cpp
  src/rt/zarvel_entropy_coders.cpp src/rt/zarvel_adaptive_models.cpp
  src/rt/zarvel_zimble.cpp
  src/rt/posix/posix_zarvel_error.cpp
  src/rt/posix/posix_zarvel_file_reader.cpp
  src/rt/posix/posix_zarvel_process.cpp
  src/rt/posix/posix_zarvel_random.cpp
  src/rt/posix/posix_zarvel_file_writer.cpp
  src/rt/posix/posix_zarvel_file_operations.cpp
)

# The exporter core; it knows the tool only through the tool interface.
set(ZARVEL_EXPORTER_SOURCES
  src/export/zarvel_tool_node_graph.cpp
  # The requester model (src/ui/) and the settings tree, its requesters and settings files.
  src/ui/zarvel_requester.cpp
  src/export/zarvel_export_requesters.cpp
  src/export/zarvel_export_ui.cpp
  src/export/zarvel_export_ui_tunneling.cpp
  src/export/zarvel_settings_text.cpp
  # The scene parser and the export operation, with the console windows they show.
  src/export/zarvel_scene_parser.cpp
  src/export/posix/posix_zarvel_export_operations.cpp
  src/ui/console/console_zarvel_progress_window.cpp
  src/ui/console/console_zarvel_message_box.cpp
  src/ui/console/console_zarvel_settings_window.cpp
)

# The converter: the legacy reader, the tool scene and the converter's tool interface.
set(ZVN2ZV2_CONVERTER_SOURCES
  src/export/zvn2zv2/legacy/zvn_container.cpp
  src/export/zvn2zv2/legacy/zvn_damage.cpp
  src/export/zvn2zv2/legacy/zvn_dump_reader.cpp
  src/export/zvn2zv2/legacy/zvn_file.cpp
  src/export/zvn2zv2/legacy/zvn_magic_values.cpp
  src/export/zvn2zv2/legacy/zvn_object_graph.cpp
  src/export/zvn2zv2/legacy/zvn_read_stream.cpp
  src/export/zvn2zv2/legacy/zvn_legacy_scene.cpp
  src/export/zvn2zv2/legacy/zvn_legacy_tracks.cpp
  src/export/zvn2zv2/zvn2zv2_tool_scene.cpp
  src/export/zvn2zv2/zvn2zv2_zarvel_tool_interface.cpp
  src/export/zvn2zv2/zvn2zv2_dump.cpp
  src/export/zvn2zv2/zvn2zv2_scene_settings.cpp
  src/export/zvn2zv2/zvn2zv2_conversion.cpp
)
