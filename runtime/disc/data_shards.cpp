/*
** data_shards.cpp -- the shard recorder: capture maps, records, replay and
** the .dss files.
**
** NOTES ON THE DESIGN
**
** 1. One capture at a time.  Two flag maps (read first / written) and the
**    first-read values cover the whole index space; they are allocated on
**    the first capture and kept.  Only pages listed in the touched-page list
**    can hold set flags, so finishing a capture clears just those pages.
**
** 2. A capture is given up (poisoned), never half-kept: an I/O access, a DMA
**    write, a guest thread switch, a re-entry of the armed function, more
**    than DS_TOUCH_BUDGET flagged bytes or more than DS_CYCLE_BUDGET cycles
**    from arming to return.  The return then builds nothing.
**
** 3. Records are never freed: replay may run any of them at any time.  A
**    record loaded from a file has passed the whole-file validation of
**    load_file() first, so every range of every record lies inside the index
**    space, the data arrays hold exactly the bytes the ranges name, and its
**    cycles are within DS_CYCLE_BUDGET, which bounds the crediting loop of
**    one replay at DS_CYCLE_BUDGET / DS_REPLAY_STEP steps.
**
** 4. Keys whose files have been looked for are remembered in a growing hash
**    set, so no key's folder is scanned (and its records added) twice.
**
** 5. Two captures of one key with different arguments never share a file:
**    when the name "<key>_<crc>.dss" is taken by a file of other arguments,
**    the record goes to "<key>_<crc>_<n>.dss" with the first n that is free
**    or holds the same arguments.  Files are written to a temporary name and
**    moved into place, so a reader never sees half a file.
*/
#include "disc/data_shards.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disc/crc32.h"
#include "platform/plat_fs.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_timing.h"
#include "pst_bytes.h"

uint32_t g_ds_recording;

/* Registers saved and restored: r1 to r15, r24, r25, HI, LO. */
inline constexpr uint32_t DS_REG_COUNT = 19;
inline constexpr uint32_t DS_LISTS = 64;
inline constexpr uint32_t DS_REPLAY_STEP = 2048;   /* cycles credited between interrupt checks */
inline constexpr uint32_t DS_NAME_TRIES = 64;      /* file names tried for one key and CRC */

struct DsRange {
  uint32_t index;
  uint32_t length;
};

struct DsRecord {
  DsRecord* next;
  uint32_t key;
  uint32_t args[4];
  uint32_t in_crc;
  uint32_t n_in, n_out, in_len, out_len;
  DsRange* in_ranges;
  uint8_t* in_data;
  DsRange* out_ranges;
  uint8_t* out_data;
  uint32_t regs[DS_REG_COUNT];
  uint64_t cycles;
  uint32_t replays;
};

/* Frees a record and its range and data arrays. */
static void free_record(DsRecord* rec) {
  if (rec == nullptr) return;
  std::free(rec->in_ranges);
  std::free(rec->out_ranges);
  std::free(rec->in_data);
  std::free(rec->out_data);
  std::free(rec);
}

/* A record with its range and data arrays sized for the given counts (each at
** least one element, so a zero count is never a null allocation); null when
** any allocation fails. */
static DsRecord* alloc_record(uint32_t n_in, uint32_t in_len, uint32_t n_out, uint32_t out_len) {
  DsRecord* rec = static_cast<DsRecord*>(std::calloc(1, sizeof(DsRecord)));
  if (rec == nullptr) return nullptr;
  rec->in_ranges = static_cast<DsRange*>(std::malloc(sizeof(DsRange) * (n_in ? n_in : 1)));
  rec->out_ranges = static_cast<DsRange*>(std::malloc(sizeof(DsRange) * (n_out ? n_out : 1)));
  rec->in_data = static_cast<uint8_t*>(std::malloc(in_len ? in_len : 1));
  rec->out_data = static_cast<uint8_t*>(std::malloc(out_len ? out_len : 1));
  if (!rec->in_ranges || !rec->out_ranges || !rec->in_data || !rec->out_data) {
    free_record(rec);
    return nullptr;
  }
  rec->n_in = n_in;
  rec->n_out = n_out;
  rec->in_len = in_len;
  rec->out_len = out_len;
  return rec;
}

