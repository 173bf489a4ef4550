# Quellivarno definitions.
#
# Loaded by LoadDatabase into the engine's interpreter. Top-level lines store what
# the process and deep scans look up (md5h); StartScan runs the threat groups, each
# setting its context (category, threat name, level) before the traces of a threat.
# Every definition goes through `def`, so one malformed line is logged and skipped
# instead of ending the load or the scan, and a stop request ends the scan at once.

# The version of these definitions as a list: the version shown to the user
# first, the serial number that the update check compares last.
proc version {} {
    return "2026.12.12 20261212000001"
}

# Evaluates one definition command; an error is logged and passed over, a stop
# (code 2) ends the calling group.
proc def {args} {
    set code [catch {uplevel 1 $args} message]
    if {$code == 1} {
        KYRLog "\tDefinition skipped: $args: $message"
    } elseif {$code == 2} {
        return -code return
    }
    return
}

proc Threat {category name level} {
    changecat $category
    changespy $name
    changethreat $level
}

proc ScanStopped {} {
    return [expr {[GetOption StatsScanNow] == 0}]
}

DefCount 64

# ---- Digests -------------------------------------------------------------------

# The anti-virus test file: the 68 bytes every scanner is checked with.
Threat "test file" "EICAR-Test-File" 1
def md5h EICAR-COM 44d88612fea8a8f36de82e1278abb02f
# The same bytes at the start of a file, also when text follows them.
def byte EICAR-BYTES 0 0 58354F2150254041505B345C505A58353428505E2937434329377D2445494341522D5354414E444152442D414E544956495255532D544553542D46494C452124482B482A

# ---- Adware ---------------------------------------------------------------------

proc Group_Adware {} {
    if {![scancat "adware"]} { return }

    Threat "adware" "MyWebSearch" 3
    def fold MWS-F1 {%programsdir%\MyWebSearch}
    def fold MWS-F2 {%programsdir%\FunWebProducts}
    def regk MWS-R1 {HKEY_CURRENT_USER\Software\FunWebProducts}
    def regk MWS-R2 {HKEY_LOCAL_MACHINE\SOFTWARE\MyWebSearch}
    def regk MWS-B1 "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{00A6FAF1-072E-44CF-8957-5838F569A31D}"
    def regk MWS-B2 "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{07B18EA1-A523-4961-B6BB-170DE4475CCA}"
    def regk MWS-C1 "HKEY_CLASSES_ROOT\\CLSID\\{00A6FAF1-072E-44CF-8957-5838F569A31D}"
    def regk MWS-C2 "HKEY_CLASSES_ROOT\\CLSID\\{07B18EA1-A523-4961-B6BB-170DE4475CCA}"

    Threat "adware" "Hotbar" 3
    def fold HOTBAR-F1 {%programsdir%\Hotbar}
    def regk HOTBAR-R1 {HKEY_LOCAL_MACHINE\SOFTWARE\Hotbar}
    def regk HOTBAR-R2 {HKEY_CURRENT_USER\Software\Hotbar}

    Threat "adware" "Zango" 3
    def fold ZANGO-F1 {%programsdir%\Zango}
    def fold ZANGO-F2 {%programsdir%\180SearchAssistant}
    def fold ZANGO-F3 {%programsdir%\180solutions}
    def path ZANGO-P1 {%systemdir%\msbb.exe}
    def path ZANGO-P2 {msbb.exe}
    def regk ZANGO-R1 {HKEY_LOCAL_MACHINE\SOFTWARE\180solutions}
    def regk ZANGO-R2 {HKEY_LOCAL_MACHINE\SOFTWARE\Zango}

    Threat "adware" "Cydoor" 3
    def path CYDOOR-P1 {%systemdir%\cd_clint.dll}
    def regk CYDOOR-R1 {HKEY_LOCAL_MACHINE\SOFTWARE\Cydoor}

    Threat "adware" "New.net" 3
    def fold NEWNET-F1 {%programsdir%\New.net}
    def regk NEWNET-R1 {HKEY_LOCAL_MACHINE\SOFTWARE\New.net}

    Threat "adware" "ISTbar" 3
    def fold ISTBAR-F1 {%programsdir%\ISTbar}

    Threat "adware" "BonziBuddy" 2
    def fold BONZI-F1 {%programsdir%\BonziBuddy432}

    Threat "adware" "ShopAtHome" 2
    def fold SAH-F1 {%programsdir%\ShopAtHome}

    Threat "adware" "Xupiter" 3
    def fold XUPITER-F1 {%programsdir%\Xupiter}
}

