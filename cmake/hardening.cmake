# Hardening as Debian builds its packages: stack protector, fortified C library calls, format
# checks, full RELRO and immediate binding. The flags come from dpkg-buildflags where it is
# installed, so that a build follows the distribution's defaults of the day; elsewhere the same
# set is given here. Every build gets them, a plain one as well as a package's.
option(TARNWELL_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT TARNWELL_HARDENING)
  return()
endif()

find_program(TARNWELL_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TARNWELL_DPKG_BUILDFLAGS)

# One dpkg-buildflags variable as a list. Full RELRO needs immediate binding, which Debian
# leaves to each package to ask for; the other options the caller set stay as they are.
function(tarnwell_dpkg_flags name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=$ENV{DEB_BUILD_MAINT_OPTIONS} hardening=+bindnow"
            ${TARNWELL_DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "${TARNWELL_DPKG_BUILDFLAGS} --get ${name} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(TARNWELL_DPKG_BUILDFLAGS)
  tarnwell_dpkg_flags(CPPFLAGS hardening_cpp)
  tarnwell_dpkg_flags(CFLAGS hardening_c)
  tarnwell_dpkg_flags(CXXFLAGS hardening_cxx)
  tarnwell_dpkg_flags(LDFLAGS hardening_ld)
  set(hardening_from "dpkg-buildflags")
else()
  set(hardening_cpp -D_FORTIFY_SOURCE=2)
  set(hardening_c -fstack-protector-strong -Wformat -Werror=format-security)
  set(hardening_cxx ${hardening_c})
  set(hardening_ld -Wl,-z,relro -Wl,-z,now)
  set(hardening_from "the build's defaults")
endif()

# Optimisation and debug information belong to the build type; the source path map names the
# folder dpkg-buildflags ran in, which is not the source folder.
foreach(list hardening_c hardening_cxx)
  list(FILTER ${list} EXCLUDE REGEX "^-(O|g|ffile-prefix-map=|fdebug-prefix-map=|fmacro-prefix-map=)")
endforeach()

# The fortified calls need optimisation (without it the C library warns and fortifies
# nothing), and the sanitizers check every access themselves: only optimised builds without
# them get _FORTIFY_SOURCE. The caller's own level, given in the compiler flags, is kept.
set(hardening_fortify ${hardening_cpp})
list(FILTER hardening_fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
list(FILTER hardening_cpp EXCLUDE REGEX "^-[DU]_FORTIFY_SOURCE")
set(hardening_optimised_configs)
if(CMAKE_CONFIGURATION_TYPES)
  set(hardening_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(hardening_configs ${CMAKE_BUILD_TYPE})
endif()
foreach(config ${hardening_configs})
  string(TOUPPER "${config}" upper)
  # The last -O given decides.
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
  list(POP_BACK levels last)
  string(STRIP "${last}" last)
  if(last AND NOT last STREQUAL "-O0")
    list(APPEND hardening_optimised_configs ${config})
  endif()
endforeach()
if(TARNWELL_SANITIZE OR "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  set(hardening_fortify)
endif()
if(hardening_fortify AND hardening_optimised_configs)
  list(JOIN hardening_optimised_configs "," configs)
  # -U first: some compilers define a level of their own.
  add_compile_options("$<$<CONFIG:${configs}>:-U_FORTIFY_SOURCE;${hardening_fortify}>")
else()
  set(hardening_fortify)
endif()

add_compile_options(${hardening_cpp}
                    "$<$<COMPILE_LANGUAGE:C>:${hardening_c}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${hardening_cxx}>")
add_link_options(${hardening_ld})

list(JOIN hardening_cxx " " shown)
list(JOIN hardening_ld " " shown_ld)
if(hardening_fortify)
  string(APPEND shown " ${hardening_fortify} (${hardening_optimised_configs})")
endif()
message(STATUS "Hardening from ${hardening_from}: ${shown} ${shown_ld}")
