#pragma once

// The engine's file layer: a new file beside a path (temporaryfile.h), written whole or not at
// all over a picture or at a new path (safeoutput.h), and a picture's backup (backup.h).

#include "engine/backup.h"
#include "engine/fileidentity.h"
#include "engine/folderflushes.h"
#include "engine/safeoutput.h"
#include "engine/temporaryfile.h"
