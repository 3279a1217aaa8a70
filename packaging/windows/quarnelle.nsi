; Installer of Quarnelle. packaging/windows/installer.cmake runs makensis on
; this script as part of the Windows build; the defines it passes:
;
;   QUARNELLE_VERSION    dotted version from the CMake project, e.g. 1.0.1.0
;   QUARNELLE_EXE        the built Quarnelle.exe
;   QUARNELLE_ICON       the program's icon
;   QUARNELLE_OUTFILE    the installer to write
;   QUARNELLE_TARGET     x86: the product, the 32-bit program into the 32-bit
;                        Program Files; amd64: a 64-bit build of the same
;                        sources into the 64-bit Program Files (for hosts that
;                        can only run 64-bit Windows programs)
;   QUARNELLE_COMPANY, QUARNELLE_COPYRIGHT   for the installer's version resource
;   QUARNELLE_MANUAL_JA, QUARNELLE_MANUAL_EN  optional: the manual PDFs
;
; The script holds Japanese text: makensis must read it as UTF-8
; (/INPUTCHARSET UTF8).
;
; Exit codes of the installer and of the uninstaller (the uninstaller only
; reports its own when run with _?=<install folder>, see README.md):
;   0  done
;   1  cancelled by the user
;   2  aborted
;   3  Quarnelle is running; in silent mode (/S) nothing is asked, the run
;      ends at once and changes nothing
;
; Options of the installer besides NSIS's own /S and /D=<folder>:
;   /NOFIREWALL  leaves the Windows firewall as it is, for sites that manage
;                it centrally: no rule is added, replaced or removed. Without
;                /S it starts the firewall option of the components page
;                unticked.
;
; The firewall rule: Quarnelle serves clients on other computers, and a
; program that starts listening makes Windows ask whether to let them in; at
; sign-in, without administrator rights, no one can answer and the clients
; are refused. So the installer, which runs as administrator, adds an inbound
; rule for the installed program, named like the product, and the uninstaller
; removes it. The rule names the program, not a port, so that it follows
; whatever port the settings choose; it covers the domain and private
; profiles: a lab server, not one for public networks.

Unicode true
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!if "${QUARNELLE_TARGET}" == "amd64"
    Target amd64-unicode
    !define PROGRAM_FILES "$PROGRAMFILES64"
!else if "${QUARNELLE_TARGET}" == "x86"
    Target x86-unicode
    !define PROGRAM_FILES "$PROGRAMFILES32"
!else
    !error "QUARNELLE_TARGET must be x86 or amd64"
!endif

!define PRODUCT "Quarnelle"
!define PROGRAM_EXE "Quarnelle.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define FIREWALL_RULE "${PRODUCT}"
; By full path: the installer runs elevated from wherever it was saved, and a
; bare "netsh" would be searched for there first.
!define NETSH '"$SYSDIR\netsh.exe" advfirewall firewall'
; The program refuses a second copy through this mutex; its presence tells
; that Quarnelle runs in this sign-in.
!define INSTANCE_MUTEX "TARNIS_OBJECT"
; Exit code when Quarnelle runs (see above).
!define EXIT_PROGRAM_RUNNING 3
; The program opens these by name from the "Manual" folder beside itself.
!define MANUAL_JA "UJ20740B.pdf"
!define MANUAL_EN "UE20740B.pdf"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "${PRODUCT}"
OutFile "${QUARNELLE_OUTFILE}"
InstallDir "${PROGRAM_FILES}\Veldan\${PRODUCT}"
; An upgrade goes where the last installation went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${QUARNELLE_VERSION}"

!define MUI_ICON "${QUARNELLE_ICON}"
!define MUI_UNICON "${QUARNELLE_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
; The last page before files are replaced: the program may have been started
; since the installer began.
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE LeaveDirectoryPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; No language dialog: the pages follow the system's user-interface language,
; Japanese on a Japanese system, English (the first language) everywhere else.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!include "${__FILEDIR__}\texts.nsh"

VIProductVersion "${QUARNELLE_VERSION}"
VIFileVersion "${QUARNELLE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${QUARNELLE_COMPANY}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${QUARNELLE_COPYRIGHT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${QUARNELLE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${QUARNELLE_VERSION}"

