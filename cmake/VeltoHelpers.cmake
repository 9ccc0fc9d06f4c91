# Build helpers shared by every layer, test and benchmark directory.

function(velto_apply_build_flags)
  add_compile_options(-Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Checks the VLTO_GUARDED_BY / VLTO_REQUIRES annotations.
    add_compile_options(-Wthread-safety)
  endif()
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc takes a batched source for a header and flags its file-local test
    # fixtures.
    add_compile_options(-Wno-subobject-linkage)
  endif()
  if(VELTO_WERROR)
    add_compile_options(-Werror)
  endif()
  if(VELTO_SANITIZE)
    add_compile_options(-fsanitize=${VELTO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VELTO_SANITIZE})
  endif()
  if(VELTO_FUZZ)
    # Coverage instrumentation for every library the fuzz targets reach.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Each layer sees only its own headers and those of the layers it links: its
# public include directory, in the build tree, holds one link named after its
# include prefix ("stack", "velto/vlto_rtc") to its source directory. There is
# no include path shared by every target.
# The include prefix of a layer: its directory below the top one.
function(velto_layer_prefix dir out)
  string(FIND ${dir} "/" slash)
  math(EXPR start "${slash} + 1")
  string(SUBSTRING ${dir} ${start} -1 prefix)
  set(${out} ${prefix} PARENT_SCOPE)
endfunction()

function(velto_layer_include_dir name dir out)
  velto_layer_prefix(${dir} prefix)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  set(link ${root}/${prefix})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${link} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Records a target for scripts/check_layers.sh: its kind (layer or test), its
# source directory, the include prefix of its headers, the directory of its
# bare public headers, and the targets it links directly.
function(velto_record_layer kind name dir prefix headers deps)
  set(layer_deps "")
  foreach(dep ${deps})
    if(NOT dep MATCHES "::")
      list(APPEND layer_deps ${dep})
    endif()
  endforeach()
  list(JOIN layer_deps "," deps_text)
  if(deps_text STREQUAL "")
    set(deps_text "-")
  endif()
  set_property(GLOBAL APPEND PROPERTY VELTO_LAYER_MAP "${kind} ${name} ${dir} ${prefix} ${headers} ${deps_text}")
endfunction()

# Writes the layer map the include check reads (build/layers.map).
function(velto_write_layer_map)
  get_property(lines GLOBAL PROPERTY VELTO_LAYER_MAP)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/layers.map.tmp "${text}\n")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/layers.map.tmp ${CMAKE_BINARY_DIR}/layers.map ONLY_IF_DIFFERENT)
endfunction()

# velto_add_layer(NAME DIR deps... [EXCLUDE subdir...])
# Builds every source file under DIR (except the excluded subdirectories) into
# the static library NAME, which links deps (the layers below it) publicly. A
# layer without sources yet is an interface library, so the layers above can
# already name it.
function(velto_add_layer name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${dir}/*.cc
    ${PROJECT_SOURCE_DIR}/${dir}/*.cpp
    ${PROJECT_SOURCE_DIR}/${dir}/*.cxx)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${dir}/${excluded}/")
  endforeach()
  velto_layer_include_dir(${name} ${dir} include_dir)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
    target_include_directories(${name} PUBLIC ${include_dir})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_UNPARSED_ARGUMENTS})
    target_include_directories(${name} INTERFACE ${include_dir})
  endif()
  velto_layer_prefix(${dir} prefix)
  velto_record_layer(layer ${name} ${dir} ${prefix} - "${ARG_UNPARSED_ARGUMENTS}")
endfunction()

# Test code is most of a build's compile time and runs each case once:
# it is compiled without optimisation (the libraries it tests keep the build
# type's), and every test binary shares one precompiled GoogleTest header.
# The header is only used where the flags that shape it match: -pthread
# (which some dependencies add) goes on every test.
function(velto_cheap_test_build name)
  target_compile_options(${name} PRIVATE -O0 -pthread)
  get_property(pch_owner GLOBAL PROPERTY VELTO_TEST_PCH_OWNER)
  if(pch_owner)
    target_precompile_headers(${name} REUSE_FROM ${pch_owner})
  else()
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    set_property(GLOBAL PROPERTY VELTO_TEST_PCH_OWNER ${name})
  endif()
endfunction()

# velto_add_test_binary(NAME DIR deps... [EXCLUDE subdir...] [MAIN target])
# One GoogleTest binary from every test source under tests/DIR; each test case
# is registered with ctest and labelled with NAME. Test helpers are included
# by their path under tests/ ("resiprocate/stack/TestTu.hxx"). MAIN names the
# target that gives the binary its main() in place of GoogleTest's.
function(velto_add_test_binary name dir)
  cmake_parse_arguments(ARG "" "MAIN" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cc
    ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp
    ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cxx)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${dir}/${excluded}/")
  endforeach()
  velto_record_layer(test ${name} tests/${dir} - - "${ARG_UNPARSED_ARGUMENTS}")
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS}
    GTest::gtest GTest::gmock ${ARG_MAIN})
  velto_cheap_test_build(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VELTO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()
