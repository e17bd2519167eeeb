# The Debian package: `cpack -G DEB` (or the `package` target) in the build directory
# makes horvik_<version>_amd64.deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME horvik)
set(CPACK_PACKAGE_VENDOR Quorvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Quorvanta <horvik@quorvanta.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "talking desk clock with spoken commands and alarms")
set(CPACK_PACKAGE_DESCRIPTION "Horvik shows a small clock on the desktop that speaks the time when asked,
and on the hour or half hour if chosen. It listens, fully offline, for a few
spoken commands, and keeps dated alarms with recorded voice messages. A command
line and a D-Bus interface let shortcuts and scripts speak or set alarms.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links, found by dpkg-shlibdeps, and what it loads at run time: the
# acoustic model, the clock's fonts and Qt's platform plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The speech runtime ships inside the package, in the program directory's lib/.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${HORVIK_INSTALL_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us, fonts-dejavu-core, fonts-dejavu-extra, qt6-qpa-plugins")
# python3-onnx readies a downloaded natural voice (preparevoice.py).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, python3-onnx")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
