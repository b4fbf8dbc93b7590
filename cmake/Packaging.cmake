# Installation of the manual pages and the Debian package (make install,
# make package). The programs install themselves: quillwright from the top
# level, quillwright-page from tools/.
include(GNUInstallDirs)

# Manual pages, compressed as Debian keeps them.
set(QW_MANPAGES quillwright.1 quillwright-page.1)
find_program(QW_GZIP gzip)
set(QW_MAN_FILES)
foreach(page IN LISTS QW_MANPAGES)
  set(src ${CMAKE_SOURCE_DIR}/man/${page})
  if(QW_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${QW_GZIP} -n -9 -c ${src} > ${out}
      DEPENDS ${src}
      COMMENT "Compressing manual page ${page}"
      VERBATIM)
    list(APPEND QW_MAN_FILES ${out})
  else()
    list(APPEND QW_MAN_FILES ${src})
  endif()
endforeach()
add_custom_target(qw_manpages ALL DEPENDS ${QW_MAN_FILES})
install(FILES ${QW_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's documents: the copyright notice and the changelog, as Debian
# keeps them (a native package's changelog is changelog.gz).
set(QW_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillwright)
set(QW_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/debian/changelog.gz)
if(QW_GZIP)
  add_custom_command(OUTPUT ${QW_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
    COMMAND ${QW_GZIP} -n -9 -c ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${QW_CHANGELOG_GZ}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(qw_changelog ALL DEPENDS ${QW_CHANGELOG_GZ})
  install(FILES ${QW_CHANGELOG_GZ} DESTINATION ${QW_DOCDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${QW_DOCDIR})

# The Debian package, built by `make package` from a build of its own with the
# editor linked against the shared C and terminfo libraries (-DQW_STATIC=OFF),
# as a distribution wants, so that their security updates reach it. The
# maintainer is a setting: whoever builds the package
# for a distribution puts their own name and address there.
set(QW_MAINTAINER "Quillwright developers <quillwright@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillwright")
set(CPACK_PACKAGE_CONTACT "${QW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QW_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen editor for one page of text")
# The long description (after the summary), each line within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillwright edits one page of 60 by 20 characters in a double-line frame,
with a side panel of menus, driven from the keyboard, in the colours and
code page 437 glyphs of a PC text screen. Pages are kept in page files,
raw images of the screen's characters and colours.
.
The companion command quillwright-page shows page files in the terminal,
as UTF-8 text or as HTML, and makes them from text files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# Run-time dependencies: exactly the libraries the programs link, with their
# versions, as dpkg-shlibdeps reads them off the binaries (the C++ run-time
# is linked in, so it is not among them; a static editor needs nothing). Without
# dpkg-shlibdeps (dpkg-dev), the list the programs link when built here is
# named instead.
find_program(QW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  if(QW_STATIC_LINK)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6")
  endif()
endif()
include(CPack)
