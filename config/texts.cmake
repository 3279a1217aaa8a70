add_library(quarnelle_texts STATIC
    text_table.cpp
    texts.cpp
    message_display.cpp
    message_display_${config_flavour}.cpp)
target_link_libraries(quarnelle_texts PUBLIC quarnelle_platform)
if(WIN32)
    target_link_libraries(quarnelle_texts PUBLIC user32)
endif()
