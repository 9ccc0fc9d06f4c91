# Build helpers shared by every layer, test and benchmark directory.

function(velto_apply_build_flags)
  add_compile_options(-Wall -Wextra)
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

# velto_add_layer(NAME DIR deps... [EXCLUDE subdir...])
# Builds every source file under DIR (except the excluded subdirectories) into
# the static library NAME. A layer without sources yet is an interface library,
# so the layers above can already name it.
function(velto_add_layer name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${dir}/*.cc
    ${PROJECT_SOURCE_DIR}/${dir}/*.cpp
    ${PROJECT_SOURCE_DIR}/${dir}/*.cxx)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${dir}/${excluded}/")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# velto_add_test_binary(NAME DIR deps... [EXCLUDE subdir...])
# One GoogleTest binary from every test source under tests/DIR; each test case
# is registered with ctest and labelled with NAME.
function(velto_add_test_binary name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cc
    ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp
    ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cxx)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${dir}/${excluded}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VELTO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()
