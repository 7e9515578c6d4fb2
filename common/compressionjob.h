#pragma once

// The parameters of one run, the same for every row of it. The member defaults are the values
// the window starts with, and what the batch takes for an empty size or quality field.
struct CompressionJob
{
    int Width = 640;
    int Height = 480;
    int Quality = 80;      // used modulo 256 by the encoder
    bool NoBackup = false; // false: keep the original as FileName + ".bak"
    bool KeepSize = true;  // false: stretch onto Width x Height
};
