# PocketSphinx and SphinxBase as one imported target. Debian's pocketsphinx.pc
# names /usr/include/sphinxbase, which the packages do not ship (the headers
# live under the multiarch include folder), so the paths are looked up here.
find_path(PocketSphinx_INCLUDE_DIR pocketsphinx.h PATH_SUFFIXES pocketsphinx)
find_path(SphinxBase_INCLUDE_DIR sphinxbase/cmd_ln.h
          PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE})
find_library(PocketSphinx_LIBRARY pocketsphinx)
find_library(SphinxBase_LIBRARY sphinxbase)
find_path(PocketSphinx_MODEL_DIR en-us/mdef PATHS /usr/share/pocketsphinx/model/en-us NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(PocketSphinx REQUIRED_VARS
  PocketSphinx_INCLUDE_DIR SphinxBase_INCLUDE_DIR PocketSphinx_LIBRARY SphinxBase_LIBRARY)

if(PocketSphinx_FOUND AND NOT TARGET PocketSphinx::PocketSphinx)
  add_library(PocketSphinx::PocketSphinx INTERFACE IMPORTED)
  set_target_properties(PocketSphinx::PocketSphinx PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${PocketSphinx_INCLUDE_DIR};${SphinxBase_INCLUDE_DIR};${SphinxBase_INCLUDE_DIR}/sphinxbase"
    INTERFACE_LINK_LIBRARIES "${PocketSphinx_LIBRARY};${SphinxBase_LIBRARY};m")
endif()
