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

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillwright")
set(CPACK_PACKAGE_CONTACT "Quillwright developers <quillwright@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen editor for one page of text")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillwright edits one page of 60 by 20 characters in a double-line frame, with a side panel of menus, driven from the keyboard, in the colours and code page 437 glyphs of a PC text screen. Pages are kept in page files, raw images of the screen's characters and colours. The companion command quillwright-page shows page files in the terminal, as UTF-8 text or as HTML, and makes them from text files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# Run-time dependencies. The terminal library, ncurses with its terminfo
# library, is named outright; dpkg-shlibdeps adds what the programs link
# against, with versions (the C and C++ run-times, and ncurses again once it
# is linked). Without dpkg-shlibdeps the run-times are named here too.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6, libtinfo6")
find_program(QW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
