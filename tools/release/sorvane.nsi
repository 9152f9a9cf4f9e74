; Sorvane's Windows installer, made by tools/make-release.sh with Debian's makensis:
;   makensis -DVERSION=1.2.0 -DSTAGE=DIR -DOUTFILE=FILE sorvane.nsi
; STAGE holds Sorvane.vst3, sorvane-render.exe, LICENSE.txt and THIRD-PARTY-NOTICES.txt.
; The bundle goes where every Windows VST3 host looks (Common Files\VST3), the renderer and the
; uninstaller under Program Files\Keltrid\Sorvane; Add/Remove Programs lists it. /S installs and
; uninstalls silently.

!ifndef VERSION
!error "define VERSION"
!endif
!ifndef STAGE
!error "define STAGE"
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

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane"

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

Function .onInit
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Sorvane"
    ; An earlier bundle goes first, so that no file of another version stays inside it.
    RMDir /r "$COMMONFILES64\VST3\Sorvane.vst3"
    SetOutPath "$COMMONFILES64\VST3"
    File /r "${STAGE}\Sorvane.vst3"

    SetOutPath "$INSTDIR"
    File "${STAGE}\sorvane-render.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\THIRD-PARTY-NOTICES.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${KEY}" "DisplayName" "Sorvane ${VERSION}"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "Publisher" "Keltrid"
    WriteRegStr HKLM "${KEY}" "URLInfoAbout" "https://keltrid.com"
    WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\Sorvane.vst3"
    Delete "$INSTDIR\sorvane-render.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; Keltrid's folder only when no other product of ours is in it.
    RMDir "$PROGRAMFILES64\Keltrid"
    DeleteRegKey HKLM "${KEY}"
SectionEnd
