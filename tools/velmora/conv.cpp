// `velmora conv`: converts a file or standard input between UTF-8 (65001), 1252,
// 950 and UTF-16LE with the library's MultiByteToWideChar / WideCharToMultiByte,
// a block at a time, so memory stays the same whatever the input's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

// Converts a byte stream from one encoding to another through UTF-16, in blocks of up to 1 MiB.
// run_conv reads a block, asks incomplete_tail how many bytes at its end belong to an unfinished
// character, and passes the rest to Converter::convert, which decodes, encodes and writes it. The
// bytes held back move to the front of the buffer and are joined by the next read. When a block
// fails, convert goes through it again one character at a time to find the offset to report.
constexpr UINT UTF16LE = 1200;  // not a code page of the converters: handled here
constexpr std::size_t BLOCK = 1 << 20;
constexpr unsigned long long PROGRESS_STEP = 64ull << 20;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora conv --from ENC --to ENC [--strict] [FILE]\n\n"
                 "Converts FILE (or standard input when FILE is missing or '-') to standard output.\n"
                 "ENC is 65001 (or utf-8), 1252, 950, or utf-16le (or 1200).\n\n"
                 "  --strict  fail on input the source encoding does not allow (MB_ERR_INVALID_CHARS)\n"
                 "            and on characters the target code page has no exact form for\n"
                 "            (WC_NO_BEST_FIT_CHARS); the error names the first byte offset that fails.\n"
                 "            Without it, ill-formed input becomes U+FFFD and unmappable characters\n"
                 "            take their best fit or '?'.\n\n"
                 "Exit status: 0 on success, 1 when the conversion or I/O fails, 2 on bad arguments.\n"
                 "Inputs over 64 MiB report their progress on standard error.\n");
    return code;
}

// Names are matched exactly, and on false the target keeps its value.
bool parse_encoding(const char* text, UINT* out) {
    const std::string s = text;
    if (s == "65001" || s == "utf-8" || s == "utf8" || s == "UTF-8") *out = CP_UTF8;
    else if (s == "1252") *out = 1252;
    else if (s == "950") *out = 950;
    else if (s == "utf-16le" || s == "utf16le" || s == "UTF-16LE" || s == "1200") *out = UTF16LE;
    else return false;
    return true;
}

const char* encoding_name(UINT cp) {
    switch (cp) {
    case CP_UTF8: return "UTF-8";
    case 1252: return "1252";
    case 950: return "950";
    // parse_encoding yields four values, so UTF16LE is the only one left here.
    default: return "UTF-16LE";
    }
}

// A pipe may take only part of the data, so the loop goes on from where the last write stopped,
// and a write interrupted by a signal is repeated.
bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The lead bytes of 950, from its descriptor.
struct LeadBytes {
    bool lead[256] = {};
    LeadBytes() {
        CPINFO info{};
        GetCPInfo(950, &info);
        // LeadByte holds pairs of first and last values, ended by a zero: the pair 0x81, 0xFE
        // marks both of these and everything between.
        for (int r = 0; r < 12 && info.LeadByte[r] != 0; r += 2)
            for (int b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; ++b) lead[b] = true;
    }
};

bool is_lead_950(unsigned char b) {
    // Built on the first call and kept, so the code page is queried only once.
    static const LeadBytes table;
    return table.lead[b];
}

// How many bytes at the end of `data[0..n)` start a character that may continue
// in the next block; they are kept for it. At the end of the input nothing is kept.
std::size_t incomplete_tail(UINT cp, const unsigned char* data, std::size_t n) {
    if (cp == CP_UTF8) {
        // Back over continuation bytes to the last lead byte; keep it if its sequence is short.
        std::size_t back = 0;
        while (back < n && back < 3 && (data[n - 1 - back] & 0xC0) == 0x80) ++back;
        // The block is empty or has nothing but continuation bytes, so no character starts in it.
        if (back == n) return 0;
        const unsigned char lead = data[n - 1 - back];
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A block ending in E2 82 has back = 1 and needs 3 bytes, so 2 are kept; one ending in E2
        // 82 AC is complete and keeps none. At most 3 bytes are ever kept.
        return need > back + 1 ? back + 1 : 0;
    }
    if (cp == 950) {
        // Only a walk from the block's start tells whether the last byte is a lead byte.
        std::size_t i = 0;
        while (i < n) {
            if (is_lead_950(data[i])) {
                // Trail bytes can have lead byte values too. A4 A4 is one whole character and
                // keeps nothing, while A4 A4 A4 ends with a lead byte and keeps 1.
                if (i + 1 == n) return 1;
                i += 2;
            } else {
                ++i;
            }
        }
        return 0;
    }
    if (cp == UTF16LE) {
        // Half a code unit is kept in any case. A block ending in 3D D8 00 keeps 3 bytes: the odd
        // one and the high surrogate D83D before it.
        std::size_t keep = n % 2;
        if (n - keep >= 2) {
            const unsigned unit = data[n - keep - 2] | data[n - keep - 1] << 8;
            if (unit >= 0xD800 && unit <= 0xDBFF) keep += 2;  // a high surrogate waits for its pair
        }
        return keep;
    }
    // Code page 1252 has one byte per character, so a block can end anywhere.
    return 0;
}

