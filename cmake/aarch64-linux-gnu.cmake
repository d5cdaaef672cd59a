# CMake toolchain for Debian's arm64 cross compiler (crossbuild-essential-arm64): the viewer and
# its tests built against the :arm64 libraries, which multiarch installs beside the amd64 ones
# (headers in /usr/include, libraries and their CMake packages in /usr/lib/aarch64-linux-gnu,
# which CMake searches for this compiler's library architecture). The build's tools and python3
# stay the machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The .pc files of the :arm64 libraries, not those of their amd64 twins.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
