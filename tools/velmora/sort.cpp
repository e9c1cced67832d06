// `velmora sort`: sorts the lines of files or standard input (UTF-8) by a locale's
// linguistic order: each line's sort key is computed once and the keys are compared as bytes,
// which gives CompareStringEx's order (see sort_keys.h). `--check` compares neighbouring lines
// with CompareStringEx itself.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"
#include "tools/velmora/command.h"
#include "tools/velmora/options.h"
#include "tools/velmora/sort_keys.h"

namespace {

using namespace velmora::nls;
using velmora::tool::Parsed;
using velmora::tool::parse_options;
namespace sorting = velmora::tool::sorting;

// Sorts lines of text by locale, or checks that they are in order already. run_sort tries out the
// locale and flags, opens the output, reads the inputs into one Input block and indexes its lines.
// From there check_order compares neighbours directly, while the sort builds a key table and
// passes it to sort_and_write, which delivers its text through Output::write. Output::finish has
// to come last, since it moves the temporary file over the target. Meanwhile a ProgressDisplay
// thread reads the shared Progress; it is stopped before an error is printed, so that the two do
// not mix.
struct FlagName {
    const char* name;
    DWORD flag;
};

// Both parse_flags and the help text read this table, so a new entry is accepted and listed
// without further changes.
constexpr FlagName FLAG_NAMES[] = {
    {"ignorecase", NORM_IGNORECASE},
    {"ignorenonspace", NORM_IGNORENONSPACE},
    {"ignoresymbols", NORM_IGNORESYMBOLS},
    {"digitsasnumbers", SORT_DIGITSASNUMBERS},
    {"linguisticignorecase", LINGUISTIC_IGNORECASE},
    {"linguisticignorediacritic", LINGUISTIC_IGNOREDIACRITIC},
    {"stringsort", SORT_STRINGSORT},
    {"ignorekanatype", NORM_IGNOREKANATYPE},
    {"ignorewidth", NORM_IGNOREWIDTH},
    {"linguisticcasing", NORM_LINGUISTIC_CASING},
};

// Progress is drawn only for work that has taken this long.
constexpr auto PROGRESS_AFTER = std::chrono::seconds(2);
// Also the longest a finished sort could wait for the display thread if the destructor did not
// wake it.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(200);

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora sort [-r] [-u] [-c] [-o FILE] [--locale NAME] [--flags FLAG,...] [FILE...]\n\n"
                 "Sorts the lines of the FILEs (or of standard input when there are none, or for '-') by the\n"
                 "linguistic order of locale NAME (default: the user's locale, en-US) and writes them to\n"
                 "standard output. Text is UTF-8; a CR before the line feed is kept with its line. Lines\n"
                 "that compare equal keep their input order.\n\n"
                 "  --locale NAME   a locale name such as sv-SE, de-DE_phoneb or ja-JP\n"
                 "  --flags LIST    comparison flags, separated by commas:\n"
                 "                  ");
    for (std::size_t i = 0; i < sizeof FLAG_NAMES / sizeof FLAG_NAMES[0]; ++i)
        std::fprintf(out, "%s%s", i ? "," : "", FLAG_NAMES[i].name);
    // The last argument fills the %d in the text, so the help follows PROGRESS_AFTER.
    std::fprintf(out,
                 "\n  -r, --reverse   the greatest line first\n"
                 "  -u, --unique    of lines that compare equal, keep the first\n"
                 "  -o, --output FILE\n"
                 "                  write to FILE instead of standard output; FILE may be one of the\n"
                 "                  inputs, and is replaced only once the output is complete\n"
                 "  -c, --check     write nothing: check that the input is in order already (with -u:\n"
                 "                  that no two neighbouring lines are equal) and name the first line\n"
                 "                  that is not\n"
                 "  --parallel N    sort on at most N threads (default: one per processor for large\n"
                 "                  inputs)\n"
                 "  --progress      report progress on standard error from the start; otherwise it is\n"
                 "                  reported only on a terminal, once the sort has taken %d seconds\n\n"
                 "Exit status: 0 on success, 1 when a file cannot be read or written, a line is not UTF-8\n"
                 "or (with --check) the input is out of order, 2 on bad arguments (an unknown locale or\n"
                 "flag among them).\n",
                 static_cast<int>(PROGRESS_AFTER.count()));
    return code;
}

