# Per-deliverable copies of shared components.
#
# A component that writes "component" into error details is built once per deliverable that
# carries it, from the same sources: one static library per copy, named <name>_<deliverable>,
# compiled with ZR9_COMPONENT_NAME="<deliverable>". Each copy links the same deliverable's copies
# of the components named under COPY_LIBS. DEFAULT names the copy that the plain target <name>
# stands for (an alias), for code that has always linked <name>.
#
#   zr9_component_copies(qohtl
#     DELIVERABLES qoswitch_sae qoswitchZR9
#     SOURCES basic_string.cpp allocator.cpp
#     PUBLIC_LIBS qoerr
#     COPY_LIBS qosstutf8)
#
# zr9_component_copy_tests(NAME SOURCES ... COPY_LIBS ... LIBS ... [DELIVERABLES ...]) builds one
# test program per deliverable (<NAME>_<deliverable>), each linking exactly one copy and compiled
# with ZR9_EXPECTED_COMPONENT="<deliverable>".

set(ZR9_DELIVERABLES qozr9 qoswitch_sae qoswitchZR9)

function(zr9_component_copies name)
  cmake_parse_arguments(A "" "DEFAULT" "DELIVERABLES;SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;COPY_LIBS;DEFINES" ${ARGN})
  if(NOT A_DELIVERABLES)
    set(A_DELIVERABLES ${ZR9_DELIVERABLES})
  endif()
  foreach(deliverable ${A_DELIVERABLES})
    if(NOT deliverable IN_LIST ZR9_DELIVERABLES)
      message(FATAL_ERROR "zr9_component_copies(${name}): unknown deliverable ${deliverable}")
    endif()
    set(copy_libs)
    foreach(lib ${A_COPY_LIBS})
      list(APPEND copy_libs ${lib}_${deliverable})  # may be defined later; a missing copy fails the link
    endforeach()
    zr9_library(${name}_${deliverable}
      SOURCES ${A_SOURCES}
      PUBLIC_LIBS ${A_PUBLIC_LIBS} ${copy_libs}
      PRIVATE_LIBS ${A_PRIVATE_LIBS}
      DEFINES ZR9_COMPONENT_NAME="${deliverable}" ${A_DEFINES})
  endforeach()
  if(A_DEFAULT)
    add_library(${name} ALIAS ${name}_${A_DEFAULT})
  endif()
endfunction()

function(zr9_component_copy_tests name)
  cmake_parse_arguments(A "" "" "DELIVERABLES;SOURCES;COPY_LIBS;LIBS" ${ARGN})
  if(NOT A_DELIVERABLES)
    set(A_DELIVERABLES ${ZR9_DELIVERABLES})
  endif()
  foreach(deliverable ${A_DELIVERABLES})
    set(copy_libs)
    foreach(lib ${A_COPY_LIBS})
      list(APPEND copy_libs ${lib}_${deliverable})
    endforeach()
    zr9_test(${name}_${deliverable} SOURCES ${A_SOURCES} LIBS ${copy_libs} ${A_LIBS} TEST_PREFIX "${deliverable}.")
    target_compile_definitions(${name}_${deliverable} PRIVATE ZR9_EXPECTED_COMPONENT="${deliverable}")
  endforeach()
endfunction()
