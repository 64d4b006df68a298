# SPDX-License-Identifier: MIT
# The builder owns the flags. Where they give compile or link flags of their
# own, in any of the ways CMake takes them, theirs are the whole of it and the
# build adds no hardening, as autoconf's defaults stand only where CFLAGS is
# unset. Given means: CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS not empty
# (CXXFLAGS and LDFLAGS, or a toolchain file, fill them), one of their
# variants for a configuration that is built differing from the value CMake
# starts it with, or CMAKE_POSITION_INDEPENDENT_CODE set. Where nothing is
# given, the build is hardened as distributions build their programs:
# position independent, with stack protection and control-flow protection
# where the compiler has them, and relocations read-only before main runs.
#
# CARDNAME_HARDENING=ON adds that hardening on top of the builder's flags
# (position independence stays theirs where they set
# CMAKE_POSITION_INDEPENDENT_CODE), OFF adds none, and AUTO, the default,
# follows the rule above.
#
# _FORTIFY_SOURCE is left to the builder: it has nothing to check in
# cardname. Measured with g++ 12 and glibc 2.36 at -O0, -O2, -O3 and -Os,
# nm -D shows the same imports at levels 0, 2 and 3, none of them a _chk
# variant: read and poll get sizes that the compiler proves to fit, and
# every copy has a size known when compiling, which needs no check.

# The configurations that are built: the one build type, or every one of a
# multi-config generator.
function(cardname_built_configurations result)
  if(CMAKE_CONFIGURATION_TYPES)
    set(configurations ${CMAKE_CONFIGURATION_TYPES})
  else()
    set(configurations ${CMAKE_BUILD_TYPE})
  endif()
  string(TOUPPER "${configurations}" configurations)
  set(${result} ${configurations} PARENT_SCOPE)
endfunction()

# The flags the builder gave, by the rule above, as one string; empty where
# they gave none. cardname_builder_flags(result COMPILE) gives the compile
# flags alone.
function(cardname_builder_flags result)
  set(kinds CXX_FLAGS)
  if(NOT ARGN STREQUAL "COMPILE")
    list(APPEND kinds EXE_LINKER_FLAGS)
  endif()
  set(given "")
  foreach(kind IN LISTS kinds)
    string(STRIP "${CMAKE_${kind}}" flags)
    string(APPEND given " ${flags}")
  endforeach()
  cardname_built_configurations(configurations)
  foreach(config IN LISTS configurations)
    foreach(kind IN LISTS kinds)
      string(STRIP "${CMAKE_${kind}_${config}}" flags)
      string(STRIP "${CMAKE_${kind}_${config}_INIT}" initial)
      if(NOT flags STREQUAL initial)
        string(APPEND given " ${flags}")
      endif()
    endforeach()
  endforeach()
  if(NOT ARGN STREQUAL "COMPILE" AND DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    string(APPEND given " CMAKE_POSITION_INDEPENDENT_CODE=${CMAKE_POSITION_INDEPENDENT_CODE}")
  endif()
  string(STRIP "${given}" given)
  set(${result} "${given}" PARENT_SCOPE)
endfunction()

# Hardens every target that links the interface target given, the program
# and the tests alike, so that every object and every link gets the same
# flags.
function(cardname_harden target)
  cardname_builder_flags(given)
  if(CARDNAME_HARDENING STREQUAL "AUTO")
    if(NOT given STREQUAL "")
      message(STATUS "Hardening: left to the flags given (${given})")
      return()
    endif()
  elseif(NOT CARDNAME_HARDENING)
    message(STATUS "Hardening: off (CARDNAME_HARDENING=${CARDNAME_HARDENING})")
    return()
  endif()
  message(STATUS "Hardening: the build's own")

  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "CARDNAME_CXX_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      target_compile_options(${target} INTERFACE ${flag})
    endif()
  endforeach()

  if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
  endif()

  foreach(keyword relro now)
    check_linker_flag(CXX "LINKER:-z,${keyword}" CARDNAME_LINKER_HAS_${keyword})
    if(CARDNAME_LINKER_HAS_${keyword})
      target_link_options(${target} INTERFACE "LINKER:-z,${keyword}")
    endif()
  endforeach()
endfunction()

# Debug information names the folders of the source and of the build, so a
# build with -g would differ from one folder to the next. Where the
# builder's flags map no prefix of their own, both folders are mapped, the
# build folder last, since the last map that fits a path is the one taken
# and the build folder may lie inside the source; a builder's own map
# stands alone, since one of ours after it would win. The maps are given to
# the link too, since with -flto the code is compiled again there. The
# check uses a stand-in path: the real ones may hold blanks.
function(cardname_map_folders target)
  cardname_builder_flags(given COMPILE)
  if(given MATCHES "-f(file|debug|macro)-prefix-map=")
    return()
  endif()
  check_cxx_compiler_flag("-ffile-prefix-map=/build=." CARDNAME_CXX_HAS_PREFIX_MAP)
  if(CARDNAME_CXX_HAS_PREFIX_MAP)
    foreach(folder "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
      target_compile_options(${target} PRIVATE "-ffile-prefix-map=${folder}=.")
      target_link_options(${target} PRIVATE "-ffile-prefix-map=${folder}=.")
    endforeach()
  endif()
endfunction()