/* Switch, folder, records and counters. */
static int s_enabled;
static char s_folder[1024];              /* empty: no shard folder */
static DsRecord* s_lists[DS_LISTS];
static DsStats s_stats;

/* Remembered keys: open addressing, 0 marks a free slot (key 0 is kept apart). */
static uint32_t* s_keys;
static uint32_t s_keys_cap;              /* power of two, or 0 */
static uint32_t s_keys_used;
static int s_key0_seen;

/* Capture state. */
static uint8_t* s_rflag;                 /* first read during this capture */
static uint8_t* s_wflag;                 /* written during this capture */
static uint8_t* s_rval;                  /* value at first read */
static uint16_t s_pages[DS_PAGE_COUNT];  /* touched pages, in order first touched */
static uint8_t s_page_listed[DS_PAGE_COUNT];
static uint32_t s_page_count;
static uint32_t s_touched;
static int s_poisoned;
static CPUState* s_arm_ctx;
static uint32_t s_arm_key, s_arm_ra, s_arm_sp;
static uint32_t s_arm_args[4];
static uint64_t s_arm_cycle;

enum DsPoison { DS_POISON_MMIO, DS_POISON_DMA, DS_POISON_THREAD, DS_POISON_BUDGET, DS_POISON_STALE };

/*------------------------------------------------------------------------------------------------
** Small helpers.
*/
static inline uint32_t list_of(uint32_t key) { return (key >> 2) & (DS_LISTS - 1); }

static inline uint8_t byte_at(uint32_t index) {
  return index < 0x800000 ? memory_get_ram_ptr()[index] : memory_get_scratchpad_ptr()[index - 0x800000];
}

static void poison(int reason) {
  if (!g_ds_recording || s_poisoned) return;
  s_stats.captures_poisoned++;
  switch (reason) {
    case DS_POISON_MMIO: s_stats.poison_mmio++; break;
    case DS_POISON_DMA: s_stats.poison_dma++; break;
    case DS_POISON_THREAD: s_stats.poison_thread++; break;
    case DS_POISON_BUDGET: s_stats.poison_budget++; break;
    default: s_stats.poison_stale++; break;
  }
  s_poisoned = 1;
  s_stats.last_poison_key = s_arm_key;
}

static inline void list_page(uint32_t index) {
  const uint32_t page = index / DS_PAGE_BYTES;
  if (s_page_listed[page]) return;
  s_page_listed[page] = 1;
  s_pages[s_page_count++] = static_cast<uint16_t>(page);
}

/* Index of a noted guest address: 1 with *index set, 0 ignored (BIOS ROM and
** above), -1 poisons (I/O ports, expansion areas, RAM beyond the mirror). */
static inline int index_of(uint32_t address, uint32_t* index) {
  if ((address & 0x1F800000) == 0) {
    *index = address & 0x1FFFFFFF & g_psx_ram_mask;
    return 1;
  }
  const uint32_t p = address & 0x1FFFFFFF;
  if (p >= 0x1F800000 && p <= 0x1F8003FF) {
    *index = p - 0x1F000000;
    return 1;
  }
  if (p > 0x1FBFFFFF) return 0;
  return -1;
}

/* Clears the flags of every listed page and forgets the capture. */
static void clear_capture(void) {
  for (uint32_t i = 0; i < s_page_count; i++) {
    const uint32_t page = s_pages[i];
    const uint32_t start = page * DS_PAGE_BYTES;
    const uint32_t end = start + DS_PAGE_BYTES < DS_INDEX_SPACE ? start + DS_PAGE_BYTES : DS_INDEX_SPACE;
    std::memset(s_rflag + start, 0, end - start);
    std::memset(s_wflag + start, 0, end - start);
    s_page_listed[page] = 0;
  }
  s_page_count = 0;
  s_touched = 0;
  s_poisoned = 0;
}

