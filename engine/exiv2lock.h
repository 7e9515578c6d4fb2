#pragma once

#include <mutex>

// Held around every call into exiv2: its XMP toolkit and parts of its tables are global. The
// first lock also silences its log and starts the toolkit.
std::unique_lock<std::mutex> LockExiv2();