; Defines <prefix>WaitUntilProgramEnds for the installer ("") and the
; uninstaller ("un."). It returns (on the stack) 1 once Quarnelle does not
; run, 0 when the user gives up; in silent mode it gives up at once.
!macro DEFINE_WAIT_UNTIL_PROGRAM_ENDS prefix
Function ${prefix}WaitUntilProgramEnds
    Push $0
    Push $1
  check:
    ; SYNCHRONIZE is all it takes to learn that the mutex exists. Access
    ; denied means it exists too, made by a process we may not touch.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0 ?e'
    Pop $1
    ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 <> 5
        StrCpy $0 1
        Goto done
    ${EndIf}
    StrCpy $0 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramIsRunning)" /SD IDCANCEL IDRETRY check
  done:
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_UNTIL_PROGRAM_ENDS ""
!insertmacro DEFINE_WAIT_UNTIL_PROGRAM_ENDS "un."

Function .onInit
    SetShellVarContext all
    Call ApplyOptions
    Call WaitUntilProgramEnds
    Pop $0
    ${If} $0 = 0
        SetErrorLevel ${EXIT_PROGRAM_RUNNING}
        Quit
    ${EndIf}
FunctionEnd

Function LeaveDirectoryPage
    Call WaitUntilProgramEnds
    Pop $0
    ${If} $0 = 0
        Abort
    ${EndIf}
FunctionEnd

Section "!${PRODUCT}" SectionProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "/oname=${PROGRAM_EXE}" "${QUARNELLE_EXE}"
    ; The folder is there even without manuals: the program's Manual command
    ; looks in it, and a site may add the PDFs later.
    CreateDirectory "$INSTDIR\Manual"
    SetOutPath "$INSTDIR\Manual"
!ifdef QUARNELLE_MANUAL_JA
    File "/oname=${MANUAL_JA}" "${QUARNELLE_MANUAL_JA}"
!endif
!ifdef QUARNELLE_MANUAL_EN
    File "/oname=${MANUAL_EN}" "${QUARNELLE_MANUAL_EN}"
!endif
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortCut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM_EXE}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${QUARNELLE_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${QUARNELLE_COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SectionStartAtSignIn)" SectionStartAtSignIn
    WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${PROGRAM_EXE}"'
SectionEnd

; Reinstalling without the start at sign-in takes back an earlier one.
Section "-StartAtSignInDeclined"
    ${IfNot} ${SectionIsSelected} ${SectionStartAtSignIn}
        DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    ${EndIf}
SectionEnd

; Unticked, it leaves the firewall alone, unlike the start at sign-in: a rule
; of that name may be the site's own.
Section "$(SectionFirewall)" SectionFirewall
    DetailPrint "$(AddingFirewallRule)"
    ; The firewall keeps rules of the same name side by side: an upgrade
    ; replaces the earlier installation's rule instead of adding a second.
    ; Finding none to delete is a failure for netsh only.
    nsExec::Exec '${NETSH} delete rule name="${FIREWALL_RULE}"'
    Pop $0
    nsExec::Exec '${NETSH} add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\${PROGRAM_EXE}" protocol=TCP profile=domain,private enable=yes'
    Pop $0
    ; Without the rule Quarnelle still serves this computer and, where the
    ; firewall is off, the others; the installation goes on.
    ${If} $0 != 0
        DetailPrint "$(FirewallRuleFailed)"
    ${EndIf}
SectionEnd

Function ApplyOptions
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NOFIREWALL" $1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SectionFirewall}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetShellVarContext all
    Call un.WaitUntilProgramEnds
    Pop $0
    ${If} $0 = 0
        SetErrorLevel ${EXIT_PROGRAM_RUNNING}
        Quit
    ${EndIf}
FunctionEnd

; Removes what the installer placed, by name, and folders only when they are
; empty: the settings folder, and whatever else a user put beside the program,
; stays.
Section "Uninstall"
    Delete "$INSTDIR\${PROGRAM_EXE}"
    Delete "$INSTDIR\Manual\${MANUAL_JA}"
    Delete "$INSTDIR\Manual\${MANUAL_EN}"
    RMDir "$INSTDIR\Manual"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    ${GetParent} "$INSTDIR" $0
    ${GetFileName} "$0" $1
    ${If} $1 == "Veldan"
        RMDir "$0"
    ${EndIf}

    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"

    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    ; By name and program: a rule of that name for another program is not
    ; this installation's. Finding none (after /NOFIREWALL) is no failure.
    DetailPrint "$(RemovingFirewallRule)"
    nsExec::Exec '${NETSH} delete rule name="${FIREWALL_RULE}" program="$INSTDIR\${PROGRAM_EXE}"'
    Pop $0
SectionEnd
