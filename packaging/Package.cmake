# The Debian package (make deb), built by CPack from what `make install`
# installs. Its dependencies are found by dpkg-shlibdeps from the binaries.
set(doc ${CMAKE_INSTALL_DOCDIR})
if(CMAKE_INSTALL_DOCDIR STREQUAL "${CMAKE_INSTALL_DATAROOTDIR}/doc/Quillswap")
  # Debian keeps a package's documents under its package name.
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillswap)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${doc})
# The user guide, with the pictures it shows, where its links find them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc})
file(GLOB pictures ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${pictures} DESTINATION ${doc}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/bench/results.svg DESTINATION ${doc}/bench)
# The package is built here from its own source, with no Debian revision: a
# native package, whose changelog is changelog.gz.
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillswap)
set(CPACK_PACKAGE_VENDOR "The Quillswap developers")
set(CPACK_PACKAGE_CONTACT "The Quillswap developers <quillswap@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite the files of a folder with ordered regex rules")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quillswap rewrites every file of one folder whose name matches a wildcard\n"
       "mask with up to seven ordered Perl-style regular-expression rules, in\n"
       "place, keeping optional backups. Files are read and written back in their\n"
       "own encoding (UTF-8, UTF-16, Shift_JIS, EUC-JP and others). It has a Qt\n"
       "window (quillswap) and a command-line runner (quillswap-cli).")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/quillswap/quillswap")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the window needs to look right on a fresh desktop: a Japanese face
# that draws a backslash as a backslash for other programs' texts (the IPA
# faces draw a yen sign), the IPA Gothic whose metrics the window's designed
# controls fit (the window takes ASCII from a Latin face), and Qt's own texts
# in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk, fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# The package's own test: cpack builds it, then it is unpacked and run. Only
# in a build made for the package's prefix (preset deb), whose binaries know
# /usr/bin as their installed home.
if(QUILLSWAP_PACKAGE_TESTS)
  set(deb ${CMAKE_BINARY_DIR}/package/quillswap_${PROJECT_VERSION}_amd64.deb)
  add_test(NAME package_builds
           COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                   -B ${CMAKE_BINARY_DIR}/package)
  add_test(NAME package_contents
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-package.sh ${deb})
  # Debian's own checks: no error and no warning.
  find_program(LINTIAN lintian REQUIRED)
  add_test(NAME package_lintian COMMAND ${LINTIAN} --fail-on error,warning ${deb})
  set_tests_properties(package_builds PROPERTIES FIXTURES_SETUP package TIMEOUT 600)
  set_tests_properties(package_contents package_lintian PROPERTIES FIXTURES_REQUIRED package)
endif()
