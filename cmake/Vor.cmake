# Build helpers shared by every module.
#
# Each module is a static library of position-independent code.  A module that
# belongs to a deliverable names it (LIBRARY vorrast); the deliverable is then a
# shared library made of all its modules, while the tests link the modules
# directly so that they can reach the hidden internals.
#
# The platform stand-ins are shared libraries, one per system library they
# stand in for (platform/CMakeLists.txt names them and their modules), so
# that a process holds one copy of each: one handle table, one store
# session, one clock, whichever libraries it loads.  A platform module's
# name stands for its library: whoever links platform_store links
# libwinspool.so, tests and package modules alike.

# Shared objects must not leave a symbol unresolved.  Clang links the
# sanitizer run time into executables only, so a sanitized shared object
# necessarily leaves the sanitizer's entry points to the program that loads it.
function(vor_no_undefined target)
  if(NOT ((VOR_SANITIZE OR VOR_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Adds DIR and every folder below it that holds a CMakeLists.txt, so a new
# module needs no edit of any other build file.  Only the folders that define
# modules hold a CMakeLists.txt; the folders between them hold none, but for
# platform/, whose list names the platform libraries and is read before the
# folders of their modules (it sorts first).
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
  get_property(platform GLOBAL PROPERTY VOR_PLATFORM_OF_${name})
  if(platform)
    # The module's code is an archive of its platform library (NAME_static);
    # NAME itself is the library.  A module of the same library is linked
    # as its archive, since a library cannot link itself.
    set(deps "")
    foreach(d IN LISTS M_DEPS)
      get_property(of GLOBAL PROPERTY VOR_PLATFORM_OF_${d})
      if(of STREQUAL platform)
        list(APPEND deps ${d}_static)
      else()
        list(APPEND deps ${d})
        # The outside libraries under it (their headers) reach the
        # module's callers as they did when they linked the module.
        if(NOT of)
          target_link_libraries(${name} INTERFACE ${d})
        endif()
      endif()
    endforeach()
    add_library(${name}_static STATIC ${M_SOURCES})
    target_link_libraries(${name}_static PUBLIC ${deps})
    # What leaves the library is its export list's business (vor_exports).
    set_target_properties(${name}_static PROPERTIES CXX_VISIBILITY_PRESET default C_VISIBILITY_PRESET default)
    # The platform's per-thread values (the last error, the thread's id)
    # live in the static TLS block that the loader sets aside for every
    # thread, not in blocks made on a thread's first use: the leak
    # checker's walk of those blocks misreads them and stops the program.
    target_compile_options(${name}_static PRIVATE -ftls-model=initial-exec)
    return()
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  # The rendering driver's modules call each other in a ring (the sequencing,
  # the booklet, the job framing ...); a linker that takes an archive's
  # members only for names already asked for (GNU ld, unlike lld) needs the
  # ring repeated more often than CMake's twice when a test links a few of
  # them.
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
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
  # The sanitizers check the code under test: its modules carry every check,
  # the runtime sees every allocation and every library call, and a module
  # that writes past a test's buffer is caught in the module.  The tests'
  # own code goes without the checks, which cost two fifths of its compile
  # time and most of the run time of the checks that read whole pages
  # pixel by pixel.  VOR_SANITIZER_RUNTIME tells that code the runtime is
  # there (its quarantine, its leak checker).
  if(VOR_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=address,undefined)
    target_compile_definitions(${name} PRIVATE VOR_SANITIZER_RUNTIME=1)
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

# Each test's own folders and stores: a home, a temporary folder, the XDG
# folders, a private runtime folder and a machine store, all below
# test-home/TEST in the build, so that no test reads or changes the
# machine's store (/var/lib/vor), the user's own store or /tmp, and no two
# tests share one.  The folders are made afresh by the fixture that every
# test requires (vor_finish_test_homes); scripts/test.sh checks that
# nothing appeared outside them.
function(vor_test_environment test)
  set(h ${CMAKE_BINARY_DIR}/test-home/${test})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "HOME=${h}/home" "TMPDIR=${h}/tmp"
    "XDG_DATA_HOME=${h}/data" "XDG_CONFIG_HOME=${h}/config" "XDG_STATE_HOME=${h}/state"
    "XDG_CACHE_HOME=${h}/cache" "XDG_RUNTIME_DIR=${h}/run" "VOR_MACHINE_STORE=${h}/machine/store.db")
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED vor_test_homes)
  set_property(GLOBAL APPEND PROPERTY VOR_TEST_HOMES ${h})
endfunction()

# The fixture that makes every test's folders before the first test runs
# (CTest adds it to any selection of tests): one process for all of them.
function(vor_finish_test_homes)
  get_property(homes GLOBAL PROPERTY VOR_TEST_HOMES)
  list(JOIN homes "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test-homes.txt CONTENT "${text}\n" @ONLY)
  add_test(NAME vor_test_homes COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_BINARY_DIR}/test-home
           -DLIST=${CMAKE_BINARY_DIR}/test-homes.txt -P ${CMAKE_SOURCE_DIR}/cmake/TestHomes.cmake)
  set_tests_properties(vor_test_homes PROPERTIES FIXTURES_SETUP vor_test_homes)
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
  if(VOR_TSAN)
    # The thread sanitizer's build runs the programs of threaded code only.
    if(NOT name IN_LIST VOR_TSAN_TESTS)
      return()
    endif()
    set_property(GLOBAL APPEND PROPERTY VOR_TSAN_TARGETS ${name})
    set(labels tsan)
  else()
    set(labels "")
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
    # A program the table gives "seconds N" starts before the short ones
    # (CTest runs the costliest first), so that it never ends a run alone.
    set(cost 0)
    if(entry MATCHES " seconds ([0-9]+) ")
      set(cost ${CMAKE_MATCH_1})
    endif()
    if(shards EQUAL 1)
      add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "VOR_BUILD_DIR=${CMAKE_BINARY_DIR}" COST ${cost}
                           LABELS "${labels}")
      vor_test_environment(${name})
    else()
      math(EXPR last "${shards} - 1")
      foreach(i RANGE ${last})
        add_test(NAME ${name}.${i} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${name}.${i} PROPERTIES ENVIRONMENT
          "VOR_BUILD_DIR=${CMAKE_BINARY_DIR};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}" COST ${cost}
          LABELS "${labels}")
        vor_test_environment(${name}.${i})
      endforeach()
    endif()
    vor_test_runs_in(${name} ${CMAKE_CURRENT_BINARY_DIR})
  else()
    # The cases of one program share its folders here.
    set(h ${CMAKE_BINARY_DIR}/test-home/${name})
    set_property(GLOBAL APPEND PROPERTY VOR_TEST_HOMES ${h})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES ENVIRONMENT "VOR_BUILD_DIR=${CMAKE_BINARY_DIR};HOME=${h}/home;TMPDIR=${h}/tmp;XDG_DATA_HOME=${h}/data;XDG_CONFIG_HOME=${h}/config;XDG_STATE_HOME=${h}/state;XDG_CACHE_HOME=${h}/cache;XDG_RUNTIME_DIR=${h}/run;VOR_MACHINE_STORE=${h}/machine/store.db"
                         FIXTURES_REQUIRED vor_test_homes)
    vor_test_runs_in(${name} ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# Paths a test program is compiled with (fixture folders, helper programs,
# libraries of the build) are given relative to the folder the program runs
# in under CTest, DIR: absolute, they would hold the clone's own location,
# and a compiler cache filled by another clone would never serve the
# program.  Run by hand, such a program is started from DIR.  Each path
# starts with "." so that a library is loaded by that path, never looked
# for on the search path.
# vor_finish_test_paths() rewrites them once every target exists.
function(vor_test_runs_in target dir)
  set_property(GLOBAL APPEND PROPERTY VOR_TEST_TARGETS ${target})
  set_property(TARGET ${target} PROPERTY VOR_RUN_DIR ${dir})
endfunction()

function(vor_finish_test_paths)
  get_property(targets GLOBAL PROPERTY VOR_TEST_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(dir ${t} VOR_RUN_DIR)
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if(NOT defs)
      continue()
    endif()
    set(out "")
    foreach(d IN LISTS defs)
      if(d MATCHES "^([A-Za-z_][A-Za-z_0-9]*)=\"(.*)\"$")
        set(key ${CMAKE_MATCH_1})
        set(value ${CMAKE_MATCH_2})
        if(value MATCHES "^\\$<TARGET_FILE(_DIR)?:[^>]+>$")
          set(d "${key}=\"./$<PATH:RELATIVE_PATH,${value},${dir}>\"")
        elseif(value MATCHES "^/" AND NOT value MATCHES "\\$<")
          cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${value}" NORMALIZE in_source)
          cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${value}" NORMALIZE in_build)
          if(NOT in_source AND NOT in_build)
            list(APPEND out "${d}")
            continue()
          endif()
          cmake_path(RELATIVE_PATH value BASE_DIRECTORY ${dir} OUTPUT_VARIABLE rel)
          if(rel STREQUAL "")
            set(rel .)
          elseif(NOT rel MATCHES "^\\.")
            set(rel ./${rel})
          endif()
          set(d "${key}=\"${rel}\"")
        endif()
      endif()
      list(APPEND out "${d}")
    endforeach()
    set_property(TARGET ${t} PROPERTY COMPILE_DEFINITIONS "${out}")
  endforeach()
endfunction()

# vor_bench(NAME SOURCES ... [DEPS ...]): a Google Benchmark program.  CTest
# runs it once, in the optimised build only, so its figures are measured in CI
# without ever being asserted.
function(vor_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  # A figure measured under the sanitizers means nothing, so their build
  # makes a benchmark only when asked for it by name.
  if(VOR_SANITIZE)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  else()
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.05 --benchmark_counters_tabular=true
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS bench RUN_SERIAL TRUE)
    vor_test_environment(${name})
  endif()
  vor_test_runs_in(${name} ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# vor_fuzz(NAME SOURCES ... [DEPS ...] CORPUS dir [DICT file] [SECONDS n]):
# a libFuzzer harness, built only in the clang sanitizer build.  CTest runs
# it over its committed seed corpus, new inputs going to a work folder in
# the build tree so the corpus in the tree is only changed on purpose
# (scripts/fuzz.sh merges them back).  Any finding fails the test.
# build/<config>/fuzzers.txt lists every harness for that script.  The
# harness's seconds under CTest are set by vor_finish_fuzz().
function(vor_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;DICT;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT VOR_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  set(dict "-")
  if(F_DICT)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${F_DICT})
  endif()
  set_property(GLOBAL APPEND PROPERTY VOR_FUZZERS ${name})
  set_target_properties(${name} PROPERTIES VOR_FUZZ_CORPUS ${corpus} VOR_FUZZ_DICT ${dict}
                        VOR_FUZZ_LIMIT "${F_SECONDS}")
  vor_test_runs_in(${name} ${CMAKE_CURRENT_BINARY_DIR})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt
       "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${corpus} ${dict}\n")
endfunction()

# The harnesses' CTest runs share VOR_FUZZ_BUDGET seconds: each gets its
# share, at least VOR_FUZZ_MIN_SECONDS and at most VOR_FUZZ_SECONDS (or the
# SECONDS its vor_fuzz gave), so that CI's cost grows with the number of
# harnesses only past the budget; scripts/fuzz.sh gives them longer runs.  Run
# once every harness is known; the tests then live in the top folder of
# the build and run in their harness's own folder.
function(vor_finish_fuzz)
  get_property(names GLOBAL PROPERTY VOR_FUZZERS)
  list(LENGTH names count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR share "${VOR_FUZZ_BUDGET} / ${count}")
  if(share LESS VOR_FUZZ_MIN_SECONDS)
    set(share ${VOR_FUZZ_MIN_SECONDS})
  endif()
  if(share LESS 1)
    set(share 1)
  endif()
  foreach(name IN LISTS names)
    get_target_property(corpus ${name} VOR_FUZZ_CORPUS)
    get_target_property(dict ${name} VOR_FUZZ_DICT)
    get_target_property(limit ${name} VOR_FUZZ_LIMIT)
    get_target_property(dir ${name} VOR_RUN_DIR)
    set(seconds ${share})
    if(seconds GREATER VOR_FUZZ_SECONDS)
      set(seconds ${VOR_FUZZ_SECONDS})
    endif()
    if(limit AND seconds GREATER limit)
      set(seconds ${limit})
    endif()
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
    file(MAKE_DIRECTORY ${work})
    # libFuzzer counts the whole seconds since its start and stops once the
    # count passes its bound, so a bound of N runs N + 1 seconds: the
    # harness's seconds are asked for as one less ("Done ... in N
    # second(s)").  A bound of 0 would mean no bound at all.
    math(EXPR bound "${seconds} - 1")
    if(bound LESS 1)
      set(bound 1)
    endif()
    set(args -max_total_time=${bound} -timeout=20 -rss_limit_mb=2560 -print_final_stats=1)
    if(NOT dict STREQUAL "-")
      list(APPEND args -dict=${dict})
    endif()
    add_test(NAME ${name} COMMAND ${name} ${args} ${work} ${corpus} WORKING_DIRECTORY ${dir})
    math(EXPR cost "${bound} + 1")
    math(EXPR timeout "${seconds} * 10 + 120")
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout} COST ${cost})
    vor_test_environment(${name})
  endforeach()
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
    vor_exports(${lib})
    vor_origin_runpath(${lib})
    vor_install_library(${lib})
  endforeach()
