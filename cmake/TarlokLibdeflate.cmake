# libdeflate 1.14 from Debian's source package (the orig tarball, which
# scripts/setup.sh fetches and checks), for the Windows build of the methods'
# benchmark only: the decoders' fastest peer, compiled as Debian's own
# package compiles it (its library sources, no tools). The native build of
# the benchmark links Debian's libdeflate-dev instead. Sets TK_LIBDEFLATE to
# the target's name, or leaves it empty when the tarball is not there.

set(TK_LIBDEFLATE_TARBALL /opt/tarlok-deps/libdeflate_1.14.orig.tar.gz CACHE FILEPATH
    "Debian's libdeflate orig tarball")
set(TK_LIBDEFLATE_SHA256 89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac)
set(TK_LIBDEFLATE "")

if(NOT EXISTS ${TK_LIBDEFLATE_TARBALL})
  message(STATUS "${TK_LIBDEFLATE_TARBALL} not found (scripts/setup.sh fetches it): "
                 "the Windows methbench runs without libdeflate")
  return()
endif()
include(TarlokDebSource)
tk_unpack_deb_source(TK_LIBDEFLATE_DIR ${TK_LIBDEFLATE_TARBALL} ${TK_LIBDEFLATE_SHA256}
                     libdeflate-1.14 libdeflate.h)

add_library(tk_libdeflate STATIC
  ${TK_LIBDEFLATE_DIR}/lib/deflate_compress.c
  ${TK_LIBDEFLATE_DIR}/lib/deflate_decompress.c
  ${TK_LIBDEFLATE_DIR}/lib/utils.c
  ${TK_LIBDEFLATE_DIR}/lib/x86/cpu_features.c
)
target_compile_definitions(tk_libdeflate PUBLIC LIBDEFLATE_STATIC)
target_include_directories(tk_libdeflate SYSTEM PUBLIC ${TK_LIBDEFLATE_DIR})
target_compile_options(tk_libdeflate PRIVATE -O2 -w)
set(TK_LIBDEFLATE tk_libdeflate)
