#pragma once

#include "filelist/filelist.h"

#include <QString>

// Folder paths use "/" as the separator. File names are read as the file system gives them and
// decoded with QFile::decodeName; folders are opened by their raw names, so a folder whose name
// does not decode cleanly is still scanned.
//
// Links: a symbolic link to a regular file is listed like a file (by the link's own name and
// path); a link to a folder is not followed, so link cycles cannot make the scan loop; dangling
// links, FIFOs, sockets and devices are never listed (there is no picture behind them, and a
// FIFO would block the batch). A folder reached twice under two paths (a bind mount of a parent)
// is scanned only the first time, judged by its device and inode. No function here fails: a
// folder that cannot be read contributes nothing, and the scan goes on with the next one.

// Appends the matching files of Dir and of all folders below it: every file whose name contains
// Ext (".jpg" or ".bmp", any letter case) and whose extension is ".jpg" or ".bmp". Each folder's
// files come in the order the file system lists them, before its sub-folders. Dir ends with the
// directory separator. Folders that cannot be read contribute nothing.
void ScanFolder(FileList &list, const QString &Dir, const QString &Ext);

// The ".jpg" pass over the whole tree below `chosen`, then the ".bmp" pass, appended to the
// list as one insertion. `chosen` gets the separator appended unless it ends with one before its
// trailing blanks. One walk of the tree serves both passes. An empty `chosen` adds nothing.
void AppendFolder(FileList &list, const QString &chosen);

// Replaces the list with the pictures found below `chosen`; an empty `chosen` (the chooser was
// cancelled) leaves the list as it is.
void FillFromFolder(FileList &list, const QString &chosen);
