# Full RELRO with bind-now for every program. With TALLOWMERE_HARDENING (the
# package build of scripts/package.sh) also the distribution's compiler
# hardening: fortified string and memory calls and the stack protector. The
# programs run as root.
option(TALLOWMERE_HARDENING "Build with fortified calls and the stack protector" OFF)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(TALLOWMERE_HARDENING)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                      -Wformat -Werror=format-security)
  # Fortified calls need an optimised build.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
