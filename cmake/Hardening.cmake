# SPDX-License-Identifier: MIT
# Builds a program as hardened as Debian builds its packages: position
# independent, with stack protection, fortified C library calls where the
# optimiser makes them possible, and relocations read-only before main runs.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)

function(cardname_harden target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)

  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "CARDNAME_CXX_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
      target_compile_options(${target} PRIVATE ${flag})
    endif()
  endforeach()

  # Fortified calls need optimisation, and AddressSanitizer does those
  # checks its own way.
  if(NOT CARDNAME_SANITIZE)
    target_compile_options(${target} PRIVATE
      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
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
