# libarchive, the one reader of archives in every door, so that an archive
# gets the same members, checks and words from the Linux programs, the
# Windows programs and the page: Debian's libarchive13 on Linux (loaded
# when a run first meets an archive, src/archives/libarchive_reader.cpp);
# for Windows and the page, compiled in from Debian's own source packages,
# with Debian's patches: libarchive itself, liblzma from xz-utils (7z's
# LZMA and LZMA2, and xz streams) and, for the page, zlib (deflate: zip, 7z,
# gzip; Windows takes mingw-w64's, libz-mingw-w64-dev, as the hashes do, and
# Emscripten's own is a port it would download). tools/fetch-debian-source
# fetches them when a build first needs them. Only what reading zip (stored,
# deflate), 7z (LZMA, LZMA2, deflate, copy), gzip and xz takes is compiled:
# no writer, no other format or filter, no bzip2, zstd, lz4, iconv, libxml2,
# crypto library, ACL or xattr. Their configurations are cmake/libarchive/
# config.h and cmake/liblzma/config.h; their own warnings are theirs, not
# this project's to fail on (-w). Gives the target TrackfoldArchive::libarchive
# (static, with its headers, LIBARCHIVE_STATIC and what it links).
set(TRACKFOLD_LIBARCHIVE_DEBIAN_VERSION 3.6.2-1+deb12u5)
set(TRACKFOLD_XZ_DEBIAN_VERSION 5.4.1-1+deb12u2)
set(TRACKFOLD_ZLIB_DEBIAN_VERSION 1:1.2.13.dfsg-1+deb12u1)

if(NOT WIN32 AND NOT EMSCRIPTEN)
  return()
endif()

# Each source package, unpacked under build/ by its version (or where
# -DTRACKFOLD_LIBARCHIVE_SOURCE=..., _XZ_ or _ZLIB_ says), fetched on the
# first configure that lacks one of them: a new version named here is a
# folder of its own, fetched on the next configure.
set(fetch)
set(packages libarchive xz-utils)
if(EMSCRIPTEN)
  list(APPEND packages zlib)
endif()
foreach(package ${packages})
  string(TOUPPER ${package} name)
  string(REGEX REPLACE "-.*" "" name ${name})
  set(version ${TRACKFOLD_${name}_DEBIAN_VERSION})
  string(REGEX REPLACE "^[0-9]+:" "" folder ${version})
  if(NOT TRACKFOLD_${name}_SOURCE)
    set(TRACKFOLD_${name}_SOURCE ${CMAKE_SOURCE_DIR}/build/${package}-${folder})
  endif()
  if(NOT EXISTS ${TRACKFOLD_${name}_SOURCE}/debian/changelog)
    list(APPEND fetch ${package} ${version} ${TRACKFOLD_${name}_SOURCE})
  endif()
endforeach()
if(fetch)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/fetch-debian-source ${fetch} RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "Debian's sources of the archive libraries could not be fetched (tools/fetch-debian-source, "
                        "which needs apt-get, dpkg-dev and the Debian mirror): ${fetch}")
  endif()
endif()

enable_language(C)

# zlib: mingw-w64's on Windows (the static libz.a, which the hashes link
# too); for the page, its inflating half from Debian's source.
if(WIN32)
  find_library(TRACKFOLD_ZLIB_STATIC NAMES libz.a)
  find_path(TRACKFOLD_ZLIB_INCLUDE zlib.h)
  if(NOT TRACKFOLD_ZLIB_STATIC OR NOT TRACKFOLD_ZLIB_INCLUDE)
    message(FATAL_ERROR "zlib for mingw-w64 is needed to read archives; on Debian: apt-get install libz-mingw-w64-dev")
  endif()
  add_library(trackfold_archive_zlib INTERFACE)
  target_include_directories(trackfold_archive_zlib INTERFACE ${TRACKFOLD_ZLIB_INCLUDE})
  target_link_libraries(trackfold_archive_zlib INTERFACE ${TRACKFOLD_ZLIB_STATIC})
else()
  set(zlib ${TRACKFOLD_ZLIB_SOURCE})
  add_library(trackfold_archive_zlib STATIC ${zlib}/adler32.c ${zlib}/crc32.c ${zlib}/inffast.c ${zlib}/inflate.c
                                            ${zlib}/inftrees.c ${zlib}/zutil.c)
  target_include_directories(trackfold_archive_zlib SYSTEM PUBLIC ${zlib})
  target_compile_options(trackfold_archive_zlib PRIVATE -w)
endif()