// Adds the flags named in a comma-separated list to `flags`. Names must match exactly, and an
// empty word counts as unknown: "ignorecase," is refused because of the nothing after its comma.
bool parse_flags(const std::string& list, DWORD* flags) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(start, end - start);
        bool known = false;
        for (const FlagName& f : FLAG_NAMES) {
            if (word == f.name) {
                *flags |= f.flag;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "velmora sort: unknown flag '%s' (see velmora sort --help)\n", word.c_str());
            return false;
        }
        // After the last word `end` is the list's size, so this steps one past it and ends the
        // loop.
        start = end + 1;
    }
    return true;
}

// --- input ---------------------------------------------------------------------------------

// All input text in one block: a single regular file is mapped, anything else is read into an
// anonymous mapping that grows in place. A file that does not end its last line gets a line feed,
// so that lines never run from one file into the next.
struct Input {
    struct Source {
        const char* name;     // as told in messages
        // An offset, not a pointer, because the block may move when it grows.
        std::size_t first;    // its first byte in the text
    };
    // The start of the mapping, which can lie before `text` when standard input had already been
    // read in part.
    char* map = nullptr;  // what to unmap
    std::size_t mapped = 0;
    const char* text = nullptr;
    std::size_t size = 0;
    std::vector<Source> sources;

    ~Input() {
        if (map) munmap(map, mapped);
    }

    // Makes room for `want` bytes in all, keeping what is there. Capacity starts at 1 MiB and
    // doubles: a request for 3 MiB gets 4. On failure the old block stays valid and owned.
    // Pointers into the text must be taken anew after a call that succeeds.
    bool reserve(std::size_t want) {
        if (want <= mapped) return true;
        std::size_t capacity = mapped ? mapped : std::size_t{1} << 20;
        while (capacity < want) capacity *= 2;
        // MREMAP_MAYMOVE lets the kernel find another address when there is no space behind the
        // block; without it growth could fail with memory still free.
        void* p = map ? mremap(map, mapped, capacity, MREMAP_MAYMOVE)
                      : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        map = static_cast<char*>(p);
        mapped = capacity;
        text = map;
        return true;
    }
};

const char* shown_name(const char* name) { return std::strcmp(name, "-") == 0 ? "<stdin>" : name; }

// Maps the only input when it is a regular file; false when it is not one (nothing is lost:
// the descriptor is read instead).
bool map_whole(int fd, Input& in) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Standard input may be a file that another process has read in part, so the text begins at
    // the current offset. A pipe cannot seek, but it has already been turned away as not regular.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at > st.st_size) return false;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return true;
    // A mapping's file offset must be a multiple of the page size, so the whole file is mapped and
    // the start is skipped afterwards. With 100 bytes and an offset of 40, `mapped` is 100 for
    // munmap and `size` is 60.
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return false;
    in.map = static_cast<char*>(p);
    in.mapped = size;
    in.text = in.map + at;
    in.size = size - static_cast<std::size_t>(at);
    return true;
}

