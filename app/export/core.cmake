# The widget-free export core, library fw_export: the still-picture writers here;
# the batch conversion engine adds its own files to the same target below with
# target_sources(fw_export PRIVATE ...).
add_library(fw_export STATIC
  still_writers.h still_format.cpp
  still_common.h still_common.cpp
  jpeg_writer.cpp bmp_writer.cpp tga_writer.cpp tiff_writer.cpp
  pcx_writer.cpp png_writer.cpp ico_writer.cpp gif_still_writer.cpp
)
target_include_directories(fw_export PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fw_export
  PUBLIC fw_processing fw_platform Qt6::Gui
  PRIVATE JPEG::JPEG PNG::PNG TIFF::TIFF PkgConfig::EXIF)
fw_set_warnings(fw_export)
