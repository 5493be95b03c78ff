# Build helpers shared by every folder.

include(GoogleTest)

# qorv_gtest(<target> <label> [PREFIX <name>] [TIMEOUT <seconds>] [SHARDS <n>] [ENVIRONMENT <VAR=value>...])
# Registers the binary's GoogleTest cases with CTest, labelled <label>, under
# the prefix (the label unless given). By default the cases are split into
# shards, each a CTest entry "<prefix>/shard-<i>-of-<n>" that runs its share of
# the cases in one process (GoogleTest's own sharding: case k goes to shard
# k mod n) and prints only the failures; SHARDS sets n (by default one shard
# for each test file, at most eight). A checked test process spends a good
# part of a second starting and ending (the sanitizers' tables of the program's
# data, the leak check over it), more than most cases take: one process a case
# made the tests three times as long. With QORV_TEST_PER_CASE every case is an
# entry of its own, "<prefix>/<Suite.Case>", listed when ctest runs (PRE_TEST),
# so that `ctest -R` finds one case.
# Each test binary also gets QORV_TEST_DATA, the folder of the checked-in fixtures,
# and GoogleTest's header precompiled.
function(qorv_gtest target label)
  cmake_parse_arguments(Q "" "PREFIX;TIMEOUT;SHARDS" "ENVIRONMENT" ${ARGN})
  if(NOT Q_PREFIX)
    set(Q_PREFIX ${label})
  endif()
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 300)
  endif()
  # GoogleTest's header is parsed once a binary rather than once a file: it is
  # most of what a small test file includes, and about a second of its build.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  # The test files of a binary are compiled eight to a compile: most of a test
  # file's build is what every file of its binary shares (headers, GoogleTest's
  # templates). A test file keeps its own names in a namespace named after it
  # wherever they would meet another file's. Its test classes there derive
  # from fixtures of its unnamed namespace, which GCC reports for any file it
  # does not compile on its own; no two compiles share such a class.
  if(QORV_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set(environment "QORV_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;${Q_ENVIRONMENT}")
  if(QORV_TEST_PER_CASE)
    gtest_discover_tests(${target}
      TEST_PREFIX "${Q_PREFIX}/"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} TIMEOUT ${Q_TIMEOUT} ENVIRONMENT "${environment}")
    return()
  endif()
  if(NOT Q_SHARDS)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "Test\\.cpp$")
    list(LENGTH sources Q_SHARDS)
    if(Q_SHARDS GREATER 8)
      set(Q_SHARDS 8)
    elseif(Q_SHARDS LESS 1)
      set(Q_SHARDS 1)
    endif()
  endif()
  # A shard holds many cases: its time limit is the per-case one, three times.
  math(EXPR timeout "${Q_TIMEOUT} * 3")
  math(EXPR last "${Q_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name "${Q_PREFIX}/shard-${number}-of-${Q_SHARDS}")
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${timeout}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${Q_SHARDS};GTEST_SHARD_INDEX=${index};GTEST_BRIEF=1")
  endforeach()
endfunction()

# The library target of a layout folder: "engine/core" -> qorv_engine_core.
function(qorv_target_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "qorv_${name}" PARENT_SCOPE)
endfunction()

# qorv_library(DEPS <libs...> [PRIVATE_DEPS <libs...>] [EXCLUDE <regex>])
# Makes the static library of the calling folder from every .cpp below it,
# except files named *Fuzz.cpp (fuzz targets live beside their readers).
function(qorv_library)
  cmake_parse_arguments(Q "" "EXCLUDE" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  qorv_target_name(${folder} target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "Fuzz\\.cpp$")
  if(Q_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${Q_EXCLUDE}")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${Q_DEPS} Threads::Threads PRIVATE ${Q_PRIVATE_DEPS})
endfunction()

# One GoogleTest binary per folder, from tests/<folder>/*.cpp (recursively),
# labelled with the folder name. A folder whose tests need more than that
# brings its own tests/<folder>/CMakeLists.txt instead.
function(qorv_tests_for folder)
  set(dir ${PROJECT_SOURCE_DIR}/tests/${folder})
  if(NOT EXISTS ${dir})
    return()
  endif()
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir} ${PROJECT_BINARY_DIR}/tests/${folder})
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  qorv_target_name(${folder} lib)
  string(REPLACE "qorv_" "test_" target "${lib}")
  add_executable(${target} ${sources})
  if(TARGET ${lib})
    target_link_libraries(${target} PRIVATE ${lib})
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main qorv_test_support)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  qorv_fuzz_replay(${target} ${folder})
  qorv_gtest(${target} ${folder})
endfunction()

# Compiles the folder's fuzz targets (<folder>/**/*Fuzz.cpp) into a test
# binary, so that its tests replay seed inputs through their entry functions
# on every `make test`. QORV_FUZZ_REPLAY leaves libFuzzer's own entry out:
# each target's entry is <Target>One. The case FuzzSeeds.<Target> replays
# the target's seed folder, tests/data/fuzz/<Target>.
function(qorv_fuzz_replay target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*Fuzz.cpp)
  if(sources)
    string(CONCAT cases "// The seed replays of ${target}'s fuzz targets, written by the build.\n"
                 "#include <gtest/gtest.h>\n\n#include <cstddef>\n#include <cstdint>\n\n"
                 "#include \"tests/support/FuzzSeeds.h\"\n")
    foreach(source IN LISTS sources)
      get_filename_component(name ${source} NAME_WE)
      string(APPEND cases "\nint ${name}One(const uint8_t* data, size_t size);\n"
                          "TEST(FuzzSeeds, ${name}) { qorvtest::replayFuzzSeeds(\"${name}\", &${name}One); }\n")
    endforeach()
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_FuzzSeeds.cpp CONTENT "${cases}" @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_FuzzSeeds.cpp)
    target_sources(${target} PRIVATE ${sources})
    # Each fuzz target is a program of its own, whose helpers may share names
    # with another target's: they are compiled one file a compile.
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_compile_definitions(${target} PRIVATE QORV_FUZZ_REPLAY)
  endif()
endfunction()

# A fuzz target that drives scripts builds its pack with the project's
# assembler, whatever library it belongs to.
function(qorv_fuzz_link_assembler target lib)
  if(TARGET qorv_tools AND NOT lib STREQUAL "qorv_tools")
    target_link_libraries(${target} PRIVATE qorv_tools)
  endif()
endfunction()

# Fuzz targets: every <folder>/**/*Fuzz.cpp becomes one libFuzzer binary.
function(qorv_fuzzers_for folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*Fuzz.cpp)
  qorv_target_name(${folder} lib)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    add_executable(fuzz_${name} ${source})
    target_link_libraries(fuzz_${name} PRIVATE ${lib})
    qorv_fuzz_link_assembler(fuzz_${name} ${lib})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
