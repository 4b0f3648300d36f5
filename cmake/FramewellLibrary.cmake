# The layering of the tree, stated in the build.
#
# Headers are included by their path from the source root ("app/export/x.h"), but
# the source root is no include path. Each folder that holds a library is reached
# through a directory of its own in the build tree with a link to that folder
# alone, and only the folder's libraries publish it. A target therefore sees the
# headers of the libraries it links and of their PUBLIC dependencies, and nothing
# else: an include that crosses into a layer without a declared dependency fails to
# compile with "No such file or directory".

# The include directory that reaches `folder` (relative to the source root) and no
# other folder, made on first use.
function(fw_folder_include_dir folder out_var)
  string(REPLACE "/" "_" key "${folder}")
  set(root "${PROJECT_BINARY_DIR}/layers/${key}")
  if(NOT EXISTS "${root}/${folder}")
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# fw_add_library(NAME [OBJECT] SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...]
#                [PRIVATE_INCLUDES ...])
#
# A static (or OBJECT) library of the current source folder. DEPENDS are PUBLIC:
# their headers appear in this library's headers, so whoever includes ours sees
# theirs. PRIVATE_DEPENDS serve this library's sources alone. PRIVATE_INCLUDES are
# more folders of the tree (relative to the source root) or outside include
# directories (absolute) that only this library's sources read.
function(fw_add_library name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS;PRIVATE_INCLUDES" ${ARGN})
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  fw_folder_include_dir("${folder}" own)
  target_include_directories(${name} PUBLIC "${own}")
  foreach(dir IN LISTS ARG_PRIVATE_INCLUDES)
    if(IS_ABSOLUTE "${dir}")
      target_include_directories(${name} PRIVATE "${dir}")
    else()
      fw_folder_include_dir("${dir}" extra)
      target_include_directories(${name} PRIVATE "${extra}")
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  fw_set_warnings(${name})
endfunction()

# fw_use_folders(TARGET FOLDER...): a program (not a library) reads the headers of
# these folders of the tree itself, beside those of the libraries it links.
function(fw_use_folders target)
  foreach(folder IN LISTS ARGN)
    fw_folder_include_dir("${folder}" dir)
    target_include_directories(${target} PRIVATE "${dir}")
  endforeach()
endfunction()
