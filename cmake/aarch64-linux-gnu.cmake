# Cross-building for 64-bit Arm on an x86-64 Debian machine: Debian's cross compiler, the
# arm64 libraries of multiarch (dpkg --add-architecture arm64), and the programs run under
# qemu's user-mode emulator, so that the tests run here as they would on the machine. The
# programs load the multiarch arm64 C library (libc6:arm64) from their usual paths: under
# qemu 7.2 the cross toolchain's own copy (-L /usr/aarch64-linux-gnu) hangs in
# pthread_create.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# Qt's code generators (moc, uic, rcc) are the build machine's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
# pkg-config must see the arm64 libraries' files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
