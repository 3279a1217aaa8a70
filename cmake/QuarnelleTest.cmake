include(GoogleTest)

# quarnelle_add_test(<name> SOURCES <files...> LIBS <targets...> [PROPERTIES <key value...>])
# One GoogleTest executable whose cases are discovered when ctest runs, so the
# Windows build needs Wine only at test time, never while compiling. PROPERTIES
# are given to every case, e.g. RESOURCE_LOCK for cases that share a resource.
function(quarnelle_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} quarnelle_test_support GTest::gtest GTest::gtest_main)
    add_dependencies(${name} mogul_standin)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()
