# Install rules and packages: the intake suite and vell side by side in bin/ (so that the
# installed suite finds the installed vell with no settings), and the README. Test programs,
# benchmarks and probes are never installed.
#
#   cmake --install BUILD --prefix P      P/bin/new_alarm_intake, P/bin/vell
#   cpack --config BUILD/CPackConfig.cmake   vell_intake-VERSION-SYSTEM.tar.gz (.zip on Windows)

include(GNUInstallDirs)

install(TARGETS new_alarm_intake vell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "vell developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The vell intake acceptance suite and the vell alarm tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
# vell_intake-0.1.0-Linux/ or vell_intake-0.1.0-win64/ at the top of the archive.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
