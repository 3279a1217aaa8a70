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

# Where the console server keeps its settings when neither --settings nor
# ALLUSERSPROFILE names a folder: /etc/quarnelle in the Debian package. Empty
# keeps them below the program's own folder, as the Windows program has them.
set(QUARNELLE_SETTINGS_DIR "" CACHE STRING
    "Settings folder fixed at build time (absolute), or empty for the program's own folder")
if(QUARNELLE_SETTINGS_DIR AND NOT IS_ABSOLUTE "${QUARNELLE_SETTINGS_DIR}")
    message(FATAL_ERROR "QUARNELLE_SETTINGS_DIR must be an absolute path, not ${QUARNELLE_SETTINGS_DIR}")
endif()
set_property(SOURCE settings_folder.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             "QUARNELLE_SETTINGS_DIR=\"${QUARNELLE_SETTINGS_DIR}\"")
