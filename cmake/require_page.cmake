# Run by CPack before it packs: a package promises the page, so one built
# without it (the web preset not run first) is refused rather than shipped short.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*trackfold.html")
if(NOT pages)
  message(FATAL_ERROR "the page is missing: build it first with the web preset "
                      "(NODE_PATH=/usr/share/nodejs cmake --workflow --preset web), then package again")
endif()