/*------------------------------------------------------------------------------------------------
** Remembered keys.  Returns 1 when key was already remembered, else
** remembers it and returns 0 (also when the table cannot grow: the key is
** then looked up again next time, which only costs a directory scan).
*/
static int key_remember(uint32_t key) {
  if (key == 0) {
    const int seen = s_key0_seen;
    s_key0_seen = 1;
    return seen;
  }
  if (s_keys_cap != 0) {
    for (uint32_t h = (key * 0x9E3779B1u) & (s_keys_cap - 1);; h = (h + 1) & (s_keys_cap - 1)) {
      if (s_keys[h] == key) return 1;
      if (s_keys[h] == 0) break;
    }
  }
  if ((s_keys_used + 1) * 4 > s_keys_cap * 3) {
    const uint32_t cap = s_keys_cap ? s_keys_cap * 2 : 512;
    uint32_t* keys = static_cast<uint32_t*>(std::calloc(cap, sizeof(uint32_t)));
    if (keys == nullptr) return 0;
    for (uint32_t i = 0; i < s_keys_cap; i++) {
      const uint32_t k = s_keys[i];
      if (k == 0) continue;
      uint32_t h = (k * 0x9E3779B1u) & (cap - 1);
      while (keys[h] != 0) h = (h + 1) & (cap - 1);
      keys[h] = k;
    }
    std::free(s_keys);
    s_keys = keys;
    s_keys_cap = cap;
  }
  uint32_t h = (key * 0x9E3779B1u) & (s_keys_cap - 1);
  while (s_keys[h] != 0) h = (h + 1) & (s_keys_cap - 1);
  s_keys[h] = key;
  s_keys_used++;
  return 0;
}

/*------------------------------------------------------------------------------------------------
** Files.
*/

/* Checks a range list read from a file: each range inside the index space,
** non-empty, in ascending order without overlap, and the lengths summing to
** data_len.  Returns 1 when the list is sound. */
static int ranges_valid(const DsRange* r, uint32_t n, uint32_t data_len) {
  uint64_t sum = 0;
  uint64_t prev_end = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint64_t start = r[i].index;
    const uint64_t end = start + r[i].length;
    if (r[i].length == 0 || end > DS_INDEX_SPACE || start < prev_end) return 0;
    prev_end = end;
    sum += r[i].length;
  }
  return sum == data_len;
}

static int read_ranges(PstReader* rd, DsRange* out, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (!pst_r_u32(rd, &out[i].index) || !pst_r_u32(rd, &out[i].length)) return 0;
  return 1;
}

/* Reads, validates and returns the record of one file, or null.  Nothing is
** added anywhere here; the caller links the record in. */
static DsRecord* load_file(const char* path, uint32_t key) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  uint8_t head[DS_FILE_HEADER_BYTES];
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) ||
      std::fread(head, 1, sizeof head, f) != sizeof head) {
    std::fclose(f);
    return nullptr;
  }
  PstReader rd = pst_reader(head, sizeof head);
  uint32_t magic = 0, fkey = 0, n_in = 0, n_out = 0, in_len = 0, out_len = 0;
  uint64_t cycles = 0;
  pst_r_u32(&rd, &magic);
  pst_r_u32(&rd, &fkey);
  pst_r_u64(&rd, &cycles);
  pst_r_u32(&rd, &n_in);
  pst_r_u32(&rd, &n_out);
  pst_r_u32(&rd, &in_len);
  pst_r_u32(&rd, &out_len);
  /* A capture flags at most DS_TOUCH_BUDGET bytes and runs at most
  ** DS_CYCLE_BUDGET cycles, so no sound file holds more data than that on
  ** either side or credits more cycles, and every range holds a byte. */
  const uint64_t expect = uint64_t{DS_FILE_HEADER_BYTES} + 8ull * n_in + in_len + 8ull * n_out + out_len;
  if (magic != DS_FILE_MAGIC || fkey != key || cycles > DS_CYCLE_BUDGET || in_len > DS_TOUCH_BUDGET ||
      out_len > DS_TOUCH_BUDGET || n_in > in_len || n_out > out_len ||
      static_cast<uint64_t>(st.st_size) != expect) {
    std::fclose(f);
    return nullptr;
  }
  const size_t body = static_cast<size_t>(expect - DS_FILE_HEADER_BYTES);
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(body ? body : 1));
  if (buf == nullptr || std::fread(buf, 1, body, f) != body) {
    std::free(buf);
    std::fclose(f);
    return nullptr;
  }
  std::fclose(f);

  DsRecord* rec = alloc_record(n_in, in_len, n_out, out_len);
  DsRange* in_r = rec ? rec->in_ranges : nullptr;
  DsRange* out_r = rec ? rec->out_ranges : nullptr;
  uint8_t* in_d = rec ? rec->in_data : nullptr;
  uint8_t* out_d = rec ? rec->out_data : nullptr;
  int ok = rec != nullptr;
  if (ok) {
    for (uint32_t i = 0; i < 4; i++) pst_r_u32(&rd, &rec->args[i]);
    for (uint32_t i = 0; i < DS_REG_COUNT; i++) pst_r_u32(&rd, &rec->regs[i]);
    PstReader br = pst_reader(buf, body);
    ok = read_ranges(&br, in_r, n_in) && pst_r_bytes(&br, in_d, in_len) && read_ranges(&br, out_r, n_out) &&
         pst_r_bytes(&br, out_d, out_len) && ranges_valid(in_r, n_in, in_len) &&
         ranges_valid(out_r, n_out, out_len);
  }
  std::free(buf);
  if (!ok) {
    free_record(rec);
    return nullptr;
  }
  rec->key = key;
  rec->cycles = cycles;
  rec->in_crc = crc32_compute(in_d, in_len);
  return rec;
}

