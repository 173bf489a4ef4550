# Shared settings and the helpers every folder uses to declare its targets.
#
#   qv_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...] [PORTABLE])
#       A GoogleTest program. Windows tests land in build/tests and run under
#       Wine; PORTABLE tests also build in the native sanitizer tree.
#   qv_add_subdirs()
#       Adds every folder below the current one that has a CMakeLists.txt.
#       In the native tree (QV_NATIVE) each CMakeLists.txt builds only its
#       portable parts and returns before anything that needs <windows.h>.
#   qv_fuzz(NAME SOURCES ... [LIBS ...] [RUNS n] [SEEDS folder])
#       A libFuzzer target of the native tree (clang only); ctest runs it
#       for a bounded number of inputs, starting from the files of SEEDS
#       (the worst shapes of the input, kept in the source tree; what the
#       fuzzer finds goes to a corpus folder in the build tree).

set(QV_TEST_TIMEOUT 300 CACHE STRING "Default time-out of one test program, in seconds")

if(QV_NATIVE)
  set(QV_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${QV_SANITIZE} -g -Wall -Wextra)
  add_link_options(${QV_SANITIZE})
  set(QV_HAVE_FUZZER OFF)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(QV_HAVE_FUZZER ON)
  endif()
else()
  # Windows 7 is the oldest API set the 64-bit build asks for; psapi by its own DLL.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 PSAPI_VERSION=1 NOMINMAX
                          _CRT_SECURE_NO_WARNINGS STRICT)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-cast-function-type)
  # One C run time (msvcrt) and no MinGW run-time DLLs beside the deliverables.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Sections start on page boundaries in the file as in memory, so that a loader can
  # map the image instead of reading it whole: Wine reads every byte of an image
  # whose sections are not so aligned, debugging sections included (tens of MiB of
  # every process's memory), where Windows pages in only what is used.
  add_link_options(-Wl,--file-alignment=0x1000)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
endif()

function(qv_test name)
  cmake_parse_arguments(T "PORTABLE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(QV_NATIVE AND NOT T_PORTABLE)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT QV_NATIVE)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    # A test's own sources (never the code under test, which the libraries bring
    # in as the deliverables have it) are compiled for debugging with line
    # tables only: half the compile time of -O2 -g and a tenth of its debug data.
    target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-Og;-g1>")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${QV_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

function(qv_fuzz name)
  cmake_parse_arguments(F "" "RUNS;SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT QV_NATIVE OR NOT QV_HAVE_FUZZER)
    return()
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus)
  if(F_SEEDS)
    set(found "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
    file(MAKE_DIRECTORY "${found}")
    set(corpus "${found}" "${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS}")
  endif()
  add_test(NAME ${name} COMMAND ${name} -runs=${F_RUNS} -max_total_time=60 ${corpus})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
endfunction()

macro(qv_add_subdirs)
  file(GLOB _qv_children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _qv_children)
  foreach(_qv_child IN LISTS _qv_children)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_qv_child}/CMakeLists.txt")
      add_subdirectory(${_qv_child})
    endif()
  endforeach()
endmacro()
