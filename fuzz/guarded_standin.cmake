# quarnelle_guarded_standin(<target>): the stand-in tool with its dangerous
# modes taken away (guarded_standin.cpp), for the session fuzzer and the
# replay of its inputs. The stand-in's own source is built with its entry
# point renamed, so that the guard runs first.
function(quarnelle_guarded_standin target)
    add_library(${target}_body OBJECT ${PROJECT_SOURCE_DIR}/tests/standin/mogul_standin.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/standin/standin_result.cpp)
    target_compile_definitions(${target}_body PRIVATE main=StandInMain)
    add_executable(${target} ${PROJECT_SOURCE_DIR}/fuzz/guarded_standin.cpp
                             $<TARGET_OBJECTS:${target}_body>)
endfunction()