static void link_record(DsRecord* rec) {
  DsRecord** head = &s_lists[list_of(rec->key)];
  rec->next = *head;
  *head = rec;
  s_stats.shards++;
}

/* Reads every "<key>_*.dss" file of the shard folder, once per key. */
static void ds_load_key(uint32_t key) {
  if (key_remember(key)) return;
  if (s_folder[0] == '\0') return;
  DIR* dir = opendir(s_folder);
  if (dir == nullptr) return;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X_", key);
  char path[1400];
  while (const struct dirent* e = readdir(dir)) {
    const size_t len = std::strlen(e->d_name);
    if (len < 9 + 4 || std::strncmp(e->d_name, prefix, 9) != 0 || std::strcmp(e->d_name + len - 4, ".dss") != 0)
      continue;
    if (std::snprintf(path, sizeof path, "%s/%s", s_folder, e->d_name) >= static_cast<int>(sizeof path)) continue;
    if (DsRecord* rec = load_file(path, key)) link_record(rec);
  }
  closedir(dir);
}

/* 1 when the file at path is absent, unreadable as a shard, or a shard of
** the same key and arguments: the name may be (re)used for rec. */
static int name_usable(const char* path, const DsRecord* rec) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return errno == ENOENT;
  uint8_t head[48];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  PstReader rd = pst_reader(head, got);
  uint32_t magic = 0, key = 0, args[4] = {0, 0, 0, 0};
  uint64_t cycles;
  uint32_t counts[4];
  if (got != sizeof head || !pst_r_u32(&rd, &magic) || magic != DS_FILE_MAGIC) return 1;
  pst_r_u32(&rd, &key);
  pst_r_u64(&rd, &cycles);
  for (uint32_t& c : counts) pst_r_u32(&rd, &c);
  for (uint32_t& a : args) pst_r_u32(&rd, &a);
  return key == rec->key && std::memcmp(args, rec->args, sizeof args) == 0;
}

/* Writes rec's file; a file that cannot be written is skipped. */
static void ds_persist(const DsRecord* rec) {
  if (s_folder[0] == '\0') return;
  char path[1400];
  int found = 0;
  for (uint32_t n = 0; n < DS_NAME_TRIES && !found; n++) {
    const int len = n == 0 ? std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_folder, rec->key, rec->in_crc)
                           : std::snprintf(path, sizeof path, "%s/%08X_%08X_%u.dss", s_folder, rec->key,
                                           rec->in_crc, n);
    if (len >= static_cast<int>(sizeof path) - 16) return;
    found = name_usable(path, rec);
  }
  if (!found) return;

  const uint64_t size =
      uint64_t{DS_FILE_HEADER_BYTES} + 8ull * rec->n_in + rec->in_len + 8ull * rec->n_out + rec->out_len;
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (buf == nullptr) return;
  PstWriter w = pst_writer(buf, static_cast<size_t>(size));
  pst_w_u32(&w, DS_FILE_MAGIC);
  pst_w_u32(&w, rec->key);
  pst_w_u64(&w, rec->cycles);
  pst_w_u32(&w, rec->n_in);
  pst_w_u32(&w, rec->n_out);
  pst_w_u32(&w, rec->in_len);
  pst_w_u32(&w, rec->out_len);
  for (uint32_t a : rec->args) pst_w_u32(&w, a);
  for (uint32_t r : rec->regs) pst_w_u32(&w, r);
  for (uint32_t i = 0; i < rec->n_in; i++) {
    pst_w_u32(&w, rec->in_ranges[i].index);
    pst_w_u32(&w, rec->in_ranges[i].length);
  }
  pst_w_bytes(&w, rec->in_data, rec->in_len);
  for (uint32_t i = 0; i < rec->n_out; i++) {
    pst_w_u32(&w, rec->out_ranges[i].index);
    pst_w_u32(&w, rec->out_ranges[i].length);
  }
  pst_w_bytes(&w, rec->out_data, rec->out_len);

  (void)plat_replace_file_bytes(path, buf, static_cast<size_t>(size), nullptr);
  std::free(buf);
}