# ---- Spyware --------------------------------------------------------------------

proc Group_Spyware {} {
    if {![scancat "spyware"]} { return }

    Threat "spyware" "Claria GAIN" 4
    def fold GAIN-F1 {%programsdir%\Gator}
    def fold GAIN-F2 {%programsdir%\Claria}
    def fold GAIN-F3 {%programsdir%\Common Files\GMT}
    def fold GAIN-F4 {%programsdir%\Common Files\CMEII}
    def path GAIN-P1 {gator.exe}
    def path GAIN-P2 {trickler.exe}
    def regk GAIN-R1 {HKEY_CURRENT_USER\Software\Gator}
    def regk GAIN-R2 {HKEY_LOCAL_MACHINE\SOFTWARE\Gator.com}

    Threat "spyware" "180solutions nCase" 4
    def fold NCASE-F1 {%programsdir%\ncase}
    def path NCASE-P1 {%systemdir%\ncase.exe}
}

# ---- Rogue security software ------------------------------------------------------

proc Group_Rogue {} {
    if {![scancat "rogue anti-spyware"]} { return }

    Threat "rogue anti-spyware" "SpySheriff" 4
    def fold SPYSHERIFF-F1 {%programsdir%\SpySheriff}
    def patt SPYSHERIFF-L1 {%desktop%\SpySheriff*.lnk}

    Threat "rogue anti-spyware" "SpyAxe" 4
    def fold SPYAXE-F1 {%programsdir%\SpyAxe}
    def patt SPYAXE-L1 {%desktop%\SpyAxe*.lnk}

    Threat "rogue anti-spyware" "WinFixer" 4
    def fold WINFIXER-F1 {%programsdir%\WinFixer}
    def regk WINFIXER-R1 {HKEY_LOCAL_MACHINE\SOFTWARE\WinFixer}
}

# ---- Tracking cookies -------------------------------------------------------------

proc Group_TrackingCookies {} {
    if {![scancat "tracking cookie"]} { return }
    foreach {id name domain} {
        TC-DOUBLECLICK "DoubleClick" doubleclick
        TC-ATDMT "Atlas DMT" atdmt
        TC-2O7 "Omniture 2o7" 2o7
        TC-ADVERTISING "Advertising.com" advertising
        TC-TRIBALFUSION "Tribal Fusion" tribalfusion
        TC-FASTCLICK "FastClick" fastclick
        TC-ZEDO "Zedo" zedo
        TC-CASALEMEDIA "Casale Media" casalemedia
        TC-MEDIAPLEX "Mediaplex" mediaplex
        TC-SERVINGSYS "Serving-sys" serving-sys
        TC-REVSCI "Revenue Science" revsci
        TC-YIELDMANAGER "Yield Manager" yieldmanager
        TC-HITBOX "HitBox" hitbox
        TC-TRADEDOUBLER "TradeDoubler" tradedoubler
        TC-BURSTNET "BurstNet" burstnet
        TC-ADBRITE "AdBrite" adbrite
        TC-QUESTIONMARKET "QuestionMarket" questionmarket
        TC-SPECIFICCLICK "SpecificClick" specificclick
        TC-ADTECH "ADTECH" adtech
        TC-EXITEXCHANGE "ExitExchange" exitexchange
    } {
        Threat "tracking cookie" $name 1
        def cook $id $domain
    }
}

# ---- The scan --------------------------------------------------------------------

proc StartScan {} {
    foreach group {Group_Adware Group_Spyware Group_Rogue Group_TrackingCookies} {
        if {[ScanStopped]} { return }
        $group
    }
    if {[ScanStopped]} { return }
    PreDbScan
    PostDbScan
}
