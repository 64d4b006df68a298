# SPDX-License-Identifier: MIT
# The builder owns the flags: this file states the rule, and is the one
# place that decides by it. Where the builder gives compile or link flags of
# their own, in any of the ways CMake takes them, theirs are the whole of it
# and the build adds no hardening, as autoconf's defaults stand only where
# CFLAGS is unset. Given means: CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS not
# empty (CXXFLAGS and LDFLAGS, or a toolchain file, fill them), one of their
# variants for a configuration that is built (the build type, or each of a
# multi-config generator's) differing from the value CMake starts it with,
# or CMAKE_POSITION_INDEPENDENT_CODE set. No flag is read for what it says.
# Where nothing is given, the build is hardened as distributions build
# their programs: position independent, with stack protection and
# control-flow protection where the compiler has them, and relocations
# read-only before main runs. A compiler has a flag where a compile with it
# gives no warning: some take a flag that does nothing for their target and
# warn on every compile (clang++ for aarch64, armhf and riscv64 with
# -fstack-clash-protection), so each flag is checked with -Werror. The
# hardening goes to every target that links the interface target
# cardname_options, the program and the tests alike, so that every object
# and every link gets the same flags. With no build
# type, a build given no compile flags is Release; one given compile flags
# builds with theirs alone, since a build type's own -O after them would
# undo theirs.
#
# CARDNAME_HARDENING=ON adds that hardening on top of the builder's flags
# (position independence stays theirs where they set
# CMAKE_POSITION_INDEPENDENT_CODE), OFF adds none, and AUTO, the default,
# follows the rule above. _FORTIFY_SOURCE is left to the builder; why it
# has nothing to check in cardname is measured in the Debian package's
# lintian overrides (packaging/debian/cardname.lintian-overrides).
set(CARDNAME_HARDENING AUTO CACHE STRING
    "The build's own hardening: AUTO where the builder gives no flags, ON on top of theirs, OFF")
set_property(CACHE CARDNAME_HARDENING PROPERTY STRINGS AUTO ON OFF)
if(NOT CARDNAME_HARDENING MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "CARDNAME_HARDENING is AUTO, ON or OFF, not '${CARDNAME_HARDENING}'")
endif()
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# The flags of the kinds given (CXX_FLAGS, EXE_LINKER_FLAGS) that the
# builder gave, by the rule above, as one string; empty where none.
function(cardname_builder_flags result)
  set(configurations "")
  if(CMAKE_CONFIGURATION_TYPES)
    set(configurations ${CMAKE_CONFIGURATION_TYPES})
  elseif(CMAKE_BUILD_TYPE)
    set(configurations ${CMAKE_BUILD_TYPE})
  endif()
  string(TOUPPER "${configurations}" configurations)
  set(given "")
  foreach(kind IN LISTS ARGN)
    string(APPEND given " ${CMAKE_${kind}}")
    foreach(config IN LISTS configurations)
      string(STRIP "${CMAKE_${kind}_${config}}" flags)
      set(initial "")
      if(DEFINED CMAKE_${kind}_${config}_INIT)
        string(STRIP "${CMAKE_${kind}_${config}_INIT}" initial)
      endif()
      if(NOT flags STREQUAL initial)
        string(APPEND given " ${flags}")
      endif()
    endforeach()
  endforeach()
  string(STRIP "${given}" given)
  set(${result} "${given}" PARENT_SCOPE)
endfunction()

cardname_builder_flags(given_compile CXX_FLAGS)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES AND given_compile STREQUAL "")
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
cardname_builder_flags(given CXX_FLAGS EXE_LINKER_FLAGS)
if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  string(APPEND given " CMAKE_POSITION_INDEPENDENT_CODE=${CMAKE_POSITION_INDEPENDENT_CODE}")
endif()
if(NOT CARDNAME_HARDENING OR (CARDNAME_HARDENING STREQUAL "AUTO" AND NOT given STREQUAL ""))
  message(STATUS "Hardening: none (CARDNAME_HARDENING=${CARDNAME_HARDENING}; given: '${given}')")
else()
  message(STATUS "Hardening: the build's own")
  set(CMAKE_REQUIRED_FLAGS -Werror)  # a flag that gives a warning is not had
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "CARDNAME_CXX_TAKES${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      target_compile_options(cardname_options INTERFACE ${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
  endif()
  foreach(keyword relro now)
    check_linker_flag(CXX "LINKER:-z,${keyword}" CARDNAME_LINKER_HAS_${keyword})
    if(CARDNAME_LINKER_HAS_${keyword})
      target_link_options(cardname_options INTERFACE "LINKER:-z,${keyword}")
    endif()
  endforeach()
endif()

# Debug information names the folders of the source and of the build, so a
# build with -g would differ from one folder to the next. Where the
# builder's flags map no prefix of their own, both folders are mapped, the
# build folder last, since the last map that fits a path is the one taken
# and the build folder may lie inside the source; a builder's own map
# stands alone, since one of ours after it would win. The maps are given to
# the link too, since with -flto the code is compiled again there. The
# check uses a stand-in path: the real ones may hold blanks.
check_cxx_compiler_flag("-ffile-prefix-map=/build=." CARDNAME_CXX_HAS_PREFIX_MAP)
if(CARDNAME_CXX_HAS_PREFIX_MAP AND NOT given_compile MATCHES "-f(file|debug|macro)-prefix-map")
  foreach(folder "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
    target_compile_options(cardname_options INTERFACE "-ffile-prefix-map=${folder}=.")
    target_link_options(cardname_options INTERFACE "-ffile-prefix-map=${folder}=.")
  endforeach()
endif()
