// Resource ids of the framework's own test programs.
#pragma once

#define IDD_TEST_KEYS 100
#define IDD_TEST_PAGE 101
#define IDC_TEST_EDIT 1001
#define IDC_TEST_OWNERDRAW 1002
#define IDC_TEST_LABEL 1003
