# SPDX-License-Identifier: MIT
# Builds a program as hardened as current distributions build theirs:
# position independent, with stack protection, fortified C library calls
# where the optimiser makes them possible, and relocations read-only before
# main runs. Flags a packager gives in CXXFLAGS come first and stand: what
# is added here only adds protection, and the fortify level is chosen here
# only where the packager chose none.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

# A packager who links statically (-static, or -static-pie) has chosen how
# the program is linked; CMake's own -pie, which comes after LDFLAGS on the
# link line, would turn -static-pie back into a dynamically linked program.
# The code is compiled position independent either way.
string(REGEX MATCH "(^| )-static(-pie)?( |$)" CARDNAME_LINKS_STATICALLY "${CMAKE_EXE_LINKER_FLAGS}")
if(NOT CARDNAME_LINKS_STATICALLY)
  check_pie_supported(LANGUAGES CXX)
endif()

# Sets out to the highest _FORTIFY_SOURCE level, 3 or 2, that the compiler
# and the C library both support, or to "" where neither works (a C library
# without fortified functions, say).
function(cardname_supported_fortify_level out)
  foreach(level 3 2)
    set(CMAKE_REQUIRED_FLAGS "-O2")
    set(CMAKE_REQUIRED_DEFINITIONS "-D_FORTIFY_SOURCE=${level}")
    set(CMAKE_REQUIRED_QUIET ON)
    # glibc lowers a level it cannot provide without saying so.
    check_cxx_source_compiles("
      #include <cstring>
      #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL != ${level}
      #error level ${level} not provided
      #endif
      int main() { return 0; }" CARDNAME_FORTIFY_LEVEL_${level})
    if(CARDNAME_FORTIFY_LEVEL_${level})
      set(${out} ${level} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The fortify level the program is built with: the packager's, where
# CXXFLAGS or the compiler itself defines one, else the highest supported,
# except where it is of no use: fortified calls need optimisation, and
# AddressSanitizer does those checks its own way. Sets
# CARDNAME_FORTIFY_LEVEL ("" for none or unknown), and CARDNAME_FORTIFY_ADDED
# when the level is added here.
function(cardname_choose_fortify_level)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("
    #ifdef _FORTIFY_SOURCE
    #error already chosen
    #endif
    int main() { return 0; }" CARDNAME_FORTIFY_UNCHOSEN)
  if(CARDNAME_FORTIFY_UNCHOSEN)
    set(level "")
    if(NOT CARDNAME_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
      cardname_supported_fortify_level(level)
    endif()
    set(CARDNAME_FORTIFY_ADDED ON PARENT_SCOPE)
  elseif(CMAKE_CXX_FLAGS MATCHES ".*-D *_FORTIFY_SOURCE=([0-9]+)")
    set(level ${CMAKE_MATCH_1})
  else()
    set(level "")  # defined by the compiler, at a level not seen here
  endif()
  set(CARDNAME_FORTIFY_LEVEL "${level}" PARENT_SCOPE)
endfunction()

cardname_choose_fortify_level()

function(cardname_harden target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)

  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "CARDNAME_CXX_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      target_compile_options(${target} PRIVATE ${flag})
    endif()
  endforeach()

  if(CARDNAME_FORTIFY_ADDED AND CARDNAME_FORTIFY_LEVEL)
    target_compile_definitions(${target} PRIVATE
      "$<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=${CARDNAME_FORTIFY_LEVEL}>")
  endif()

  check_linker_flag(CXX "LINKER:-z,relro,-z,now" CARDNAME_LINKER_HAS_RELRO_NOW)
  if(CARDNAME_LINKER_HAS_RELRO_NOW)
    target_link_options(${target} PRIVATE "LINKER:-z,relro,-z,now")
  endif()

  # The compiler's and the C runtime's version strings are of no use in an
  # installed program; Debian's own packages drop them too.
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:${target}>"
      VERBATIM)
  endif()
endfunction()
