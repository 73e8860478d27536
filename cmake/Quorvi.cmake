# Flags and helpers shared by every folder.

add_library(qv_flags INTERFACE)
target_compile_options(qv_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(QV_WINDOWS)
  # Single and double arithmetic exactly as written; the x87 default rounds twice.
  target_compile_options(qv_flags INTERFACE -msse2 -mfpmath=sse)
  target_compile_definitions(qv_flags INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                _WIN32_WINNT=0x0601)
  # Each binary needs only system DLLs.
  target_link_options(qv_flags INTERFACE -static -static-libgcc -static-libstdc++)
elseif(QV_SANITIZE)
  target_compile_options(qv_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                            -fno-omit-frame-pointer)
  target_link_options(qv_flags INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(qv_flags INTERFACE ${PROJECT_SOURCE_DIR})

# qv_sources(<out-var> <dir>): the .cpp files of a folder that this build compiles.
# Files named *_win.cpp are the Windows-bound halves of portable units.
function(qv_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(win ${all})
  list(FILTER win INCLUDE REGEX "_win\\.cpp$")
  list(FILTER all EXCLUDE REGEX "_win\\.cpp$")
  if(QV_WINDOWS)
    list(APPEND all ${win})
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# qv_test(<name> SOURCES ... LIBS ...): one GoogleTest executable, one CTest entry.
function(qv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main qv_flags)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# qv_library(<name> <dir> [WINDOWS_ONLY] [LIBS ...]): the folder's static library.
# A folder with nothing to compile yet gives an interface library of the same
# name, so that the targets above it link unchanged while it grows.
function(qv_library name dir)
  cmake_parse_arguments(L "WINDOWS_ONLY" "" "LIBS" ${ARGN})
  if(L_WINDOWS_ONLY AND NOT QV_WINDOWS)
    return()
  endif()
  if(L_WINDOWS_ONLY)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    qv_sources(srcs ${dir})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC qv_flags ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE qv_flags ${L_LIBS})
  endif()
endfunction()

# qv_fuzz(<name> SOURCES ... LIBS ... [RUNS n]): a libFuzzer target, plus a short
# CTest run of it (n inputs, 20000 by default) so that CI keeps it working.
function(qv_fuzz name)
  cmake_parse_arguments(F "" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} qv_flags)
  # Seeds from the source tree; new finds go to the build tree, never back.
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${out})
  set(seeds "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  add_test(NAME ${name}_smoke COMMAND ${name} -runs=${F_RUNS} -max_len=4096 -seed=1 ${out} ${seeds})
  set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 300)
endfunction()

# qv_dll(<dll-name> CORE <static-core> SOURCES ...): a Windows DLL made of a
# whole static core (its exports are marked in the sources with dllexport) and
# the DLL's own entry sources. Stdcall exports keep their plain names.
function(qv_dll name)
  cmake_parse_arguments(D "" "CORE" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${D_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${D_CORE}>" ${D_LIBS} qv_flags)
  target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
endfunction()