bool read_fd(int fd, Input& in) {
    struct stat st;
    // The file's size is only a first guess that spares repeated growing; the loop still reads to
    // the end if the file has grown. The extra byte leaves room for a closing line feed.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !in.reserve(in.size + static_cast<std::size_t>(st.st_size) + 1))
        return false;
    for (;;) {
        // At least 64 KiB are free before each read, so a result of 0 can only mean the end of the
        // input and not a full buffer.
        if (!in.reserve(in.size + (1 << 16))) return false;
        const ssize_t n = ::read(fd, in.map + in.size, in.mapped - in.size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        in.size += static_cast<std::size_t>(n);
    }
}

// Reads the inputs; on failure says why in `failure`.
bool read_inputs(const std::vector<const char*>& names, Input& in, std::string* failure) {
    for (const char* name : names) {
        const bool is_stdin = std::strcmp(name, "-") == 0;
        const int fd = is_stdin ? STDIN_FILENO : ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *failure = std::string(name) + ": " + std::strerror(errno);
            return false;
        }
        // Recorded before reading, while the size of the text so far is still the offset at which
        // this input will begin.
        in.sources.push_back({shown_name(name), in.size});
        // Only a lone input can be mapped: several must lie in one block, and the file mapping is
        // read-only, so nothing could be appended to it.
        bool ok = names.size() == 1 && map_whole(fd, in);
        if (!ok) {
            // Clears what a failed attempt at mapping may have left, so that the message below
            // tells of the read alone.
            errno = 0;
            ok = read_fd(fd, in);
            // An input that added no bytes gets no line feed, as that would create an empty line
            // out of nothing.
            if (ok && in.size > in.sources.back().first && in.map[in.size - 1] != '\n') {
                ok = in.reserve(in.size + 1);
                if (ok) in.map[in.size++] = '\n';
            }
        }
        // Saved before close, which may change errno.
        const int error = errno;
        if (!is_stdin) ::close(fd);
        if (!ok) {
            *failure = std::string(name) + ": " + (error ? std::strerror(error) : "read error");
            return false;
        }
    }
    return true;
}

// The file that line i of the input comes from, and the line's number in it.
struct Place {
    const char* name;
    std::size_t number;
};
Place place_of(const Input& in, const sorting::Lines& lines, std::size_t i) {
    const std::size_t at = lines.start(i);
    // Ends at the last source that starts at or before the line. An empty file shares its offset
    // with the next one, so the scan passes over it and names the file that holds the text.
    std::size_t s = 0;
    while (s + 1 < in.sources.size() && in.sources[s + 1].first <= at) ++s;
    // The file's first line: the first that starts at or after its first byte.
    std::size_t lo = 0, hi = i;
    // Line i starts within the source, so the search always has an answer in the range up to i.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (lines.start(mid) < in.sources[s].first) lo = mid + 1;
        else hi = mid;
    }
    return {in.sources[s].name, i - lo + 1};
}

void tell_line(const Input& in, const sorting::Lines& lines, std::size_t i, const char* what) {
    const Place place = place_of(in, lines, i);
    std::fprintf(stderr, "velmora sort: %s: line %zu %s\n", place.name, place.number, what);
}

// --- output --------------------------------------------------------------------------------

bool write_all(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing sets no errno, yet the callers report one, so it is given a value
            // here.
            if (n == 0) errno = EIO;
            return false;
        }
        // A write may take only part of the data, as pipes often do; the loop carries on with the
        // rest.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Standard output, or -o FILE. A regular FILE (or a new one) is written under a temporary name
// beside it and renamed over it when complete, so that it is never left half-written and may
// be one of the inputs; anything else (a terminal, /dev/null) is written in place.
struct Output {
    int fd = STDOUT_FILENO;
    // `temporary` is non-empty exactly while a temporary file exists that has yet to be renamed or
    // removed; the destructor and finish both go by it.
    std::string target, temporary;
    // The errno of the failed write, kept until finish reports it, since calls in between may
    // change errno.
    int error = 0;
    const char* name = "standard output";

    // Covers the ways out that never complete the output, such as an unreadable input or a line
    // that is not UTF-8: the temporary file goes and the target keeps its old content.
    ~Output() {
        if (!temporary.empty()) {
            ::close(fd);
            ::unlink(temporary.c_str());
        }
    }

