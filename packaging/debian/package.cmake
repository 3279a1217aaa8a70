# The Debian package quarnelle-server, made by `cpack -G DEB` in a tree
# configured with -DQUARNELLE_DEBIAN_PACKAGE=ON (scripts/package.sh makes one).
# Included from packaging/CMakeLists.txt, after the install rules it packs.

# The unit's ExecStart= and the package's paths are the ones this tree
# installs to, so the tree must install where Debian's packages live.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "QUARNELLE_DEBIAN_PACKAGE needs -DCMAKE_INSTALL_PREFIX=/usr, "
                        "not ${CMAKE_INSTALL_PREFIX}")
endif()

# The unit, postinst and README.Debian all name this folder.
if(NOT QUARNELLE_SETTINGS_DIR STREQUAL "/etc/quarnelle")
    message(FATAL_ERROR "QUARNELLE_DEBIAN_PACKAGE needs -DQUARNELLE_SETTINGS_DIR=/etc/quarnelle")
endif()

set(QUARNELLE_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package (the part after the hyphen)")
# The sources name no address to write to; a .invalid one says so plainly
# and reaches nobody by mistake. A real one belongs here.
set(QUARNELLE_PACKAGE_MAINTAINER "Veldan <quarnelle@veldan.invalid>" CACHE STRING
    "Maintainer field of the Debian package: Name <address>")
if(NOT QUARNELLE_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "QUARNELLE_PACKAGE_MAINTAINER must read \"Name <address>\", "
                        "not \"${QUARNELLE_PACKAGE_MAINTAINER}\"")
endif()

# The copyright as the program's own version resource states it.
file(STRINGS "${PROJECT_SOURCE_DIR}/resources/product.h" copyright_line
     REGEX "^#define QUARNELLE_COPYRIGHT \"")
if(NOT copyright_line MATCHES "^#define QUARNELLE_COPYRIGHT \"(.+)\"$")
    message(FATAL_ERROR "no QUARNELLE_COPYRIGHT line in resources/product.h")
endif()
set(QUARNELLE_COPYRIGHT_TEXT "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/product.h")

set(debian_version "${PROJECT_VERSION}-${QUARNELLE_DEBIAN_REVISION}")
# Debian's changelog wants an RFC 5322 date; SOURCE_DATE_EPOCH, when set,
# makes it that of the sources.
string(TIMESTAMP QUARNELLE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/quarnelle-server")
configure_file(debian/copyright.in "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright" @ONLY)
configure_file(debian/changelog.in "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian" @ONLY)
quarnelle_compressed_doc("${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian" changelog.Debian)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright"
              "${CMAKE_CURRENT_SOURCE_DIR}/debian/README.Debian"
              "${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.Debian.gz"
        DESTINATION "${doc_dir}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnelle-server)
set(CPACK_PACKAGE_VENDOR Veldan)
set(CPACK_PACKAGE_CONTACT "${QUARNELLE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "server that runs the Mogul geometry-check tool for clients")
set(CPACK_PACKAGE_DESCRIPTION
"Quarnelle is a small TCP server that runs the CCDC Mogul geometry-check
tool for other programs: a client sends an instruction file and a CIF and
gets the tool's result file back.
.
This package holds the console server quarnelle-server, systemd units
for it (a service, and a socket that holds its port from boot; installed,
not enabled) and the command-line client
quarnelle-submit. The Mogul tool itself is not part of it.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The paths in the package are those the unit names: this tree's own prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${QUARNELLE_DEBIAN_REVISION}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C++ runtime and the C library from dpkg-shlibdeps; adduser for postinst.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst"
    "${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm"
    "${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Nothing but the binary package: no source archives of the working tree.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
