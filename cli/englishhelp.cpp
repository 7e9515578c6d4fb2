// Writes the program's --help in English, its source language, as the body of a C string
// literal: the text the entry point answers itself where every language variable is English or
// unset (cli/launcher.cpp). Run at build time, so the two can never differ.

#include "cli/commandline.h"

#include <cstdio>

int main()
{
    const QByteArray help = CommandLineHelp().toUtf8();
    std::fputc('"', stdout);
    for (const char c : help) {
        if (c == '\n')
            std::fputs("\\n\"\n\"", stdout);
        else if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            std::printf("\\%03o", static_cast<unsigned char>(c));
        else
            std::fputc(c, stdout);
    }
    std::fputs("\"\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
