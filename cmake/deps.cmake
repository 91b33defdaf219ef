# Imported targets for the system libraries, found through pkg-config or
# the libraries' own config tools.

# libcups / libcupsimage (Debian ships no pkg-config file; cups-config names -lcups)
find_program(CUPS_CONFIG cups-config REQUIRED)
find_library(CUPS_LIB cups REQUIRED)
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
add_library(Lume::cups UNKNOWN IMPORTED)
set_target_properties(Lume::cups PROPERTIES IMPORTED_LOCATION ${CUPS_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${CUPS_INCLUDE_DIR})
find_library(CUPSIMAGE_LIB cupsimage REQUIRED)
add_library(Lume::cupsimage UNKNOWN IMPORTED)
set_target_properties(Lume::cupsimage PROPERTIES IMPORTED_LOCATION ${CUPSIMAGE_LIB})
execute_process(COMMAND ${CUPS_CONFIG} --serverbin OUTPUT_VARIABLE CUPS_SERVERBIN OUTPUT_STRIP_TRAILING_WHITESPACE)

# JBIG-KIT
find_path(JBIG_INCLUDE_DIR jbig.h REQUIRED)
find_library(JBIG_LIB jbig REQUIRED)
add_library(Lume::jbig UNKNOWN IMPORTED)
set_target_properties(Lume::jbig PROPERTIES IMPORTED_LOCATION ${JBIG_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${JBIG_INCLUDE_DIR})

if(NOT LUME_FILTER_ONLY)
  set(CMAKE_AUTOMOC ON)
  set(CMAKE_AUTORCC ON)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Test)
  find_package(Threads REQUIRED)
  pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)

  # net-snmp through its config tool
  find_program(NETSNMP_CONFIG net-snmp-config REQUIRED)
  execute_process(COMMAND ${NETSNMP_CONFIG} --netsnmp-libs OUTPUT_VARIABLE NETSNMP_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${NETSNMP_CONFIG} --base-cflags OUTPUT_VARIABLE NETSNMP_CFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(NETSNMP_LIBS UNIX_COMMAND "${NETSNMP_LIBS}")
  separate_arguments(NETSNMP_CFLAGS UNIX_COMMAND "${NETSNMP_CFLAGS}")
  add_library(Lume::netsnmp INTERFACE IMPORTED)
  set_target_properties(Lume::netsnmp PROPERTIES INTERFACE_LINK_LIBRARIES "${NETSNMP_LIBS}")
  # Only the include path is taken from the cflags; the rest is the tool's taste.
  foreach(f ${NETSNMP_CFLAGS})
    if(f MATCHES "^-I(.*)")
      set_property(TARGET Lume::netsnmp APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
