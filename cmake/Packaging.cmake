# Installation where a Debian package puts things, and the .deb made by CPack.
#   cmake --install build --prefix /usr        (or: cd build && cpack)
include(GNUInstallDirs)

set(QUORIX_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quorixsuite)

install(TARGETS QuorixSuite quorix-cli quorix-sim quorix-hexlib RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# quorix-cli's commands, which the program loads from there.
install(TARGETS quorix-cli-commands LIBRARY DESTINATION ${QUORIX_CLI_MODULE_INSTALL_DIR})

# The two hex library files; the programs look for them beside themselves, then in ../share/quorixsuite/.
install(FILES ${quorix_hexlib_files} DESTINATION ${QUORIX_SHARE_DIR})
# The programmer list the avrdude runner offers, found there after the data folder's own.
install(FILES resources/avrdude/AVRDudeProg.ini DESTINATION ${QUORIX_SHARE_DIR}/Interfaces/AVRDude)

# Desktop integration.
install(FILES resources/quorixsuite.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/quorixsuite.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES resources/icons/quorixsuite-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quorixsuite.png)
endforeach()
# udev rules: Debian keeps packaged rules in /usr/lib/udev/rules.d (also with another prefix, below it).
install(FILES resources/60-quorixsuite.rules DESTINATION lib/udev/rules.d)

# Man pages and shell completions are generated from the command tables the programs print their help from.
set(QUORIX_GENERATED_DOCS ${CMAKE_BINARY_DIR}/docs)
add_custom_command(
  OUTPUT ${QUORIX_GENERATED_DOCS}/quorix-cli.1 ${QUORIX_GENERATED_DOCS}/QuorixSuite.1
         ${QUORIX_GENERATED_DOCS}/quorix-sim.1 ${QUORIX_GENERATED_DOCS}/quorix-hexlib.1
         ${QUORIX_GENERATED_DOCS}/quorix-cli.bash ${QUORIX_GENERATED_DOCS}/_quorix-cli
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORIX_GENERATED_DOCS}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          ${CMAKE_SOURCE_DIR}/scripts/make-docs ${QUORIX_GENERATED_DOCS}
          $<TARGET_FILE:quorix-cli> $<TARGET_FILE:QuorixSuite> $<TARGET_FILE:quorix-sim> $<TARGET_FILE:quorix-hexlib>
  COMMAND gzip -9nkf ${QUORIX_GENERATED_DOCS}/quorix-cli.1 ${QUORIX_GENERATED_DOCS}/QuorixSuite.1
          ${QUORIX_GENERATED_DOCS}/quorix-sim.1 ${QUORIX_GENERATED_DOCS}/quorix-hexlib.1
  DEPENDS quorix-cli QuorixSuite quorix-sim quorix-hexlib ${CMAKE_SOURCE_DIR}/scripts/make-docs
  COMMENT "Generating man pages and shell completions"
  VERBATIM)
add_custom_target(quorix_docs ALL DEPENDS ${QUORIX_GENERATED_DOCS}/quorix-cli.1)
foreach(program quorix-cli QuorixSuite quorix-sim quorix-hexlib)
  install(FILES ${QUORIX_GENERATED_DOCS}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${QUORIX_GENERATED_DOCS}/quorix-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quorix-cli)
install(FILES ${QUORIX_GENERATED_DOCS}/_quorix-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The package's own documents.
set(QUORIX_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${QUORIX_CHANGELOG_GZ}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/resources/debian/changelog > ${QUORIX_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(quorix_changelog ALL DEPENDS ${QUORIX_CHANGELOG_GZ})
install(FILES resources/debian/copyright ${QUORIX_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorixsuite)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorixsuite)
set(CPACK_PACKAGE_VENDOR "QuorixSuite developers")
set(CPACK_PACKAGE_CONTACT "QuorixSuite developers <dev@quorixsuite.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and flash Quorix brushless motor speed controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "QuorixSuite reads, edits, saves and writes the settings of brushless-motor\nspeed controllers (ESCs) that run the Quorix firmware and flashes their\nfirmware, through 4-way interface boards, one-wire bootloader links and\nprogrammers. It holds the desktop program, the command-line twin quorix-cli,\ndevice emulators (quorix-sim) for trying it without hardware, and\nquorix-hexlib for building firmware libraries.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by dpkg-shlibdeps: the Qt 6 runtime (core, widgets, serial port, print support), zlib, hidapi and libelf (of
# the AVR simulator, simavr, linked in). Named here: Qt's platform plugins (the window system), loaded at run
# time, and avrdude, run as a child process.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, avrdude")
set(CPACK_STRIP_FILES ON)
# The udev rules take effect where udev runs; installing them needs no udev, and naming it as a recommendation
# would upgrade the system's udev with this package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "udev")
include(CPack)