endfunction()

# vor_platform_library(NAME MODULES module... [USES library...]): the shared
# library NAME made of the platform modules named (each defined by its
# vor_module in its own folder), linked to the platform libraries it
# calls.  Called before the modules' folders are read, so that every
# module knows its library from the start.
function(vor_platform_library lib)
  cmake_parse_arguments(P "" "" "MODULES;USES" ${ARGN})
  add_library(${lib} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  set_property(GLOBAL APPEND PROPERTY VOR_PLATFORM_LIBRARIES ${lib})
  set(archives "")
  foreach(m IN LISTS P_MODULES)
    set_property(GLOBAL PROPERTY VOR_PLATFORM_OF_${m} ${lib})
    add_library(${m} INTERFACE)
    target_link_libraries(${m} INTERFACE ${lib})
    list(APPEND archives ${m}_static)
  endforeach()
  target_link_libraries(${lib} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive)
  target_link_libraries(${lib} PUBLIC ${P_USES})
  set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  vor_no_undefined(${lib})
  vor_exports(${lib})
  # A library that links none of ours keeps no run path: a library it loads
  # by name is then looked for where the program looks (its old-style run
  # path included), as the system's loader looks beside the program.
  if(P_USES)
    vor_origin_runpath(${lib})
  endif()
  vor_system_twin(${lib} "${archives}" "${P_USES}")
endfunction()

# vor_exports(TARGET [LIST]): the shared library leaves exactly the names
# that cmake/exports/LIST.exports (TARGET's own by default) lists visible,
# through a version script made from the list, and, where
# cmake/exports/LIST.tests exists, the test controls it lists too: those are
# left out of the library that is installed (vor_system_twin).  A line of a
# list is a C name; a C++ function's whole demangled name with its
# parameters ("DYN_NameModule(void*, char16_t const*)"); "vtable for CLASS",
# "typeinfo for CLASS" and "typeinfo name for CLASS" those C++ objects; "#"
# starts a comment.  The linkers take neither "(" nor "~" in a bare pattern,
# and their demanglers spell templates apart, so a function becomes a
# pattern of its qualified name ending where the name does ("?" for the
# destructor's "~", then anything but a name's letter); the export-list test, which compares
# each built library's names with its lists both ways, holds it to the whole
# name.
function(vor_export_map out list_files)
  set(c "")
  set(cxx "")
  foreach(list IN LISTS list_files)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    file(STRINGS ${list} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*$" "" line "${line}")
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      elseif(line MATCHES "^(vtable|typeinfo|typeinfo name) for ")
        string(APPEND cxx "      \"${line}\";\n")
      elseif(line MATCHES "^([^ (\\[]+)(\\[abi:[a-z0-9]+\\])?\\(.*\\)( const)?$")
        string(REPLACE "~" "?" pattern "${CMAKE_MATCH_1}")
        string(APPEND cxx "      ${pattern}[!a-zA-Z0-9_]*;\n")
      elseif(line MATCHES "^[A-Za-z_][A-Za-z_0-9]*$")
        string(APPEND c "    ${line};\n")
      else()
        message(FATAL_ERROR "${list}: cannot read \"${line}\"")
      endif()
    endforeach()
  endforeach()
  set(text "{\n  global:\n${c}")
  if(NOT cxx STREQUAL "")
    string(APPEND text "    extern \"C++\" {\n${cxx}    };\n")
  endif()
  string(APPEND text "  local: *;\n};\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()

function(vor_exports target)
  set(name ${target})
  if(ARGC GREATER 1)
    set(name ${ARGV1})
  endif()
  set(list ${CMAKE_SOURCE_DIR}/cmake/exports/${name}.exports)
  set(tests ${CMAKE_SOURCE_DIR}/cmake/exports/${name}.tests)
  if(NOT EXISTS ${list})
    message(FATAL_ERROR "${target}: no export list ${list}")
  endif()
  set(files ${list})
  if(EXISTS ${tests})
    list(APPEND files ${tests})
    set_property(TARGET ${target} PROPERTY VOR_EXPORT_TESTS ${name})
  endif()
  set_property(TARGET ${target} PROPERTY VOR_EXPORT_LIST ${name})
  set(map ${CMAKE_BINARY_DIR}/exports/${target}.map)
  vor_export_map(${map} "${files}")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# vor_system_twin(TARGET ARCHIVES USES): a platform library whose export
# list has test controls beside it is linked a second time, from the same
# archives, as TARGET_system in the folder system/ under the same file
# name, leaving only the system's calls: that one is installed, so that an
# installed library carries no test control.  Tests and the build tree's
# programs use TARGET itself.
function(vor_system_twin target archives uses)
  get_property(tests TARGET ${target} PROPERTY VOR_EXPORT_TESTS)
  if(NOT tests)
    vor_install_library(${target})
    return()
  endif()
  set(twin ${target}_system)
  add_library(${twin} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${twin} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive)
  target_link_libraries(${twin} PUBLIC ${uses})
  set_target_properties(${twin} PROPERTIES OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/system)
  vor_no_undefined(${twin})
  set(map ${CMAKE_BINARY_DIR}/exports/${twin}.map)
  vor_export_map(${map} ${CMAKE_SOURCE_DIR}/cmake/exports/${target}.exports)
  target_link_options(${twin} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${twin} APPEND PROPERTY LINK_DEPENDS ${map})
  set_property(TARGET ${twin} PROPERTY VOR_EXPORT_LIST ${target})
  set_property(TARGET ${twin} PROPERTY VOR_EXPORT_SYSTEM ON)
  if(uses)
    vor_origin_runpath(${twin})
  endif()
  vor_install_library(${twin})
endfunction()

# vor_finish_export_table(): every shared library and loadable module the
# build makes, in a table the export-list test reads (target, export list,
# test-control list, file, whether it is an installed twin): none is left
# out, and one that has no export list is named there (vor_collect_targets
# is the unity batches' walk of the folders, below).
function(vor_finish_export_table)
  vor_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(rows "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY" AND NOT type STREQUAL "MODULE_LIBRARY")
      continue()
    endif()
    get_property(list TARGET ${t} PROPERTY VOR_EXPORT_LIST)
    if(NOT list)
      # A test double's list is in cmake/exports/doubles, under its own name
      # or the name it shares with its variants (fake_qlw for fake_qlw_text).
      set(stem ${t})
      while(NOT EXISTS ${CMAKE_SOURCE_DIR}/cmake/exports/doubles/${stem}.exports AND stem MATCHES "_[^_]+$")
        string(REGEX REPLACE "_[^_]+$" "" stem ${stem})
      endwhile()
      if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/exports/doubles/${stem}.exports)
        vor_exports(${t} doubles/${stem})
        set(list doubles/${stem})
      endif()
    endif()
    get_property(tests TARGET ${t} PROPERTY VOR_EXPORT_TESTS)
    get_property(system TARGET ${t} PROPERTY VOR_EXPORT_SYSTEM)
    if(system)
      set(system 1)
    else()
      set(system 0)
    endif()
    string(APPEND rows "${t}\t${list}\t${tests}\t${system}\t$<TARGET_FILE:${t}>\n")
    list(APPEND files ${t})
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/exports/libraries.txt CONTENT "${rows}")
  if(TARGET platform_exports_test)
    add_dependencies(platform_exports_test ${files})
  endif()
endfunction()

# vor_hide_libraries_test(TARGET FOLDER): the test program's run path is
# FOLDER alone, an old-style one that also holds for the loads its
# libraries make by name, so that the libraries the folder lacks cannot be
# found; FOLDER holds the platform libraries the program links.
function(vor_hide_libraries_test target folder)
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(${target} PRIVATE -Wl,-rpath,${folder} -Wl,--disable-new-dtags)
endfunction()

# A library finds the libraries it links in its own folder, wherever that
# folder is put (an installed prefix, a printer's driver folder that holds
# the platform libraries beside the driver): its run path is "$ORIGIN"
# alone, in the build tree too.  The package's and the platform's libraries
# install into one folder, PREFIX/lib.
function(vor_origin_runpath target)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endfunction()

function(vor_install_library target)
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# Unity builds: each target's C++ files compile in batches of
# VOR_UNITY_BATCH, or of VOR_UNITY_NARROW_BATCH in the folders
# cmake/unity-narrow.txt names, whose files hold many file-local tables
# and helpers of the same names (the interface's pages, the settings
# stores): there a large batch would put more of them side by side.  The batch files are written here rather than by CMake's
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
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-narrow.txt narrow REGEX "^[^#]")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/cmake/unity-skip.txt ${CMAKE_SOURCE_DIR}/cmake/unity-narrow.txt)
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
    # A file that two folders give one program (a shared reader of their
    # tests) is compiled once.
    list(REMOVE_DUPLICATES batchable)
    list(REMOVE_DUPLICATES kept)
    list(LENGTH batchable n)
    if(n LESS 2)
      foreach(rel IN LISTS batchable)
        list(APPEND kept ${CMAKE_SOURCE_DIR}/${rel})
      endforeach()
      set_property(TARGET ${t} PROPERTY SOURCES ${kept})
      continue()
    endif()
    set(size ${VOR_UNITY_BATCH})
    file(RELATIVE_PATH tfolder ${CMAKE_SOURCE_DIR} ${tdir})
    foreach(folder IN LISTS narrow)
      if(tfolder STREQUAL folder OR tfolder MATCHES "^${folder}/")
        set(size ${VOR_UNITY_NARROW_BATCH})
      endif()
    endforeach()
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

