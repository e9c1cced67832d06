// File times: conversion to and from SYSTEMTIME, local file times, DOS dates
// and comparison.
#include "base/errors.h"
#include "base/native.h"
#include "base/shared_page.h"
#include "frame/file_time.h"
#include "frame/frame.h"
#include "frame/frame_internal.h"
#include "frame/status.h"

namespace velmora::frame {
namespace {

constexpr bool is_leap_year(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr unsigned FIRST_YEAR = 1601;
constexpr unsigned LAST_YEAR = 30827;

}  // namespace
}  // namespace velmora::frame

using namespace velmora;

VELMORA_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time) {
    const unsigned year = system_time->wYear;
    if (year < frame::FIRST_YEAR || year > frame::LAST_YEAR) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (system_time->wMonth == 2 && system_time->wDay == 29 && !frame::is_leap_year(year)) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    // The day of week is not a field of the time: it is ignored.
    TIME_FIELDS fields;
    fields.Year = static_cast<SHORT>(system_time->wYear);
    fields.Month = static_cast<SHORT>(system_time->wMonth);
    fields.Day = static_cast<SHORT>(system_time->wDay);
    fields.Hour = static_cast<SHORT>(system_time->wHour);
    fields.Minute = static_cast<SHORT>(system_time->wMinute);
    fields.Second = static_cast<SHORT>(system_time->wSecond);
    fields.Milliseconds = static_cast<SHORT>(system_time->wMilliseconds);
    fields.Weekday = 0;
    LARGE_INTEGER time;
    if (!RtlTimeFieldsToTime(&fields, &time)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    frame::store_file_time(file_time, static_cast<ULONGLONG>(time.QuadPart));
    return TRUE;
}

VELMORA_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) {
    if (static_cast<LONG>(file_time->dwHighDateTime) < 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    frame::split_time(frame::load_file_time(file_time), system_time);
    return TRUE;
}

// Local time is UTC minus the bias; both directions wrap like the 64-bit
// arithmetic they are and check nothing.
VELMORA_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_time) {
    const ULONGLONG bias = static_cast<ULONGLONG>(base::time_zone_bias());
    frame::store_file_time(local_time, frame::load_file_time(file_time) - bias);
    return TRUE;
}

VELMORA_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local_time, LPFILETIME file_time) {
    const ULONGLONG bias = static_cast<ULONGLONG>(base::time_zone_bias());
    frame::store_file_time(file_time, frame::load_file_time(local_time) + bias);
    return TRUE;
}

// DOS date: bits 15-9 years since 1980, 8-5 month, 4-0 day. DOS time: bits
// 15-11 hour, 10-5 minute, 4-0 seconds divided by two.
VELMORA_API BOOL WINAPI DosDateTimeToFileTime(WORD dos_date, WORD dos_time, LPFILETIME file_time) {
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>((dos_date >> 9) + 1980);
    st.wMonth = static_cast<WORD>((dos_date >> 5) & 0xF);
    st.wDayOfWeek = 0;
    st.wDay = static_cast<WORD>(dos_date & 0x1F);
    st.wHour = static_cast<WORD>(dos_time >> 11);
    st.wMinute = static_cast<WORD>((dos_time >> 5) & 0x3F);
    st.wSecond = static_cast<WORD>((dos_time & 0x1F) * 2);
    st.wMilliseconds = 0;
    return SystemTimeToFileTime(&st, file_time);
}

VELMORA_API LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
    if (a == nullptr || b == nullptr) return -1;
    if (a->dwHighDateTime != b->dwHighDateTime) return a->dwHighDateTime > b->dwHighDateTime ? 1 : -1;
    if (a->dwLowDateTime != b->dwLowDateTime) return a->dwLowDateTime > b->dwLowDateTime ? 1 : -1;
    return 0;
}
