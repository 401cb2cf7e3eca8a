// duck_worker.cpp - the XXH3-named pack's worker thread: replacement image
// decodes for the decode cache and PNG files for the dumper, away from the
// emulation and render threads.
//
// Design notes
//  (1) One thread a pack, started by the first decode request or dump job
//      (under the worker mutex), below normal priority, ended only by the
//      pack's teardown. Dump jobs always go before decode jobs; at stop the
//      queued dumps are still written and queued decodes are dropped.
//  (2) File reading, decoding and PNG writing run without the worker mutex;
//      the mutex guards the block's tables, queues, counters and flags.
//  (3) A dump is published without ever replacing a file: it is written to
//      a temporary "<final>.partial-<pid>-<seq>" beside the final name, then
//      moved there only if nothing is there yet; another writer that got
//      there first makes the job done, not failed. Stale temporaries of dead
//      processes are removed first, and a temporary name that is taken all
//      the same is retried with the next sequence number, so a crash of an
//      earlier run never makes a later run's job fail.
//  (4) One PNG is encoded at a time in the whole process (png_writer_mutex).
//  (5) A replacement image that cannot be decoded is failed for the pack's
//      life and named once on standard error with the reason, so a pack
//      author learns which file to fix.
#include <atomic>
#include <filesystem>
#include <system_error>

#include "gpu/vram_png.h"
#include "platform/plat_fs.h"
#include "platform/plat_thread.h"
#include "textures/duck_internal.h"
#include "textures/texture_image_decode.h"

using namespace duckpack;

namespace {

std::mutex png_writer_mutex;                  // one PNG encoded at a time, process-wide
std::atomic<uint64_t> dump_sequence{0};       // names temporaries; the first job uses 1

constexpr const char* TEMP_PATTERN = "%n.partial-%p-%s";
constexpr int TEMP_TRIES = 16;

//---- decode jobs -----------------------------------------------------------------------------------
// The file at path, decoded within limit bytes; null on any failure, with
// the reason in why.
ImagePtr decode_file(const std::string& path, uint64_t limit, std::string& why)
{
    if (!utf8_ok(path)) {
        why = "its path is not UTF-8";
        return nullptr;
    }
    try {
        std::vector<uint8_t> bytes;
        DecodedTextureImage decoded;
        if (!texture_image_read_file(path, &bytes)) {
            why = TEXTURE_IMAGE_UNREADABLE;
            return nullptr;
        }
        if (!texture_image_decode(bytes.data(), bytes.size(), limit, decoded, why)) return nullptr;
        auto image = std::make_shared<Image>();
        image->width = static_cast<uint32_t>(decoded.width);
        image->height = decoded.height;
        image->rgba = std::move(decoded.rgba);
        return image;
    } catch (...) {
        why = "no memory for its pixels";
        return nullptr;
    }
}

// The front decode request; called with the lock held, returns with it released.
void decode_job(Worker& w, std::unique_lock<std::mutex>& lock)
{
    const uint64_t id = w.decode_queue.front();
    w.decode_queue.pop_front();
    auto it = w.decodes.find(id);
    if (it == w.decodes.end()) {
        lock.unlock();
        return;
    }
    it->second.state = DECODE_DECODING;
    const std::string path = it->second.path;
    const uint64_t limit = w.replacement_cache_bytes_limit;
    lock.unlock();
    std::string why;
    ImagePtr image = decode_file(path, limit, why);
    lock.lock();
    it = w.decodes.find(id);
    bool failed = false;
    if (it != w.decodes.end()) {
        const uint64_t bytes = image ? image->rgba.size() : 0;
        if (image) evict_for(w, bytes, limit);
        it = w.decodes.find(id);   // the eviction never takes a decoding entry, but look again
        if (image && w.decoded_bytes + bytes <= limit) {
            w.decoded_bytes += bytes;
            it->second.image = std::move(image);
            it->second.state = DECODE_READY;
            w.decoded_images++;
            it->second.last_use = ++w.use_clock;
        } else {
            it->second.state = DECODE_FAILED;   // for the pack's life: said once, see (5)
            failed = true;
            if (image) why = "its pixels do not fit the replacement cache beside the preloaded images";
        }
    }
    lock.unlock();
    if (failed) texture_image_report_failure(path, why);
}

//---- dump jobs ------------------------------------------------------------------------------------
bool something_at(const std::string& path)
{
    PlatFileInfo info;
    return plat_file_info(path.c_str(), &info) && info.kind != PLAT_FILE_NONE;
}

// Writes one dump; "" when done (written or already there), else the failure.
std::string write_dump(const Dump& job)
{
    std::error_code ec;
    const std::filesystem::path final_path(job.path);
    std::filesystem::create_directories(final_path.parent_path(), ec);
    if (ec) return "cannot create texture dump directory: " + ec.message();
    if (something_at(job.path)) return "";
    (void)plat_remove_stale_temps(job.path.c_str(), TEMP_PATTERN);
    char tmp[PLAT_PATH_BYTES];
    std::FILE* f = nullptr;
    for (int attempt = 0; attempt < TEMP_TRIES && f == nullptr; ++attempt) {
        const uint64_t seq = ++dump_sequence;
        if (!plat_temp_path(job.path.c_str(), TEMP_PATTERN, plat_process_id(), static_cast<uint32_t>(seq), tmp,
                            sizeof tmp))
            break;
        f = plat_create_exclusive(tmp, 0644, false);
    }
    if (f == nullptr) return "cannot create temporary texture dump PNG";
    const bool written = png_write_channels(f, job.image->rgba.data(), job.image->width, job.image->height, 4);
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(tmp);
        return "cannot write texture dump PNG";
    }
    if (duck_test_hooks()->before_publish != nullptr) duck_test_hooks()->before_publish(job.path.c_str());
    std::string failure;
    if (!plat_move_no_replace(tmp, job.path.c_str()) && !something_at(job.path))
        failure = "cannot publish texture dump PNG";
    std::remove(tmp);   // gone after a successful move
    return failure;
}

