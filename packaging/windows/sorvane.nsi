; Sorvane's Windows installer, made by packaging/windows/make-windows-installer.sh with Debian's makensis:
;   makensis -DVERSION=1.2.0 -DSTAGE=DIR -DBUNDLE_FILES=FILE.nsh -DOUTFILE=FILE sorvane.nsi
; STAGE holds Sorvane.vst3, Sorvane.clap, sorvane-render.exe, LICENSE.txt and THIRD-PARTY-NOTICES.txt;
; BUNDLE_FILES lists the bundle's files and folders (bundle-files.nsh explains the macros it defines).
; shared.nsh holds what the installer and the uninstaller share, uninstall.nsh the uninstaller.
; The bundle goes where every Windows VST3 host looks (Common Files\VST3), Sorvane.clap where CLAP
; hosts look (Common Files\CLAP), the renderer and the uninstaller under Program
; Files\Keltrid\Sorvane (or /D=); Add/Remove Programs lists it. /S installs and uninstalls silently.
;
; It installs only into places it owns, as the Linux install.sh does:
;   - every file it places is recorded, with its size and last-write time, under
;     HKLM\Software\Keltrid\Sorvane\Installed;
;     a reinstall replaces, and the uninstaller removes, only files still as recorded;
;   - a program folder that is not empty and is not the registered install is refused (rather
;     than installing into a subfolder of it: /D= then means the same folder as the uninstaller's
;     and Add/Remove Programs'), and so is a Sorvane.vst3 or Sorvane.clap it did not record, or
;     one holding a file it did not place or that changed since (a reinstall would lose it);
;   - a junction or symbolic link at or above any place it writes is refused, and the
;     uninstaller never enters or removes one;
;   - a reinstall stages the new files beside the old ones and swaps them in only when all are
;     written; a failure puts the old ones back, so the registered install keeps working;
;   - a reinstall into another folder removes the earlier folder's files as its uninstaller would.
; Exit codes: 4 refused, nothing changed; 3 a file could not be written or swapped in, nothing
; changed. The uninstaller's: 2 it is not the registered one, nothing removed; 1 a file could not
; be removed (in use), Sorvane stays registered to be uninstalled again.

!ifndef VERSION
!error "define VERSION"
!endif
!ifndef STAGE
!error "define STAGE"
!endif
!ifndef BUNDLE_FILES
!error "define BUNDLE_FILES"
!endif
!ifndef OUTFILE
!error "define OUTFILE"
!endif

Unicode true
; A 64-bit installer: it sees the 64-bit Program Files and registry without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include LogicLib.nsh

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane"
!define RECORD "Software\Keltrid\Sorvane\Installed"
!define VST3 "$COMMONFILES64\VST3"
!define BUNDLE "${VST3}\Sorvane.vst3"
!define CLAP "$COMMONFILES64\CLAP"
!define CLAPFILE "${CLAP}\Sorvane.clap"
!define FILE_ATTRIBUTE_REPARSE_POINT 0x400

Name "Sorvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Keltrid\Sorvane"
; A reinstall without /D= goes where the registered install is.
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
BrandingText "Keltrid"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Sorvane"
VIAddVersionKey "CompanyName" "Keltrid"
VIAddVersionKey "FileDescription" "Sorvane ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Keltrid, AGPL-3.0-or-later"

LicenseData "${STAGE}\LICENSE.txt"
Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!include "${BUNDLE_FILES}"

; The program folder's files, the same in every version.
!macro ForEachAppFile MACRO
    !insertmacro ${MACRO} "sorvane-render.exe"
    !insertmacro ${MACRO} "LICENSE.txt"
    !insertmacro ${MACRO} "THIRD-PARTY-NOTICES.txt"
    !insertmacro ${MACRO} "uninstall.exe"
!macroend

!addincludedir "${__FILEDIR__}"
!include shared.nsh

; 1 when this run made the CLAP folder; this run's staging folder there.
Var MadeClap
Var ClapStage

; Records the file at PATH under NAME with its size and time, as now in place.
!macro RecordFile PATH NAME
    Push "${PATH}"
    Call Stat
    WriteRegStr HKLM "${RECORD}" "${NAME}" "file $2"
!macroend
!macro RecordBundleFolder DIR
    WriteRegStr HKLM "${RECORD}" "vst3\${DIR}" "dir"
!macroend
!macro RecordBundleFile PATH
    !insertmacro RecordFile "${VST3}\${PATH}" "vst3\${PATH}"
!macroend
!macro RecordAppFile NAME
    !insertmacro RecordFile "$INSTDIR\${NAME}" "app\${NAME}"
!macroend

; Writes one file into a staging folder of this run's.
!macro PutFile OUTDIR SOURCE NAME
    ClearErrors
    SetOutPath "${OUTDIR}"
    File "${SOURCE}"
    ${If} ${Errors}
        StrCpy $R1 "${OUTDIR}\${NAME}"
        Goto cannotWrite
    ${EndIf}
!macroend
!macro PutBundleFile DIR NAME
    !insertmacro PutFile "$R3\${DIR}" "${STAGE}\${DIR}\${NAME}" "${NAME}"
!macroend
!macro PutAppFile NAME
    !insertmacro PutFile "$R4" "${STAGE}\${NAME}" "${NAME}"
!macroend

; Renames FROM to TO, and remembers it on the stack so that a failure can move it back.
!macro Move FROM TO
    ClearErrors
    Rename "${FROM}" "${TO}"
    ${If} ${Errors}
        StrCpy $R1 "${FROM} (in use?)"
        Goto cannotSwap
    ${EndIf}
    Push "${FROM}"
    Push "${TO}"
    IntOp $R2 $R2 + 1
!macroend
; The earlier file, if any, goes into the staging folder, and the new one out of it.
!macro SwapAppFile NAME
    Push "$INSTDIR\${NAME}"
    Call Stat
    ${If} $0 <> -1
        !insertmacro Move "$INSTDIR\${NAME}" "$R4\${NAME}.old"
    ${EndIf}
    !insertmacro Move "$R4\${NAME}" "$INSTDIR\${NAME}"
!macroend

; A file of the registered install, if there, must be as recorded: a reinstall would lose it.
!macro CheckAppFile NAME
    Push "$INSTDIR\${NAME}"
    Call Stat
    ReadRegStr $3 HKLM "${RECORD}" "app\${NAME}"
    ${If} $0 = -1
    ${ElseIf} $1 <> 0
        StrCpy $R9 "$INSTDIR\${NAME} is a junction or symbolic link"
        Goto refuse
    ${ElseIf} $3 != "file $2"
        StrCpy $R9 "$INSTDIR\${NAME} changed since Sorvane installed it"
        Goto refuse
    ${EndIf}
!macroend

Function .onInit
    SetRegView 64
FunctionEnd

; Sets $R9 to why what is at the path (first on the stack) is not as the record has it under the
; name (second): a link, a file or folder not installed, a file changed. "" when all is.
Function CheckOurs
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
    Call Stat
    ReadRegStr $5 HKLM "${RECORD}" $4
    ${If} $1 <> 0
        StrCpy $R9 "$3 is a junction or symbolic link"
    ${ElseIf} $0 & 0x10
        ${If} $5 != "dir"
            StrCpy $R9 "$3 was not put there by Sorvane's installer"
        ${Else}
            FindFirst $6 $7 "$3\*"
            ${DoWhile} $7 != ""
                ${If} $7 != "."
                ${AndIf} $7 != ".."
                ${AndIf} $R9 == ""
                    Push "$3\$7"
                    Push "$4\$7"
                    Call CheckOurs
                ${EndIf}
                FindNext $6 $7
            ${Loop}
            FindClose $6
        ${EndIf}
    ${ElseIf} $5 == ""
        StrCpy $R9 "$3 was not put there by Sorvane's installer"
    ${ElseIf} $5 != "file $2"
        StrCpy $R9 "$3 changed since Sorvane installed it"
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

; Removes the path on the stack: a file, or a folder with everything in it; a junction or symbolic
; link, here or below, is never entered nor removed. Only for this run's staging folders.
Function RemoveTree
    Exch $3
    Push $0
    Push $1
    Push $2
    Push $4
    Push $5
    Push $3
    Call Stat
    ${If} $0 = -1
    ${ElseIf} $1 <> 0
    ${ElseIf} $0 & 0x10
        FindFirst $4 $5 "$3\*"
        ${DoWhile} $5 != ""
            ${If} $5 != "."
            ${AndIf} $5 != ".."
                Push "$3\$5"
                Call RemoveTree
            ${EndIf}
            FindNext $4 $5
        ${Loop}
        FindClose $4
        RMDir /REBOOTOK $3
    ${Else}
        ; A file still in use (a host has the earlier plug-in loaded) goes at the next restart.
        Delete /REBOOTOK $3
    ${EndIf}
    Pop $5
    Pop $4
    Pop $2
    Pop $1
    Pop $0
    Pop $3
FunctionEnd

; Sets $3 to a new staging folder's path in the folder on the stack (made by the caller).
Function StagingName
    Exch $3
    Push $0
    Push $1
    Push $2
    Push $4
    StrCpy $4 1
    ${Do}
        Push "$3\.sorvane-setup-$4"
        Call Stat
        ${If} $0 = -1
            ${Break}
        ${EndIf}
        IntOp $4 $4 + 1
    ${Loop}
    StrCpy $3 "$3\.sorvane-setup-$4"
    Pop $4
    Pop $2
    Pop $1
    Pop $0
    Exch $3
FunctionEnd

Section "Sorvane"
    StrCpy $R0 0   ; 1 when this run made the VST3 folder
    StrCpy $R2 0   ; renames done, on the stack
    StrCpy $R3 ""  ; the bundle's staging folder
    StrCpy $R4 ""  ; the program folder's staging folder
    StrCpy $R5 0   ; how many folders, $INSTDIR and up, this run made
    StrCpy $R8 ""  ; what an earlier folder kept
    StrCpy $R9 ""  ; why the install is refused
    StrCpy $MadeClap 0
    StrCpy $ClapStage ""

    ; Everything is checked before anything is written.
    ; The registered install and the record of what it placed.
    ReadRegStr $R7 HKLM "${KEY}" "InstallLocation"
    ReadRegStr $0 HKLM "${RECORD}" "format"
    ${If} $R7 != ""
    ${AndIf} $0 == ""
        StrCpy $R9 "the Sorvane in $R7 was installed by an earlier installer that kept no record of its files; uninstall it first"
        Goto refuse
    ${EndIf}
    Push $R7
    Call IsInstDir

    Push $INSTDIR
    Call LinkAbove
    ${If} $R9 == ""
        Push "${BUNDLE}"
        Call LinkAbove
    ${EndIf}
    ${If} $R9 == ""
        Push "${CLAPFILE}"
        Call LinkAbove
    ${EndIf}
    ${If} $R9 != ""
        StrCpy $R9 "$R9 is a junction or symbolic link"
        Goto refuse
    ${EndIf}

    Push $INSTDIR
    Call Stat
    ${If} $0 <> -1
        ${IfNot} $0 & 0x10
            StrCpy $R9 "$INSTDIR is a file"
            Goto refuse
        ${EndIf}
        ${If} $R6 = 1
            !insertmacro ForEachAppFile CheckAppFile
        ${Else}
            ; Someone's own folder: writing into it would overwrite their files of our names.
            FindFirst $3 $4 "$INSTDIR\*"
            ${Do}
                ${If} $4 != "."
                ${AndIf} $4 != ".."
                    ${Break}
                ${EndIf}
                FindNext $3 $4
            ${Loop}
            FindClose $3
            ${If} $4 != ""
                StrCpy $R9 "$INSTDIR is not empty and is not where Sorvane is installed; choose an empty or new folder"
                Goto refuse
            ${EndIf}
        ${EndIf}
    ${EndIf}

    Push "${BUNDLE}"
    Call Stat
    ${If} $0 <> -1
        ${If} $R7 == ""
            StrCpy $R9 "${BUNDLE} was not put there by Sorvane's installer; move it away first"
            Goto refuse
        ${EndIf}
        Push "${BUNDLE}"
        Push "vst3\Sorvane.vst3"
        Call CheckOurs
        ${If} $R9 != ""
            StrCpy $R9 "$R9; move it away first"
            Goto refuse
        ${EndIf}
    ${EndIf}
    Push "${CLAPFILE}"
    Call Stat
    ${If} $0 <> -1
        ${If} $R7 == ""
            StrCpy $R9 "${CLAPFILE} was not put there by Sorvane's installer; move it away first"
            Goto refuse
        ${EndIf}
        Push "${CLAPFILE}"
        Push "clap\Sorvane.clap"
        Call CheckOurs
        ${If} $R9 != ""
            StrCpy $R9 "$R9; move it away first"
            Goto refuse
        ${EndIf}
    ${EndIf}

    ; The folders, then the new files staged beside the old ones.
    Push "${VST3}"
    Call Stat
    ${If} $0 = -1
        StrCpy $R0 1
    ${EndIf}
    StrCpy $3 $INSTDIR
    ${Do}
        Push $3
        Call Stat
        ${If} $0 <> -1
            ${Break}
        ${EndIf}
        IntOp $R5 $R5 + 1
        Push $3
        Call Parent
        Pop $3
    ${LoopUntil} $3 == ""
    ClearErrors
    CreateDirectory "${VST3}"
    ${If} ${Errors}
        StrCpy $R1 "${VST3}"
        Goto cannotWrite
    ${EndIf}
    Push "${CLAP}"
    Call Stat
    ${If} $0 = -1
        StrCpy $MadeClap 1
    ${EndIf}
    ClearErrors
    CreateDirectory "${CLAP}"
    ${If} ${Errors}
        StrCpy $R1 "${CLAP}"
        Goto cannotWrite
    ${EndIf}
    ClearErrors
    CreateDirectory $INSTDIR
    ${If} ${Errors}
        StrCpy $R1 "$INSTDIR"
        Goto cannotWrite
    ${EndIf}
    Push "${VST3}"
    Call StagingName
    Pop $R3
    ClearErrors
    CreateDirectory $R3
    ${If} ${Errors}
        StrCpy $R1 "$R3"
        StrCpy $R3 ""
        Goto cannotWrite
    ${EndIf}
    Push $INSTDIR
    Call StagingName
    Pop $R4
    ClearErrors
    CreateDirectory $R4
    ${If} ${Errors}
        StrCpy $R1 "$R4"
        StrCpy $R4 ""
        Goto cannotWrite
    ${EndIf}
    Push "${CLAP}"
    Call StagingName
    Pop $ClapStage
    ClearErrors
    CreateDirectory $ClapStage
    ${If} ${Errors}
        StrCpy $R1 "$ClapStage"
        StrCpy $ClapStage ""
        Goto cannotWrite
    ${EndIf}
    !insertmacro InstallBundleFiles
    ; Staged under a name that does not end in .clap: CLAP hosts take any *.clap at any depth.
    ClearErrors
    SetOutPath $ClapStage
    File "/oname=Sorvane.clap.new" "${STAGE}\Sorvane.clap"
    ${If} ${Errors}
        StrCpy $R1 "$ClapStage\Sorvane.clap.new"
        Goto cannotWrite
    ${EndIf}
    !insertmacro PutAppFile "sorvane-render.exe"
    !insertmacro PutAppFile "LICENSE.txt"
    !insertmacro PutAppFile "THIRD-PARTY-NOTICES.txt"
    ClearErrors
    WriteUninstaller "$R4\uninstall.exe"
    ${If} ${Errors}
        StrCpy $R1 "$R4\uninstall.exe"
        Goto cannotWrite
    ${EndIf}

    ; Everything is written: the swap.
    SetOutPath "$TEMP"
    Push "${BUNDLE}"
    Call Stat
    ${If} $0 <> -1
        !insertmacro Move "${BUNDLE}" "$R3\Sorvane.vst3.old"
    ${EndIf}
    !insertmacro Move "$R3\Sorvane.vst3" "${BUNDLE}"
    !insertmacro ForEachAppFile SwapAppFile
    Push "${CLAPFILE}"
    Call Stat
    ${If} $0 <> -1
        !insertmacro Move "${CLAPFILE}" "$ClapStage\Sorvane.clap.old"
    ${EndIf}
    !insertmacro Move "$ClapStage\Sorvane.clap.new" "${CLAPFILE}"
    ${DoWhile} $R2 > 0
        Pop $0
        Pop $0
        IntOp $R2 $R2 - 1
    ${Loop}

    ; Moved to another folder: the earlier one's files go as its uninstaller would take them.
    ${If} $R7 != ""
    ${AndIf} $R6 = 0
        Push $R7
        Call RemoveApp
    ${EndIf}
    ; The same folder again keeps the count of folders its first install made.
    ${If} $R6 = 1
        ReadRegDWORD $0 HKLM "${RECORD}" "levels"
        ${If} $0 > $R5
            StrCpy $R5 $0
        ${EndIf}
    ${EndIf}
    DeleteRegKey HKLM "${RECORD}"
    WriteRegStr HKLM "${RECORD}" "format" "1"
    WriteRegDWORD HKLM "${RECORD}" "levels" $R5
    !insertmacro RecordBundle
    !insertmacro RecordFile "${CLAPFILE}" "clap\Sorvane.clap"
    !insertmacro ForEachAppFile RecordAppFile

    WriteRegStr HKLM "${KEY}" "DisplayName" "Sorvane ${VERSION}"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "Publisher" "Keltrid"
    WriteRegStr HKLM "${KEY}" "URLInfoAbout" "https://keltrid.com"
    WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${KEY}" "NoRepair" 1

    ; The earlier files, now in the staging folders.
    Push $R3
    Call RemoveTree
    Push $R4
    Call RemoveTree
    Push $ClapStage
    Call RemoveTree
    ${If} $R8 != ""
        DetailPrint "Kept in $R7: $R8"
        MessageBox MB_OK|MB_ICONINFORMATION "Sorvane moved to $INSTDIR. Kept in $R7, as they are not as Sorvane installed them:$R8" /SD IDOK
    ${EndIf}
    ${If} $NotRemoved != ""
        DetailPrint "Could not remove from $R7: $NotRemoved"
        MessageBox MB_OK|MB_ICONEXCLAMATION "Sorvane moved to $INSTDIR. Could not remove from $R7 (in use?):$NotRemoved" /SD IDOK
    ${EndIf}
    Return

refuse:
    DetailPrint "Sorvane was not installed: $R9. Nothing changed."
    MessageBox MB_OK|MB_ICONSTOP "Sorvane was not installed: $R9. Nothing changed." /SD IDOK
    SetErrorLevel 4
    Abort

cannotSwap:
    ; Newest first, each file and folder back where it was.
    ${DoWhile} $R2 > 0
        Pop $0
        Pop $1
        ClearErrors
        Rename $0 $1
        ${If} ${Errors}
            DetailPrint "Could not move $0 back to $1"
        ${EndIf}
        IntOp $R2 $R2 - 1
    ${Loop}
cannotWrite:
    ; Take away what this run wrote (out of it first: a folder in use stays), then the folders it
    ; made if that left them empty.
    SetOutPath "$TEMP"
    ${If} $R3 != ""
        Push $R3
        Call RemoveTree
    ${EndIf}
    ${If} $R4 != ""
        Push $R4
        Call RemoveTree
    ${EndIf}
    ${If} $ClapStage != ""
        Push $ClapStage
        Call RemoveTree
    ${EndIf}
    StrCpy $3 $INSTDIR
    ${DoWhile} $R5 > 0
        RMDir $3
        Push $3
        Call Parent
        Pop $3
        IntOp $R5 $R5 - 1
    ${Loop}
    ${If} $R0 = 1
        RMDir "${VST3}"
    ${EndIf}
    ${If} $MadeClap = 1
        RMDir "${CLAP}"
    ${EndIf}
    DetailPrint "Could not write $R1"
    MessageBox MB_OK|MB_ICONSTOP "Sorvane was not installed: could not write $R1. Nothing changed." /SD IDOK
    SetErrorLevel 3
    Abort
SectionEnd

!include uninstall.nsh
