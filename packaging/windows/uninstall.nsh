; Sorvane's uninstaller, written by the installer; sorvane.nsi includes it.

; Only the uninstaller that the registry names acts: a copy elsewhere would otherwise delete
; that folder's files of the same names and unregister the real install.
Function un.onInit
    SetRegView 64
    ClearErrors
    ReadRegStr $0 HKLM "${KEY}" "InstallLocation"
    ${If} ${Errors}
    ${OrIf} $0 == ""
        MessageBox MB_OK|MB_ICONSTOP "Sorvane is not installed; nothing was removed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    Push $0
    Call un.IsInstDir
    ${If} $R6 <> 1
        MessageBox MB_OK|MB_ICONSTOP "This uninstaller is not the one of the installed Sorvane ($0\uninstall.exe); nothing was removed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    ReadRegStr $1 HKLM "${RECORD}" "format"
    ${If} $1 == ""
        MessageBox MB_OK|MB_ICONSTOP "The record of Sorvane's files (HKLM\${RECORD}) is missing; nothing was removed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd

; Removes what is at the path (first on the stack) as the record has it under the name (second): a
; file only while its size and time are as installed, a folder only when that left it empty. A
; link, a file changed or not installed, and the folders above them stay; they are added to $R8.
Function un.RemoveOurs
    Exch $4
    Exch
    Exch $3
    Push $0
    Push $1
    Push $2
    Push $5
    Push $6
    Push $7
    Push $3
    Call un.Stat
    ReadRegStr $5 HKLM "${RECORD}" $4
    ${If} $0 = -1
    ${ElseIf} $1 <> 0
        StrCpy $R8 "$R8$\r$\n$3 (a junction or symbolic link)"
    ${ElseIf} $0 & 0x10
        FindFirst $6 $7 "$3\*"
        ${DoWhile} $7 != ""
            ${If} $7 != "."
            ${AndIf} $7 != ".."
                Push "$3\$7"
                Push "$4\$7"
                Call un.RemoveOurs
            ${EndIf}
            FindNext $6 $7
        ${Loop}
        FindClose $6
        ${If} $5 == "dir"
            RMDir $3
        ${Else}
            StrCpy $R8 "$R8$\r$\n$3 (not installed by Sorvane)"
        ${EndIf}
    ${ElseIf} $5 == "file $2"
        Delete $3
        IfFileExists $3 0 +2
            StrCpy $NotRemoved "$NotRemoved$\r$\n$3"
    ${ElseIf} $5 == ""
        StrCpy $R8 "$R8$\r$\n$3 (not installed by Sorvane)"
    ${Else}
        StrCpy $R8 "$R8$\r$\n$3 (changed since it was installed)"
    ${EndIf}
    Pop $7
    Pop $6
    Pop $5
    Pop $2
    Pop $1
    Pop $0
    Pop $3
    Pop $4
FunctionEnd

Section "Uninstall"
    ; Only the files the install recorded, while unchanged, then their folders if that left them
    ; empty; the VST3 and CLAP folders stay (hosts' installers make them).
    StrCpy $R8 ""
    Push "${BUNDLE}"
    Call un.LinkAbove
    ${If} $R9 != ""
        StrCpy $R8 "$R8$\r$\n$R9 (a junction or symbolic link: nothing through it was touched)"
    ${Else}
        Push "${BUNDLE}"
        Push "vst3\Sorvane.vst3"
        Call un.RemoveOurs
    ${EndIf}
    Push "${CLAPFILE}"
    Call un.LinkAbove
    ${If} $R9 != ""
        StrCpy $R8 "$R8$\r$\n$R9 (a junction or symbolic link: nothing through it was touched)"
    ${Else}
        Push "${CLAPFILE}"
        Push "clap\Sorvane.clap"
        Call un.RemoveOurs
    ${EndIf}
    Push $INSTDIR
    Call un.RemoveApp
    ${If} $NotRemoved != ""
        ; As the Linux uninstall.sh: the record and the entry stay, so that running it again
        ; finishes the job.
        DetailPrint "Could not remove: $NotRemoved"
        MessageBox MB_OK|MB_ICONSTOP "Could not remove these files of Sorvane's (in use?):$NotRemoved$\r$\nSorvane stays listed: uninstall it again once they are free." /SD IDOK
        SetErrorLevel 1
        Return
    ${EndIf}
    DeleteRegKey HKLM "${RECORD}"
    DeleteRegKey /ifempty HKLM "Software\Keltrid\Sorvane"
    DeleteRegKey /ifempty HKLM "Software\Keltrid"
    DeleteRegKey HKLM "${KEY}"
    ${If} $R8 != ""
        DetailPrint "Kept: $R8"
        MessageBox MB_OK|MB_ICONINFORMATION "Sorvane was removed. Kept, as they are not as Sorvane installed them:$R8" /SD IDOK
    ${EndIf}
SectionEnd
