#pragma once

// Resource numbers. Plain macros, because the resource compiler reads this
// file too.

// Numbered texts: the Japanese number; the English text is 3000 higher.
#define IDS_CANCEL 102
#define IDS_SETTINGS_TITLE 1000
#define IDS_LANGUAGE_LABEL 1001
#define IDS_JAPANESE 1002
#define IDS_ENGLISH 1003
#define IDS_PORT_LABEL 1004
#define IDS_DEFAULT 1005
#define IDS_TOOL_PATH_LABEL 1006
#define IDS_MENU_EXIT 1007
#define IDS_MENU_SETTINGS 1008
#define IDS_MENU_ABOUT 1009
#define IDS_MENU_RESET 1010
#define IDS_MENU_MANUAL 1011
#define IDS_ABOUT_TITLE 1021
#define IDS_NO_WORK_FOLDER 2001
#define IDS_FOLDER_NOT_FOUND 2002
#define IDS_FOLDER_NOT_CREATED 2003
#define IDS_NO_SETTING_FILE 2004
#define IDS_NO_TOOL 2005
#define IDS_SETTING_FILE_NOT_OPENED 2006
#define IDS_BAD_PORT 2007
#define IDS_SERVER_NOT_INITIALISED 2008
#define IDS_SERVER_NOT_LISTENING 2009

// Dialog templates.
#define IDD_MAIN 102
#define IDD_SETTINGS 131
#define IDD_ABOUT 135

// Menu, icon and menu commands.
#define IDR_TRAY_MENU 130
#define IDI_QUARNELLE 134
#define IDM_EXIT 32771
#define IDM_SETTINGS 32772
#define IDM_RESET 32773
#define IDM_ABOUT 32774
#define IDM_MANUAL 32775

// Controls of the settings dialog.
#define IDC_PORT 1000
#define IDC_DEFAULT_PORT 1002
#define IDC_TOOL_PATH 1003
#define IDC_BROWSE 1004
#define IDC_JAPANESE 1005
#define IDC_ENGLISH 1006
#define IDC_LANGUAGE_LABEL 1007
#define IDC_PORT_LABEL 1008
#define IDC_TOOL_PATH_LABEL 1009

// Controls of the About dialog.
#define IDC_VERSION_LINE 1010
#define IDC_COPYRIGHT_LINE 1011
#define IDC_PRODUCT_NAME 1012
#define IDC_ABOUT_ICON 1014

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
