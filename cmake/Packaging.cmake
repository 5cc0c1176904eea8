# Desktop integration, installation layout and the Debian package.
#
# `cmake --install` puts the programs in bin/, and beside them what a desktop expects of an
# application: the .desktop entry, the icon in the hicolor theme (SVG and PNG sizes), AppStream
# metainfo, the MIME types of .mode and .remo files, the udev rule that opens the USB processor
# to the user at the desktop, the language tables and the manual pages. The application carries
# its images and language tables compiled in, so it runs the same from the build tree and from
# any prefix.
include(GNUInstallDirs)

set(DSPTUNER_SCREENSHOT_BASE_URL "https://dsptuner.org/screenshots" CACHE STRING
    "Where the AppStream screenshots (docs/main-*.png) are published")

set(_desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
install(FILES ${_desktop}/dsptuner.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop}/dsptuner-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME dsptuner.xml)
configure_file(${_desktop}/dsptuner.metainfo.xml
               ${PROJECT_BINARY_DIR}/packaging/org.dsptuner.dsptuner.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.dsptuner.dsptuner.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# udev reads /usr/lib/udev/rules.d whatever the library directory of the architecture is.
install(FILES ${PROJECT_SOURCE_DIR}/resources/70-dsptuner.rules DESTINATION lib/udev/rules.d)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/lang/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dsptuner/lang FILES_MATCHING PATTERN "*.ini")
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/dsptuner.1 ${PROJECT_SOURCE_DIR}/docs/man/dsptuner-cli.1
              ${PROJECT_SOURCE_DIR}/docs/man/dsptuner-sim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian looks for the licence in the package's doc folder under this name, in its own format.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The icon: the application's own SVG, and PNGs rendered from it for desktops and menus that
# want bitmaps.
set(_icon ${PROJECT_SOURCE_DIR}/resources/images/app/app.svg)
install(FILES ${_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME dsptuner.svg)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_pngs)
foreach(size 16 22 24 32 48 64 128 256)
    set(_png ${PROJECT_BINARY_DIR}/packaging/icons/${size}/dsptuner.png)
    add_custom_command(OUTPUT ${_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/icons/${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_icon}
        DEPENDS ${_icon} VERBATIM)
    list(APPEND _pngs ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(dsptuner_icons ALL DEPENDS ${_pngs})

# The Debian package: `cpack -G DEB` in a build tree (scripts/package builds the release one).
set(CPACK_PACKAGE_NAME dsptuner)
set(CPACK_PACKAGE_VENDOR "dsptuner")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "dsptuner developers <dev@dsptuner.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tune and control a karaoke and home-theatre audio processor")
set(CPACK_PACKAGE_DESCRIPTION
    "dsptuner mirrors the processor's memories over USB HID or TCP and shows them as editable
pages: microphones and effects, music, eight speaker outputs, recording and room location.
It keeps presets, stores and recalls the processor's modes, learns remote-control keys and
drives the processor's home-automation controller. Includes dsptuner-cli and dsptuner-sim.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
