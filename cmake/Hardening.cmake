# SPDX-License-Identifier: MIT
# cardname_harden(TARGET) builds a program as hardened as current
# distributions build theirs: position independent, with stack protection
# and control-flow protection where the compiler has them, and relocations
# read-only before main runs. A packager decides first: where the flags
# given (CXXFLAGS and LDFLAGS, or CMAKE_CXX_FLAGS, CMAKE_EXE_LINKER_FLAGS
# and their variants for the build type) already choose within a family,
# on or off, nothing of that family is added, and -DCARDNAME_HARDENING=OFF
# adds nothing at all.
#
# _FORTIFY_SOURCE is left to the packager, as given: it has nothing to
# check in cardname. Measured with g++ 12 and glibc 2.36 at -O0, -O2, -O3
# and -Os, nm -D shows the same imports at levels 0, 2 and 3, none of them
# a _chk variant: read and poll get sizes that the compiler proves to fit,
# and every copy has a size known when compiling, which needs no call.

function(cardname_harden target)
  if(NOT CARDNAME_HARDENING)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(compile_flags " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ")
  set(link_flags " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}} ")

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

  # Code that is not position independent, or a link that is not PIE, was
  # chosen by the packager: CMake's own -fPIE, after CXXFLAGS on the compile
  # line, and -pie, after LDFLAGS on the link line, would undo it. A static
  # link takes the position independent code as it is.
  if(compile_flags MATCHES " -fno-(pie|PIE|pic|PIC) " OR link_flags MATCHES " -no-pie ")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  elseif(NOT link_flags MATCHES " -(static|static-pie) ")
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
