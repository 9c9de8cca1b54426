# Installs the desktop entry with its Exec line naming the program under the install prefix.
# Run at install time, when CMAKE_INSTALL_PREFIX is the prefix really used.
set(bindir "${QX_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()
file(READ "${QX_DESKTOP_ENTRY}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${bindir}/corvanta-qx" entry "${entry}")
file(WRITE "${QX_WORK_DIR}/corvanta-qx.desktop" "${entry}")
file(INSTALL "${QX_WORK_DIR}/corvanta-qx.desktop" DESTINATION "${CMAKE_INSTALL_PREFIX}/${QX_DATADIR}/applications")
