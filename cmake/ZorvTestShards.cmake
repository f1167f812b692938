# Registers one test program's cases with CTest in shards: each shard is one process running up to
# SHARD_SIZE consecutive cases of the program (--gtest_filter), named PROGRAM.N (a shard size of 1
# registers one process per case, under the case's own name). Run by CTest before the tests, from
# the include file zorv_test writes; the case list is read from the program and kept beside it
# until the program is built again.
#
# Why shards: every process start of a large sanitizer-built program (loader, sanitizer and Qt
# start-up) and its leak check at exit cost a second or more of CPU, about a third of a logged-in
# test, and CI has two cores (cmake/README.md).
#
# Input: PROGRAM, WORKDIR, NAME, SHARD_SIZE, TIMEOUT (seconds per case), LIST_FILE, ALONE (the
# suites whose cases each need a process of their own: they are registered one by one).

if(NOT EXISTS "${PROGRAM}")
  add_test("${NAME}_NOT_BUILT" "${NAME}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${LIST_FILE}" OR NOT "${LIST_FILE}" IS_NEWER_THAN "${PROGRAM}")
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 60)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${listed}):\n${listing}\n${listing_errors}")
  endif()
  # "Suite." lines, then "  Case" lines; typed and value-parameterized ones carry a "  # ..." note.
  set(cases "")
  set(suite "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "  +#.*$" "" line "${line}")
    if(line MATCHES "^([A-Za-z0-9_/]+\\.)$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND suite)
      set(case "${CMAKE_MATCH_1}")
      # Disabled cases are not run, as before.
      if(NOT suite MATCHES "^(.*/)?DISABLED_" AND NOT case MATCHES "^DISABLED_")
        list(APPEND cases "${suite}${case}")
      endif()
    endif()
  endforeach()
  file(WRITE "${LIST_FILE}" "${cases}")
endif()

file(READ "${LIST_FILE}" listed_cases)
set(cases "")
set(alone_cases "")
foreach(case IN LISTS listed_cases)
  # The suite, without the prefix of an instantiation ("Prefix/Suite.Case").
  string(REGEX REPLACE "^(.*/)?([^/.]+)\\..*$" "\\2" suite "${case}")
  list(FIND ALONE "${suite}" alone)
  if(SHARD_SIZE LESS_EQUAL 1 OR alone GREATER -1)
    list(APPEND alone_cases "${case}")
  else()
    list(APPEND cases "${case}")
  endif()
endforeach()

foreach(case IN LISTS alone_cases)
  add_test("${case}" "${PROGRAM}" "--gtest_filter=${case}")
  set_tests_properties("${case}" PROPERTIES WORKING_DIRECTORY "${WORKDIR}" TIMEOUT "${TIMEOUT}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${NAME}")
endforeach()
list(LENGTH cases count)
if(count EQUAL 0)
  return()
endif()

# As many shards as SHARD_SIZE asks for, the cases spread evenly over them.
math(EXPR shards "(${count} + ${SHARD_SIZE} - 1) / ${SHARD_SIZE}")
set(first 0)
foreach(shard RANGE 1 ${shards})
  math(EXPR last "${count} * ${shard} / ${shards} - 1")
  set(filter "")
  foreach(i RANGE ${first} ${last})
    list(GET cases ${i} case)
    string(APPEND filter ":${case}")
  endforeach()
  string(SUBSTRING "${filter}" 1 -1 filter)
  math(EXPR size "${last} - ${first} + 1")
  math(EXPR timeout "${TIMEOUT} * ${size}")
  add_test("${NAME}.${shard}" "${PROGRAM}" "--gtest_filter=${filter}")
  set_tests_properties("${NAME}.${shard}" PROPERTIES WORKING_DIRECTORY "${WORKDIR}" TIMEOUT "${timeout}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${NAME}")
  math(EXPR first "${last} + 1")
endforeach()
