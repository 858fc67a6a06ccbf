# SPDX-License-Identifier: MIT
# The programs built from the project's libraries, each with the build
# settings it is built against.
#
# A program's main hands its settings to the window as one value
# (feeds/build_settings.h); the values are compile definitions of the
# program's own sources, which "feeds/program_settings.h" reads, so that the installed program, the drill build and the benchmarks use the same
# libraries against other hosts.

# swellguard_add_program(NAME [FEED_BASE_URL url [CA_BUNDLE file] [AUTHOR name]]
#                        [SOURCES sources...] [LIBS libs...])
# A program with the dashboard. SOURCES default to the monitor's own
# main.cpp, which needs FEED_BASE_URL; CA_BUNDLE defaults to none (the
# system's trust store), AUTHOR to SWELLGUARD_AUTHOR. LIBS are linked besides
# the dashboard.
function(swellguard_add_program name)
  cmake_parse_arguments(P "" "FEED_BASE_URL;CA_BUNDLE;AUTHOR" "SOURCES;LIBS" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "swellguard_add_program(${name}): unknown arguments: ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT P_SOURCES)
    set(P_SOURCES ${PROJECT_SOURCE_DIR}/main.cpp)
    if(NOT P_FEED_BASE_URL)
      message(FATAL_ERROR "swellguard_add_program(${name}): the monitor needs a FEED_BASE_URL.")
    endif()
  endif()
  if(NOT DEFINED P_AUTHOR)
    set(P_AUTHOR "${SWELLGUARD_AUTHOR}")
  endif()
  qt_add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE swellguard_dashboard swellguard_desktop swellguard_app
                        ${P_LIBS})
  if(P_FEED_BASE_URL)
    target_compile_definitions(${name} PRIVATE
        "SWELLGUARD_FEED_BASE_URL=\"${P_FEED_BASE_URL}\""
        "SWELLGUARD_CA_BUNDLE=\"${P_CA_BUNDLE}\""
        "SWELLGUARD_AUTHOR=\"${P_AUTHOR}\"")
  endif()
endfunction()
