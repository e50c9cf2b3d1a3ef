# The translator's data: error-text files (one per language folder) and the six term tables as Lua
# modules, generated into <build>/data/translator/ from data/errors/ and data/translator/terms.tsv.
# Included by whatever needs them (include_guard: generated once).
include_guard(GLOBAL)

set(ZR9_TRANSLATOR_DATA_DIR ${PROJECT_BINARY_DIR}/data/translator CACHE INTERNAL "Generated translator data")
set(ZR9_TRANSLATOR_TERM_TABLES_DIR ${ZR9_TRANSLATOR_DATA_DIR}/terms CACHE INTERNAL "Generated term tables")
set(_errors ${PROJECT_SOURCE_DIR}/data/errors)
set(_terms ${PROJECT_SOURCE_DIR}/data/translator/terms.tsv)
set(_tools ${PROJECT_SOURCE_DIR}/tools)
set(_gen ${_tools}/gen_translator_data.py)
set(_check ${_tools}/check_translator_data.py)
file(GLOB _sources CONFIGURE_DEPENDS ${_errors}/*.tsv)
set(_inputs ${_sources} ${_terms} ${_gen} ${_tools}/translator_data.py)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_gen} ${_tools}/translator_data.py)

execute_process(COMMAND ${Python3_EXECUTABLE} ${_gen} --list
  OUTPUT_VARIABLE _rel_files RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "tools/gen_translator_data.py --list failed")
endif()
string(REPLACE "\n" ";" _rel_files "${_rel_files}")
set(_files "")
foreach(f IN LISTS _rel_files)
  list(APPEND _files "${ZR9_TRANSLATOR_DATA_DIR}/${f}")
endforeach()
set(ZR9_TRANSLATOR_DATA_FILES ${_files} CACHE INTERNAL "Generated translator data files")

# The generator validates its sources first and writes nothing from sources it refuses.
add_custom_command(OUTPUT ${_files}
  COMMAND ${Python3_EXECUTABLE} ${_gen} --out-dir ${ZR9_TRANSLATOR_DATA_DIR} ${_errors} ${_terms}
  DEPENDS ${_inputs}
  COMMENT "Generating the error texts and term tables"
  VERBATIM)
add_custom_target(zr9_translator_data ALL DEPENDS ${_files})

# Every code and term key written in the system's sources must have its texts, and the generated
# files must read back equal to the sources: checked by the test command, so a change that adds a
# code without its six texts fails there.
add_test(NAME translator_data_check
  COMMAND ${Python3_EXECUTABLE} ${_check} --data-dir ${ZR9_TRANSLATOR_DATA_DIR}
          --source-root ${PROJECT_SOURCE_DIR}/src --source-root ${PROJECT_SOURCE_DIR}/standins ${_errors} ${_terms})
# The checker must refuse broken data, or its passing means nothing.
add_test(NAME translator_data_checker_refuses_broken_data COMMAND ${Python3_EXECUTABLE} ${_check} --self-test)