    bool open(const char* path) {
        name = path;
        struct stat st;
        const bool exists = ::stat(path, &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            // Without O_CREAT: this branch is only for something that exists, such as a device or
            // a pipe.
            fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) return tell(errno);
            return true;
        }
        // Through a symbolic link the file it names is replaced, not the link.
        char resolved[PATH_MAX];
        target = exists && ::realpath(path, resolved) ? resolved : path;
        // The temporary file has to be in the target's own directory, because rename does not work
        // across file systems. For /tmp/a.txt the pattern is /tmp/.a.txt.velmora-sort-XXXXXX; a
        // name without a slash stays in the current directory.
        const std::size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string pattern = dir + "." + base + ".velmora-sort-XXXXXX";
        // mkostemp creates the file and writes the chosen name over the X's in `pattern`, so the
        // name is copied only after it has succeeded.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return tell(errno);
        temporary = pattern;
        mode_t mode;
        // mkostemp makes the file private to its owner. It takes on the permissions of the file it
        // replaces, or those a newly created file would get: with a umask of 022 that is 0644.
        if (exists) {
            mode = st.st_mode & 07777;
        } else {
            // The umask can be read only by setting it, so it is put back at once. It belongs to
            // the whole process; run_sort opens the output before it starts the display thread.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(fd, mode) != 0) return tell(errno);
        return true;
    }

    // Returns false in every case, so that callers can report and fail in one statement.
    bool tell(int e) {
        std::fprintf(stderr, "velmora sort: cannot write %s: %s\n", name, std::strerror(e));
        return false;
    }

    // Static with a context pointer, as sort_and_write takes a plain function and the Output to
    // pass to it.
    static bool write(void* context, const char* data, std::size_t size) {
        auto* out = static_cast<Output*>(context);
        if (write_all(out->fd, data, size)) return true;
        out->error = errno;
        return false;
    }

    // Ends the output: true when every byte reached its place.
    bool finish(bool written) {
        // The temporary file is left to the destructor here.
        if (!written) return tell(error);
        if (temporary.empty()) {
            if (fd != STDOUT_FILENO && ::close(fd) != 0) return tell(errno);
            return true;
        }
        // Closed before the rename, because some file systems report a failed write only at close,
        // and the target must not be replaced by then.
        const int result = ::close(fd);
        fd = -1;
        if (result != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
            const int e = errno;
            ::unlink(temporary.c_str());
            // The file is closed and unlinked already; clearing the name keeps the destructor from
            // doing both again.
            temporary.clear();
            return tell(e);
        }
        temporary.clear();
        return true;
    }
};

// --- progress ------------------------------------------------------------------------------