// The length of the character at data[i..n) in the source encoding.
std::size_t char_length(UINT cp, const unsigned char* data, std::size_t i, std::size_t n) {
    if (cp == CP_UTF8) {
        // As long as its lead byte says, or up to the first byte that cannot continue it; a byte
        // that leads nothing stands alone, so a stray continuation byte fails at its own offset.
        const unsigned char lead = data[i];
        // C0, C1 and values from F5 up never start valid UTF-8, so they count as single bytes. For
        // E2 82 41 the lead byte asks for 3, but 41 cannot continue it, so the length is 2 and the
        // next character starts at 41.
        const std::size_t need = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
        std::size_t k = 1;
        while (k < need && i + k < n && (data[i + k] & 0xC0) == 0x80) ++k;
        return k;
    }
    if (cp == 950) return is_lead_950(data[i]) && i + 1 < n ? 2 : 1;
    if (cp == UTF16LE) {
        if (i + 1 >= n) return 1;
        const unsigned unit = data[i] | data[i + 1] << 8;
        // A high surrogate takes the next unit along, so that decode sees both and a broken pair
        // is reported at its first byte.
        return unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n ? 4 : 2;
    }
    return 1;
}

// Holds the settings and the work buffers for all blocks. The caller sizes wide and out, and the
// methods never grow them, so a block must not exceed what they were sized for.
struct Converter {
    UINT from, to;
    bool strict;
    std::vector<char16_t> wide;
    std::vector<char> out;
    std::string failure;  // what failed, for the message

    // Source bytes to UTF-16; -1 on failure (a strict check, or another error).
    long long decode(const unsigned char* data, std::size_t n, char16_t* dst, std::size_t room) {
        // MultiByteToWideChar treats a length of 0 as an error, but an empty block is normal, for
        // example at the end of the input.
        if (n == 0) return 0;
        if (from == UTF16LE) {
            const std::size_t units = n / 2;
            std::memcpy(dst, data, units * 2);
            if (n % 2) {
                if (strict) return -1;
                dst[units] = 0xFFFD;  // a final odd byte
                return static_cast<long long>(units + 1);
            }
            if (strict) {
                // A high surrogate followed by a low one is skipped as a pair; any other surrogate
                // is an error. D83D DE00 passes, DE00 alone does not.
                for (std::size_t k = 0; k < units; ++k) {
                    const char16_t u = dst[k];
                    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && dst[k + 1] >= 0xDC00 && dst[k + 1] <= 0xDFFF)
                        ++k;
                    else if (u >= 0xD800 && u <= 0xDFFF)
                        return -1;
                }
            }
            return static_cast<long long>(units);
        }
        const int got = MultiByteToWideChar(from, strict ? MB_ERR_INVALID_CHARS : 0,
                                            reinterpret_cast<const char*>(data), static_cast<int>(n),
                                            reinterpret_cast<WCHAR*>(dst), static_cast<int>(room));
        // The input is not empty here, so a count of 0 can only mean failure.
        return got == 0 ? -1 : got;
    }

    // UTF-16 to the target; the bytes in `out`, or false on failure.
    bool encode(const char16_t* src, std::size_t units, std::size_t* bytes) {
        if (units == 0) {
            *bytes = 0;
            return true;
        }
        if (to == UTF16LE) {
            std::memcpy(out.data(), src, units * 2);
            *bytes = units * 2;
            return true;
        }
        BOOL used = FALSE;
        const bool table = to != CP_UTF8;
        // The strict flag depends on the target: a table code page must refuse near matches, while
        // UTF-8 can represent every character and fails only on unpaired surrogates.
        const DWORD flags = !strict ? 0 : table ? WC_NO_BEST_FIT_CHARS : WC_ERR_INVALID_CHARS;
        // The pointer to used has to be null for UTF-8, where WideCharToMultiByte rejects it. For
        // the table code pages it reveals that a default character was substituted, which strict
        // mode counts as failure.
        const int got = WideCharToMultiByte(to, flags, reinterpret_cast<const WCHAR*>(src), static_cast<int>(units),
                                            out.data(), static_cast<int>(out.size()), nullptr,
                                            strict && table ? &used : nullptr);
        if (got == 0 || used) return false;
        *bytes = static_cast<std::size_t>(got);
        return true;
    }

    // Converts one block and writes it; on failure finds the first byte that fails.
    bool convert(const unsigned char* data, std::size_t n, unsigned long long offset) {
        const long long units = decode(data, n, wide.data(), wide.size());
        std::size_t bytes = 0;
        // Nothing is written unless the whole block converts, so the output never holds part of a
        // failed block.
        if (units >= 0 && encode(wide.data(), static_cast<std::size_t>(units), &bytes))
            return write_all(STDOUT_FILENO, out.data(), bytes) || (failure = "cannot write the output", false);
        // A character is at most 4 bytes long and no byte decodes to more than one unit, so 4
        // units are enough.
        char16_t one[4];
        for (std::size_t i = 0; i < n;) {
            const std::size_t k = char_length(from, data, i, n);
            const long long u = decode(data + i, k, one, 4);
            if (u < 0) {
                // offset is the position of data[0] in the whole input, which makes the reported
                // number absolute and not relative to the block.
                failure = "byte offset " + std::to_string(offset + i) + ": invalid " + encoding_name(from) + " input";
                return false;
            }
            if (!encode(one, static_cast<std::size_t>(u), &bytes)) {
                failure = "byte offset " + std::to_string(offset + i) + ": no " + encoding_name(to) +
                          " form for this character";
                return false;
            }
            i += k;
        }
        // Each character converted on its own, so no single offset can be blamed and the system's
        // error text is given instead.
        failure = "conversion failed: " + velmora::tool::error_text(GetLastError());
        return false;
    }
};

