# Test registration. Every test program is a Windows program: on the x86_64
# build ctest runs it through scripts/wine-run (the toolchain's emulator);
# the i686 build only compiles it, since 32-bit Windows programs cannot run
# on this machine.
#
# Labels: unit (GoogleTest programs), wine (runs a Windows program),
#         gui (needs the display), slow (over a few seconds).

enable_testing()

set(TK_SCRIPTS ${CMAKE_SOURCE_DIR}/scripts)

# GoogleTest from Debian's source package, cross-built like our own code.
set(TK_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest source")
if(NOT EXISTS ${TK_GTEST_SOURCE}/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest source not found in ${TK_GTEST_SOURCE}: run scripts/setup.sh")
endif()
add_library(tk_gtest STATIC ${TK_GTEST_SOURCE}/src/gtest-all.cc)
target_include_directories(tk_gtest SYSTEM PUBLIC ${TK_GTEST_SOURCE}/include
                           PRIVATE ${TK_GTEST_SOURCE})
target_compile_options(tk_gtest PRIVATE -w)
add_library(tk_gtest_main STATIC ${TK_GTEST_SOURCE}/src/gtest_main.cc)
target_link_libraries(tk_gtest_main PUBLIC tk_gtest)
target_compile_options(tk_gtest_main PRIVATE -w)

if(TK_RUN_TESTS)
  add_test(NAME wine_session_start
           COMMAND ${TK_SCRIPTS}/wine-session start ${CMAKE_BINARY_DIR}/tests/keepdesk.exe)
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session
                       LABELS "wine;gui" TIMEOUT 120)
endif()

# tk_add_wine_test(NAME <name> COMMAND <target-or-exe> [args...]
#                  [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...])
# A test that runs a Windows program under Wine.
function(tk_add_wine_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT TK_RUN_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "wine;${T_LABELS}"
                       FIXTURES_REQUIRED wine_session TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# tk_add_script_test(NAME <name> COMMAND <interpreter/script> [args...]
#                    [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...] [STATIC])
# A test run by a Linux script (oracle round trips, image checks); it may
# start Windows programs itself through scripts/wine-run, so it is
# registered only in the build that runs here, unless STATIC says that it
# only inspects files (then both builds run it).
function(tk_add_script_test)
  cmake_parse_arguments(T "STATIC" "NAME;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT TK_RUN_TESTS AND NOT T_STATIC)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "TK_SCRIPTS=${TK_SCRIPTS};TK_BINARY_DIR=${CMAKE_BINARY_DIR};TK_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}")
  if(TK_RUN_TESTS AND NOT T_STATIC)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine_session)
  endif()
endfunction()

# tk_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program; one ctest test per program (test discovery would run
# it at build time, before the Wine session exists).
function(tk_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tk_gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  tk_add_wine_test(NAME ${name} COMMAND ${name} --gtest_color=no
                   LABELS unit ${T_LABELS} TIMEOUT ${T_TIMEOUT}
                   WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()