/*------------------------------------------------------------------------------------------------
** Building a record from the capture maps.
*/

/* Counts (data == null) or fills the runs of flag over the sorted page list.
** A run open at a page end continues only into the page that follows it. */
static void collect_runs(const uint8_t* flag, const uint8_t* values, DsRange* ranges, uint8_t* data,
                         uint32_t* n_out, uint32_t* len_out) {
  uint32_t n = 0, len = 0;
  int open = 0;
  uint32_t run_start = 0;
  for (uint32_t i = 0; i < s_page_count; i++) {
    const uint32_t start = s_pages[i] * DS_PAGE_BYTES;
    const uint32_t end = start + DS_PAGE_BYTES < DS_INDEX_SPACE ? start + DS_PAGE_BYTES : DS_INDEX_SPACE;
    for (uint32_t x = start; x < end; x++) {
      if (flag[x]) {
        if (!open) {
          open = 1;
          run_start = x;
        }
        if (data) data[len] = values ? values[x] : byte_at(x);
        len++;
      } else if (open) {
        if (ranges) ranges[n] = DsRange{run_start, x - run_start};
        n++;
        open = 0;
      }
    }
    const int continues = i + 1 < s_page_count && s_pages[i + 1] == s_pages[i] + 1;
    if (open && !continues) {
      if (ranges) ranges[n] = DsRange{run_start, end - run_start};
      n++;
      open = 0;
    }
  }
  *n_out = n;
  *len_out = len;
}

static DsRecord* build_record(const CPUState* ctx) {
  /* Insertion sort: the list is short and mostly in order already. */
  for (uint32_t i = 1; i < s_page_count; i++) {
    const uint16_t p = s_pages[i];
    uint32_t j = i;
    for (; j > 0 && s_pages[j - 1] > p; j--) s_pages[j] = s_pages[j - 1];
    s_pages[j] = p;
  }
  uint32_t n_in, in_len, n_out, out_len;
  collect_runs(s_rflag, s_rval, nullptr, nullptr, &n_in, &in_len);
  collect_runs(s_wflag, nullptr, nullptr, nullptr, &n_out, &out_len);
  DsRecord* rec = alloc_record(n_in, in_len, n_out, out_len);
  DsRange* in_r = rec ? rec->in_ranges : nullptr;
  DsRange* out_r = rec ? rec->out_ranges : nullptr;
  uint8_t* in_d = rec ? rec->in_data : nullptr;
  uint8_t* out_d = rec ? rec->out_data : nullptr;
  if (rec == nullptr) {
    free_record(rec);
    return nullptr;
  }
  collect_runs(s_rflag, s_rval, in_r, in_d, &n_in, &in_len);
  collect_runs(s_wflag, nullptr, out_r, out_d, &n_out, &out_len);
  rec->key = s_arm_key;
  std::memcpy(rec->args, s_arm_args, sizeof rec->args);
  rec->in_crc = crc32_compute(in_d, in_len);
  for (uint32_t r = 1; r <= 15; r++) rec->regs[r - 1] = ctx->gpr[r];
  rec->regs[15] = ctx->gpr[24];
  rec->regs[16] = ctx->gpr[25];
  rec->regs[17] = ctx->hi;
  rec->regs[18] = ctx->lo;
  rec->cycles = psx_get_cycle_count() - s_arm_cycle;
  return rec;
}

/*------------------------------------------------------------------------------------------------
** Replay.
*/

