// Resource ids of the windowed program: the toolkit's dialog templates, their
// controls and menus (Toolkit.rc), and the artwork that artwork/generate.py
// draws (bitmaps, "SKINS" animations and icons).
#pragma once

// --- dialog templates of the toolkit ---
#define IDD_SKIN_MESSAGE 28673     // skinned message box
#define IDD_WARNING 28674          // warning with a count
#define IDD_PROGRESS_THREAD 28675  // progress dialog of a worker
#define IDD_SPLASH 187             // splash window
#define IDD_CLOSING_NOTICE 278     // closing notice

// --- controls of the skinned message box, the warning and the progress dialog ---
#define IDC_MSG_BUTTON3 29185
#define IDC_CLOSE_BOX 29184
#define IDC_CAPTION_LINE 28929
#define IDC_TEXT_AREA 28928
#define IDC_CHECK_BOX 28933
#define IDC_CHECK_TEXT 28934
#define IDC_ICON_PLACE 29186
#define IDC_WARNING_COUNT 28930
#define IDC_STATUS_LABEL 28929
#define IDC_DETAIL_LABEL 28928
#define IDC_BAR_FRAME 28931
#define IDC_BAR_FILL 28932
// splash and closing notice
#define IDC_SPLASH_PICTURE 1070
#define IDC_CLOSING_CHECK 200
#define IDC_CLOSING_PICTURE 1114

// --- menus ---
#define IDR_LIST_SELECTION_MENU 29440
#define ID_LIST_SELECT_ALL 29696
#define ID_LIST_DESELECT_ALL 29697
#define ID_LIST_INVERSE_SELECTION 29698

// --- "SKINS" resources (animated GIF pictures) ---
#define RT_SKINS_NAME "SKINS"
#define IDG_UPDATE_ANIMATION 316
#define IDG_SCAN_ANIMATION 317
#define IDG_THREAT_LEVEL_1 343
#define IDG_RESULTS_PICTURE 9002
#define IDG_THREAT_LEVEL_2 9999

// --- HTML resources: the threat page's level pictures 1 to 10 (GIF, 279 x 126) ---
#define IDH_THREAT_LEVEL_FIRST 374

// --- icons ---
#define IDI_PROGRAM 128
#define IDI_TRAY 211

// --- window skins ---
#define IDB_MAIN_SKIN 262
#define IDB_SPLASH_SKIN 265
#define IDB_REGISTRY_BACKUP_SKIN 266
#define IDB_HOME_PAGE_MANAGER_SKIN 268
#define IDB_SETTINGS_SKIN 286
#define IDB_LOCATIONS_SKIN 288
#define IDB_QUARANTINE_SKIN 289
#define IDB_IGNORE_LIST_SKIN 290
#define IDB_BHO_SKIN 291
#define IDB_STARTUP_SKIN 292
#define IDB_ADD_REMOVE_SKIN 293
#define IDB_SCAN_SKIN 294
#define IDB_RESULTS_SKIN 295
#define IDB_UPDATE_SKIN 307
#define IDB_SCHEDULER_SKIN 330
#define IDB_WARNING_SKIN 349
#define IDB_HOME_SKIN 354
#define IDB_THREAT_SKIN 370
#define IDB_DIALOG_SKIN 1121
#define IDB_TRAY_ILLUSTRATION 1114

// --- window buttons of the title band (normal, down) ---
#define IDB_CLOSE 133
#define IDB_CLOSE_DOWN 134
#define IDB_MINIMIZE 135
#define IDB_MINIMIZE_DOWN 136
#define IDB_HELP 147
#define IDB_HELP_DOWN 148
#define IDB_POPUP_CLOSE 209
#define IDB_POPUP_CLOSE_DOWN 208
#define IDB_LIVE_UPDATE 284
#define IDB_LIVE_UPDATE_DOWN 285

// --- page tabs of the main window (normal, down) ---
#define IDB_TAB_HOME 137
#define IDB_TAB_HOME_DOWN 138
#define IDB_TAB_QUARANTINE 139
#define IDB_TAB_QUARANTINE_DOWN 140
#define IDB_TAB_SCAN 141
#define IDB_TAB_SCAN_DOWN 142
#define IDB_TAB_IGNORE_LIST 143
#define IDB_TAB_IGNORE_LIST_DOWN 144
#define IDB_TAB_SETTINGS 145
#define IDB_TAB_SETTINGS_DOWN 146

