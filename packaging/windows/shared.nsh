; Sorvane's installer: what the installer and the uninstaller share; sorvane.nsi includes it.

; The recorded files that were as installed and still could not be removed (in use).
Var NotRemoved

; Removes one program file (RemoveAppFile below) from the folder in $3.
!macro RemoveAppFile NAME
    Push $3
    Push "${NAME}"
    Call RemoveAppFile
!macroend
!macro RemoveAppFileun. NAME
    Push $3
    Push "${NAME}"
    Call un.RemoveAppFile
!macroend

; Functions both the installer and the uninstaller call (NSIS needs an un. copy of each).
!macro SharedFunctions UN

; Sets $0 to the attributes of the path on the stack (-1 when nothing is there), $1 to non-zero
; when it is a junction or symbolic link, and $2 to its size and last-write time, which the record
; keeps of a file. The path goes through a variable: System's parser would split it.
Function ${UN}Stat
    Exch $3
    Push $4
    Push $5
    Push $6
    Push $7
    System::Alloc 36
    Pop $4
    System::Call 'kernel32::GetFileAttributesExW(w r3, i 0, p r4) i .r0'
    ${If} $0 = 0
        StrCpy $0 -1
        StrCpy $1 0
        StrCpy $2 ""
    ${Else}
        ; WIN32_FILE_ATTRIBUTE_DATA: attributes, three times (the last write's low, high), size (high, low).
        System::Call '*$4(i .r0, i, i, i, i, i .r5, i .r6, i .r7, i .r3)'
        IntOp $1 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
        StrCpy $2 "$7:$3:$6:$5"
    ${EndIf}
    System::Free $4
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
FunctionEnd

; Replaces the path on the stack by its folder, or by "" at a drive (C: alone is not a folder to
; look at: it names the current folder there).
Function ${UN}Parent
    Exch $3
    Push $4
    Push $5
    StrLen $4 $3
    ${Do}
        IntOp $4 $4 - 1
        ${If} $4 < 0
            ${Break}
        ${EndIf}
        StrCpy $5 $3 1 $4
    ${LoopUntil} $5 == "\"
    ${If} $4 > 0
        StrCpy $3 $3 $4
        StrCpy $5 $3 "" -1
        ${If} $5 == ":"
            StrCpy $3 ""
        ${EndIf}
    ${Else}
        StrCpy $3 ""
    ${EndIf}
    Pop $5
    Pop $4
    Exch $3
FunctionEnd

; Sets $R9 to the first junction or symbolic link at the path on the stack or in a folder above
; it, "" when there is none: nothing is written or removed through one.
Function ${UN}LinkAbove
    Exch $3
    Push $0
    Push $1
    Push $2
    StrCpy $R9 ""
    ${DoWhile} $3 != ""
        Push $3
        Call ${UN}Stat
        ${If} $1 <> 0
            StrCpy $R9 $3
            ${Break}
        ${EndIf}
        Push $3
        Call ${UN}Parent
        Pop $3
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
    Pop $3
FunctionEnd

; Sets $R6 to 1 when the folder on the stack is $INSTDIR (perhaps written with short names).
Function ${UN}IsInstDir
    Exch $3
    Push $4
    Push $5
    StrCpy $R6 0
    ${If} $3 == $INSTDIR
        StrCpy $R6 1
    ${ElseIf} $3 != ""
        GetFullPathName /SHORT $4 $3
        GetFullPathName /SHORT $5 $INSTDIR
        ${If} $4 != ""
        ${AndIf} $4 == $5
            StrCpy $R6 1
        ${EndIf}
    ${EndIf}
    Pop $5
    Pop $4
    Pop $3
FunctionEnd

; Removes the file named second on the stack from the folder first on it, only while it is as
; recorded; else it stays and is added to $R8.
Function ${UN}RemoveAppFile
    Exch $4
    Exch
    Exch $3
    Push $0
    Push $1
    Push $2
    Push $5
    Push "$3\$4"
    Call ${UN}Stat
    ReadRegStr $5 HKLM "${RECORD}" "app\$4"
    ${If} $0 = -1
    ${ElseIf} $1 <> 0
        StrCpy $R8 "$R8$\r$\n$3\$4 (a junction or symbolic link)"
    ${ElseIf} $5 == "file $2"
        Delete "$3\$4"
        IfFileExists "$3\$4" 0 +2
            StrCpy $NotRemoved "$NotRemoved$\r$\n$3\$4"
    ${Else}
        StrCpy $R8 "$R8$\r$\n$3\$4 (changed since it was installed)"
    ${EndIf}
    Pop $5
    Pop $2
    Pop $1
    Pop $0
    Pop $3
    Pop $4
FunctionEnd

; Removes Sorvane's files from the program folder on the stack, each only while it is as recorded,
; then the folders the install made for it, each only if empty. What stays is added to $R8.
Function ${UN}RemoveApp
    Exch $3
    Push $0
    Push $1
    Push $2
    Push $4
    Push $3
    Call ${UN}LinkAbove
    ${If} $R9 != ""
        StrCpy $R8 "$R8$\r$\n$R9 (a junction or symbolic link: nothing in $3 was touched)"
    ${Else}
        !insertmacro RemoveAppFile${UN} "sorvane-render.exe"
        !insertmacro RemoveAppFile${UN} "LICENSE.txt"
        !insertmacro RemoveAppFile${UN} "THIRD-PARTY-NOTICES.txt"
        ; The uninstaller stays while anything could not be removed, to be run again; an earlier
        ; folder's (after a move) goes regardless: it is no longer the registered one.
        !if "${UN}" == "un."
            ${If} $NotRemoved == ""
                !insertmacro RemoveAppFile${UN} "uninstall.exe"
            ${EndIf}
        !else
            !insertmacro RemoveAppFile${UN} "uninstall.exe"
        !endif
        ReadRegDWORD $4 HKLM "${RECORD}" "levels"
        ${DoWhile} $4 > 0
            RMDir $3
            Push $3
            Call ${UN}Parent
            Pop $3
            IntOp $4 $4 - 1
        ${Loop}
    ${EndIf}
    Pop $4
    Pop $2
    Pop $1
    Pop $0
    Pop $3
FunctionEnd
!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."
