// Ids shared by the library's resource script and its code.
#ifndef QVL_SIGNIN_RESOURCE_H
#define QVL_SIGNIN_RESOURCE_H

// Edit fields of the Login and Change Password dialogs.
#define IDC_PASSWORD     101  // current password
#define IDC_USERID       102
#define IDC_NEWPASSWORD  103
#define IDC_CONFIRM      104

// The product icon: resource and control id alike.
#define IDI_PRODUCT      119

// The two lines the About box fills in.
#define IDC_ABOUTLINE1   120
#define IDC_ABOUTLINE2   121

#endif
