add_library(quarnelle_settings STATIC
    settings_store.cpp
    setting_file.cpp
    job_settings.cpp
    stored_settings.cpp
    settings_folder.cpp
    settings_platform_${config_flavour}.cpp
    tool_registry_${config_flavour}.cpp)
target_link_libraries(quarnelle_settings PUBLIC quarnelle_texts quarnelle_platform)
if(WIN32)
    target_link_libraries(quarnelle_settings PRIVATE advapi32)
endif()
