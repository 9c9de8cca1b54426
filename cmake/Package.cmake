# The Debian package: "cpack -G DEB" in a build folder configured with the prefix /usr
# (scripts/package does both). It installs the program, qx-mkdb, qx-backup, the schema, the
# desktop entry and its icon, and the /tmp/firebird rule; its postinst makes the account
# firebird as Debian's Firebird server does and the folder /opt/corvanta-qx for that group.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvanta-qx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR corvanta)
set(CPACK_PACKAGE_CONTACT "corvanta <suporte@corvanta.com.br>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "corvanta QX - cadastro de veículos do despachante")
set(CPACK_PACKAGE_DESCRIPTION "Programa de cadastro e consulta de veículos de um escritório de despachante,\n"
                              "sobre um banco de dados Firebird 3 local ou num servidor do escritório.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What the program loads: Qt 6 (with its X11 platform), the Firebird client and its embedded
# engine (a database file on this machine), libzip, the fonts that stand in for the Windows ones.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6, libqt6concurrent6, libqt6gui6, libqt6widgets6, libqt6printsupport6, libfbclient2, firebird3.0-server-core, libzip4, fonts-liberation2, fonts-dejavu-core, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/desktop/debian/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package installs whatever the install rules do, tests and benchmarks excluded.
set(CPACK_STRIP_FILES ON)
include(CPack)
