set(settings_store_test_sources settings_store_test.cpp)
# Every case that may reach the tool vendor's registry entries is here: they
# share one registry, so these cases run one at a time.
set(settings_lookup_test_sources settings_lookup_test.cpp)
set(settings_test_libs quarnelle_settings)
if(WIN32)
    list(APPEND settings_store_test_sources settings_platform_win_test.cpp)
    list(APPEND settings_lookup_test_sources vendor_registry_win.cpp tool_registry_win_test.cpp)
    list(APPEND settings_test_libs advapi32)
else()
    list(APPEND settings_lookup_test_sources vendor_registry_posix.cpp)
endif()

quarnelle_add_test(settings_store_test
    SOURCES ${settings_store_test_sources}
    LIBS ${settings_test_libs})
quarnelle_add_test(settings_lookup_test
    SOURCES ${settings_lookup_test_sources}
    LIBS ${settings_test_libs}
    PROPERTIES RESOURCE_LOCK vendor_registry)