# The header check (-DVOR_HEADER_CHECK=ON): each header of the tree compiles
# on its own, twice in one file, so that no header leans on another being
# included before it and each keeps its guard.  A batched build hides both
# faults; compiling every header alone costs a fraction of a build file by
# file, and the compiler cache serves every unchanged header after the
# first run.  Each header's file is its own object of one library that
# nothing links; the outside libraries' headers are on its include path.
function(vor_header_check)
  if(NOT VOR_HEADER_CHECK)
    return()
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VOR_CHECK_FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*.h)
  set(sources "")
  foreach(h IN LISTS headers)
    if(h MATCHES "^build/")
      continue()
    endif()
    set(path ${CMAKE_BINARY_DIR}/header-check/${h}.cpp)
    file(CONFIGURE OUTPUT ${path} CONTENT "#include \"${h}\"\n#include \"${h}\"\n" @ONLY)
    list(APPEND sources ${path})
  endforeach()
  add_library(vor_header_check OBJECT ${sources})
  # The test programs' headers use the paths their programs are compiled
  # with; any path serves a compile.
  get_property(targets GLOBAL PROPERTY VOR_TEST_TARGETS)
  set(keys "")
  foreach(t IN LISTS targets)
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    foreach(d IN LISTS defs)
      if(d MATCHES "^([A-Za-z_][A-Za-z_0-9]*)=\"")
        list(APPEND keys "${CMAKE_MATCH_1}=\".\"")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES keys)
  target_compile_definitions(vor_header_check PRIVATE ${keys})
  target_link_libraries(vor_header_check PRIVATE GTest::gtest GTest::gmock benchmark::benchmark
                        PkgConfig::VOR_CHECK_FONTS)
  # A header's unused file-local helpers are its includer's business.
  target_compile_options(vor_header_check PRIVATE -Wno-unused-function -Wno-unused-variable
                         -Wno-unused-const-variable $<$<BOOL:${VOR_FUZZ}>:-fno-sanitize=fuzzer-no-link>)
