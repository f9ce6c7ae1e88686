# Registers the GoogleTest cases of one executable as CTest tests with names
# short enough for one terminal line, and the shortening of golden test names.
# Run after each build of a test executable:
#   cmake -DEXECUTABLE=PATH -DOUTPUT=FILE [-DPREFIX=TEXT] -P short_test_names.cmake
# PREFIX, when given, goes in front of every test's name.
# A name longer than 60 characters keeps its first 51 and gets "~" and 8 hex
# digits of the whole name's MD5, so it stays unique and the same from one build
# to the next; the test still runs the case by its whole name.

function(zorva_short_test_name name out)
  string(LENGTH "${name}" length)
  if(length GREATER 60)
    string(MD5 hash "${name}")
    string(SUBSTRING "${hash}" 0 8 hash)
    string(SUBSTRING "${name}" 0 51 name)
    set(name "${name}~${hash}")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND EXECUTABLE)
  execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
                  TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed: ${status}")
  endif()
  # A suite line is "Suite." (parameterized: "Prefix/Suite."), a case line is
  # "  Case" (parameterized: "  Case/param"); either may end in a "# ..." comment.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(tests "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$")
      set(full "${suite}.${CMAKE_MATCH_1}")
      zorva_short_test_name("${PREFIX}${full}" name)
      string(APPEND tests "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${full}]==])\n"
                          "set_tests_properties([==[${name}]==] PROPERTIES LABELS unit)\n")
    endif()
  endforeach()
  file(WRITE "${OUTPUT}" "${tests}")
endif()
