# tk_unpack_deb_source(<var> <tarball> <sha256> <folder> <marker>): the orig
# tarball of a Debian source package (scripts/setup.sh fetches them) checked
# against its SHA-256 and extracted once into the build folder's deps/,
# where <folder>/<marker> shows a whole extraction; <var> is set to the
# folder's path.
function(tk_unpack_deb_source var tarball sha256 folder marker)
  file(SHA256 ${tarball} hash)
  if(NOT hash STREQUAL sha256)
    message(FATAL_ERROR "${tarball} does not have the expected SHA-256")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/deps/${folder})
  if(NOT EXISTS ${dir}/${marker})
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${CMAKE_BINARY_DIR}/deps)
  endif()
  set(${var} ${dir} PARENT_SCOPE)
endfunction()
