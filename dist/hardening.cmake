# Debian's hardening flags (what "dpkg-buildflags" gives with hardening=+all)
# for every build, so a build from the tree is as hard as the package: stack
# protector and stack-clash protection, control-flow protection on x86,
# fortified libc functions, read-only relocations bound at start (RELRO,
# BIND_NOW). Executables are position-independent: Debian's compilers default
# to PIE, and Qt's targets compile with -fPIC. A package build passes Debian's
# flags themselves (./kx.sh package); these then add nothing new.
option(KX_HARDEN "Build with Debian's hardening flags" ON)
if(KX_HARDEN)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    add_compile_options(-fcf-protection)
  endif()
  # Fortified functions need optimisation (glibc warns without it), and under
  # the sanitizers they would check before ASan could report.
  if(NOT KX_SANITIZE AND NOT KX_FUZZ AND NOT "${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
