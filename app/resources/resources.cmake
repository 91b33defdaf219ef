# Application resources, included from app/CMakeLists.txt (the generated
# files must be made in the folder of the library that compiles them): the
# images (drawn by make_images.cpp, output checked in under Images/) and the
# Chinese translation table, compiled from wex.zh_CN.ts at build time. Both
# go into the resource collection "images", stored uncompressed;
# LUME_RESOURCE_SOURCES names its C++ file.
set(_lume_res_src "${CMAKE_CURRENT_LIST_DIR}")
set(_lume_res_bin "${CMAKE_CURRENT_BINARY_DIR}/resources")
file(MAKE_DIRECTORY "${_lume_res_bin}")

# The image generator; built so it keeps compiling, run by hand.
add_executable(lume_make_images "${_lume_res_src}/make_images.cpp")
target_link_libraries(lume_make_images PRIVATE Qt5::Gui)
target_compile_options(lume_make_images PRIVATE ${LUME_WARNINGS})

# lrelease from the Qt installation that the build uses.
get_target_property(_lume_moc Qt5::moc IMPORTED_LOCATION)
get_filename_component(_lume_qt_bin "${_lume_moc}" DIRECTORY)
find_program(LUME_LRELEASE NAMES lrelease lrelease-qt5 HINTS "${_lume_qt_bin}" NO_DEFAULT_PATH)
find_program(LUME_LRELEASE NAMES lrelease-qt5 lrelease REQUIRED)

set(_lume_qm "${_lume_res_bin}/wex.zh_CN.qm")
add_custom_command(OUTPUT "${_lume_qm}"
  COMMAND "${LUME_LRELEASE}" -silent "${_lume_res_src}/wex.zh_CN.ts" -qm "${_lume_qm}"
  DEPENDS "${_lume_res_src}/wex.zh_CN.ts"
  COMMENT "Compiling the Chinese translation table"
  VERBATIM)

set(LUME_IMAGES_DIR "${_lume_res_src}/Images")
configure_file("${_lume_res_src}/images.qrc.in" "${_lume_res_bin}/images.qrc" @ONLY)
qt5_add_resources(_lume_rcc_sources "${_lume_res_bin}/images.qrc" OPTIONS -no-compress)
set(LUME_RESOURCE_SOURCES ${_lume_rcc_sources})
