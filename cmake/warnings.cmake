# Warnings for the project's own targets: asfw_warnings(target).
function(asfw_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                                           -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(WIN32)
    # The system's COM interfaces have no destructors by design (objects end in
    # Release), so every class built on them would be reported.
    target_compile_options(${target} PRIVATE -Wno-non-virtual-dtor)
  endif()
endfunction()
