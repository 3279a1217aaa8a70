# The Windows installer, made with NSIS from the program this build makes:
# Quarnelle-<version>-setup.exe beside Quarnelle.exe in ${CMAKE_BINARY_DIR}/bin.
# The 32-bit build makes the product installer; a 64-bit build makes an
# installer of its own program into the 64-bit Program Files, named
# Quarnelle-<version>-x64-setup.exe so that it is never taken for the product.
#
# Manuals: UJ20740B.pdf and UE20740B.pdf found in QUARNELLE_MANUAL_DIR are
# packed into the "Manual" folder; without them the folder is created empty.
#
# Tests read the installer's path and the packed manuals from the target
# quarnelle_installer (properties QUARNELLE_SETUP_FILE, QUARNELLE_MANUALS).

set(QUARNELLE_MANUAL_DIR "${PROJECT_SOURCE_DIR}/packaging/windows/manuals" CACHE PATH
    "Folder with the manual PDFs (UJ20740B.pdf, UE20740B.pdf) for the installer")

function(quarnelle_add_installer)
    set(program_files_x86 "ProgramFiles(x86)")
    find_program(QUARNELLE_MAKENSIS makensis
                 PATHS "$ENV{${program_files_x86}}/NSIS" "$ENV{ProgramFiles}/NSIS")
    if(NOT QUARNELLE_MAKENSIS)
        message(STATUS "makensis not found: the Windows installer is not built")
        return()
    endif()

    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(target amd64)
        set(setup_name "Quarnelle-${PROJECT_VERSION}-x64-setup.exe")
    else()
        set(target x86)
        set(setup_name "Quarnelle-${PROJECT_VERSION}-setup.exe")
    endif()
    set(setup "${CMAKE_BINARY_DIR}/bin/${setup_name}")
    set(script "${PROJECT_SOURCE_DIR}/packaging/windows/quarnelle.nsi")
    set(icon "${PROJECT_SOURCE_DIR}/resources/quarnelle.ico")

    # Company and copyright as the program's own version resource states them.
    file(STRINGS "${PROJECT_SOURCE_DIR}/resources/product.h" product_lines
         REGEX "^#define QUARNELLE_(COMPANY_NAME|COPYRIGHT) ")
    foreach(line IN LISTS product_lines)
        if(line MATCHES "^#define QUARNELLE_([A-Z_]+) \"(.*)\"$")
            set(product_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${PROJECT_SOURCE_DIR}/resources/product.h")

    set(manual_defines "")
    set(manuals "")
    set(manual_files "")
    foreach(language JA EN)
        if(language STREQUAL "JA")
            set(name UJ20740B.pdf)
        else()
            set(name UE20740B.pdf)
        endif()
        if(EXISTS "${QUARNELLE_MANUAL_DIR}/${name}")
            list(APPEND manual_defines "-DQUARNELLE_MANUAL_${language}=${QUARNELLE_MANUAL_DIR}/${name}")
            list(APPEND manuals ${name})
            list(APPEND manual_files "${QUARNELLE_MANUAL_DIR}/${name}")
        endif()
    endforeach()
    # A manual added to or removed from the folder takes effect at the next build.
    if(IS_DIRECTORY "${QUARNELLE_MANUAL_DIR}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUARNELLE_MANUAL_DIR}")
    endif()

    add_custom_command(
        OUTPUT "${setup}"
        COMMAND "${QUARNELLE_MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8
                "-DQUARNELLE_VERSION=${PROJECT_VERSION}"
                "-DQUARNELLE_TARGET=${target}"
                "-DQUARNELLE_EXE=$<TARGET_FILE:Quarnelle>"
                "-DQUARNELLE_ICON=${icon}"
                "-DQUARNELLE_OUTFILE=${setup}"
                "-DQUARNELLE_COMPANY=${product_COMPANY_NAME}"
                "-DQUARNELLE_COPYRIGHT=${product_COPYRIGHT}"
                ${manual_defines}
                "${script}"
        DEPENDS Quarnelle "${script}" "${PROJECT_SOURCE_DIR}/packaging/windows/texts.nsh" "${icon}"
                ${manual_files}
        COMMENT "Making the installer ${setup_name}"
        VERBATIM)
    add_custom_target(quarnelle_installer ALL DEPENDS "${setup}")
    set_target_properties(quarnelle_installer PROPERTIES
        QUARNELLE_SETUP_FILE "${setup}"
        QUARNELLE_MANUALS "${manuals}")
endfunction()

quarnelle_add_installer()
