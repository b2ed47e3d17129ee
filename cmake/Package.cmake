# `make package`: a Debian package of the installation (CPack, DEB generator).
# Its dependencies on shared libraries are worked out by dpkg-shlibdeps
# (package dpkg-dev); what the programs load at run time without linking it is
# named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavilon)
set(CPACK_PACKAGE_VENDOR "The Tavilon developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control and display program for the Tavilon II USB oscilloscope")
set(CPACK_PACKAGE_DESCRIPTION
    "The Tavilon II is a two-channel oscilloscope without a screen of its own,
driven over USB. This program finds the instrument, sets up gain, coupling,
offset, trigger and time base, acquires records and draws them as a live
oscilloscope picture, with cursors, measurements, a spectrum view, a
data-logger mode and the instrument's signal generator. tavilon-sim serves a
virtual instrument on a pseudo-terminal.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tavilon.github.io/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

# TAVILON_PACKAGE_MAINTAINER is set in packaging/, which signs the changelog
# with it.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVILON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 (xcb) window system plugin is loaded, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)

include(CPack)
