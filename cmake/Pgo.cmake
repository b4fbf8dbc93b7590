# Profile-guided layout of the release editor (GCC).
#
# Between two keys the machine does other work, so every key starts with
# cold caches and translation buffers, and what a key costs is mostly how
# many distinct code pages and lines it runs through. With a profile of a
# session, GCC puts the paths a key takes in a row, groups the functions
# that run often, and moves what runs rarely out of the way. Measured on the
# typing path (callgrind, 200 keys): 4,250 instructions and 44 code pages a
# key without, 3,590 and 38 with the profile, 3,250 and 28 with the profile
# and link-time optimisation; the pseudo-terminal benchmark's CPU time for
# typing fell by about a sixth.
#
# The profile is made in the same build: a second build of the editor with
# -fprofile-generate in pgo-build/, run by qwtrain (bench/train.cpp) on a
# pseudo-terminal, writes pgo-profile/; then the editor's objects here are
# compiled with -fprofile-use. Any change to a source makes both again, so
# the profile always belongs to the sources it is used for. Code the
# training does not reach is compiled as without a profile
# (-fprofile-partial-training). The gcda files are named relative to each
# build directory (-fprofile-prefix-path), so the two builds find each
# other's files.
#
# QW_PGO_GENERATE is set only for the inner build: the directory to write
# the profile to.
set(QW_PGO_GENERATE "" CACHE PATH "Build an editor that writes its profile here (the profile build)")
mark_as_advanced(QW_PGO_GENERATE)

set(QW_PGO_TARGETS qwcore qwterm quillwright)

# Both builds optimise across files at link time: the key path becomes a few
# functions in a few pages.
macro(qw_pgo_link_time)
  foreach(t IN LISTS QW_PGO_TARGETS)
    set_property(TARGET ${t} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  endforeach()
endmacro()

if(QW_PGO_GENERATE)
  qw_pgo_link_time()
  foreach(t IN LISTS QW_PGO_TARGETS)
    target_compile_options(${t} PRIVATE -fprofile-generate=${QW_PGO_GENERATE}
                           -fprofile-update=single -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  endforeach()
  target_link_options(quillwright PRIVATE -fprofile-generate=${QW_PGO_GENERATE})
  return()
endif()

set(QW_PGO_DEFAULT OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release"
   AND NOT QW_SANITIZE AND NOT QW_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  set(QW_PGO_DEFAULT ON)
endif()
option(QW_PGO "Lay out the release editor from a profile of a training session (GCC)"
       ${QW_PGO_DEFAULT})
if(QW_PGO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT QW_PGO_IPO OUTPUT QW_PGO_IPO_WHY LANGUAGES CXX)
  if(NOT QW_PGO_IPO)
    message(STATUS "QW_PGO off: no link-time optimisation here (${QW_PGO_IPO_WHY})")
    set(QW_PGO OFF)
  endif()
endif()
if(NOT QW_PGO)
  return()
endif()
qw_pgo_link_time()

include(ExternalProject)
cmake_host_system_information(RESULT QW_PGO_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
set(QW_PGO_BUILD ${CMAKE_BINARY_DIR}/pgo-build)
set(QW_PGO_DIR ${CMAKE_BINARY_DIR}/pgo-profile)
set(QW_PGO_EDITOR ${QW_PGO_BUILD}/quillwright${CMAKE_EXECUTABLE_SUFFIX})
ExternalProject_Add(qw_pgo_build
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QW_PGO_BUILD}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
             -DQW_TESTS=OFF -DQW_BENCH=OFF -DQW_FUZZ=OFF
             -DQW_STATIC=${QW_STATIC}
             -DQW_PGO_GENERATE=${QW_PGO_DIR}
  # Its own jobs, whatever runs the outer build.
  BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
                ${CMAKE_COMMAND} --build <BINARY_DIR> --target quillwright --parallel ${QW_PGO_JOBS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QW_PGO_EDITOR})

add_executable(qwtrain bench/train.cpp)

# A new profile each time: counts from an older build would be merged in.
add_custom_command(OUTPUT ${QW_PGO_DIR}/trained
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QW_PGO_DIR}
  COMMAND $<TARGET_FILE:qwtrain> ${QW_PGO_EDITOR} ${QW_PGO_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QW_PGO_DIR}/trained
  DEPENDS qwtrain ${QW_PGO_EDITOR}
  COMMENT "Making the editor's profile (a training session on a pseudo-terminal)"
  VERBATIM)
add_custom_target(qw_pgo_profile DEPENDS ${QW_PGO_DIR}/trained)
add_dependencies(qw_pgo_profile qw_pgo_build)

foreach(t IN LISTS QW_PGO_TARGETS)
  add_dependencies(${t} qw_pgo_profile)
  target_compile_options(${t} PRIVATE -fprofile-use=${QW_PGO_DIR}
                         -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                         -fprofile-partial-training -Wno-missing-profile)
  get_target_property(sources ${t} SOURCES)
  set_source_files_properties(${sources} TARGET_DIRECTORY ${t}
                              PROPERTIES OBJECT_DEPENDS ${QW_PGO_DIR}/trained)
endforeach()
