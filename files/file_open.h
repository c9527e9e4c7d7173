// Opening a file by a name in UTF-8, the program's own encoding, on every system: on Windows the
// name is handed to the C library's wide-character open, so a folder or file name may hold any
// character. Any thread.
#pragma once

#include <cstdio>
#include <string>

namespace koru {

// fopen's modes ("rb", "wb"); null when the file cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

// A new file for binary writing, made only if nothing of that name exists (not even a symbolic
// link, which is not followed); null otherwise, errno telling why (EEXIST: the name is taken).
std::FILE* createNewFile(const std::string& path);

// The name in UTF-16 as Windows takes it; a byte that is not UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string& text);

}  // namespace koru
