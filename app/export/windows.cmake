# The export windows: the message and confirmation dialog and the export dialog.
# They draw with the image buttons and the artwork of app/shell (fw_controls).
add_library(fw_export_windows STATIC
  ${CMAKE_CURRENT_LIST_DIR}/run_form.cpp ${CMAKE_CURRENT_LIST_DIR}/run_form.h
  ${CMAKE_CURRENT_LIST_DIR}/sure_form.cpp ${CMAKE_CURRENT_LIST_DIR}/sure_form.h
)
target_include_directories(fw_export_windows PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fw_export_windows PUBLIC fw_controls fw_platform_ui Qt6::Widgets)
fw_set_warnings(fw_export_windows)
