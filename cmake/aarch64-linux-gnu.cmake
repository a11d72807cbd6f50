# Cross-building for arm64 on Debian: the cross compiler g++-aarch64-linux-gnu and the arm64
# libraries installed by multiarch (libjpeg62-turbo-dev:arm64 and the rest, under
# /usr/lib/aarch64-linux-gnu); programs run at build time (the test lists) and by ctest go
# through qemu-user. scripts/build-arm64 installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The arm64 dynamic loader and libraries lie in the usual places of this machine (multiarch),
# so qemu needs no separate root.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config reads the arm64 libraries' files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