// The front dump job; called with the lock held, returns with it released.
void dump_job(Worker& w, std::unique_lock<std::mutex>& lock)
{
    Dump job = std::move(w.dump_queue.front());
    w.dump_queue.pop_front();
    w.busy = true;
    lock.unlock();
    w.cv.notify_all();
    std::string failure;
    try {
        failure = write_dump(job);
    } catch (const std::exception& e) {
        failure = e.what()[0] != '\0' ? e.what() : "texture dump allocation failed";
    } catch (...) {
        failure = "texture dump allocation failed";
    }
    lock.lock();
    w.busy = false;
    w.pending_dump_bytes -= job.image->rgba.size();
    if (!failure.empty()) w.worker_error = failure;
    lock.unlock();
    w.cv.notify_all();
}

void worker_main(Worker* w)
{
    plat_thread_lower_priority();
    std::unique_lock<std::mutex> lock(w->mutex, std::defer_lock);
    for (;;) {
        lock.lock();
        for (;;) {
            if (!w->dump_queue.empty()) {
                dump_job(*w, lock);
                break;
            }
            if (w->stop) return;   // queued decodes are dropped
            if (!w->decode_queue.empty()) {
                decode_job(*w, lock);
                break;
            }
            w->cv.wait(lock);
        }
    }
}

}  // namespace

namespace duckpack {

void start_worker(DuckTexturePack* pack)
{
    if (!pack->worker.thread.joinable()) pack->worker.thread = std::thread(worker_main, &pack->worker);
}

bool png_write_channels(std::FILE* stream, const uint8_t* pixels, uint32_t w, uint32_t h, int channels)
{
    if (stream == nullptr || w > INT32_MAX || h > INT32_MAX) return false;
    std::lock_guard<std::mutex> png_lock(png_writer_mutex);
    std::vector<unsigned char> png;
    try {
        if (!vram_png_encode_stored_channels(pixels, static_cast<int32_t>(w), static_cast<int32_t>(h), channels, &png))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return std::fwrite(png.data(), 1, png.size(), stream) == png.size() && std::ferror(stream) == 0;
}

}  // namespace duckpack
