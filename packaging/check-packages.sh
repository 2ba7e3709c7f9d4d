#!/bin/bash
# Makes the two Debian packages in a build folder and checks them with lintian: no error and no warning.
#   packaging/check-packages.sh BUILD_DIR
# The build folder must be built already (cmake --build BUILD_DIR). Needs lintian.
set -euo pipefail
build=${1:?usage: check-packages.sh BUILD_DIR}
cd "$build"
rm -f ./*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }
shopt -s nullglob
packages=(./*.deb)
if ((${#packages[@]} == 0)); then
  echo "cpack made no package" >&2
  exit 1
fi
for package in "${packages[@]}"; do
  echo "lintian $package"
done
lintian --fail-on error,warning "${packages[@]}"
