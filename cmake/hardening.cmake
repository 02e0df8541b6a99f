# The hardening Debian gives the programs it builds itself: stack protector,
# fortified libc calls, stack clash protection, control-flow protection where
# the processor has it, relocations read-only and bound at start, and PIE.
# Added to what the build asks for, never in place of it: a choice made in
# CMAKE_CXX_FLAGS or CMAKE_EXE_LINKER_FLAGS (-fno-stack-protector,
# -D_FORTIFY_SOURCE=3, -Wl,-z,lazy) stands.
#
# Linux only: the Windows exe is marked for ASLR and DEP already, which is
# what Windows looks for. Left out of the sanitizer and fuzz builds, whose own
# checks cover the same faults and report them more fully.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(QUENNET_HARDENING "Build with the hardening flags of Debian's own builds (Linux)" ON)

if(NOT QUENNET_HARDENING OR WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR QUENNET_SANITIZE
   OR QUENNET_FUZZ)
  return()
endif()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

function(quennet_harden)
  # Options given later on the command line win, and the build's own flags come
  # before these: each is left out where those flags settle its matter already.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(given_compile "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  set(given_link "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}")

  set(flags -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  set(matters "-f(no-)?stack-protector" "-f(no-)?stack-clash-protection" "-f(no-)?cf-protection")
  foreach(flag matter IN ZIP_LISTS flags matters)
    string(MAKE_C_IDENTIFIER "QUENNET_HAS${flag}" var)
    if(NOT given_compile MATCHES "${matter}")
      check_cxx_compiler_flag(${flag} ${var})
      if(${var})
        add_compile_options(${flag})
      endif()
    endif()
  endforeach()

  # _FORTIFY_SOURCE takes effect only when optimising, and defining it a second
  # time with another value is a warning: left alone where the build's flags or
  # the compiler's own defaults (as on Ubuntu) set it already.
  if(NOT given_compile MATCHES "_FORTIFY_SOURCE")
    set(CMAKE_REQUIRED_FLAGS -O2)
    check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE
#error set by the compiler
#endif
int main() { return 0; }" QUENNET_FORTIFY_UNSET)
    unset(CMAKE_REQUIRED_FLAGS)
    if(QUENNET_FORTIFY_UNSET)
      add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
  endif()

  set(flags -Wl,-z,relro -Wl,-z,now)
  set(matters "-z[, ](no)?relro" "-z[, ](now|lazy)")
  foreach(flag matter IN ZIP_LISTS flags matters)
    string(MAKE_C_IDENTIFIER "QUENNET_HAS${flag}" var)
    if(NOT given_link MATCHES "${matter}")
      check_linker_flag(CXX ${flag} ${var})
      if(${var})
        add_link_options(${flag})
      endif()
    endif()
  endforeach()
endfunction()
quennet_harden()
