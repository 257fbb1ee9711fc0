# What an install holds: the program folders, each with its launcher (made
# from launcher.in), manual page and menu entry; the check that runs before
# anything is copied, the licence and the change log; and the Debian
# package, built by CPack from the same install rules (./zarvo.sh package;
# see docs/packaging.md).

# The program folders, one for each device library that has a launcher.
zarvo_install_program_folder(FOLDER simulator PROGRAM ZarvoExample LAUNCHER zarvo-example
  LIBRARY_TEXT "the simulated device library"
  USAGE "[--help | --version]"
  HELP "The window on a real CAN bus: zarvo-example-bus. See zarvo-example(1).")
if(TARGET ZarvoExample_bus)
  zarvo_install_program_folder(FOLDER socketcan PROGRAM ZarvoExample_bus LAUNCHER zarvo-example-bus
    LIBRARY_TEXT "the real-bus device library (Linux SocketCAN)"
    USAGE "[--bus BUS]   (BUS: can0, can0,can1 or HSCAN=can0,MSCAN=vcan1)"
    HELP "Without --bus the first CAN interface becomes HS CAN. See zarvo-example-bus(1)."
    OPTION bus VARIABLE ZARVO_BUS)
  # The real-bus library's check of a ZARVO_BUS value, a program of its own;
  # inside the test VM it finds vcan0.
  zarvo_install_command(zarvo-bus-check CHECK vcan0)
endif()
if(TARGET ZarvoExample_elm327)
  zarvo_install_program_folder(FOLDER elm327 PROGRAM ZarvoExample_elm327 LAUNCHER zarvo-example-elm
    LIBRARY_TEXT "the device library for ELM327 OBD adapters"
    USAGE "[--elm PORT[:BAUD]]   (PORT: /dev/ttyUSB0, /dev/rfcomm0:38400)"
    HELP "Without --elm the adapter is looked for on the ports an adapter appears as (/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM*, /dev/rfcomm*). See zarvo-example-elm(1)."
    OPTION elm VARIABLE ZARVO_ELM)
endif()
if(TARGET ZarvoExample_j1708)
  zarvo_install_program_folder(FOLDER j1708 PROGRAM ZarvoExample_j1708 LAUNCHER zarvo-example-j1708
    LIBRARY_TEXT "the device library for J1708 on an RS-485 serial adapter"
    USAGE "[--j1708 PORT[:BAUD]]   (PORT: /dev/ttyUSB0)"
    HELP "Without --j1708 the adapter is looked for on /dev/ttyUSB0 at 9600 baud. See zarvo-example-j1708(1)."
    OPTION j1708 VARIABLE ZARVO_J1708)
endif()

# The documents, where Debian wants them: the licence in the format of
# debian/copyright, the change log compressed without name or time stamp.
set(ZARVO_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zarvo-example)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${ZARVO_INSTALL_DOC_DIR})
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(zarvo_changelog ALL DEPENDS ${changelog})
set_property(GLOBAL APPEND PROPERTY ZARVO_INSTALL_BUILT_FILES ${changelog})
install(FILES ${changelog} DESTINATION ${ZARVO_INSTALL_DOC_DIR})

# What the install tests read (tests/install_test.sh, and
# tests/vm/package_test.sh from the package's build): launchers.tsv, one
# launcher a line, "LAUNCHER<TAB>FOLDER<TAB>OPTION<TAB>VARIABLE<TAB>PROGRAM"
# (the program as built; "-" for no option), the default folder's first;
# commands.tsv, one program of a library's own a line, "NAME<TAB>CHECK
# ARGUMENTS" ("-" for none).
get_property(launchers GLOBAL PROPERTY ZARVO_LAUNCHERS)
list(JOIN launchers "\n" launchers)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/launchers.tsv CONTENT "${launchers}\n")
get_property(commands GLOBAL PROPERTY ZARVO_INSTALL_COMMANDS)
list(JOIN commands "\n" commands)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/commands.tsv CONTENT "${commands}\n")

# install_prerequisites: everything the install takes, and nothing else (the
# package's build makes only this).
set_property(GLOBAL APPEND PROPERTY ZARVO_INSTALL_TARGETS zarvo_changelog)
get_property(install_targets GLOBAL PROPERTY ZARVO_INSTALL_TARGETS)
add_custom_target(install_prerequisites)
add_dependencies(install_prerequisites ${install_targets})

# The install's first rule (app/CMakeLists.txt) includes this check: every
# file built for the install must be there, or nothing is copied. A build
# of some targets only (./zarvo.sh run) then gives one line saying what to
# build, never half an install.
get_property(built GLOBAL PROPERTY ZARVO_INSTALL_BUILT_FILES)
list(TRANSFORM built REPLACE "(.+)" "  \"\\1\"")
list(JOIN built "\n" built)
set(check [==[
set(zarvo_unbuilt "")
foreach(file IN ITEMS
@built@
  )
  if(NOT EXISTS "${file}")
    list(APPEND zarvo_unbuilt "${file}")
  endif()
endforeach()
if(zarvo_unbuilt)
  list(JOIN zarvo_unbuilt " " zarvo_unbuilt)
  message(FATAL_ERROR " Nothing installed: not built yet: ${zarvo_unbuilt}; build everything first: cmake --build @PROJECT_BINARY_DIR@")
endif()
]==])
string(CONFIGURE "${check}" check @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/install_check.cmake CONTENT "${check}")

# The Debian package zarvo-example: a native package (the project is its own
# upstream), its dependencies computed by dpkg-shlibdeps from the installed
# programs and libraries, its binaries stripped. Configured with
# CMAKE_INSTALL_PREFIX=/usr, the program folders land in
# /usr/lib/<multiarch>/zarvo-example/ (GNUInstallDirs).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvo-example)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "the Zarvo example application authors")
set(CPACK_PACKAGE_CONTACT "Zarvo example application authors <zarvo-example@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "example window of the Zarvo vehicle-network interface library")
set(CPACK_PACKAGE_DESCRIPTION "\
A single-window desktop tool for trying out the Zarvo vehicle-network
interface library by hand. It opens the first attached device, sends one CAN
frame or header-form message (J1850, J1708, Ford SCP, ISO 9141/KW2000) on a
chosen network, reads what the device received, reads the device's error
queue, and reads and changes its bit-rate configuration.
.
zarvo-example starts the window on a simulated device, a small vehicle with
an engine controller that answers OBD-II requests; zarvo-example-bus starts
it on real CAN buses through Linux SocketCAN; zarvo-example-elm starts it on
a vehicle's own networks (J1850, ISO 9141/KW2000, CAN) through an
ELM327-compatible OBD adapter on a serial port; zarvo-example-j1708 starts
it on the J1708 bus of a truck or bus through an RS-485 adapter on a serial
port. zarvo-bus-check says what the SocketCAN library makes of a choice of
interfaces.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries linked: Qt's platform plugins (the window on X11 or
# Wayland) and the window's font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "can-utils")
include(CPack)
