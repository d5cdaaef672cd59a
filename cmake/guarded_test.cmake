# The one way a test is registered: add_guarded_test, add_test with the test guard in front.
#
#   add_guarded_test(NAME <name> COMMAND <command> [<argument>...] [WORKING_DIRECTORY <dir>])
#
# tests/support/test_guard.py gives the test a scratch folder of its own under test-scratch/ as
# its TMPDIR and, however the test ends (a time limit's SIGKILL, a kill of CTest's process group
# included), ends every process the test has left, its X servers, window managers and Wine's among
# them, and removes the folder. Its properties (TIMEOUT, LABELS, ...) are set as for add_test, by
# set_tests_properties. The GoogleTest programs get the same guard as their launcher (their
# CROSSCOMPILING_EMULATOR), set in tests/CMakeLists.txt.
set(test_guard /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/support/test_guard.py
  ${CMAKE_BINARY_DIR}/test-scratch)

function(add_guarded_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;WORKING_DIRECTORY" "COMMAND")
  if(NOT test_NAME OR NOT test_COMMAND OR test_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "add_guarded_test(NAME <name> COMMAND <command> [<argument>...] [WORKING_DIRECTORY <dir>])"
      " got: ${ARGV}")
  endif()
  set(directory)
  if(test_WORKING_DIRECTORY)
    set(directory WORKING_DIRECTORY ${test_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${test_NAME} COMMAND ${test_guard} ${test_COMMAND} ${directory})
endfunction()
