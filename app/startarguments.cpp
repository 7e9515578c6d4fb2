/*
 * Sorts the words of argv in one pass into paths to open and a folder to show.
 */
#include "startarguments.h"

#include "common/filename.h"

#include <cstring>

StartArguments ParseStartArguments(int argc, const char *const argv[])
{
    StartArguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show-folder") == 0) {
            // Steps onto the option's value, so it is not also taken as a path. A trailing option
            // without a value is ignored; of several, the last counts.
            if (++i < argc)
                arguments.showFolder = DecodeFileName(argv[i]);
        } else {
            arguments.paths.append(DecodeFileName(argv[i]));
        }
    }
    return arguments;
}
