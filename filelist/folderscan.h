#pragma once

#include "filelist/filelist.h"

#include <QString>

// Appends the matching files of Dir and of all folders below it: every file whose name contains
// Ext (".jpg" or ".bmp", any letter case) and whose extension is ".jpg" or ".bmp". Each folder's
// files come in the order the file system lists them, before its sub-folders. Dir ends with the
// directory separator. Folders that cannot be read contribute nothing.
void ScanFolder(FileList &list, const QString &Dir, const QString &Ext);

// The ".jpg" pass over the whole tree below `chosen`, then the ".bmp" pass, appended to the
// list. An empty `chosen` adds nothing.
void AppendFolder(FileList &list, const QString &chosen);

// Replaces the list with the pictures found below `chosen`; an empty `chosen` (the chooser was
// cancelled) leaves the list as it is.
void FillFromFolder(FileList &list, const QString &chosen);