int run_conv(int argc, char** argv) {
    const char* from_name = nullptr;
    const char* to_name = nullptr;
    bool strict = false;
    std::vector<const char*> operands;
    switch (velmora::tool::parse_options(argc, argv,
                                         {{nullptr, "--from", nullptr, &from_name},
                                          {nullptr, "--to", nullptr, &to_name},
                                          {nullptr, "--strict", &strict}},
                                         operands)) {
    case velmora::tool::Parsed::help: return usage(stdout, 0);
    case velmora::tool::Parsed::failed: return 2;
    case velmora::tool::Parsed::ok: break;
    }
    if (from_name == nullptr || to_name == nullptr || operands.size() > 1) return usage(stderr, 2);
    UINT from = 0, to = 0;
    for (const auto& [name, target] : {std::pair{from_name, &from}, std::pair{to_name, &to}}) {
        if (!parse_encoding(name, target)) {
            std::fprintf(stderr, "velmora conv: unknown encoding '%s'\n", name);
            return 2;
        }
    }
    const char* path = operands.empty() ? nullptr : operands[0];

    const bool from_stdin = path == nullptr || std::strcmp(path, "-") == 0;
    const char* name = from_stdin ? "standard input" : path;
    const int fd = from_stdin ? STDIN_FILENO : ::open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "velmora conv: %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    struct stat st {};
    // A total of 0 means that the size is unknown, as with a pipe; progress is then shown without
    // a percentage.
    const unsigned long long total = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;

    // Each source byte gives at most one UTF-16 unit, and each unit at most 3 bytes of output, so
    // these sizes hold any block.
    Converter c{from, to, strict, std::vector<char16_t>(BLOCK + 8), std::vector<char>(4 * (BLOCK + 8)), {}};
    std::vector<unsigned char> buffer(BLOCK + 4);
    std::size_t kept = 0;  // bytes of a character split across blocks, at the buffer's start
    unsigned long long offset = 0, next_progress = PROGRESS_STEP;
    bool progress = false;
    int status = 0;
    for (;;) {
        // New bytes go behind the kept ones. As kept is at most 3, the requested size is never 0,
        // and a result of 0 does mean the end of the input.
        const ssize_t got = ::read(fd, buffer.data() + kept, BLOCK - kept);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::fprintf(stderr, "velmora conv: %s: %s\n", name, std::strerror(errno));
            status = 1;
            break;
        }
        const std::size_t n = kept + static_cast<std::size_t>(got);
        const bool end = got == 0;
        // No more bytes can complete a character at the end, so the kept ones are converted as
        // they are: strict mode reports them, otherwise they are replaced.
        const std::size_t tail = end ? 0 : incomplete_tail(from, buffer.data(), n);
        if (!c.convert(buffer.data(), n - tail, offset)) {
            std::fprintf(stderr, "%svelmora conv: %s: %s\n", progress ? "\n" : "", name, c.failure.c_str());
            status = 1;
            break;
        }
        // Advances only after convert, which needs the offset of the block's start, and leaves out
        // the tail because those bytes are counted with the next block.
        offset += n - tail;
        // In a short block the tail can overlap its destination, which memmove allows and memcpy
        // does not.
        std::memmove(buffer.data(), buffer.data() + n - tail, tail);
        kept = tail;
        // A block is far smaller than a step, so adding one step is enough to move the mark past
        // offset.
        if (offset >= next_progress && (total > PROGRESS_STEP || total == 0)) {
            if (total != 0)
                std::fprintf(stderr, "\rvelmora conv: %llu of %llu MiB (%llu%%)", offset >> 20, total >> 20,
                             offset * 100 / total);
            else
                std::fprintf(stderr, "\rvelmora conv: %llu MiB", offset >> 20);
            progress = true;
            next_progress += PROGRESS_STEP;
        }
        if (end) break;
    }
    // Progress lines overwrite each other with a carriage return and have no line break of their
    // own; the error path above prints its own.
    if (progress && status == 0) std::fprintf(stderr, "\n");
    if (!from_stdin) ::close(fd);
    return status;
}

}  // namespace

VELMORA_COMMAND("conv", "convert text between code pages 65001, 1252, 950 and UTF-16LE", run_conv);
