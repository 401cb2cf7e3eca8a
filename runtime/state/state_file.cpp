// state_file.cpp - whole-file replacement for the snapshot and save-state
// files (see state_file.h).
#include "state/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_fs.h"

int state_file_replace(const char* path, StateFileFill fill, void* user, StateFileResult* out)
{
    StateFileResult r{STATE_FILE_CREATE, 0, 0};
    char tmp[PLAT_PATH_BYTES];
    int ok = 0;
    std::FILE* f = nullptr;
    if (path == nullptr || path[0] == '\0' || fill == nullptr) goto done;
    {
        const int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
        if (n < 0 || static_cast<size_t>(n) >= sizeof tmp) {
            r.err_no = ENAMETOOLONG;
            goto done;
        }
    }
    // A temporary left by an earlier run (or anything else at that name, a
    // link included) goes; the new one is created, never written through.
    std::remove(tmp);
    errno = 0;
    f = plat_create_exclusive(tmp, 0666, false);
    if (f == nullptr) {
        r.err_no = errno;
        goto done;
    }
    errno = 0;
    if (!fill(f, user)) {
        r.step = STATE_FILE_WRITE;
        r.err_no = errno;
        std::fclose(f);
        std::remove(tmp);
        goto done;
    }
    errno = 0;
    if (std::fflush(f) != 0) {
        r.step = STATE_FILE_CLOSE;
        r.err_no = errno;
        std::fclose(f);
        std::remove(tmp);
        goto done;
    }
    if (std::fclose(f) != 0) {
        r.step = STATE_FILE_CLOSE;
        r.err_no = errno;
        std::remove(tmp);
        goto done;
    }
    errno = 0;
    if (!plat_atomic_replace(tmp, path)) {
        r.step = STATE_FILE_MOVE;
        r.err_no = errno;
        std::remove(tmp);
        goto done;
    }
    r.step = STATE_FILE_OK;
    ok = 1;
done:
    if (out != nullptr) *out = r;
    return ok;
}

namespace {
struct StateBytes {
    const void* bytes;
    size_t      n;
    uint64_t    written;
};
}  // namespace

static int fill_bytes(std::FILE* f, void* user)
{
    StateBytes* b = static_cast<StateBytes*>(user);
    b->written = b->n != 0 ? std::fwrite(b->bytes, 1, b->n, f) : 0;
    return b->written == b->n;
}

int state_file_write(const char* path, const void* bytes, size_t n, StateFileResult* out)
{
    if (bytes == nullptr && n != 0) {
        if (out != nullptr) *out = StateFileResult{STATE_FILE_WRITE, EINVAL, 0};
        return 0;
    }
    StateBytes b{bytes, n, 0};
    const int ok = state_file_replace(path, fill_bytes, &b, out);
    if (out != nullptr) out->written = b.written;
    return ok;
}

void state_file_remove(const char* path)
{
    if (path != nullptr && path[0] != '\0') std::remove(path);
}

int state_file_read(const char* path, uint64_t max_bytes, uint8_t** out, size_t* out_len)
{
    if (out != nullptr) *out = nullptr;
    if (out_len != nullptr) *out_len = 0;
    if (out == nullptr || out_len == nullptr) return 0;
    // Only a regular file is opened: a FIFO or a device would block or never end.
    PlatFileInfo info;
    if (!plat_file_info(path, &info) || info.kind != PLAT_FILE_REGULAR) return 0;
    if (info.size == 0 || info.size > max_bytes || info.size > SIZE_MAX) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    const size_t n = static_cast<size_t>(info.size);
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(n));
    // One byte more than the size asks whether the file grew since it was measured.
    const bool whole = buf != nullptr && std::fread(buf, 1, n, f) == n && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!whole) {
        std::free(buf);
        return 0;
    }
    *out = buf;
    *out_len = n;
    return 1;
}
