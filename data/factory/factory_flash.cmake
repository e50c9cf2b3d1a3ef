# The factory contents of both module flashes: generated into <build>/data/factory/ from the
# storage-map layout table and installed. Included once from src/qozr9_storageMaps/CMakeLists.txt.
include_guard(GLOBAL)

set(ZR9_FACTORY_FLASH_DIR ${PROJECT_BINARY_DIR}/data/factory CACHE INTERNAL "Generated factory flash images")
set(_models ${PROJECT_SOURCE_DIR}/data/factory/models.toml)
set(_gen ${PROJECT_SOURCE_DIR}/tools/gen_factory_flash.py)
set(_lib ${PROJECT_SOURCE_DIR}/tools/storage_map_layouts.py)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_models} ${_gen} ${_lib} ${ZR9_STORAGE_MAP_LAYOUT_TABLE})

execute_process(COMMAND ${Python3_EXECUTABLE} ${_gen} --list --models ${_models} ${ZR9_STORAGE_MAP_LAYOUT_TABLE}
  OUTPUT_VARIABLE _names RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "tools/gen_factory_flash.py --list failed")
endif()
string(REPLACE "\n" ";" _names "${_names}")
set(_files)
foreach(n IN LISTS _names)
  list(APPEND _files ${ZR9_FACTORY_FLASH_DIR}/${n})
endforeach()

add_custom_command(OUTPUT ${_files}
  COMMAND ${Python3_EXECUTABLE} ${_gen} --out-dir ${ZR9_FACTORY_FLASH_DIR} --models ${_models}
          ${ZR9_STORAGE_MAP_LAYOUT_TABLE}
  DEPENDS ${_gen} ${_lib} ${_models} ${ZR9_STORAGE_MAP_LAYOUT_TABLE}
  COMMENT "Generating the factory flash images"
  VERBATIM)
add_custom_target(zr9_factory_flash ALL DEPENDS ${_files})

add_test(NAME factory_flash_images_pass_their_checks
  COMMAND ${Python3_EXECUTABLE} ${_gen} --check --models ${_models} ${ZR9_STORAGE_MAP_LAYOUT_TABLE})

install(DIRECTORY ${ZR9_FACTORY_FLASH_DIR} DESTINATION share/zr9/data)