# liblzma: its decoders, and what they share.
set(lzma ${TRACKFOLD_XZ_SOURCE}/src/liblzma)
add_library(trackfold_archive_lzma STATIC
  ${lzma}/check/check.c ${lzma}/check/crc32_fast.c ${lzma}/check/crc32_table.c ${lzma}/check/crc64_fast.c
  ${lzma}/check/crc64_table.c ${lzma}/check/sha256.c
  ${lzma}/common/alone_decoder.c ${lzma}/common/block_decoder.c ${lzma}/common/block_header_decoder.c
  ${lzma}/common/block_util.c ${lzma}/common/common.c ${lzma}/common/filter_common.c
  ${lzma}/common/filter_decoder.c ${lzma}/common/filter_flags_decoder.c ${lzma}/common/index.c
  ${lzma}/common/index_decoder.c ${lzma}/common/index_hash.c ${lzma}/common/stream_decoder.c
  ${lzma}/common/stream_flags_common.c ${lzma}/common/stream_flags_decoder.c ${lzma}/common/vli_decoder.c
  ${lzma}/common/vli_size.c
  ${lzma}/delta/delta_common.c ${lzma}/delta/delta_decoder.c
  ${lzma}/lz/lz_decoder.c
  ${lzma}/lzma/lzma_decoder.c ${lzma}/lzma/lzma2_decoder.c
  ${lzma}/simple/simple_coder.c ${lzma}/simple/simple_decoder.c ${lzma}/simple/x86.c ${lzma}/simple/powerpc.c
  ${lzma}/simple/ia64.c ${lzma}/simple/arm.c ${lzma}/simple/armthumb.c ${lzma}/simple/arm64.c
  ${lzma}/simple/sparc.c)
target_include_directories(trackfold_archive_lzma
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/liblzma ${TRACKFOLD_XZ_SOURCE}/src/common ${lzma}/common ${lzma}/check
          ${lzma}/lz ${lzma}/rangecoder ${lzma}/lzma ${lzma}/delta ${lzma}/simple
  SYSTEM PUBLIC ${lzma}/api)
target_compile_definitions(trackfold_archive_lzma PRIVATE HAVE_CONFIG_H PUBLIC LZMA_API_STATIC)
target_compile_options(trackfold_archive_lzma PRIVATE -w)

# libarchive: the reader, its zip, 7z and raw formats and its gzip and xz
# filters, with what they call.
set(libarchive ${TRACKFOLD_LIBARCHIVE_SOURCE}/libarchive)
set(sources archive_acl.c archive_check_magic.c archive_cryptor.c archive_entry.c archive_entry_sparse.c
            archive_entry_xattr.c archive_hmac.c archive_ppmd7.c archive_ppmd8.c archive_rb.c archive_read.c
            archive_read_add_passphrase.c archive_read_support_filter_gzip.c archive_read_support_filter_xz.c
            archive_read_support_format_7zip.c archive_read_support_format_raw.c
            archive_read_support_format_zip.c archive_string.c archive_string_sprintf.c archive_util.c
            archive_virtual.c)
if(WIN32)
  list(APPEND sources archive_windows.c)
endif()
list(TRANSFORM sources PREPEND ${libarchive}/)
if(WIN32)
  set_property(SOURCE ${libarchive}/archive_util.c APPEND PROPERTY COMPILE_OPTIONS
               -include ${CMAKE_CURRENT_LIST_DIR}/libarchive/no_temporary_files.h)
endif()
add_library(trackfold_archive_libarchive STATIC ${sources})
target_include_directories(trackfold_archive_libarchive PRIVATE ${CMAKE_CURRENT_LIST_DIR}/libarchive
                           SYSTEM PUBLIC ${libarchive})
target_compile_definitions(trackfold_archive_libarchive PRIVATE HAVE_CONFIG_H PUBLIC LIBARCHIVE_STATIC)
target_compile_options(trackfold_archive_libarchive PRIVATE -w)
target_link_libraries(trackfold_archive_libarchive PUBLIC trackfold_archive_lzma trackfold_archive_zlib)
foreach(library trackfold_archive_zlib trackfold_archive_lzma trackfold_archive_libarchive)
  get_target_property(type ${library} TYPE)
  if(type STREQUAL STATIC_LIBRARY)
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endforeach()
add_library(TrackfoldArchive::libarchive ALIAS trackfold_archive_libarchive)

# libarchive's licence asks that its notice come with the programs built
# from it: in the Windows .zip's doc\, in lines Notepad shows (CR LF).
if(WIN32)
  set(notice ${CMAKE_BINARY_DIR}/zip-doc/libarchive-licence.txt)
  add_custom_command(OUTPUT ${notice}
    COMMAND ${CMAKE_COMMAND} -DIN=${TRACKFOLD_LIBARCHIVE_SOURCE}/COPYING -DOUT=${notice} -DCRLF=ON
            -P ${CMAKE_CURRENT_LIST_DIR}/zip_text.cmake
    DEPENDS ${TRACKFOLD_LIBARCHIVE_SOURCE}/COPYING ${CMAKE_CURRENT_LIST_DIR}/zip_text.cmake VERBATIM)
  add_custom_target(trackfold_archive_notice ALL DEPENDS ${notice})
  install(FILES ${notice} DESTINATION doc)
endif()
