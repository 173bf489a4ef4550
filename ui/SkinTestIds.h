// Templates and controls of the toolkit's own window tests (the *_test.rc files).
#pragma once

#define IDD_UI_SKIN_TEST 30100
#define IDC_UI_LABEL 30101
#define IDC_UI_EDIT 30102
#define IDC_UI_YES 30103
#define IDC_UI_NO 30104
#define IDC_UI_CLOSE 30105

#define IDD_UI_BUTTON_TEST 30110
#define IDC_UI_BUTTON 30111
#define IDC_UI_OTHER_BUTTON 30112

#define IDD_UI_CONTAINER 30120
#define IDC_UI_TAB_A 30121
#define IDC_UI_TAB_B 30122
#define IDC_UI_TAB_C 30123
#define IDC_UI_MENU_BUTTON 30124

#define IDD_UI_PAGE_POPUP_STYLE 30130
#define IDD_UI_PAGE_CHILD_STYLE 30131
#define IDC_UI_PAGE_BUTTON 30132
#define IDC_UI_PAGE_LABEL 30133

#define IDD_UI_PROGRESS_TEST 30140
#define IDC_UI_BAR_ONE 30141
#define IDC_UI_BAR_TWO 30142
