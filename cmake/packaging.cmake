# Installation, as a Debian user expects it, and the .deb that cpack makes from it:
#   cmake --install build --prefix /usr/local        or        cd build && cpack -G DEB
include(GNUInstallDirs)

# The man page carries the project's version, and is installed compressed as Debian keeps man pages.
configure_file(${CMAKE_SOURCE_DIR}/man/velmaro.1 ${CMAKE_BINARY_DIR}/man/velmaro.1 @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/velmaro.1.gz
  COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/man/velmaro.1
  DEPENDS ${CMAKE_BINARY_DIR}/man/velmaro.1
  COMMENT "Compressing the man page")
add_custom_target(velmaro_man ALL DEPENDS ${CMAKE_BINARY_DIR}/man/velmaro.1.gz)

install(TARGETS velmaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/man/velmaro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The copyright file: the program's licence, then that of the fonts whose glyphs the executable holds.
set(VELMARO_LICENSES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/LICENSE.font)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMARO_LICENSES})
file(WRITE ${CMAKE_BINARY_DIR}/copyright "")
foreach(license ${VELMARO_LICENSES})
  file(READ ${license} text)
  file(APPEND ${CMAKE_BINARY_DIR}/copyright "${text}\n")
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/completion/velmaro.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmaro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmaro)
set(CPACK_PACKAGE_VENDOR "The VELMARO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-octave keyboard instrument and song recorder in the terminal")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The VELMARO developers")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "VELMARO turns the computer keyboard into a two-octave keyboard instrument and song\n\
recorder, on an 80x25 text screen in the terminal with the sound of a PC speaker.\n\
Performances are recorded as rolls, played back, edited and saved as small files.")
# The dependencies are those of the libraries the executable links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
