// Loaded into velmaro by velmaro_device_bench (LD_PRELOAD): SDL's disk driver writes its file
// through the C library's buffered streams, which hand a FIFO 4 KB at a time (four 256-frame
// buffers at once); unbuffered, each device buffer reaches the FIFO as the driver plays it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Open = FILE* (*)(const char*, const char*);

FILE* unbuffered_if_device(FILE* file, const char* path)
{
    const char* device = std::getenv("SDL_DISKAUDIOFILE");
    if (file != nullptr && device != nullptr && std::strcmp(path, device) == 0) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode)
{
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen"));
    return unbuffered_if_device(real(path, mode), path);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen64"));
    return unbuffered_if_device(real(path, mode), path);
}
