# The path of a build-tree file as a program of this build sees it when it
# runs: under Wine the Linux root is drive Z:.
function(quarnelle_runtime_path out path)
    if(WIN32 AND CMAKE_CROSSCOMPILING)
        string(REPLACE "/" "\\\\" path "${path}")
        set(path "Z:${path}")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()