// --- navigation (normal, active, disabled) and the scan menu button ---
#define IDB_BACK 362
#define IDB_BACK_ACTIVE 361
#define IDB_BACK_DISABLED 363
#define IDB_FORWARD 364
#define IDB_FORWARD_ACTIVE 365
#define IDB_FORWARD_DISABLED 366
#define IDB_SCAN_MENU 359
#define IDB_SCAN_MENU_DOWN 360

// --- dialog buttons (73 x 23) ---
#define IDB_NO 345
#define IDB_YES 346
#define IDB_OK 180
#define IDB_OK_DOWN 177
#define IDB_PROMPT_MAIN_WINDOW 351
#define IDB_PROMPT_SCAN_AGAIN 352
#define IDB_PROMPT_VIEW_RESULTS 353

// --- page buttons (normal, down) ---
#define IDB_START_SCAN 159
#define IDB_START_SCAN_DOWN 160
#define IDB_ADVANCED_SETTINGS 161
#define IDB_ADVANCED_SETTINGS_DOWN 149
#define IDB_CHANGE_HOME_PAGE 150
#define IDB_CHANGE_HOME_PAGE_DOWN 151
#define IDB_IGNORE_LIST 152
#define IDB_IGNORE_LIST_DOWN 153
#define IDB_QUARANTINE_LIST 154
#define IDB_QUARANTINE_LIST_DOWN 155
#define IDB_RESET_STATISTICS 156
#define IDB_RESET_STATISTICS_DOWN 157
#define IDB_SCHEDULE 163
#define IDB_SCHEDULE_DOWN 162
#define IDB_BROWSER_HELPERS 174
#define IDB_BROWSER_HELPERS_DOWN 167
#define IDB_REGISTRY_BACKUP 168
#define IDB_REGISTRY_BACKUP_DOWN 169
#define IDB_STARTUP_PROGRAMS 171
#define IDB_STARTUP_PROGRAMS_DOWN 170
#define IDB_ADD_REMOVE 172
#define IDB_ADD_REMOVE_DOWN 173
#define IDB_HOME_LIVE_UPDATE 357
#define IDB_HOME_LIVE_UPDATE_DOWN 358
#define IDB_GO_LOCATIONS 296
#define IDB_GO_LOCATIONS_DOWN 297
#define IDB_GO_SETTINGS 298
#define IDB_GO_SETTINGS_DOWN 299
#define IDB_GO_STARTUP 300
#define IDB_GO_STARTUP_DOWN 301
#define IDB_CANCEL_GO_BACK 302
#define IDB_CANCEL_GO_BACK_DOWN 303
#define IDB_CLOSE_PAGE 178
#define IDB_CLOSE_PAGE_DOWN 179
#define IDB_REMOVE_SELECTED 200
#define IDB_REMOVE_SELECTED_DOWN 201
#define IDB_RESTORE 202
#define IDB_RESTORE_DOWN 199
#define IDB_RUN_SELECTED 204
#define IDB_RUN_SELECTED_DOWN 203
#define IDB_PERFORM_OPERATION 207
#define IDB_PERFORM_OPERATION_DOWN 206
#define IDB_DEFAULT_HOME_PAGE 197
#define IDB_DEFAULT_HOME_PAGE_DOWN 192
#define IDB_APPLY_AND_CLOSE 195
#define IDB_APPLY_AND_CLOSE_DOWN 196
#define IDB_APPLY 193
#define IDB_APPLY_DOWN 194
#define IDB_LEARN_MORE 368

// --- glyphs, list icons and progress bars ---
#define IDB_TREE_COLLAPSED 29952
#define IDB_TREE_EXPANDED 29953
#define IDB_BOX_UNCHECKED 29954
#define IDB_BOX_CHECKED 29955
#define IDB_LIST_ICONS 223
#define IDB_BAR_ACTIVITY 326
#define IDB_BAR_PROGRESS 327
