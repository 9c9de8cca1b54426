# The two Debian packages: "cpack -G DEB" in a build folder configured with the prefix /usr
# (scripts/package does both).
# - corvanta-qx (component estacao), for the workstations: the program, the workstation's
#   set-up corvanta-qx-estacao, the desktop entry and its icon, the /tmp/firebird rule; its
#   postinst makes the account firebird as Debian's Firebird server does and the folder
#   /opt/corvanta-qx for that group.
# - corvanta-qx-servidor (component servidor), for the office server, which has no screen:
#   qx-mkdb, qx-backup, qx-extrair, the schema and corvanta-qx-server; nothing of Qt's GUI.
# The descriptions are one text each (a list would reach the control file with ";").
# The libraries each package needs are computed from its binaries (dpkg-shlibdeps); only what
# the binaries load by name at run time, or the scripts run, is listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvanta-qx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR corvanta)
set(CPACK_PACKAGE_CONTACT "corvanta <suporte@corvanta.com.br>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL estacao servidor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package installs whatever the install rules do, tests and benchmarks excluded.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_ESTACAO_PACKAGE_NAME corvanta-qx)
string(CONCAT CPACK_COMPONENT_ESTACAO_DESCRIPTION
    "corvanta QX - cadastro de veículos do despachante\n"
    "Programa de cadastro e consulta de veículos de um escritório de despachante, sobre um banco de\n"
    "dados Firebird 3 local ou num servidor do escritório.")
# Loaded by name at run time: the embedded engine (a database file on this machine), Qt's X11
# platform, the fonts that stand in for the Windows ones; isql-fb checks the connection of
# corvanta-qx-estacao; adduser for the postinst.
set(CPACK_DEBIAN_ESTACAO_PACKAGE_DEPENDS
    "firebird3.0-server-core, firebird3.0-utils, qt6-qpa-plugins, fonts-liberation2, fonts-dejavu-core, adduser")
set(CPACK_DEBIAN_ESTACAO_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/desktop/debian/postinst")

set(CPACK_DEBIAN_SERVIDOR_PACKAGE_NAME corvanta-qx-servidor)
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_SECTION database)
string(CONCAT CPACK_COMPONENT_SERVIDOR_DESCRIPTION
    "corvanta QX - servidor do banco de dados do escritório\n"
    "Prepara e mantém o servidor Firebird 3 do escritório: corvanta-qx-server (preparação, estado,\n"
    "restauração, linhas das estações), qx-mkdb, qx-backup e a cópia noturna. Sem interface gráfica.")
# The engine that qx-mkdb uses embedded, and the Firebird tools the set-up runs (isql-fb, gbak).
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_DEPENDS "firebird3.0-server-core, firebird3.0-utils")

include(CPack)
