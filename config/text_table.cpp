#include "config/text_table.h"

#include "resources/resource.h"

namespace quarnelle {

// The odd English spellings are the program's own and are kept as they are.
const NumberedText kNumberedTexts[] = {
    {IDS_CANCEL, "キャンセル", "Cancel"},
    {IDS_SETTINGS_TITLE, "Quarnelle 設定", "Quarnelle Settings"},
    {IDS_LANGUAGE_LABEL, "言語：", "Language:"},
    {IDS_JAPANESE, "日本語", "Japanese"},
    {IDS_ENGLISH, "英語", "English"},
    {IDS_PORT_LABEL, "ポート番号：", "Port number:"},
    {IDS_DEFAULT, "デフォルト", "Default"},
    {IDS_TOOL_PATH_LABEL, "CCDC mogul.exeのパス：", "Path of CCDC mogul.exe:"},
    {IDS_MENU_EXIT, "終了(&X)", "Exit(&E)"},
    {IDS_MENU_SETTINGS, "Quarnelle 設定(&S)...", "Quarnelle Settings(&S)..."},
    {IDS_MENU_ABOUT, "バージョン情報(&V)...", "About Quarnelle(&A)..."},
    {IDS_MENU_RESET, "リセット(&R)", "Reset(&R)"},
    {IDS_MENU_MANUAL, "マニュアル(&M)", "Manual(&M)"},
    {IDS_ABOUT_TITLE, "バージョン情報", "About Quarnelle"},
    {IDS_NO_WORK_FOLDER, "テンポラリフォルダを作成できませんでした。",
     "A temporary folder was not created."},
    // A folder path follows these two. The English "not found" text has no
    // line feed of its own, so the path follows it directly.
    {IDS_FOLDER_NOT_FOUND, "下記のフォルダが見つかりません。\n",
     "A folder as below was not found."},
    {IDS_FOLDER_NOT_CREATED, "下記のフォルダを作成できませんでした。\n",
     "A folder as below was not created.\n"},
    {IDS_NO_SETTING_FILE, "設定ファイルが見つかりません。", "A setting file could not be found."},
    {IDS_NO_TOOL, "mogul.exe が見つかりません。", "The mogul.exe could not be found."},
    {IDS_SETTING_FILE_NOT_OPENED, "設定ファイルを開けませんでした。",
     "A setting file could not be opened."},
    {IDS_BAD_PORT, "ポート番号が不適切です。", "A invalid port number has been set."},
    {IDS_SERVER_NOT_INITIALISED, "サーバーを初期化できませんでした。",
     "A server could not be initiallized."},
    {IDS_SERVER_NOT_LISTENING, "サーバーに接続できませんでした。", "Server connection failed."},
};

const std::size_t kNumberedTextCount = sizeof(kNumberedTexts) / sizeof(kNumberedTexts[0]);

}  // namespace quarnelle
