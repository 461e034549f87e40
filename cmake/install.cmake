# What `cmake --install` puts in place and what the Debian package holds: the two
# programs, their manual pages and the example logging configuration.
include(GNUInstallDirs)

set(RTCM_PACKAGE_NAME rtcm-analyzer)
set(RTCM_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/${RTCM_PACKAGE_NAME}/examples)

install(TARGETS rtcm-analyzer rtcm-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/log.xml DESTINATION ${RTCM_EXAMPLES_INSTALL_DIR})

# The pages name the version.
foreach(page rtcm-analyzer.1 rtcm-inspect.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RTCM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "rtcm-analyzer maintainers <maintainers@rtcm-analyzer.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checks recorded RTCM 3 streams of GNSS reference stations")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "rtcm-analyzer reads a recorded RTCM 3 stream, assembles its MSM4/MSM7 observations "
  "into epochs and writes one summary: first and last epoch, epoch count, the reference "
  "station and the anomalies found. rtcm-inspect lists the frames and epochs of a "
  "recording and writes a quality report as text or JSON.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the programs link (libstdc++, pugixml, Boost.Stacktrace, ...) become
# the package's dependencies, with the versions dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# man-db shows the pages; nothing else is needed to run the programs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS man-db)
include(CPack)
