# Builds TARGET in BUILD_DIR and passes only when the build fails because HEADER is not found:
# a file that includes a header of a layer above its own. A build that succeeds, or fails for
# any other reason, fails the test.
# cmake -DBUILD_DIR=<build> -DTARGET=<object library> -DHEADER=<layer/header.h> -P ...
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} built: ${HEADER} was reachable from the layer below it")
endif()
string(FIND "${out}" "${HEADER}: No such file or directory" gcc_says)
string(FIND "${out}" "'${HEADER}' file not found" clang_says)
if(gcc_says EQUAL -1 AND clang_says EQUAL -1)
  message(FATAL_ERROR "${TARGET} failed to build, but not for want of ${HEADER}:\n${out}")
endif()
