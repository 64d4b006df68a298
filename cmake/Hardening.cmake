# SPDX-License-Identifier: MIT
# cardname_harden(TARGET) builds a program as hardened as current
# distributions build theirs: position independent, with stack protection
# and control-flow protection where the compiler has them, and relocations
# read-only before main runs. A packager decides first: where CXXFLAGS or
# LDFLAGS already choose within a family, on or off, nothing of that family
# is added, and -DCARDNAME_HARDENING=OFF adds nothing at all.
#
# _FORTIFY_SOURCE is left to the packager, as given: no call of cardname's
# has a checked variant that the level would pick, since read and poll get
# sizes the compiler proves to fit and every copy has a size known when
# compiling, so the program is the same at every level.

function(cardname_harden target)
  if(NOT CARDNAME_HARDENING)
    return()
  endif()
  set(compile_flags " ${CMAKE_CXX_FLAGS} ")
  set(link_flags " ${CMAKE_EXE_LINKER_FLAGS} ")

  # family|flag: a family is chosen by any flag -fFAMILY... or -fno-FAMILY...
  foreach(entry stack-protector|-fstack-protector-strong
                stack-clash-protection|-fstack-clash-protection cf-protection|-fcf-protection)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 family)
    list(GET entry 1 flag)
    string(MAKE_C_IDENTIFIER "CARDNAME_CXX_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported} AND NOT compile_flags MATCHES " -f(no-)?${family}")
      target_compile_options(${target} PRIVATE ${flag})
    endif()
  endforeach()

  # A link that is static, or not PIE, was chosen by the packager; CMake's
  # own -pie, after LDFLAGS on the link line, would undo it.
  if(NOT link_flags MATCHES " -(no-pie|static|static-pie) ")
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
  endif()

  # Each a keyword of -z and its opposite.
  foreach(choice relro|norelro now|lazy)
    string(REGEX MATCH "^[a-z]+" keyword "${choice}")
    if(NOT link_flags MATCHES "-z[ ,]*(${choice})")
      check_linker_flag(CXX "LINKER:-z,${keyword}" CARDNAME_LINKER_HAS_${keyword})
      if(CARDNAME_LINKER_HAS_${keyword})
        target_link_options(${target} PRIVATE "LINKER:-z,${keyword}")
      endif()
    endif()
  endforeach()
endfunction()
