# Installation, as a Debian user expects it, and the .deb that cpack makes from it:
#   cmake --install build --prefix /usr/local        or        cd build && cpack -G DEB
include(GNUInstallDirs)

set(VELMARO_MAINTAINER "The VELMARO developers <velmaro@example.org>" CACHE STRING
    "The Debian package's maintainer and the changelog's author: a name and <an address>")

# The man page in the tree carries the project's version itself, so that man -l man/velmaro.1
# shows it too; it is installed compressed, as Debian keeps man pages.
file(STRINGS ${CMAKE_SOURCE_DIR}/man/velmaro.1 man_title REGEX "^\\.TH ")
if(NOT man_title MATCHES "\"velmaro ${PROJECT_VERSION}\"")
  message(FATAL_ERROR "man/velmaro.1's .TH line (${man_title}) does not name velmaro ${PROJECT_VERSION}, "
                      "the project's version: change it there too")
endif()
configure_file(${CMAKE_SOURCE_DIR}/man/velmaro.1 ${CMAKE_BINARY_DIR}/man/velmaro.1 COPYONLY)

# The Debian changelog (debian/changelog's form), made from CHANGELOG.md: a "## VERSION (DATE)"
# heading begins an entry, "- " an item, a line indented by two goes on with it; "Unreleased"
# is left out.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${CMAKE_SOURCE_DIR}/CHANGELOG.md changes)
set(debian_changelog "")
set(entry_end "")
set(in_entry FALSE)
foreach(line IN LISTS changes)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9-]+)\\)$")
    set(version ${CMAKE_MATCH_1})
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00" OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND debian_changelog "${entry_end}velmaro (${version}) unstable; urgency=medium\n\n")
    set(entry_end "\n -- ${VELMARO_MAINTAINER}  ${when}\n\n")
    set(in_entry TRUE)
  elseif(line MATCHES "^## ")
    set(in_entry FALSE)
  elseif(in_entry AND line MATCHES "^- (.*)")
    string(APPEND debian_changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(in_entry AND line MATCHES "^  (.*)")
    string(APPEND debian_changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT debian_changelog MATCHES "^velmaro \\(${PROJECT_VERSION}\\)")
  message(FATAL_ERROR "CHANGELOG.md's newest version is not ${PROJECT_VERSION}, the project's: "
                      "give it a section \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
string(REGEX REPLACE "\n\n$" "\n" debian_changelog "${debian_changelog}${entry_end}")
file(WRITE ${CMAKE_BINARY_DIR}/changelog "${debian_changelog}")

foreach(document man/velmaro.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${document}.gz
    COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/${document}
    DEPENDS ${CMAKE_BINARY_DIR}/${document}
    COMMENT "Compressing ${document}")
endforeach()
add_custom_target(velmaro_man ALL DEPENDS ${CMAKE_BINARY_DIR}/man/velmaro.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)

install(TARGETS velmaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/man/velmaro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMARO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "VELMARO turns the computer keyboard into a two-octave keyboard instrument\n\
and song recorder, on an 80x25 text screen in the terminal (or a window)\n\
with the sound of a PC speaker. Performances are recorded as rolls, played\n\
back, edited and saved as small files.")
# The dependencies are those of the libraries the executable links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# velmaro score engraves its PDF, PNG and SVG pages with LilyPond when it is installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS lilypond)
include(CPack)
