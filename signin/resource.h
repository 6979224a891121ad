// Ids shared by the library's resource script and its code.
#ifndef QVL_SIGNIN_RESOURCE_H
#define QVL_SIGNIN_RESOURCE_H

// Edit fields of the Login and Change Password dialogs.
#define IDC_PASSWORD    101 // current password
#define IDC_USERID      102
#define IDC_NEWPASSWORD 103
#define IDC_CONFIRM     104

// The User Maintenance window and the account dialogs. 102 shows the loaded
// user's ID in the window and takes a new one in New User.
#define IDC_ZERO        105
#define IDC_LASTLOGIN   106
#define IDC_LASTCHANGE  107
#define IDC_LASTFAILED  108
#define IDC_FAILEDSINCE 109
#define IDC_FAILEDCOUNT 110
#define IDC_USERLIST    111 // Load User
#define IDC_LOAD        112
#define IDC_DELETE      113
#define IDC_NEW         114
#define IDC_KEYLIST     115 // the window's keys, and Add Key's quick keys
#define IDC_ADD         116
#define IDC_REMOVE      117
#define IDC_KEY         118 // Add Key

// The product icon: resource and control id alike.
#define IDI_PRODUCT 119

// The two lines the About box fills in.
#define IDC_ABOUTLINE1 120
#define IDC_ABOUTLINE2 121

#endif
