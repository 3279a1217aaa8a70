quarnelle_add_test(texts_test
    SOURCES texts_test.cpp message_display_test.cpp
    LIBS quarnelle_texts)

quarnelle_add_test(version_info_test
    SOURCES version_info_test.cpp
    LIBS quarnelle_texts quarnelle_version_resource)

if(WIN32)
    quarnelle_add_test(message_box_text_test
        SOURCES message_box_text_test.cpp
        LIBS quarnelle_texts)

    quarnelle_add_test(version_info_without_resource_test
        SOURCES version_info_without_resource_test.cpp
        LIBS quarnelle_texts)

    # Another program's version resource: another version and translation,
    # and a copyright line longer than fits.
    quarnelle_add_test(version_info_other_resource_test
        SOURCES version_info_other_resource_test.cpp other_version.rc
        LIBS quarnelle_texts)
    target_include_directories(version_info_other_resource_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(version_info_other_resource_test PRIVATE
        $<$<COMPILE_LANGUAGE:RC>:--codepage=65001>)
    set_source_files_properties(other_version.rc PROPERTIES
        OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/other_version.h)
else()
    # The platform's own display writes to standard error.
    quarnelle_add_test(message_display_posix_test
        SOURCES message_display_posix_test.cpp
        LIBS quarnelle_texts)
endif()
