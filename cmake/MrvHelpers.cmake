# Compile options of the test programs' own sources, and of the header they
# share (tests/CMakeLists.txt), which must be made with the same ones.
# `if (c) EXPECT_...(...);` is a normal way to write a conditional check.
# Under the sanitizers the tests' own code leaves out the three costliest
# checks of UndefinedBehaviorSanitizer (dynamic types, alignment, null
# pointers): with them a test file takes nearly twice as long to build. The
# code under test, built in its libraries and programs, keeps every check.
set(MRV_TEST_PROGRAM_OPTIONS -Wno-dangling-else)
if(MRV_SANITIZE)
  list(APPEND MRV_TEST_PROGRAM_OPTIONS -fno-sanitize=vptr,alignment,null)
endif()

# mrv_library(NAME DIR [DEPS ...]): one static library per source folder.
# Sources are picked up from the folder (and its subfolders given in SUBDIRS)
# so that adding a class never means editing a shared list.
function(mrv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${ARG_SUBDIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# mrv_test(NAME DIR DEPS ...): one GoogleTest program per test folder. Each
# test suite is one CTest case (one process running that suite's tests,
# see cmake/MrvTestSuites.cmake); every test gets fresh private folders
# (tests/support/TestMain.cpp). The tests of a suite in
# MRV_OWN_PROCESS_SUITES keep a case and a process each; those in
# MRV_SUITE_COSTS ("Suite=seconds") get that CTest COST. The programs share
# one precompiled header of GoogleTest and the standard library (made with
# mrv_test_pch).
# With MRV_TSAN only the files tests/thread-tests.txt lists are built, and
# only their tests that use threads get cases (label "threads"); target
# mrv_thread_tests builds those programs.
function(mrv_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  set(filter "")
  set(labels "")
  if(MRV_TSAN)
    mrv_thread_tests_of(${dir} thread_sources filter)
    if(NOT thread_sources)
      # Never built under ThreadSanitizer; defined so that the settings made
      # on it elsewhere still apply.
      add_executable(${name} EXCLUDE_FROM_ALL ${sources})
      return()
    endif()
    # Helpers of the folder that hold no tests (servers, fixtures) stay.
    foreach(source ${sources})
      file(STRINGS ${source} has_tests REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(" LIMIT_COUNT 1)
      if(NOT has_tests)
        list(APPEND thread_sources ${source})
      endif()
    endforeach()
    set(sources ${thread_sources})
    set(labels threads)
    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
    add_dependencies(mrv_thread_tests ${name})
  else()
    add_executable(${name} ${sources})
  endif()
  target_link_libraries(${name} PRIVATE mrv_test_support ${ARG_DEPS} GTest::gtest)
  target_precompile_headers(${name} REUSE_FROM mrv_test_pch)
  target_compile_options(${name} PRIVATE ${MRV_TEST_PROGRAM_OPTIONS})
  set(cases ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
  list(JOIN MRV_OWN_PROCESS_SUITES "," own)
  list(JOIN MRV_SUITE_COSTS "," costs)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D OUT=${cases} "-D FILTER=${filter}"
            "-D OWN=${own}" "-D COSTS=${costs}" -D LABELS=${labels} -D TIMEOUT=600
            "-D ENVIRONMENT_MODIFICATION=${MRV_TEST_ENVIRONMENT_MODIFICATION}" -P ${PROJECT_SOURCE_DIR}/cmake/MrvTestSuites.cmake
    VERBATIM)
  # CTest reads the cases once the program is built; a program that is not
  # built yet is one failing case.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  if(MRV_TSAN)
    file(WRITE ${include} "if(EXISTS [==[${cases}]==])\n  include([==[${cases}]==])\nendif()\n")
  else()
    file(WRITE ${include} "if(EXISTS [==[${cases}]==])\n  include([==[${cases}]==])\nelse()\n"
                          "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# mrv_thread_tests_of(DIR SOURCES FILTER): the test files of DIR that
# tests/thread-tests.txt lists, and the gtest filter of their tests that use
# threads.
function(mrv_thread_tests_of dir out_sources out_filter)
  file(STRINGS ${PROJECT_SOURCE_DIR}/tests/thread-tests.txt lines REGEX "^[^#]")
  set(found "")
  set(patterns "")
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+)/([^/ ]+) +([^ ]+)$" AND CMAKE_MATCH_1 STREQUAL dir)
      list(APPEND found ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${CMAKE_MATCH_2})
      list(APPEND patterns ${CMAKE_MATCH_3})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  list(JOIN patterns ":" filter)
  set(${out_sources} ${found} PARENT_SCOPE)
  set(${out_filter} ${filter} PARENT_SCOPE)
endfunction()
