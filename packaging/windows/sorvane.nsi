; Sorvane's Windows installer, made by packaging/windows/make-windows-installer.sh with Debian's makensis:
;   makensis -DVERSION=1.2.0 -DSTAGE=DIR -DBUNDLE_FILES=FILE.nsh -DOUTFILE=FILE sorvane.nsi
; STAGE holds Sorvane.vst3, sorvane-render.exe, LICENSE.txt and THIRD-PARTY-NOTICES.txt;
; BUNDLE_FILES lists the bundle's files and folders (bundle-files.nsh explains the macros it defines).
; The bundle goes where every Windows VST3 host looks (Common Files\VST3), the renderer and the
; uninstaller under Program Files\Keltrid\Sorvane; Add/Remove Programs lists it. /S installs and
; uninstalls silently.
;
; Nothing is ever deleted through a junction or symbolic link: a link is removed itself or left
; alone. A file that cannot be written fails the install (exit code 3) with nothing registered and
; this run's files taken away again. The uninstaller acts only when it is the registered one.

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
!define BUNDLE "$COMMONFILES64\VST3\Sorvane.vst3"
!define FILE_ATTRIBUTE_REPARSE_POINT 0x400

Name "Sorvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Keltrid\Sorvane"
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

; Sets $0 to PATH's attributes (-1 when nothing is there) and $1 to non-zero when it is a
; junction or symbolic link. The path goes through a variable: System's parser would split it.
!macro GetAttributes PATH
    StrCpy $1 "${PATH}"
    System::Call 'kernel32::GetFileAttributesW(w r1) i .r0'
    IntOp $1 $0 & ${FILE_ATTRIBUTE_REPARSE_POINT}
    ${If} $0 = -1
        StrCpy $1 0
    ${EndIf}
!macroend

; Sets $R8 to 1 under Wine, whose RMDir and Delete on a link remove what it points to (an
; empty folder, a file) instead of the link: there a link is left as it is.
!macro DetectWine
    StrCpy $R8 0
    System::Call 'kernel32::GetModuleHandleW(w "ntdll.dll") p .r0'
    System::Call 'kernel32::GetProcAddress(p r0, m "wine_get_version") p .r1'
    ${If} $1 != 0
        StrCpy $R8 1
    ${EndIf}
!macroend

; A folder of the bundle that is a link loses the link itself (RMDir without /r never enters it).
; When it cannot (or under Wine) the link stays, named in $R0, and nothing below it is touched.
!macro UnlinkFolder PATH
    ${If} $R0 == ""
        !insertmacro GetAttributes "${PATH}"
        ${If} $1 <> 0
            ${If} $R8 = 0
                RMDir "${PATH}"
            ${EndIf}
            !insertmacro GetAttributes "${PATH}"
            ${If} $0 <> -1
                StrCpy $R0 "${PATH}"
            ${EndIf}
        ${EndIf}
    ${EndIf}
!macroend

; Writes one file; its path goes on the stack, so that a failed install takes away exactly what
; it wrote. A folder that cannot be made (a file of that name) fails the same way, and so does a
; link in the file's place: writing would overwrite what it points to.
!macro PutFile OUTDIR SOURCE NAME
    !insertmacro GetAttributes "${OUTDIR}\${NAME}"
    ClearErrors
    ${If} $1 <> 0
        SetErrors
    ${Else}
        SetOutPath "${OUTDIR}"
        File "${SOURCE}"
    ${EndIf}
    ${If} ${Errors}
        StrCpy $R1 "${OUTDIR}\${NAME}"
        Goto cannotWrite
    ${EndIf}
    Push "${OUTDIR}\${NAME}"
    IntOp $R2 $R2 + 1
!macroend
; A file of the bundle: deleted, or if it is a link, the link alone (never under Wine).
!macro DeleteBundleFile PATH
    !insertmacro GetAttributes "${PATH}"
    ${If} $1 = 0
    ${OrIf} $R8 = 0
        Delete "${PATH}"
    ${EndIf}
!macroend
!macro PutBundleFile DIR NAME
    !insertmacro PutFile "$COMMONFILES64\VST3\${DIR}" "${STAGE}\${DIR}\${NAME}" "${NAME}"
!macroend

!include "${BUNDLE_FILES}"

Function .onInit
    SetRegView 64
    !insertmacro DetectWine
FunctionEnd

