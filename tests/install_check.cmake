# Installs the build into a scratch prefix and checks that what the README lists is there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
include(GNUInstallDirs)
foreach(f
    ${CMAKE_INSTALL_BINDIR}/tav86 ${CMAKE_INSTALL_BINDIR}/tav86f ${CMAKE_INSTALL_BINDIR}/tav87
    ${CMAKE_INSTALL_MANDIR}/man1/tav86.1 ${CMAKE_INSTALL_MANDIR}/man1/tav86f.1
    ${CMAKE_INSTALL_MANDIR}/man1/tav87.1
    share/doc/tav/tutorial.md share/doc/tav/operators.md share/doc/tav/glossary.md
    share/doc/tav/README.md share/doc/tav/examples/hello.tav share/doc/tav/examples/hello.out)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The installed program runs from there: the example gives its expected output.
execute_process(COMMAND ${PREFIX}/${CMAKE_INSTALL_BINDIR}/tav86 hello.tav some words
  WORKING_DIRECTORY ${PREFIX}/share/doc/tav/examples RESULT_VARIABLE rc OUTPUT_VARIABLE out)
file(READ ${PREFIX}/share/doc/tav/examples/hello.out want)
if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "the installed tav86 did not run hello.tav as expected: ${rc}\n${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
