// Helpers shared by the call frame's time exports.
#pragma once

#include "base/native.h"
#include "base/records.h"
#include "base/types.h"

namespace velmora::frame {

// Moves each field of a split time by name: the native record has the
// weekday last, SYSTEMTIME third.
inline void store_time_fields(const TIME_FIELDS& fields, SYSTEMTIME* out) {
    out->wYear = static_cast<WORD>(fields.Year);
    out->wMonth = static_cast<WORD>(fields.Month);
    out->wDayOfWeek = static_cast<WORD>(fields.Weekday);
    out->wDay = static_cast<WORD>(fields.Day);
    out->wHour = static_cast<WORD>(fields.Hour);
    out->wMinute = static_cast<WORD>(fields.Minute);
    out->wSecond = static_cast<WORD>(fields.Second);
    out->wMilliseconds = static_cast<WORD>(fields.Milliseconds);
}

inline void split_time(ULONGLONG time, SYSTEMTIME* out) {
    LARGE_INTEGER value;
    value.QuadPart = static_cast<LONGLONG>(time);
    TIME_FIELDS fields;
    RtlTimeToTimeFields(&value, &fields);
    store_time_fields(fields, out);
}

}  // namespace velmora::frame
