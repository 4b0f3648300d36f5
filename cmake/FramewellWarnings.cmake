# Every target of ours calls fw_set_warnings so the same flags apply across the tree.
function(fw_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    # Designated initializers leave the rest at their defaults on purpose.
    -Wno-missing-field-initializers)
  if(FW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
