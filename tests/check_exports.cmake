# Fails unless the library's dynamic symbol table defines exactly the expected functions: the
# two entry points by their decorated C++ names, and the C API (include/zvn2zv2/zvn2zv2.h) by
# its plain C names. Sorted as CMake sorts.
set(EXPECTED
  _Z15ZVN2ZV2DumpFilePKc
  _Z21ZVN2ZV2ConvertZVNFilePKcS0_bS0_
  zvn2zv2_convert
  zvn2zv2_dump
  zvn2zv2_options_free
  zvn2zv2_options_load_settings
  zvn2zv2_options_new
  zvn2zv2_options_on_message
  zvn2zv2_options_on_progress
  zvn2zv2_options_set
  zvn2zv2_options_set_jobs
  zvn2zv2_options_set_memory_limit
  zvn2zv2_options_set_strict
  zvn2zv2_result_name
  zvn2zv2_version)
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE SYMBOLS RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][TtWwDdBbRrVv] [^\n]+" LINES "${SYMBOLS}")
set(FOUND "")
foreach(LINE ${LINES})
  string(REGEX REPLACE "^[ \t][A-Za-z] " "" NAME "${LINE}")
  # Symbols the toolchain itself defines in every shared object.
  if(NAME MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
    continue()
  endif()
  list(APPEND FOUND "${NAME}")
endforeach()
list(SORT FOUND)
if(NOT FOUND STREQUAL EXPECTED)
  message(FATAL_ERROR "exported symbols: ${FOUND}\nexpected: ${EXPECTED}")
endif()
