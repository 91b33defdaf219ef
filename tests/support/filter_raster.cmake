# The CUPS raster writer shared by the tests and the benchmark programs.
# Included from the top-level CMakeLists.txt so that a build without the
# tests (the demo's) still has it for bench/.
add_library(lume_filter_raster STATIC
  ${CMAKE_CURRENT_LIST_DIR}/filter_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_raster.h
)
target_include_directories(lume_filter_raster PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lume_filter_raster PUBLIC Lume::cupsimage Lume::cups)
target_compile_options(lume_filter_raster PRIVATE ${LUME_WARNINGS})
