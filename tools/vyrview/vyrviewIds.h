#pragma once
// The identifiers of vyrview's menu commands and controls: the resource script, the window
// and the test probe that drives it all use these.

// clang-format off
#define IDR_MAINMENU          100
#define IDR_ACCELERATORS      101

#define IDM_FILE_OPEN         1001
#define IDM_FILE_SAVEAS       1002
#define IDM_FILE_LIVE         1003
#define IDM_FILE_EXIT         1004
#define IDM_EDIT_COPY         1101
#define IDM_VIEW_REFRESH      1201
#define IDM_VIEW_AUTO_OFF     1210
#define IDM_VIEW_AUTO_2       1211
#define IDM_VIEW_AUTO_5       1212
#define IDM_VIEW_AUTO_10      1213
#define IDM_VIEW_AUTO_30      1214
#define IDM_VIEW_AUTO_60      1215
#define IDM_HELP_ABOUT        1301
#define IDM_NEXT_PANE         1401
#define IDM_PREVIOUS_PANE     1402

#define IDC_TREE              2001
#define IDC_DETAILS           2002
#define IDC_PROBLEMS          2003
#define IDC_CHANGES           2004
#define IDC_STATUS            2005
#define IDC_MESSAGE           2006
#define IDC_DETAILS_LABEL     2007
#define IDC_PROBLEMS_LABEL    2008
#define IDC_CHANGES_LABEL     2009

// The tree's images: what an item is, or how it changed at the last refresh.
#define VYRVIEW_IMAGE_DEVICE        0
#define VYRVIEW_IMAGE_PORT          1
#define VYRVIEW_IMAGE_ADDED         2
#define VYRVIEW_IMAGE_MOVED         3
#define VYRVIEW_IMAGE_RENAMED       4
#define VYRVIEW_IMAGE_REMOVED_BELOW 5
// clang-format on

#define VYRVIEW_WINDOW_CLASS L"vyrviewMainWindow"
