# Expat, the XML parser of collectors' lists, at one version in every door,
# so that a list gets the same verdict, words and line from trackinfo, the
# Windows programs and the page: Debian's libexpat on Linux (libexpat1-dev);
# for Windows and the page, compiled in from Debian's own source package of
# the same version (its three sources, with cmake/expat/expat_config.h),
# which tools/fetch-expat-source fetches when a build first needs it. Gives
# the target EXPAT::EXPAT.
set(TRACKFOLD_EXPAT_DEBIAN_VERSION 2.5.0-1+deb12u2)
string(REGEX REPLACE "-.*" "" TRACKFOLD_EXPAT_VERSION ${TRACKFOLD_EXPAT_DEBIAN_VERSION})

if(NOT WIN32 AND NOT EMSCRIPTEN)
  find_package(EXPAT)
  if(NOT EXPAT_FOUND)
    message(FATAL_ERROR "expat is needed to read collectors' lists; on Debian: apt-get install libexpat1-dev")
  endif()
  if(NOT EXPAT_VERSION_STRING VERSION_EQUAL TRACKFOLD_EXPAT_VERSION)
    message(STATUS "expat ${EXPAT_VERSION_STRING} here, ${TRACKFOLD_EXPAT_VERSION} in the Windows programs and the page")
  endif()
  return()
endif()

set(TRACKFOLD_EXPAT_SOURCE ${CMAKE_SOURCE_DIR}/build/expat-${TRACKFOLD_EXPAT_DEBIAN_VERSION}
    CACHE PATH "Debian's source package of expat, unpacked")
if(NOT EXISTS ${TRACKFOLD_EXPAT_SOURCE}/expat/lib/xmlparse.c)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/fetch-expat-source ${TRACKFOLD_EXPAT_DEBIAN_VERSION}
                          ${TRACKFOLD_EXPAT_SOURCE}
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "Debian's source of expat ${TRACKFOLD_EXPAT_DEBIAN_VERSION} could not be fetched "
                        "(tools/fetch-expat-source, which needs apt-get, dpkg-dev and the Debian mirror)")
  endif()
endif()

enable_language(C)
set(expat ${TRACKFOLD_EXPAT_SOURCE}/expat/lib)
add_library(trackfold_expat STATIC ${expat}/xmlparse.c ${expat}/xmlrole.c ${expat}/xmltok.c)
target_include_directories(trackfold_expat PRIVATE ${CMAKE_CURRENT_LIST_DIR}/expat SYSTEM PUBLIC ${expat})
target_compile_definitions(trackfold_expat PUBLIC XML_STATIC)
# Its own code, as Debian ships it: its warnings are not this project's to fail on.
target_compile_options(trackfold_expat PRIVATE -w)
set_target_properties(trackfold_expat PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(EXPAT::EXPAT ALIAS trackfold_expat)
