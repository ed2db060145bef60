# Fails unless the DLL's export table names exactly the expected functions: the two entry
# points under the decorated names of the platform's usual C++ compiler (void __stdcall
# with their documented arguments), and the C API (include/zvn2zv2/zvn2zv2.h) by its plain
# names. Sorted as CMake sorts.
set(EXPECTED
  ?ZVN2ZV2ConvertZVNFile@@YGXPBD0_N0@Z
  ?ZVN2ZV2DumpFile@@YGXPBD@Z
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
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE TABLE RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
# The names follow "[Ordinal/Name Pointer] Table" as lines "\t[   n] name", up to a blank line.
string(FIND "${TABLE}" "[Ordinal/Name Pointer] Table" START)
if(START LESS 0)
  message(FATAL_ERROR "${LIBRARY} has no export name table")
endif()
string(SUBSTRING "${TABLE}" ${START} -1 TABLE)
string(FIND "${TABLE}" "\n\n" END)
if(END GREATER 0)
  string(SUBSTRING "${TABLE}" 0 ${END} TABLE)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" LINES "${TABLE}")
set(FOUND "")
foreach(LINE ${LINES})
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" NAME "${LINE}")
  list(APPEND FOUND "${NAME}")
endforeach()
list(SORT FOUND)
if(NOT FOUND STREQUAL EXPECTED)
  message(FATAL_ERROR "exported names: ${FOUND}\nexpected: ${EXPECTED}")
endif()
