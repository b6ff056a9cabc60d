# libbzip2 from Debian's bzip2 source package (the orig tarball, which
# scripts/setup.sh fetches and checks): extracted into the build folder at
# configure time and compiled without its stdio layer, so the program that
# links it supplies bz_internal_error. Never define BZ_IMPORT: on Windows it
# turns the library's functions into pointers to a DLL's.

set(TK_BZIP2_TARBALL /opt/tarlok-deps/bzip2_1.0.8.orig.tar.gz CACHE FILEPATH
    "Debian's bzip2 orig tarball")
set(TK_BZIP2_SHA256 ab5a03176ee106d3f0fa90e381da478ddae405918153cca248e682cd0c4a2269)

if(NOT EXISTS ${TK_BZIP2_TARBALL})
  message(FATAL_ERROR "${TK_BZIP2_TARBALL} not found: run scripts/setup.sh")
endif()
include(TarlokDebSource)
tk_unpack_deb_source(TK_BZIP2_DIR ${TK_BZIP2_TARBALL} ${TK_BZIP2_SHA256} bzip2-1.0.8 bzlib.c)

add_library(tk_bzip2 STATIC
  ${TK_BZIP2_DIR}/blocksort.c
  ${TK_BZIP2_DIR}/huffman.c
  ${TK_BZIP2_DIR}/crctable.c
  ${TK_BZIP2_DIR}/randtable.c
  ${TK_BZIP2_DIR}/compress.c
  ${TK_BZIP2_DIR}/decompress.c
  ${TK_BZIP2_DIR}/bzlib.c
)
target_compile_definitions(tk_bzip2 PUBLIC BZ_NO_STDIO)
target_include_directories(tk_bzip2 SYSTEM PUBLIC ${TK_BZIP2_DIR})
# Third-party code: its warnings are not ours to fix.
target_compile_options(tk_bzip2 PRIVATE -w)
