; The installer's own texts, English and Japanese.

LangString SectionStartAtSignIn ${LANG_ENGLISH} "Start at sign-in"
LangString SectionStartAtSignIn ${LANG_JAPANESE} "サインイン時に起動"

LangString ProgramIsRunning ${LANG_ENGLISH} \
    "Quarnelle is running.$\r$\n$\r$\nExit it with Exit in the menu of its icon in the notification area, then choose Retry."
LangString ProgramIsRunning ${LANG_JAPANESE} \
    "Quarnelle が実行中です。$\r$\n$\r$\n通知領域のアイコンのメニューから「終了」を選んで終了してから、［再試行］を押してください。"
