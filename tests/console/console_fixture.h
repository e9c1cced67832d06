// The fixture of the console tests: a fresh host with a console made by
// AllocConsole (or none), a sentinel last error, and the request the host
// last received for an operation code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/handle_kind.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "console/console.h"
#include "frame/frame.h"
#include "host/services.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {

inline HANDLE std_input() { return GetStdHandle(0xFFFFFFF6); }
inline HANDLE std_output() { return GetStdHandle(0xFFFFFFF5); }

// The request of `operation` the host saw last.
inline velmora_console_request last_request(ULONG_PTR operation) {
    velmora_console_request request{};
    velmora_control_console_requests(static_cast<std::uint32_t>(operation), &request);
    return request;
}

template <typename Block>
Block first_input_of(ULONG_PTR operation) {
    Block block;
    const velmora_console_request request = last_request(operation);
    std::memcpy(&block, request.input, sizeof block);
    return block;
}

inline std::u16string row_text(SHORT row, size_t count) {
    std::u16string text(count, u'\0');
    velmora_control_console_read_row(row, text.data(), nullptr, count);
    return text;
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        ASSERT_TRUE(AllocConsole());
        SetLastError(UNTOUCHED);
    }
    void TearDown() override { velmora_control_reset_host(); }
};

class NoConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    void TearDown() override { velmora_control_reset_host(); }
};

}  // namespace velmora::test
