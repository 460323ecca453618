# Run as a script (cmake -P) after a test program is linked: lists its tests
# and writes a CTest file with one case per test suite, each its own process
# running that suite's tests (--gtest_filter). A failing case names its
# failing tests in its output ("[  FAILED  ] Suite.Test").
#   EXE      the test program
#   OUT      the CTest file to write
#   FILTER   optional: only the tests this gtest filter selects get cases,
#            each case naming its tests one by one
#   OWN      optional: suites (comma-separated) whose tests need a process
#            each; each of their tests is a case "Suite.Test" of its own
#   LABELS   optional: labels of every case
#   COSTS    optional: "Suite=seconds" pairs (comma-separated), the CTest
#            COST of those suites' cases: CTest starts the costliest first
#   TIMEOUT  seconds a case may take
#   ENVIRONMENT_MODIFICATION  optional: the CTest ENVIRONMENT_MODIFICATION
#            of every case
cmake_minimum_required(VERSION 3.25)
set(filter_arg "")
if(FILTER)
  set(filter_arg "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND "${EXE}" --gtest_list_tests ${filter_arg}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests ${filter_arg} failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # Comments follow a name: "Suite.  # TypeParam = int", "  Test/0  # GetParam() = 1".
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite} "")
  elseif(line MATCHES "^  +([^ ]+)$" AND suite)
    list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

string(REPLACE "," ";" own "${OWN}")
string(REPLACE "," ";" cost_pairs "${COSTS}")
foreach(pair IN LISTS cost_pairs)
  if(pair MATCHES "^([^=]+)=([0-9]+)$")
    set(cost_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
set(text "")
# add_case NAME FILTER: one case running the tests FILTER selects.
macro(add_case name selected)
  string(APPEND text "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${selected}]==])\n")
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT}")
  if(LABELS)
    string(APPEND text " LABELS [==[${LABELS}]==]")
  endif()
  if(DEFINED cost_${suite})
    string(APPEND text " COST ${cost_${suite}}")
  endif()
  if(ENVIRONMENT_MODIFICATION)
    string(APPEND text " ENVIRONMENT_MODIFICATION [==[${ENVIRONMENT_MODIFICATION}]==]")
  endif()
  string(APPEND text ")\n")
endmacro()
foreach(suite IN LISTS suites)
  if(suite IN_LIST own)
    foreach(test IN LISTS tests_${suite})
      add_case("${test}" "${test}")
    endforeach()
  elseif(FILTER)
    string(REPLACE ";" ":" selected "${tests_${suite}}")
    add_case("${suite}" "${selected}")
  else()
    add_case("${suite}" "${suite}.*")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
