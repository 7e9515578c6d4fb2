#pragma once

#include <QString>
#include <QStringList>

// What the program was started with, read from argv once Qt has taken its own options out.
struct StartArguments
{
    // The files and folders to open (a file manager passes them through the menu entry's %F),
    // decoded from their own bytes (DecodeFileName) so that any name survives.
    QStringList paths;
    // "--show-folder DIR": the window opens with the list filled from DIR and its first picture
    // previewed, as if chosen in the folder chooser; for scripts/screenshot.sh. Empty when absent.
    QString showFolder;
};

StartArguments ParseStartArguments(int argc, const char *const argv[]);
