# Writes the version source: the project version and, when built from a git checkout, the
# commit (with -dirty for uncommitted changes). Run at every build; the file is rewritten
# only when its text changes, so an unchanged commit recompiles nothing.
#
#   cmake -DSOURCE_DIR=... -DVERSION=... -DIN=version.cpp.in -DOUT=version.cpp -P version.cmake
set(RTCM_VERSION "${VERSION}")
set(RTCM_GIT_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE top_rc ERROR_QUIET)
  # Only the project's own checkout: a source tree unpacked inside another repository
  # has no commit of its own.
  if(top_rc EQUAL 0 AND EXISTS "${top}" AND EXISTS "${SOURCE_DIR}")
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" src)
    if(top STREQUAL src)
      execute_process(
        COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                --exclude=*
        OUTPUT_VARIABLE RTCM_GIT_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
endif()
configure_file("${IN}" "${OUT}" @ONLY)
