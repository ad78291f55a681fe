# Refuses an include whose path holds a ".." component in any C++ file of the project under ROOT:
# such a path reaches a folder by where the including file lies, around the layers' include roots.
# cmake -DROOT=<project> -P check_includes.cmake; fails naming each offending file and include.
cmake_minimum_required(VERSION 3.20)
if(NOT ROOT)
  message(FATAL_ERROR "check_includes: give -DROOT=<project folder>")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false
  ${ROOT}/src/*.cpp ${ROOT}/src/*.h ${ROOT}/apps/*.cpp ${ROOT}/apps/*.h ${ROOT}/tests/*.cpp
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cxx ${ROOT}/fuzz/*.cpp ${ROOT}/fuzz/*.h ${ROOT}/bench/*.cpp
  ${ROOT}/bench/*.h)
set(bad "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*(include|include_next|import)[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX MATCH "[<\"]([^>\"]*)[>\"]" _ "${line}")
    if("/${CMAKE_MATCH_1}/" MATCHES "/\\.\\./")
      file(RELATIVE_PATH rel ${ROOT} ${f})
      string(STRIP "${line}" line)
      string(APPEND bad "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "An include path may not hold \"..\" (name the header from its layer's "
    "folder, as \"pdl/pdl.h\"):\n${bad}")
endif()
