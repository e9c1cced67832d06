// The key store's journal file: record framing, replay, commits, compaction.
#include "platform/native/key_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmora::platform::keys {

constexpr char JOURNAL_MAGIC[8] = {'V', 'L', 'M', 'R', 'E', 'G', 'J', '1'};
constexpr std::uint32_t JOURNAL_VERSION = 1;
// A log this much longer than its live data is compacted when opened.
constexpr std::uint64_t COMPACT_MIN_SIZE = 1 << 20;
constexpr std::uint64_t COMPACT_RATIO = 4;
// Record fields beyond the store's own limits mark a corrupt record.
constexpr std::uint32_t MAX_PATH_UNITS = 32767 * 8;
constexpr std::uint32_t MAX_NAME_UNITS = 16383;

struct journal_header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t replaced;    // set once the file has been renamed over by a compacted one
    std::uint64_t end;         // end of the committed records
    std::uint64_t generation;  // one more than the file it replaced
    std::uint64_t base;        // end of the snapshot this file started with
};
static_assert(sizeof(journal_header) <= JOURNAL_HEADER_SIZE);

namespace {

struct crc_table {
    std::uint32_t entries[256];
    constexpr crc_table() : entries{} {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};
constexpr crc_table CRC_TABLE;

void put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_units(std::vector<std::uint8_t>* out, const std::u16string& s) {
    for (char16_t u : s) {
        out->push_back(static_cast<std::uint8_t>(u));
        out->push_back(static_cast<std::uint8_t>(u >> 8));
    }
}
std::uint32_t get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32); }
std::u16string get_units(const std::uint8_t* p, std::uint32_t units) {
    std::u16string s(units, u'\0');
    for (std::uint32_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return s;
}

std::uint64_t load_end(const journal_header* h) { return __atomic_load_n(&h->end, __ATOMIC_ACQUIRE); }

bool read_range(int fd, std::uint64_t from, std::uint64_t to, std::vector<std::uint8_t>* bytes) {
    bytes->resize(to - from);
    std::size_t done = 0;
    while (done < bytes->size()) {
        ssize_t n = pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size, std::uint64_t at) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool lock(int fd, int how) {
    while (flock(fd, how) != 0)
        if (errno != EINTR) return false;
    return true;
}

std::string describe(const std::string& path, const char* what) {
    std::string text = "registry store ";
    text += path.empty() ? std::string("(temporary)") : path;
    text += ": ";
    text += what;
    if (errno != 0) {
        text += ": ";
        text += std::strerror(errno);
    }
    return text;
}

// A new file's header, written with write so that it is on disk before use.
bool write_header(int fd, std::uint64_t generation, std::uint64_t base) {
    std::uint8_t page[JOURNAL_HEADER_SIZE] = {};
    journal_header h{};
    std::memcpy(h.magic, JOURNAL_MAGIC, sizeof h.magic);
    h.version = JOURNAL_VERSION;
    h.end = base;
    h.generation = generation;
    h.base = base;
    std::memcpy(page, &h, sizeof h);
    return write_all(fd, page, sizeof page, 0);
}

bool map_header(journal* j) {
    void* p = mmap(nullptr, JOURNAL_HEADER_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, j->fd, 0);
    if (p == MAP_FAILED) return false;
    j->header = static_cast<journal_header*>(p);
    return true;
}

void unmap(journal* j) {
    if (j->header) munmap(j->header, JOURNAL_HEADER_SIZE);
    if (j->fd >= 0) close(j->fd);
    j->header = nullptr;
    j->fd = -1;
}

int open_file(const std::string& path) {
    if (!path.empty()) return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/velmora-registry-XXXXXX";
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

// Applies the records between `from` and `to`; returns the end of the good ones.
std::uint64_t replay(int fd, std::uint64_t from, std::uint64_t to, apply_change apply, void* context) {
    if (to <= from) return from;
    std::vector<std::uint8_t> bytes;
    if (!read_range(fd, from, to, &bytes)) return from;
    return from + decode_changes(bytes.data(), bytes.size(), apply, context);
}

// Moves a process whose file was replaced to the new one.
bool follow_replacement(journal* j, apply_change apply, void* context) {
    while (j->header->replaced) {
        j->applied = replay(j->fd, j->applied, load_end(j->header), apply, context);
        journal next;
        next.path = j->path;
        next.fd = open_file(j->path);
        if (next.fd < 0 || !map_header(&next)) {
            unmap(&next);
            return false;
        }
        bool consecutive = next.header->generation == j->generation + 1;
        next.generation = next.header->generation;
        next.applied = next.header->base;
        unmap(j);
        *j = next;
        if (!consecutive) return false;
    }
    return true;
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = CRC_TABLE.entries[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void encode_change(const change& c, std::vector<std::uint8_t>* out) {
    std::size_t start = out->size();
    put32(out, 0);
    put32(out, 0);
    out->push_back(static_cast<std::uint8_t>(c.op));
    out->insert(out->end(), 3, 0);
    put32(out, c.type);
    put64(out, c.time);
    put32(out, static_cast<std::uint32_t>(c.path.size()));
    put32(out, static_cast<std::uint32_t>(c.name.size()));
    put32(out, static_cast<std::uint32_t>(c.data.size()));
    put_units(out, c.path);
    put_units(out, c.name);
    out->insert(out->end(), c.data.begin(), c.data.end());
    std::size_t payload = out->size() - start - RECORD_FRAME_SIZE;
    std::uint32_t sum = crc32(out->data() + start + RECORD_FRAME_SIZE, payload);
    for (int i = 0; i < 4; ++i) {
        (*out)[start + i] = static_cast<std::uint8_t>(payload >> (8 * i));
        (*out)[start + 4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
}

std::size_t decode_changes(const std::uint8_t* bytes, std::size_t size, apply_change apply, void* context) {
    std::size_t at = 0;
    while (size - at >= RECORD_FRAME_SIZE + RECORD_FIXED_SIZE) {
        const std::uint8_t* frame = bytes + at;
        std::uint64_t payload = get32(frame);
        if (payload < RECORD_FIXED_SIZE || payload > size - at - RECORD_FRAME_SIZE) break;
        const std::uint8_t* p = frame + RECORD_FRAME_SIZE;
        if (crc32(p, payload) != get32(frame + 4)) break;
        std::uint8_t op = p[0];
        std::uint32_t path_units = get32(p + 16), name_units = get32(p + 20), data_bytes = get32(p + 24);
        if (op < 1 || op > 4 || path_units == 0 || path_units > MAX_PATH_UNITS || name_units > MAX_NAME_UNITS) break;
        if (RECORD_FIXED_SIZE + 2ull * path_units + 2ull * name_units + data_bytes != payload) break;
        change c;
        c.op = static_cast<change_op>(op);
        c.type = get32(p + 4);
        c.time = get64(p + 8);
        c.path = get_units(p + RECORD_FIXED_SIZE, path_units);
        c.name = get_units(p + RECORD_FIXED_SIZE + 2 * path_units, name_units);
        const std::uint8_t* data = p + RECORD_FIXED_SIZE + 2 * path_units + 2 * name_units;
        c.data.assign(data, data + data_bytes);
        apply(c, context);
        at += RECORD_FRAME_SIZE + payload;
    }
    return at;
}

bool journal_open(journal* j, const std::string& path, apply_change apply, void* context, std::string* error) {
    errno = 0;
    journal fresh;
    fresh.path = path;
    fresh.fd = open_file(path);
    if (fresh.fd < 0) {
        *error = describe(path, "cannot open");
        return false;
    }
    if (!lock(fresh.fd, LOCK_EX)) {
        *error = describe(path, "cannot lock");
        unmap(&fresh);
        return false;
    }
    struct stat st {};
    fstat(fresh.fd, &st);
    if (st.st_size == 0 && !write_header(fresh.fd, 1, JOURNAL_HEADER_SIZE)) {
        *error = describe(path, "cannot write its header");
        unmap(&fresh);
        return false;
    }
    if ((st.st_size != 0 && st.st_size < static_cast<off_t>(JOURNAL_HEADER_SIZE)) || !map_header(&fresh)) {
        errno = 0;
        *error = describe(path, "not a registry store (short header)");
        unmap(&fresh);
        return false;
    }
    journal_header* h = fresh.header;
    if (std::memcmp(h->magic, JOURNAL_MAGIC, sizeof h->magic) != 0 || h->version != JOURNAL_VERSION ||
        h->base < JOURNAL_HEADER_SIZE) {
        errno = 0;
        *error = describe(path, "not a registry store of this version (bad header)");
        unmap(&fresh);
        return false;
    }
    fstat(fresh.fd, &st);
    // Everything that parses counts, up to the file's end: a record is durable
    // before the end mark moves, so a crash between the two loses nothing.
    std::uint64_t good = replay(fresh.fd, h->base, static_cast<std::uint64_t>(st.st_size), apply, context);
    if (good != static_cast<std::uint64_t>(st.st_size)) {
        if (ftruncate(fresh.fd, static_cast<off_t>(good)) != 0 || fdatasync(fresh.fd) != 0) {
            *error = describe(path, "cannot cut its torn tail");
            unmap(&fresh);
            return false;
        }
    }
    __atomic_store_n(&h->end, good, __ATOMIC_RELEASE);
    fresh.applied = good;
    fresh.generation = h->generation;
    lock(fresh.fd, LOCK_UN);
    journal_close(j);
    *j = fresh;
    return true;
}

void journal_close(journal* j) {
    unmap(j);
    j->applied = 0;
}

bool journal_behind(const journal* j) {
    return j->header && (load_end(j->header) != j->applied || __atomic_load_n(&j->header->replaced, __ATOMIC_ACQUIRE));
}

bool journal_catch_up(journal* j, apply_change apply, void* context) {
    if (!lock(j->fd, LOCK_SH)) return true;
    bool followed = follow_replacement(j, apply, context);
    if (followed) j->applied = replay(j->fd, j->applied, load_end(j->header), apply, context);
    lock(j->fd, LOCK_UN);
    return followed;
}

bool journal_begin(journal* j, apply_change apply, void* context) {
    for (;;) {
        if (!lock(j->fd, LOCK_EX)) return false;
        if (!j->header->replaced) break;
        lock(j->fd, LOCK_UN);
        if (!follow_replacement(j, apply, context)) return false;
    }
    j->applied = replay(j->fd, j->applied, load_end(j->header), apply, context);
    return true;
}

bool journal_append(journal* j, const std::vector<std::uint8_t>& records) {
    // An unlinked store dies with its process, which no sync outlives: it skips the sync.
    if (!write_all(j->fd, records.data(), records.size(), j->applied) || (!j->path.empty() && fdatasync(j->fd) != 0)) {
        // Nothing past the end mark counts for this process; cut it for the next opener too.
        if (ftruncate(j->fd, static_cast<off_t>(j->applied)) != 0) return false;
        return false;
    }
    j->applied += records.size();
    __atomic_store_n(&j->header->end, j->applied, __ATOMIC_RELEASE);
    return true;
}

void journal_end(journal* j) { lock(j->fd, LOCK_UN); }

void journal_compact(journal* j, const std::vector<std::uint8_t>& snapshot) {
    if (j->path.empty()) return;
    std::uint64_t live = JOURNAL_HEADER_SIZE + snapshot.size();
    if (j->applied < COMPACT_MIN_SIZE || j->applied < COMPACT_RATIO * live) return;
    std::string temporary = j->path + ".compact";
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool written = write_header(fd, j->generation + 1, live) &&
                   write_all(fd, snapshot.data(), snapshot.size(), JOURNAL_HEADER_SIZE) && fsync(fd) == 0;
    // The new file is locked before it takes the name, so no commit slips in before the switch.
    if (!written || !lock(fd, LOCK_EX) || rename(temporary.c_str(), j->path.c_str()) != 0) {
        close(fd);
        unlink(temporary.c_str());
        return;
    }
    std::string directory = j->path.substr(0, j->path.find_last_of('/') + 1);
    int dir = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    __atomic_store_n(&j->header->replaced, 1u, __ATOMIC_RELEASE);
    journal next;
    next.path = j->path;
    next.fd = fd;
    if (!map_header(&next)) {
        close(fd);
        return;
    }
    next.applied = live;
    next.generation = j->generation + 1;
    unmap(j);  // releases the old file's lock
    *j = next;  // the caller's journal_end unlocks the new one
}

}  // namespace velmora::platform::keys
