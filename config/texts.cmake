add_library(quarnelle_texts STATIC
    text_table.cpp
    texts.cpp
    message_display.cpp
    message_display_${config_flavour}.cpp
    version_info.cpp
    version_info_${config_flavour}.cpp)
target_link_libraries(quarnelle_texts PUBLIC quarnelle_platform)
if(WIN32)
    target_link_libraries(quarnelle_texts PUBLIC user32 version)
endif()

# The program's version resource, for every Windows program that reports its
# own version: link quarnelle_version_resource into it. Elsewhere it is empty
# and the version comes from generated/version.h.
if(WIN32)
    add_library(quarnelle_version_resource OBJECT ${PROJECT_SOURCE_DIR}/resources/version.rc)
    target_include_directories(quarnelle_version_resource PRIVATE
        ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    # The .rc also says so itself; without either, UTF-8 text turns into mojibake silently.
    target_compile_options(quarnelle_version_resource PRIVATE $<$<BOOL:${MINGW}>:--codepage=65001>)
    # windres reports no header dependencies of its own.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/version.rc PROPERTIES OBJECT_DEPENDS
        "${PROJECT_SOURCE_DIR}/resources/product.h;${CMAKE_BINARY_DIR}/generated/version.h")
else()
    add_library(quarnelle_version_resource INTERFACE)
endif()
