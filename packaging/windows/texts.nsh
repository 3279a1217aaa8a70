; The installer's own texts, English and Japanese.

LangString SectionStartAtSignIn ${LANG_ENGLISH} "Start at sign-in"
LangString SectionStartAtSignIn ${LANG_JAPANESE} "サインイン時に起動"

LangString ProgramIsRunning ${LANG_ENGLISH} \
    "Quarnelle is running.$\r$\n$\r$\nExit it with Exit in the menu of its icon in the notification area, then choose Retry."
LangString ProgramIsRunning ${LANG_JAPANESE} \
    "Quarnelle が実行中です。$\r$\n$\r$\n通知領域のアイコンのメニューから「終了」を選んで終了してから、［再試行］を押してください。"

; The components page has no room for more; the details list says which
; networks.
LangString SectionFirewall ${LANG_ENGLISH} "Allow clients through Windows Firewall"
LangString SectionFirewall ${LANG_JAPANESE} "ファイアウォールでクライアントを許可"

LangString AddingFirewallRule ${LANG_ENGLISH} \
    'Adding the Windows Firewall rule "Quarnelle": inbound TCP to Quarnelle.exe on any port it listens on, on domain and private networks, not public ones'
LangString AddingFirewallRule ${LANG_JAPANESE} \
    "Windows ファイアウォールの規則「Quarnelle」を追加: Quarnelle.exe が待ち受けるすべてのポートへの TCP 受信を、ドメインとプライベート ネットワークで許可 (パブリックは除く)"

LangString FirewallRuleFailed ${LANG_ENGLISH} \
    "Windows Firewall did not take the rule (netsh exit code $0): clients on other computers may be refused."
LangString FirewallRuleFailed ${LANG_JAPANESE} \
    "Windows ファイアウォールが規則を受け付けませんでした (netsh の終了コード $0)。ほかのコンピューターのクライアントは接続できないことがあります。"

LangString RemovingFirewallRule ${LANG_ENGLISH} 'Removing the Windows Firewall rule "Quarnelle"'
LangString RemovingFirewallRule ${LANG_JAPANESE} "Windows ファイアウォールの規則「Quarnelle」を削除"
