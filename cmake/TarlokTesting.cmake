# Test registration. Every test program is a Windows program: on the x86_64
# build ctest runs it through scripts/wine-run (the toolchain's emulator);
# the i686 build only compiles it, since 32-bit Windows programs cannot run
# on this machine.
#
# Labels: unit (GoogleTest programs), wine (runs a Windows program),
#         gui (needs the display), slow (over a few seconds).
#
# Every test runs in a folder of its own, <build>/work/<test>, and keeps its
# files there: apart from the programs of the build (which image_check reads
# while the tests run) and out of /tmp. The folder is made here, so that
# ctest refuses to start a test whose folder has gone rather than let it
# write elsewhere.

enable_testing()

set(TK_SCRIPTS ${CMAKE_SOURCE_DIR}/scripts)

# The Python that scripts/setup.sh installs (Debian's, with the modules the
# tests import) runs the tests and generators, not whichever python3 comes
# first on PATH: a pyenv or virtual environment may lack those modules.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python of the tests and generators")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TK_PYTHON ${Python3_EXECUTABLE})

# tk_require_python_module(<module> <Debian package>)
# Configuring stops with a clear word when the tests' Python lacks a module.
function(tk_require_python_module module package)
  execute_process(COMMAND ${TK_PYTHON} -c "import ${module}" RESULT_VARIABLE missing
                  OUTPUT_QUIET ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "${TK_PYTHON} has no module ${module} (Debian package ${package}): "
                        "run scripts/setup.sh, or set Python3_EXECUTABLE to a Python that has it")
  endif()
endfunction()

function(tk_test_folder name out)
  set(folder ${CMAKE_BINARY_DIR}/work/${name})
  file(MAKE_DIRECTORY ${folder})
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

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
    tk_test_folder(${T_NAME} T_WORKING_DIRECTORY)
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
# only inspects files (then both builds run it). Its folder is TK_WORK_DIR
# and TMPDIR (scripts/wine-env keeps Wine's own away from the latter).
function(tk_add_script_test)
  cmake_parse_arguments(T "STATIC" "NAME;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT TK_RUN_TESTS AND NOT T_STATIC)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  tk_test_folder(${T_NAME} folder)
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${folder})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "TK_SCRIPTS=${TK_SCRIPTS};TK_BINARY_DIR=${CMAKE_BINARY_DIR};TK_SOURCE_DIR=${CMAKE_SOURCE_DIR};TK_WORK_DIR=${folder};TMPDIR=${folder};${T_ENVIRONMENT}")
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
                   LABELS unit ${T_LABELS} TIMEOUT ${T_TIMEOUT})
endfunction()

# tk_add_image_check()
# Called last: lists the Windows images of every program and library target
# in <build>/images.txt and registers image_check on that list (a walk of
# the build folder would also meet the files the tests write meanwhile).
function(tk_add_image_check)
  set(images)
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        list(APPEND images "$<TARGET_FILE:${target}>")
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
  list(JOIN images "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/images.txt CONTENT "${content}\n")
  # Imports, sections and sizes of every image; fails on an import that is
  # not a Windows system DLL.
  tk_add_script_test(NAME image_check
    COMMAND ${TK_PYTHON} ${TK_SCRIPTS}/check-images.py --objdump ${CMAKE_OBJDUMP}
            ${CMAKE_BINARY_DIR}/images.txt
    LABELS unit STATIC)
endfunction()
