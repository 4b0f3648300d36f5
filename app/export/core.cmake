# The widget-free export core: settings, destination rules, the batch conversion
# engine and the still-image writers. Used by the export windows, framewell-cli,
# the tests and the benchmarks.
add_library(fw_export STATIC
  ${CMAKE_CURRENT_LIST_DIR}/export_settings.cpp ${CMAKE_CURRENT_LIST_DIR}/export_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/destination.cpp ${CMAKE_CURRENT_LIST_DIR}/destination.h
  ${CMAKE_CURRENT_LIST_DIR}/batch_export.cpp ${CMAKE_CURRENT_LIST_DIR}/batch_export.h
)
target_include_directories(fw_export PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fw_export PUBLIC fw_movie fw_platform Qt6::Core Qt6::Gui)
fw_set_warnings(fw_export)
