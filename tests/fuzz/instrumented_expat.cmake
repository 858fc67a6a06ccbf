# SPDX-License-Identifier: MIT
# expat built from SWELLGUARD_FUZZ_EXPAT_SOURCE (its folder holding lib/expat.h
# and CMakeLists.txt) with the fuzzer's instrumentation, as a static library
# named EXPAT::EXPAT, so that everything in the fuzz tree parses with it in
# place of the system's shared libexpat: libFuzzer then steers by the XML
# parser's own branches too. Included from the top CMakeLists.txt in the fuzz
# tree only; every other tree links the system's libexpat.
set(expat_src "${SWELLGUARD_FUZZ_EXPAT_SOURCE}")
if(NOT EXISTS "${expat_src}/lib/expat.h" OR NOT EXISTS "${expat_src}/CMakeLists.txt")
  message(FATAL_ERROR "SWELLGUARD_FUZZ_EXPAT_SOURCE (${expat_src}) holds no expat source")
endif()
file(STRINGS "${expat_src}/lib/expat.h" expat_version_lines
     REGEX "^#define XML_(MAJOR|MINOR|MICRO)_VERSION [0-9]+$")
string(REGEX REPLACE ".*MAJOR_VERSION ([0-9]+).*MINOR_VERSION ([0-9]+).*MICRO_VERSION ([0-9]+).*"
       "\\1.\\2.\\3" expat_version "${expat_version_lines}")
if(expat_version VERSION_LESS 2.4)
  message(FATAL_ERROR "expat ${expat_version} in ${expat_src} is older than 2.4")
endif()
message(STATUS "Fuzz tree: expat ${expat_version} built from ${expat_src} with the fuzzer's instrumentation")

enable_language(C)
include(ExternalProject)
set(expat_prefix "${CMAKE_BINARY_DIR}/instrumented-expat")
set(expat_library "${expat_prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}expat${CMAKE_STATIC_LIBRARY_SUFFIX}")
# NOTE: Debian builds expat with its configure script, whose expat_config.h
# defines XML_DTD as 1, and its backported fixes test "#if XML_DTD == 1";
# expat's CMake build defines it empty, which that line cannot read. So the
# feature is turned on here the way configure turns it on.
list(JOIN SWELLGUARD_FUZZ_FLAGS " " expat_c_flags)
string(APPEND expat_c_flags " -DXML_DTD=1")
ExternalProject_Add(instrumented_expat
    SOURCE_DIR "${expat_src}"
    PREFIX "${expat_prefix}-build"
    INSTALL_DIR "${expat_prefix}"
    CMAKE_ARGS
        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        "-DCMAKE_C_FLAGS=${expat_c_flags}"
        -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        -DCMAKE_INSTALL_LIBDIR=lib
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_DTD=OFF
        -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
    # NOTE: the library is written by the install step; naming it here tells
    # Ninja which step makes the file the fuzz target links.
    BUILD_BYPRODUCTS "${expat_library}"
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON
)
# An imported target's include folder must exist when the tree is generated.
file(MAKE_DIRECTORY "${expat_prefix}/include")
add_library(EXPAT::EXPAT STATIC IMPORTED)
set_target_properties(EXPAT::EXPAT PROPERTIES
    IMPORTED_LOCATION "${expat_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${expat_prefix}/include")
add_dependencies(EXPAT::EXPAT instrumented_expat)
