# The installed topology data: generated into <build>/data/topology/<MODEL>/ and checked at build
# time. Included once from src/sass/topology/CMakeLists.txt (data/ is not a component folder).
include_guard(GLOBAL)

set(ZR9_TOPOLOGY_MODELS ${PROJECT_SOURCE_DIR}/data/topology/models.json)
set(ZR9_TOPOLOGY_DATA_DIR ${PROJECT_BINARY_DIR}/data/topology CACHE INTERNAL "Generated topology data")
set(_gen ${PROJECT_SOURCE_DIR}/tools/gen_topologies.py)
set(_check ${PROJECT_SOURCE_DIR}/tools/check_topologies.py)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZR9_TOPOLOGY_MODELS} ${_gen})

execute_process(COMMAND ${Python3_EXECUTABLE} ${_gen} --list ${ZR9_TOPOLOGY_MODELS}
  OUTPUT_VARIABLE _rel_files RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "tools/gen_topologies.py --list failed")
endif()
string(REPLACE "\n" ";" _rel_files "${_rel_files}")
set(_files)
foreach(f IN LISTS _rel_files)
  list(APPEND _files "${ZR9_TOPOLOGY_DATA_DIR}/${f}")
endforeach()

add_custom_command(OUTPUT ${_files}
  COMMAND ${Python3_EXECUTABLE} ${_gen} --out-dir ${ZR9_TOPOLOGY_DATA_DIR} ${ZR9_TOPOLOGY_MODELS}
  DEPENDS ${_gen} ${ZR9_TOPOLOGY_MODELS}
  COMMENT "Generating the topology data"
  VERBATIM)
set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/topology_data.checked)
add_custom_command(OUTPUT ${_stamp}
  COMMAND ${Python3_EXECUTABLE} ${_check} --data-dir ${ZR9_TOPOLOGY_DATA_DIR} --stamp ${_stamp} ${ZR9_TOPOLOGY_MODELS}
  DEPENDS ${_check} ${_files}
  COMMENT "Checking the topology data"
  VERBATIM)
add_custom_target(zr9_topology_data ALL DEPENDS ${_stamp})

# The checker must refuse broken data, or its passing means nothing.
add_test(NAME topology_data_checker_refuses_broken_data
  COMMAND ${Python3_EXECUTABLE} ${_check} --self-test --data-dir ${ZR9_TOPOLOGY_DATA_DIR} ${ZR9_TOPOLOGY_MODELS})

install(DIRECTORY ${ZR9_TOPOLOGY_DATA_DIR} DESTINATION share/zr9)
