# Helpers shared by every folder's CMakeLists.txt.

set(QUORVEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference
    -Wformat=2 -Wimplicit-fallthrough -Werror
    # g++ 12 reports false -Wrestrict and -Wmaybe-uninitialized inside <string>
    # when optimising; the Debug (test) build keeps the second one.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized>)

# Debug information is kept compressed: the test builds link every library
# statically into each test program, and uncompressed they take several times the
# disk. Debuggers and the sanitizers' stack traces read it as it is.
add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gz>)
add_link_options($<$<CONFIG:Debug,RelWithDebInfo>:-gz>)
# The sanitizers put a pointer to a source location beside every check, each with
# its own load-time relocation; packed, those tables shrink from hundreds of
# megabytes a test program to a few.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" QUORVEL_HAVE_PACKED_RELOCS)
if(QUORVEL_HAVE_PACKED_RELOCS)
  add_link_options(LINKER:-z,pack-relative-relocs)
endif()

if(QUORVEL_SANITIZE AND QUORVEL_TSAN)
  message(FATAL_ERROR "QUORVEL_SANITIZE and QUORVEL_TSAN cannot be combined")
endif()
if(QUORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUORVEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Applies the house settings to one of our own targets.
function(quorvel_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUORVEL_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# quorvel_library(NAME <name> [DEPS <targets...>] [SOURCES <files...>])
# One static library per folder. Without SOURCES every .cpp of the folder is
# compiled, so adding a file needs no edit here.
function(quorvel_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()  # a folder that has no sources yet
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  quorvel_target_defaults(${ARG_NAME})
endfunction()

# quorvel_test(NAME <name> DEPS <targets...> [THREADED] [SEPARATE <label> <gtest filter>])
# One GoogleTest binary from every .cpp of the calling folder. THREADED tests
# are also run under ThreadSanitizer by scripts/test. SEPARATE gives the tests
# the filter matches that label alone (scripts/test runs them in a build of
# their own).
if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()
function(quorvel_test)
  cmake_parse_arguments(ARG "THREADED" "NAME" "DEPS;SOURCES;SEPARATE" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} quorvel_testsupport GTest::gtest GTest::gmock)
  quorvel_target_defaults(${ARG_NAME})
  set(labels unit)
  if(ARG_THREADED)
    set(labels threaded)
    add_dependencies(threaded_tests ${ARG_NAME})
  endif()
  set(filter "")
  if(ARG_SEPARATE)
    list(GET ARG_SEPARATE 0 separateLabel)
    list(GET ARG_SEPARATE 1 separateFilter)
    set(filter TEST_FILTER "-${separateFilter}")
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${separateFilter}"
      TEST_LIST ${ARG_NAME}_${separateLabel}_TESTS
      PROPERTIES LABELS "${separateLabel}"
                 ENVIRONMENT "QUORVEL_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES LABELS "${labels}"
               ENVIRONMENT "QUORVEL_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
