# `cpack -G DEB` in the build folder makes two packages:
#   kzb                  the command line (no Qt), its manual page, completions and systemd user unit;
#   kestrova-zip-backup  the window (when Qt 6 was found): desktop entry, icon, help pages, manual page;
#                        it depends on kzb of the same version.
# The library dependencies are taken from the programs themselves (dpkg-shlibdeps). The programs are
# stripped; KZB_HARDENING (on by default) builds them with the hardening flags Debian asks for.
set(CPACK_PACKAGE_NAME kestrova-zip-backup)
set(CPACK_PACKAGE_VENDOR "Kestrova")
set(CPACK_PACKAGE_CONTACT "${KZB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KZB_PACKAGE_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET kestrova-zip-backup)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libsecret-1-0 (project passwords in the desktop keyring) comes in through the libraries' list; a keyring
# service to hold them is the desktop's choice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrova.invalid/")

# Each description: the synopsis, then the extended text (lines of at most 80 columns).
set(CPACK_DEBIAN_CLI_PACKAGE_NAME kzb)
set(CPACK_DEBIAN_CLI_DESCRIPTION [[Kestrova ZIP Backup: back up projects into ZIP archives (command line)
Kestrova ZIP Backup keeps named backup projects; each run writes one new ZIP
archive with the program's own ZIP engine. kzb adds and changes projects,
backs them up, runs their schedules without a window (a systemd user unit is
included, not enabled), lists and restores archives, and reads and writes
ZIP archives directly.]])
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME kestrova-zip-backup)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION [[Kestrova ZIP Backup: back up projects into ZIP archives (window)
Kestrova ZIP Backup keeps named backup projects; each run writes one new ZIP
archive. This package holds the Qt window: the projects' Backup page, the
add-project wizard, the Restore page, the activity log and the schedules,
which it runs while it is open or hidden in the tray.]])
# Loaded as plugins, so the libraries' list misses them: the SVG icons and the platform plugins.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "kzb (= ${PROJECT_VERSION}-${KZB_PACKAGE_RELEASE}), libqt6svg6, qt6-qpa-plugins")
include(CPack)
