# The Debian package: `cpack -G DEB` in a build folder makes vemra_<version>_<arch>.deb from
# the install rules (the programs, the desktop entry and icons, the manual pages and the
# completion made in packaging/). No maintainer scripts: the desktop and icon caches are
# refreshed by the triggers of the packages that own them.

add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vemra developers")
set(CPACK_PACKAGE_CONTACT "Vemra developers <maintainers@users.noreply.c-seed-c00a2215.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory latency and bandwidth benchmark")
set(CPACK_PACKAGE_DESCRIPTION
    "Vemra times random element assignments and block copies with the processor's time-stamp "
    "counter and graphs them, and sweeps load-to-use latency and the bandwidth of read, write, "
    "copy and triad kernels over block sizes out to main memory. vemra is the window; vemra-cli "
    "runs the same tests without a display and keeps the results as JSON to compare.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries come from the binaries themselves (dpkg-shlibdeps). What Qt loads at run time
# and no binary names, the xcb and offscreen platforms and the JPEG plugin, comes with
# libqt6gui6. The font does not: the window is laid out for Liberation Sans (its "Arial" and
# "MS Sans Serif"), and with a wider fallback its labels are cut off.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation | fonts-liberation2")
# A cross build names the target's architecture rather than the build machine's.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

include(CPack)
