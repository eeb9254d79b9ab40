# Build helpers shared by every module.
#
# Each module is a static library of position-independent code.  A module that
# belongs to a deliverable names it (LIBRARY vorrast); the deliverable is then a
# shared library made of all its modules, while the tests link the modules
# directly so that they can reach the hidden internals.

# Shared objects must not leave a symbol unresolved.  Clang links the
# sanitizer run time into executables only, so a sanitized shared object
# necessarily leaves the sanitizer's entry points to the program that loads it.
function(vor_no_undefined target)
  if(NOT (VOR_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Adds DIR and every folder below it that holds a CMakeLists.txt, so a new
# module needs no edit of any other build file.  Only the folders that define
# modules hold a CMakeLists.txt; the folders between them hold none.
function(vor_add_subdirs dir)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
       RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt
       ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${d} ${CMAKE_BINARY_DIR}/${d})
  endforeach()
endfunction()

# vor_module(NAME [LIBRARY deliverable] SOURCES ... [DEPS ...])
function(vor_module name)
  cmake_parse_arguments(M "" "LIBRARY" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  if(M_LIBRARY)
    set_property(GLOBAL APPEND PROPERTY VOR_MODULES_${M_LIBRARY} ${name})
    set_property(GLOBAL APPEND PROPERTY VOR_LIBRARIES ${M_LIBRARY})
  endif()
endfunction()

# The compile options of a test program's own code, KIND being plain or
# optimised (cmake/test-programs.txt says which).
function(vor_test_options name kind)
  if(kind STREQUAL "optimised")
    # Its own code holds a reference model that the checks spend their time in.
    if(VOR_TEST_OPTIMISED_FLAGS)
      target_compile_options(${name} PRIVATE ${VOR_TEST_OPTIMISED_FLAGS})
    endif()
  elseif(VOR_TEST_FLAGS)
    target_compile_options(${name} PRIVATE ${VOR_TEST_FLAGS})
  endif()
  # The fuzzer's coverage hooks serve the harnesses only; in a test
  # program's own code they cost compile time and find nothing.
  if(VOR_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# Precompiled headers of the test programs: GoogleTest and the standard
# headers most tests include take longer to parse than most test files take
# to compile.  One program of each kind makes the header, every test program
# of that kind reuses it, so it is compiled twice per build, not once per
# file; its options must equal those of the programs that use it, or the
# compiler refuses it (-Winvalid-pch, an error here).  The headers are named
# by include path, not by a file of the tree, so the generated header reads
# the same in every clone and the compiler cache serves them all.
set(VOR_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <fstream> <functional> <map> <memory> <mutex> <random> <set> <sstream>
    <string> <thread> <vector>)

function(vor_test_pch_targets)
  if(NOT VOR_PCH)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The compiler cache serves a clone what another compiled only when
    # each path in the command lies below the top of the tree, which it then
    # takes from there; it knows the driver's own -include and -include-pch,
    # not the same options passed through -Xclang as CMake passes them.
    # The header's own name differs from the one the driver looks for
    # beside an -include, so that remaking it never reads the old one.
    set(CMAKE_PCH_EXTENSION .vorpch PARENT_SCOPE)
    set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE> -include <PCH_HEADER> PARENT_SCOPE)
    set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -include <PCH_HEADER> -x c++-header
        PARENT_SCOPE)
  endif()
  foreach(kind plain optimised)
    set(t vor_test_pch_${kind})
    add_executable(${t} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(${t} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    vor_test_options(${t} ${kind})
    target_precompile_headers(${t} PRIVATE ${VOR_TEST_PCH_HEADERS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Clang's header records the times of the files it was made from and
      # needs those files again, by their full path, whenever it is used; a
      # copy served from the cache to another clone would fail once the
      # first clone is gone.  Made from the files' contents alone, it serves
      # every clone.
      target_compile_options(${t} PRIVATE "SHELL:-Xclang -fno-pch-timestamp"
                             "SHELL:-Xclang -fmodules-embed-all-files")
    endif()
  endforeach()
endfunction()

# vor_test(NAME SOURCES ... [DEPS ...]): one GoogleTest program under CTest.
function(vor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # cmake/test-programs.txt: "<target> [optimised] [shares N]".
  set(entry "")
  foreach(line IN LISTS VOR_TEST_TABLE)
    if(line MATCHES "^${name}( |$)")
      set(entry " ${line} ")
    endif()
  endforeach()
  set(kind plain)
  if(entry MATCHES " optimised ")
    set(kind optimised)
  endif()
  vor_test_options(${name} ${kind})
  if(VOR_PCH)
    target_precompile_headers(${name} REUSE_FROM vor_test_pch_${kind})
  endif()
  if(VOR_TEST_PROGRAMS)
    # A sanitized process costs a third of a second to start and to check
    # for leaks at its end, more than most test cases take; one process per
    # program pays that once.  A program given shares in cmake/test-programs.txt
    # runs as that many CTest tests, each a share of its cases, so that no single
    # program holds up the end of a run.
    set(shards 1)
    if(entry MATCHES " shares ([0-9]+) ")
      set(shards ${CMAKE_MATCH_1})
    endif()
    if(shards EQUAL 1)
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "VOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
    else()
      math(EXPR last "${shards} - 1")
      foreach(i RANGE ${last})
        add_test(NAME ${name}.${i} COMMAND ${name})
        set_tests_properties(${name}.${i} PROPERTIES ENVIRONMENT
          "VOR_BUILD_DIR=${CMAKE_BINARY_DIR};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
      endforeach()
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "VOR_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()

# vor_bench(NAME SOURCES ... [DEPS ...]): a Google Benchmark program.  CTest
# runs it once, in the optimised build only, so its figures are measured in CI
# without ever being asserted.
function(vor_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  if(NOT VOR_SANITIZE)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.05
             --benchmark_counters_tabular=true)
    set_tests_properties(${name} PROPERTIES LABELS bench RUN_SERIAL TRUE)
  endif()
endfunction()

# vor_fuzz(NAME SOURCES ... [DEPS ...] CORPUS dir [DICT file] [SECONDS n]):
# a libFuzzer harness, built only in the clang sanitizer build.  CTest runs
# it for SECONDS, at most VOR_FUZZ_SECONDS, over its committed seed corpus,
# new inputs going to a work folder in the build tree so the corpus in the
# tree is only changed on purpose (scripts/fuzz.sh merges them back).  Any
# finding fails the test.  build/<config>/fuzzers.txt lists every harness for that script.
function(vor_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;DICT;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT VOR_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS OR F_SECONDS GREATER VOR_FUZZ_SECONDS)
    set(F_SECONDS ${VOR_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${work})
  set(args -max_total_time=${F_SECONDS} -timeout=20 -rss_limit_mb=2560 -print_final_stats=1)
  set(dict "-")
  if(F_DICT)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${F_DICT})
    list(APPEND args -dict=${dict})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args} ${work} ${corpus})
  math(EXPR timeout "${F_SECONDS} * 10 + 120")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt
       "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${corpus} ${dict}\n")
endfunction()

# Makes each deliverable from the modules that named it.
function(vor_finish_libraries)
  get_property(libs GLOBAL PROPERTY VOR_LIBRARIES)
  if(libs)
    list(REMOVE_DUPLICATES libs)
  endif()
  foreach(lib IN LISTS libs)
    get_property(mods GLOBAL PROPERTY VOR_MODULES_${lib})
    add_library(${lib} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    # Whole archives: the exported entry points are referenced by no one
    # inside the library, so a plain archive link would drop them.
    target_link_libraries(${lib} PRIVATE -Wl,--whole-archive ${mods} -Wl,--no-whole-archive)
    vor_no_undefined(${lib})
  endforeach()
endfunction()

# Unity builds: each target's C++ files compile in batches of
# VOR_UNITY_BATCH.  The batch files are written here rather than by CMake's
# own UNITY_BUILD, whose batches include every file by its absolute path: a
# batch that names its files by their path from the top of the tree (which
# is on every target's include path) reads the same in every clone, so a
# compiler cache filled by one clone serves another.  The files named in
# cmake/unity-skip.txt (paths from the top of the tree) keep a translation
# unit of their own, because their file-local names clash with a
# neighbour's in a batch; so do files that carry compile settings of their
# own.  Run once at the end, so it reaches every target however its sources
# were added.
function(vor_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subs)
    vor_collect_targets(${s} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vor_unity_batch target index files out)
  set(text "// Generated at configure time: one batch of ${target}.\n")
  foreach(f IN LISTS files)
    string(APPEND text "#include \"${f}\"\n")
  endforeach()
  set(path ${CMAKE_BINARY_DIR}/unity/${target}/batch_${index}.cpp)
  # Written only when its text changes, so a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}" @ONLY)
  set(${out} ${path} PARENT_SCOPE)
endfunction()

function(vor_finish_unity)
  if(NOT VOR_UNITY)
    return()
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-skip.txt skip REGEX "^[^#]")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/unity-skip.txt)
  vor_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(tdir ${t} SOURCE_DIR)
    set(kept "")
    set(batchable "")
    foreach(s IN LISTS srcs)
      if(s MATCHES "\\$<")
        list(APPEND kept ${s})
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${tdir} NORMALIZE OUTPUT_VARIABLE abs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
      set(alone OFF)
      # A placeholder stays an archive member of its own, so that a test
      # program's double can take its place at link time.
      if(NOT abs MATCHES "\\.(cpp|cc|cxx)$" OR rel MATCHES "^\\.\\./" OR rel IN_LIST skip
         OR rel MATCHES "Pending\\.cpp$")
        set(alone ON)
      else()
        foreach(p GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                  SKIP_UNITY_BUILD_INCLUSION)
          get_source_file_property(v ${abs} TARGET_DIRECTORY ${t} ${p})
          if(v)
            set(alone ON)
          endif()
        endforeach()
      endif()
      if(alone)
        list(APPEND kept ${abs})
      else()
        list(APPEND batchable ${rel})
      endif()
    endforeach()
    list(LENGTH batchable n)
    if(n LESS 2)
      foreach(rel IN LISTS batchable)
        list(APPEND kept ${CMAKE_SOURCE_DIR}/${rel})
      endforeach()
      set_property(TARGET ${t} PROPERTY SOURCES ${kept})
      continue()
    endif()
    set(size ${VOR_UNITY_BATCH})
    set(batches "")
    set(index 0)
    set(begin 0)
    while(begin LESS n)
      list(SUBLIST batchable ${begin} ${size} files)
      vor_unity_batch(${t} ${index} "${files}" batch)
      list(APPEND batches ${batch})
      math(EXPR index "${index} + 1")
      math(EXPR begin "${begin} + ${size}")
    endwhile()
    set_property(TARGET ${t} PROPERTY SOURCES ${batches} ${kept})
  endforeach()
endfunction()
