#pragma once

// The scratch folder of a fuzz target: in memory (/dev/shm) where the system has one, so that the
// files written for every input cost no disk, else below /tmp. Null when neither can be made.
// The folder is removed when the process exits normally (libFuzzer's fork mode starts many).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ovlin::fuzz
{
inline const char* makeScratchFolder(const char* name)
{
    static std::string made;
    struct stat info;
    const bool inMemory = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && ::access("/dev/shm", W_OK) == 0;
    std::string pattern = std::string(inMemory ? "/dev/shm" : "/tmp") + "/ovlin-fuzz-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return nullptr;
    made = pattern;
    std::atexit([]
                {
                    std::error_code ignored;
                    std::filesystem::remove_all(made, ignored); });
    return made.c_str();
}
} // namespace ovlin::fuzz
