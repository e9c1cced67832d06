// WriteConsoleW to a redirected handle (a file and /dev/null), 64 KiB of
// ASCII and of mixed text, beside what a user would write by hand (iconv
// and one write per 512-unit chunk) and beside one write of the already
// converted bytes, the limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "console/console.h"
#include "platform/control.h"

namespace {

constexpr size_t UNITS = 32 * 1024;  // 64 KiB of UTF-16
constexpr size_t CHUNK = 512;

std::u16string ascii_text() {
    std::u16string text;
    while (text.size() < UNITS) text += u"The quick brown fox jumps over the lazy dog. ";
    text.resize(UNITS);
    return text;
}

std::u16string mixed_text() {
    std::u16string text;
    while (text.size() + 2 <= UNITS) text += u"a\u00E9\u4E2D\U0001F600 z";
    text.resize(UNITS - (UNITS % 2));
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.back() = u'x';
    return text;
}

const std::u16string& text_of(int kind) {
    static const std::u16string ascii = ascii_text();
    static const std::u16string mixed = mixed_text();
    return kind == 0 ? ascii : mixed;
}

// The output: a temporary file (rewound each round) or /dev/null.
int open_output(int target, std::string* path) {
    if (target == 1) return open("/dev/null", O_WRONLY);
    char name[] = "/tmp/velmora-console-bench-XXXXXX";
    const int fd = mkstemp(name);
    *path = name;
    return fd;
}

void label(benchmark::State& state) {
    state.SetLabel(std::string(state.range(0) == 0 ? "ascii" : "mixed") + (state.range(1) == 0 ? " file" : " null"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(UNITS * 2));
}

void rewind(int fd, int target) {
    if (target == 0) {
        ftruncate(fd, 0);
        lseek(fd, 0, SEEK_SET);
    }
}

void BM_WriteConsoleW(benchmark::State& state) {
    std::string path;
    const int fd = open_output(int(state.range(1)), &path);
    HANDLE handle = velmora_control_console_redirected_handle(fd);
    const std::u16string& text = text_of(int(state.range(0)));
    for (auto _ : state) {
        DWORD written = 0;
        if (!WriteConsoleW(handle, text.data(), DWORD(text.size()), &written, nullptr)) state.SkipWithError("write");
        rewind(fd, int(state.range(1)));
    }
    label(state);
    close(fd);
    if (!path.empty()) unlink(path.c_str());
}

// By hand: iconv each 512-unit chunk (pairs kept whole) and write it.
void BM_IconvPerChunk(benchmark::State& state) {
    std::string path;
    const int fd = open_output(int(state.range(1)), &path);
    const std::u16string& text = text_of(int(state.range(0)));
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    char out[CHUNK * 3];
    for (auto _ : state) {
        size_t at = 0;
        while (at < text.size()) {
            size_t n = std::min(CHUNK, text.size() - at);
            if (text.size() - at > CHUNK && text[at + n - 1] >= 0xD800 && text[at + n - 1] <= 0xDBFF) --n;
            char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + at));
            size_t in_left = n * 2;
            char* o = out;
            size_t out_left = sizeof out;
            iconv(cd, &in, &in_left, &o, &out_left);
            if (write(fd, out, sizeof out - out_left) < 0) state.SkipWithError("write");
            at += n;
        }
        rewind(fd, int(state.range(1)));
    }
    iconv_close(cd);
    label(state);
    close(fd);
    if (!path.empty()) unlink(path.c_str());
}

// The limit: the bytes converted beforehand, one write.
void BM_OneWrite(benchmark::State& state) {
    std::string path;
    const int fd = open_output(int(state.range(1)), &path);
    const std::u16string& text = text_of(int(state.range(0)));
    std::string bytes(text.size() * 3, '\0');
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t in_left = text.size() * 2;
    char* o = bytes.data();
    size_t out_left = bytes.size();
    iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    bytes.resize(bytes.size() - out_left);
    for (auto _ : state) {
        if (write(fd, bytes.data(), bytes.size()) < 0) state.SkipWithError("write");
        rewind(fd, int(state.range(1)));
    }
    label(state);
    close(fd);
    if (!path.empty()) unlink(path.c_str());
}

// {text: 0 ascii, 1 mixed} x {output: 0 file, 1 /dev/null}
BENCHMARK(BM_WriteConsoleW)->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_IconvPerChunk)->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_OneWrite)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
