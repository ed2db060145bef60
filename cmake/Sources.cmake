# Sources by layer, each its own target linking only the layers below it:
#   runtime (src/rt) <- ui (src/ui) <- exporter (src/export) <- converter (src/export/zvn2zv2)
# The exporter calls the art tool through the tool interface (src/export/zarvel_tool_interface.h),
# a table of queries it is handed: the converter fills one from its tool scene, a small
# hand-made tool in the exporter's own tests another.

# The runtime: hooks, data model, writers, builders.
set(ZARVEL_RUNTIME_SOURCES
  src/rt/zarvel_format.cpp
  src/rt/zarvel_fixed_text.cpp
  src/rt/zarvel_binary_logarithm.cpp
  src/rt/zarvel_log.cpp
  src/rt/zarvel_context.cpp
  src/rt/zarvel_fault_injection.cpp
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
  src/rt/zarvel_zv2_records.cpp
  src/rt/zarvel_stack_allocator.cpp
  src/rt/zarvel_string_table.cpp
  src/rt/zarvel_pointer_map.cpp
  src/rt/zarvel_sieve.cpp
  src/rt/zarvel_file_data_tree_writer.cpp
  src/rt/zarvel_file_compressor.cpp
  src/rt/zarvel_file_operations.cpp
  src/rt/zarvel_file_reader.cpp
  src/rt/zarvel_file_writer.cpp
  src/rt/zarvel_file_builder.cpp
  src/rt/zarvel_entropy_coders.cpp src/rt/zarvel_adaptive_models.cpp
  src/rt/zarvel_zimble.cpp
  src/rt/zarvel_skeleton_builder.cpp
  # Vertices, triangle index data and the change of coordinate system of a whole file.
  src/rt/zarvel_vertex_data.cpp
  src/rt/zarvel_triangle_topology.cpp
  src/rt/zarvel_basis_conversion.cpp
  src/rt/zarvel_mesh_builder.cpp
  # Animation curves and the b-spline solver that fits them.
  src/rt/zarvel_curve.cpp
  src/rt/zarvel_bspline_solver.cpp
  src/rt/zarvel_track_group_builder.cpp
  src/rt/zarvel_track_group_sampler.cpp
  # Pixel layouts and texture level sizes, and the texture builder.
  src/rt/zarvel_fjorn_bands.cpp
  src/rt/zarvel_fjorn_decoding.cpp
  src/rt/zarvel_fjorn_wavelet.cpp
  src/rt/zarvel_fjorn_allocation.cpp
  src/rt/zarvel_fjorn_plane_encoder.cpp
  src/rt/zarvel_fjorn0_compression.cpp
  src/rt/zarvel_fjorn1_compression.cpp
  src/rt/zarvel_texture.cpp
  src/rt/zarvel_texture_builder.cpp
  # S3TC block and image encoders.
  src/rt/zarvel_s3tc_encoder.cpp
  # Decoders of S3TC block images.
  src/rt/zarvel_s3tc_decoder.cpp
  # Resampling of 32-bit images (MIP levels and resized levels).
  src/rt/zarvel_image_operations.cpp
)
# The kernel calls, from the platform's folder (posix/ or win32/), with the same modules in
# each.
if(WIN32)
  set(ZARVEL_PLATFORM win32)
else()
  set(ZARVEL_PLATFORM posix)
endif()
list(APPEND ZARVEL_RUNTIME_SOURCES
  src/rt/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_error.cpp
  src/rt/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_file_reader.cpp
  src/rt/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_process.cpp
  src/rt/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_random.cpp
  src/rt/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_file_writer.cpp
  src/rt/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_file_operations.cpp
  src/rt/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_thread.cpp
)

# The Fjorn video decoder: containers in memory, frame decoding, the blitters. It uses the
# runtime only.
set(ZARVEL_VIDEO_DECODER_SOURCES
  src/video_decoder/fjorn_tables.cpp
  src/video_decoder/fjorn_frame_decoding.cpp
  src/video_decoder/fjorn_blitters.cpp
  src/video_decoder/fjorn_container.cpp
)

# The ui: the requester model, the progress window and the message boxes, shown on a console
# or as the platform's windows (none on POSIX). It knows nothing of the exporter.
set(ZARVEL_UI_SOURCES
  src/ui/zarvel_requester.cpp
  src/ui/zarvel_progress_window.cpp
  src/ui/zarvel_message_box.cpp
)
if(WIN32)
  list(APPEND ZARVEL_UI_SOURCES
    src/ui/win32/win32_zarvel_window_utils.cpp
    src/ui/win32/win32_zarvel_progress_window.cpp
    src/ui/win32/win32_zarvel_requester_window.cpp
  )
  # The module icon (resource 101) of the windows' classes: the DLL, the tool and the window
  # tests each link it, since the classes take the icon of the module holding their code.
  enable_language(RC)
  set(ZARVEL_WIN32_RESOURCES ${PROJECT_SOURCE_DIR}/src/ui/win32/win32_zarvel_resources.rc)
else()
  list(APPEND ZARVEL_UI_SOURCES src/ui/posix/posix_zarvel_platform_windows.cpp)
endif()

# The exporter core; it knows the tool only through the tool interface.
set(ZARVEL_EXPORTER_SOURCES
  src/export/zarvel_tool_node_graph.cpp
  # The settings tree, its requesters and settings files.
  src/export/zarvel_export_requesters.cpp
  src/export/zarvel_export_ui.cpp
  src/export/zarvel_export_ui_tunneling.cpp
  src/export/zarvel_settings_text.cpp
  # The scene parser and the export operation, with the exporter's own dialog.
  src/export/zarvel_scene_parser.cpp
  src/export/zarvel_animation_export.cpp
  src/export/zarvel_skeleton_export.cpp
  src/export/zarvel_material_export.cpp
  src/export/zarvel_mesh_export.cpp
  src/export/zarvel_export_operations.cpp
  # What is the platform's: the settings window (none on POSIX) and the fault guard.
  src/export/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_export_settings_window.cpp
  src/export/${ZARVEL_PLATFORM}/${ZARVEL_PLATFORM}_zarvel_export_fault_guard.cpp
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
  src/export/zvn2zv2/legacy/zvn_texture_decoding.cpp
  src/export/zvn2zv2/zvn2zv2_tool_scene.cpp
  src/export/zvn2zv2/zvn2zv2_zarvel_tool_interface.cpp
  src/export/zvn2zv2/zvn2zv2_dump.cpp
  src/export/zvn2zv2/zvn2zv2_scene_settings.cpp
  src/export/zvn2zv2/zvn2zv2_conversion.cpp
)

# The command line tool's console, exclusive files and file identity, from the platform's
# folder.
set(ZVN2ZV2_TOOL_PLATFORM_SOURCES
  ${PROJECT_SOURCE_DIR}/tools/${ZARVEL_PLATFORM}/zvn2zv2_console_${ZARVEL_PLATFORM}.cpp
  ${PROJECT_SOURCE_DIR}/tools/${ZARVEL_PLATFORM}/zvn2zv2_exclusive_file_${ZARVEL_PLATFORM}.cpp
  ${PROJECT_SOURCE_DIR}/tools/${ZARVEL_PLATFORM}/zvn2zv2_file_identity_${ZARVEL_PLATFORM}.cpp
)
if(WIN32)
  list(APPEND ZVN2ZV2_TOOL_PLATFORM_SOURCES ${ZARVEL_WIN32_RESOURCES})
endif()
