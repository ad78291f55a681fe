# The include check refuses each spelling of ".." in an include, and passes includes without it.
# cmake -DWORK=<scratch folder> -DSCRIPT=<check_includes.cmake> -P dotdot_test.cmake
cmake_minimum_required(VERSION 3.20)
set(refused
  "#include \"../startup/modes.h\""
  "#include \"pdl/../startup/modes.h\""
  "  #  include <../startup/modes.h>"
  "#include_next \"..\""
  "#include \"./../startup/modes.h\"")
set(i 0)
foreach(spelling IN LISTS refused)
  math(EXPR i "${i} + 1")
  set(root ${WORK}/refused${i})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/src/pdl/upward.cpp "// An upward include.\n#include \"pdl/pdl.h\"\n${spelling}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${SCRIPT}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(STRIP "${spelling}" shown)
  string(FIND "${out}" "src/pdl/upward.cpp: ${shown}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "not refused as it should be: ${spelling}\n(status ${rc})\n${out}")
  endif()
endforeach()
set(root ${WORK}/passed)
file(REMOVE_RECURSE ${root})
file(WRITE ${root}/src/pdl/fine.cpp
  "#include \"pdl/pdl.h\"\n#include <vector>\n#include \"pdl/a..b.h\"\n// see ../startup\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${SCRIPT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "refused includes without \"..\":\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
