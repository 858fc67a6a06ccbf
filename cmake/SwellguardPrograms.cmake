# SPDX-License-Identifier: MIT
# The programs built from the project's libraries, and the build settings
# each of them is built against.
#
# The poller reads its feed host, CA bundle and About credit from
# swellguard::build_settings, which no library defines: each program links
# one settings library of its own, so that the installed program, the drill
# build, the tests and the benchmarks use the same code against other hosts.
# A program that links the poller (directly or through the dashboard) without
# exactly one settings library is a configure error, named with the program,
# rather than undefined or doubled build_settings:: symbols at link time.

# swellguard_add_settings(NAME BASE_URL CA_BUNDLE AUTHOR)
# An object library of the build settings with these values.
function(swellguard_add_settings name base_url ca_bundle author)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/feeds/build_settings.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/feeds/include)
  target_link_libraries(${name} PRIVATE Qt6::Core)
  target_compile_definitions(${name} PRIVATE
      "SWELLGUARD_FEED_BASE_URL=\"${base_url}\""
      "SWELLGUARD_CA_BUNDLE=\"${ca_bundle}\""
      "SWELLGUARD_AUTHOR=\"${author}\""
      "SWELLGUARD_WARNING_CENTERS_URL=\"${SWELLGUARD_WARNING_CENTERS_URL}\"")
  set_target_properties(${name} PROPERTIES SWELLGUARD_BUILD_SETTINGS TRUE)
endfunction()

# swellguard_needs_build_settings(TARGET): a library whose code reads the
# build settings; every program that links it must link a settings library.
function(swellguard_needs_build_settings target)
  set_target_properties(${target} PROPERTIES SWELLGUARD_NEEDS_BUILD_SETTINGS TRUE)
endfunction()

# swellguard_add_program(NAME SETTINGS settings [SOURCES sources...] [LIBS libs...])
# A program with the dashboard, built against the settings library SETTINGS
# (made by swellguard_add_settings). SOURCES default to the monitor's own
# main.cpp; LIBS are linked besides the dashboard.
function(swellguard_add_program name)
  cmake_parse_arguments(P "" "SETTINGS" "SOURCES;LIBS" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "swellguard_add_program(${name}): unknown arguments: ${P_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT P_SETTINGS)
    message(FATAL_ERROR
        "swellguard_add_program(${name}): no SETTINGS. Give it the build-settings library "
        "it is built against, one made by swellguard_add_settings (the program's own is "
        "swellguard_settings).")
  endif()
  if(NOT TARGET ${P_SETTINGS})
    message(FATAL_ERROR
        "swellguard_add_program(${name}): SETTINGS ${P_SETTINGS} is no target. Make it with "
        "swellguard_add_settings before the program.")
  endif()
  get_target_property(is_settings ${P_SETTINGS} SWELLGUARD_BUILD_SETTINGS)
  if(NOT is_settings)
    message(FATAL_ERROR
        "swellguard_add_program(${name}): SETTINGS ${P_SETTINGS} is not a build-settings "
        "library (make it with swellguard_add_settings).")
  endif()
  if(NOT P_SOURCES)
    set(P_SOURCES ${PROJECT_SOURCE_DIR}/main.cpp)
  endif()
  qt_add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE swellguard_dashboard swellguard_desktop swellguard_app
                        ${P_SETTINGS} ${P_LIBS})
endfunction()

# The targets that `target` links, directly or through the libraries of this
# project, each once; imported targets are listed but not looked into.
function(_swellguard_link_closure target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(imported "${item}" IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(next "${item}" INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The executables defined in `dir` and the folders below it.
function(_swellguard_executables dir out)
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _swellguard_executables("${subdir}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Run once the whole tree is configured: every executable that links code
# reading the build settings links exactly one settings library.
function(_swellguard_check_build_settings)
  _swellguard_executables("${PROJECT_SOURCE_DIR}" programs)
  set(problems "")
  foreach(program IN LISTS programs)
    _swellguard_link_closure(${program} linked)
    set(readers "")
    set(settings "")
    foreach(target IN LISTS linked)
      get_target_property(reads ${target} SWELLGUARD_NEEDS_BUILD_SETTINGS)
      get_target_property(is_settings ${target} SWELLGUARD_BUILD_SETTINGS)
      if(reads)
        list(APPEND readers ${target})
      endif()
      if(is_settings)
        list(APPEND settings ${target})
      endif()
    endforeach()
    get_target_property(where ${program} SOURCE_DIR)
    file(RELATIVE_PATH where "${PROJECT_SOURCE_DIR}" "${where}/CMakeLists.txt")
    list(LENGTH settings count)
    if(readers AND count EQUAL 0)
      list(JOIN readers ", " readers)
      string(APPEND problems
          "\n  ${program} (${where}) links ${readers}, which reads the build settings, but no "
          "build-settings library: link one made by swellguard_add_settings (swellguard_add_program "
          "takes it as SETTINGS), else build_settings:: is undefined when it links.")
    elseif(count GREATER 1)
      list(JOIN settings ", " settings)
      string(APPEND problems
          "\n  ${program} (${where}) links more than one build-settings library (${settings}): "
          "link only the one it is built against.")
    endif()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Programs without their build settings:${problems}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _swellguard_check_build_settings)