endfunction()

# Each program that vor_test_runs_in named links a file that moves it into
# its folder at start (cmake/run_folder.inc).  The file depends only on
# where the program lies against its run folder and the top of the build,
# which a handful of pairs cover, so each pair is compiled once, as an
# object library of its own, and linked by every program it serves: one
# compile per program cost more than its program's link under the
# sanitizers.  Run after the unity batches are made, so the file stays out
# of them.
function(vor_finish_run_folders)
  get_property(targets GLOBAL PROPERTY VOR_TEST_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(run ${t} VOR_RUN_DIR)
    get_target_property(exe ${t} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT exe)
      get_target_property(exe ${t} BINARY_DIR)
    endif()
    cmake_path(RELATIVE_PATH run BASE_DIRECTORY ${exe} OUTPUT_VARIABLE to_run)
    cmake_path(RELATIVE_PATH CMAKE_BINARY_DIR BASE_DIRECTORY ${exe} OUTPUT_VARIABLE to_build)
    set(text "#define VOR_RUN_FOLDER \"./${to_run}\"\n#define VOR_BUILD_FOLDER \"./${to_build}\"\n#include \"cmake/run_folder.inc\"\n")
    # Named by the pair, so the name and the file read the same in every
    # clone and the compiler cache serves them.
    string(MD5 key "${text}")
    string(SUBSTRING ${key} 0 12 key)
    set(lib vor_run_folder_${key})
    if(NOT TARGET ${lib})
      set(path ${CMAKE_BINARY_DIR}/run-folder/${key}.cpp)
      file(CONFIGURE OUTPUT ${path} CONTENT "${text}" @ONLY)
      add_library(${lib} OBJECT ${path})
    endif()
    target_link_libraries(${t} PRIVATE ${lib})
  endforeach()
endfunction()

# The thread sanitizer's build: build/<config>/tsan-targets.txt names the
# programs scripts/build.sh builds there.
function(vor_finish_tsan)
  if(NOT VOR_TSAN)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY VOR_TSAN_TARGETS)
  list(JOIN targets "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tsan-targets.txt CONTENT "${text}\n" @ONLY)
endfunction()

# vor_own_test(TEST TARGET): a test that its folder adds itself (a stress
# run, a C program) runs in that folder, and the thread sanitizer's build
# builds and runs it too when cmake/tsan-tests.txt lists its program.
function(vor_own_test test target)
  vor_test_runs_in(${target} ${CMAKE_CURRENT_BINARY_DIR})
  vor_test_environment(${test})
  if(VOR_TSAN AND target IN_LIST VOR_TSAN_TESTS)
    set_property(GLOBAL APPEND PROPERTY VOR_TSAN_TARGETS ${target})
    set_property(TEST ${test} APPEND PROPERTY LABELS tsan)
  endif()
endfunction()
