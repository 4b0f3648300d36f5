# The widget-free export core, library fw_export: settings, destination rules, the
# batch conversion engine and the still-image writers. Used by the export windows,
# framewell-cli, the tests and the benchmarks. New files go into the list.
fw_add_library(fw_export
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/export_settings.cpp ${CMAKE_CURRENT_LIST_DIR}/export_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/output_formats.cpp ${CMAKE_CURRENT_LIST_DIR}/output_formats.h
  ${CMAKE_CURRENT_LIST_DIR}/destination.cpp ${CMAKE_CURRENT_LIST_DIR}/destination.h
  ${CMAKE_CURRENT_LIST_DIR}/setup_ini.cpp ${CMAKE_CURRENT_LIST_DIR}/setup_ini.h
  ${CMAKE_CURRENT_LIST_DIR}/dialog_rules.cpp ${CMAKE_CURRENT_LIST_DIR}/dialog_rules.h
  ${CMAKE_CURRENT_LIST_DIR}/batch_export.cpp ${CMAKE_CURRENT_LIST_DIR}/batch_export.h
  ${CMAKE_CURRENT_LIST_DIR}/capture_file.cpp ${CMAKE_CURRENT_LIST_DIR}/capture_file.h
  # Still-image writers
  ${CMAKE_CURRENT_LIST_DIR}/still_writers.h ${CMAKE_CURRENT_LIST_DIR}/still_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/still_common.h ${CMAKE_CURRENT_LIST_DIR}/still_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/bmp_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tga_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/tiff_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pcx_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ico_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/gif_still_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pnm_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/webp_writer.cpp
  # The animations beside GIF (WebP, APNG, MP4, WebM) and the animation's clock
  ${CMAKE_CURRENT_LIST_DIR}/animation_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/animation_writer.h
  ${CMAKE_CURRENT_LIST_DIR}/frame_clock.h
  # The engine's real pieces: the player, the work image and the animated GIF
  ${CMAKE_CURRENT_LIST_DIR}/export_gif.cpp ${CMAKE_CURRENT_LIST_DIR}/export_gif.h
  ${CMAKE_CURRENT_LIST_DIR}/export_pieces.cpp ${CMAKE_CURRENT_LIST_DIR}/export_pieces.h
  ${CMAKE_CURRENT_LIST_DIR}/step_timer.h
  DEPENDS fw_movie fw_processing fw_capture fw_gif fw_platform Qt6::Core Qt6::Gui
  PRIVATE_DEPENDS fw_swf JPEG::JPEG PNG::PNG TIFF::TIFF PkgConfig::EXIF PkgConfig::WEBP PkgConfig::LIBAVFORMAT
  PkgConfig::LIBAV)