// Draws the phase and its share done on standard error, once the work has taken a while, from a
// thread of its own; the line is erased when the work ends.
class ProgressDisplay {
public:
    // The caller's Progress is held by reference and must outlive this object.
    ProgressDisplay(sorting::Progress& progress, bool from_start)
        : progress_(progress), from_start_(from_start), thread_([this] { run(); }) {}
    ~ProgressDisplay() {
        {
            // Setting the flag under the lock means the thread is either waiting or has yet to
            // test it, so the wake-up cannot be lost.
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_one();
        // After the join nothing else touches `drawn_`, so it can be read without the lock. Only a
        // line that was drawn is erased, which leaves redirected standard error free of escape
        // codes after a short sort.
        thread_.join();
        if (drawn_) std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

private:
    void run() {
        const auto begin = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> hold(lock_);
        if (from_start_) draw();
        // wait_for gives the value of `stop_`: false after 200 ms without a stop, which is the
        // moment to draw, and true as soon as the destructor asks for the end.
        while (!wake_.wait_for(hold, PROGRESS_EVERY, [this] { return stop_; })) {
            if (!from_start_ && std::chrono::steady_clock::now() - begin < PROGRESS_AFTER) continue;
            draw();
        }
    }

    void draw() {
        // Indexed by the phase number, so the order must match the PHASE_ constants.
        static const char* const names[] = {"reading", "weighing lines", "sorting", "writing"};
        const int phase = progress_.phase.load();
        const std::size_t total = progress_.total.load(), done = progress_.done.load();
        // These two phases show a share: 50 of 200 gives 25%. A total of zero shows 100% and
        // avoids a division by zero. The escape code clears the rest of the line, where a longer
        // phase name may have stood.
        if (phase == sorting::PHASE_WEIGHING || phase == sorting::PHASE_WRITING)
            std::fprintf(stderr, "\rvelmora sort: %s %3d%%\033[K", names[phase],
                         total ? static_cast<int>(done * 100 / total) : 100);
        else
            std::fprintf(stderr, "\rvelmora sort: %s\033[K", names[phase]);
        std::fflush(stderr);
        drawn_ = true;
    }

    sorting::Progress& progress_;
    bool from_start_;
    bool stop_ = false;
    bool drawn_ = false;
    std::mutex lock_;
    std::condition_variable wake_;
    // Declared last because members are initialised in this order: the thread starts at once and
    // uses the lock, the condition and the flags above.
    std::thread thread_;
};

// --- check ---------------------------------------------------------------------------------

// Compares each line with the one before it; 0 when all are in order, 1 at the first that is
// not (or that is not UTF-8).
int check_order(const Input& in, const sorting::Lines& lines, const WCHAR* locale, DWORD flags, bool reverse,
                bool unique) {
    std::u16string previous, current;
    // The result of comparing previous with current that breaks the order. With --reverse, "b"
    // before "a" compares greater and is right, while "a" before "b" compares less and is wrong.
    const int wrong = reverse ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    for (std::size_t i = 0; i < lines.count; ++i) {
        const char* p = lines.text + lines.start(i);
        std::size_t n = lines.end(i) - lines.start(i);
        const std::size_t shown = n;
        // The carriage return of a CRLF ending takes no part in the comparison; `shown` keeps the
        // full length for the message.
        if (n && p[n - 1] == '\r') --n;
        // UTF-8 never needs fewer bytes than UTF-16 needs units, so n units are enough for the
        // converted line.
        current.resize(n);
        int units = 0;
        // MultiByteToWideChar treats a length of zero as an error, so an empty line skips it and
        // compares as an empty string.
        if (n) {
            units = n <= INT32_MAX ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, p, static_cast<int>(n),
                                                         reinterpret_cast<LPWSTR>(current.data()),
                                                         static_cast<int>(n))
                                   : 0;
            if (units <= 0) {
                tell_line(in, lines, i, "is not UTF-8");
                return 1;
            }
        }
        current.resize(static_cast<std::size_t>(units));
        if (i) {
            const int order = CompareStringEx(locale, flags, reinterpret_cast<LPCWSTR>(previous.data()),
                                              static_cast<int>(previous.size()),
                                              reinterpret_cast<LPCWSTR>(current.data()),
                                              static_cast<int>(current.size()), nullptr, nullptr, 0);
            // Zero is CompareStringEx's sign of failure, distinct from its three orderings.
            if (order == 0) {
                tell_line(in, lines, i, "is too long to compare");
                return 1;
            }
            if (order == wrong || (unique && order == CSTR_EQUAL)) {
                const Place place = place_of(in, lines, i);
                const std::string text(p, shown);
                std::fprintf(stderr, "velmora sort: %s: line %zu is out of order: %s\n", place.name, place.number,
                             text.c_str());
                return 1;
            }
        }
        // The current line becomes the previous one without copying, and both buffers are reused.
        previous.swap(current);
    }
    return 0;
}

int run_sort(int argc, char** argv) {
    bool reverse = false, unique = false, check = false, progress_always = false;
    const char* locale_arg = nullptr;
    const char* flags_arg = nullptr;
    const char* output_arg = nullptr;
    const char* parallel_arg = nullptr;
    std::vector<const char*> files;
    switch (parse_options(argc, argv,
                          {{"-r", "--reverse", &reverse},
                           {"-u", "--unique", &unique},
                           {"-c", "--check", &check},
                           {nullptr, "--progress", &progress_always},
                           {nullptr, "--locale", nullptr, &locale_arg},
                           {nullptr, "--flags", nullptr, &flags_arg},
                           {"-o", "--output", nullptr, &output_arg},
                           {nullptr, "--parallel", nullptr, &parallel_arg}},
                          files)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    DWORD flags = 0;
    if (flags_arg && !parse_flags(flags_arg, &flags)) return 2;
    // Each byte of the argument becomes one UTF-16 unit, read as unsigned so that bytes above 127
    // do not turn negative. `locale` points into this string, which therefore has to last as long
    // as the sort.
    std::u16string locale_name;
    if (locale_arg)
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(locale_arg); *c; ++c)
            locale_name += static_cast<char16_t>(*c);
    // Null stands for the user's default locale.
    const WCHAR* locale = locale_arg ? reinterpret_cast<const WCHAR*>(locale_name.c_str()) : nullptr;
    unsigned parallel = 0;
    if (parallel_arg) {
        char* end;
        const unsigned long n = std::strtoul(parallel_arg, &end, 10);
        // The first character is tested because strtoul accepts a sign and would turn "-1" into a
        // huge number. Zero is refused, which leaves it free to mean "not given" in `parallel`.
        if (*parallel_arg < '0' || *parallel_arg > '9' || *end || n == 0 || n > 1024) {
            std::fprintf(stderr, "velmora sort: --parallel needs a number of threads from 1 to 1024, not '%s'\n",
                         parallel_arg);
            return 2;
        }
        parallel = static_cast<unsigned>(n);
    }
    if (check && output_arg) {
        std::fprintf(stderr, "velmora sort: --check writes nothing: it takes no --output\n");
        return 2;
    }
    // The locale is checked before any input is read.
    if (CompareStringEx(locale, flags, u"a", 1, u"a", 1, nullptr, nullptr, 0) == 0) {
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            std::fprintf(stderr, "velmora sort: unknown locale '%s' (see velmora locale --list)\n", locale_arg);
        else
            std::fprintf(stderr, "velmora sort: the flags are refused (error %u)\n", GetLastError());
        return 2;
    }
    if (files.empty()) files.push_back("-");

    // Opened before any input is read, so that a target that cannot be written is reported without
    // the wait. Reading the same file afterwards still works, since a regular target is untouched
    // until finish.
    Output out;
    if (output_arg && !out.open(output_arg)) return 1;
    sorting::Progress progress;
    std::unique_ptr<ProgressDisplay> display;
    // Without --progress the display needs a terminal on standard error, and sorted lines must not
    // be going to a terminal too, where they would mix with it.
    if (!check && (progress_always || (isatty(STDERR_FILENO) && (output_arg || !isatty(STDOUT_FILENO)))))
        display = std::make_unique<ProgressDisplay>(progress, progress_always);

    Input in;
    std::string failure;
    if (!read_inputs(files, in, &failure)) {
        // Stops the thread and erases its line before the message is printed; the other uses of
        // reset below have the same purpose.
        display.reset();
        std::fprintf(stderr, "velmora sort: %s\n", failure.c_str());
        return 1;
    }
    sorting::Lines lines;
    // Runs only after the last read, when the text no longer moves.
    sorting::find_lines(in.text, in.size, lines);
    if (check) return check_order(in, lines, locale, flags, reverse, unique);

    sorting::Request request{locale, flags, reverse, unique, sorting::threads_for(lines.count)};
    // --parallel can only lower the number chosen for the input: with 4 chosen, 16 has no effect
    // and 2 gives 2.
    if (parallel && parallel < request.threads) request.threads = parallel;
    sorting::KeyTable table;
    std::size_t fault_line;
    sorting::LineFault fault;
    if (!sorting::build_keys(lines, request, table, progress, &fault_line, &fault)) {
        display.reset();
        // A fault line beyond the last one does not name a line: it says that there are too many
        // of them.
        if (fault_line >= lines.count)
            std::fprintf(stderr, "velmora sort: too many lines: at most %u can be sorted\n", UINT32_MAX);
        else
            tell_line(in, lines, fault_line,
                      fault == sorting::LineFault::not_utf8 ? "is not UTF-8" : "is too long to compare");
        return 1;
    }
    const bool written = sorting::sort_and_write(lines, request, table, progress, {&Output::write, &out});
    display.reset();
    // finish is called even when the sort failed to write, because it reports the error.
    return out.finish(written) ? 0 : 1;
}

}  // namespace

VELMORA_COMMAND("sort", "sort lines by a locale's linguistic order", run_sort);
