// Ids shared by Pilotex's resource script and its code.
#ifndef PILOTEX_RESOURCE_H
#define PILOTEX_RESOURCE_H

// The program's icon and its menu bar.
#define IDI_PILOTEX 1
#define IDR_PILOTEX 100

// The one child control: the empty text box over the client area.
#define IDC_CLIENTAREA 101

// Menu commands, one per item, grouped by menu. Separators have no id.
#define IDM_EXIT 1101 // File

#define IDM_CREATEDATABASE 1201 // Operations, in the order of the key list
#define IDM_OPENDATABASE   1202
#define IDM_CLOSEDATABASE  1203
#define IDM_ADDRECORD      1204
#define IDM_EDITRECORD     1205
#define IDM_DELETERECORD   1206

#define IDM_BACKUP  1301 // Utils
#define IDM_RESTORE 1302

#define IDM_LOGIN           1401 // Security
#define IDM_LOGOUT          1402
#define IDM_USERMAINTENANCE 1403
#define IDM_CHANGEPASSWORD  1404

#endif
