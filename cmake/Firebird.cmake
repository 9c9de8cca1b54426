# Firebird's client library as the imported target Firebird::fbclient: through pkg-config
# where the distribution ships a fbclient.pc, else from fb_config or the standard places
# (Debian's firebird-dev has no .pc file).
pkg_check_modules(FBCLIENT QUIET IMPORTED_TARGET fbclient)
if(FBCLIENT_FOUND)
  add_library(Firebird::fbclient ALIAS PkgConfig::FBCLIENT)
else()
  find_program(FB_CONFIG fb_config)
  if(FB_CONFIG)
    execute_process(COMMAND ${FB_CONFIG} --cflags OUTPUT_VARIABLE _fb_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCHALL "-I[^ ]+" _fb_incs "${_fb_cflags}")
    list(TRANSFORM _fb_incs REPLACE "^-I" "")
  endif()
  find_path(FIREBIRD_INCLUDE firebird/Interface.h HINTS ${_fb_incs} REQUIRED)
  find_library(FIREBIRD_LIBRARY NAMES fbclient REQUIRED)
  add_library(Firebird::fbclient UNKNOWN IMPORTED)
  set_target_properties(Firebird::fbclient PROPERTIES
    IMPORTED_LOCATION ${FIREBIRD_LIBRARY}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${FIREBIRD_INCLUDE})
endif()