; Removes the path on the stack: a file, or a folder with everything in it, except that a link
; (junction or symbolic link), here or anywhere below, is never entered: it is removed itself, or
; under Wine left (and the folders above it with it).
Function RemoveTree
    Exch $2
    Push $0
    Push $1
    Push $3
    Push $4
    !insertmacro GetAttributes $2
    ${If} $0 = -1
    ${ElseIf} $1 <> 0
        IntOp $0 $0 & 0x10
        ${If} $R8 = 1
        ${ElseIf} $0 <> 0
            RMDir $2
        ${Else}
            Delete $2
        ${EndIf}
    ${ElseIf} $0 & 0x10
        FindFirst $3 $4 "$2\*"
        ${DoWhile} $4 != ""
            ${If} $4 != "."
            ${AndIf} $4 != ".."
                Push "$2\$4"
                Call RemoveTree
            ${EndIf}
            FindNext $3 $4
        ${Loop}
        FindClose $3
        RMDir $2
    ${Else}
        Delete $2
    ${EndIf}
    Pop $4
    Pop $3
    Pop $1
    Pop $0
    Pop $2
FunctionEnd

Section "Sorvane"
    SetOverwrite try
    StrCpy $R2 0
    ; An earlier bundle goes first, so that no file of another version stays inside it.
    Push "${BUNDLE}"
    Call RemoveTree
    ${If} ${FileExists} "${BUNDLE}"
        StrCpy $R1 "${BUNDLE}: it could not be removed (a link, or a file in use)"
        Goto cannotWrite
    ${EndIf}

    !insertmacro InstallBundleFiles
    !insertmacro PutFile "$INSTDIR" "${STAGE}\sorvane-render.exe" "sorvane-render.exe"
    !insertmacro PutFile "$INSTDIR" "${STAGE}\LICENSE.txt" "LICENSE.txt"
    !insertmacro PutFile "$INSTDIR" "${STAGE}\THIRD-PARTY-NOTICES.txt" "THIRD-PARTY-NOTICES.txt"
    !insertmacro GetAttributes "$INSTDIR\uninstall.exe"
    ClearErrors
    ${If} $1 <> 0
        SetErrors
    ${Else}
        WriteUninstaller "$INSTDIR\uninstall.exe"
    ${EndIf}
    ${If} ${Errors}
        StrCpy $R1 "$INSTDIR\uninstall.exe"
        Goto cannotWrite
    ${EndIf}
    ; Every file is in place: only now is Sorvane registered as installed.
    ${DoWhile} $R2 > 0
        Pop $R1
        IntOp $R2 $R2 - 1
    ${Loop}

    WriteRegStr HKLM "${KEY}" "DisplayName" "Sorvane ${VERSION}"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "Publisher" "Keltrid"
    WriteRegStr HKLM "${KEY}" "URLInfoAbout" "https://keltrid.com"
    WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
    Return

cannotWrite:
    ; Take away what this run wrote, newest first, then its folders if that left them empty
    ; (out of them first: a folder in use stays).
    SetOutPath "$TEMP"
    ${DoWhile} $R2 > 0
        Pop $0
        Delete $0
        IntOp $R2 $R2 - 1
    ${Loop}
    StrCpy $R0 ""
    !insertmacro UnlinkBundleFolders
    ${If} $R0 == ""
        !insertmacro RemoveBundleFolders
    ${EndIf}
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Keltrid"
    DetailPrint "Could not write $R1"
    MessageBox MB_OK|MB_ICONSTOP "Sorvane was not installed: could not write $R1." /SD IDOK
    SetErrorLevel 3
    Abort
SectionEnd

; Only the uninstaller that the registry names acts: a copy elsewhere would otherwise delete
; that folder's files of the same names and unregister the real install.
Function un.onInit
    SetRegView 64
    !insertmacro DetectWine
    ClearErrors
    ReadRegStr $0 HKLM "${KEY}" "InstallLocation"
    ${If} ${Errors}
    ${OrIf} $0 == ""
        MessageBox MB_OK|MB_ICONSTOP "Sorvane is not installed; nothing was removed." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    ${If} $0 != $INSTDIR
        ; The same folder may be written with short names.
        GetFullPathName /SHORT $1 $0
        GetFullPathName /SHORT $2 $INSTDIR
        ${If} $1 == ""
        ${OrIf} $1 != $2
            MessageBox MB_OK|MB_ICONSTOP "This uninstaller is not the one of the installed Sorvane ($0\uninstall.exe); nothing was removed." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ; Exactly the files the installer wrote, then their folders if that left them empty.
    StrCpy $R0 ""
    !insertmacro UnlinkBundleFolders
    ${If} $R0 == ""
        !insertmacro DeleteBundleFiles
        !insertmacro RemoveBundleFolders
    ${Else}
        DetailPrint "Left $R0: a link that could not be removed; nothing below it was touched."
    ${EndIf}
    Delete "$INSTDIR\sorvane-render.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; Keltrid's folder only when no other product of ours is in it.
    RMDir "$PROGRAMFILES64\Keltrid"
    DeleteRegKey HKLM "${KEY}"
SectionEnd