/* 1 when guest memory holds every input byte of rec now.  A RAM range beyond
** the RAM size in force (a file from an 8 MiB run in a 2 MiB run) never does. */
static int inputs_match(const DsRecord* rec) {
  const uint8_t* ram = memory_get_ram_ptr();
  const uint8_t* spad = memory_get_scratchpad_ptr();
  const uint8_t* d = rec->in_data;
  for (uint32_t i = 0; i < rec->n_in; i++) {
    const uint32_t start = rec->in_ranges[i].index;
    const uint32_t end = start + rec->in_ranges[i].length;
    for (uint32_t x = start; x < end; x++, d++) {
      if (x < 0x800000) {
        if (x > g_psx_ram_mask || ram[x] != *d) return 0;
      } else if (spad[x - 0x800000] != *d) {
        return 0;
      }
    }
  }
  return 1;
}

static int replay(CPUState* ctx, DsRecord* rec) {
  rec->replays++;
  s_stats.replays++;
  const uint8_t* d = rec->out_data;
  for (uint32_t i = 0; i < rec->n_out; i++) {
    const uint32_t start = rec->out_ranges[i].index;
    const uint32_t end = start + rec->out_ranges[i].length;
    for (uint32_t x = start; x < end; x++, d++)
      psx_write_byte(x < 0x800000 ? 0x80000000u + x : 0x1F000000u + x, *d);
    if (start < 0x800000) dirty_ram_mark_executable_range(start, (end < 0x800000 ? end : 0x800000) - start);
  }
  for (uint32_t r = 1; r <= 15; r++) ctx->gpr[r] = rec->regs[r - 1];
  ctx->gpr[24] = rec->regs[15];
  ctx->gpr[25] = rec->regs[16];
  ctx->hi = rec->regs[17];
  ctx->lo = rec->regs[18];
  s_stats.bytes_replayed += rec->out_len;
  const uint32_t ra = ctx->gpr[PSX_REG_RA];
  const uint64_t credit = rec->cycles < DS_CYCLE_BUDGET ? rec->cycles : DS_CYCLE_BUDGET;
  for (uint64_t left = credit; left != 0;) {
    const uint32_t step = left > DS_REPLAY_STEP ? DS_REPLAY_STEP : static_cast<uint32_t>(left);
    psx_advance_cycles(step);
    left -= step;
    psx_check_interrupts_at(ctx, ra);
  }
  s_stats.cyc_credited += credit;
  ctx->pc = ra;
  return 1;
}

/*------------------------------------------------------------------------------------------------
** Public entry points.
*/
void ds_init(const char* cache_root, const char* title) {
  if (cache_root == nullptr || title == nullptr) return;
  char folder[sizeof s_folder];
  if (std::snprintf(folder, sizeof folder, "%s/%s/datashards", cache_root, title) >= static_cast<int>(sizeof folder))
    return;
  std::memcpy(s_folder, folder, sizeof s_folder);
  /* Each level in turn; existing folders and failures are ignored. */
  char level[sizeof s_folder];
  for (size_t i = 0;; i++) {
    const char c = folder[i];
    if (c == '/' || c == '\\' || c == '\0') {
      if (i > 2) {
        std::memcpy(level, folder, i);
        level[i] = '\0';
        mkdir(level, 0777);
      }
      if (c == '\0') break;
    }
  }
}

void ds_set_enabled(int on) { s_enabled = on ? 1 : 0; }

int psx_datashard_enter(CPUState* ctx, uint32_t key) {
  if (!s_enabled) return 0;
  s_stats.enters++;
  s_stats.last_key = key;
  if (g_ds_recording) {
    /* A nested shard function runs inside the capture; a re-entry of the
    ** armed function (or a call from another context) makes it stale. */
    if (ctx == s_arm_ctx && key != s_arm_key) return 0;
    poison(DS_POISON_STALE);
    return 0;
  }
  ds_load_key(key);
  const uint32_t* a = &ctx->gpr[PSX_REG_A0];
  for (DsRecord* rec = s_lists[list_of(key)]; rec != nullptr; rec = rec->next) {
    if (rec->key != key || rec->args[0] != a[0] || rec->args[1] != a[1] || rec->args[2] != a[2] ||
        rec->args[3] != a[3])
      continue;
    if (!inputs_match(rec)) {
      s_stats.verify_fail++;
      continue;
    }
    return replay(ctx, rec);
  }

  if (s_rflag == nullptr) {
    uint8_t* r = static_cast<uint8_t*>(std::calloc(DS_INDEX_SPACE, 1));
    uint8_t* w = static_cast<uint8_t*>(std::calloc(DS_INDEX_SPACE, 1));
    uint8_t* v = static_cast<uint8_t*>(std::malloc(DS_INDEX_SPACE));
    if (!r || !w || !v) {
      std::free(r);
      std::free(w);
      std::free(v);
      return 0;
    }
    s_rflag = r;
    s_wflag = w;
    s_rval = v;
  }
  clear_capture();
  s_arm_ctx = ctx;
  s_arm_key = key;
  s_arm_ra = ctx->gpr[PSX_REG_RA];
  s_arm_sp = ctx->gpr[PSX_REG_SP];
  std::memcpy(s_arm_args, a, sizeof s_arm_args);
  s_arm_cycle = psx_get_cycle_count();
  s_stats.captures_armed++;
  g_ds_recording = 1;
  psx_store_gates_refresh();
  psx_load_gates_refresh();
  return 0;
}

void psx_datashard_ret(CPUState* ctx) {
  if (!g_ds_recording || ctx != s_arm_ctx || ctx->gpr[PSX_REG_SP] != s_arm_sp || ctx->gpr[PSX_REG_RA] != s_arm_ra)
    return;
  if (psx_get_cycle_count() - s_arm_cycle > DS_CYCLE_BUDGET) poison(DS_POISON_BUDGET);
  g_ds_recording = 0;
  psx_store_gates_refresh();
  psx_load_gates_refresh();
  if (!s_poisoned) {
    if (DsRecord* rec = build_record(ctx)) {
      s_stats.captures_ok++;
      link_record(rec);
      ds_persist(rec);
    }
  }
  clear_capture();
}

void ds_note_read(uint32_t address, uint32_t width) {
  if (!g_ds_recording || s_poisoned) return;
  uint32_t index;
  const int kind = index_of(address, &index);
  if (kind <= 0) {
    if (kind < 0) poison(DS_POISON_MMIO);
    return;
  }
  for (uint32_t x = index; x < index + width && x < DS_INDEX_SPACE; x++) {
    if (s_wflag[x] | s_rflag[x]) continue;
    s_rflag[x] = 1;
    s_rval[x] = byte_at(x);
    list_page(x);
    if (++s_touched > DS_TOUCH_BUDGET) {
      poison(DS_POISON_BUDGET);
      return;
    }
  }
}

void ds_note_write(uint32_t address, uint32_t width) {
  if (!g_ds_recording || s_poisoned) return;
  uint32_t index;
  const int kind = index_of(address, &index);
  if (kind <= 0) {
    if (kind < 0) poison(DS_POISON_MMIO);
    return;
  }
  for (uint32_t x = index; x < index + width && x < DS_INDEX_SPACE; x++) {
    if (s_wflag[x]) continue;
    s_wflag[x] = 1;
    list_page(x);
    if (!s_rflag[x] && ++s_touched > DS_TOUCH_BUDGET) {
      poison(DS_POISON_BUDGET);
      return;
    }
  }
}

void ds_note_mmio(void) { poison(DS_POISON_MMIO); }
void ds_note_dma_write(void) { poison(DS_POISON_DMA); }
void ds_note_thread_switch(void) { poison(DS_POISON_THREAD); }

void ds_stats_get(DsStats* out) {
  if (out) *out = s_stats;
}

int ds_stats_json(char* buf, size_t size) {
  const DsStats& s = s_stats;
  return std::snprintf(
      buf, size,
      "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
      "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
      "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
      "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
      s_enabled, static_cast<unsigned long long>(s.enters), static_cast<unsigned long long>(s.replays),
      static_cast<unsigned long long>(s.captures_armed), static_cast<unsigned long long>(s.captures_ok),
      static_cast<unsigned long long>(s.captures_poisoned), static_cast<unsigned long long>(s.verify_fail),
      s.shards, static_cast<unsigned long long>(s.bytes_replayed), static_cast<unsigned long long>(s.cyc_credited),
      static_cast<int>(g_ds_recording), s.last_key, s.last_poison_key, s.poison_mmio, s.poison_dma,
      s.poison_thread, s.poison_budget, s.poison_stale);
}
